#include "Compressor1176Model.h"

#include "core/parameters/ParameterCurve.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Sorvik
{
namespace
{
using Range = ProgrammableComponent::Range;

struct ParameterRow
{
    int index;
    const char* name;
    Range range;
    float defaultValue;
};

// Ranges in the model's own units; the curved ratio maps v to v / (9 - 8v) of its span.
const ParameterRow parameterRows[] = {
    { 0, "Status", Range {}, 1.0f },
    { 1, "Input Level", Range { -18.0f, 18.0f }, 0.5f },
    { 2, "Threshold", Range { -40.0f, 0.0f }, 1.0f },
    { 3, "Ratio", Range { 1.5f, 20.0f, ParameterCurve::SkewLow, 9.0f }, 0.5f },
    { 4, "Attack", Range { 0.5f, 400.0f }, 1.0f },
    { 5, "Release", Range { 1.0f, 2000.0f }, 1.0f },
    { 6, "Knee", Range { 0.0f, 6.0f }, 0.0f },
    { 7, "SideChain HP Frequency", Range { 10.0f, 500.0f }, 0.0f },
    { 8, "Auto Release", Range {}, 0.0f },
    { 9, "Output Level", Range { -18.0f, 18.0f }, 0.5f },
    { 12, "Stereo Link", Range {}, 0.0f },
    { 13, "Auto Makeup Gain", Range {}, 0.0f },
    { 14, "Auto Makeup Offset", Range { -18.0f, 0.0f }, 1.0f },
};

// The release always carries 1.2 times the attack; auto release runs the fast envelope 8.2 times quicker and the
// slow one 14.5 times slower than the manual times.
constexpr double attackShareOfRelease = 1.2;
constexpr double autoReleaseSpeedUp = 8.2;
constexpr double slowEnvelopeSlowDown = 14.5;

using Compressor1176Kernels::lowestExponent;
using Compressor1176Kernels::negligibleEnvelope;

inline float powerOfTen (float x) noexcept
{
    return std::exp2 (x * Compressor1176Kernels::log2OfTen);
}
} // namespace

Compressor1176Model::Compressor1176Model()
    : KestruneCompressorModel ("1176 Compressor")
{
    for (const auto& row : parameterRows)
        addParameter (row.index, row.name, row.range, row.defaultValue);

    addMixParameters();
    notifyAll();
}

Compressor1176Model::~Compressor1176Model() = default;

bool Compressor1176Kernels::cpuHasFma() noexcept
{
    static const bool has = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return has;
}

void Compressor1176Model::setUsesFusedMultiplyAdd (bool shouldUse) noexcept
{
    usesFusedMultiplyAdd = shouldUse && Compressor1176Kernels::cpuHasFma();
}

void Compressor1176Model::recoverFromNonFinite()
{
    KestruneCompressorModel::recoverFromNonFinite();

    for (int channel = 0; channel < 2; ++channel)
    {
        fastState[channel] = slowState[channel] = 0.0f;
        gain[channel] = 1.0f;
    }
}

double Compressor1176Model::getGainLeft()
{
    return meterGain[0].load (std::memory_order_relaxed);
}

double Compressor1176Model::getGainRight()
{
    return meterGain[1].load (std::memory_order_relaxed);
}

void Compressor1176Model::parameterChanged (int index, float normalisedValue)
{
    switch (index)
    {
        case 2:
            threshold = getParameterPlainValue (2);
            updateThresholdAndRatio();
            break;
        case 3:
            ratio = getParameterPlainValue (3);
            updateThresholdAndRatio();
            break;
        case 4:
            attackMs = getParameterPlainValue (4);
            updateTimes();
            break;
        case 5:
            releaseMs = getParameterPlainValue (5);
            updateTimes();
            break;
        case 8:
            autoRelease = normalisedValue >= 0.5f;
            updateTimes();
            break;
        case 6: // the knee is shared with the other models and means nothing to this one
        case 15:
        case 16:
        case 17:
        case 18:
        case 19:
            break;
        default:
            KestruneCompressorModel::parameterChanged (index, normalisedValue);
            break;
    }
}

// The slope makes the curve pass through the ideal ratio line at a 0 dBFS input: there the compressed level
// exceeds the threshold by 10^w - T, and the gain must be w (in log10 units).
void Compressor1176Model::updateThresholdAndRatio()
{
    const double thresholdDb = threshold;
    const double linear = std::pow (10.0, thresholdDb / 20.0);
    linearThreshold = static_cast<float> (linear);

    if (threshold == 0.0f)
    {
        slope = 1.0f;
    }
    else
    {
        const double w = (thresholdDb - thresholdDb / ratio) / 20.0;
        slope = static_cast<float> (w / (std::pow (10.0, w) - linear));
    }

    updateMakeupGain();
}

void Compressor1176Model::updateTimes()
{
    const double rate = getSampleRate();
    const double attackSeconds = attackMs / 1000.0;
    const double releaseSeconds = (attackShareOfRelease * attackMs + releaseMs) / 1000.0;

    attackCoefficient = static_cast<float> (1.0 / (attackSeconds * rate));

    if (autoRelease)
    {
        const double fastRelease = releaseSeconds / autoReleaseSpeedUp;
        releaseCoefficient = static_cast<float> (1.0 / (fastRelease * rate));
        slowAttackCoefficient = static_cast<float> (1.0 / (slowEnvelopeSlowDown * attackSeconds * rate));
        slowFollowCoefficient = static_cast<float> (1.0 / (slowEnvelopeSlowDown * fastRelease * rate));
        slowDecayCoefficient = static_cast<float> (1.0 / (slowEnvelopeSlowDown * releaseSeconds * rate));
    }
    else
    {
        releaseCoefficient = static_cast<float> (1.0 / (releaseSeconds * rate));
        slowAttackCoefficient = 0.0f;
        slowFollowCoefficient = 0.0f;
        slowDecayCoefficient = 0.0f;
    }

    slowStateClears.fetch_add (1, std::memory_order_release);
}

double Compressor1176Model::getMakeupRatio() const
{
    return ratio;
}

void Compressor1176Model::sampleRateChanged (float newSampleRate)
{
    KestruneCompressorModel::sampleRateChanged (newSampleRate);

    for (int channel = 0; channel < 2; ++channel)
    {
        fastState[channel] = 0.0f;
        slowState[channel] = 0.0f;
        gain[channel] = 1.0f;
        meterGain[channel].store (1.0f, std::memory_order_relaxed);
    }

    updateTimes();
}

void Compressor1176Model::beginBlock() noexcept
{
    if (const auto clears = slowStateClears.load (std::memory_order_acquire); clears != slowStateClearsSeen)
    {
        slowStateClearsSeen = clears;
        slowState[0] = slowState[1] = 0.0f;
    }

    block.linearThreshold = linearThreshold;
    block.slope = slope;
    block.attack = attackCoefficient;
    block.release = releaseCoefficient;
    block.slowAttack = slowAttackCoefficient;
    block.slowFollow = slowFollowCoefficient;
    block.slowDecay = slowDecayCoefficient;
}

namespace
{
/** One channel's envelope and gain, carried from sample to sample. */
template <bool reusesPower>
struct Envelope
{
    float l, m, g;

    // The exponent g was last raised from. Below the threshold the envelope rests at 0 and the exponent repeats
    // sample after sample; equal floats (even 0 and -0) give the same power, so the call can be skipped. NaN never
    // equals itself, so a block starts with a fresh power and a NaN exponent is always raised. The check costs the
    // compressing loop a few per cent, so only a block that starts at rest takes it.
    float exponent = std::numeric_limits<float>::quiet_NaN();

    /** One sample: the side-chain value over the threshold moves the envelopes; their level gives the new gain. */
    void step (const auto& c, double detector, double& signal) noexcept
    {
        const float excess = std::abs (static_cast<float> (detector)) * g - c.linearThreshold;
        float nextL, nextM;

        if (excess > l)
        {
            nextL = l + c.attack * (excess - l) + c.release * (m - l);
            nextM = m + c.slowAttack * (excess - l) + c.slowFollow * (m - l) - c.slowDecay * m;
        }
        else
        {
            nextL = l + c.release * (m - l);
            nextM = m - c.slowDecay * m;
        }

        l = std::abs (nextL) < negligibleEnvelope ? 0.0f : nextL;
        m = std::abs (nextM) < negligibleEnvelope ? 0.0f : nextM;
        const float x = std::clamp (l * c.slope, lowestExponent, 0.0f);

        if constexpr (reusesPower)
        {
            if (x != exponent)
            {
                exponent = x;
                g = powerOfTen (x);
            }
        }
        else
        {
            g = powerOfTen (x);
        }

        signal = static_cast<double> (static_cast<float> (signal) * g);
    }
};
} // namespace

// The fused law takes every block where it runs, at rest too: were the road chosen per block, the rounding would
// depend on where the host cuts its blocks. Without it, both plain roads give the same samples, so a block that starts
// at rest may reuse its powers.
void Compressor1176Model::runGainComputer (int channel, const double* detector, double* signal, int numSamples) noexcept
{
    if (usesFusedMultiplyAdd && ! usesReferenceKernels)
        runFused (channel, 1, &detector, &signal, numSamples);
    else if (usesReferenceKernels || fastState[channel] != 0.0f)
        runChannel<false> (channel, detector, signal, numSamples);
    else
        runChannel<true> (channel, detector, signal, numSamples);
}

void Compressor1176Model::runFused (int firstChannel, int numChannels, const double* const* detectors,
                                    double* const* signals, int numSamples) noexcept
{
    Compressor1176Kernels::ChannelState states[2];

    for (int k = 0; k < numChannels; ++k)
        states[k] = { fastState[firstChannel + k], slowState[firstChannel + k], gain[firstChannel + k] };

    if (numChannels == 1)
        Compressor1176Kernels::runFusedChannel (block, states[0], detectors[0], signals[0], numSamples);
    else
        Compressor1176Kernels::runFusedStereo (block, states[0], states[1], detectors, signals, numSamples);

    for (int k = 0; k < numChannels; ++k)
    {
        const int channel = firstChannel + k;
        fastState[channel] = states[k].fast;
        slowState[channel] = states[k].slow;
        gain[channel] = states[k].gain;
        meterGain[channel].store (states[k].gain, std::memory_order_relaxed);
    }
}

template <bool reusesPower>
void Compressor1176Model::runChannel (int channel, const double* detector, double* signal, int numSamples) noexcept
{
    const auto c = block;
    Envelope<reusesPower> e { fastState[channel], slowState[channel], gain[channel] };

    for (int i = 0; i < numSamples; ++i)
        e.step (c, detector[i], signal[i]);

    fastState[channel] = e.l;
    slowState[channel] = e.m;
    gain[channel] = e.g;
    meterGain[channel].store (e.g, std::memory_order_relaxed);
}

// Each sample's gain waits for the previous one through a power of ten; the two channels' chains do not depend on
// each other, so running them in the same loop lets one channel's step fill the other's wait.
void Compressor1176Model::runStereoGainComputer (const double* const* detectors, double* const* signals,
                                                 int numSamples) noexcept
{
    if (usesFusedMultiplyAdd && ! usesReferenceKernels)
        runFused (0, 2, detectors, signals, numSamples);
    else if (usesReferenceKernels || fastState[0] != 0.0f || fastState[1] != 0.0f)
        runStereo<false> (detectors, signals, numSamples);
    else
        runStereo<true> (detectors, signals, numSamples);
}

// The fused law's chain from one gain to the next is several times the section's, so the section costs nothing in
// its loop. A block that starts with both channels at rest stays with the separate passes, whose resting runs skip
// the gain's steps.
bool Compressor1176Model::runStereoGainComputerFiltering (MatchedBiquad& left, MatchedBiquad& right,
                                                          double* const* signals, int numSamples) noexcept
{
    const auto rests = [this] (int channel)
    { return fastState[channel] == 0.0f && slowState[channel] == 0.0f && gain[channel] == 1.0f; };

    if (! usesFusedMultiplyAdd || usesReferenceKernels || (rests (0) && rests (1)))
        return false;

    Compressor1176Kernels::ChannelState states[2];

    for (int channel = 0; channel < 2; ++channel)
        states[channel] = { fastState[channel], slowState[channel], gain[channel] };

    Compressor1176Kernels::runFusedStereoFiltering (block, states[0], states[1], left, right, signals, numSamples);

    for (int channel = 0; channel < 2; ++channel)
    {
        fastState[channel] = states[channel].fast;
        slowState[channel] = states[channel].slow;
        gain[channel] = states[channel].gain;
        meterGain[channel].store (states[channel].gain, std::memory_order_relaxed);
    }

    return true;
}

template <bool reusesPower>
void Compressor1176Model::runStereo (const double* const* detectors, double* const* signals, int numSamples) noexcept
{
    const auto c = block;
    Envelope<reusesPower> left { fastState[0], slowState[0], gain[0] };
    Envelope<reusesPower> right { fastState[1], slowState[1], gain[1] };
    const double* detectorL = detectors[0];
    const double* detectorR = detectors[1];
    double* signalL = signals[0];
    double* signalR = signals[1];

    for (int i = 0; i < numSamples; ++i)
    {
        left.step (c, detectorL[i], signalL[i]);
        right.step (c, detectorR[i], signalR[i]);
    }

    for (int channel = 0; channel < 2; ++channel)
    {
        const auto& e = channel == 0 ? left : right;
        fastState[channel] = e.l;
        slowState[channel] = e.m;
        gain[channel] = e.g;
        meterGain[channel].store (e.g, std::memory_order_relaxed);
    }
}
} // namespace Sorvik
