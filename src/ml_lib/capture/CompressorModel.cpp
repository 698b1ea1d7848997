#include "capture/CompressorModel.h"

#include <xsimd/xsimd.hpp>

#include <algorithm>

#include <cmath>

namespace Sorvik
{
namespace
{
// 10·log10(2) and log2(10)/20 as the nearest floats: levels are 10·log10 of a mean square computed through log2, and
// decibels become factors through exp2.
constexpr float decibelsPerOctave = 3.0103f;
constexpr float octavesPerDecibel = 0.1660964f;
// The floor of the mean square; 3.0103 × log2 of it is exactly -100 dB in single precision.
constexpr float meanSquareFloor = 1e-10f;
} // namespace

CompressorModelCoefficients CompressorModelCoefficients::fromParameters (const CompressorFitParameters& parameters,
                                                                         float sampleRate, float outputGainDb)
{
    CompressorModelCoefficients c;
    c.attackFbCoeff = -1000.0f / (parameters.attackFb * sampleRate);
    c.releaseFbCoeff = 1000.0f / (parameters.releaseFb * sampleRate);
    c.attackFfStep = -10000.0f / (parameters.attackFf * sampleRate);
    c.releaseFfStep = 10000.0f / (parameters.releaseFf * sampleRate);
    // A tau of 0 gives -inf here and a coefficient of exactly 1: the detector then follows input² unsmoothed.
    c.detectorCoeff = 1.0f - std::exp (-1000.0f / (sampleRate * parameters.tau));
    c.slopeScale = parameters.slopeScale;
    c.thresholdDb = parameters.threshold;
    c.ratio = parameters.ratio;
    c.kneeDb = parameters.knee;
    c.outputGainDb = outputGainDb;
    c.slope = 1.0f - 1.0f / parameters.ratio;
    c.gainStateDb = 0.0f;
    c.detectorState = 0.0f;
    return c;
}

namespace
{
using Batch = xsimd::batch<float>;
constexpr std::size_t lanes = Batch::size;

// Runs an element-wise stage over n samples as SIMD batches. The tail goes through the same batch code on a padded
// copy, so every element gets the same arithmetic wherever it falls in a block and block splits change nothing.
template <typename Stage>
void forEachBatch (std::size_t n, Stage&& stage)
{
    std::size_t i = 0;
    for (; i + lanes <= n; i += lanes)
        stage (i, lanes);
    if (i < n)
        stage (i, n - i);
}

Batch load (const float* data, std::size_t count)
{
    if (count == lanes)
        return Batch::load_unaligned (data);
    alignas (64) float padded[lanes] = {};
    std::copy (data, data + count, padded);
    return Batch::load_aligned (padded);
}

void store (float* data, std::size_t count, const Batch& value)
{
    if (count == lanes)
    {
        value.store_unaligned (data);
        return;
    }
    alignas (64) float padded[lanes];
    value.store_aligned (padded);
    std::copy (padded, padded + count, data);
}
} // namespace

void processCompressorBlock (CompressorModelCoefficients& c, const float* input, float* output, float* gain,
                             std::size_t n)
{
    if (n == 0)
        return;

    const float q = c.slope * c.slopeScale;

    // Square, scaled by the detector coefficient first.
    forEachBatch (n,
                  [&] (std::size_t i, std::size_t count)
                  {
                      const auto x = load (input + i, count);
                      store (output + i, count, (Batch (c.detectorCoeff) * x) * x);
                  });

    // Mean-square detector: the only recurrence on the level path.
    {
        float s = c.detectorState;
        const float k = 1.0f - c.detectorCoeff;
        for (std::size_t i = 0; i < n; ++i)
        {
            s = s * k + output[i];
            output[i] = s;
        }
        c.detectorState = s;
    }

    // Floor (a NaN takes the floor too), log and level; then the static curve with its optional soft knee.
    const bool softKnee = c.kneeDb > 0.1f;
    const Batch threshold (c.thresholdDb), slope (q), zero (0.0f);
    const Batch lo (c.kneeDb * -0.5f + c.thresholdDb), hi (0.5f * c.kneeDb + c.thresholdDb);
    const Batch halfKnee (0.5f * c.kneeDb), knee (c.kneeDb), minusHalf (-0.5f);
    forEachBatch (n,
                  [&] (std::size_t i, std::size_t count)
                  {
                      const auto p = load (output + i, count);
                      const auto floored = xsimd::select (p > Batch (meanSquareFloor), p, Batch (meanSquareFloor));
                      const auto level = Batch (decibelsPerOctave) * xsimd::log2 (floored);
                      store (output + i, count, level);

                      const auto e = (threshold - level) * slope;
                      auto g = xsimd::select (e > zero, zero, e);
                      if (softKnee)
                      {
                          const auto a = (level - threshold) + halfKnee;
                          const auto curved = ((a * (a * minusHalf)) / knee) * slope;
                          g = xsimd::select ((lo < level) && (level < hi), curved, g);
                      }
                      store (gain + i, count, g);
                  });

    // Gain smoother in dB: a constant slope plus a part proportional to a distance, attack and release apart.
    {
        // Locals, not the record's fields: the gain stores could alias the record, which would reload every field
        // each sample.
        const float releaseStep = c.releaseFfStep, releaseCoeff = c.releaseFbCoeff;
        const float attackStep = c.attackFfStep, attackCoeff = c.attackFbCoeff;
        float s = c.gainStateDb;
        for (std::size_t i = 0; i < n; ++i)
        {
            const float d = gain[i] - s;
            const float r = d > 0.0f ? releaseStep - s * releaseCoeff : attackStep - d * attackCoeff;
            const float step = std::fabs (d) < std::fabs (r) ? d : r;
            s = s + step;
            gain[i] = s;
        }
        c.gainStateDb = s;
    }

    // Linear gain, then the output with the make-up gain applied after input × gain.
    const Batch makeup (std::exp2 (c.outputGainDb * octavesPerDecibel));
    forEachBatch (n,
                  [&] (std::size_t i, std::size_t count)
                  {
                      const auto g = xsimd::exp2 (Batch (octavesPerDecibel) * load (gain + i, count));
                      store (gain + i, count, g);
                      store (output + i, count, (load (input + i, count) * g) * makeup);
                  });
}
} // namespace Sorvik
