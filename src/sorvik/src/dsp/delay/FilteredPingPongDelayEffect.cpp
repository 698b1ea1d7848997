#include "FilteredPingPongDelayEffect.h"

#include "dsp/filters/BiquadLanePair.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <utility>

namespace Sorvik
{
template <typename T>
FilteredPingPongDelayEffect<T>::FilteredPingPongDelayEffect (float initialSampleRate)
    : BaseMultichannelDelayEffect<T, 2> (initialSampleRate, "Filtered Ping Pong Delay", DelayEffectParameter::Count)
{
    using P = DelayEffectParameter;
    using Range = ProgrammableComponent::Range;

    this->addParameter (P::HpfFrequency, "HPF Frequency", Range { 10.0f, 10000.0f, 1, 9.0f }, 0.0f);
    this->addParameter (P::LpfFrequency, "LPF Frequency", Range { 500.0f, 22000.0f, 1, 9.0f }, 1.0f);
    this->addParameter (P::PingPong, "Ping Pong", Range {}, 1.0f);
    this->addParameter (P::ModulationRate, "Modulation Rate", Range { 0.1f, 10.0f }, 0.0f);
    this->addParameter (P::ModulationDepth, "Modulation Depth", Range {}, 0.0f);
    this->addParameter (P::ModulationType, "Modulation Type", Range {}, 0.0f);

    for (int channel = 0; channel < 2; ++channel)
    {
        highPass[channel].design.sampleRate = initialSampleRate;
        highPass[channel].design.type = (int) BiquadType::HighPass;
        lowPass[channel].design.sampleRate = initialSampleRate;
        lowPass[channel].design.type = (int) BiquadType::LowPass;
        lfos[channel].setSampleRate (initialSampleRate);
    }

    maximumModulation = (int) std::lround (maximumModulationMs * (double) initialSampleRate / 1000.0);

    // Every field, the filter designs included, starts from its parameter.
    this->notifyAll();
}

template <typename T>
FilteredPingPongDelayEffect<T>::~FilteredPingPongDelayEffect() = default;

template <typename T>
void FilteredPingPongDelayEffect<T>::parameterChanged (int index, float value)
{
    using P = DelayEffectParameter;

    switch (index)
    {
        case P::HpfFrequency:
            for (auto& section : highPass)
            {
                section.design.frequency = this->getParameterPlainValue (P::HpfFrequency);
                designBiquad (section.design);
            }
            break;

        case P::LpfFrequency:
            for (auto& section : lowPass)
            {
                section.design.frequency = this->getParameterPlainValue (P::LpfFrequency);
                designBiquad (section.design);
            }
            break;

        case P::PingPong:
            pingPong = value >= 0.5f;
            break;

        case P::ModulationRate:
            for (auto& lfo : lfos)
                lfo.setRate (this->getParameterPlainValue (P::ModulationRate));
            break;

        case P::ModulationDepth:
            modulationDepth = this->getParameterPlainValue (P::ModulationDepth);
            break;

        case P::ModulationType:
        {
            const auto clamped = value >= 0.0f ? std::min (value, 1.0f) : 0.0f;
            const auto shape = std::min ((int) (5.0f * clamped), (int) LfoShape::Triangle);

            for (auto& lfo : lfos)
                lfo.shape = shape;
            break;
        }

        default:
            BaseMultichannelDelayEffect<T, 2>::parameterChanged (index, value);
            break;
    }
}

template <typename T>
void FilteredPingPongDelayEffect<T>::sampleRateChanged (float newSampleRate)
{
    BaseMultichannelDelayEffect<T, 2>::sampleRateChanged (newSampleRate);

    for (int channel = 0; channel < 2; ++channel)
    {
        for (auto* section : { &highPass[channel], &lowPass[channel] })
        {
            section->design.sampleRate = newSampleRate;
            designBiquad (section->design);
        }

        lfos[channel].setSampleRate (newSampleRate);
    }

    // Taken from the duration each time: rescaling the previous whole number of samples would truncate a little
    // more with every rate change and wear the modulation away.
    maximumModulation = (int) std::lround (maximumModulationMs * (double) newSampleRate / 1000.0);
}

template <typename T>
void FilteredPingPongDelayEffect<T>::resetState()
{
    BaseMultichannelDelayEffect<T, 2>::resetState();

    for (int channel = 0; channel < 2; ++channel)
    {
        highPass[channel].clear();
        lowPass[channel].clear();
        lfos[channel].restart();
    }
}

//==============================================================================
template <typename T>
void FilteredPingPongDelayEffect<T>::processMono (const T* in, T* out, int numSamples)
{
    if (modulationDepth != 0.0f)
        runMonoEchoes<true> (in, out, numSamples);
    else
        runMonoEchoes<false> (in, out, numSamples);
}

template <typename T>
void FilteredPingPongDelayEffect<T>::processMonoToStereo (const T* in, T* outL, T* outR, int numSamples)
{
    if (pingPong)
        runEchoes<true, false> (in, in, outL, outR, numSamples);
    else
        runEchoes<false, false> (in, in, outL, outR, numSamples);
}

template <typename T>
void FilteredPingPongDelayEffect<T>::processStereo (const T* inL, const T* inR, T* outL, T* outR, int numSamples)
{
    if (pingPong)
        runEchoes<true, true> (inL, inR, outL, outR, numSamples);
    else
        runEchoes<false, true> (inL, inR, outL, outR, numSamples);
}

template <typename T>
template <bool modulated>
void FilteredPingPongDelayEffect<T>::runMonoEchoes (const T* in, T* out, int numSamples) noexcept
{
    // The oscillator and filter states are copied in for the block and back out after it: as members they share
    // the sample type with the output buffer, and every store to the output would force them back through memory.
    auto& line = this->lines[0];
    EchoTap tap { line, lfos[0], lowPass[0], highPass[0] };
    const auto feedbackGain = (T) this->feedback;
    const auto dry = (T) this->dryLevel;
    const auto wet = (T) this->wetLevel;
    const auto depth = modulationDepth;
    const auto swing = (float) maximumModulation;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = in[i];
        line.write (line.read() * feedbackGain + x);
        out[i] = x * dry + tap.template next<modulated> (depth, swing) * wet;
    }

    lfos[0] = tap.lfo;
    lowPass[0] = tap.lowPass;
    highPass[0] = tap.highPass;
}

template <typename T>
template <bool bouncing, bool stereoInput>
void FilteredPingPongDelayEffect<T>::runEchoes (const T* inL, const T* inR, T* outL, T* outR, int numSamples) noexcept
{
    if (modulationDepth != 0.0f)
        runEchoes<bouncing, stereoInput, true> (inL, inR, outL, outR, numSamples);
    else
        runEchoes<bouncing, stereoInput, false> (inL, inR, outL, outR, numSamples);
}

template <typename T>
template <bool bouncing, bool stereoInput, bool modulated>
void FilteredPingPongDelayEffect<T>::runEchoes (const T* inL, const T* inR, T* outL, T* outR, int numSamples) noexcept
{
    auto& line0 = this->lines[0];
    auto& line1 = this->lines[1];
    EchoTap tap0 { line0, lfos[0], lowPass[0], highPass[0] };
    EchoTap tap1 { line1, lfos[1], lowPass[1], highPass[1] };
    const auto feedbackGain = (T) this->feedback;
    const auto dry = (T) this->dryLevel;
    const auto wet = (T) this->wetLevel;
    const auto depth = modulationDepth;
    const auto swing = (float) maximumModulation;

    // What each line takes, given what both gave at their read index (samples, or lanes of them).
    auto fed = [feedbackGain] (auto read0, auto read1, auto xL, auto xR) noexcept
    {
        if constexpr (bouncing)
            return std::pair { read1 * feedbackGain + (stereoInput ? xL + xR : xL), read0 * feedbackGain };
        else
            return std::pair { read0 * feedbackGain + xL, read1 * feedbackGain + xR };
    };

    auto feed = [&] (T xL, T xR) noexcept
    {
        const auto [to0, to1] = fed (line0.read(), line1.read(), xL, xR);
        line0.write (to0);
        line1.write (to1);
    };

#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, float>)
    {
        // The two taps' filters side by side in the lanes of one pair, each lane as its channel's scalar sections.
        BiquadLanePair low (tap0.lowPass, tap1.lowPass);
        BiquadLanePair high (tap0.highPass, tap1.highPass);

        auto echo = [&] (auto wetOnly) noexcept
        {
            constexpr bool wetFilters = decltype (wetOnly)::value;

            auto mix = [&] (int i, T xL, T xR, T s0, T s1) noexcept
            {
                const auto echoes = _mm_cvtpd_ps (high.template run<wetFilters> (
                    low.template run<wetFilters> (_mm_set_pd ((double) s1, (double) s0))));
                outL[i] = xL * dry + _mm_cvtss_f32 (echoes) * wet;
                outR[i] = xR * dry + _mm_cvtss_f32 (_mm_shuffle_ps (echoes, echoes, 1)) * wet;
            };

            auto step = [&] (int i) noexcept
            {
                // Inputs first: the outputs may be the input buffers.
                const auto xL = inL[i];
                const auto xR = stereoInput ? inR[i] : xL;
                feed (xL, xR);

                const auto s0 = tap0.template read<modulated> (depth, swing);
                const auto s1 = tap1.template read<modulated> (depth, swing);
                mix (i, xL, xR, s0, s1);
            };

            if constexpr (modulated)
            {
                for (int i = 0; i < numSamples; ++i)
                    step (i);
            }
            else
            {
                // An unmodulated tap reads the slot the next sample's feed reads. Between the rings' wrap points
                // every read and write of the loop above sits at a fixed offset, so a run does the same loads and
                // stores in the same order through plain pointers, and the indices move once per run.
                for (int i = 0; i < numSamples;)
                {
                    const int run = std::min ({ numSamples - i, line0.getCapacity() - 1 - line0.getReadIndex(),
                                                line0.getCapacity() - line0.getWriteIndex(),
                                                line1.getCapacity() - 1 - line1.getReadIndex(),
                                                line1.getCapacity() - line1.getWriteIndex() });

                    if (run <= 0)
                    {
                        step (i++);
                        continue;
                    }

                    const T* const read0 = line0.ring() + line0.getReadIndex();
                    const T* const read1 = line1.ring() + line1.getReadIndex();
                    T* const write0 = line0.ring() + line0.getWriteIndex();
                    T* const write1 = line1.ring() + line1.getWriteIndex();

                    // Sample k reads slot k of the run, writes slot k, then hears slot k + 1. Unless a later feed
                    // of the run writes a slot an earlier echo hears (a read index just ahead of the write index,
                    // the delay near the capacity), or a feed reads a slot written less than four samples before
                    // (the shortest delays), the feeds can run first, four at a time, and the echoes after: the
                    // filters' recursion then has the loop to itself instead of waiting among the feeds.
                    if (! usesReferenceKernels && feedsRunAhead (line0, run) && feedsRunAhead (line1, run))
                    {
                        using Four = float __attribute__ ((vector_size (16)));
                        const auto load = [] (const T* p) noexcept
                        {
                            Four v;
                            std::memcpy (&v, p, sizeof (v));
                            return v;
                        };
                        int k = 0;

                        for (; k + 4 <= run; k += 4)
                        {
                            const auto xL = load (inL + i + k);
                            const auto xR = stereoInput ? load (inR + i + k) : xL;
                            const auto fours = fed (load (read0 + k), load (read1 + k), xL, xR);
                            std::memcpy (write0 + k, &fours.first, sizeof (Four));
                            std::memcpy (write1 + k, &fours.second, sizeof (Four));
                        }

                        for (; k < run; ++k)
                        {
                            const auto xL = inL[i + k];
                            const auto xR = stereoInput ? inR[i + k] : xL;
                            const auto samples = fed (read0[k], read1[k], xL, xR);
                            write0[k] = samples.first;
                            write1[k] = samples.second;
                        }

                        for (k = 0; k < run; ++k)
                        {
                            const auto xL = inL[i + k];
                            const auto xR = stereoInput ? inR[i + k] : xL;
                            tap0.lfo.advance();
                            tap1.lfo.advance();
                            mix (i + k, xL, xR, read0[k + 1], read1[k + 1]);
                        }
                    }
                    else
                    {
                        for (int k = 0; k < run; ++k)
                        {
                            const auto xL = inL[i + k];
                            const auto xR = stereoInput ? inR[i + k] : xL;
                            const auto [to0, to1] = fed (read0[k], read1[k], xL, xR);
                            write0[k] = to0;
                            write1[k] = to1;
                            tap0.lfo.advance();
                            tap1.lfo.advance();
                            mix (i + k, xL, xR, read0[k + 1], read1[k + 1]);
                        }
                    }

                    line0.skip (run);
                    line1.skip (run);
                    i += run;
                }
            }
        };

        if (low.bothWetOnly() && high.bothWetOnly())
            echo (std::true_type {});
        else
            echo (std::false_type {});

        low.storeInto (tap0.lowPass, tap1.lowPass);
        high.storeInto (tap0.highPass, tap1.highPass);
    }
    else
#endif
    {
        for (int i = 0; i < numSamples; ++i)
        {
            // Inputs first: the outputs may be the input buffers.
            const auto xL = inL[i];
            const auto xR = stereoInput ? inR[i] : xL;
            feed (xL, xR);

            const auto echoL = tap0.template next<modulated> (depth, swing);
            const auto echoR = tap1.template next<modulated> (depth, swing);
            outL[i] = xL * dry + echoL * wet;
            outR[i] = xR * dry + echoR * wet;
        }
    }

    lfos = { tap0.lfo, tap1.lfo };
    lowPass = { tap0.lowPass, tap1.lowPass };
    highPass = { tap0.highPass, tap1.highPass };
}

template <typename T>
bool FilteredPingPongDelayEffect<T>::feedsRunAhead (const DelayLine<T>& line, int run) noexcept
{
    // Feeds write slots w .. w + run - 1 and read r .. r + run - 1, four at a time; echoes hear r + 1 .. r + run.
    const int r = line.getReadIndex(), w = line.getWriteIndex();
    return r + 3 < w || r >= w + run - 1;
}

template <typename T>
template <bool modulated>
T FilteredPingPongDelayEffect<T>::EchoTap::next (float depth, float swing) noexcept
{
    const auto sample = read<modulated> (depth, swing);
    return (T) highPass.process (lowPass.process ((double) sample));
}

template <typename T>
template <bool modulated>
T FilteredPingPongDelayEffect<T>::EchoTap::read (float depth, float swing) noexcept
{
    T sample;

    if constexpr (modulated)
    {
        const auto value = lfo.next();
        const auto m = (float) line.getDelay() - (value * lfo.depth + lfo.offset) * depth * swing;

        // A tap closer than 1 would interpolate towards distance 0, which after the advance is the oldest sample
        // in the line; the newest sample is as close as an echo can get.
        sample = line.readInterpolated ((T) std::max (m, 1.0f));
    }
    else
    {
        // Without depth the tap sits at the delay itself, which is where the read index already is; the LFO still
        // runs so that its phase is where it would be when modulation comes back.
        lfo.advance();
        sample = line.read();
    }

    return sample;
}

template class FilteredPingPongDelayEffect<float>;
} // namespace Sorvik
