// Placement of children at design coordinates: the corner and centre forms, the rounding of sizes and
// positions, and the registration of design sizes.

#include "extensions/juce/ComponentResizeHelper.h"

#include <gtest/gtest.h>

namespace
{
using Sorvik::juce_ext::ComponentResizeHelper;

// An owner component with a helper whose design size is 1600 x 952. The owner is declared first
// because the helper is constructed with it and has to be destroyed before it. The owner gets its
// size only after the helper exists, so the scale cannot be settled at construction.
struct Fixture
{
    Fixture (int ownerWidth, int ownerHeight)
    {
        owner.setSize (ownerWidth, ownerHeight);
    }

    juce::Component owner;
    ComponentResizeHelper helper { owner, 1600, 952 };
};

TEST (ComponentResizeHelper, TopLeftPlacementTruncatesPositionsAndRoundsSizes)
{
    struct Case
    {
        int ownerWidth, ownerHeight, x, y, width, height;
        juce::Rectangle<int> expected;
    };

    // clang-format off
    const Case cases[] = {
        { 1600, 952, 204, 71, 1392, 440, { 204, 71, 1392, 440 } },  // design size: unchanged
        { 1200, 714, 204, 71, 1392, 440, { 153, 53, 1044, 330 } },  // 0.75: 53.25 truncates
        {  800, 476, 197, 61, 1403, 891, {  98, 30,  702, 446 } },  // 0.5: 701.5 and 445.5 round up
        { 1000, 595, 558, 14,  681,  34, { 348,  8,  426,  21 } },  // 0.625: 425.6 rounds, 348.75 truncates
    };
    // clang-format on

    for (const auto& c : cases)
    {
        Fixture f (c.ownerWidth, c.ownerHeight);
        juce::Component child;
        child.setSize (c.width, c.height);
        f.helper.setTopLeftPosition (child, c.x, c.y);
        EXPECT_EQ (child.getBounds(), c.expected) << c.ownerWidth;

        // The registered size stays the design size: placing again at another scale starts from it.
        f.owner.setSize (1600, 952);
        f.helper.setTopLeftPosition (child, c.x, c.y);
        EXPECT_EQ (child.getBounds(), juce::Rectangle<int> (c.x, c.y, c.width, c.height));
    }
}

// Only the owner's width varies here and the height stays 952, yet both coordinates scale, so the
// scale follows the width. At 1200 it is 0.75: 900 x 720 becomes 675 x 540 around (600, 357), and
// the left edge is 600 - 337 = 263, half of 675 being rounded down.
TEST (ComponentResizeHelper, CentrePlacementScalesAndRoundsTheCentre)
{
    struct Case
    {
        int ownerWidth, x, y, width, height;
        juce::Rectangle<int> expected;
    };

    // clang-format off
    const Case cases[] = {
        { 1600, 800, 476,  900, 720, { 350, 116, 900, 720 } },
        { 1200, 800, 476,  900, 720, { 263,  87, 675, 540 } },   // centre (600, 357)
        { 3200, 265,  28,  530,  40, {   0,  16, 1060, 80 } },   // scale 2: centre (530, 56)
        { 1000, 101,  33,   11,   7, {  60,  19,    7,  4 } },   // 0.625: 6.875 -> 7, 4.375 -> 4, centre (63, 21)
    };
    // clang-format on

    for (const auto& c : cases)
    {
        Fixture f (c.ownerWidth, 952);
        juce::Component child;
        child.setSize (c.width, c.height);
        f.helper.setBounds (child, c.x, c.y);
        EXPECT_EQ (child.getBounds(), c.expected) << c.ownerWidth << " " << c.x;
    }
}

// The transform halves the child about the origin, so its untransformed bounds must be centred
// near (800, 400) for it to be drawn around (400, 200). Bounds are whole pixels, hence the
// tolerance of half a pixel.
TEST (ComponentResizeHelper, CentrePlacementHonoursTheChildsTransform)
{
    Fixture f (1600, 952);
    juce::Component child;
    child.setSize (100, 50);
    child.setTransform (juce::AffineTransform::scale (0.5f));
    f.helper.setBounds (child, 400, 200);

    const auto drawn = child.getBoundsInParent().toFloat(); // bounds as drawn, the transform applied
    EXPECT_NEAR (drawn.getCentreX(), 400.0f, 0.5f);
    EXPECT_NEAR (drawn.getCentreY(), 200.0f, 0.5f);
}

TEST (ComponentResizeHelper, UpdateFlagAndSetSizeReplaceTheDesignSizeAndDeletedChildrenAreForgotten)
{
    Fixture f (800, 476);
    auto child = std::make_unique<juce::Component>();
    child->setSize (100, 40);
    // The first placement registers 100 x 40 as the design size. At scale 0.5 that is 50 x 20
    // around (50, 50), so the corner is (25, 40).
    f.helper.setBounds (*child, 100, 100);
    EXPECT_EQ (child->getBounds(), juce::Rectangle<int> (25, 40, 50, 20));

    child->setSize (60, 60);
    f.helper.setBounds (*child, 100, 100);
    EXPECT_EQ (child->getWidth(), 50) << "a registered size is kept";

    child->setSize (60, 60);
    // The flag makes the helper take the child's current 60 x 60 as its new design size, which
    // gives 30 x 30 around the same centre.
    f.helper.setBounds (*child, 100, 100, true);
    EXPECT_EQ (child->getBounds(), juce::Rectangle<int> (35, 35, 30, 30));

    f.helper.setSize (*child, 230 * 15, 415);
    EXPECT_EQ (child->getBounds(), juce::Rectangle<int> (35, 35, 1725, 208)) << "position kept, 207.5 rounds";
    EXPECT_EQ (f.helper.getDesignSize (*child), juce::Rectangle<int> (0, 0, 3450, 415));

    auto* address = child.get();
    // Deletion has to drop the registration, or a later component at the same address would
    // inherit 3450 x 415.
    child.reset();
    EXPECT_TRUE (f.helper.getDesignSize (*address).isEmpty());
}
} // namespace
