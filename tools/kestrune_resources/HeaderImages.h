#pragma once

#include "InterfaceImages.h"

/**
    The header bar's two-frame buttons (off on top, lit below): undo, redo, save, the analyser settings
    and the routing pill the routing label sits on. Frames are drawn for the header's 0.47 button scale:
    60 px frames show as 28 design units.
*/
class HeaderImages
{
public:
    static std::vector<InterfaceImages::Named> renderAll();

    static juce::Image renderUndoStrip (int frameSize, bool redo);
    static juce::Image renderSaveStrip (int frameSize);
    static juce::Image renderSettingsStrip (int frameSize);
    static juce::Image renderRoutingStrip (int frameWidth, int frameHeight);
};
