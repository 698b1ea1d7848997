// The design-unit layout: a child placed at a design rectangle and factor, plain or auto-scaling, with the order in
// which an auto-scaling child learns its size; sizing, handing the factor on, a view never placed, and the factor
// a component finds above it.

#include "GuiTestSupport.h"

#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingMixin.h"

#include <vector>

namespace
{
using namespace kestrune::test;

// Checks how a parent turns design units into pixels: it multiplies by its own mScaleFactor,
// truncates each product and applies the result to a child. An auto-scaling child is also handed
// the design size and the factor, so that the parent can later re-apply that size at another
// factor. The tests set mScaleFactor directly, call one operation and read the child back; the
// last one walks up the parent chain instead. Registering the environment during static
// initialisation puts it in place before the tests run, and googletest owns the object from then
// on.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new GuiEnvironment);

/** An auto-scaling view that records what it knew each time it was laid out. */
class RecordingView final : public AutoScalingMixin<juce::Component>
{
public:
    // A copy of the state seen inside resized(). The state after the call could not show whether
    // the units arrived before or after the pixel size.
    struct Layout
    {
        int unscaledWidth, unscaledHeight;
        double factor;
        juce::Rectangle<int> bounds;
    };

    // JUCE calls resized() for a change of size and not for a pure move, so the number of entries
    // tells how often the view was laid out.
    void resized() override
    {
        layouts.push_back ({ mUnscaledWidth, mUnscaledHeight, mScaleFactor, getBounds() });
    }

    std::vector<Layout> layouts;
};

TEST (AutoScalingHelper, PlacesAChildAtADesignRectangleTruncatingEachProduct)
{
    struct Case
    {
        double factor;
        juce::Rectangle<int> design;
        juce::Rectangle<int> pixels;
    };

    // At 1.5 the corner 3, 5 gives 4.5 and 7.5, cut to 4 and 7, and the size 17 gives 25.5, cut to
    // 25. At 0.5 a one-unit child truncates to nothing.
    const Case cases[] = {
        { 1.0, { 3, 5, 17, 17 }, { 3, 5, 17, 17 } },
        { 1.5, { 3, 5, 17, 17 }, { 4, 7, 25, 25 } },
        // The right edge is int(x s) + int(w s) = 29, one less than int((x + w) s) = 30.
        { 1.5, { 3, 0, 17, 1 }, { 4, 0, 25, 1 } },
        { 0.75, { 197, 61, 1403, 891 }, { 147, 45, 1052, 668 } },
        { 0.5, { 1, 1, 1, 1 }, { 0, 0, 0, 0 } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.factor) + " " + c.design.toString());
        AutoScalingMixin<juce::Component> parent;
        parent.mScaleFactor = c.factor;

        juce::Component plain;
        parent.setBoundsScaled (&plain, c.design.getX(), c.design.getY(), c.design.getWidth(), c.design.getHeight());
        EXPECT_EQ (plain.getBounds(), c.pixels);

        RecordingView scaling;
        parent.setBoundsScaled (&scaling, c.design.getX(), c.design.getY(), c.design.getWidth(), c.design.getHeight());
        EXPECT_EQ (scaling.getBounds(), c.pixels);
        EXPECT_EQ (scaling.mUnscaledWidth, c.design.getWidth());
        EXPECT_EQ (scaling.mUnscaledHeight, c.design.getHeight());
        EXPECT_EQ (scaling.mScaleFactor, c.factor);
    }
}

TEST (AutoScalingHelper, AnAutoScalingChildLaysOutInItsNewUnitsBeforeItMoves)
{
    AutoScalingMixin<juce::Component> parent;
    parent.mScaleFactor = 1.5;
    RecordingView child;
    child.setBounds (100, 100, 10, 10);
    // Going from no size to 10 x 10 has already laid the child out once. Dropping that entry
    // leaves just what setBoundsScaled causes.
    child.layouts.clear();

    parent.setBoundsScaled (child, 3, 5, 17, 17);

    // An assertion rather than an expectation, because the lines below index the first entry.
    ASSERT_EQ (child.layouts.size(), 1u) << "one layout: the move alone does not lay out again";
    EXPECT_EQ (child.layouts[0].unscaledWidth, 17);
    EXPECT_EQ (child.layouts[0].unscaledHeight, 17);
    EXPECT_EQ (child.layouts[0].factor, 1.5);
    EXPECT_EQ (child.layouts[0].bounds, juce::Rectangle<int> (100, 100, 25, 25)) << "sized where it was, then moved";
    EXPECT_EQ (child.getPosition(), juce::Point<int> (4, 7));
}

TEST (AutoScalingHelper, SizesHandsTheFactorOnAndLeavesNullAlone)
{
    AutoScalingMixin<juce::Component> parent;
    parent.mScaleFactor = 1.5;

    juce::Component plain;
    plain.setBounds (9, 8, 1, 1);
    parent.setSizeScaled (&plain, 17, 33);
    EXPECT_EQ (plain.getBounds(), juce::Rectangle<int> (9, 8, 25, 49)) << "keeps its corner";

    RecordingView scaling;
    scaling.setBounds (9, 8, 1, 1);
    parent.setSizeScaled (&scaling, 17, 33);
    EXPECT_EQ (scaling.getBounds(), juce::Rectangle<int> (9, 8, 25, 49));
    EXPECT_EQ (scaling.mUnscaledWidth, 17);

    // The parent positions it itself: the factor changes, the recorded size is re-applied at it.
    parent.mScaleFactor = 2.0;
    // The new size comes from the recorded 17 x 33 and not from the truncated 25 x 49, so rounding
    // losses do not add up: 17 × 2 = 34 and 33 × 2 = 66.
    parent.passScaleTo (&scaling);
    EXPECT_EQ (scaling.mScaleFactor, 2.0);
    EXPECT_EQ (scaling.getBounds(), juce::Rectangle<int> (9, 8, 34, 66));

    parent.passScaleTo (&plain);
    EXPECT_EQ (plain.getBounds(), juce::Rectangle<int> (9, 8, 25, 49)) << "a plain child is left alone";

    // A null child is accepted by all three operations; returning without a crash is the whole
    // check.
    parent.setBoundsScaled (nullptr, 1, 2, 3, 4);
    parent.setSizeScaled (nullptr, 1, 2);
    parent.passScaleTo (nullptr);
}

TEST (AutoScalingHelper, AViewNeverPlacedHasFactorOneAndNoSize)
{
    RecordingView view;
    EXPECT_EQ (view.mScaleFactor, 1.0);
    EXPECT_EQ (view.mUnscaledWidth, 0);
    EXPECT_EQ (view.mUnscaledHeight, 0);

    // A plain setBounds records no design size. Handing the factor on then applies 0 × 1.75 and
    // collapses the view, so a view must be sized in design units first if it is to keep a size.
    view.setBounds (5, 6, 40, 30);
    AutoScalingMixin<juce::Component> parent;
    parent.mScaleFactor = 1.75;
    parent.passScaleTo (view);
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (5, 6, 0, 0));
    EXPECT_EQ (view.mScaleFactor, 1.75);
}

TEST (AutoScalingHelper, TheInPixelOperationsKeepWhatTheyDoNotSet)
{
    RecordingView view;
    view.setBounds (5, 6, 40, 30);
    AutoScalingHelper& helper = view;
    EXPECT_EQ (&helper.getComponent(), &view);

    helper.setSizeInPixels (11, 12);
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (5, 6, 11, 12));
    helper.setTopLeftPositionInPixels (1, 2);
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (1, 2, 11, 12));
    helper.setBoundsInPixels (7, 8, 9, 10);
    EXPECT_EQ (view.getBounds(), juce::Rectangle<int> (7, 8, 9, 10));
}

TEST (AutoScalingHelper, TheEnclosingFactorIsTheNearestAutoScalingAncestors)
{
    // root (plain) > outer (1.25) > middle (plain) > inner (2.0) > leaf (plain)
    juce::Component root, middle, leaf, lonely, lonelyChild;
    // addChildComponent takes no ownership: the components stay on the stack, and JUCE unlinks
    // each one when it is destroyed.
    AutoScalingMixin<juce::Component> outer, inner;
    outer.mScaleFactor = 1.25;
    inner.mScaleFactor = 2.0;
    root.addChildComponent (outer);
    outer.addChildComponent (middle);
    middle.addChildComponent (inner);
    inner.addChildComponent (leaf);
    lonely.addChildComponent (lonelyChild);

    struct Case
    {
        const char* what;
        const juce::Component& component;
        double factor;
    };

    // The search starts at the parent, so outer gets 1.0 although its own factor is 1.25, and
    // inner finds that 1.25 through middle. Without an auto-scaling ancestor the answer is 1.0.
    const Case cases[] = {
        { "the nearest wins", leaf, 2.0 },          { "the component itself is not examined", inner, 1.25 },
        { "through a plain parent", middle, 1.25 }, { "directly under the outer view", outer, 1.0 },
        { "no ancestor at all", root, 1.0 },        { "plain ancestors only", lonelyChild, 1.0 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (getEnclosingScaleFactor (c.component), c.factor) << c.what;
}
} // namespace
