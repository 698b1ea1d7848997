#pragma once

#include "VexmoorLookAndFeelImpl.h"

#include <memory>

namespace Sorvik::juce_ext
{
/**
    The exchange browser's "Sort" and "Filter" boxes: a transparent pill with a grey outline, centred Inter
    Regular text, and by the box's flags a pair of chevrons ("DrawChoiceArrows", which wins) or an up and a down
    arrow ("DrawSortArrows") near the right end; all lengths follow the box height. Shared by its users.
*/
class VexmoorSortLookAndFeel : public VexmoorLookAndFeelImpl
{
public:
    VexmoorSortLookAndFeel();

    static std::shared_ptr<VexmoorSortLookAndFeel> getSharedInstance();

    void drawComboBox (juce::Graphics& g, int width, int height, bool isButtonDown, int buttonX, int buttonY,
                       int buttonW, int buttonH, juce::ComboBox& box) override;
    /** Inter Regular at 13.504 for a 36-pixel box, in proportion. */
    juce::Font getComboBoxFont (juce::ComboBox& box) override;
    void positionComboBoxText (juce::ComboBox& box, juce::Label& label) override;
    juce::Font getPopupMenuFont() override;

    /** The arrows' strokes for a box of that size, in its pixels; empty without either flag. */
    static juce::Path createArrows (float width, float height, bool choiceArrows, bool sortArrows);
};
} // namespace Sorvik::juce_ext
