#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class FeatureCardBase;
class UserImageHelperBase;
struct DiscoverItemEntity;
class VexmoorMainComponent;

/**
    What the detail popups of a feature card and of an item row share: their 425-unit design (laid out on a grid twice
   as fine, 850 units across the popup's width), the text box's look, the separator and picture they paint, and how they
   open (sized at the browser's scale, at the mouse, in the shared popup look, with a drop shadow, modal, deleted when
   dismissed). Message thread.
*/
class FeatureCardPopupLayout
{
public:
    FeatureCardPopupLayout() = delete;

    static constexpr int designWidth = 425;
    static constexpr float gridWidth = 850.0f;
    static constexpr float lineStepUnits = 35.0f;
    static constexpr float baseHeightUnits = 313.0f;

    /** The popup's design height for that many lines of text, up to the given cap (none when negative). */
    static int designHeightFor (int lines, int capUnits = -1);

    /** The names in white, the text box and close button shown, the bookmark icon shown and enabled, audition
        and folder hidden and disabled (the download icon stays as the card made it), and the item's picture. */
    static void showParts (FeatureCardBase& popup, juce::Component& closeButton, juce::TextEditor& text,
                           const DiscoverItemEntity& item);

    /** The read-only, top-left, transparent text box of white at alpha 0xd1, lines 1.25 apart. */
    static void styleTextBox (juce::TextEditor& box, bool wordWrap);

    /** The close button, the names, the icons, the title and the text box on the 850 grid; textHeightUnits is the
        text box's height (259 for a trace, 350 for a pack). */
    static void layOut (FeatureCardBase& popup, juce::Component& closeButton, juce::Label& title,
                        juce::TextEditor& text, int textHeightUnits);

    /** The separator under the names and the round picture, over the background the mix-in painted. */
    static void paintDecor (FeatureCardBase& popup, juce::Graphics& g);

    /** The parts every popup places the same way. */
    struct Parts
    {
        juce::Component& popup;
        juce::Label& author;
        juce::Label& name;
        juce::Component& bookmark;
        juce::Component& download;
    };

    /** layOut for any popup's parts. */
    static void layOutParts (const Parts& parts, juce::Component& closeButton, juce::Label& title,
                             juce::TextEditor& text, int textHeightUnits);

    /** paintDecor for any popup showing a picture under its name. */
    static void paintDecorFor (juce::Component& popup, const juce::Label& name, UserImageHelperBase& picture,
                               juce::Graphics& g);

    /** Sizes the popup from its design height at the browser's scale, adds it at the mouse in the shared popup
        look, has makeShadow attach its shadow, and runs it modally (deleted when dismissed). */
    static void present (juce::Component& popup, VexmoorMainComponent& main, int designHeight,
                         const std::function<void()>& makeShadow);

    /** The smallest pixel rectangle holding the grid rectangle at u pixels per unit. */
    static juce::Rectangle<int> enclosing (float x, float y, float w, float h, float u);
};
