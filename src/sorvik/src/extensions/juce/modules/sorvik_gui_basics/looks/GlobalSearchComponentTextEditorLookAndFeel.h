#pragma once

#include "VexmoorLookAndFeelImpl.h"

namespace Sorvik::juce_ext
{
/**
    The editor's global search field and its result tree: a pill whose lower corners turn square, with a separator
    line, while the result list hangs below it (the field's "MenuIsOpen" is "true"), and filled triangles as the
    tree's open and close marks. One per search component, which sets the two colours right after making it.
*/
class GlobalSearchComponentTextEditorLookAndFeel : public VexmoorLookAndFeelImpl
{
public:
    void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    void drawTreeviewPlusMinusBox (juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour background,
                                   bool isOpen, bool isMouseOver) override;

    juce::Colour mArrowColour;
    juce::Colour mSeparatorColour;
};
} // namespace Sorvik::juce_ext
