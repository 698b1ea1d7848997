#pragma once

#include <juce_graphics/juce_graphics.h>

/** The segment-display face of the delay's and the reverb's displays, made once from the embedded font. */
juce::Typeface::Ptr getDisplayTypeface();

/** The displays' font at that height: the segment face is wide, so it is drawn narrower to fit its rows. */
juce::Font getDisplayFont (float height);
