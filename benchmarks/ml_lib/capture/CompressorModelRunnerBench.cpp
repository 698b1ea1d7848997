// The compressor model runner over a 3-minute recording at 48 kHz, beside a plain loop of the same arithmetic.

#include "capture/CompressorModelRunner.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

namespace
{
// 180 seconds at 48,000 samples each, 8,640,000 in all.
constexpr std::size_t threeMinutes = 3 * 60 * 48000;

const std::vector<float>& recording()
{
    // Built on the first call and shared by both benchmarks, so the two time the same samples and
    // neither counts the generation.
    static const std::vector<float> signal = []
    {
        std::mt19937 rng (1);
        std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
        std::vector<float> x (threeMinutes);
        // The level changes every 24,000 samples, half a second, between 0.8 and 0.05, so the gain
        // has to move both down and back up. The tone lies at about 960 Hz.
        for (std::size_t i = 0; i < x.size(); ++i)
            x[i] = ((i / 24000) % 2 == 0 ? 0.8f : 0.05f)
                   * (0.8f * std::sin (0.1256637f * static_cast<float> (i)) + 0.2f * noise (rng));
        return x;
    }();
    return signal;
}

Sorvik::CompressorModelCoefficients coefficients()
{
    Sorvik::CompressorFitParameters p;
    p.threshold = -20.0f;
    p.ratio = 4.0f;
    p.knee = 6.0f;
    p.attackFb = p.attackFf = 5.0f;
    p.releaseFb = p.releaseFf = 50.0f;
    p.tau = 10.0f;
    return Sorvik::CompressorModelCoefficients::fromParameters (p, 48000.0f, 0.0f);
}

void runner (benchmark::State& state)
{
    const auto& input = recording();
    std::vector<float> output, gain;
    for (auto _ : state)
    {
        // A new record for each pass makes every pass start from the same state; its allocation is
        // part of the time measured.
        auto record = std::make_unique<Sorvik::CompressorModelCoefficients> (coefficients());
        Sorvik::runCompressorModel (record, input, output, gain);
        benchmark::DoNotOptimize (output.data());
    }
    state.SetItemsProcessed (static_cast<std::int64_t> (state.iterations() * input.size()));
}

// The same stages sample by sample with the C library's log2 and exp2.
void plainLoop (benchmark::State& state)
{
    const auto& input = recording();
    std::vector<float> output (input.size()), gain (input.size());
    for (auto _ : state)
    {
        auto c = coefficients();
        const float q = c.slope * c.slopeScale;
        // The edges of the knee, half its width to either side of the threshold: a threshold of
        // -20 and a knee of 6 give -23 and -17.
        const float lo = c.kneeDb * -0.5f + c.thresholdDb, hi = 0.5f * c.kneeDb + c.thresholdDb;
        // The factor is log2(10) / 20, so exp2 turns decibels into a linear gain; -6 dB comes out
        // at about 0.5.
        const float makeup = std::exp2 (c.outputGainDb * 0.1660964f);
        for (std::size_t i = 0; i < input.size(); ++i)
        {
            c.detectorState = c.detectorState * (1.0f - c.detectorCoeff) + (c.detectorCoeff * input[i]) * input[i];
            // The factor is 10 * log10(2), which takes a power to decibels. The floor of 1e-10
            // keeps silence at -100 dB, where log2 of zero would be minus infinity.
            const float level = 3.0103f * std::log2 (c.detectorState > 1e-10f ? c.detectorState : 1e-10f);
            const float e = (c.thresholdDb - level) * q;
            float target = e > 0.0f ? 0.0f : e;
            // The width test also keeps a zero knee out of the division. The curve joins the
            // straight parts at both ends: for a knee of 6, a is 0 at the lower edge and gives 0,
            // and at the upper edge it is 6 and gives -3 * q, the same as e there.
            if (c.kneeDb > 0.1f && lo < level && level < hi)
            {
                const float a = (level - c.thresholdDb) + 0.5f * c.kneeDb;
                target = ((a * (a * -0.5f)) / c.kneeDb) * q;
            }
            const float d = target - c.gainStateDb;
            const float r =
                d > 0.0f ? c.releaseFfStep - c.gainStateDb * c.releaseFbCoeff : c.attackFfStep - d * c.attackFbCoeff;
            // Takes the smaller of the remaining distance and the rate's step, so a step longer
            // than the distance lands exactly on the target.
            c.gainStateDb += std::fabs (d) < std::fabs (r) ? d : r;
            gain[i] = std::exp2 (0.1660964f * c.gainStateDb);
            output[i] = (input[i] * gain[i]) * makeup;
        }
        benchmark::DoNotOptimize (output.data());
    }
    state.SetItemsProcessed (static_cast<std::int64_t> (state.iterations() * input.size()));
}
} // namespace

BENCHMARK (runner)->Unit (benchmark::kMillisecond);
BENCHMARK (plainLoop)->Unit (benchmark::kMillisecond);
