#pragma once

#include "InterfaceImages.h"

#include <string>
#include <utility>
#include <vector>

/**
    The exchange browser's pictures: the back icon of its header, the monetization icon of a profile, and the
    two-frame film strips of the round action icons of items and cards (download, audition, bookmark, folder,
    follow, delete), off on top and on below, drawn light over a transparent ground for the dark disc the icons
    sit on. Square frames of 64 pixels. Its one drawing is the pack and user picture shown while no picture is
    there ("Artist Pack Icon.svg"): a record half out of its sleeve, in grey for the dark disc behind it.
*/
class ExchangeIcons
{
public:
    static constexpr int frameSize = 64;

    static std::vector<InterfaceImages::Named> renderAll();
    static std::vector<std::pair<std::string, juce::String>> drawings();
};
