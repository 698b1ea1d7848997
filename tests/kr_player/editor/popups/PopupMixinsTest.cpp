// The popup and scaling mix-ins: scaled placement with truncation, centre placement, the popup's
// background and border, and the close button's triggers.

#include "kr_player/editor/EditorFixture.h"

#include "editor/popups/AdvancedPopupMixin.h"
#include "editor/popups/PaintBackgroundAndBorderMixin.h"
#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingMixin.h"

namespace
{
using ScalingComponent = AutoScalingMixin<juce::Component>;

TEST (AutoScalingHelper, PlacesPlainAndScalingChildrenAtTheScaleTruncating)
{
    // The sizes are chosen so that the scale leaves a fraction: 101 × 1.5 = 151.5 becomes 151 and
    // 33 × 1.5 = 49.5 becomes 49. Rounding to nearest would give 152 and 50 and fail here.
    ScalingComponent parent;
    parent.mScaleFactor = 1.5;

    juce::Component plain;
    parent.setBoundsScaled (plain, 10, 10, 101, 33);
    EXPECT_EQ (plain.getBounds(), juce::Rectangle<int> (15, 15, 151, 49));

    // A child that scales itself gets the same bounds as a plain one, and also takes over the
    // parent's factor and records its size before scaling.
    ScalingComponent scaling;
    parent.setBoundsScaled (scaling, 10, 10, 101, 33);
    EXPECT_EQ (scaling.getBounds(), juce::Rectangle<int> (15, 15, 151, 49));
    EXPECT_EQ (scaling.mUnscaledWidth, 101);
    EXPECT_EQ (scaling.mUnscaledHeight, 33);
    EXPECT_EQ (scaling.mScaleFactor, 1.5);

    // Only a corner is passed, so the size has to come from the recorded 101 × 33: doubled, 202 ×
    // 66. Scaling the current 151 × 49 again would give other numbers.
    parent.mScaleFactor = 2.0;
    parent.setTopLeftScaled (scaling, 5, 6);
    EXPECT_EQ (scaling.getBounds(), juce::Rectangle<int> (10, 12, 202, 66)) << "re-applies its recorded size";

    // The centre is scaled but the child's own size is taken as it is: 265 × 2 − 1060 / 2 = 0 and
    // 28 × 2 − 80 / 2 = 16.
    juce::Component wide;
    wide.setSize (1060, 80);
    parent.setCentreScaled (wide, 265, 28);
    EXPECT_EQ (wide.getPosition(), juce::Point<int> (0, 16));

    parent.setSizeScaled (plain, 7, 3);
    EXPECT_EQ (plain.getBounds(), juce::Rectangle<int> (15, 15, 14, 6)) << "keeps its corner";
}

/** Records the shapes painted: fills and strokes of rounded rectangles come out as paths. */
class Popup final : public PaintBackgroundAndBorderMixin<juce::Component>
{
public:
    Popup()
    {
        // Two plain colours with no channel in common let the pixel checks tell the fill from the
        // border.
        setColour (juce::AlertWindow::backgroundColourId, juce::Colours::red);
        setColour (juce::AlertWindow::outlineColourId, juce::Colours::blue);
    }
};

TEST (PaintBackgroundAndBorderMixin, FillsAndOutlinesARoundedRectangleInTheAlertColours)
{
    Popup popup;
    popup.setSize (200, 100);
    // The image starts cleared, so a pixel the popup leaves alone reads as alpha 0.
    juce::Image image (juce::Image::ARGB, 200, 100, true, juce::SoftwareImageType());
    {
        // The inner scope ends the graphics context before any pixel is read.
        juce::Graphics g (image);
        popup.paint (g);
    }

    EXPECT_EQ (image.getPixelAt (100, 50), juce::Colours::red);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "the corner is rounded off";
    EXPECT_EQ (image.getPixelAt (100, 0).getBlue(), image.getPixelAt (100, 0).getAlpha()) << "the border is blue";
    // A fully transparent pixel would also have equal blue and alpha, so this makes sure that the
    // border was drawn at all.
    EXPECT_GT (image.getPixelAt (100, 0).getAlpha(), 100);

    popup.setSize (0, 0);
    juce::Image empty (juce::Image::ARGB, 1, 1, true, juce::SoftwareImageType());
    juce::Graphics g (empty);
    popup.paint (g); // a 0 × 0 popup strokes a 0 × 0 rectangle: nothing to see, nothing to fail
    EXPECT_EQ (empty.getPixelAt (0, 0).getAlpha(), 0);
}

class AdvancedPopup final : public AdvancedPopupMixin<juce::Component>
{
public:
    AdvancedPopup()
    {
        // Counting in onClick observes the close button itself, whichever event triggered it.
        mCloseButton.onClick = [this] { ++closes; };
    }
    int closes = 0;
};

TEST (AdvancedPopupMixin, ClicksOutsideAndFocusMovedByTheMouseCloseOtherFocusChangesDoNot)
{
    AdvancedPopup popup;
    EXPECT_EQ (popup.mShadower, nullptr) << "made when first shown";

    popup.focusOfChildComponentChanged (juce::Component::focusChangedByTabKey);
    popup.focusOfChildComponentChanged (juce::Component::focusChangedDirectly);
    // A close would arrive as a posted message, so the loop has to run before a count of 0 means
    // anything.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (popup.closes, 0);

    popup.focusOfChildComponentChanged (juce::Component::focusChangedByMouseClick);
    EXPECT_EQ (popup.closes, 0) << "the click is posted, not run inside the event";
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (popup.closes, 1);

    // JUCE calls this when the user clicks outside a modal component; calling it directly spares
    // the test from making the popup modal.
    popup.inputAttemptWhenModal();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_EQ (popup.closes, 2);

    popup.ensureDropShadow();
    ASSERT_NE (popup.mShadower, nullptr);
    auto* first = popup.mShadower.get();
    popup.ensureDropShadow();
    EXPECT_EQ (popup.mShadower.get(), first) << "reused";
}
} // namespace
