/*
 * The function-local static loads the embedded font on the first call; later calls share it.
 */
#include "DisplayTypeface.h"

#include "BinaryData.h"

juce::Typeface::Ptr getDisplayTypeface()
{
    static const auto typeface =
        juce::Typeface::createSystemTypefaceFor (BinaryData::digital7mono_ttf, BinaryData::digital7mono_ttfSize);
    return typeface;
}
