#pragma once

#include <juce_graphics/juce_graphics.h>

/** The segment-display face of the delay's and the reverb's displays, made once from the embedded font. */
juce::Typeface::Ptr getDisplayTypeface();
