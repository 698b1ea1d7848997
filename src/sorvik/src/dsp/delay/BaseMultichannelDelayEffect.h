#pragma once

#include "DelayLine.h"
#include "dsp/processors/ProgrammableSpecializedAudioProcessor.h"

#include <array>
#include <string>

namespace Sorvik
{
/** Parameter indices of the delay effects: 0 to 7 belong to `BaseMultichannelDelayEffect`, the rest to
    `FilteredPingPongDelayEffect`. */
struct DelayEffectParameter
{
    enum : int
    {
        Status = 0,
        DelayTime = 1,
        DelayTempo = 2,
        BpmSync = 3,
        Feedback = 4,
        DryLevel = 5,
        WetLevel = 6,
        TailSpillover = 7,
        HpfFrequency = 8,
        LpfFrequency = 9,
        PingPong = 10,
        ModulationRate = 11,
        ModulationDepth = 12,
        ModulationType = 13,
        Count = 14
    };
};

/**
    A programmable echo over one delay line per channel: delay time free or synchronised to the tempo, feedback,
    dry and wet levels, and a tail that rings out after the effect is switched off.

    The tail runs on the mode timer of the processor base: whenever the delay, the feedback or the wet level
    change, the timer is re-armed with the time the echoes need to fall below -120 dB (at most 120 s), so that
    "Status" off with "Tail Spillover" on lets the echoes ring out in `Tail` and then bypasses.

    Delay changes reach the lines from parameter changes and from the tempo, both of which a host may deliver on
    the audio thread, so the lines never allocate there: they are reserved for the longest delay the "Delay Time"
    range and the synchronised note values allow at the current rate, down to `lowestSyncTempo`, whenever the rate
    or that range is set, and every delay is held within that length. Their rings follow the delay in use (see
    `DelayLine::setRingFollowsDelay`), so only the memory of the echoes played is written.

    Subclasses process; this class registers parameters 0 to 7, and the most derived class registers the rest
    and then notifies all parameters once.
*/
template <typename T, int numChannels>
class BaseMultichannelDelayEffect : public ProgrammableSpecializedAudioProcessor<T>
{
public:
    static constexpr int noteCount = 21;

    /** Note lengths in whole notes that "Delay Tempo" picks from, shortest first. */
    static constexpr std::array<float, noteCount> noteTable {
        1.0f / 48.0f, 1.0f / 32.0f, 3.0f / 64.0f, 1.0f / 24.0f, 1.0f / 16.0f, 3.0f / 32.0f, 1.0f / 12.0f,
        1.0f / 8.0f,  3.0f / 16.0f, 1.0f / 6.0f,  1.0f / 4.0f,  3.0f / 8.0f,  1.0f / 3.0f,  1.0f / 2.0f,
        3.0f / 4.0f,  2.0f / 3.0f,  1.0f,         3.0f / 2.0f,  4.0f / 3.0f,  2.0f,         3.0f
    };

    /** Synchronised delays are timed at this tempo at the slowest: slower tempos (and a host reporting 0 or no
        tempo at all) would ask for echoes longer than the lines are sized for. */
    static constexpr float lowestSyncTempo = 20.0f;

    BaseMultichannelDelayEffect (float sampleRate, const std::string& componentName, int parameterCount);
    ~BaseMultichannelDelayEffect() override;

    /** Sets every line to this delay (held within 1 .. `getMaximumDelaySamples`) and re-arms the tail timer. */
    void setDelaySamples (int samples);

    void parameterChanged (int index, float normalisedValue) override;
    void parameterRangeChanged (int index, const ProgrammableComponent::Range& range) override;

    //==============================================================================
    int getDelaySamples() const noexcept
    {
        return lines[0].getDelay();
    }
    int getMaximumDelaySamples() const noexcept
    {
        return maximumDelaySamples;
    }
    bool isTempoSynced() const noexcept
    {
        return tempoSync;
    }
    float getFeedback() const noexcept
    {
        return feedback;
    }
    float getDryLevel() const noexcept
    {
        return dryLevel;
    }
    float getWetLevel() const noexcept
    {
        return wetLevel;
    }
    const DelayLine<T>& getLine (int channel) const noexcept
    {
        return lines[(std::size_t) channel];
    }

protected:
    /** Asked first by `parameterChanged`; returning true ends the handling. */
    virtual bool interceptParameterChange (int index, float normalisedValue);

    void sampleRateChanged (float newSampleRate) override;
    void resetState() override;
    void tempoChanged (float newTempo) override;
    void processingModeWillChange (int newMode, bool immediate) override;

    std::array<DelayLine<T>, numChannels> lines;
    float feedback = 0.5f;
    float wetLevel = 0.5f;
    float dryLevel = 1.0f;
    bool tempoSync = false;

private:
    int delayFromTime() const;
    int delayFromTempo (float normalisedValue) const;
    int samplesFor (double milliseconds) const;
    void updateMaximumDelay();
    void updateTailTimer();
    bool spillsOver() const;

    int maximumDelaySamples = 0;
};

extern template class BaseMultichannelDelayEffect<float, 2>;
} // namespace Sorvik
