#pragma once

#include <cstdint>

namespace Sorvik
{
/**
    Reduces a stream of any length, fed in blocks of any size, to one result.

    Sample is what the stream carries; Result is what getResult fills in (for a spectrum, a pointer to the
    caller's buffer).
*/
template <typename Sample, typename Result>
class Accumulator
{
public:
    virtual ~Accumulator() = default;

    /** Forgets everything fed so far. */
    virtual void reset() = 0;

    /** How many stream samples the result covers. */
    virtual std::int64_t getAnalysedSampleCount() const = 0;

    /** Feeds n samples; n <= 0 does nothing. */
    virtual void process (const Sample* samples, int n) = 0;

    virtual void getResult (Result& result) = 0;
};
} // namespace Sorvik
