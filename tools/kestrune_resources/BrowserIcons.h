#pragma once

#include "InterfaceImages.h"

#include <juce_core/juce_core.h>

#include <string>
#include <utility>
#include <vector>

/**
    The preset browsers' SVG drawings: the random-load die, the filter-pane toggle, the filter reset arrow, the
    favourite hearts (outline and filled) and the user presets toolbar's add folder, add preset, save and preset
    info icons. All are drawn in black, the colour the browsers replace when
    they fetch them. Beside them the pack browser's loading spinner, a filmstrip of frames drawn once, and the
    closed and open folder of the user presets tree, light grey on a transparent ground (the tree fills their
    shape with its own colour for an empty or the current folder).
*/
class BrowserIcons
{
public:
    static std::vector<std::pair<std::string, juce::String>> drawings();
    static std::vector<InterfaceImages::Named> renderAll();

    /** The spinner: square frames stacked top to bottom, each a ring of twelve dashes over a transparent ground
        whose bright head goes round once, clockwise, over the strip, fading behind it. */
    static juce::Image renderLoadingAnimation (int frameSize, int frames);

    static constexpr int loadingAnimationFrames = 24;

    /** A square folder icon: a tab over a back panel, and for the open folder a front panel tilted open. */
    static juce::Image renderFolderIcon (int size, bool open);

    static constexpr int folderIconSize = 64;
};
