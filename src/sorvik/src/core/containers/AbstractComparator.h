#pragma once

namespace Sorvik
{
/** Ordering used by Array::sort: negative when a sorts before b, zero when equivalent, positive after. */
template <typename T>
class AbstractComparator
{
public:
    virtual ~AbstractComparator() = default;
    virtual int compare (const T& a, const T& b) const = 0;
    virtual bool equals (const T& a, const T& b) const
    {
        return compare (a, b) == 0;
    }
};
} // namespace Sorvik
