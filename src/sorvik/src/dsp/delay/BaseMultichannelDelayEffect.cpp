/*
 * Turns parameter, tempo and sample rate changes into a delay in samples, sets it on the lines,
 * and works out how long the echoes take to die away. Free time and note length both pass through
 * one conversion to samples, and the result is held within a maximum for which the lines have
 * already reserved memory. That maximum must therefore be refreshed before a new rate or range is
 * used, and the tail length worked out after the lines have their new delay, because it is read
 * back from them.
 */
#include "BaseMultichannelDelayEffect.h"

#include "core/application/ProcessingMode.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <utility>

namespace Sorvik
{
namespace
{
constexpr int constructedCapacity = 88200;
constexpr int constructedDelay = 44100;
constexpr float echoFloor = 1.0e-6f;
constexpr double longestTailMs = 120000.0;

// Expands the channel indices into one constructor call per channel, so the array is built in
// place from arguments; the index itself is discarded.
template <typename T, std::size_t... channel>
std::array<DelayLine<T>, sizeof...(channel)> makeLines (float sampleRate, std::index_sequence<channel...>)
{
    return { { ((void) channel, DelayLine<T> (sampleRate, constructedCapacity, constructedDelay))... } };
}

/** A normalised value as the effect reads it: within 0 to 1, a non-number as 0. */
float normalised (float value)
{
    return value >= 0.0f ? std::min (value, 1.0f) : 0.0f;
}
} // namespace

template <typename T, int numChannels>
BaseMultichannelDelayEffect<T, numChannels>::BaseMultichannelDelayEffect (float initialSampleRate,
                                                                          const std::string& componentName,
                                                                          int parameterCount)
    : ProgrammableSpecializedAudioProcessor<T> (initialSampleRate, componentName, parameterCount)
    , lines (makeLines<T> (initialSampleRate, std::make_index_sequence<(std::size_t) numChannels>()))
{
    using P = DelayEffectParameter;
    using Range = ProgrammableComponent::Range;

    // The range of "Delay Time" is read by updateMaximumDelay() below, so the parameters have to
    // be registered before that call.
    this->addParameter (P::Status, "Status", Range {}, 1.0f);
    this->addParameter (P::DelayTime, "Delay Time", Range { 0.01f, 1000.0f }, 0.5f);
    this->addParameter (P::DelayTempo, "Delay Tempo", Range {}, 0.5f);
    this->addParameter (P::BpmSync, "BPM Sync", Range {}, 0.0f);
    this->addParameter (P::Feedback, "Feedback", Range {}, feedback);
    this->addParameter (P::DryLevel, "Dry Level", Range {}, dryLevel);
    this->addParameter (P::WetLevel, "Wet Level", Range {}, wetLevel);
    this->addParameter (P::TailSpillover, "Tail Spillover", Range {}, 0.0f);

    // The lines are reserved for the longest echo (36 s at the slowest synchronised tempo) but run a ring of about
    // twice the echo in use, so an instance keeps the memory of the echoes it plays, not of the longest.
    for (auto& line : lines)
        line.setRingFollowsDelay (true);

    updateMaximumDelay();
}

template <typename T, int numChannels>
BaseMultichannelDelayEffect<T, numChannels>::~BaseMultichannelDelayEffect() = default;

template <typename T, int numChannels>
void BaseMultichannelDelayEffect<T, numChannels>::setDelaySamples (int samples)
{
    // At least one sample: the echoes are tapped after the write has advanced the line, and at a delay of 0 both
    // the tap and the feedback read would land on the oldest sample in the buffer, an echo as long as the line.
    samples = std::clamp (samples, 1, maximumDelaySamples);

    for (auto& line : lines)
        line.setDelay (samples);

    // Must follow the loop, since the tail is computed from the delay the first line now holds.
    updateTailTimer();
}

template <typename T, int numChannels>
void BaseMultichannelDelayEffect<T, numChannels>::parameterChanged (int index, float value)
{
    using P = DelayEffectParameter;

    // A subclass can claim a change here, in which case none of the handling below runs, including
    // the delay and tail updates.
    if (interceptParameterChange (index, value))
        return;

    switch (index)
    {
        case P::Status:
            if (value >= 0.5f)
            {
                this->setSecondaryMode (ProcessingMode::Process);
            }
            else if (spillsOver())
            {
                this->setSecondaryMode (ProcessingMode::Tail);
            }
            else
            {
                // With no tail to play, the lines are cleared now, so switching on again does not
                // replay old echoes.
                this->setSecondaryMode (ProcessingMode::Bypass);
                this->reset();
            }
            break;

        case P::DelayTime:
            // While synchronised, a new time has no effect on the lines; it is read back from the
            // parameter when "BPM Sync" goes off.
            if (! tempoSync)
                setDelaySamples (delayFromTime());
            break;

        case P::DelayTempo:
            if (tempoSync)
                setDelaySamples (delayFromTempo (value));
            break;

        case P::BpmSync:
            tempoSync = value >= 0.5f;
            setDelaySamples (tempoSync ? delayFromTempo (this->getParameterValue (P::DelayTempo)) : delayFromTime());
            break;

        case P::Feedback:
            feedback = value;
            updateTailTimer();
            break;

        case P::DryLevel:
            dryLevel = this->getParameterPlainValue (P::DryLevel);
            break;

        case P::WetLevel:
            wetLevel = this->getParameterPlainValue (P::WetLevel);
            updateTailTimer();
            break;

        default:
            break;
    }
}

template <typename T, int numChannels>
void BaseMultichannelDelayEffect<T, numChannels>::parameterRangeChanged (int index, const ProgrammableComponent::Range&)
{
    // The lines must already hold the longest "Delay Time" before the new range can ask for it.
    if (index == DelayEffectParameter::DelayTime)
        updateMaximumDelay();
}

template <typename T, int numChannels>
bool BaseMultichannelDelayEffect<T, numChannels>::interceptParameterChange (int, float)
{
    return false;
}

template <typename T, int numChannels>
void BaseMultichannelDelayEffect<T, numChannels>::sampleRateChanged (float newSampleRate)
{
    // Reads the processor's own rate, which must already be the new one when this is called.
    updateMaximumDelay();

    for (auto& line : lines)
    {
        // Room for the delay as the line rescales it too, so the rescale itself never doubles the buffer.
        const auto rescaled = DelayLine<T>::rescaledDelay (line.getDelay(), line.getSampleRate(), newSampleRate);
        line.reserve (std::max (rescaled, maximumDelaySamples) + 2);
        line.setSampleRate (newSampleRate);

        // The rescaled delay can lie above the new limit, for instance after the range was
        // narrowed, so it is brought back within it.
        if (line.getDelay() > maximumDelaySamples)
            line.setDelay (maximumDelaySamples);
    }
}

template <typename T, int numChannels>
void BaseMultichannelDelayEffect<T, numChannels>::resetState()
{
    for (auto& line : lines)
        line.reset();
}

template <typename T, int numChannels>
void BaseMultichannelDelayEffect<T, numChannels>::tempoChanged (float)
{
    // The argument is unused: delayFromTempo() asks the processor for its tempo, which must be up
    // to date by now.
    if (tempoSync)
        setDelaySamples (delayFromTempo (this->getParameterValue (DelayEffectParameter::DelayTempo)));
}

template <typename T, int numChannels>
void BaseMultichannelDelayEffect<T, numChannels>::processingModeWillChange (int newMode, bool immediate)
{
    if (newMode != ProcessingMode::Bypass)
        return;

    // An immediate bypass leaves no time for a tail, so the lines are cleared; otherwise the
    // echoes ring out in Tail first.
    if (immediate || ! spillsOver())
        this->reset();
    else
        this->setSecondaryMode (ProcessingMode::Tail);
}

//==============================================================================
template <typename T, int numChannels>
int BaseMultichannelDelayEffect<T, numChannels>::delayFromTime() const
{
    return samplesFor (this->getParameterPlainValue (DelayEffectParameter::DelayTime));
}

template <typename T, int numChannels>
int BaseMultichannelDelayEffect<T, numChannels>::delayFromTempo (float normalisedValue) const
{
    auto tempo = this->getTempo();

    // The negated test also catches a tempo that is not a number.
    if (! (tempo >= lowestSyncTempo))
        tempo = lowestSyncTempo;

    // Splits 0 to 1 into 21 equal steps: 0.5 gives 10.5, so entry 10, a quarter note, which at 120
    // BPM is 500 ms or 22050 samples at 44100 Hz. A value of 1 would give 21 and is held at entry
    // 20.
    const auto note = std::min ((int) (normalised (normalisedValue) * (float) noteCount), noteCount - 1);
    return samplesFor (60000.0 / (double) tempo * 4.0 * (double) noteTable[(std::size_t) note]);
}

template <typename T, int numChannels>
int BaseMultichannelDelayEffect<T, numChannels>::samplesFor (double milliseconds) const
{
    const auto samples = milliseconds * (double) this->getSampleRate() / 1000.0;

    // Negative and non-number results become 0, which setDelaySamples() then raises to 1.
    if (! (samples >= 0.0))
        return 0;

    // Half the int range leaves room for the samples added to the limit when the lines are
    // reserved.
    return (int) std::lround (std::min (samples, (double) INT_MAX / 2.0));
}

template <typename T, int numChannels>
void BaseMultichannelDelayEffect<T, numChannels>::updateMaximumDelay()
{
    const auto& range = this->getParameterRange (DelayEffectParameter::DelayTime);
    // Takes the larger end, so a range given in reverse still yields its longest time.
    const auto longestTimeMs = (double) std::max (range.min, range.max);
    const auto longestNote = (double) *std::max_element (noteTable.begin(), noteTable.end());
    const auto longestSyncMs = 60000.0 / (double) lowestSyncTempo * 4.0 * longestNote;
    // With the registered range of up to 1000 ms the synchronised 36000 ms decides, giving 1587600
    // samples at 44100 Hz.
    maximumDelaySamples = samplesFor (std::max (longestTimeMs, longestSyncMs));

    for (auto& line : lines)
        line.reserve (maximumDelaySamples + 2);
}

// Counts echoes until the level falls to the floor, each one scaled by the feedback and 0.99, and
// allows four delay lengths per echo. At 500 ms with feedback and wet level both 0.5, the level
// passes the floor after 19 rounds, so 20 echoes give 40 s, or 1764000 samples at 44100 Hz. With
// feedback at 1 the count stops at 60, where the 120 s cap is reached.
template <typename T, int numChannels>
void BaseMultichannelDelayEffect<T, numChannels>::updateTailTimer()
{
    const auto rate = (double) this->getSampleRate();
    const auto delayMs = (double) getDelaySamples() * 1000.0 / rate;
    const auto gain = this->getParameterValue (DelayEffectParameter::Feedback);

    // Echoes past the point where the tail is capped change nothing; stopping there also ends the count for a
    // feedback that never decays.
    const auto countThatCaps = delayMs > 0.0 ? std::ceil (longestTailMs / (delayMs * 4.0)) : 1.0;
    double echoes = 1.0;

    // A wet level at or below the floor skips the count, leaving the tail at four delay lengths.
    if (wetLevel > echoFloor)
    {
        auto level = wetLevel;

        do
        {
            level = level * gain * 0.99f;
            echoes += 1.0;
        } while (level > echoFloor && echoes < countThatCaps);
    }

    const auto tailMs = std::min (delayMs * echoes * 4.0, longestTailMs);
    this->modeTimerPeriod = (int) std::ceil (tailMs * rate / 1000.0);
    this->pendingSecondaryMode = ProcessingMode::Bypass;
}

template <typename T, int numChannels>
bool BaseMultichannelDelayEffect<T, numChannels>::spillsOver() const
{
    return this->getParameterValue (DelayEffectParameter::TailSpillover) >= 0.5f;
}

// The member definitions live in this file, so another sample type or channel count needs its own
// instantiation here, matched by the extern declaration in the header.
template class BaseMultichannelDelayEffect<float, 2>;
} // namespace Sorvik
