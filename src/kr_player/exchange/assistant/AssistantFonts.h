#pragma once

#include <juce_graphics/juce_graphics.h>

/** The embedded Inter faces at a height, as the assistant's chat draws them. Each face is made once per process
    and shared. */
juce::Font makeInterRegularFont (float height);
juce::Font makeInterSemiBoldFont (float height);
juce::Font makeInterBoldFont (float height);

/** The counter's monospaced face (DejaVu Sans Mono, embedded). */
juce::Font makeCounterFont (float height);
