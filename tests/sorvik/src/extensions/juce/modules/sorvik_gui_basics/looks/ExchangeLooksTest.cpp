// The exchange's looks: the family tree, the colours each sets, the sort box's chevrons and arrows by its flags
// (narrow and disabled boxes too), the search field's open-menu shape, the text buttons' backgrounds and fonts by
// their properties, the profile text fields at their view's scale, and the shared instances' lifetime.

#include "GuiTestSupport.h"

#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingMixin.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/GlobalSearchComponentTextEditorLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/PopupAlertsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/VexmoorDiscoverBrowserButtonLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/VexmoorSortLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/VexmoorTextEditorLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/VexmoorUserProfileFollowBtnLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/VexmoorUserProfileLookAndFeel.h"

#include <type_traits>

namespace
{
using namespace kestrune::test;
using namespace Sorvik::juce_ext;

// Checks the looks by calling their drawing and font methods directly and reading back pixels,
// heights and colours, so hover and press are plain arguments and no mouse is involved. The tests
// run over tables of cases, mostly with a fresh component per case so that properties do not carry
// over. Probe points are chosen where one shape is solid and its alternative is absent. Shared
// looks come as shared pointers and end with their last holder, so a test keeps its pointer as
// long as it uses the look, and a component given one has it taken off again.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new GuiEnvironment);

// Checked at compile time: a changed base class stops the build here, before any drawing changes
// unnoticed.
static_assert (std::is_base_of_v<ActivationComponentsLookAndFeel, VexmoorLookAndFeelImpl>);
static_assert (std::is_base_of_v<VexmoorLookAndFeelImpl, VexmoorLookAndFeel>);
static_assert (std::is_base_of_v<VexmoorLookAndFeel, VexmoorTextEditorLookAndFeel>);
static_assert (std::is_base_of_v<VexmoorLookAndFeelImpl, VexmoorSortLookAndFeel>);
static_assert (std::is_base_of_v<VexmoorLookAndFeelImpl, GlobalSearchComponentTextEditorLookAndFeel>);
static_assert (std::is_base_of_v<VexmoorLookAndFeelImpl, PopupAlertsLookAndFeel>);
// These three stay outside the font look's tree, so they inherit none of its overrides. A face in
// common, such as the profile look's regular one, comes from the static font functions.
static_assert (! std::is_base_of_v<FontsLookAndFeel, VexmoorDiscoverBrowserButtonLookAndFeel>);
static_assert (! std::is_base_of_v<FontsLookAndFeel, VexmoorUserProfileFollowBtnLookAndFeel>);
static_assert (! std::is_base_of_v<FontsLookAndFeel, VexmoorUserProfileLookAndFeel>);
static_assert (! std::is_copy_constructible_v<VexmoorLookAndFeel>);

TEST (ExchangeLooks, EachSetsItsColours)
{
    // The table below keeps references into these looks, so the pointers have to stay alive until
    // the loop is done.
    const auto text = VexmoorTextEditorLookAndFeel::getSharedInstance();
    const auto sort = VexmoorSortLookAndFeel::getSharedInstance();
    const auto button = VexmoorDiscoverBrowserButtonLookAndFeel::getSharedInstance();
    const auto follow = VexmoorUserProfileFollowBtnLookAndFeel::getSharedInstance();
    const auto profile = VexmoorUserProfileLookAndFeel::getSharedInstance();

    struct Case
    {
        const char* what;
        juce::LookAndFeel& look;
        int colourId;
        // Alpha comes first: 0xbfffffff is white at 191 of 255, about 75 percent, and 0x00000000
        // draws nothing.
        juce::uint32 argb;
    };

    // The scroll bar row has no literal: it takes its value from VexmoorLookAndFeel at run time,
    // so the two looks must agree whatever that colour is.
    const Case cases[] = {
        { "search bar background", *text, juce::TextEditor::backgroundColourId, 0xff202020 },
        { "search bar text", *text, juce::TextEditor::textColourId, 0xbfffffff },
        { "search bar highlight", *text, juce::TextEditor::highlightColourId, 0xbfffffff },
        { "search bar highlighted text", *text, juce::TextEditor::highlightedTextColourId, 0xbfffffff },
        { "search bar outline", *text, juce::TextEditor::outlineColourId, 0x00000000 },
        { "search bar focused outline", *text, juce::TextEditor::focusedOutlineColourId, 0x00000000 },
        { "search bar shadow", *text, juce::TextEditor::shadowColourId, 0x00000000 },
        { "sort background", *sort, juce::ComboBox::backgroundColourId, 0x00000000 },
        { "sort text", *sort, juce::ComboBox::textColourId, 0xffffffff },
        { "sort outline", *sort, juce::ComboBox::outlineColourId, 0xff4c4c4c },
        { "sort button", *sort, juce::ComboBox::buttonColourId, 0x00000000 },
        { "sort focused outline", *sort, juce::ComboBox::focusedOutlineColourId, 0xff4c4c4c },
        { "browser button", *button, juce::TextButton::buttonColourId, 0xff1a1a1a },
        { "browser button on", *button, juce::TextButton::buttonOnColourId, 0xff1a1a1a },
        { "browser button text", *button, juce::TextButton::textColourOffId, 0xffffffff },
        { "browser button text on", *button, juce::TextButton::textColourOnId, 0xffffffff },
        { "follow", *follow, juce::TextButton::buttonColourId, 0xffffffff },
        { "follow on", *follow, juce::TextButton::buttonOnColourId, 0xff222222 },
        { "follow text", *follow, juce::TextButton::textColourOffId, 0xff272727 },
        { "follow text on", *follow, juce::TextButton::textColourOnId, 0xffffffff },
        { "profile button", *profile, juce::TextButton::buttonColourId, 0x0bffffff },
        { "profile button on", *profile, juce::TextButton::buttonOnColourId, 0x00000000 },
        { "profile box outline", *profile, juce::ComboBox::outlineColourId, 0x00000000 },
        { "profile scroll bar thumb", *profile, juce::ScrollBar::thumbColourId,
          VexmoorLookAndFeel::getInstance().findColour (juce::ScrollBar::thumbColourId).getARGB() },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.look.findColour (c.colourId).getARGB(), c.argb) << c.what;

    // Comparing addresses shows that repeated calls return one object and not equal copies.
    EXPECT_EQ (&VexmoorLookAndFeel::getInstance(), &VexmoorLookAndFeel::getInstance());
    // Both colours start as transparent black. The drawing tests further down assign the one they
    // need before they draw.
    GlobalSearchComponentTextEditorLookAndFeel search;
    EXPECT_EQ (search.mArrowColour.getARGB(), 0u);
    EXPECT_EQ (search.mSeparatorColour.getARGB(), 0u);
}

TEST (ExchangeLooks, SharedInstancesLiveWhileHeldAndAreRebuiltAfterwards)
{
    // Takes the getter itself, so one body serves looks of different types; element_type recovers
    // the look's class from the returned pointer.
    const auto check = [] (auto get, const char* what)
    {
        SCOPED_TRACE (what);
        auto first = get();
        auto second = get();
        ASSERT_NE (first, nullptr);
        EXPECT_EQ (first, second) << "two holders share one instance";

        // The weak pointer watches the instance without counting as a holder.
        std::weak_ptr<typename decltype (first)::element_type> watch = first;
        first.reset();
        EXPECT_FALSE (watch.expired()) << "alive while one holder is left";
        second.reset();
        EXPECT_TRUE (watch.expired()) << "gone with the last holder";

        const auto rebuilt = get();
        ASSERT_NE (rebuilt, nullptr);
        // An expired weak pointer never becomes valid again, even if the new look is allocated at
        // the old address. Comparing raw addresses could not tell the two apart.
        EXPECT_TRUE (watch.expired()) << "a new instance, not the old one back";
        EXPECT_EQ (rebuilt, get());
    };

    // The expiry checks need these local pointers to be the only holders. A static or leaked
    // shared pointer to one of these looks elsewhere in the program would make them fail.
    check (&VexmoorTextEditorLookAndFeel::getSharedInstance, "search bar");
    check (&VexmoorSortLookAndFeel::getSharedInstance, "sort");
    check (&VexmoorDiscoverBrowserButtonLookAndFeel::getSharedInstance, "browser button");
    check (&VexmoorUserProfileFollowBtnLookAndFeel::getSharedInstance, "follow");
    check (&VexmoorUserProfileLookAndFeel::getSharedInstance, "profile");
    check (&ActivationComponentsLookAndFeel::getSharedInstance, "creator popups");
}

TEST (ActivationComponentsLookAndFeel, TheDarkTextOptionColoursTextButtonsByTheirState)
{
    struct Case
    {
        bool darkText, hovered, down;
        // A plate of 0 means that the plate is not checked for that case.
        juce::uint32 text, plate;
    };

    // Without the option JUCE draws: the button's own off-text colour on its own plate (which JUCE shades under the
    // mouse, so the plate is not read then). With it, dark text on the light plate while hovered and not pressed,
    // white text otherwise. The plate is read at the left edge, where no text is.
    const juce::uint32 ownText = 0xff00ff00, ownPlate = 0xff404040; // grey: JUCE scales the saturation
    const Case cases[] = {
        { false, false, false, ownText, ownPlate },
        { false, true, false, ownText, 0 },
        { true, false, false, 0xffffffff, ownPlate },
        { true, true, false, 0xff272727, ActivationComponentsLookAndFeel::hoveredPlateColour },
        { true, true, true, 0xffffffff, 0 },
        { true, false, true, 0xffffffff, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.darkText ? "dark text" : "plain") + (c.hovered ? " hovered" : "")
                      + (c.down ? " down" : ""));
        ActivationComponentsLookAndFeel look;
        look.setDarkText (c.darkText);

        // Wide, heavy letters leave enough fully covered pixels to count; thin strokes would be
        // mostly blended edges.
        juce::TextButton button ("MMMMMMMM");
        button.setSize (160, 40);
        button.setColour (juce::TextButton::textColourOffId, juce::Colour (ownText));
        button.setColour (juce::TextButton::buttonColourId, juce::Colour (ownPlate));
        // With the dark text option this gives a font of 0.6 × 40 × 1.0 = 24 pixels, past the
        // usual cap of 14. Without the option the property is ignored.
        button.getProperties().set ("TextButtonFontProportion", 1.0);

        // The background has to be drawn first, since the text goes over it in the same image.
        const auto image = drawn (160, 40,
                                  [&] (juce::Graphics& g)
                                  {
                                      look.drawButtonBackground (g, button, juce::Colour (ownPlate), c.hovered, c.down);
                                      look.drawButtonText (g, button, c.hovered, c.down);
                                  });

        // Glyph shapes depend on the font, so pixels close to the text colour are counted over the
        // middle of the button instead of probing one fixed point.
        EXPECT_GT (countNear (image, { 20, 10, 120, 20 }, juce::Colour (c.text), 2), 20) << "text pixels";
        if (c.plate != 0)
        {
            EXPECT_GT (countNear (image, { 4, 18, 6, 4 }, juce::Colour (c.plate), 2), 0) << "plate at the left edge";
        }
    }
}

TEST (ActivationComponentsLookAndFeel, OnlyTheDarkTextOptionReadsTheFontProportion)
{
    struct Case
    {
        bool darkText;
        // A void value leaves the property unset, which is a case of its own beside a value of the
        // wrong type.
        juce::var proportion;
        float height;
    };

    // Button height 50. Plain: JUCE's min (16, 0.6 × 50) whatever the property. Dark text: min (14, 0.6 × 50) in
    // the semi-bold face, or 0.622 × 0.6 × 50 uncapped from a double proportion (an int does not count).
    const Case cases[] = {
        { false, {}, 16.0f }, { false, 0.622, 16.0f },         { true, {}, 14.0f },
        { true, 2, 14.0f },   { true, 0.622, 0.622f * 30.0f }, { true, 1.25, 37.5f },
    };

    for (const auto& c : cases)
    {
        ActivationComponentsLookAndFeel look;
        look.setDarkText (c.darkText);
        juce::TextButton button ("Start earning");
        button.setSize (100, 50);
        if (! c.proportion.isVoid())
            button.getProperties().set ("TextButtonFontProportion", c.proportion);

        // With the option on, 0.622 gives 0.622 × 30 = 18.66 and 1.25 gives 37.5, both beyond the
        // cap of 14, while the int 2 falls back to 14.
        const auto font = look.getTextButtonFont (button, 50);
        EXPECT_FLOAT_EQ (font.getHeight(), c.height) << c.darkText << " " << c.proportion.toString();
        // The face is compared only with the option on, since the plain font is left to JUCE.
        if (c.darkText)
        {
            EXPECT_EQ (font.getTypefaceName(), FontsLookAndFeel::getSemiBoldFont().getTypefaceName());
        }
    }
}

/** A sort box of that size with its flags, painted; the arrows in pure red so they stand out. */
juce::Image paintSortBox (int width, int height, const juce::var& choice, const juce::var& sort, bool enabled = true)
{
    // Held for the whole function, because the box does not own the look it is given.
    const auto look = VexmoorSortLookAndFeel::getSharedInstance();
    juce::ComboBox box ("Sort");
    box.setLookAndFeel (look.get());
    // A colour set on the component takes precedence over the one in its look, so the shared
    // instance stays unchanged for other users.
    box.setColour (juce::ComboBox::arrowColourId, juce::Colour (0xffff0000));
    box.setSize (width, height);
    // Void means that the property is not set at all, which differs from setting it to false.
    if (! choice.isVoid())
        box.getProperties().set ("DrawChoiceArrows", choice);
    if (! sort.isVoid())
        box.getProperties().set ("DrawSortArrows", sort);
    box.setEnabled (enabled);
    auto image = paintOf (box);
    // Taken off before the pointer above is released, which may end the look; the box must not
    // refer to it after that.
    box.setLookAndFeel (nullptr);
    return image;
}

/** The alpha of the arrow stroke at a pixel (red pixels only), 0 when none is drawn there. */
int arrowAlphaAt (const juce::Image& image, juce::Point<int> at)
{
    const auto p = image.getPixelAt (at.x, at.y);
    // Red has to outweigh green clearly. White text (255 against 775) and the grey outline (76
    // against 238) both fail the test, as does an empty pixel, while pure red passes.
    return p.getRed() > 3 * p.getGreen() + 10 ? (int) p.getAlpha() : 0;
}

TEST (VexmoorSortLookAndFeel, DrawsChevronsOrSortArrowsByTheBoxFlags)
{
    // A box 130 pixels high has an arrow unit u of 2 and strokes 4 pixels wide. Chevrons: x0 = max(W - 66, 0), the
    // lower chevron's left stroke from (x0, 72) to (x0 + 12, 84). Sort arrows: x1 = max(W - 80, 0) + 11, the up
    // arrow's shaft at x1 from y 78 up to 46, the down arrow's at x1 + 24 from 52 down to 84.
    struct Case
    {
        const char* what;
        int width;
        juce::var choice, sort;
        bool chevrons, arrows;
    };

    // The flags count as a bool or as the text "true"; an int 1 does not switch them on. When both
    // flags are set only the chevrons are drawn.
    const Case cases[] = {
        { "neither", 300, {}, {}, false, false },
        { "choice arrows", 300, true, {}, true, false },
        { "sort arrows", 300, {}, true, false, true },
        { "both: the chevrons win", 300, true, true, true, false },
        { "the text \"true\" counts", 300, "true", {}, true, false },
        { "\"false\" does not", 300, "false", "false", false, false },
        { "an int does not", 300, 1, 1, false, false },
        { "narrow box: chevrons from x = 0", 40, true, {}, true, false },
        { "narrow box: sort arrows from x = 5.5 u", 40, {}, true, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const auto image = paintSortBox (c.width, 130, c.choice, c.sort);
        // Repeats the clamped positions from above: a width of 300 gives x0 = 234 and x1 = 231, a
        // width of 40 gives 0 and 11.
        const auto x0 = juce::jmax (c.width - 66, 0);
        const auto x1 = juce::jmax (c.width - 80, 0) + 11;

        // The probe is the midpoint of the lower chevron's left stroke, well inside its four
        // pixels. Comparing with the flag checks both presence and absence.
        EXPECT_EQ (arrowAlphaAt (image, { x0 + 6, 78 }) == 255, c.chevrons);
        EXPECT_EQ (arrowAlphaAt (image, { x1, 60 }) == 255, c.arrows);
        // The down arrow's shaft, 24 pixels to the right; y 66 lies between its ends at 52 and 84.
        EXPECT_EQ (arrowAlphaAt (image, { x1 + 24, 66 }) == 255, c.arrows);
        EXPECT_EQ (arrowAlphaAt (image, { x1, 92 }), 0) << "nothing below the up arrow's shaft";

        // The pill's outline in 0xff4c4c4c along its top edge, whatever the flags.
        EXPECT_GT (countNear (image, { c.width / 2 - 2, 0, 4, 1 }, juce::Colour (0xff4c4c4c), 40), 0);
    }

    // The stroke begins at (0, 72), so a pixel beside that point is inked only if the position was
    // clamped to 0 and did not go negative (40 - 66 = -26).
    const auto narrow = paintSortBox (40, 130, true, {});
    EXPECT_GT (arrowAlphaAt (narrow, { 1, 73 }), 0) << "the chevrons start at the left edge";
}

TEST (VexmoorSortLookAndFeel, ADisabledBoxDrawsItsArrowsAtHalfAlpha)
{
    const auto enabled = paintSortBox (300, 130, true, {}, true);
    const auto disabled = paintSortBox (300, 130, true, {}, false);
    // The same stroke midpoint as in the flag test: x0 + 6 = 240 and y = 78.
    const juce::Point<int> onStroke { 300 - 66 + 6, 65 + 13 };

    EXPECT_EQ (arrowAlphaAt (enabled, onStroke), 255);
    // Half of 255 is 127.5; the tolerance absorbs the rounding in blending.
    EXPECT_NEAR (arrowAlphaAt (disabled, onStroke), 128, 2);
}

TEST (VexmoorSortLookAndFeel, FontsAndTextFollowTheBoxHeight)
{
    const auto look = VexmoorSortLookAndFeel::getSharedInstance();
    juce::ComboBox box;
    juce::Label label;

    // The font height is proportional to the box height, about 0.3751 per pixel: 36 gives 13.504,
    // 72 gives twice that and 32 gives 12.0036.
    for (const auto& [height, font] : { std::pair { 36, 13.504f }, { 72, 27.008f }, { 32, 12.0036f } })
    {
        box.setSize (134, height);
        EXPECT_NEAR (look->getComboBoxFont (box).getHeight(), font, 0.01f) << height;
        // Sets the label's bounds, justification and font together. The label is reused, so each
        // pass must overwrite what the previous height left behind.
        look->positionComboBoxText (box, label);
        // The label keeps the full box width and loses a pixel at top and bottom: a box 36 high
        // gives a label 34 high.
        EXPECT_EQ (label.getBounds(), juce::Rectangle<int> (1, 1, 134, height - 2));
        EXPECT_EQ (label.getJustificationType(), juce::Justification::centred);
        EXPECT_NEAR (label.getFont().getHeight(), font, 0.01f);
    }

    // The popup has no box to measure, so its font is fixed at the size that belongs to a box 36
    // pixels high.
    EXPECT_NEAR (look->getPopupMenuFont().getHeight(), 13.504f, 0.001f);
    EXPECT_EQ (look->getComboBoxFont (box).getTypefaceName(), FontsLookAndFeel::getRegularFont().getTypefaceName());
}

TEST (GlobalSearchComponentTextEditorLookAndFeel, AnOpenMenuSquaresTheLowerCornersAndDrawsTheSeparator)
{
    struct Case
    {
        const char* what;
        juce::var menuIsOpen;
        bool open;
    };

    // Whoever sets the property must write a bool or exactly "true" in lower case; "TRUE" and the
    // int 1 leave the field in its closed shape.
    const Case cases[] = {
        { "no property", {}, false }, { "\"false\"", "false", false }, { "\"true\"", "true", true },
        { "bool true", true, true },  { "\"TRUE\"", "TRUE", false },   { "an int", 1, false },
    };

    // A local look, so the separator colour set here cannot leak into another test.
    GlobalSearchComponentTextEditorLookAndFeel look;
    look.mSeparatorColour = juce::Colour (0xff00ff00);
    // Blue for the field and green for the separator keep the two apart when pixels are compared.
    const juce::Colour field (0xff0000ff);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        juce::TextEditor editor;
        editor.setColour (juce::TextEditor::backgroundColourId, field);
        if (! c.menuIsOpen.isVoid())
            editor.getProperties().set ("MenuIsOpen", c.menuIsOpen);

        // 200 x 40: the separator runs from x 10 to 190 at y int(0.9 × 40) = 36.
        const auto image =
            drawn (200, 40, [&] (juce::Graphics& g) { look.fillTextEditorBackground (g, 200, 40, editor); });
        // This pixel lies outside a rounded corner, so it holds the field colour only once the
        // corner is squared.
        EXPECT_EQ (image.getPixelAt (1, 39).getARGB() == field.getARGB(), c.open) << "lower left corner";
        EXPECT_EQ (image.getPixelAt (198, 39).getARGB() == field.getARGB(), c.open) << "lower right corner";
        EXPECT_NE (image.getPixelAt (1, 1).getARGB(), field.getARGB()) << "the upper corners stay round";
        // An open menu colours the whole run from x 10 to 190, which is 180 pixels.
        EXPECT_EQ (countNear (image, { 10, 36, 180, 1 }, look.mSeparatorColour, 2), c.open ? 180 : 0);
        EXPECT_EQ (countNear (image, { 0, 35, 200, 1 }, look.mSeparatorColour, 2), 0) << "one pixel high";
    }
}

TEST (GlobalSearchComponentTextEditorLookAndFeel, TreeTrianglesPointRightOrDownAndFadeUnderTheMouse)
{
    GlobalSearchComponentTextEditorLookAndFeel look;
    // Half-transparent on purpose: the alphas read below come from the drawing code and not from
    // the colour that was set.
    look.mArrowColour = juce::Colour (0x80ff0000);

    // Area 40 x 40: the triangle fits the 30-pixel square at (5, 5). Closed, it points right from x 12.5 to 27.5
    // over the square's full height; open, it points down from y 12.5 to 27.5 over its full width.
    const auto draw = [&] (bool open, bool over)
    {
        return drawn (40, 40,
                      [&] (juce::Graphics& g) {
                          look.drawTreeviewPlusMinusBox (g, { 0, 0, 40, 40 }, {}, open, over);
                      });
    };

    // Two probes tell the directions apart. Pixel (14, 28) lies inside the right-pointing triangle
    // and just below the tip of the down-pointing one; pixel (8, 14) lies inside the wide top of
    // the second and left of the first.
    const auto closed = draw (false, false);
    const auto opened = draw (true, false);
    const auto hovered = draw (false, true);

    EXPECT_EQ (closed.getPixelAt (14, 28).getAlpha(), 255) << "the arrow colour at full alpha";
    EXPECT_EQ (closed.getPixelAt (8, 14).getAlpha(), 0);
    EXPECT_EQ (opened.getPixelAt (8, 14).getAlpha(), 255);
    EXPECT_EQ (opened.getPixelAt (14, 28).getAlpha(), 0);
    // 0xb2 is 178 of 255, about 70 percent.
    EXPECT_EQ (hovered.getPixelAt (14, 28).getAlpha(), 0xb2);
    EXPECT_LT (drawn (10, 10, [&] (juce::Graphics& g) { look.drawTreeviewPlusMinusBox (g, {}, {}, true, false); })
                   .getPixelAt (0, 0)
                   .getAlpha(),
               255)
        << "an empty area draws the unit triangle, under a pixel";
}

TEST (VexmoorDiscoverBrowserButtonLookAndFeel, DrawsItsOwnColourWhateverIsPassed)
{
    struct Case
    {
        // With both set the changes combine: 26 is brightened to 30, then darkened to 29 and 28,
        // which is 0x1c.
        bool hovered, down;
        juce::uint32 centre;
    };

    // 0x1a brightened by 0.02: 255 - 229 / 1.02 = 30.49; darkened twice: 26 / 1.02 / 1.02 → 25 → 24.
    const Case cases[] = {
        { false, false, 0xff1a1a1a },
        { true, false, 0xff1e1e1e },
        { false, true, 0xff181818 },
        { true, true, 0xff1c1c1c },
    };

    const auto look = VexmoorDiscoverBrowserButtonLookAndFeel::getSharedInstance();
    juce::TextButton button ("Show all");
    button.setSize (120, 40);
    // Red is set on the button and also passed as the background argument. Neither may show, since
    // the centre pixels are derived from the look's own 0xff1a1a1a.
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::red);

    for (const auto& c : cases)
    {
        const auto image = drawn (120, 40,
                                  [&] (juce::Graphics& g)
                                  { look->drawButtonBackground (g, button, juce::Colours::red, c.hovered, c.down); });
        EXPECT_EQ (image.getPixelAt (60, 20).getARGB(), c.centre) << c.hovered << c.down;
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "a pill: the corners are round";
    }
}

TEST (ExchangeLooks, TheTextButtonFontProportionCountsOnlyAsADouble)
{
    struct Case
    {
        const char* what;
        juce::var proportion;
        float browserAndProfile, alert, plateHeight;
    };

    // Button 100 x 50: fonts at 0.6 × 50 × p; the plate 0.8 × p of the height (0.8 × 50 × 1.25 = 50).
    const Case cases[] = {
        { "absent", {}, 30.0f, 14.0f, 40.0f },
        { "an int", 2, 30.0f, 14.0f, 40.0f },
        { "a double", 1.25, 37.5f, 37.5f, 50.0f },
    };

    const auto browser = VexmoorDiscoverBrowserButtonLookAndFeel::getSharedInstance();
    const auto profile = VexmoorUserProfileLookAndFeel::getSharedInstance();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // A new button for each case keeps a proportion set earlier from reaching the next one.
        juce::TextButton button ("Follow");
        button.setSize (100, 50);
        if (! c.proportion.isVoid())
            button.getProperties().set ("TextButtonFontProportion", c.proportion);

        EXPECT_FLOAT_EQ (browser->getTextButtonFont (button, 50).getHeight(), c.browserAndProfile);
        EXPECT_FLOAT_EQ (profile->getTextButtonFont (button, 50).getHeight(), c.browserAndProfile);
        // The alert look caps its font at 14 unless a double proportion is set: min (14, 30) = 14,
        // but 0.6 × 50 × 1.25 = 37.5 is taken uncapped.
        EXPECT_FLOAT_EQ (PopupAlertsLookAndFeel::getInstance().getTextButtonFont (button, 50).getHeight(), c.alert);
        EXPECT_EQ (profile->getTextButtonFont (button, 50).getTypefaceName(),
                   FontsLookAndFeel::getRegularFont().getTypefaceName());

        // The plate behind the text, in green over a transparent pill.
        button.getProperties().set ("FillTextBackgroundColour", (juce::int64) 0xff00ff00);
        // The pill colour passed in is fully transparent, so whatever green is found comes from
        // the plate.
        const auto image =
            drawn (100, 50,
                   [&] (juce::Graphics& g)
                   { profile->drawButtonBackground (g, button, juce::Colour (0x00000000), false, false); });
        // Counts the plate's height down the middle column; a proportion of 1.25 makes it fill all
        // 50 rows.
        int rows = 0;
        for (int y = 0; y < 50; ++y)
            rows += image.getPixelAt (50, y).getGreen() > 100 ? 1 : 0;
        // One row of tolerance allows for partly covered rows at the plate's ends.
        EXPECT_NEAR (rows, c.plateHeight, 1.0f);
        // 0xcc is 204, or 0.8 × 255: the plate is drawn at 80 percent although the property holds
        // an opaque green.
        EXPECT_EQ (image.getPixelAt (50, 25).getAlpha(), 0xcc);
    }

    // juce::var keeps int and int64 apart. An opaque colour such as 0xff00ff00 (4278255360) is too
    // large for a signed 32-bit int, so it has to be stored as juce::int64, as in the loop above.
    juce::TextButton intColour;
    intColour.setSize (100, 50);
    intColour.getProperties().set ("FillTextBackgroundColour", (int) 0x0000ff00);
    const auto image = drawn (100, 50,
                              [&] (juce::Graphics& g) {
                                  profile->drawButtonBackground (g, intColour, juce::Colour (0x00000000), false, false);
                              });
    EXPECT_EQ (image.getPixelAt (50, 25).getAlpha(), 0) << "a 32-bit colour is not the property's type";
}

TEST (VexmoorUserProfileFollowBtnLookAndFeel, FadesWhenHoveredAndHalfWhenDisabled)
{
    struct Case
    {
        bool enabled, hovered, down;
        int alpha;
    };

    // Hovering gives 0.85 × 255 = 216.75, so 217, and disabling gives half, 128. A disabled button
    // does not fade further under the mouse, and a press alone changes nothing.
    const Case cases[] = {
        { true, false, false, 255 },  { true, true, false, 217 },  { true, false, true, 255 },
        { false, false, false, 128 }, { false, true, false, 128 },
    };

    const auto look = VexmoorUserProfileFollowBtnLookAndFeel::getSharedInstance();

    for (const auto& c : cases)
    {
        juce::TextButton button ("Follow");
        button.setSize (100, 40);
        button.setEnabled (c.enabled);
        const auto image = drawn (100, 40,
                                  [&] (juce::Graphics& g)
                                  { look->drawButtonBackground (g, button, juce::Colours::white, c.hovered, c.down); });
        EXPECT_NEAR (image.getPixelAt (50, 20).getAlpha(), c.alpha, 1) << c.enabled << c.hovered << c.down;
    }
}

TEST (VexmoorUserProfileLookAndFeel, ButtonAlphaFollowsTheStateAndCaps)
{
    struct Case
    {
        // Pressed replaces hovered instead of adding to it: with both set the alpha is 11 × 3.5,
        // not 11 × 2 × 3.5. A disabled button still reacts to the mouse, 6 becoming 12.
        bool enabled, hovered, down;
        int alpha;
    };

    // 0x0b = 11: × 2 hovered, × 3.5 pressed (38.5 → 39 rounded), half when disabled (5.5 → 6).
    const Case cases[] = {
        { true, false, false, 11 }, { true, true, false, 22 },  { true, true, true, 39 },
        { false, false, false, 6 }, { false, true, false, 12 },
    };

    const auto look = VexmoorUserProfileLookAndFeel::getSharedInstance();

    for (const auto& c : cases)
    {
        juce::TextButton button ("Edit");
        button.setSize (100, 40);
        button.setEnabled (c.enabled);
        const auto image =
            drawn (100, 40,
                   [&] (juce::Graphics& g)
                   { look->drawButtonBackground (g, button, juce::Colour (0x0bffffff), c.hovered, c.down); });
        // A tolerance of one level covers the order in which halving, scaling and rounding take
        // place.
        EXPECT_NEAR (image.getPixelAt (50, 20).getAlpha(), c.alpha, 1) << c.enabled << c.hovered << c.down;
    }
}

TEST (VexmoorUserProfileLookAndFeel, TextFieldsTakeTheScaleOfTheViewAroundThem)
{
    const auto look = VexmoorUserProfileLookAndFeel::getSharedInstance();

    struct Case
    {
        const char* what;
        double factor; // 0: no auto-scaling ancestor
        bool enabled;
        int outlineRows;
    };

    const Case cases[] = {
        { "outside any view: a one-pixel outline", 0.0, true, 1 },
        { "in a view of scale 2: two pixels", 2.0, true, 2 },
        { "disabled: no outline", 2.0, false, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Both possible parents are declared before the editor, so the editor is destroyed first
        // and unlinks itself from a parent that still exists.
        juce::Component plainParent;
        AutoScalingMixin<juce::Component> view;
        // In the case with factor 0 the editor goes under plainParent, so this zero is never used
        // as a scale.
        view.mScaleFactor = c.factor;
        juce::TextEditor editor;
        (c.factor > 0.0 ? static_cast<juce::Component&> (view) : plainParent).addChildComponent (editor);
        // Red for the outline and blue for the fill, so that neither can be mistaken for the
        // other.
        editor.setColour (juce::TextEditor::outlineColourId, juce::Colours::red);
        editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::blue);
        editor.setEnabled (c.enabled);

        const auto outline =
            drawn (200, 40, [&] (juce::Graphics& g) { look->drawTextEditorOutline (g, 200, 40, editor); });
        // Counts solid red rows down from the top at mid-width, clear of the round corners. The
        // outline is one pixel times the factor, so scale 2 gives two rows.
        int rows = 0;
        for (int y = 0; y < 10; ++y)
            rows += outline.getPixelAt (100, y).getRed() > 200 && outline.getPixelAt (100, y).getAlpha() > 200 ? 1 : 0;
        EXPECT_EQ (rows, c.outlineRows);

        // The corner radius is 9 × the factor: the fill reaches the diagonal pixel (3, 3) only with corner 9.
        const auto fill =
            drawn (200, 40, [&] (juce::Graphics& g) { look->fillTextEditorBackground (g, 200, 40, editor); });
        // With radius 9 the pixel's centre (3.5, 3.5) is 5.5 × 1.414 = 7.8 from the corner's
        // centre and so inside. With radius 18 it is 14.5 × 1.414 = 20.5 away and so outside.
        EXPECT_EQ (fill.getPixelAt (3, 3).getAlpha() > 128, c.factor == 0.0);
        EXPECT_EQ (fill.getPixelAt (100, 20).getARGB(), juce::Colours::blue.getARGB());
    }
}

TEST (VexmoorTextEditorLookAndFeel, FillsAPillInTheEditorsBackground)
{
    const auto look = VexmoorTextEditorLookAndFeel::getSharedInstance();
    juce::TextEditor editor;
    // The editor has no background colour of its own yet, so looking one up falls through to this
    // look and its 0xff202020.
    editor.setLookAndFeel (look.get());
    const auto image =
        drawn (200, 32, [&] (juce::Graphics& g) { look->fillTextEditorBackground (g, 200, 32, editor); });
    EXPECT_EQ (image.getPixelAt (100, 16).getARGB(), 0xff202020u);
    EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
    // The radius is 14.4, so the two corners take 28.8 of the 32 pixels and the left edge is
    // straight from about y 14.4 to 17.6; row 16 falls in that stretch.
    EXPECT_EQ (image.getPixelAt (0, 16).getAlpha() > 0, true) << "corner 0.45 × 32 leaves the middle of the edge";

    editor.setColour (juce::TextEditor::backgroundColourId, juce::Colours::red);
    const auto own = drawn (200, 32, [&] (juce::Graphics& g) { look->fillTextEditorBackground (g, 200, 32, editor); });
    EXPECT_EQ (own.getPixelAt (100, 16).getARGB(), juce::Colours::red.getARGB()) << "the editor's own colour first";
    // Detached before the shared pointer goes, so the editor is not left referring to a look that
    // may have ended.
    editor.setLookAndFeel (nullptr);
}
} // namespace
