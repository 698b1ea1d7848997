/*
 * Adapts one framework parameter to JUCE's host-facing parameter interface, working in normalised
 * values from 0 to 1. The constructor copies the name, default value, labels and starting value
 * and builds a text mapper. setValue stores a new value and hands it to the publish callback,
 * while getValue reads the same atomic and may run on another thread at the same time. Whether
 * labels exist decides how values are worded and how many steps the host is told of.
 */
#include "AudioApplicationParameter.h"

namespace Sorvik::juce_ext
{
namespace
{
ParameterTextToValueMapper makeTextMapper (const ParametricComponent::Parameter& parameter)
{
    // Labels take precedence: with them, the range, curve, decimals and unit play no part in the
    // text.
    if (! parameter.labels.empty())
        return ParameterTextToValueMapper (parameter.labels);

    return ParameterTextToValueMapper (parameter.range.curve, parameter.decimals, parameter.unit, parameter.range.min,
                                       parameter.range.max);
}
} // namespace

AudioApplicationParameter::AudioApplicationParameter (int index, const ParametricComponent::Parameter& parameter,
                                                      bool isReserved, PublishCallback publishCallback)
    : programIndex (index)
    , name (isReserved ? "Reserved " + juce::String (index) : juce::String (parameter.name))
    , defaultValue (parameter.defaultValue)
    , reserved (isReserved)
    , labels (parameter.labels)
    , textMapper (makeTextMapper (parameter))
    , value (parameter.value)
    , publish (std::move (publishCallback))
{
}

float AudioApplicationParameter::getValue() const
{
    return value.load (std::memory_order_relaxed);
}

// NaN has to be tested first, because comparisons with it are false and jlimit would return it
// unchanged; 1.3 becomes 1 and -0.2 becomes 0.
void AudioApplicationParameter::setValue (float newValue)
{
    // A NaN from a damaged automation lane counts as 0, like every other out-of-range value is clamped.
    newValue = std::isnan (newValue) ? 0.0f : juce::jlimit (0.0f, 1.0f, newValue);
    value.store (newValue, std::memory_order_relaxed);
    // The store comes first, so a callback that calls getValue already sees the new value.
    publish (programIndex, newValue);
}

float AudioApplicationParameter::getDefaultValue() const
{
    return defaultValue;
}

juce::String AudioApplicationParameter::getName (int maximumStringLength) const
{
    return name.substring (0, maximumStringLength);
}

juce::String AudioApplicationParameter::getLabel() const
{
    return {};
}

juce::String AudioApplicationParameter::getText (float normalisedValue, int maximumStringLength) const
{
    return juce::String (textMapper.getTextWithUnitForNormalised (normalisedValue)).substring (0, maximumStringLength);
}

float AudioApplicationParameter::getValueForText (const juce::String& text) const
{
    // Preset to the current value, which is thus the answer if the mapper leaves it untouched.
    float normalised = getValue();
    textMapper.getNormalisedValueForText (text.toStdString(), normalised);
    return normalised;
}

int AudioApplicationParameter::getNumSteps() const
{
    return labels.empty() ? AudioProcessorParameter::getNumSteps() : static_cast<int> (labels.size());
}

bool AudioApplicationParameter::isDiscrete() const
{
    return ! labels.empty();
}

bool AudioApplicationParameter::isBoolean() const
{
    // Two labels make an on/off parameter, which also reports itself as discrete with 2 steps.
    return labels.size() == 2;
}

bool AudioApplicationParameter::isAutomatable() const
{
    return ! reserved;
}

juce::StringArray AudioApplicationParameter::getAllValueStrings() const
{
    juce::StringArray strings;

    for (const auto& label : labels)
        strings.add (label);

    return strings;
}
} // namespace Sorvik::juce_ext
