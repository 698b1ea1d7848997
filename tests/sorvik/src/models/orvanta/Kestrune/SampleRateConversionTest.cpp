#include "models/orvanta/Kestrune/SampleRateConversion.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// A rate ratio from a damaged file would otherwise overflow the length computation or ask for gigabytes.
TEST (SampleRateConversion, RefusesResultsLongerThanTheBoundBeforeAllocating)
{
    // Lengths at the bound itself take seconds to compute; the paths below it are covered with the modules.
    const std::vector<float> recording (1000, 0.5f);
    const auto limit = static_cast<double> (Sorvik::maximumResampledLength);

    struct Case
    {
        const char* description;
        double from, to;
    };

    const Case cases[] = {
        { "past the bound", 1000.0, limit + 1000.0 },
        { "1 Hz to 48 kHz, 48 million samples", 1.0, 48000.0 },
        { "a ratio past the int range", 1.0e-3, 48000.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.description);
        const auto output = Sorvik::resampleRecording (recording.data(), 1000, c.from, c.to);
        EXPECT_TRUE (output.empty());
    }
}
} // namespace
