#include "KestruneClipperProcessor.h"

#include "models/chain/KestruneModuleHelpers.h"

#include <algorithm>
#include <cmath>
#include <emmintrin.h>
#include <numbers>

namespace Sorvik
{
namespace
{
constexpr float constructionRate = 96000.0f;
constexpr float silentMagnitude = 1.0e-10f;
constexpr float narrowestKnee = 0.02f;
constexpr double decibelsToNepers = std::numbers::ln10 / 20.0;

namespace Index
{
constexpr int status = 0;
constexpr int ceiling = 1;
constexpr int softness = 2;
constexpr int outputGain = 3;
} // namespace Index
} // namespace

KestruneClipperProcessor::KestruneClipperProcessor()
    : ProgrammableSpecializedAudioProcessor<double> (constructionRate, "Clipper", numParameters)
    , gainReductionFollower (constructionRate, 300.0, 300.0)
    , outputFollower (constructionRate, 200.0, 200.0)
{
    addParameter (Index::status, "Status", Range {}, 1.0f);
    addParameter (Index::ceiling, "Celing", Range {}, 1.0f);
    addParameter (Index::softness, "Softness", Range {}, 0.0f);
    addParameter (Index::outputGain, "OutputGain", Range {}, 0.25f);

    notifyAll();

    // Nothing runs yet, so the defaults can be taken now rather than at the first block.
    settings.update();
}

KestruneClipperProcessor::~KestruneClipperProcessor() = default;

KestruneClipperProcessor::Settings KestruneClipperProcessor::settingsFor (float ceilingValue, float softnessValue,
                                                                          float outputGainValue) noexcept
{
    Settings s;
    s.ceiling = 36.0f * ceilingValue - 36.0f;
    s.knee = -2.0f * softnessValue * s.ceiling;
    s.outputGain = 48.0f * outputGainValue - 12.0f;
    s.kneeLow = static_cast<double> (s.ceiling) - static_cast<double> (s.knee) / 2.0;
    s.kneeHigh = static_cast<double> (s.ceiling) + static_cast<double> (s.knee) / 2.0;
    s.outputFactor = std::exp (s.outputGain * static_cast<float> (decibelsToNepers));

    // The lowest level that can be reduced is the knee's foot, or the ceiling without a knee. A margin of 0.01 dB
    // leaves no doubt whatever the rounding of the logarithm and the power (a few millionths of a decibel at any
    // level here); below it the law gives exactly 0 dB. The reference road takes the law for every sample.
    const auto lowest = s.knee > narrowestKnee ? static_cast<float> (s.kneeLow) : s.ceiling;
    s.untouchedMagnitude = std::pow (10.0f, (lowest - 0.01f) / 20.0f);
    return s;
}

//==============================================================================
void KestruneClipperProcessor::parameterChanged (int index, float normalisedValue)
{
    if (index == Index::status)
    {
        applyModuleSecondaryStatus (*this, normalisedValue);
        return;
    }

    if (index > Index::status && index < numParameters)
        publishSettings();
}

void KestruneClipperProcessor::publishSettings()
{
    settings.publish (settingsFor (getParameterValue (Index::ceiling), getParameterValue (Index::softness),
                                   getParameterValue (Index::outputGain)));
}

//==============================================================================
void KestruneClipperProcessor::sampleRateChanged (float newSampleRate)
{
    gainReductionFollower.setSampleRate (newSampleRate);
    outputFollower.setSampleRate (newSampleRate);
}

void KestruneClipperProcessor::maximumBlockSizeChanged (int newMaximumBlockSize)
{
    for (auto* buffer : { &gainBuffer, &dryBuffer, &clippedBuffer, &reductionBuffer })
        buffer->allocate (newMaximumBlockSize);
}

void KestruneClipperProcessor::resetState()
{
    gainReductionFollower.reset();
    outputFollower.reset();
}

//==============================================================================
void KestruneClipperProcessor::processChunk (const double* in, double* out, int numSamples) noexcept
{
    clipChunk (in, out, numSamples);
    LevelFollower::processPair (gainReductionFollower, reductionBuffer.getBuffer (0), outputFollower, out, numSamples);
}

namespace
{
struct ClipBuffers
{
    double* gains;
    double* dry;
    double* clipped;
    double* reduction;
};

/** The law for sample i; `everyLogarithm` takes the logarithm even where the magnitude says the law gives 0 dB. */
void clipSample (const KestruneClipperProcessor::Settings& s, bool hasKnee, const double* in, double* out,
                 const ClipBuffers& buffers, int i, bool everyLogarithm = false) noexcept
{
    const double x = in[i];
    const float magnitude = static_cast<float> (std::abs (x));
    float e = 0.0f;

    if (everyLogarithm || ! (magnitude < s.untouchedMagnitude))
    {
        const float level = 20.0f * std::log10 (std::max (magnitude, silentMagnitude));
        e = std::min (s.ceiling - level, 0.0f);

        if (hasKnee && level > s.kneeLow && level < s.kneeHigh)
        {
            const float d = level - s.ceiling + s.knee / 2.0f;
            e = -(d * d) / (2.0f * s.knee);
        }
    }

    // 10^(dB/20) as e^(dB ln 10 / 20): the same value to a few ulps at about half the cost of the general
    // power, in double for the gain and in single precision for the output factor.
    const double gain = e == 0.0f ? 1.0 : std::min (std::exp (static_cast<double> (e) * decibelsToNepers), 1.0);
    const float factor =
        e == 0.0f ? s.outputFactor : std::exp ((e + s.outputGain) * static_cast<float> (decibelsToNepers));

    buffers.dry[i] = x;
    buffers.gains[i] = gain;
    buffers.reduction[i] = -static_cast<double> (e);
    buffers.clipped[i] = x * gain;
    out[i] = static_cast<double> (factor) * x;
}
} // namespace

void KestruneClipperProcessor::clipChunk (const double* in, double* out, int numSamples) noexcept
{
    const auto& s = settings.getCurrent();
    const ClipBuffers buffers { gainBuffer.getBuffer (0), dryBuffer.getBuffer (0), clippedBuffer.getBuffer (0),
                                reductionBuffer.getBuffer (0) };
    const bool hasKnee = s.knee > narrowestKnee;
    int i = 0;

    // Most samples of music sit below the knee, where the law is the identity: such a pair takes the law's
    // results for e = 0 (gain 1, reduction -0, the output factor) without its branches. Any other pair, NaN
    // included, takes the per-sample law.
    if (! usesReferenceKernels)
    {
        const __m128d magnitudeMask = _mm_castsi128_pd (_mm_set1_epi64x (0x7fffffffffffffffll));
        const __m128 untouched = _mm_set1_ps (s.untouchedMagnitude);
        const __m128d factor = _mm_set1_pd (static_cast<double> (s.outputFactor));
        const __m128d one = _mm_set1_pd (1.0);
        const __m128d minusZero = _mm_set1_pd (-0.0);

        for (; i + 2 <= numSamples; i += 2)
        {
            const __m128d x = _mm_loadu_pd (in + i);
            const __m128 magnitudes = _mm_cvtpd_ps (_mm_and_pd (x, magnitudeMask));

            if ((_mm_movemask_ps (_mm_cmplt_ps (magnitudes, untouched)) & 3) != 3)
            {
                clipSample (s, hasKnee, in, out, buffers, i);
                clipSample (s, hasKnee, in, out, buffers, i + 1);
                continue;
            }

            _mm_storeu_pd (buffers.dry + i, x);
            _mm_storeu_pd (buffers.gains + i, one);
            _mm_storeu_pd (buffers.reduction + i, minusZero);
            _mm_storeu_pd (buffers.clipped + i, _mm_mul_pd (x, one));
            _mm_storeu_pd (out + i, _mm_mul_pd (factor, x));
        }
    }

    for (; i < numSamples; ++i)
        clipSample (s, hasKnee, in, out, buffers, i, usesReferenceKernels);
}

// A host that sends more than it announced is served in chunks the buffers can hold; the followers carry on
// from one chunk to the next and the buffers show the last one.
void KestruneClipperProcessor::clipInChunks (const double* in, double* out, int numSamples) noexcept
{
    const int capacity = gainBuffer.getCapacity();

    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (capacity, numSamples - done);
        processChunk (in + done, out + done, count);
        done += count;
    }
}

// Each follower pair's step waits on its own chain through the held peak; the two models' pairs in one loop fill
// each other's waits.
void KestruneClipperProcessor::processPair (KestruneClipperProcessor& left, KestruneClipperProcessor& right,
                                            const double* inL, const double* inR, double* outL, double* outR,
                                            int numSamples) noexcept
{
    left.settings.update();
    right.settings.update();
    const int capacity = std::min (left.gainBuffer.getCapacity(), right.gainBuffer.getCapacity());

    for (int done = 0; done < numSamples;)
    {
        const int count = std::min (capacity, numSamples - done);
        left.clipChunk (inL + done, outL + done, count);
        right.clipChunk (inR + done, outR + done, count);
        // While nothing is reduced, the reduction meters rest at zero and their steps would change nothing but the
        // counters: only the output meters run.
        const double* reductionL = left.reductionBuffer.getBuffer (0);
        const double* reductionR = right.reductionBuffer.getBuffer (0);

        if (! left.usesReferenceKernels && ! right.usesReferenceKernels
            && left.gainReductionFollower.staysAtZeroThrough (reductionL, count)
            && right.gainReductionFollower.staysAtZeroThrough (reductionR, count))
        {
            left.gainReductionFollower.passZeros (count);
            right.gainReductionFollower.passZeros (count);
            LevelFollower::processPair (left.outputFollower, outL + done, right.outputFollower, outR + done, count);
        }
        else
        {
            LevelFollower::processTwoPairs (left.gainReductionFollower, reductionL, left.outputFollower, outL + done,
                                            right.gainReductionFollower, reductionR, right.outputFollower, outR + done,
                                            count);
        }
        done += count;
    }

    left.publishMeters();
    right.publishMeters();
}

void KestruneClipperProcessor::processMono (const double* in, double* out, int numSamples)
{
    settings.update();
    clipInChunks (in, out, numSamples);
    publishMeters();
}

void KestruneClipperProcessor::processStereo (const double* inL, const double* inR, double* outL, double* outR,
                                              int numSamples)
{
    settings.update();
    clipInChunks (inL, outL, numSamples);
    clipInChunks (inR, outR, numSamples);
    publishMeters();
}

void KestruneClipperProcessor::bypassMono (const double* in, double* out, int numSamples)
{
    const int count = std::min (numSamples, gainBuffer.getCapacity());

    if (count > 0)
        std::fill (gainBuffer.getBuffer (0), gainBuffer.getBuffer (0) + count, 1.0);

    passThrough (in, out, numSamples);
}

void KestruneClipperProcessor::bypassStereo (const double* inL, const double* inR, double* outL, double* outR,
                                             int numSamples)
{
    bypassMono (inL, outL, numSamples);
    passThrough (inR, outR, numSamples);
}

void KestruneClipperProcessor::publishMeters() noexcept
{
    publishedGainReduction.store (gainReductionFollower.smoothedPeak, std::memory_order_relaxed);
    publishedOutput.store (outputFollower.smoothedPeak, std::memory_order_relaxed);
}
} // namespace Sorvik
