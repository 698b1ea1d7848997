// The folder rows of the tree: clicks on the three dots, elsewhere and with the right button, before and after the
// row's first paint; what reaches the listeners; the dimmed empty folder and its fully rounded panel; the current
// folder in the accent colour; a long name's ellipsis; and the rows' names.

#include "UserPresetsTreeTestSupport.h"

#include "editor/user_presets/UserPresetsTreeNames.h"

namespace
{
using namespace kestrune::test;

// The pixel positions in these tests (the dots, the icon and text rectangles, the ellipsis strips)
// are worked out for a row of this size, so another size means working them out again.
constexpr int rowWidth = 400, rowHeight = 40;

// Paints through paintItem into an image that starts fully transparent, so a pixel with alpha 0
// afterwards is one the item never touched. The call also changes the item: painting is what gives
// it its options area, which later clicks are tested against.
juce::Image paintRow (UserPresetsTreeViewItem& item, int width = rowWidth, int height = rowHeight)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Graphics g (image);
    item.paintItem (g, width, height);
    return image;
}

// The item keeps a pointer to the listener, so the listener is declared first: it is built before
// the item and destroyed after it.
struct FolderRow
{
    // One name serves as both the folder and the displayed text. The third argument, the preset,
    // stays empty, which is why the reported texts below have nothing after the folder's bar.
    explicit FolderRow (bool isCurrent = false, bool isEmpty = false, juce::String name = "Rock")
        : item ("User Presets", name.toStdString(), {}, name, true, isCurrent, isEmpty)
    {
        item.addListener (&listener);
    }

    RecordingListener listener;
    UserPresetsTreeViewItem item;
    juce::Component eventSource;
};

// Where the three dots sit in a 400 x 40 row: x from 400 - 8.86 - 20 = 371.1, y from 10.8, 18.4 wide and high.
const juce::Point<int> onTheDots { 378, 18 }, elsewhere { 120, 20 };

// The Control-click carries the left button flag as well, so its case shows that Control turns
// what would be a toggle into a menu request.
const juce::ModifierKeys leftButton (juce::ModifierKeys::leftButtonModifier),
    rightButton (juce::ModifierKeys::rightButtonModifier),
    controlClick (juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::ctrlModifier);

// One click and its outcome: whether the folder's open state flips, and the single line the
// listener must record. That line is the event, then root, folder and preset between bars, then
// the flags "options" and "popup" when they apply.
struct ClickCase
{
    const char* what;
    bool paintedFirst;
    juce::Point<int> at;
    juce::ModifierKeys modifiers;
    bool toggles;
    const char* reported;
};

// The first and third cases click the same point. 378 lies between 371.1 and 389.5 and 18 between
// 10.8 and 29.2, so it hits the dots once the row has been painted; before that there is no area
// to hit and the click falls through to a toggle.
const ClickCase clickCases[] = {
    { "dots before the first paint: no options area yet, so a toggle", false, onTheDots, leftButton, true,
      "click User Presets|Rock|" },
    { "right button before the first paint", false, elsewhere, rightButton, false, "click User Presets|Rock||popup" },
    { "dots after the paint: the menu, no toggle", true, onTheDots, leftButton, false,
      "click User Presets|Rock||options" },
    { "elsewhere after the paint: a toggle", true, elsewhere, leftButton, true, "click User Presets|Rock|" },
    { "right button on the dots", true, onTheDots, rightButton, false, "click User Presets|Rock||options|popup" },
    { "right button elsewhere", true, elsewhere, rightButton, false, "click User Presets|Rock||popup" },
    { "Control-click elsewhere: the menu, as with the right button", true, elsewhere, controlClick, false,
      "click User Presets|Rock||popup" },
};

TEST (UserPresetsTreeItem, ClicksToggleTheFolderOrAskForItsMenu)
{
    for (const auto& c : clickCases)
    {
        SCOPED_TRACE (c.what);
        FolderRow row;
        if (c.paintedFirst)
            paintRow (row.item);
        // Checks the starting condition of the case: without a paint the options area must still
        // be empty, or the cases before the first paint would test nothing.
        EXPECT_EQ (row.item.getOptionsArea().isEmpty(), ! c.paintedFirst);

        // Both starting states run on the same row, so a toggle is seen opening and closing, and a
        // menu click is seen leaving either state alone. The calls are cleared each time because
        // the last check compares the whole list.
        for (const auto startsOpen : { false, true })
        {
            row.item.setOpen (startsOpen);
            row.listener.calls.clear();
            row.item.itemClicked (mouseEventOn (row.eventSource, c.at, c.modifiers));
            EXPECT_EQ (row.item.isOpen(), c.toggles ? ! startsOpen : startsOpen) << "starting open: " << startsOpen;
            // Exactly one call for each click: a right click on the dots is one report with two
            // flags, not two reports.
            EXPECT_EQ (row.listener.calls, (std::vector<std::string> { c.reported }));
        }
    }
}

TEST (UserPresetsTreeItem, DoubleClicksAndSelectionsGoToEveryListenerInOrder)
{
    FolderRow row;
    RecordingListener second;
    row.item.addListener (&second);
    // The null listener is added after two real ones, and the calls below must still reach both of
    // them.
    row.item.addListener (nullptr);

    // The handler is called directly with a click count of 2, without the single clicks that would
    // come first in a real double-click, so an open folder here could only be the double-click's
    // doing.
    row.item.itemDoubleClicked (mouseEventOn (row.eventSource, elsewhere, {}, 2));
    EXPECT_FALSE (row.item.isOpen()) << "a double-click neither opens nor closes";
    row.item.itemSelectionChanged (true);
    row.item.itemSelectionChanged (false);

    const std::vector<std::string> expected { "double User Presets|Rock|", "select User Presets|Rock|",
                                              "deselect User Presets|Rock|" };
    EXPECT_EQ (row.listener.calls, expected);
    EXPECT_EQ (second.calls, expected);

    // With no listener registered the toggle must still happen, as it does not depend on anyone
    // being told.
    UserPresetsTreeViewItem alone ("User Presets", "Jazz", {}, "Jazz", true, false, false);
    alone.itemClicked (mouseEventOn (row.eventSource, elsewhere)); // nobody to tell
    EXPECT_TRUE (alone.isOpen());
}

TEST (UserPresetsTreeItem, NamesAndSizesComeFromTheDisplayNameAndTheTree)
{
    // JUCE uses an item's unique name to save and restore which items are open, so these texts are
    // pinned as literals. The prefix keeps its trailing space: "ProgramBank " and "Rock" give
    // "ProgramBank Rock".
    EXPECT_EQ (programBankAggregatorName, "ProgramBankAggregator");
    EXPECT_EQ (programBankNamePrefix, "ProgramBank ");
    EXPECT_EQ (programTableNamePrefix, "ProgramTable ");

    UserPresetsTreeViewItem root ("User Presets", {}, {}, "User Presets", false, false, false);
    UserPresetsTreeViewItem folder ("User Presets", "Rock", {}, "Rock", true, false, false);
    EXPECT_EQ (root.getUniqueName(), "ProgramBankAggregator") << "whatever it displays";
    EXPECT_EQ (folder.getUniqueName(), "ProgramBank Rock");
    EXPECT_FALSE (root.isFolder());
    EXPECT_TRUE (folder.isFolder());
    EXPECT_TRUE (folder.mightContainSubItems());
    // In JUCE a negative item width means that the item fills the width of the tree.
    EXPECT_EQ (folder.getItemWidth(), -1) << "no tree";
    EXPECT_EQ (folder.getItemHeight(), 20);
}

TEST (UserPresetsTreeItem, AnEmptyFolderIsDimmedAndKeepsItsRoundedPanelWhenOpen)
{
    const juce::Colour panel (0xff2b2b2b);
    // White at alpha 0x66 is 40 percent, so each channel goes from 43 to about 43 + 0.4 * 212 =
    // 128. Dimmed pixels are therefore a mid grey, far from both the panel and white.
    const juce::Colour dimmedOnPanel = panel.overlaidWith (juce::Colour (0x66ffffff));

    struct PanelCase
    {
        // The last flag says whether the panel colour reaches the bottom pixel row at mid width.
        // Of the four combinations only a filled, open folder does that.
        bool empty, open, squareLowerEdge;
    };
    for (const auto& c : { PanelCase { false, true, true }, PanelCase { false, false, false },
                           PanelCase { true, true, false }, PanelCase { true, false, false } })
    {
        SCOPED_TRACE (juce::String (c.empty ? "empty" : "filled") + (c.open ? " open" : " closed"));
        FolderRow row (false, c.empty);
        row.item.setOpen (c.open);
        const auto image = paintRow (row.item);
        EXPECT_EQ (image.getPixelAt (rowWidth / 2, rowHeight - 1) == panel, c.squareLowerEdge) << "the lower edge";
        EXPECT_EQ (image.getPixelAt (rowWidth / 2, 0).getAlpha(), 0) << "the rounded top stays";

        // The text rectangle stops at x = 340, short of the dots at 371, so the dots are not
        // counted as part of the name.
        const juce::Rectangle<int> icon (12, 10, 19, 19), text (40, 0, 300, rowHeight);
        if (c.empty)
        {
            EXPECT_GT (pixelsNear (image, icon, dimmedOnPanel, 6), 20) << "the icon's shape at alpha 0x66";
            EXPECT_GT (pixelsNear (image, text, dimmedOnPanel, 6), 20) << "the name at alpha 0x66";
            // At a distance of 30 from white the grey of about 128 does not count, so a hit here
            // would be undimmed text.
            EXPECT_EQ (pixelsNear (image, text, juce::Colours::white, 30), 0);
        }
        else
        {
            EXPECT_GT (pixelsNear (image, icon, juce::Colour (0xffdcdcdc), 6), 20) << "the icon in its own colours";
            EXPECT_GT (pixelsNear (image, text, juce::Colours::white, 10), 20);
        }
    }
}

TEST (UserPresetsTreeItem, TheCurrentFolderIsDrawnInTheAccentColour)
{
    const juce::Colour accent (0xfffd9536);
    const juce::Rectangle<int> icon (12, 10, 19, 19), text (40, 0, 300, rowHeight);

    FolderRow current (true);
    auto image = paintRow (current.item);
    EXPECT_GT (pixelsNear (image, icon, accent, 6), 40);
    EXPECT_GT (pixelsNear (image, text, accent, 10), 20);

    // The same item is painted again into a new image, so the colour has to follow the changed
    // flag and not the state at construction.
    current.item.setCurrent (false);
    image = paintRow (current.item);
    EXPECT_EQ (pixelsNear (image, icon, accent, 30), 0);
    EXPECT_EQ (pixelsNear (image, text, accent, 30), 0);

    FolderRow emptyAndCurrent (true, true);
    image = paintRow (emptyAndCurrent.item);
    EXPECT_EQ (pixelsNear (image, text, accent, 30), 0) << "dimmed wins";
}

TEST (UserPresetsTreeItem, ALongNameEndsInAnEllipsisBeforeTheDots)
{
    // 22 characters ten times over make 220, far more than a row 400 wide can show.
    FolderRow row (false, false, juce::String::repeatedString ("Very long folder name ", 10));
    const auto image = paintRow (row.item);
    // Read after the paint, since the area is empty until then. Rounded, the dots start at x =
    // 371, and the gap is 1 percent of 400, which is 4. The empty strip checked next is x 368 to
    // 370, and the strip that must hold the name's end is x 337 to 366.
    const auto dots = row.item.getOptionsArea().toNearestInt();
    const auto gap = (int) (0.01f * rowWidth);

    // Nothing of the name between its end and the dots; the name runs up to there.
    EXPECT_EQ (pixelsNear (image, { dots.getX() - gap + 1, 0, gap - 1, rowHeight }, juce::Colours::white, 60), 0);
    EXPECT_GT (pixelsNear (image, { dots.getX() - gap - 30, 0, 30, rowHeight }, juce::Colours::white, 60), 4);
    EXPECT_GT (pixelsNear (image, dots, juce::Colours::white, 10), 10) << "the three dots";

    // A short name leaves that stretch empty: the pixels there above are the long name's end.
    FolderRow shortRow (false, false, "Rock");
    // The stretch checked starts at x = 100, beyond the end of "Rock", and runs to 349, so it
    // overlaps the strip where the long name ends.
    const auto shortImage = paintRow (shortRow.item);
    EXPECT_EQ (pixelsNear (shortImage, { 100, 0, 250, rowHeight }, juce::Colours::white, 60), 0);
}
} // namespace
