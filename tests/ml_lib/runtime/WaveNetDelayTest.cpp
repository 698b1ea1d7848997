#include "runtime/WaveNetDelay.h"

#include "ModelDocuments.h"
#include "RuntimeModels.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace kestrune::test;
using json = nlohmann::json;

// A network that is its input (see the process tests), with a post-filter whose one unit tap delays by delay
// samples. The measurement's test cycle peaks a quarter period in, so the peak of the output lies delay samples
// after that.
json delayedLinearDocument (std::size_t delay, double sampleRate)
{
    ModelConfig config;
    config.arrays.push_back ({ 1, 1, 1, 1, 1, { 1 }, false });
    std::vector<double> weights { 1, 1, 0, 0, 0, 0, 1, 1 };

    if (delay > 0)
    {
        config.postIrSize = delay + 1;
        weights.push_back (1.0);
        weights.insert (weights.end(), delay, 0.0);
    }

    return makeDocument (config, weights, sampleRate);
}

json withCompensation (json document, double compensation)
{
    document["delay_compensation"] = compensation;
    return document;
}

TEST (WaveNetDelay, LatencyWithAndWithoutDelayCompensation)
{
    struct Case
    {
        const char* name;
        std::function<json()> document;
        double expected;
    };

    const Case cases[] = {
        { "the document's value", [] { return withCompensation (delayedLinearDocument (5, 48000.0), 37); }, 37.0 },
        { "a fractional negative value, as it stands",
          [] { return withCompensation (delayedLinearDocument (5, 48000.0), -2.5); }, -2.5 },
        { "measured: no post-filter", [] { return delayedLinearDocument (0, 48000.0); }, 0.0 },
        { "measured: 5 samples", [] { return delayedLinearDocument (5, 48000.0); }, 5.0 },
        { "measured: 100 samples", [] { return delayedLinearDocument (100, 48000.0); }, 100.0 },
        { "measured at 44100 Hz: 5 samples", [] { return delayedLinearDocument (5, 44100.0); }, 5.0 },
        { "measured at 96000 Hz: 300 samples", [] { return delayedLinearDocument (300, 96000.0); }, 300.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (waveNetDelayCompensation (c.document()), c.expected) << c.name;
}

TEST (WaveNetDelay, MeasurementRefusesWhatTheReaderRefuses)
{
    auto document = delayedLinearDocument (5, 48000.0);
    document["architecture"] = "Wavenet";
    EXPECT_EQ (errorOf ([&] { measureWaveNetDelay (document); }), "Unrecognized architecture");

    document = delayedLinearDocument (5, 48000.0);
    document["delay_compensation"] = "12";
    EXPECT_EQ (errorOf ([&] { waveNetDelayCompensation (document); }),
               "[json.exception.type_error.302] type must be number, but is string");
}

TEST (WaveNetDelay, ARateBelowOneBlockStillMeasures)
{
    // Below 4096 Hz the buffers still hold one 4096-sample call. At 4000 Hz the test cycle is four samples long.
    EXPECT_EQ (measureWaveNetDelay (delayedLinearDocument (3, 4000.0)), 3.0);
}
} // namespace
