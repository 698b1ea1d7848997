// The exchange's small controls: film-strip frames by state and inversion, the action icon's disc by colour rule
// and disabled opacity, hit areas, the round close and back buttons, the monetization pill at a view's scale, the
// text field's clear icon, layout and placeholder, the search bar's Return, and the link label.

#include "GuiTestSupport.h"

#include "extensions/juce/modules/sorvik_gui_basics/exchange_widgets/DiscoverClickableLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/exchange_widgets/DiscoverSearchBar.h"
#include "extensions/juce/modules/sorvik_gui_basics/exchange_widgets/ExchangeWidget.h"
#include "extensions/juce/modules/sorvik_gui_basics/exchange_widgets/MonetizationButton.h"
#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingMixin.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CachedResampledImage.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/VexmoorUserProfileLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/BackButton.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CloseButtonX.h"

namespace
{
using namespace kestrune::test;
using namespace Sorvik::juce_ext;

// Namespace-scope initialisation runs the call before main, so the environment is registered by
// the time googletest runs its tests. Googletest owns and deletes the object; the pointer is kept
// just to give the call a place to run.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new GuiEnvironment);

// Opaque primaries: any two differ by 255 in two channels, so even a tolerance of 60 cannot take
// one for another.
const juce::Colour offFrame (0xffff0000), onFrame (0xff00ff00), extraRow (0xff0000ff);

/** A 40 x 81 film strip: the off frame red, the on frame green, and one odd row of blue below them. */
CachedResampledImage makeStrip()
{
    // The odd height matters: 81 / 2 is 40 in integers, so the frames cover rows 0 to 39 and 40 to
    // 79, and row 80 belongs to neither.
    juce::Image image (juce::Image::ARGB, 40, 81, true, juce::SoftwareImageType());
    image.clear ({ 0, 0, 40, 40 }, offFrame);
    image.clear ({ 0, 40, 40, 40 }, onFrame);
    image.clear ({ 0, 80, 40, 1 }, extraRow);
    return CachedResampledImage (image);
}

/** The button's own drawing in a state, whatever the mouse does. */
template <class ButtonType>
juce::Image paintButtonOf (ButtonType& button, bool hovered, bool down)
{
    // Calling paintButton directly makes hover and press plain arguments, with no window or real
    // mouse needed. Child components are not painted this way, so a button's label never shows in
    // these images.
    return drawn (button.getWidth(), button.getHeight(),
                  [&] (juce::Graphics& g) { button.paintButton (g, hovered, down); });
}

TEST (FilmStripVXButton, ShowsTheFrameOfItsStateAndNeverTheOddLastRow)
{
    auto strip = makeStrip();

    struct Case
    {
        // The first two are how the button is set up, the next two the state it is painted in.
        bool invert, followsDown, toggled, down;
        juce::Colour frame;
    };

    // The expected frame follows one rule: take down if followsDown is set, otherwise toggled, and
    // flip it if invert is set; true means the on frame. For { true, true, false, true } the press
    // counts, is flipped to false, and gives the off frame.
    const Case cases[] = {
        { false, false, false, false, offFrame }, { false, false, true, false, onFrame },
        { true, false, false, false, onFrame },   { true, false, true, false, offFrame },
        { false, false, false, true, offFrame }, // pressing alone does not change the toggle frame
        { false, true, true, false, offFrame },   { false, true, false, true, onFrame },
        { true, true, false, true, offFrame },    { true, true, false, false, onFrame },
    };

    for (const auto& c : cases)
    {
        // Names a failing row by its four flags as digits, for example 0101 for a button that
        // follows the press and is down.
        SCOPED_TRACE (juce::String ((int) c.invert) + juce::String ((int) c.followsDown)
                      + juce::String ((int) c.toggled) + juce::String ((int) c.down));
        FilmStripVXButton button (&strip, c.invert, "Send");
        // The constructor takes its size from one frame of the strip, with no setSize here. These
        // are assertions because the pixel counts below mean nothing at another size.
        ASSERT_EQ (button.getWidth(), 40);
        ASSERT_EQ (button.getHeight(), 40);
        EXPECT_EQ (button.mFrameHeight, 40);
        EXPECT_EQ (button.getName(), "Send");
        button.mFollowsButtonDown = c.followsDown;
        button.setToggleState (c.toggled, juce::dontSendNotification);

        const auto image = paintButtonOf (button, false, c.down);
        // All 1600 pixels must be the one frame's colour, so a frame shifted or stretched by a
        // single row fails.
        EXPECT_EQ (countNear (image, image.getBounds(), c.frame, 2), 40 * 40);
        // The wide tolerance also catches blue that resampling has blended slightly with a
        // neighbouring row.
        EXPECT_EQ (countNear (image, image.getBounds(), extraRow, 60), 0);
    }
}

TEST (FilmStripVXButton, AnInvalidStripGivesAnEmptyButtonThatDrawsNothing)
{
    // The braces are needed: with round brackets this line would declare a function instead of an
    // object.
    CachedResampledImage invalid { juce::Image() };
    ExchangeWidget widget (&invalid, false, false, "Download");
    // With no valid picture there is no frame to take a size from, so the widget stays at zero by
    // zero until it is sized by hand.
    EXPECT_EQ (widget.getBounds(), juce::Rectangle<int>());
    widget.setSize (20, 20);
    const auto image = paintButtonOf (widget, false, false);
    // The centre is where a frame would cover the disc, so the plain disc colour here shows that
    // no picture was drawn.
    EXPECT_EQ (image.getPixelAt (10, 10).getARGB(), 0xff333333u) << "only its disc";
}

TEST (FilmStripVXButton, TakesClicksOnlyInsideItsHitAreaWhenItHasOne)
{
    auto strip = makeStrip();

    struct Case
    {
        juce::Rectangle<int> hitArea;
        bool ignoresClicks;
        juce::Point<int> at;
        bool hit;
    };

    // The area's right and bottom edges are exclusive: 10 + 20 = 30, so 29 hits and 30 misses. An
    // area with no width or no height counts as having none, and the whole button takes clicks.
    // Ignoring clicks wins over both.
    const Case cases[] = {
        { {}, false, { 1, 1 }, true },
        { { 10, 10, 20, 20 }, false, { 10, 10 }, true },
        { { 10, 10, 20, 20 }, false, { 29, 29 }, true },
        { { 10, 10, 20, 20 }, false, { 30, 30 }, false },
        { { 10, 10, 20, 20 }, false, { 9, 15 }, false },
        { { 10, 10, 20, 0 }, false, { 1, 1 }, true },
        { { 10, 10, 0, 20 }, false, { 1, 1 }, true },
        { { 10, 10, 20, 20 }, true, { 15, 15 }, false },
        { {}, true, { 15, 15 }, false },
    };

    for (const auto& c : cases)
    {
        FilmStripVXButton button (&strip, false, "Bookmark");
        button.mHitArea = c.hitArea;
        // The first argument is for the button itself, the second for its children. With both
        // false, JUCE has nothing left that could accept the click.
        button.setInterceptsMouseClicks (! c.ignoresClicks, false);
        EXPECT_EQ (button.hitTest (c.at.x, c.at.y), c.hit) << c.hitArea.toString() << " " << c.at.toString();
    }
}

TEST (ExchangeWidget, TheDiscTurnsGreenOnlyForTheDownloadIconAndFadesWhenDisabled)
{
    // Transparent frames, with a white square in the middle of each as the icon.
    juce::Image icon (juce::Image::ARGB, 40, 80, true, juce::SoftwareImageType());
    // Both squares sit at the same place within their frame, since 55 is 40 + 15. Toggling
    // therefore changes the disc's colour without moving the icon.
    icon.clear ({ 15, 15, 10, 10 }, juce::Colours::white);
    icon.clear ({ 15, 55, 10, 10 }, juce::Colours::white);
    CachedResampledImage strip (icon);

    struct Case
    {
        bool greenWhenOn, toggled, enabled;
        juce::uint32 disc;
        int alpha;
    };

    // Green needs both greenWhenOn and the toggle; either one alone leaves the disc grey. Disabled
    // rows expect an opacity of 0.4, and 0.4 × 255 is 102.
    const Case cases[] = {
        { true, true, true, 0xff00e000, 255 },  { true, false, true, 0xff333333, 255 },
        { false, true, true, 0xff333333, 255 }, { false, false, true, 0xff333333, 255 },
        { true, true, false, 0xff00e000, 102 }, { false, false, false, 0xff333333, 102 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String ((int) c.greenWhenOn) + juce::String ((int) c.toggled)
                      + juce::String ((int) c.enabled));
        // Declared before the widget so that it is destroyed after it; addAndMakeVisible does not
        // take ownership.
        juce::Component parent;
        ExchangeWidget widget (&strip, c.greenWhenOn, false, "Download");
        parent.addAndMakeVisible (widget);
        widget.setToggleState (c.toggled, juce::dontSendNotification);
        // The widget's own flag stays set. JUCE's isEnabled also asks the ancestors, so this fails
        // if the drawing looks at the widget's flag alone.
        parent.setEnabled (c.enabled); // disabled through an ancestor

        const auto image = paintButtonOf (widget, false, false);
        // (Colours read back from a faded pixel lose a little to premultiplication.)
        const auto disc = image.getPixelAt (5, 20);
        // The point (5, 20) is inside the disc but left of the icon, which starts at x 15. The
        // cast to uint8 selects the 0 to 255 overload of withAlpha over the one taking a fraction.
        EXPECT_EQ (countNear (image, { 5, 20, 1, 1 }, juce::Colour (c.disc).withAlpha ((juce::uint8) c.alpha), 3), 1)
            << disc.toDisplayString (true);
        // The corner lies about 28 pixels from the centre, beyond the disc's radius of 20.
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << "a disc, not a square";

        // The icon over the disc, at the same opacity: white over the disc's colour, 0.4 + 0.4 × 0.6 opaque when
        // disabled.
        const auto iconPixel = image.getPixelAt (20, 20);
        // 0.64 × 255 is 163.
        EXPECT_NEAR (iconPixel.getAlpha(), c.enabled ? 255 : 163, 2);
        // Holds in the faded grey case too: white at 0.4 over grey 51 at 0.4 reads back as a red
        // of about 178, against 51 for the disc alone.
        EXPECT_GT (iconPixel.getRed(), disc.getRed() + 100);
    }
}

TEST (RoundButtons, DrawADiscAndTwoStrokesInTheirOwnColours)
{
    CloseButtonX close ("Exit Discover");
    BackButton back ("Back");

    // The close button registers Escape by itself, as nothing here adds a shortcut. The back
    // button must not, so that the two do not compete for the key.
    EXPECT_TRUE (close.isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_FALSE (back.isRegisteredForShortcut (juce::KeyPress (juce::KeyPress::escapeKey)));

    // The row's isClose picks which of the two buttons is painted, so one table serves both.
    struct Case
    {
        const char* what;
        bool isClose;
        bool hovered;
        juce::Point<int> at;
        juce::uint32 argb;
    };

    // 46 x 46: the strokes are 4 pixels wide between the design's points.
    const Case cases[] = {
        { "close: disc", true, false, { 23, 4 }, 0xffe3e3e3 },
        { "close: disc, hovered", true, true, { 23, 4 }, 0xb2e3e3e3 },
        { "close: the cross's middle", true, false, { 23, 23 }, 0xff030303 },
        { "close: along a stroke", true, false, { 15, 15 }, 0xff030303 },
        { "close: between the strokes", true, false, { 23, 15 }, 0xffe3e3e3 },
        { "back: the arrow's point", false, false, { 13, 23 }, 0xff030303 },
        { "back: along the upper stroke", false, false, { 21, 16 }, 0xff030303 },
        { "back: inside the arrow", false, false, { 26, 23 }, 0xffe3e3e3 },
        { "back: disc, hovered", false, true, { 40, 23 }, 0xb2e3e3e3 },
    };

    for (const auto& c : cases)
    {
        close.setSize (46, 46);
        back.setSize (46, 46);
        const auto image = c.isClose ? paintButtonOf (close, c.hovered, false) : paintButtonOf (back, c.hovered, false);
        // A one-pixel area turns countNear into a tolerant comparison of a single pixel: 1 if it
        // matches, 0 if not. The slack covers rounding when a translucent colour is read back.
        EXPECT_EQ (countNear (image, { c.at.x, c.at.y, 1, 1 }, juce::Colour (c.argb), 6), 1)
            << c.what << ": " << image.getPixelAt (c.at.x, c.at.y).toDisplayString (true);
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0) << c.what;
    }
}

TEST (MonetizationButton, IsAGreenPillWhoseLabelFollowsTheOwnersScale)
{
    // The button is built on a reference to its owner, so the owner comes first and is destroyed
    // last.
    AutoScalingMixin<juce::Component> owner;
    // Any scale other than 1 will do; with 1 the label's font would not show whether the scale was
    // applied.
    owner.mScaleFactor = 1.5;
    MonetizationButton button (owner);
    owner.addAndMakeVisible (button);
    button.setSize (200, 40);

    EXPECT_EQ (button.getName(), "User Profile Monetization Button");
    EXPECT_EQ (button.getTooltip(), "Enable Monetization");
    EXPECT_EQ (button.mLabel.getText(), "Monetize my tones");
    EXPECT_EQ (button.mLabel.getJustificationType(), juce::Justification::centredLeft);
    EXPECT_EQ (button.mLabel.findColour (juce::Label::textColourId).getARGB(), 0xff000000u);
    // Both start as true so that the check below passes only if the label really reports false. A
    // label that took clicks would keep them from the button beneath it.
    bool labelTakesClicks = true, labelChildrenTakeClicks = true;
    button.mLabel.getInterceptsMouseClicks (labelTakesClicks, labelChildrenTakeClicks);
    EXPECT_FALSE (labelTakesClicks);
    EXPECT_TRUE (button.mLabel.isVisible());
    // 17 at scale 1, times 1.5.
    EXPECT_FLOAT_EQ (button.mLabel.getFont().getHeight(), 25.5f);
    EXPECT_EQ (button.mLabel.getFont().getTypefaceName(), FontsLookAndFeel::getSemiBoldFont().getTypefaceName());
    // The label starts where the icon ends: 3 + 30 = 33.
    EXPECT_EQ (button.mLabel.getBounds(), juce::Rectangle<int> (33, 0, 200, 40));
    EXPECT_TRUE (button.mIcon.isValid()) << "the build draws VX_Monetization_Icon.png";
    // Compared by address: the button must use the one shared look, not an equal copy.
    EXPECT_EQ (&button.getLookAndFeel(), VexmoorUserProfileLookAndFeel::getSharedInstance().get());

    struct Case
    {
        bool hovered, down;
        juce::uint32 argb;
    };

    // 0xe0 darker by 0.25 (× 0.8) is 179, by 0.4 (× 1/1.4) 160.
    const Case cases[] = { { false, false, 0xff00e000 }, { true, false, 0xff00b300 }, { true, true, 0xff00a000 } };

    for (const auto& c : cases)
    {
        const auto image = paintButtonOf (button, c.hovered, c.down);
        // Far to the right of the icon, so this is the pill's own fill.
        EXPECT_EQ (image.getPixelAt (180, 20).getARGB(), c.argb) << c.hovered << c.down;
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
        // The icon: a 30-pixel square at x 3, vertically centred.
        EXPECT_NE (countNear (image, { 3, 5, 30, 30 }, juce::Colour (c.argb), 4), 30 * 30);
    }
}

TEST (IconTextEditorV2, LaysOutItsClearIconBordersAndFontFromItsSize)
{
    struct Case
    {
        int width, height;
        juce::Rectangle<int> clear;
        int rightBorder;
        float font;
    };

    // The numbers fit these rules: the icon is half the height, centred vertically, with a gap of
    // width / 40 on its right, and the right border is the icon plus two gaps, cut to whole
    // pixels. For 200 x 32 the gap is 5, so x is 200 - 16 - 5 = 179 and the border 26. The font is
    // 0.6 of the height, at most 18: 20 gives 12, while 32 would give 19.2 and is capped.
    const Case cases[] = {
        { 200, 32, { 179, 8, 16, 16 }, 26, 18.0f },
        { 400, 20, { 380, 5, 10, 10 }, 30, 12.0f },
        { 275, 48, { 244, 12, 24, 24 }, 37, 18.0f },
    };

    // The fields get a raw pointer from this local, which outlives each of them.
    const auto icon = juce::Drawable::createFromSVG (*juce::XmlDocument::parse (
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\"/></svg>"));

    for (const auto& c : cases)
    {
        SearchBarV2 field (icon.get());
        field.setSize (c.width, c.height);
        ASSERT_NE (field.mClearButton, nullptr);
        EXPECT_EQ (field.mClearButton->getName(), "buttonClear");
        EXPECT_EQ (field.mClearButton->getBounds(), c.clear) << c.width;
        EXPECT_EQ (field.mClearIconArea, c.clear.toFloat());
        EXPECT_EQ (field.mIconAreaWidth, c.rightBorder);
        // BorderSize takes top, left, bottom, right. The search bar's left border is 12, against
        // 10 for the plain editor below.
        EXPECT_EQ (field.getBorder(), juce::BorderSize<int> (0, 12, 0, c.rightBorder));
        EXPECT_FLOAT_EQ (field.getFont().getHeight(), c.font);
    }

    // With no clear icon nothing is reserved on the right, so text may run to the edge.
    IconTextEditorV2 plain;
    plain.setSize (200, 32);
    EXPECT_EQ (plain.mIconAreaWidth, 0);
    EXPECT_EQ (plain.getBorder(), juce::BorderSize<int> (0, 10, 0, 0));
    EXPECT_FALSE (plain.isMultiLine());
    EXPECT_EQ (plain.getName(), "");

    // Null is a valid icon, at construction and later. The button and drawable exist only while an
    // icon is set, so code that uses mClearButton has to allow for null.
    SearchBarV2 withoutIcon (nullptr);
    withoutIcon.setSize (200, 32);
    EXPECT_EQ (withoutIcon.mClearButton, nullptr);
    withoutIcon.setClearIcon (icon.get());
    EXPECT_NE (withoutIcon.mClearButton, nullptr);
    withoutIcon.setClearIcon (nullptr);
    EXPECT_EQ (withoutIcon.mClearButton, nullptr);
    EXPECT_EQ (withoutIcon.mClearDrawable, nullptr);
}

TEST (IconTextEditorV2, ShowsItsClearIconOnlyForTextItCanClear)
{
    const auto icon = juce::Drawable::createFromSVG (*juce::XmlDocument::parse (
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\"/></svg>"));

    struct Case
    {
        const char* what;
        juce::String text;
        bool readOnly, enabled, alwaysShow;
        bool visible;
    };

    // Without a window nothing has the keyboard focus: the focus rule is exercised in the browser's window test.
    const Case cases[] = {
        { "text", "a", false, true, true, true },
        { "empty", "", false, true, true, false },
        { "read-only", "a", true, true, true, false },
        { "disabled", "a", false, false, true, false },
        { "only while focused, and it is not", "a", false, true, false, false },
    };

    for (const auto& c : cases)
    {
        juce::Component parent;
        SearchBarV2 field (icon.get());
        parent.addAndMakeVisible (field);
        field.setSize (200, 32);
        // The flags are set before the text, because the visibility is worked out when the text
        // changes.
        field.mAlwaysShowClearIcon = c.alwaysShow;
        field.setReadOnly (c.readOnly);
        parent.setEnabled (c.enabled);
        field.setText (c.text, true);
        // JUCE posts the text-change notice instead of calling it at once, so the icon's state is
        // settled only after the loop has run.
        pumpMessages();
        EXPECT_EQ (field.mClearButton->isVisible(), c.visible) << c.what;

        // Asking directly must give the same answer. In the empty row setText changes nothing, so
        // that row should not depend on a notice arriving.
        field.updateClearIconVisibility();
        EXPECT_EQ (field.mClearButton->isVisible(), c.visible) << c.what;
    }
}

TEST (IconTextEditorV2, TheClearIconEmptiesTheFieldWithANoticeAndHidesUntilTextReturns)
{
    const auto icon = juce::Drawable::createFromSVG (*juce::XmlDocument::parse (
        "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 10 10\"><rect width=\"10\" height=\"10\"/></svg>"));
    SearchBarV2 field (icon.get());
    field.setSize (200, 32);
    // Magenta is set for nothing else in the field, so each matching pixel comes from the icon.
    field.setColour (IconTextEditorV2::clearIconColourId, juce::Colour (0xffff00ff));

    std::vector<std::string> events;
    // Each entry records the text at the moment of the call, which reveals whether the callback
    // ran before or after the field was emptied.
    field.onClear = [&] { events.push_back ("clear:" + field.getText().toStdString()); };
    field.onTextChange = [&] { events.push_back ("changed:" + field.getText().toStdString()); };

    field.setText ("tape", true);
    pumpMessages();
    ASSERT_TRUE (field.mClearButton->isVisible());

    // The icon is filled over the clear button's place in its colour; the button itself draws nothing.
    const auto image = paintOf (field);
    // The icon's place is 16 x 16, or 256 pixels. The low bound leaves room for how the drawable
    // is fitted and for soft edges.
    EXPECT_GT (countNear (image, field.mClearButton->getBounds(), juce::Colour (0xffff00ff), 4), 100);

    // triggerClick only posts the click, and the emptied field then posts its own change notice.
    // The loop below has to deliver both.
    field.mClearButton->triggerClick();
    pumpMessages();

    EXPECT_EQ (field.getText(), "");
    // onClear runs while the old text is still there, so a handler can read what is about to go;
    // the change notice follows with the field already empty.
    EXPECT_EQ (events, (std::vector<std::string> { "changed:tape", "clear:tape", "changed:" }));
    EXPECT_FALSE (field.mClearButton->isVisible());
    EXPECT_EQ (countNear (paintOf (field), field.mClearButton->getBounds(), juce::Colour (0xffff00ff), 4), 0);

    // Inserting at the caret is the way typing enters text, so this covers edits that do not come
    // through setText.
    field.insertTextAtCaret ("x");
    pumpMessages();
    EXPECT_TRUE (field.mClearButton->isVisible()) << "back with the text";
}

TEST (IconTextEditorV2, DrawsItsPlaceholderOnlyWhenWiderThanTenPixels)
{
    // Ten is the last width that draws nothing. The std::pair in the first entry fixes the type
    // for the second.
    for (const auto& [width, drawsIt] : { std::pair { 120, true }, { 10, false } })
    {
        IconTextEditorV2 field;
        field.setColour (juce::TextEditor::textColourId, juce::Colour (0xffff0000));
        // Background and outline are made transparent so that the placeholder alone can leave
        // colour in the image.
        field.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0x00000000));
        field.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
        field.setPlaceholder ("Search", juce::Colours::green);
        field.setSize (width, 32);
        EXPECT_EQ (field.getTextToShowWhenEmpty(), "Search");

        // JUCE's editor draws its empty-field text in paintOverChildren, so that step is called
        // alone.
        const auto image = drawn (width, 32, [&] (juce::Graphics& g) { field.paintOverChildren (g); });
        int red = 0;
        // Soft-edged letters have few fully red pixels, so anything above 100 counts, and the test
        // asks only whether there are some.
        for (int y = 0; y < 32; ++y)
            for (int x = 0; x < width; ++x)
                red += image.getPixelAt (x, y).getRed() > 100 ? 1 : 0;
        EXPECT_EQ (red > 0, drawsIt) << width;
        EXPECT_EQ (countNear (image, image.getBounds(), juce::Colours::green, 30), 0)
            << "drawn in the text colour, not the one handed to the editor";
    }
}

TEST (DiscoverSearchBar, SearchesOnEveryChangeAndAgainOnReturn)
{
    DiscoverSearchBar bar (CustomImageCache::getDrawable ("IconSearch.svg"),
                           CustomImageCache::getDrawable ("IconReset.svg"), "");
    bar.setSize (275, 32);
    std::vector<juce::String> searches;
    bar.onSearch = [&] { searches.push_back (bar.getText()); };

    // One change must give one search. The assertion below stops the test early, since the later
    // list builds on this one.
    bar.setText ("ab", true);
    pumpMessages();
    ASSERT_EQ (searches, (std::vector<juce::String> { "ab" }));

    // A true result means the bar has used the key, so it is not passed on to its parents.
    EXPECT_TRUE (bar.keyPressed (juce::KeyPress (juce::KeyPress::returnKey)));
    pumpMessages();
    EXPECT_EQ (searches, (std::vector<juce::String> { "ab", "ab" })) << "Return searches once more, text unchanged";
    EXPECT_EQ (bar.getText(), "ab");

    // Its busy spinner waits, hidden, over the clear icon's place.
    EXPECT_FALSE (bar.mProgressBar.isVisible());
    EXPECT_EQ (bar.mProgressBar.getParentComponent(), &bar);
    // The clear icon's area is held in floats and the component's bounds in integers, hence the
    // rounding.
    EXPECT_EQ (bar.mProgressBar.getBounds(), bar.mClearIconArea.toNearestInt());
    // A JUCE progress bar shows endless activity for a value outside 0 to 1, so -1 means busy with
    // no known share done.
    EXPECT_EQ (bar.mProgress, -1.0);
    EXPECT_EQ (bar.mExtraLeftIndent, 2);
}

/** A mouse event at the label's middle, as the desktop's mouse would send it. */
juce::MouseEvent mouseEventOn (juce::Component& component)
{
    const auto middle = component.getLocalBounds().getCentre().toFloat();
    // No modifiers, one click and no drag, with the press at the same point as the event, so it
    // reads as a plain click.
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), middle, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                             0.0f, &component, &component, juce::Time::getCurrentTime(), middle,
                             juce::Time::getCurrentTime(), 1, false);
}

TEST (DiscoverClickableLabel, IsALinkThatRunsItsCallbackOncePerClick)
{
    struct Step
    {
        const char* event;
        bool underlined, pressedFont;
        int clicks;
    };

    // Hover, press, release; then a press dragged off, whose exit arrives after the release.
    const Step steps[] = {
        { "enter", true, false, 0 }, { "down", true, true, 0 }, { "up", true, false, 1 },
        { "down", true, true, 1 },   { "up", true, false, 2 },  { "exit", false, false, 2 },
        { "down", false, false, 2 }, { "up", false, false, 2 },
    };

    // The second round leaves onClick empty: the label must look the same at each step and not
    // call an empty function.
    for (const auto withCallback : { true, false })
    {
        DiscoverClickableLabel label;
        EXPECT_EQ (label.getText(), "");
        EXPECT_FALSE (label.mIsMouseOver);
        label.setSize (200, 30);
        label.mNormalFont = FontsLookAndFeel::getSemiBoldFont().withHeight (14.0f);
        label.mPressedFont = FontsLookAndFeel::getBoldFont().withHeight (14.0f);
        // Filling the two font members does not touch the font in use, so the label is started on
        // the normal one by hand.
        label.setFont (label.mNormalFont);
        int clicks = 0;
        if (withCallback)
            label.onClick = [&] { ++clicks; };

        for (const auto& step : steps)
        {
            const auto event = mouseEventOn (label);
            const std::string name = step.event;
            if (name == "enter")
                label.mouseEnter (event);
            else if (name == "exit")
                label.mouseExit (event);
            else if (name == "down")
                label.mouseDown (event);
            else
                label.mouseUp (event);

            SCOPED_TRACE (juce::String (withCallback ? "with" : "without") + " a callback, " + step.event);
            EXPECT_EQ (label.getFont().isUnderlined(), step.underlined);
            // The typefaces are compared because underlining makes a different Font but keeps its
            // typeface; comparing whole fonts would fail at each underlined step.
            EXPECT_EQ (label.getFont().getTypefacePtr(),
                       (step.pressedFont ? label.mPressedFont : label.mNormalFont).getTypefacePtr());
            EXPECT_EQ (clicks, withCallback ? step.clicks : 0);
        }
    }
}
} // namespace
