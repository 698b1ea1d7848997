// The round user picture every card, row and tile shows: when it settles, what it takes over, and how it is
// drawn (the picture, or the default icon in its place, on the dark ground, with or without a ring).

#include "PictureFixture.h"

namespace
{
using namespace kestrune::test;

// Puts a picture probe into a state with setUserImage or applyLoadedImage, then reads back its
// settled flag, the picture it holds or the pixels it paints. Rendering goes through drawn(),
// which paints the probe off screen so that single pixels can be sampled. The state has to be set
// before the drawing, because it decides whether the icon or a picture appears. The sampled
// positions hold for the 101-pixel canvas alone.
struct UserImageHelperBaseTest : PictureFixture
{
    /** The probe drawn into a 101-pixel square (the default icon then covers 52 pixels in its middle). */
    static juce::Image drawn (PictureProbe& probe, juce::Colour outline)
    {
        juce::Image canvas (juce::Image::ARGB, 101, 101, true);
        juce::Graphics g (canvas);
        probe.drawUserImage (g, outline, { 0.0f, 0.0f, 101.0f, 101.0f });
        return canvas;
    }

    static bool hasColour (const juce::Image& image)
    {
        // Equal red, green and blue count as grey. Untouched pixels read as 0, 0, 0, so the
        // transparent area outside the circle does not count as colour.
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (const auto c = image.getPixelAt (x, y); c.getRed() != c.getGreen() || c.getGreen() != c.getBlue())
                    return true;
        return false;
    }
};

TEST_F (UserImageHelperBaseTest, WhatSettlesThePictureAndWhatATakeOverChanges)
{
    struct Row
    {
        const char* what;
        std::string key, address;
        bool settledAtOnce;
        bool takesPackPicture;
    };
    const Row rows[] = {
        { "empty key", "", "http://127.0.0.1:1/p.png", true, false },
        { "empty address", "ann", "", true, false },
        { "both empty", "", "", true, false },
        { "nothing asked yet", "-", "-", false, true },
    };

    for (const auto& row : rows)
    {
        auto& view = probe();
        // "-" marks a view on which setUserImage is not called at all. An empty string could not
        // mark that, because empty keys and addresses are cases here.
        if (row.key != "-")
            view.setUserImage (row.key, row.address);
        EXPECT_EQ (view.isSettled(), row.settledAtOnce) << row.what;

        juce::Image pack (juce::Image::RGB, 4, 4, true);
        pack.clear (pack.getBounds(), juce::Colours::orange);
        // The result is the flag from before the call: a settled view returns true and refuses the
        // picture, an unsettled one returns false, takes it and becomes settled.
        EXPECT_EQ (view.applyLoadedImage (pack), row.settledAtOnce) << row.what << ": returns the flag as it was";
        EXPECT_TRUE (view.isSettled()) << row.what << ": never cleared";
        EXPECT_EQ (view.getLoadedImage() != nullptr, row.takesPackPicture) << row.what;

        // A second take-over changes nothing.
        juce::Image other (juce::Image::RGB, 4, 4, true);
        EXPECT_TRUE (view.applyLoadedImage (other)) << row.what;
        if (row.takesPackPicture)
        {
            // The second image was cleared to black, so orange here means the first one was kept.
            EXPECT_EQ (view.getLoadedImage()->getPixelAt (1, 1), juce::Colours::orange) << row.what;
        }
    }
    shown->pump (20);
    EXPECT_EQ (pictureRequests(), 0) << "nothing to fetch: no request";
}

TEST_F (UserImageHelperBaseTest, TheDefaultIconSitsInTheMiddleOnTheDarkGroundAndATransparentRingDrawsNone)
{
    auto& view = probe();
    view.setUserImage ("", "");

    const auto plain = drawn (view, juce::Colours::transparentBlack);
    EXPECT_EQ (plain.getPixelAt (0, 0).getAlpha(), 0) << "outside the circle";
    // The icon starts at (101 - 52) / 2 = 24.5, so 12 lies inside the circle but short of the
    // icon, while 44 lies on the icon.
    EXPECT_EQ (plain.getPixelAt (12, 50), juce::Colour (0xff222222)) << "the ground, beside the icon";
    EXPECT_EQ (plain.getPixelAt (50, 12), juce::Colour (0xff222222)) << "the ground, above the icon";
    EXPECT_NE (plain.getPixelAt (44, 50), juce::Colour (0xff222222)) << "the icon covers the middle 52/101";
    EXPECT_FALSE (hasColour (plain)) << "no ring, and nothing but greys";

    const auto ringed = drawn (view, juce::Colours::red);
    EXPECT_TRUE (hasColour (ringed));
    // The top middle pixel is on the circle's rim, where smoothing blends the ring with what is
    // beneath, so the reds are compared instead of an exact colour.
    EXPECT_GT (ringed.getPixelAt (50, 0).getRed(), plain.getPixelAt (50, 0).getRed()) << "the ring on the edge";
    EXPECT_EQ (ringed.getPixelAt (44, 50), plain.getPixelAt (44, 50)) << "the ring stays on the edge";
}

TEST_F (UserImageHelperBaseTest, ATakenOverPictureFillsTheCircleAndOnlyItsOwnAnnouncementIsHeard)
{
    auto& view = probe();
    juce::Image picture (juce::Image::RGB, 10, 10, true);
    picture.clear (picture.getBounds(), juce::Colours::blue);
    EXPECT_FALSE (view.applyLoadedImage (picture));

    const auto image = drawn (view, juce::Colours::transparentBlack);
    EXPECT_EQ (image.getPixelAt (50, 50), juce::Colours::blue);
    // A 52-pixel icon would begin near x = 24, so blue at 15 shows the 10 x 10 picture stretched
    // over the circle.
    EXPECT_EQ (image.getPixelAt (15, 50), juce::Colours::blue) << "the whole square of the circle, clipped";
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0);

    // The empty message matters most: this view was given no key, and a plain comparison could
    // match the two empty strings.
    for (const auto* message : { "", "ann", "loadedTraceWithId:1" })
        view.actionListenerCallback (message);
    EXPECT_EQ (view.repaints, 0) << "no key of its own: every announcement is another user's";
}
} // namespace
