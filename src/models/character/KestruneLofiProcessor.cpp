#include "KestruneLofiProcessor.h"

#include "models/chain/KestruneModuleHelpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <emmintrin.h>
#include <limits>
#include <numeric>
#include <type_traits>

namespace Sorvik
{
namespace
{
constexpr float constructionRate = 96000.0f;
constexpr float latencySamples = 1.0f;
constexpr float filterConstructionRate = 44100.0f;
constexpr int filterOrder = 3;
constexpr int filterSections = 2;

namespace Index
{
constexpr int status = 0;
constexpr int quality = 1;
constexpr int antiAliasing = 2;
constexpr int bits = 3;
constexpr int resolution = 4;
constexpr int resolutionType = 5;
constexpr int mix = 6;
} // namespace Index

/** Built with two sections in use, then set to the third order. */
void configure (ButterworthFilter<4>& filter)
{
    filter.order = filterOrder;
    filter.numSections = filterSections;
    filter.cutoff = 1000.0f;
    filter.updateSections();
}
} // namespace

//==============================================================================
void SampleRateReducer::restart (std::int32_t r) noexcept
{
    counter = 0;
    const auto magnitude = std::abs (r);
    const auto g =
        r == 0 ? nominalRate : std::gcd (std::max (magnitude, nominalRate), std::min (magnitude, nominalRate));
    unitsPerInput = r / g;
    unitsPerOutput = nominalRate / g;
}

void SampleRateReducer::process (double* samples, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = step (samples[i]);
}

//==============================================================================
KestruneLofiProcessor::KestruneLofiProcessor()
    : ProgrammableSpecializedAudioProcessor<double> (constructionRate, "LoFi Processor", numParameters)
    , filterDesign (filterConstructionRate, 2, ButterworthType::LowPass, 4, 2, 1000.0f)
{
    configure (filterDesign);

    addParameter (0, "Status", Range {}, 1.0f);
    addParameter (1, "Quality", Range {}, 1.0f);
    addParameter (2, "Anti-Aliasing", Range {}, 0.5f);
    addParameter (3, "Bits", Range { 2.0f, 16.0f }, 1.0f);
    addParameter (4, "Resolution", Range {}, 0.0f);
    addParameter (5, "Resolution Type", Range {}, 0.0f);
    addParameter (6, "Mix", Range {}, 1.0f);

    notifyAll();

    // Nothing runs yet, so the defaults can be taken now rather than at the first block.
    adoptSettings();
}

KestruneLofiProcessor::~KestruneLofiProcessor() = default;

float KestruneLofiProcessor::getProcessingLatency()
{
    return latencySamples;
}

float KestruneLofiProcessor::getBypassLatency()
{
    return latencySamples;
}

std::pair<float, float> KestruneLofiProcessor::qualityRates (float q)
{
    const auto a = std::pow (10.0f, 3.0f * (1.0f - q) + 4.6444387f * q);
    const auto b = std::pow (10.0f, 3.30103f * (1.0f - q) + 4.6444387f * q);
    const auto rate = a < 1000.0f ? 1000.0f : std::min (a, 44100.0f);
    const auto cutoff = b < 2000.0f ? 1000.0f : std::min (b, 44100.0f) / 2.0f;
    return { rate, cutoff };
}

void KestruneLofiProcessor::parameterChanged (int index, float normalisedValue)
{
    switch (index)
    {
        case Index::status:
            applyModuleStatus (*this, normalisedValue);
            return;
        case Index::quality:
        {
            const auto [rate, cutoff] = qualityRates (normalisedValue);
            working.reducedRate = rate;
            filterDesign.cutoff = cutoff;
            redesignFilter();
            break;
        }
        case Index::antiAliasing:
            working.antiAliasing = normalisedValue;
            break;
        case Index::bits:
            working.bits = getParameterPlainValue (Index::bits);
            working.noiseAmplitude = 2.0 / std::exp2 (working.bits);
            break;
        case Index::resolution:
            working.noiseLevel = 0.5 * static_cast<double> (normalisedValue);
            break;
        case Index::resolutionType:
            // Three shapes on the 0..1 range: 0 rectangular, 0.5 triangular, 1 Gaussian.
            working.noiseType =
                static_cast<std::uint64_t> (std::lround (2.0f * std::clamp (normalisedValue, 0.0f, 1.0f)));
            break;
        case Index::mix:
            working.mix = normalisedValue;
            break;
        default:
            return;
    }

    publish();
}

void KestruneLofiProcessor::seedNoise (std::uint32_t seed)
{
    quantisers[0].generator.seed (seed);
    quantisers[1].generator.seed (seed + 1);
}

void KestruneLofiProcessor::redesignFilter()
{
    // A cut-off at or above half the rate would put the prewarped corner at infinity (22050 Hz, the default, is
    // exactly half of 44100 Hz) and the poles on the unit circle; just below half the rate the filter is as open
    // as it can be.
    const auto requested = filterDesign.cutoff;
    filterDesign.cutoff = std::min (requested, 0.49f * filterDesign.sampleRate);
    filterDesign.updateSections();
    filterDesign.cutoff = requested;

    for (int s = 0; s < filterSections; ++s)
        for (int k = 0; k < 3; ++k)
        {
            working.filter.a[s][k] = filterDesign.sections[s].a[k];
            working.filter.b[s][k] = filterDesign.sections[s].b[k];
        }
}

void KestruneLofiProcessor::publish()
{
    settings.publish (working);
}

void KestruneLofiProcessor::adoptSettings() noexcept
{
    if (! settings.update())
        return;

    active = settings.getCurrent();

    for (int c = 0; c < 2; ++c)
    {
        reducers[c].rate = active.reducedRate;
        auto& q = quantisers[c];
        q.bits = active.bits;
        q.noiseAmplitude = active.noiseAmplitude * q.ditherScale;
        q.noiseLevel = active.noiseLevel;
        q.noiseType = active.noiseType;
    }
}

//==============================================================================
void KestruneLofiProcessor::sampleRateChanged (float newSampleRate)
{
    // The corner is designed again for the new rate, so "Quality" means the same frequencies at every rate.
    filterDesign.setSampleRate (newSampleRate);
    redesignFilter();
    publish();

    // Called while no block runs.
    adoptSettings();
}

void KestruneLofiProcessor::maximumBlockSizeChanged (int)
{
    // Every stage runs sample by sample, so the module needs no scratch memory.
}

void KestruneLofiProcessor::resetState()
{
    // The reducers and the noise generators keep their state; only the filters and the latency delay restart.
    for (auto& channel : filterStates)
        for (auto& section : channel)
            section = {};

    lastSample[0] = lastSample[1] = 0.0;
}

//==============================================================================
void KestruneLofiProcessor::processChannel (int channel, const double* in, double* out, int numSamples) noexcept
{
    static_assert (filterSections == 2);

    auto& quantiser = quantisers[channel];
    auto& reducer = reducers[channel];
    const auto amount = active.antiAliasing;
    const auto mix = active.mix;
    auto previous = lastSample[channel];

    // The anti-aliasing sections' coefficients and history in locals for the block (the recurrence would otherwise
    // go through memory every sample); the arithmetic is the direct form the filter design runs, in its order.
    const auto& a = active.filter.a;
    const auto& b = active.filter.b;
    const double b00 = b[0][0], b01 = b[0][1], b02 = b[0][2], a01 = a[0][1], a02 = a[0][2];
    const double b10 = b[1][0], b11 = b[1][1], b12 = b[1][2], a11 = a[1][1], a12 = a[1][2];
    auto [p1, p2, q1, q2] = filterStates[channel][0];
    auto [r1, r2, s1, s2] = filterStates[channel][1];
    auto localReducer = reducer;

    // The quantiser (with its noise generator) shares nothing with the stages after it, so it runs first over a
    // short stretch: a call per sample would make every register a caller saves, and the filter's history and
    // coefficients would go to the stack and back around each one.
    constexpr int stretch = 64;
    double dry[stretch], quantised[stretch];

    for (int start = 0; start < numSamples; start += stretch)
    {
        const int n = std::min (stretch, numSamples - start);

        // A non-finite sample would stay in the filter's state; it is taken as silence.
        for (int i = 0; i < n; ++i)
            dry[i] = std::isfinite (in[start + i]) ? in[start + i] : 0.0;

        quantiser.processBlock (true, dry, quantised, n);

        for (int i = 0; i < n; ++i)
        {
            const double x = quantised[i];
            const double first = b00 * x + b01 * p1 + b02 * p2 - a01 * q1 - a02 * q2;
            p2 = p1;
            p1 = x;
            q2 = q1;
            q1 = first;

            const double filtered = b10 * first + b11 * r1 + b12 * r2 - a11 * s1 - a12 * s2;
            r2 = r1;
            r1 = first;
            s2 = s1;
            s1 = filtered;

            const auto wet = localReducer.step (filtered * amount + x * (1.0 - amount));
            out[start + i] = previous;
            previous = wet * mix + dry[i] * (1.0 - mix);
        }
    }

    reducer = localReducer;
    filterStates[channel][0] = { p1, p2, q1, q2 };
    filterStates[channel][1] = { r1, r2, s1, s2 };
    lastSample[channel] = previous;
}

void KestruneLofiProcessor::finishChannel (int channel, const double* dry, const double* wet, double* out,
                                           int numSamples) noexcept
{
    const auto mix = active.mix;
    auto previous = lastSample[channel];
    auto localReducer = reducers[channel];

    for (int i = 0; i < numSamples; ++i)
    {
        out[i] = previous;
        previous = localReducer.step (wet[i]) * mix + dry[i] * (1.0 - mix);
    }

    reducers[channel] = localReducer;
    lastSample[channel] = previous;
}

bool KestruneLofiProcessor::reducersPassThrough() const noexcept
{
    // At the nominal rate a reducer hands each sample on and only remembers it; the first block at a new rate still
    // restarts its counter, so that one runs through the reducer.
    for (const auto& reducer : reducers)
        if (static_cast<std::int32_t> (reducer.rate) != SampleRateReducer::nominalRate
            || reducer.previousRate != SampleRateReducer::nominalRate)
            return false;

    return true;
}

void KestruneLofiProcessor::processPair (const double* inL, const double* inR, double* outL, double* outR,
                                         int numSamples) noexcept
{
    static_assert (filterSections == 2);

    // Lane 0 is the left channel, lane 1 the right; every lane runs processChannel's operations in its order.
    const auto& a = active.filter.a;
    const auto& b = active.filter.b;
    const auto b00 = _mm_set1_pd (b[0][0]), b01 = _mm_set1_pd (b[0][1]), b02 = _mm_set1_pd (b[0][2]);
    const auto a01 = _mm_set1_pd (a[0][1]), a02 = _mm_set1_pd (a[0][2]);
    const auto b10 = _mm_set1_pd (b[1][0]), b11 = _mm_set1_pd (b[1][1]), b12 = _mm_set1_pd (b[1][2]);
    const auto a11 = _mm_set1_pd (a[1][1]), a12 = _mm_set1_pd (a[1][2]);
    const auto amount = _mm_set1_pd (active.antiAliasing);
    const auto rest = _mm_set1_pd (1.0 - active.antiAliasing);
    const auto wetShare = _mm_set1_pd (active.mix);
    const auto dryShare = _mm_set1_pd (1.0 - active.mix);

    const auto lanes = [this] (double FilterState::*field, int section)
    { return _mm_set_pd (filterStates[1][section].*field, filterStates[0][section].*field); };
    auto p1 = lanes (&FilterState::x1, 0), p2 = lanes (&FilterState::x2, 0);
    auto q1 = lanes (&FilterState::y1, 0), q2 = lanes (&FilterState::y2, 0);
    auto r1 = lanes (&FilterState::x1, 1), r2 = lanes (&FilterState::x2, 1);
    auto s1 = lanes (&FilterState::y1, 1), s2 = lanes (&FilterState::y2, 1);
    auto previous = _mm_set_pd (lastSample[1], lastSample[0]);

    constexpr int stretch = 64;
    alignas (16) double dry[2][stretch], quantised[2][stretch], wet[2][stretch];
    const double* const in[2] = { inL, inR };
    double* const out[2] = { outL, outR };

    // While the reducers only pass samples on, the mix and the one-sample delay run in the filter's lanes too; they
    // hang off its recurrence, so they cost no more time than the recurrence already takes.
    auto lastBlended = _mm_setzero_pd();
    const auto filterStretch = [&] (int start, int n, auto mixesInLanes)
    {
        for (int i = 0; i < n; ++i)
        {
            const auto x = _mm_loadh_pd (_mm_load_sd (quantised[0] + i), quantised[1] + i);
            const auto first = _mm_sub_pd (
                _mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (b00, x), _mm_mul_pd (b01, p1)), _mm_mul_pd (b02, p2)),
                            _mm_mul_pd (a01, q1)),
                _mm_mul_pd (a02, q2));
            p2 = p1;
            p1 = x;
            q2 = q1;
            q1 = first;

            const auto filtered =
                _mm_sub_pd (_mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (b10, first), _mm_mul_pd (b11, r1)),
                                                    _mm_mul_pd (b12, r2)),
                                        _mm_mul_pd (a11, s1)),
                            _mm_mul_pd (a12, s2));
            r2 = r1;
            r1 = first;
            s2 = s1;
            s1 = filtered;

            const auto blended = _mm_add_pd (_mm_mul_pd (filtered, amount), _mm_mul_pd (x, rest));

            if constexpr (decltype (mixesInLanes)::value)
            {
                const auto d = _mm_loadh_pd (_mm_load_sd (dry[0] + i), dry[1] + i);
                _mm_storel_pd (out[0] + start + i, previous);
                _mm_storeh_pd (out[1] + start + i, previous);
                previous = _mm_add_pd (_mm_mul_pd (blended, wetShare), _mm_mul_pd (d, dryShare));
                lastBlended = blended;
            }
            else
            {
                _mm_storel_pd (wet[0] + i, blended);
                _mm_storeh_pd (wet[1] + i, blended);
            }
        }
    };

    for (int start = 0; start < numSamples; start += stretch)
    {
        const int n = std::min (stretch, numSamples - start);

        for (int c = 0; c < 2; ++c)
        {
            // A non-finite sample would stay in the filter's state; it is taken as silence (+0).
            const auto* source = in[c] + start;
            const auto infinity = _mm_set1_pd (std::numeric_limits<double>::infinity());
            const auto signBit = _mm_set1_pd (-0.0);
            int i = 0;

            for (; i + 2 <= n; i += 2)
            {
                const auto x = _mm_loadu_pd (source + i);
                _mm_store_pd (dry[c] + i, _mm_and_pd (x, _mm_cmplt_pd (_mm_andnot_pd (signBit, x), infinity)));
            }

            for (; i < n; ++i)
                dry[c][i] = std::isfinite (source[i]) ? source[i] : 0.0;

            quantisers[c].processBlock (true, dry[c], quantised[c], n);
        }

        if (reducersPassThrough())
        {
            filterStretch (start, n, std::true_type {});
            _mm_storel_pd (&reducers[0].previousInput, lastBlended);
            _mm_storeh_pd (&reducers[1].previousInput, lastBlended);
        }
        else
        {
            _mm_storel_pd (lastSample + 0, previous);
            _mm_storeh_pd (lastSample + 1, previous);
            filterStretch (start, n, std::false_type {});

            for (int c = 0; c < 2; ++c)
                finishChannel (c, dry[c], wet[c], out[c] + start, n);

            previous = _mm_set_pd (lastSample[1], lastSample[0]);
        }
    }

    _mm_storel_pd (lastSample + 0, previous);
    _mm_storeh_pd (lastSample + 1, previous);

    for (int c = 0; c < 2; ++c)
    {
        const auto lane = [c] (__m128d v)
        {
            double both[2];
            _mm_storeu_pd (both, v);
            return both[c];
        };
        filterStates[c][0] = { lane (p1), lane (p2), lane (q1), lane (q2) };
        filterStates[c][1] = { lane (r1), lane (r2), lane (s1), lane (s2) };
    }
}

void KestruneLofiProcessor::delayChannel (int channel, const double* in, double* out, int numSamples) noexcept
{
    if (numSamples <= 0)
        return;

    // One move of the block rather than a sample at a time: the block is often its own output, which keeps a
    // compiler from widening the loop. The last sample is taken before the move can overwrite it.
    const auto last = in[numSamples - 1];
    std::memmove (out + 1, in, sizeof (double) * (std::size_t) (numSamples - 1));
    out[0] = lastSample[channel];
    lastSample[channel] = last;
}

void KestruneLofiProcessor::processMono (const double* in, double* out, int numSamples)
{
    adoptSettings();
    processChannel (0, in, out, numSamples);
}

void KestruneLofiProcessor::processStereo (const double* inL, const double* inR, double* outL, double* outR,
                                           int numSamples)
{
    adoptSettings();
    processPair (inL, inR, outL, outR, numSamples);
}

void KestruneLofiProcessor::bypassMono (const double* in, double* out, int numSamples)
{
    delayChannel (0, in, out, numSamples);
}

void KestruneLofiProcessor::bypassStereo (const double* inL, const double* inR, double* outL, double* outR,
                                          int numSamples)
{
    delayChannel (0, inL, outL, numSamples);
    delayChannel (1, inR, outR, numSamples);
}
} // namespace Sorvik
