#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <utility>

/** Paints a popup over B as a rounded rectangle (corner 8) in the alert colours, then lets B paint. */
template <class B>
class PaintBackgroundAndBorderMixin : public B
{
public:
    static constexpr float cornerSize = 8.0f;

    template <typename... Args>
    explicit PaintBackgroundAndBorderMixin (Args&&... args)
        : B (std::forward<Args> (args)...)
    {
    }

    void paint (juce::Graphics& g) override
    {
        g.setColour (B::findColour (juce::AlertWindow::backgroundColourId));
        g.fillRoundedRectangle (B::getLocalBounds().toFloat(), cornerSize);
        g.setColour (B::findColour (juce::AlertWindow::outlineColourId));
        g.drawRoundedRectangle (0.5f, 0.5f, (float) juce::jmax (B::getWidth() - 1, 0),
                                (float) juce::jmax (B::getHeight() - 1, 0), cornerSize, 1.0f);
        B::paint (g);
    }
};
