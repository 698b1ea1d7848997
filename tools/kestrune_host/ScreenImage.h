#pragma once

#include <juce_graphics/juce_graphics.h>

/** The screen's pixels over an area as an RGB image, as the user sees them; empty without a display. */
juce::Image grabScreenImage (juce::Rectangle<int> screenArea);
