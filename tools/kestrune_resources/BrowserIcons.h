#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

/**
    The preset browsers' SVG drawings: the random-load die, the filter-pane toggle, the filter reset arrow and
    the favourite hearts (outline and filled). All are drawn in black, the colour the browsers replace when
    they fetch them.
*/
class BrowserIcons
{
public:
    static std::vector<std::pair<std::string, juce::String>> drawings();
};
