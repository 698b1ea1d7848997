#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A button that draws nothing: laid over a display's text, it turns a click into its onClick. */
class TransparentButton final : public juce::Button
{
public:
    TransparentButton()
        : juce::Button ({})
    {
    }

    void paintButton (juce::Graphics&, bool, bool) override
    {
    }
};
