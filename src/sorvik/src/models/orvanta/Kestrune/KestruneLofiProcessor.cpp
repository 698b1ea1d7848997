/*
 * Degrades audio by quantising it with noise, low-passing it and lowering its effective sample
 * rate, then blends the result with the dry signal. Parameter changes edit a working copy of the
 * settings and publish it whole; the processing side adopts the newest copy at the start of a
 * block, so a block runs on one consistent set. Filter design happens on a separate filter object,
 * and just the coefficients travel to the two running filters. Processing and bypass share one
 * stored sample per channel, which gives both paths the reported one-sample latency.
 */
#include "KestruneLofiProcessor.h"

#include "KestruneModuleHelpers.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace Sorvik
{
namespace
{
constexpr float constructionRate = 96000.0f;
constexpr float latencySamples = 1.0f;
constexpr float filterConstructionRate = 44100.0f;
constexpr std::int32_t nominalRate = 44100;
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
void SampleRateReducer::process (double* samples, int numSamples) noexcept
{
    // The fraction is dropped, so a rate change below one whole hertz may leave the stepping
    // untouched.
    const auto r = static_cast<std::int32_t> (rate);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = samples[i];

        // r is fixed for the call, so this runs at most once per call, on its first sample.
        // Restarting the counter matters because its old value was counted in units of the
        // previous ratio.
        if (r != previousRate)
        {
            counter = 0;
            const auto magnitude = std::abs (r);
            const auto g =
                r == 0 ? nominalRate : std::gcd (std::max (magnitude, nominalRate), std::min (magnitude, nominalRate));
            // Dividing by the common divisor keeps the counters small and exact: for 22050, g is
            // 22050, giving 1 unit per input and 2 per output.
            unitsPerInput = r / g;
            unitsPerOutput = nominalRate / g;
        }

        if (r != nominalRate)
        {
            // The counter says how far away the next output point is. With units 1 and 2 it runs
            // 0, 1, 2, 1, 2 and so on: at 2 the held value is repeated, at 1 a new one is taken,
            // so after the start every second input sample is kept.
            if (counter > unitsPerInput)
            {
                counter -= unitsPerInput;
            }
            else
            {
                // Output points can fall between two inputs, so the value is interpolated. The
                // counter is at most unitsPerInput here, which keeps the fraction within 0 to 1.
                heldValue = previousInput
                            + static_cast<double> (counter) * (x - previousInput) / static_cast<double> (unitsPerInput);
                counter += unitsPerOutput - unitsPerInput;
            }

            samples[i] = heldValue;
        }

        // Updated even at the nominal rate, where samples pass unchanged, so a later rate change
        // interpolates from the true last input. x was read before samples[i] was overwritten.
        previousInput = x;
        previousRate = r;
    }
}

//==============================================================================
KestruneLofiProcessor::KestruneLofiProcessor()
    : ProgrammableSpecializedAudioProcessor<double> (constructionRate, "LoFi Processor", numParameters)
    , filterDesign (filterConstructionRate, 2, ButterworthType::LowPass, 4, 2, 1000.0f)
    , filters { { filterConstructionRate, 2, ButterworthType::LowPass, 4, 2, 1000.0f },
                { filterConstructionRate, 2, ButterworthType::LowPass, 4, 2, 1000.0f } }
{
    for (auto* filter : { &filterDesign, &filters[0], &filters[1] })
        configure (*filter);

    addParameter (0, "Status", Range {}, 1.0f);
    addParameter (1, "Quality", Range {}, 1.0f);
    addParameter (2, "Anti-Aliasing", Range {}, 0.5f);
    addParameter (3, "Bits", Range { 2.0f, 16.0f }, 1.0f);
    addParameter (4, "Resolution", Range {}, 0.0f);
    addParameter (5, "Resolution Type", Range {}, 0.0f);
    addParameter (6, "Mix", Range {}, 1.0f);

    // Comes after all slots are registered, so that parameterChanged fills the working settings
    // from the defaults.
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
    // Both curves are exponential in q. At 0 they give a rate of 1000 Hz and a cut-off of 1000 Hz,
    // at 0.5 about 6641 and 4696 Hz, and at 1 they give 44100 and 22050 Hz. The limits absorb
    // rounding at the ends and hold for q outside 0 to 1.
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
            // The mode is set on the processor and is not part of the settings, so there is
            // nothing to publish.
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
            // The step size needs the bit count from 2 to 16, not the normalised position. 16 bits
            // give 2 / 65536, about 0.00003; 2 bits give 0.5.
            working.bits = getParameterPlainValue (Index::bits);
            working.noiseAmplitude = 2.0 / std::exp2 (working.bits);
            break;
        case Index::resolution:
            working.noiseLevel = 0.5 * static_cast<double> (normalisedValue);
            break;
        case Index::resolutionType:
            // Negative input is raised to 0 first, since converting a negative float to an
            // unsigned integer is undefined from -1 down.
            working.noiseType = static_cast<std::uint64_t> (std::max (0.0f, normalisedValue));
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
    // Different seeds keep the two channels from starting on the same noise sequence, while a
    // given seed stays repeatable.
    quantisers[0].generator.seed (seed);
    quantisers[1].generator.seed (seed + 1);
}

void KestruneLofiProcessor::redesignFilter()
{
    // A cut-off at or above half the rate would put the prewarped corner at infinity (22050 Hz, the default, is
    // exactly half of 44100 Hz) and the poles on the unit circle; just below half the rate the filter is as open
    // as it can be.
    const auto requested = filterDesign.cutoff;
    // At 44100 Hz the limit is 21609 Hz, so a request for 22050 is lowered for this design only.
    filterDesign.cutoff = std::min (requested, 0.49f * filterDesign.sampleRate);
    filterDesign.updateSections();
    // The request is put back so that a later rate can honour it: at 96000 Hz the limit is 47040
    // and 22050 is used as asked.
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

    // The block loops read this copy, apart from the values handed on to the stages below.
    active = settings.getCurrent();

    for (int c = 0; c < 2; ++c)
    {
        for (int s = 0; s < filterSections; ++s)
            for (int k = 0; k < 3; ++k)
            {
                // Coefficients alone are replaced; the filters' memory carries on, so a parameter
                // change does not restart them.
                filters[c].sections[s].a[k] = active.filter.a[s][k];
                filters[c].sections[s].b[k] = active.filter.b[s][k];
            }

        reducers[c].rate = active.reducedRate;
        auto& q = quantisers[c];
        q.bits = active.bits;
        // The quantiser's own scale is applied here, so the published amplitude stays the plain
        // step size for the bit count.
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
    for (auto& filter : filters)
        for (auto& section : filter.sections)
            section.reset();

    lastSample[0] = lastSample[1] = 0.0;
}

//==============================================================================
void KestruneLofiProcessor::processChannel (int channel, const double* in, double* out, int numSamples) noexcept
{
    // References to the stages of this channel; what they store carries over into the next block.
    auto& quantiser = quantisers[channel];
    auto& filter = filters[channel];
    auto& reducer = reducers[channel];
    const auto amount = active.antiAliasing;
    const auto mix = active.mix;
    auto previous = lastSample[channel];

    for (int i = 0; i < numSamples; ++i)
    {
        // A non-finite sample would stay in the filter's state; it is taken as silence.
        const auto dry = std::isfinite (in[i]) ? in[i] : 0.0;
        const auto quantised = quantiser.process (true, dry);
        const auto filtered = filter.processSample (quantised);
        auto wet = filtered * amount + quantised * (1.0 - amount);
        reducer.process (&wet, 1);
        // The delay is part of the mix: the previous result goes out and the new one is stored.
        // Wet and dry are therefore delayed alike and stay aligned. in[i] has already been read,
        // so in and out may be the same buffer.
        out[i] = previous;
        previous = wet * mix + dry * (1.0 - mix);
    }

    lastSample[channel] = previous;
}

void KestruneLofiProcessor::delayChannel (int channel, const double* in, double* out, int numSamples) noexcept
{
    // Uses the same stored sample as processChannel, so switching modes neither drops nor repeats
    // one. From a cleared state, 1, 2, 3 comes out as 0, 1, 2.
    auto previous = lastSample[channel];

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = in[i];
        out[i] = previous;
        previous = x;
    }

    lastSample[channel] = previous;
}

void KestruneLofiProcessor::processMono (const double* in, double* out, int numSamples)
{
    // Has to come before the channels run, so that both use the same settings throughout the
    // block.
    adoptSettings();
    processChannel (0, in, out, numSamples);
}

void KestruneLofiProcessor::processStereo (const double* inL, const double* inR, double* outL, double* outR,
                                           int numSamples)
{
    adoptSettings();
    processChannel (0, inL, outL, numSamples);
    processChannel (1, inR, outR, numSamples);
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
