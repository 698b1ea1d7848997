#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Sorvik::juce_ext
{
/**
    The dark look of the editor with the embedded Inter faces. The typefaces are made once per process from
    the embedded font data and shared by every look-and-feel and label.
*/
class FontsLookAndFeel : public juce::LookAndFeel_V4
{
public:
    FontsLookAndFeel();

    /** Inter Bold with 0.05 extra kerning. */
    static juce::Font getBoldFont();
    static juce::Font getSemiBoldFont();
    static juce::Font getRegularFont();
    static juce::Font getItalicFont();

    static juce::Typeface::Ptr getBoldTypeface();
    static juce::Typeface::Ptr getSemiBoldTypeface();
    static juce::Typeface::Ptr getRegularTypeface();
    static juce::Typeface::Ptr getItalicTypeface();

    juce::Typeface::Ptr getTypefaceForFont (const juce::Font& font) override;
};
} // namespace Sorvik::juce_ext
