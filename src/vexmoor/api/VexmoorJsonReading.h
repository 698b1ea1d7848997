#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** The conversions the exchange records read their members with: JUCE's own var conversions applied whatever
    the JSON type, a missing key reading as void (empty text, 0, false). */
namespace VexmoorJsonReading
{
inline std::string textOf (const juce::DynamicObject& object, const juce::Identifier& key)
{
    return object.getProperty (key).toString().toStdString();
}

inline int integerOf (const juce::DynamicObject& object, const juce::Identifier& key)
{
    return static_cast<int> (object.getProperty (key));
}

inline bool truthOf (const juce::DynamicObject& object, const juce::Identifier& key)
{
    return static_cast<bool> (object.getProperty (key));
}
} // namespace VexmoorJsonReading
