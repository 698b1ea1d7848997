// The title click shared by the module panels: the rule, the event sequence that feeds it, hover and highlight.

#include "editor/panels/ModuleTitleClick.h"

#include <gtest/gtest.h>

namespace
{
// Events go straight to the click object's handlers with no window or message loop, so each test
// fully controls position and time. The panel and title are declared before click because it is
// constructed from them.
struct TitleFixture
{
    TitleFixture()
    {
        panel.setSize (229, 415);
        // The expected area is the title's bounds grown by 4 px at the left and right and 2 px
        // above and below: x 50 - 4 = 46, y 10 - 2 = 8, width 108, height 24. Its right and bottom
        // edges are exclusive.
        title.setBounds (50, 10, 100, 20); // title area: (46, 8) to (154, 32)
        panel.addAndMakeVisible (title);
    }

    // The panel is both the event component and the originator, so positions are in panel
    // coordinates. The press position and time come from the latest press(), or are zero before
    // one; dragReported becomes the event's own answer to whether the mouse has moved since the
    // press.
    juce::MouseEvent event (juce::Point<int> position, juce::int64 timeMs, bool dragReported = false)
    {
        const auto time = juce::Time (timeMs);
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 position.toFloat(),
                 {},
                 juce::MouseInputSource::defaultPressure,
                 juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation,
                 juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY,
                 &panel,
                 &panel,
                 time,
                 pressPosition.toFloat(),
                 juce::Time (pressTime),
                 1,
                 dragReported };
    }

    void press (juce::Point<int> position, juce::int64 timeMs)
    {
        // Both fields must be set before event() runs, since it copies them into the event.
        pressPosition = position;
        pressTime = timeMs;
        click.mouseDown (event (position, timeMs));
    }

    juce::Component panel;
    juce::Component title;
    ModuleTitleClick click { panel, title };
    juce::Point<int> pressPosition;
    juce::int64 pressTime = 0;
};

TEST (ModuleTitleClick, TheRuleOverDurationMovementReportedDragsAndWhereThePressStarted)
{
    struct Case
    {
        const char* what;
        juce::Point<int> press;
        bool dragReported; // a drag event in between, moved since the press by the mouse library's measure
        bool dragEventWithoutMovement;
        juce::int64 heldMs;
        juce::Point<int> release;
        bool isClick;
    };
    // Each row isolates one condition. Distances are whole pixels: (60, 15) to (64, 17) is the
    // root of 20, about 4.47, which becomes 4 and passes the limit of 5, while (63, 19) is exactly
    // 5 and fails once the hold reaches 250 ms.
    const Case cases[] = {
        { "quick, in place", { 60, 15 }, false, false, 100, { 60, 15 }, true },
        { "quick, far away", { 60, 15 }, false, false, 100, { 140, 200 }, true },
        { "just under the limit, far", { 60, 15 }, false, false, 249, { 60, 90 }, true },
        { "at the limit, far", { 60, 15 }, false, false, 250, { 60, 90 }, false },
        { "held 300 ms in place", { 60, 15 }, false, false, 300, { 60, 15 }, true },
        { "held, 3 px away", { 60, 15 }, false, false, 300, { 63, 15 }, true },
        { "held, 4.47 px rounds down to 4", { 60, 15 }, false, false, 300, { 64, 17 }, true },
        { "held, 5 px away", { 60, 15 }, false, false, 300, { 63, 19 }, false },
        { "held, 6 px away", { 60, 15 }, false, false, 300, { 66, 15 }, false },
        { "quick, but a drag was reported", { 60, 15 }, true, false, 50, { 60, 15 }, false },
        { "drag events without reported movement", { 60, 15 }, false, true, 100, { 61, 15 }, true },
        { "pressed on the area's top-left corner", { 46, 8 }, false, false, 100, { 46, 8 }, true },
        { "pressed on the area's last pixel", { 153, 31 }, false, false, 100, { 153, 31 }, true },
        { "pressed just left of the area", { 45, 15 }, false, false, 100, { 60, 15 }, false },
        { "pressed just below the area", { 60, 32 }, false, false, 100, { 60, 15 }, false },
        { "pressed on a knob far below", { 100, 300 }, false, false, 100, { 100, 300 }, false },
    };

    for (const auto& c : cases)
    {
        // A new fixture for each row keeps a press or drag from leaking into the next.
        TitleFixture f;
        f.press (c.press, 1000);
        // Either flag sends a drag event, but only dragReported marks it as moved, so a bare drag
        // event is shown not to cancel the click.
        if (c.dragReported || c.dragEventWithoutMovement)
            f.click.mouseDrag (f.event (c.release, 1010, c.dragReported));
        EXPECT_EQ (f.click.mouseUp (f.event (c.release, 1000 + c.heldMs)), c.isClick) << c.what;
        // The release must clear both states whatever it returned, including after a reported drag
        // or a press outside the area.
        EXPECT_FALSE (f.click.isPressed()) << c.what;
        EXPECT_FALSE (f.click.wasDragged()) << c.what;

        // The static rule sees only times and positions. For the press at (45, 15) held 100 ms it
        // says true although mouseUp says false, because the area and drag checks belong to the
        // event handlers.
        EXPECT_EQ (ModuleTitleClick::isClick (1000, c.press, 1000 + c.heldMs, c.release),
                   c.heldMs < 250 || c.release.getDistanceFrom (c.press) < 5)
            << c.what;
    }
}

TEST (ModuleTitleClick, ADragCancelsOnlyItsOwnPressAndAReleaseWithoutPressIsNoClick)
{
    TitleFixture f;
    // Only 10 ms after the fixture's zero press time, this would pass the duration rule, so the
    // missing press alone must refuse it.
    EXPECT_FALSE (f.click.mouseUp (f.event ({ 60, 15 }, 10)));

    f.press ({ 60, 15 }, 1000);
    EXPECT_TRUE (f.click.isPressed());
    // The drag ends the press at once, before any release arrives.
    f.click.mouseDrag (f.event ({ 90, 15 }, 1020, true));
    EXPECT_FALSE (f.click.isPressed());
    EXPECT_TRUE (f.click.wasDragged());
    // Released on the press point after 40 ms, this would satisfy the static rule; the earlier
    // drag still has to veto it.
    EXPECT_FALSE (f.click.mouseUp (f.event ({ 60, 15 }, 1040)));

    // The next press starts afresh.
    f.press ({ 60, 15 }, 2000);
    EXPECT_FALSE (f.click.wasDragged());
    EXPECT_TRUE (f.click.mouseUp (f.event ({ 60, 15 }, 2050)));

    // A press outside after one inside forgets the first.
    f.press ({ 60, 15 }, 3000);
    // The release that follows is inside the title and 20 ms after the first press, so it would
    // count if that press were still remembered.
    f.press ({ 60, 200 }, 3010);
    EXPECT_FALSE (f.click.mouseUp (f.event ({ 60, 15 }, 3020)));
}

TEST (ModuleTitleClick, HoverFollowsThePointerOverTheGrownTitle)
{
    TitleFixture f;
    struct Step
    {
        const char* what;
        int kind; // 0 move, 1 enter, 2 exit
        juce::Point<int> position;
        bool hovered;
    };
    // The steps share one fixture and their order matters: "move below" and "exit" each start from
    // a hovered state and must clear it. Row 32 is the first one outside, as 8 + 24 = 32, and the
    // exit clears the hover even though its position is still inside.
    const Step steps[] = {
        { "enter outside", 1, { 10, 100 }, false },      { "move into the grown edge", 0, { 47, 9 }, true },
        { "move over the title", 0, { 100, 20 }, true }, { "move below", 0, { 100, 32 }, false },
        { "enter inside", 1, { 150, 30 }, true },        { "exit", 2, { 150, 30 }, false },
    };
    for (const auto& s : steps)
    {
        const auto e = f.event (s.position, 0);
        if (s.kind == 0)
            f.click.mouseMove (e);
        else if (s.kind == 1)
            f.click.mouseEnter (e);
        else
            f.click.mouseExit (e);
        EXPECT_EQ (f.click.isHovered(), s.hovered) << s.what;
    }
    EXPECT_EQ (f.click.getArea(), juce::Rectangle<int> (46, 8, 108, 24));
}

TEST (ModuleTitleClick, TheHighlightCoversTheInsetAreaAndVanishesWhenTheInsetsMeet)
{
    // The second case's outside point (90, 13) lies within the scale 1 rectangle, so finding it
    // empty at scale 2 shows that the insets grow with the scale.
    struct Case
    {
        float inset, scale;
        juce::Point<int> inside, outside;
    };
    // Area (46, 8, 108, 24). Inset 24 at scale 1: x 70..130, y 12..28.
    for (const auto& c :
         { Case { 24.0f, 1.0f, { 100, 20 }, { 66, 20 } }, Case { 24.0f, 2.0f, { 100, 20 }, { 90, 13 } } })
    {
        TitleFixture f;
        // The image starts fully transparent, so the alpha read back is the highlight's own and an
        // untouched pixel reads 0.
        juce::Image image (juce::Image::ARGB, 229, 415, true);
        juce::Graphics g (image);
        f.click.paintHighlight (g, c.inset, c.scale);
        EXPECT_EQ (image.getPixelAt (c.inside.x, c.inside.y).getAlpha(), 0x26) << c.scale;
        EXPECT_EQ (image.getPixelAt (c.outside.x, c.outside.y).getAlpha(), 0) << c.scale;
    }

    TitleFixture f;
    juce::Image image (juce::Image::ARGB, 229, 415, true);
    juce::Graphics g (image);
    f.click.paintHighlight (g, 60.0f, 1.0f); // wider than the area: nothing
    // Row 20 is the middle of the area, and x 40 to 159 spans its full width with a margin. Insets
    // of 60 from both sides of a 108 px width would leave -12, so not even a reversed rectangle
    // may be drawn.
    for (int x = 40; x < 160; ++x)
        EXPECT_EQ (image.getPixelAt (x, 20).getAlpha(), 0) << x;
}
} // namespace
