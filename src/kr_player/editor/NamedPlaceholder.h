#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** A part of a screen that a later screen replaces; it shows its name. */
class NamedPlaceholder final : public juce::Component
{
public:
    explicit NamedPlaceholder (const juce::String& name);
    void paint (juce::Graphics& g) override;
};
