#pragma once

#include "BaseMultichannelDelayEffect.h"
#include "LfoShape.h"
#include "dsp/filters/BiquadDesign.h"

#include <array>

namespace Sorvik
{
/**
    "Filtered Ping Pong Delay": a stereo echo whose repeats either bounce between the two lines (ping-pong: the
    input feeds line 0, line 0 feeds line 1 and line 1 feeds line 0 again) or run in two parallel lines.

    Each echo is read from its line through a slightly modulated tap (an LFO shortens the delay by up to
    `maximumModulationMs`) and then low- and high-pass filtered in double precision on its way out. The feedback
    path stays clean: repeats are filtered once, at the tap, never cumulatively.
*/
template <typename T>
class FilteredPingPongDelayEffect : public BaseMultichannelDelayEffect<T, 2>
{
public:
    /** The longest the modulation pulls a tap in; carried across rates as a duration. */
    static constexpr double maximumModulationMs = 0.2;

    explicit FilteredPingPongDelayEffect (float sampleRate = 44100.0f);
    ~FilteredPingPongDelayEffect() override;

    void parameterChanged (int index, float normalisedValue) override;

    //==============================================================================
    bool isPingPong() const noexcept
    {
        return pingPong;
    }
    float getModulationDepth() const noexcept
    {
        return modulationDepth;
    }
    int getMaximumModulation() const noexcept
    {
        return maximumModulation;
    }
    const Lfo& getLfo (int channel) const noexcept
    {
        return lfos[(std::size_t) channel];
    }
    const BiquadDesign& getHighPassDesign (int channel) const noexcept
    {
        return highPass[(std::size_t) channel].design;
    }
    const BiquadDesign& getLowPassDesign (int channel) const noexcept
    {
        return lowPass[(std::size_t) channel].design;
    }

    /** Unmodulated stereo echoes feed both lines over a run first and filter the run's echoes after, where no feed
        of the run overwrites a slot an echo of it reads; true keeps every sample's feed and echo together. The
        two give the same bits. */
    void setUsesReferenceKernels (bool shouldUse) noexcept
    {
        usesReferenceKernels = shouldUse;
    }

protected:
    using AudioProcessor::processMono;
    using AudioProcessor::processMonoToStereo;
    using AudioProcessor::processStereo;

    void sampleRateChanged (float newSampleRate) override;
    void resetState() override;
    void processMono (const T* in, T* out, int numSamples) override;
    void processMonoToStereo (const T* in, T* outL, T* outR, int numSamples) override;
    void processStereo (const T* inL, const T* inR, T* outL, T* outR, int numSamples) override;

private:
    /** A `BiquadDesign` with its own direct form I state. */
    struct FilterSection
    {
        BiquadDesign design;
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;

        double process (double x) noexcept
        {
            const auto y = design.b0 * x + design.b1 * x1 + design.b2 * x2 - design.a1 * y1 - design.a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;

            const auto mix = (double) design.mix;
            return mix > 0.9999 && mix < 1.0001 ? y : mix * y + (1.0 - mix) * x;
        }

        void clear() noexcept
        {
            x1 = x2 = y1 = y2 = 0.0;
        }
    };

    template <bool modulated>
    void runMonoEchoes (const T* in, T* out, int numSamples) noexcept;

    template <bool bouncing, bool stereoInput, bool modulated>
    void runEchoes (const T* inL, const T* inR, T* outL, T* outR, int numSamples) noexcept;

    template <bool bouncing, bool stereoInput>
    void runEchoes (const T* inL, const T* inR, T* outL, T* outR, int numSamples) noexcept;

    /** Whether a run of unmodulated samples may feed the line throughout before its echoes are heard. */
    static bool feedsRunAhead (const DelayLine<T>& line, int run) noexcept;

    /** The echo path of one channel: its line, LFO and filters, worked on as block-local copies (see the loops). */
    struct EchoTap
    {
        DelayLine<T>& line;
        Lfo lfo;
        FilterSection lowPass, highPass;

        /** The filtered echo. */
        template <bool modulated>
        T next (float depth, float swing) noexcept;

        /** The echo as the line gives it, before the filters. */
        template <bool modulated>
        T read (float depth, float swing) noexcept;
    };

    bool pingPong = true;
    std::array<FilterSection, 2> highPass;
    std::array<FilterSection, 2> lowPass;
    std::array<Lfo, 2> lfos;
    float modulationDepth = 0.0f;
    int maximumModulation = 9;
    bool usesReferenceKernels = false;
};

extern template class FilteredPingPongDelayEffect<float>;
} // namespace Sorvik
