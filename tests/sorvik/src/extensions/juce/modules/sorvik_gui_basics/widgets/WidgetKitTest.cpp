// The widget kit against the pictures the build draws into Kestrune.rsc: sizes, frames, value texts,
// meter steps and labels, painted into images and probed.

#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ComboBoxWithButton.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CustomModuleGUILabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripDetentKnob.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripKnob.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripToggleButton.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ImageClippingIndicator.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/KnobListeningValueLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ModuleHeaderLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/VectorVerticalMeter.h"

#include <gtest/gtest.h>

namespace
{
using namespace Sorvik::juce_ext;

// Google Test calls SetUp once before the first test and TearDown once after the last, so all
// tests of the program share one JUCE instance and one open archive.
class WidgetEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        // JUCE starts before anything else here, as components, images and the message loop depend
        // on it.
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        CustomImageCache::setArchive (juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getChildFile ("Kestrune.rsc"));
    }
    void TearDown() override
    {
        // JUCE is shut down here, while main is still running, and not left to the destruction of
        // static objects at exit.
        initialiser.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

// The initialiser registers the environment before main runs the tests. Google Test takes
// ownership of the pointer, so it must not be deleted here; the variable exists only to have the
// call made.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new WidgetEnvironment);

// Paints into a software image, whose pixels can be read back directly. The image starts out
// cleared, so alpha 0 means that nothing was painted there. A component without a size still gets
// a 1 by 1 image, because an image with no width or height would be invalid.
juce::Image paintOf (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, juce::jmax (1, component.getWidth()), juce::jmax (1, component.getHeight()),
                       true, juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

// Counts pixels with any alpha above 0, so half-transparent ones are included and not just the
// fully opaque.
int countOpaquePixels (const juce::Image& image)
{
    int count = 0;

    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            count += image.getPixelAt (x, y).getAlpha() > 0 ? 1 : 0;

    return count;
}

TEST (CustomImageCache, HoldsEveryPictureTheEditorAsksForAtItsDrawingSize)
{
    struct Case
    {
        const char* name;
        // The size is that of the whole strip, not of one frame: 128 * 111 is 111 square frames
        // stacked, and 150 by 160 is two frames of 80.
        int width, height;
    };

    // clang-format off
    const Case cases[] = {
        { "Background Dark Mode Long.png", 1600, 952 }, { "Background Dark Mode Short.png", 1600, 952 },
        { "ModuleEqDark.png", 458, 830 },  { "ModuleClipperDark.png", 458, 830 }, { "ModuleCompressorDark.png", 458, 830 },
        { "KnobModuleRow1.png", 128, 128 * 111 }, { "KnobModuleRow2.png", 112, 112 * 111 },
        { "KnobModuleRow3.png", 96, 96 * 111 },   { "KnobModuleRow4.png", 80, 80 * 111 },
        { "ButtonOnOff.png", 150, 160 }, { "ButtonOnOffSmall.png", 100, 112 },
        { "ButtonLock.png", 80, 160 },   { "ButtonRemove.png", 80, 160 },   { "ButtonEQSelect.png", 94, 188 },
        { "ButtonLink.png", 36, 72 },
        { "ModuleLimiterDark.png", 458, 830 }, { "ModuleGateDark.png", 458, 830 },
        { "ModuleDeesserDark.png", 458, 830 }, { "ModuleTransientDark.png", 458, 830 },
    };
    // clang-format on

    for (const auto& c : cases)
    {
        auto* image = CustomImageCache::getImage (c.name);
        // Stops the test here, since the lines below dereference the pointer.
        ASSERT_NE (image, nullptr);
        EXPECT_EQ (image->getWidth(), c.width) << c.name;
        EXPECT_EQ (image->getHeight(), c.height) << c.name;
        // More than a twentieth of the area has to be painted. For the 36 by 72 picture that is
        // 2592 / 20 = 129, so at least 130 pixels. This catches a picture of the right size that
        // is blank.
        EXPECT_GT (countOpaquePixels (image->getImage()), c.width * c.height / 20) << c.name << " is drawn";
        // A second request has to return the same pointer, not an equal copy.
        EXPECT_EQ (CustomImageCache::getImage (c.name), image) << "shared";
    }

    // The two lookups report an unknown name differently. getImage returns a usable object that
    // holds an invalid image, so the image has to be tested and not the pointer, while getDrawable
    // returns null.
    EXPECT_FALSE (CustomImageCache::getImage ("NoSuchPicture.png")->getImage().isValid());
    EXPECT_EQ (CustomImageCache::getDrawable ("NoSuchIcon.svg"), nullptr);
}

TEST (CachedResampledImage, DrawsTheWholePictureScaledAndARegionOfIt)
{
    juce::Image original (juce::Image::ARGB, 4, 8, true, juce::SoftwareImageType());
    // Two frames of 4 by 4, red above blue, make a small strip in which a wrong region shows up as
    // a wrong colour.
    original.clear ({ 0, 0, 4, 4 }, juce::Colours::red);
    original.clear ({ 0, 4, 4, 4 }, juce::Colours::blue);
    CachedResampledImage cached (original);

    juce::Image target (juce::Image::ARGB, 8, 16, true, juce::SoftwareImageType());
    {
        // The graphics context lives in its own block so that drawing has ended before the pixels
        // are read.
        juce::Graphics g (target);
        cached.drawAt (g, { 0, 0, 8, 16 });
    }
    // Both probes stay clear of row 8, where the colours meet at double size and resampling may
    // blend them. Row 13 falls in source row 6, which is blue.
    EXPECT_EQ (target.getPixelAt (4, 2), juce::Colours::red);
    EXPECT_EQ (target.getPixelAt (4, 13), juce::Colours::blue);

    // Wipes the target to transparent, so that pixels from the drawing before cannot satisfy the
    // next checks.
    target.clear (target.getBounds());
    {
        juce::Graphics g (target);
        cached.drawRegion (g, { 0, 4, 4, 4 }, { 0, 0, 8, 8 }); // the lower frame only
    }
    EXPECT_EQ (target.getPixelAt (4, 4), juce::Colours::blue);
    // The 4 by 4 region fills only the top 8 rows of the target, so row 12 has to stay untouched.
    EXPECT_EQ (target.getPixelAt (4, 12).getAlpha(), 0);

    // A source wider than the picture leaves the picture its share of the destination, anchored top-left; the
    // alpha fill paints the picture's shape in the current colour.
    target.clear (target.getBounds());
    {
        juce::Graphics g (target);
        g.setColour (juce::Colours::white);
        // The source asked for is 8 by 16 and the picture 4 by 8, so it covers half of each side:
        // 4 by 8 pixels of the 8 by 16 destination. Points 2, 2 and 2, 6 lie inside and 6, 12
        // outside.
        cached.drawRegion (g, { 0, 0, 8, 16 }, { 0, 0, 8, 16 }, true);
    }
    EXPECT_EQ (target.getPixelAt (2, 2), juce::Colours::white);
    // This point is blue in the picture, so white here shows that the fill replaces the picture's
    // own colours.
    EXPECT_EQ (target.getPixelAt (2, 6), juce::Colours::white);
    EXPECT_EQ (target.getPixelAt (6, 12).getAlpha(), 0) << "outside the picture's share";
}

TEST (FilmStripKnob, IsOneFrameLargeAndDrawsTheFrameOfItsValue)
{
    FilmStripKnob knob (CustomImageCache::getImage ("KnobModuleRow1.png"), 111, false, "Knob");
    // The strip is 128 wide and 128 * 111 high, so one of its 111 frames is 128 by 128.
    EXPECT_EQ (knob.getBounds(), juce::Rectangle<int> (0, 0, 128, 128));
    EXPECT_EQ (knob.getMinimum(), 0.0);
    EXPECT_EQ (knob.getMaximum(), 1.0);

    // The frames run from 0 to 110, so 0.5 lies at 55. Near the top, 0.996 * 110 = 109.56 has to
    // give the last frame; simply cutting off the fraction would give 109.
    for (const auto& [value, frame] : { std::pair { 0.0, 0 }, { 0.5, 55 }, { 1.0, 110 }, { 0.004, 0 }, { 0.996, 110 } })
        EXPECT_EQ (knob.getFrameIndex (value), frame) << value;

    FilmStripKnob reversed (CustomImageCache::getImage ("KnobModuleRow1.png"), 111, true, "Knob");
    // Reversed, the strip is read from its far end, so the lowest value shows the last frame.
    EXPECT_EQ (reversed.getFrameIndex (0.0), 110);

    // The painted pixels are the strip's frame for the value.
    const auto& strip = CustomImageCache::getImage ("KnobModuleRow1.png")->getImage();

    for (const auto value : { 0.0, 1.0 })
    {
        knob.setValue (value, juce::dontSendNotification);
        const auto painted = paintOf (knob);
        // Turns the frame number into a row of the strip: 0 for the value 0.0, and 110 * 128 =
        // 14080 for 1.0.
        const auto frameTop = knob.getFrameIndex (value) * 128;
        int differing = 0;

        // Every fourth pixel in both directions is compared, 32 * 32 = 1024 in all. They are
        // counted and checked once, so a wrong frame gives one failure and not hundreds.
        for (int y = 0; y < 128; y += 4)
            for (int x = 0; x < 128; x += 4)
                differing += painted.getPixelAt (x, y) != strip.getPixelAt (x, frameTop + y) ? 1 : 0;

        EXPECT_EQ (differing, 0) << value;
    }
}

TEST (FilmStripKnob, ShowsItsValueLabelWhileHandled)
{
    FilmStripKnob knob (CustomImageCache::getImage ("KnobModuleRow2.png"), 111, false, "Knob");
    KnobListeningValueLabel label;
    juce::Component parent;
    parent.setSize (300, 300);
    parent.addAndMakeVisible (knob);
    // addChildComponent leaves the label hidden, so its appearance after the press is the knob's
    // doing.
    parent.addChildComponent (label);
    // The link goes both ways: the label follows the slider's value, and the knob shows and hides
    // the label.
    label.linkSlider (&knob);
    knob.setValueLabel (&label);

    const auto now = juce::Time::getCurrentTime();
    const juce::MouseEvent press (juce::Desktop::getInstance().getMainMouseSource(), { 10.0f, 10.0f },
                                  juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 0.0f, 0.0f, 0.0f, 0.0f,
                                  0.0f, &knob, &knob, now, { 10.0f, 10.0f }, now, 1, false);
    knob.mouseDown (press);
    EXPECT_TRUE (label.isVisible());
    knob.mouseUp (press.withNewPosition (juce::Point<float> (10.0f, 10.0f)));
    EXPECT_FALSE (label.isVisible()) << "the drag's end hides it";

    label.setAlwaysVisible (true);
    // Leaving the knob would be another occasion to hide the label, but one set to stay visible
    // has to remain.
    knob.mouseExit (press);
    EXPECT_TRUE (label.isVisible());
}

TEST (FilmStripToggleButton, IsOneFrameLargeAndDrawsTheFrameOfItsState)
{
    auto* image = CustomImageCache::getImage ("ButtonOnOff.png");
    FilmStripToggleButton button (image, false, "Switch");
    // The picture is 150 by 160 and holds two frames, off above on, so the button is 80 high.
    EXPECT_EQ (button.getBounds(), juce::Rectangle<int> (0, 0, 150, 80));

    struct Case
    {
        bool inverted, on;
        int frame;
    };

    // The frame is 1 exactly when the state and the inversion differ, and all four combinations
    // are tried.
    for (const auto& c :
         { Case { false, false, 0 }, Case { false, true, 1 }, Case { true, false, 1 }, Case { true, true, 0 } })
    {
        FilmStripToggleButton b (image, c.inverted, "Switch");
        b.setToggleState (c.on, juce::dontSendNotification);
        EXPECT_EQ (b.getDrawnFrame(), c.frame);
        const auto painted = paintOf (b);
        // Row 40 is the middle of a frame. For frame 1 the matching row in the strip is 80 + 40 =
        // 120.
        EXPECT_EQ (painted.getPixelAt (75, 40), image->getImage().getPixelAt (75, c.frame * 80 + 40));
        EXPECT_EQ (painted.getPixelAt (120, 40), image->getImage().getPixelAt (120, c.frame * 80 + 40));
    }

    button.triggerClick();
    // triggerClick only posts the click, so the loop has to run before the state changes.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (button.getToggleState()) << "a click toggles it";

    button.hitRectangle = { 10, 10, 20, 20 };
    // The rectangle covers 10 to 29 both ways, so 15, 15 is a hit. The point 100, 40 is inside the
    // button but outside the rectangle.
    EXPECT_TRUE (button.hitTest (15, 15));
    EXPECT_FALSE (button.hitTest (100, 40));
    // A width of 0 makes the rectangle empty even though its height is 20.
    button.hitRectangle = { 10, 10, 0, 20 };
    EXPECT_TRUE (button.hitTest (100, 40)) << "an empty hit rectangle is no limit";
}

TEST (KnobListeningValueLabel, ShowsTheSnappedValueThroughItsMapperAndTypedTextMovesTheSlider)
{
    juce::Slider slider;
    slider.setRange (0.0, 1.0);
    KnobListeningValueLabel label;
    EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (0, 0, 48, 20));

    label.linkSlider (&slider);
    // A synchronous notification updates the label before the call returns, so the text can be
    // read at once.
    slider.setValue (0.5, juce::sendNotificationSync);
    EXPECT_EQ (label.getText(), "0.50") << "the default mapper: 2 decimals over 0..1";

    label.setTextToValueMapper (Sorvik::ParameterTextToValueMapper (0, 1, "dB", -12.0f, 12.0f));
    // The new mapper shows at once, without a change of the slider: 0.5 lies halfway between -12
    // and 12, which is 0.
    EXPECT_EQ (label.getText(), "0.0 dB");
    slider.setValue (0.501, juce::sendNotificationSync);
    EXPECT_EQ (label.getText(), "0.0 dB") << "0.501 snaps to 64/128";

    label.showEditor();
    ASSERT_NE (label.getCurrentTextEditor(), nullptr);
    label.getCurrentTextEditor()->setText ("6 dB");
    // The argument false keeps the typed text; true would discard it.
    label.hideEditor (false);
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // The typed 6 dB becomes a proportion of the range: (6 + 12) / 24 = 0.75.
    EXPECT_NEAR (slider.getValue(), 0.75, 1e-6);

    // The function takes precedence over the mapper set earlier: 0.75 now reads 75% and no longer
    // 6.0 dB.
    label.valueToText = [] (float v) { return juce::String (v * 100.0f, 0) + "%"; };
    label.updateText (slider);
    EXPECT_EQ (label.getText(), "75%");

    juce::Slider other;
    label.linkSlider (&other);
    slider.setValue (0.0, juce::sendNotificationSync);
    EXPECT_EQ (label.getText(), "0%") << "follows the new slider (at 0), not the old one";
}

TEST (KnobListeningValueLabel, TheSliderValueIsItsProportionOfTheRangeUnsteppedAndWhatValueToTextGets)
{
    struct Case
    {
        double minimum, maximum, value;
        float proportion;
    };
    // The proportion is the distance from the minimum divided by the range: (11010 - 20) / 21980 =
    // 0.5, and (3 + 12) / 24 = 0.625.
    const Case cases[] = {
        { 0.0, 1.0, 0.0, 0.0f },          { 0.0, 1.0, 0.3, 0.3f },       { 0.0, 1.0, 0.501, 0.501f },
        { 0.0, 1.0, 1.0, 1.0f },          { 20.0, 22000.0, 20.0, 0.0f }, { 20.0, 22000.0, 11010.0, 0.5f },
        { 20.0, 22000.0, 22000.0, 1.0f }, { -12.0, 12.0, 3.0, 0.625f },
    };
    for (const auto& c : cases)
    {
        juce::Slider slider;
        slider.setRange (c.minimum, c.maximum);
        slider.setValue (c.value, juce::dontSendNotification);
        // Despite its name the function applies no step: 0.501 comes back as 0.501 and not as
        // 64/128.
        EXPECT_NEAR (KnobListeningValueLabel::getSnappedSliderValue (slider), c.proportion, 1e-6)
            << c.minimum << ".." << c.maximum << " at " << c.value;
    }

    // A value-to-text function gets the proportion without a step; the mapper still names the 128 steps.
    juce::Slider slider;
    slider.setRange (0.0, 1.0);
    KnobListeningValueLabel label;
    label.linkSlider (&slider);
    // No proportion can be -1, so this value would reveal a function that was never called.
    float seen = -1.0f;
    label.valueToText = [&seen] (float v)
    {
        seen = v;
        return juce::String (v, 3);
    };
    slider.setValue (0.501, juce::sendNotificationSync);
    EXPECT_FLOAT_EQ (seen, 0.501f);
    // Without a function the label goes back to its mapper.
    label.valueToText = nullptr;
    label.setTextToValueMapper (Sorvik::ParameterTextToValueMapper (0, 2, "", 0.0f, 128.0f));
    // Here the step can be seen: 0.501 * 128 = 64.128 would read 64.13 at two decimals, but the
    // mapper gets 64/128 and shows 64.00.
    EXPECT_EQ (label.getText(), "64.00");
}

TEST (VectorVerticalMeter, SnapsToItsStepsFillsFromTheChosenEdgeAndMarksOverRange)
{
    VectorVerticalMeter meter (juce::Colours::black, 10, "Meter");
    meter.setSize (4, 100);

    // With 10 steps the level goes to the nearest tenth: 0.44 to 0.4 and 0.46 to 0.5. A level
    // below 0 lights nothing.
    for (const auto& [level, lit] : { std::pair { 0.44f, 0.4f }, { 0.46f, 0.5f }, { -1.0f, 0.0f }, { 1.0f, 1.0f } })
    {
        meter.setLevel (level);
        EXPECT_FLOAT_EQ (meter.getLitProportion(), lit) << level;
        // Only the drawn part is stepped and limited; getLevel returns the number as it was set,
        // even -1.
        EXPECT_EQ (meter.getLevel(), level) << "stored unchanged";
    }

    meter.setLevel (0.3f);
    auto painted = paintOf (meter);
    // At 0.3 the lowest 30 of the 100 rows are lit, from row 70 down, so row 95 is lit and row 5
    // is not.
    EXPECT_EQ (painted.getPixelAt (1, 95), meter.litColour);
    EXPECT_EQ (painted.getPixelAt (1, 5), juce::Colours::black);

    meter.topDown = true;
    painted = paintOf (meter);
    // The same level now fills rows 0 to 29, so the row that was dark before is lit.
    EXPECT_EQ (painted.getPixelAt (1, 5), meter.litColour);

    meter.setLevel (1.5f);
    painted = paintOf (meter);
    // A level above 1 counts as over range. Row 50, beyond the lit part at 0.3, now has the
    // over-range colour.
    EXPECT_EQ (painted.getPixelAt (1, 50), meter.overRangeColour);
}

TEST (ModuleLabels, UseInterBoldAtTheirShareOfTheHeight)
{
    CustomModuleGUILabel caption ("ATTACK");
    ModuleHeaderLabel title ("GATE");
    // The sizes are set before the fonts are read, because the font height follows the label's
    // height.
    caption.setSize (80, 30);
    title.setSize (120, 48);

    // The shares give round heights: 30 * 0.5666667 is 17 and 48 * 0.4166667 is 20.
    EXPECT_NEAR (caption.getFont().getHeight(), 30.0f * 0.5666667f, 1e-3f);
    EXPECT_NEAR (title.getFont().getHeight(), 48.0f * 0.4166667f, 1e-3f);
    EXPECT_EQ (caption.getFont().getTypefaceName(), FontsLookAndFeel::getBoldFont().getTypefaceName());
    EXPECT_FLOAT_EQ (caption.getFont().getExtraKerningFactor(), 0.05f);
    EXPECT_FLOAT_EQ (title.getFont().getExtraKerningFactor(), 0.1f);
    EXPECT_EQ (title.getName(), "GATE");
    EXPECT_EQ (caption.findColour (juce::Label::textColourId), juce::Colour (0xff9f9fa2));
    EXPECT_EQ (caption.getJustificationType(), juce::Justification::centred);
}

TEST (FilmStripDetentKnob, SnapsToTheWholeNumbersOfItsRangeAndDrawsTheSnappedFrame)
{
    FilmStripDetentKnob knob (CustomImageCache::getImage ("KnobModuleRow3.png"), 111, "Bits");
    // The knob's own value still runs from 0 to 1; this range only says where the stops lie. From
    // 2 to 16 there are 15 whole numbers, 1/14 apart.
    knob.setSnapRange (2.0, 16.0);

    // v = 0.5: 2 + 7 = 9 -> 7/14; v = 0.53: 9.42 -> 9; v = 0.54: 9.56 -> 10 -> 8/14.
    for (const auto& [v, snapped] : { std::pair { 0.0, 0.0 },
                                      { 0.5, 0.5 },
                                      { 0.53, 0.5 },
                                      { 0.54, 8.0 / 14.0 },
                                      { 1.0, 1.0 },
                                      { 0.0357, 0.0 },
                                      { 0.0358, 1.0 / 14.0 } })
        EXPECT_NEAR (knob.snapNormalised (v), snapped, 1e-12) << v;

    // snapValue is the hook that JUCE's slider calls on a drag, so it has to agree with
    // snapNormalised.
    EXPECT_NEAR (knob.snapValue (0.54, juce::Slider::absoluteDrag), 8.0 / 14.0, 1e-12) << "a drag snaps";

    // The frame drawn is the snapped value's: 0.53 draws the frame of 0.5.
    FilmStripKnob plain (CustomImageCache::getImage ("KnobModuleRow3.png"), 111, false, "Plain");
    // setValue does not pass through snapValue, so the knob may hold 0.53, and the painting has to
    // choose the snapped frame itself.
    knob.setValue (0.53, juce::dontSendNotification);
    plain.setValue (0.5, juce::dontSendNotification);
    // Both knobs get the same size so that equal coordinates mean the same spot of the frame.
    knob.setSize (plain.getWidth(), plain.getHeight());
    const auto drawn = paintOf (knob), expected = paintOf (plain);
    EXPECT_EQ (drawn.getPixelAt (20, 20), expected.getPixelAt (20, 20));
    EXPECT_EQ (drawn.getPixelAt (48, 10), expected.getPixelAt (48, 10));
}

TEST (ComboBoxWithButton, FillsItsBoundsWithBothAndReportsASelectionChange)
{
    ComboBoxWithButton widget;
    widget.setSize (100, 24);
    EXPECT_EQ (widget.button.getBounds(), widget.getLocalBounds());
    EXPECT_EQ (widget.comboBox.getBounds(), widget.getLocalBounds());
    // The property is the text "true" and not a boolean, which JUCE would turn into the string
    // "1".
    EXPECT_EQ (widget.button.getProperties()["DisableMouseOverlay"].toString(), "true");

    int changes = 0;
    // Set before the items are added, so the single change expected below also shows that filling
    // the list reports nothing.
    widget.onSelectionChange = [&] { ++changes; };
    widget.comboBox.addItemList ({ "A", "B" }, 1);
    // The ids start at 1, so 2 selects B. The synchronous notification makes the count ready to
    // check on the next line.
    widget.comboBox.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (changes, 1);
}

TEST (ImageClippingIndicator, AClickPutsItAndItsLinkedLightsOut)
{
    // No picture is given, so the indicator has to paint something visible from its colour alone.
    ImageClippingIndicator left (nullptr, juce::Colours::red), right (nullptr, juce::Colours::red);
    // The list holds plain pointers, so a linked light has to outlive its use here. The link is
    // one-way: left knows right, but right does not know left.
    left.linkedLights.push_back (&right);
    left.lit = right.lit = true;
    left.setSize (10, 10);
    EXPECT_GT (paintOf (left).getPixelAt (5, 5).getAlpha(), 0);

    left.mouseUp (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f,
                                    0.0f, &left, &left, juce::Time(), {}, juce::Time(), 1, false));
    EXPECT_FALSE (left.lit);
    EXPECT_FALSE (right.lit);
    // The same point was painted while the light was lit, so alpha 0 now means that an unlit
    // indicator draws nothing there.
    EXPECT_EQ (paintOf (left).getPixelAt (5, 5).getAlpha(), 0);
}
} // namespace
