// The dynamics blocks on a 512-sample mono block of full-scale noise at 48 kHz, so the gain computer works on
// every sample: the compressor beside JUCE's dsp::Compressor (float and double) and a plain loop of the same
// arithmetic, the limiter beside JUCE's dsp::Limiter and a plain two-stage loop, the envelope detector and the
// envelope shaper beside plain loops. Source and destination differ, so repeated runs never feed back.

#include "dsp/dynamics/Compressor.h"
#include "dsp/dynamics/EnvelopeDetector.h"
#include "dsp/dynamics/EnvelopeShaper.h"
#include "dsp/dynamics/Limiter.h"

#include "MonoBlock.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>

namespace
{
using kestrune::bench::MonoBlock;

constexpr int blockSize = 512;
// Each block of noise in this group is built from this one seed. The gain depends on the input
// level, so contenders fed different noise would not be doing comparable work.
constexpr unsigned noiseSeed = 0x4b53;
constexpr double sampleRate = 48000.0;

// One-pole step size for a time constant: after that many milliseconds a constant target is about
// 63% reached. At 48 kHz, 2 ms spans 96 samples and gives 1 - exp(-1/96), about 0.0104; 0.001 ms
// gives practically 1, so the envelope lands on its target within one sample.
double coefficientFor (double milliseconds)
{
    return 1.0 - std::exp (-1000.0 / (milliseconds * sampleRate));
}

//==============================================================================
/** One hard-knee stage in dB, the same arithmetic as the compressor, with everything in locals. */
struct PlainStage
{
    // The brace initialisers below fill the first four in this order, so reordering them would
    // silently swap settings. The envelope is left out there and starts at 0 dB of overshoot.
    double threshold, inverseRatio, attack, release, envelope = 0.0;

    double process (double x)
    {
        // Silence gives log10 (0), minus infinity, which the max turns into no overshoot.
        const double overshoot = std::max (0.0, 20.0 * std::log10 (std::abs (x)) - threshold);
        envelope += (overshoot - envelope) * (envelope < overshoot ? attack : release);
        // The envelope holds dB above the threshold, and the ratio decides how much of it is
        // removed. With threshold -20 and inverse ratio 0.25, a steady input of 1.0 settles at 20,
        // so the gain is 10^(-20 * 0.75 * 0.05), about 0.178 or -15 dB. An envelope of zero skips
        // the pow.
        return envelope <= 0.0 ? x : x * std::pow (10.0, -envelope * (1.0 - inverseRatio) * 0.05);
    }
};

void plainCompressor (benchmark::State& state)
{
    // Threshold, inverse ratio, attack and release must match the other two compressors here. The
    // stage lives outside the timed lambda, so its envelope carries on from block to block.
    PlainStage stage { -20.0, 0.25, coefficientFor (2.0), coefficientFor (200.0) };
    MonoBlock<double> block (blockSize, noiseSeed);

    block.run (state,
               [&]
               {
                   for (int i = 0; i < blockSize; ++i)
                       block.output[(size_t) i] = stage.process (block.input[(size_t) i]);
               });
}

void sorvikCompressor (benchmark::State& state)
{
    Sorvik::Compressor<double> compressor;
    compressor.setSampleRate ((float) sampleRate);
    compressor.setThreshold (-20.0);
    compressor.setInverseRatio (0.25);
    compressor.setAttackRelease (2.0, 200.0);
    MonoBlock<double> block (blockSize, noiseSeed);

    block.run (state, [&] { compressor.processBlock (block.input.data(), block.output.data(), blockSize); });
}

// Parameters are set by the caller before prepare is given the rate, the largest block and one
// channel. T cannot be deduced from the processor, so callers name it, and it must be the
// processor's own sample type.
template <typename T, typename Processor>
void runJuceProcessor (benchmark::State& state, Processor& processor)
{
    processor.prepare ({ sampleRate, (juce::uint32) blockSize, 1 });
    MonoBlock<T> block (blockSize, noiseSeed);

    block.run (state,
               [&] { processor.process (juce::dsp::ProcessContextNonReplacing<T> (block.source, block.destination)); });
}

template <typename T>
void juceCompressor (benchmark::State& state)
{
    juce::dsp::Compressor<T> compressor;
    compressor.setThreshold ((T) -20);
    // JUCE takes the ratio itself, 4, where the other two take its inverse, 0.25.
    compressor.setRatio ((T) 4);
    compressor.setAttack ((T) 2);
    compressor.setRelease ((T) 200);
    runJuceProcessor<T> (state, compressor);
}

//==============================================================================
void plainLimiter (benchmark::State& state)
{
    // The slow 4:1 stage feeds a nearly instant 1000:1 stage. Once settled, a 0 dB level leaves
    // the first at -7.5 dB and the second at about -10 dB; the clamp catches whatever still passes
    // full scale.
    PlainStage first { -10.0, 0.25, coefficientFor (2.0), coefficientFor (200.0) };
    PlainStage second { -10.0, 0.001, coefficientFor (0.001), coefficientFor (100.0) };
    MonoBlock<double> block (blockSize, noiseSeed);

    block.run (state,
               [&]
               {
                   for (int i = 0; i < blockSize; ++i)
                       block.output[(size_t) i] =
                           std::clamp (second.process (first.process (block.input[(size_t) i])), -1.0, 1.0);
               });
}

void sorvikLimiter (benchmark::State& state)
{
    // Only the sample rate is set, so the rest of the limiter's settings are its defaults.
    Sorvik::Limiter<double> limiter;
    limiter.setSampleRate ((float) sampleRate);
    MonoBlock<double> block (blockSize, noiseSeed);

    block.run (state,
               [&]
               {
                   for (int i = 0; i < blockSize; ++i)
                       block.output[(size_t) i] = limiter.process (block.input[(size_t) i]);
               });
}

template <typename T>
void juceLimiter (benchmark::State& state)
{
    juce::dsp::Limiter<T> limiter;
    limiter.setThreshold ((T) -10);
    limiter.setRelease ((T) 100);
    runJuceProcessor<T> (state, limiter);
}

//==============================================================================
void plainEnvelopeDetector (benchmark::State& state)
{
    const double c = coefficientFor (10.0);
    double s = 0.0;
    MonoBlock<double> block (blockSize, noiseSeed);

    block.run (state,
               [&]
               {
                   for (int i = 0; i < blockSize; ++i)
                   {
                       // The same coefficient serves rising and falling levels, unlike the
                       // compressor stage.
                       s += (std::abs (block.input[(size_t) i]) - s) * c;
                       block.output[(size_t) i] = s;
                   }
               });
}

void sorvikEnvelopeDetector (benchmark::State& state)
{
    Sorvik::EnvelopeDetector<double> detector ((float) sampleRate, 10.0);
    MonoBlock<double> block (blockSize, noiseSeed);

    block.run (state, [&] { detector.processBlockRectified (block.input.data(), block.output.data(), blockSize); });
}

//==============================================================================
void plainEnvelopeShaper (benchmark::State& state)
{
    // This shaper processes nothing: it only supplies coefficients, read after the sample rate is
    // set and copied into locals for the loop.
    Sorvik::EnvelopeShaper<double> settings;
    settings.setSampleRate (sampleRate);
    const double p = settings.smoothingPole, fa = settings.fastAttackCoefficient, fr = settings.fastReleaseCoefficient;
    const double sa = settings.slowAttackCoefficient, sr = settings.slowReleaseCoefficient;
    const double hb = settings.highPassB, ha = settings.highPassA;
    double smoothed = 0.0, fast = 0.0, slow = 0.0, y = 0.0;
    MonoBlock<double> block (blockSize, noiseSeed);

    block.run (state,
               [&]
               {
                   for (int i = 0; i < blockSize; ++i)
                   {
                       smoothed = (1.0 - p) * std::abs (block.input[(size_t) i]) + p * smoothed;
                       // Each follower rises only while below the smoothed level but decays on
                       // every sample, by a share of its previous value.
                       const double f = (fast < smoothed ? fast + (smoothed - fast) * fa : fast) - fast * fr;
                       const double s = (slow < smoothed ? slow + (smoothed - slow) * sa : slow) - slow * sr;
                       // A one-pole high-pass on the gap between the followers, so a constant gap
                       // adds nothing. It needs the previous fast and slow, which is why they are
                       // overwritten only afterwards.
                       y = ((f - s) - (fast - slow)) * hb - y * ha;
                       fast = f;
                       slow = s;
                       block.output[(size_t) i] = y;
                   }
               });
}

void sorvikEnvelopeShaper (benchmark::State& state)
{
    Sorvik::EnvelopeShaper<double> shaper;
    shaper.setSampleRate (sampleRate);
    MonoBlock<double> block (blockSize, noiseSeed);

    block.run (state,
               [&]
               {
                   for (int i = 0; i < blockSize; ++i)
                       block.output[(size_t) i] = shaper.process (block.input[(size_t) i]);
               });
}
} // namespace

BENCHMARK (plainCompressor);
BENCHMARK (sorvikCompressor);
// The explicit names replace the template spelling in the results.
BENCHMARK (juceCompressor<float>)->Name ("juceCompressorFloat");
BENCHMARK (juceCompressor<double>)->Name ("juceCompressorDouble");

BENCHMARK (plainLimiter);
BENCHMARK (sorvikLimiter);
BENCHMARK (juceLimiter<float>)->Name ("juceLimiterFloat");
BENCHMARK (juceLimiter<double>)->Name ("juceLimiterDouble");

BENCHMARK (plainEnvelopeDetector);
BENCHMARK (sorvikEnvelopeDetector);

BENCHMARK (plainEnvelopeShaper);
BENCHMARK (sorvikEnvelopeShaper);
