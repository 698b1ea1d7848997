#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/**
    The viewport of a browser's filter pane: a sideways wheel scrolls the pane by whole pixels, at least
    one per event, so the smallest touchpad movement still moves it. Vertical wheels and wheels with a
    modifier go on to the browser. Message thread.
*/
class BrowserFilterViewport final : public juce::Viewport
{
public:
    BrowserFilterViewport();
    ~BrowserFilterViewport() override;

    void mouseWheelMove (const juce::MouseEvent& event, const juce::MouseWheelDetails& wheel) override;

    int wheelStep = 16;
};
