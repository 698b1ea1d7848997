/*
 * Loads the embedded segment font on first use and derives sized, narrowed fonts from that one
 * shared typeface.
 */
#include "DisplayTypeface.h"

#include "BinaryData.h"

juce::Typeface::Ptr getDisplayTypeface()
{
    static const auto typeface =
        juce::Typeface::createSystemTypefaceFor (BinaryData::digital7mono_ttf, BinaryData::digital7mono_ttfSize);
    return typeface;
}

juce::Font getDisplayFont (float height)
{
    return juce::Font (getDisplayTypeface()).withHeight (height).withHorizontalScale (0.6f);
}
