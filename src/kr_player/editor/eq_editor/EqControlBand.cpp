/*
 * Gives the EQ bands one interface over their host parameters: conversions between normalised
 * values and frequency, Q, gain and shape, the control point's gain, and the solo region.
 * parameterChanged() leads to a response update of the model by way of an asynchronous message, in
 * which several changes can merge; off the message thread it only sets offThreadChange. The pass
 * filter keeps its slope in bandwidthOrSlopeParameter and has no gain, while the band filter adds
 * gain, shape and slope parameters.
 */
#include "EqControlBand.h"

#include "EqDataModel.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr float minimumGainDb = -15.0f, maximumGainDb = 15.0f;

// 0 dB gives 0.5 and 6 dB gives 0.7; gains outside -15 to 15 dB are clamped.
float normalisedFromGain (float decibels) noexcept
{
    return std::clamp ((decibels - minimumGainDb) / (maximumGainDb - minimumGainDb), 0.0f, 1.0f);
}

/** Assigns a plain gain as a float parameter's assignment does: nothing when it already holds about that value. */
void assignGain (juce::AudioProcessorParameter* parameter, float decibels)
{
    // The stored value is turned back into dB for the comparison, so that a repeated drag position
    // does not notify the host again.
    const auto current = minimumGainDb + (maximumGainDb - minimumGainDb) * parameter->getValue();

    if (juce::approximatelyEqual (current, decibels))
        return;

    parameter->setValueNotifyingHost (normalisedFromGain (decibels));
}
} // namespace

//==============================================================================
EqControlBand::EqControlBand (juce::AudioProcessorParameter* status, juce::AudioProcessorParameter* solo,
                              juce::AudioProcessorParameter* frequency, juce::AudioProcessorParameter* bandwidthOrSlope,
                              juce::Colour bandColour, ResponseFunction function, EqDataModel& owner)
    : responseFunction (std::move (function))
    , statusParameter (status)
    , soloParameter (solo)
    , frequencyParameter (frequency)
    , bandwidthOrSlopeParameter (bandwidthOrSlope)
    , model (owner)
    , colour (bandColour)
{
    for (auto* parameter : { status, frequency, bandwidthOrSlope, solo })
        listenTo (parameter);
}

EqControlBand::~EqControlBand()
{
    // Listeners go before the pending update is cancelled; the other way round, a late change
    // could post a new update for an object being destroyed.
    for (auto* parameter : listened)
        parameter->removeListener (&relay);

    cancelPendingUpdate();
}

// Records each parameter so that the destructor can take the relay off again, including those
// added by a derived constructor. Null is skipped.
void EqControlBand::listenTo (juce::AudioProcessorParameter* parameter)
{
    if (parameter == nullptr)
        return;

    parameter->addListener (&relay);
    listened.push_back (parameter);
}

void EqControlBand::parameterChanged()
{
    // Posting a message takes the message queue's lock: off the message thread only a flag is raised.
    if (juce::MessageManager::existsAndIsCurrentThread())
        triggerAsyncUpdate();
    else
        offThreadChange.store (true, std::memory_order_release);
}

void EqControlBand::handleAsyncUpdate()
{
    requestResponseUpdate();
}

void EqControlBand::requestResponseUpdate()
{
    model.triggerResponseUpdate();
}

// The base class answers null for gain, shape and slope, so a caller must check the result or ask
// isPassFilter() first, as the popup does.
juce::AudioProcessorParameter* EqControlBand::getGainParameter() const
{
    return nullptr;
}

juce::AudioProcessorParameter* EqControlBand::getShapeParameter() const
{
    return nullptr;
}

juce::AudioProcessorParameter* EqControlBand::getSlopeParameter() const
{
    return nullptr;
}

void EqControlBand::resetParameter (juce::AudioProcessorParameter* parameter)
{
    if (parameter == nullptr)
        return;

    const auto value = parameter->getDefaultValue();
    parameter->setValue (value);
    parameter->sendValueChangedMessageToListeners (value);
}

void EqControlBand::resetToDefaults()
{
    resetParameter (frequencyParameter);
    resetParameter (bandwidthOrSlopeParameter);
}

// Writes only bandwidthOrSlopeParameter: the bandwidth of a band filter, the slope of a pass
// filter.
void EqControlBand::setParameterValueNotifyingHost (float normalisedValue)
{
    auto* parameter = bandwidthOrSlopeParameter;

    if (parameter == nullptr)
        return;

    auto value = std::clamp (normalisedValue, 0.0f, 1.0f);
    // With nine steps, 0.4 becomes round (3.2) / 8 = 0.375. Requiring more than one step avoids a
    // division by zero.
    const auto steps = parameter->getNumSteps();

    // A stepped parameter takes only its steps' values.
    if (parameter->isDiscrete() && steps > 1)
        value = std::round (value * (float) (steps - 1)) / (float) (steps - 1);

    parameter->setValue (value);
    parameter->sendValueChangedMessageToListeners (value);
}

float EqControlBand::getFrequency() const
{
    return frequencyFromNormalised (frequencyParameter->getValue());
}

bool EqControlBand::isOn() const
{
    return statusParameter->getValue() >= 0.5f;
}

// Splits 0 to 1 into seven equal parts: 0.5 gives 3. Exactly 1 would give 7 and is pulled back
// into the last part; results outside 0 to 5 become Bell.
int EqControlBand::shapeFromNormalised (float v) noexcept
{
    auto n = static_cast<int> (7.0f * v);

    if (n >= 7)
        --n;

    return n >= 0 && n < 6 ? n : Bell;
}

// The curve gives low Q most of the travel: 0 gives 0.2, 0.5 gives 2.18 and 1 gives 20. For x from
// 0 to 1 the denominator stays between 9 and 1.
float EqControlBand::qFromNormalised (float x) noexcept
{
    return 0.2f + 19.8f * x / (9.0f - 8.0f * x);
}

// The same curve as for Q: the middle position gives 20 + 10990 / 5 = 2218 Hz.
float EqControlBand::frequencyFromNormalised (float n) noexcept
{
    return 20.0f + 21980.0f * n / (9.0f - 8.0f * n);
}

// Solves the frequency curve for n: 2218 Hz gives p = 0.1 and 0.9 / 1.8 = 0.5. Frequencies outside
// 20 to 22000 Hz are clamped.
float EqControlBand::normalisedFromFrequency (float hz) noexcept
{
    const auto p = std::clamp ((hz - 20.0f) / 21980.0f, 0.0f, 1.0f);
    return 9.0f * p / (8.0f * p + 1.0f);
}

// The edges lie f / q apart with f as their geometric mean: 1000 Hz at q 2 gives about 781 and
// 1281 Hz. q must not be 0; qFromNormalised() starts at 0.2.
std::pair<float, float> EqControlBand::bandEdges (float f, float q) noexcept
{
    const auto b = std::sqrt (4.0f * q * q + 1.0f);
    return { (b - 1.0f) * f / (2.0f * q), (b + 1.0f) * f / (2.0f * q) };
}

//==============================================================================
PassFilterControlBand::PassFilterControlBand (juce::AudioProcessorParameter* status,
                                              juce::AudioProcessorParameter* solo,
                                              juce::AudioProcessorParameter* frequency,
                                              juce::AudioProcessorParameter* slope, juce::Colour bandColour,
                                              ResponseFunction function, EqDataModel& owner, bool lowPass)
    : EqControlBand (status, solo, frequency, slope, bandColour, std::move (function), owner)
    , isLowPass (lowPass)
{
}

SoloRegion PassFilterControlBand::getSoloRegion() const
{
    return { true, ! isLowPass, false, getFrequency(), 0.0f };
}

// A pass filter has no gain to drag: its point stays at -3 dB, and the gain setter and gesture
// calls below do nothing.
float PassFilterControlBand::getControlPointGain() const
{
    return -3.0f;
}

void PassFilterControlBand::setGainFromControlPoint (float)
{
}

void PassFilterControlBand::beginGainGesture()
{
}

void PassFilterControlBand::endGainGesture()
{
}

void PassFilterControlBand::resetToDefaults()
{
    EqControlBand::resetToDefaults(); // frequency, then slope
}

juce::AudioProcessorParameter* PassFilterControlBand::getSlopeParameter() const
{
    return bandwidthOrSlopeParameter;
}

bool PassFilterControlBand::isPassFilter() const
{
    return true;
}

int PassFilterControlBand::getShape() const
{
    return isLowPass ? LowPass : HighPass;
}

//==============================================================================
BandFilterControlBand::BandFilterControlBand (juce::AudioProcessorParameter* status,
                                              juce::AudioProcessorParameter* solo,
                                              juce::AudioProcessorParameter* frequency,
                                              juce::AudioProcessorParameter* bandwidth,
                                              juce::AudioProcessorParameter* gain, juce::AudioProcessorParameter* shape,
                                              juce::AudioProcessorParameter* slope, juce::Colour bandColour,
                                              ResponseFunction function, EqDataModel& owner)
    : EqControlBand (status, solo, frequency, bandwidth, bandColour, std::move (function), owner)
    , gainParameter (gain)
    , shapeParameter (shape)
    , slopeParameter (slope)
{
    // The base constructor has already registered the other four; its destructor releases these
    // three as well.
    for (auto* parameter : { gain, shape, slope })
        listenTo (parameter);
}

float BandFilterControlBand::getGain() const
{
    return minimumGainDb + (maximumGainDb - minimumGainDb) * gainParameter->getValue();
}

float BandFilterControlBand::getQ() const
{
    return qFromNormalised (bandwidthOrSlopeParameter->getValue());
}

SoloRegion BandFilterControlBand::getSoloRegion() const
{
    const auto f = getFrequency();

    // Shapes with a single edge return the band's frequency alone; the others go on to two edges
    // computed from frequency and Q.
    switch (getShape())
    {
        case LowPass:
        case HighShelf:
            return { true, false, false, f, 0.0f };
        case HighPass:
        case LowShelf:
            return { true, true, false, f, 0.0f };
        default:
            break;
    }

    const auto [lower, upper] = bandEdges (f, getQ());
    return { false, false, getShape() == BandPass, lower, upper };
}

// A shelf's point sits at half its gain and setGainFromControlPoint() doubles it again: a point
// dragged to 4 dB stores 8 dB and is drawn at 4. From 7.5 dB up the stored gain stays at 15. The
// shapes without gain keep their point at 0 dB and ignore the drag.
float BandFilterControlBand::getControlPointGain() const
{
    switch (getShape())
    {
        case LowShelf:
        case HighShelf:
            return 0.5f * getGain();
        case Bell:
            return getGain();
        default:
            return 0.0f;
    }
}

void BandFilterControlBand::setGainFromControlPoint (float decibels)
{
    switch (getShape())
    {
        case LowShelf:
        case HighShelf:
            assignGain (gainParameter, 2.0f * decibels);
            break;
        case Bell:
            assignGain (gainParameter, decibels);
            break;
        default:
            break;
    }
}

void BandFilterControlBand::beginGainGesture()
{
    gainParameter->beginChangeGesture();
}

void BandFilterControlBand::endGainGesture()
{
    gainParameter->endChangeGesture();
}

// Covers all five parameters itself instead of calling the base version; status and solo keep
// their values.
void BandFilterControlBand::resetToDefaults()
{
    for (auto* parameter :
         { frequencyParameter, bandwidthOrSlopeParameter, gainParameter, shapeParameter, slopeParameter })
        resetParameter (parameter);
}

juce::AudioProcessorParameter* BandFilterControlBand::getGainParameter() const
{
    return gainParameter;
}

juce::AudioProcessorParameter* BandFilterControlBand::getShapeParameter() const
{
    return shapeParameter;
}

juce::AudioProcessorParameter* BandFilterControlBand::getSlopeParameter() const
{
    return slopeParameter;
}

bool BandFilterControlBand::isPassFilter() const
{
    return false;
}

int BandFilterControlBand::getShape() const
{
    return shapeFromNormalised (shapeParameter->getValue());
}
