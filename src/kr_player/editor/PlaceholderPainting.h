#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

/** How a screen that is not built yet shows itself: its name, centred, in a thin frame. */
void paintPlaceholder (juce::Graphics& g, juce::Rectangle<int> area, const juce::String& name);
