#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Sorvik::juce_ext
{
/** A label whose font height follows its height. */
class AutoResizableLabel : public juce::Label
{
public:
    AutoResizableLabel (const juce::String& name = {}, const juce::String& text = {});

    /** Keeps the font at label height × proportion, again after every resize. */
    void setFontWithHeightProportion (const juce::Font& font, float proportion);

    void resized() override;

private:
    void applyFont();

    juce::Font baseFont;
    float heightProportion = 0.0f;
};
} // namespace Sorvik::juce_ext
