#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

class VexmoorMainComponent;

/**
    The strip behind the exchange browser's header controls: clear while the landing page is at its top, then
    black fading in over mFadeDistance pixels of scrolling. It takes no clicks. Message thread.
*/
class BrowserHeader final : public juce::Component
{
public:
    explicit BrowserHeader (VexmoorMainComponent& main);

    /** The strip's opacity at a scroll offset: min(offset, distance) / distance, 0 for no distance. */
    static float fadeAlpha (int scrollOffset, int fadeDistance);

    void paint (juce::Graphics& g) override;

    int mFadeDistance = 0;
    VexmoorMainComponent& mMainComponent;
};
