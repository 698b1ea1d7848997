#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <utility>
#include <vector>

/**
    The sidebar's entry icons, one grey and one accent-coloured picture per entry ("IconSidebar...Off.png"
    and "...On.png", 70 × 70 pixels for the entries' 35 design units), and the search field's two SVG
    drawings ("IconSearch.svg", "IconReset.svg"), drawn in black so that the field can recolour them.
*/
class SidebarIcons
{
public:
    static constexpr int iconSize = 70;

    static std::vector<std::pair<std::string, juce::Image>> renderAll();
    static std::vector<std::pair<std::string, juce::String>> drawings();
};
