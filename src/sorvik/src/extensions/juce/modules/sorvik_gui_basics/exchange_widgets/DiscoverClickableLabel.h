#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Sorvik::juce_ext
{
/**
    A label that behaves like a text link: underlined while the mouse is over it, in mPressedFont while pressed,
    and running onClick when released over it. A press dragged off still counts, since the exit arrives after the
    release. The owner sets the text, colours, both fonts, the current font and onClick.
*/
class DiscoverClickableLabel : public juce::Label
{
public:
    DiscoverClickableLabel() = default;

    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;

    std::function<void()> onClick;
    juce::Font mNormalFont;
    juce::Font mPressedFont;
    bool mIsMouseOver = false;
};
} // namespace Sorvik::juce_ext
