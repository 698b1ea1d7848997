/*
 * Reads optional drawing settings from a component's properties; a missing key gives an empty
 * optional or false.
 */
#include "LookProperties.h"

namespace Sorvik::juce_ext::LookProperties
{
std::optional<double> getTextButtonFontProportion (const juce::Component& component)
{
    const auto* value = component.getProperties().getVarPointer (textButtonFontProportion);

    if (value == nullptr || ! value->isDouble())
        return std::nullopt;

    return static_cast<double> (*value);
}

std::optional<juce::Colour> getFillTextBackgroundColour (const juce::Component& component)
{
    const auto* value = component.getProperties().getVarPointer (fillTextBackgroundColour);

    if (value == nullptr || ! value->isInt64())
        return std::nullopt;

    // An opaque colour such as 0xff272727 exceeds a signed 32-bit int, hence the 64-bit value.
    return juce::Colour (static_cast<juce::uint32> (static_cast<juce::int64> (*value)));
}

bool isSet (const juce::Component& component, const juce::Identifier& flag)
{
    // A missing key yields a void var, which does not equal the text.
    return component.getProperties()[flag] == juce::var ("true");
}
} // namespace Sorvik::juce_ext::LookProperties
