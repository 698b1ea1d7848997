#include "capture/CompressorModelRunner.h"

#include <algorithm>
#include <cstdint>

namespace Sorvik
{
void runCompressorModel (std::unique_ptr<CompressorModelCoefficients>& coefficients, const std::vector<float>& input,
                         std::vector<float>& output, std::vector<float>& gain)
{
    const auto n = input.size();
    output.resize (n);
    gain.resize (n);

    // Block bounds are 32-bit, as the runner's range states: signals beyond 2^31 - 16384 samples are out of range.
    const auto length = static_cast<std::int32_t> (n);
    for (std::int32_t start = 0; start < length; start += compressorModelBlockSize)
    {
        const std::int32_t end = std::min (start + compressorModelBlockSize, length);
        processCompressorBlock (*coefficients, input.data() + start, output.data() + start, gain.data() + start,
                                static_cast<std::size_t> (end - start));
    }
}
} // namespace Sorvik
