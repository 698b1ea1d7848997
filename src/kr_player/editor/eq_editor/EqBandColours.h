#pragma once

#include <juce_graphics/juce_graphics.h>

#include <array>

/** The colours of an EQ's five bands in band order (high-pass, bands 1 to 3, low-pass), the same for all three EQs:
    a band has one colour wherever it is drawn. The layers replace the alpha and keep red, green and blue. */
const std::array<juce::Colour, 5> eqBandColours { juce::Colour (0xff794c32), juce::Colour (0xff774040),
                                                  juce::Colour (0xff674077), juce::Colour (0xff6d5826),
                                                  juce::Colour (0xff3a5040) };
