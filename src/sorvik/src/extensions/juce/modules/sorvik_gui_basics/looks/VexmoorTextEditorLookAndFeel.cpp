/*
 * Sets the colours of a text editor and paints its background as a pill. The fill colour is looked
 * up through the editor, so a colour set on one editor wins over the constructor's.
 */
#include "VexmoorTextEditorLookAndFeel.h"

#include "LookProperties.h"

namespace Sorvik::juce_ext
{
VexmoorTextEditorLookAndFeel::VexmoorTextEditorLookAndFeel()
{
    setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff202020));
    setColour (juce::TextEditor::textColourId, juce::Colour (0xbfffffff));
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (0xbfffffff));
    setColour (juce::TextEditor::highlightColourId, juce::Colour (0xbfffffff));
    // Outlines and shadow are fully transparent, so gaining the keyboard focus shows no outline.
    setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0x00000000));
    setColour (juce::TextEditor::shadowColourId, juce::Colour (0x00000000));
}

// The inherited getInstance returns the plain base look; this method is the one that yields the
// text editor look.
std::shared_ptr<VexmoorTextEditorLookAndFeel> VexmoorTextEditorLookAndFeel::getSharedInstance()
{
    return getSharedLook<VexmoorTextEditorLookAndFeel>();
}

void VexmoorTextEditorLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width, int height,
                                                             juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    // The corner follows the height: a field 40 pixels high gets a radius of 18.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 0.45f * (float) height);
}
} // namespace Sorvik::juce_ext
