#pragma once

#include "Set.h"

namespace Sorvik
{
/** Set of pointers compared by identity; it does not own them. */
template <typename T>
class PointersSet : public Set<T*>
{
public:
    using Set<T*>::Set;
};
} // namespace Sorvik
