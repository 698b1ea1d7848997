#pragma once

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

/** The conversions the exchange records read their members with: JUCE's own var conversions applied whatever
    the JSON type, a missing key reading as void (empty text, 0, false). */
namespace VexmoorJsonReading
{
inline std::string textOf (const juce::DynamicObject& object, const juce::Identifier& key)
{
    return object.getProperty (key).toString().toStdString();
}

/**
    The value as JUCE reads it as an int (a fractional number truncated towards zero, a text by its leading
    digits, a bool as 0 or 1), checked before the conversion: a number an int cannot hold reads as 0, like a
    value of no numeric kind. JUCE's own conversion of such a number would be undefined (1e32) or would wrap.
*/
inline int integerOf (const juce::var& value)
{
    constexpr auto lowest = (std::int64_t) std::numeric_limits<int>::min();
    constexpr auto highest = (std::int64_t) std::numeric_limits<int>::max();

    if (value.isInt() || value.isBool())
        return static_cast<int> (value);

    if (value.isInt64())
    {
        const auto number = static_cast<juce::int64> (value);
        return number >= lowest && number <= highest ? (int) number : 0;
    }

    if (value.isDouble())
    {
        const auto whole = std::trunc (static_cast<double> (value));
        return whole >= (double) lowest && whole <= (double) highest ? (int) whole : 0;
    }

    if (value.isString())
    {
        // As JUCE's parse: blanks, an optional '-', then the digits up to the first other character.
        auto text = value.toString().getCharPointer().findEndOfWhitespace();
        const bool negative = *text == '-';
        if (negative)
            ++text;

        std::int64_t magnitude = 0;
        for (auto c = text.getAndAdvance(); c >= '0' && c <= '9'; c = text.getAndAdvance())
        {
            magnitude = magnitude * 10 + (c - '0');
            if (magnitude > highest + 1)
                return 0;
        }

        const auto number = negative ? -magnitude : magnitude;
        return number >= lowest && number <= highest ? (int) number : 0;
    }

    return static_cast<int> (value);
}

inline int integerOf (const juce::DynamicObject& object, const juce::Identifier& key)
{
    return integerOf (object.getProperty (key));
}

inline bool truthOf (const juce::DynamicObject& object, const juce::Identifier& key)
{
    return static_cast<bool> (object.getProperty (key));
}
} // namespace VexmoorJsonReading
