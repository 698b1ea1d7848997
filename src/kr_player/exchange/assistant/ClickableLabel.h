#pragma once

#include "extensions/juce/modules/sorvik_gui_basics/widgets/AutoResizableLabel.h"

#include <functional>

/** A label that reads as a link: underlined under the mouse, bolder while pressed, and calling onClick when a
    press under the mouse is let go. */
class ClickableLabel : public Sorvik::juce_ext::AutoResizableLabel
{
public:
    using AutoResizableLabel::AutoResizableLabel;

    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    static constexpr float heightProportion = 0.56f;

    bool hovered = false;
    juce::Font normalFont;
    juce::Font pressedFont;
    bool clickable = true;
    std::function<void()> onClick;

private:
    void show (juce::Font font, bool underlined);
};
