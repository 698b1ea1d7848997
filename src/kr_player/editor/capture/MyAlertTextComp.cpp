/*
 * Sets up a text editor as a passive message block for an alert window and suggests a width for
 * it.
 */
#include "MyAlertTextComp.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/PopupAlertsLookAndFeel.h"

#include <cmath>

MyAlertTextComp::MyAlertTextComp (const juce::String& text, juce::AlertWindow& alert)
{
    setReadOnly (true);
    setMultiLine (true, true);
    setCaretVisible (false);
    setScrollbarsShown (true);
    setWantsKeyboardFocus (false);
    setJustification (juce::Justification::centred);
    for (auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                     juce::TextEditor::shadowColourId, juce::TextEditor::focusedOutlineColourId })
        setColour (id, juce::Colours::transparentBlack);
    // Font and colour must be set before setText(): a TextEditor applies them to text added
    // afterwards.
    setFont (Sorvik::juce_ext::PopupAlertsLookAndFeel::getInstance().getAlertWindowMessageFont());
    if (alert.isColourSpecified (juce::AlertWindow::textColourId))
        setColour (juce::TextEditor::textColourId, alert.findColour (juce::AlertWindow::textColourId));
    setText (text, false);
}

MyAlertTextComp::~MyAlertTextComp() = default;

int MyAlertTextComp::getPreferredWidth() const
{
    const auto font = getFont();
    // Aims at a block about four times as wide as high: font height 16 and a text 400 wide give
    // 160, which wraps to about 2.5 lines or 40 pixels.
    return (int) (2.0 * std::sqrt ((double) font.getHeight() * (double) font.getStringWidthFloat (getText())));
}
