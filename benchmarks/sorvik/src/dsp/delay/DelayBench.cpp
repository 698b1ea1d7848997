// The delay line and the ping-pong delay on 512-sample stereo blocks of noise, each beside JUCE's
// dsp::DelayLine (linear interpolation) and a plain ring-buffer loop doing the same work. The echo is 100 ms at
// 44100 Hz; source and destination differ so nothing feeds back through the buffers between runs.

#include "dsp/delay/DelayLine.h"
#include "dsp/delay/DelayMixer.h"
#include "dsp/delay/FilteredPingPongDelayEffect.h"

#include <juce_dsp/juce_dsp.h>

#include "BlockTimer.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace
{
constexpr int blockSize = 512;
constexpr double sampleRate = 44100.0;
constexpr int delaySamples = 4410;
constexpr int capacity = 88200;
constexpr float feedback = 0.5f;

struct StereoBlock
{
    StereoBlock()
    {
        std::mt19937 generator (0x4b52);
        std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);

        for (auto* channel : { &inL, &inR })
            for (auto& sample : *channel)
                sample = distribution (generator);
    }

    std::vector<float> inL = std::vector<float> (blockSize), inR = std::vector<float> (blockSize);
    std::vector<float> outL = std::vector<float> (blockSize), outR = std::vector<float> (blockSize);
};

void finishBlock (StereoBlock& block)
{
    benchmark::DoNotOptimize (block.outL.data());
    benchmark::DoNotOptimize (block.outR.data());
    benchmark::ClobberMemory();
}

//==============================================================================
// Delay lines: each channel delayed by a fixed whole number of samples.

void sorvikDelayLine (benchmark::State& state)
{
    Sorvik::DelayLine<float> left ((float) sampleRate, capacity, delaySamples);
    Sorvik::DelayLine<float> right ((float) sampleRate, capacity, delaySamples);
    StereoBlock block;

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            block.outL[(size_t) i] = left.tick (block.inL[(size_t) i]);

        for (int i = 0; i < blockSize; ++i)
            block.outR[(size_t) i] = right.tick (block.inR[(size_t) i]);

        finishBlock (block);
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void juceDelayLine (benchmark::State& state)
{
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> line (capacity);
    line.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    line.setDelay ((float) delaySamples);
    StereoBlock block;

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            line.pushSample (0, block.inL[(size_t) i]);
            block.outL[(size_t) i] = line.popSample (0);
        }

        for (int i = 0; i < blockSize; ++i)
        {
            line.pushSample (1, block.inR[(size_t) i]);
            block.outR[(size_t) i] = line.popSample (1);
        }

        finishBlock (block);
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

/** The floor: one buffer per channel, one index, a compare for the wrap. */
struct PlainRing
{
    std::vector<float> buffer = std::vector<float> (capacity);
    int index = 0;

    float tick (float x) noexcept
    {
        auto readIndex = index - delaySamples;

        if (readIndex < 0)
            readIndex += capacity;

        buffer[(size_t) index] = x;
        const auto y = buffer[(size_t) readIndex];

        if (++index == capacity)
            index = 0;

        return y;
    }
};

void plainDelayLine (benchmark::State& state)
{
    PlainRing left, right;
    StereoBlock block;

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
            block.outL[(size_t) i] = left.tick (block.inL[(size_t) i]);

        for (int i = 0; i < blockSize; ++i)
            block.outR[(size_t) i] = right.tick (block.inR[(size_t) i]);

        finishBlock (block);
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

//==============================================================================
// Ping-pong: stereo in, the sum feeding one line, cross feedback, each echo low- and high-pass filtered.

void sorvikPingPong (benchmark::State& state)
{
    using P = Sorvik::DelayEffectParameter;
    Sorvik::FilteredPingPongDelayEffect<float> delay;
    delay.setSampleRate ((float) sampleRate);
    delay.setMaximumBlockSize (blockSize);
    delay.setParameterValue (P::Feedback, feedback);
    delay.setParameterPlainValue (P::HpfFrequency, 100.0f);
    delay.setParameterPlainValue (P::LpfFrequency, 8000.0f);
    delay.setParameterPlainValue (P::ModulationDepth, (float) state.range (0) / 100.0f);
    delay.setDelaySamples (delaySamples);
    StereoBlock block;

    for (auto _ : state)
    {
        delay.runStereo (block.inL.data(), block.inR.data(), block.outL.data(), block.outR.data(), blockSize);
        finishBlock (block);
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void jucePingPong (benchmark::State& state)
{
    using Filter = juce::dsp::IIR::Filter<float>;
    using Coefficients = juce::dsp::IIR::Coefficients<float>;
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear> line (capacity);
    line.prepare ({ sampleRate, (juce::uint32) blockSize, 2 });
    line.setDelay ((float) delaySamples);
    Filter lowPass[2], highPass[2];

    for (int channel = 0; channel < 2; ++channel)
    {
        lowPass[channel].coefficients = Coefficients::makeLowPass (sampleRate, 8000.0f);
        highPass[channel].coefficients = Coefficients::makeHighPass (sampleRate, 100.0f);
    }

    StereoBlock block;
    float echoes[2] = {};

    for (auto _ : state)
    {
        for (int i = 0; i < blockSize; ++i)
        {
            const auto xL = block.inL[(size_t) i], xR = block.inR[(size_t) i];
            line.pushSample (0, echoes[1] * feedback + xL + xR);
            line.pushSample (1, echoes[0] * feedback);
            echoes[0] = line.popSample (0);
            echoes[1] = line.popSample (1);
            block.outL[(size_t) i] = xL + 0.5f * highPass[0].processSample (lowPass[0].processSample (echoes[0]));
            block.outR[(size_t) i] = xR + 0.5f * highPass[1].processSample (lowPass[1].processSample (echoes[1]));
        }

        finishBlock (block);
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

/** Direct form I in double, the state in the struct: what the ping-pong's sections do, with nothing around it. */
struct PlainSection
{
    double b0, b1, b2, a1, a2;
    double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

    double process (double x) noexcept
    {
        const auto y = b0 * x + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        return y;
    }
};

PlainSection designedSection (Sorvik::BiquadType type, float frequency)
{
    Sorvik::BiquadDesign design;
    design.sampleRate = (float) sampleRate;
    design.frequency = frequency;
    design.type = (int) type;
    Sorvik::designBiquad (design);
    return { design.b0, design.b1, design.b2, design.a1, design.a2 };
}

/** The plain ping-pong loop: two rings, cross feedback, each echo low- and high-pass filtered. */
struct PlainPingPong
{
    void run (StereoBlock& block, int first, int count) noexcept
    {
        for (int i = first; i < first + count; ++i)
        {
            const auto xL = block.inL[(size_t) i], xR = block.inR[(size_t) i];
            const auto echo0 = lines[0].tick (echoes[1] * feedback + xL + xR);
            const auto echo1 = lines[1].tick (echoes[0] * feedback);
            echoes[0] = echo0;
            echoes[1] = echo1;
            block.outL[(size_t) i] = xL + 0.5f * (float) highPass[0].process (lowPass[0].process (echo0));
            block.outR[(size_t) i] = xR + 0.5f * (float) highPass[1].process (lowPass[1].process (echo1));
        }
    }

    PlainRing lines[2];
    PlainSection lowPass[2] = { designedSection (Sorvik::BiquadType::LowPass, 8000.0f),
                                designedSection (Sorvik::BiquadType::LowPass, 8000.0f) };
    PlainSection highPass[2] = { designedSection (Sorvik::BiquadType::HighPass, 100.0f),
                                 designedSection (Sorvik::BiquadType::HighPass, 100.0f) };
    float echoes[2] = {};
};

void plainPingPong (benchmark::State& state)
{
    PlainPingPong plain;
    StereoBlock block;

    for (auto _ : state)
    {
        plain.run (block, 0, blockSize);
        finishBlock (block);
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

/** Times ours, the kept reference and a peer call by call in one loop (`advance` moves them on between rounds)
    and reports each per sample and ours over the other two. */
template <typename Ours, typename Reference, typename Peer, typename Advance>
void timeBesideReference (benchmark::State& state, StereoBlock& block, int samples, Ours&& runOurs,
                          Reference&& runReference, Peer&& runPeer, Advance&& advance)
{
    kestrune::bench::BlockTimer ours, reference, peer;

    for (auto _ : state)
    {
        ours.time (runOurs);
        finishBlock (block);
        reference.time (runReference);
        finishBlock (block);
        peer.time (runPeer);
        finishBlock (block);
        advance();
    }

    state.counters["ours_ns_per_sample"] = ours.mean() / samples;
    state.counters["reference_ns_per_sample"] = reference.mean() / samples;
    state.counters["peer_ns_per_sample"] = peer.mean() / samples;
    state.counters["ratio_to_reference"] = ours.mean() / reference.mean();
    state.counters["ratio_to_peer"] = ours.mean() / peer.mean();
    state.SetItemsProcessed (ours.calls * samples);
}

// The unmodulated ping-pong on 64-sample blocks: ours (feeds of a run first, then its echoes) beside the loop that
// keeps each sample's feed and echo together (setUsesReferenceKernels (true)) and the plain loop, timed call by
// call in one loop.
void pingPongBesideReference (benchmark::State& state)
{
    using P = Sorvik::DelayEffectParameter;
    constexpr int shortBlock = 64;
    Sorvik::FilteredPingPongDelayEffect<float> ours, reference;

    for (auto* delay : { &ours, &reference })
    {
        delay->setSampleRate ((float) sampleRate);
        delay->setMaximumBlockSize (shortBlock);
        delay->setParameterValue (P::Feedback, feedback);
        delay->setParameterPlainValue (P::HpfFrequency, 100.0f);
        delay->setParameterPlainValue (P::LpfFrequency, 8000.0f);
        delay->setDelaySamples (delaySamples);
        delay->setUsesReferenceKernels (delay == &reference);
    }

    PlainPingPong plain;
    StereoBlock block;
    int offset = 0;
    auto runPlain = [&] { plain.run (block, offset, shortBlock); };

    auto runOn = [&] (Sorvik::FilteredPingPongDelayEffect<float>& delay)
    {
        delay.runStereo (block.inL.data() + offset, block.inR.data() + offset, block.outL.data() + offset,
                         block.outR.data() + offset, shortBlock);
    };

    timeBesideReference (
        state, block, shortBlock, [&] { runOn (ours); }, [&] { runOn (reference); }, runPlain,
        [&] { offset = (offset + shortBlock) % blockSize; });
}

//==============================================================================
// A pre-delay switched off (mix 0, as the reverbs run by default): 48 kHz, a one-second tap in a two-second line,
// 64-sample blocks. Sixteen stereo lines (12 MB) are served in turn, so that, as in the chain, a line's tap has
// left the caches by the time its next block comes. Ours leaves the tap unread where it cannot be heard; the
// reference reads it (setSkipsUnheardTap (false)); the peer pushes and pops JUCE's line and mixes the same way.

constexpr int preDelayRate = 48000;
constexpr int preDelayBlock = 64;
constexpr int preDelayLines = 32;

void preDelayOffBesideReadingIt (benchmark::State& state)
{
    using Mixer = Sorvik::DelayMixer<float>;
    using JuceLine = juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Linear>;
    std::array<std::unique_ptr<Mixer>, preDelayLines> ours, reference;
    std::array<std::unique_ptr<JuceLine>, preDelayLines / 2> peers;

    for (int i = 0; i < preDelayLines; ++i)
    {
        for (auto* mixers : { &ours, &reference })
        {
            auto& mixer = (*mixers)[(size_t) i];
            mixer = std::make_unique<Mixer> ((float) preDelayRate, 2 * preDelayRate, preDelayRate);
            mixer->setSampleStep (Mixer::InterpolatedTap);
            mixer->setParameter (Mixer::Mix, 0.0f);
            mixer->setSkipsUnheardTap (mixers == &ours);
        }
    }

    for (auto& line : peers)
    {
        line = std::make_unique<JuceLine> (2 * preDelayRate);
        line->prepare ({ (double) preDelayRate, (juce::uint32) preDelayBlock, 2 });
        line->setDelay ((float) preDelayRate - 1.0f);
    }

    StereoBlock block;
    const float dryGain = 1.0f, wetGain = 0.0f;
    int next = 0, nextPeer = 0;

    auto runOurs = [&] (auto& mixers)
    {
        mixers[(size_t) next]->process (block.inL.data(), block.outL.data(), preDelayBlock);
        mixers[(size_t) next + 1]->process (block.inR.data(), block.outR.data(), preDelayBlock);
    };

    auto runPeer = [&]
    {
        auto& line = *peers[(size_t) nextPeer];

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto* in = channel == 0 ? block.inL.data() : block.inR.data();
            auto* out = channel == 0 ? block.outL.data() : block.outR.data();

            for (int i = 0; i < preDelayBlock; ++i)
            {
                line.pushSample (channel, in[i]);
                out[i] = in[i] * dryGain + line.popSample (channel) * wetGain;
            }
        }
    };

    timeBesideReference (
        state, block, preDelayBlock, [&] { runOurs (ours); }, [&] { runOurs (reference); }, runPeer,
        [&]
        {
            next = (next + 2) % preDelayLines;
            nextPeer = (nextPeer + 1) % (preDelayLines / 2);
        });
}
} // namespace

BENCHMARK (preDelayOffBesideReadingIt);

BENCHMARK (plainDelayLine);
BENCHMARK (sorvikDelayLine);
BENCHMARK (juceDelayLine);

BENCHMARK (plainPingPong);
BENCHMARK (sorvikPingPong)->ArgName ("modulationPercent")->Arg (0)->Arg (50);
BENCHMARK (jucePingPong);
BENCHMARK (pingPongBesideReference);
