#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

/**
    The editor's pictures, drawn here with JUCE's software renderer so every build makes the same pixels:
    the window backgrounds, the module panel backgrounds, the 111-frame knob filmstrips and the two-frame
    switches. One dark look: near-black surfaces, grey engraving, an orange accent.

    Sizes are in pixels. Panels are drawn at twice their design size (458 × 830 for 229 × 415), knob frames
    so that the panels' 0.4693 scale gives their design size, switch frames for the panels' 0.2 scale; the
    window backgrounds at the design size of the window (1600 × 952).
*/
class InterfaceImages
{
public:
    struct Named
    {
        std::string name;
        juce::Image image;
    };

    static constexpr int knobFrames = 111;

    /** Every picture, in a fixed order, named as the editor asks for it. */
    static std::vector<Named> renderAll();

    static juce::Image renderWindowBackground (bool withGlobalControls);
    static juce::Image renderModuleBackground (juce::Colour accent);
    static juce::Image renderKnobStrip (int frameSize, juce::Colour accent);
    static juce::Image renderSwitchStrip (int frameWidth, int frameHeight);
    static juce::Image renderLockStrip (int frameSize);
    static juce::Image renderRemoveStrip (int frameSize);
    /** A square two-frame selector button: a dark box, outlined in the accent while selected. */
    static juce::Image renderSelectStrip (int frameSize);
    static juce::Image renderPhaseInvertStrip (int frameSize);
    static juce::Image renderArrowsStrip (int frameWidth, int frameHeight);
    static juce::Image renderClipLight (int size);
    static juce::Image renderPeakMarker (int width, int height);
    /** A rounded dark plate: the EQ band popup's and its shape menu's background. */
    static juce::Image renderPanelPlate (int width, int height);
    /** The band popup's two-frame icons (grey, then lit): on/off, listen, close and the two arrows. */
    static juce::Image renderPopupIconStrip (const std::string& name, int frameSize);
    /** The two-frame icon of an EQ band shape 0 to 6: its magnitude curve. */
    static juce::Image renderShapeIconStrip (int shape, int frameSize);
    static juce::Image renderLinkStrip (int frameSize);
};
