// What an exchange item shows and where: the download count's short form, the widgets each kind of item shows,
// the audition news, the row's layout on its 880-unit grid, which popup a click opens, the author's hover
// colour and profile, and the two popups' texts, heights and placement. Skipped without a display (the rows
// live in the exchange view of an editor in a real window).

#include "ItemFixture.h"

#include "exchange/MainComponentAccess.h"
#include "exchange/actions/DetailLines.h"
#include "exchange/actions/PopupPlacement.h"

namespace
{
using namespace kestrune::test;

// Digits are cut off, not rounded: 1999 gives "1.9k", 1250000 gives "1.2M", and 999999 stays at
// "999k" instead of turning into "1000k". One decimal is kept below ten thousand and again from
// one to ten million. Negative counts are written out in full, however large.
TEST (VexmoorItemCount, ShortFormsAtEveryBoundary)
{
    const std::pair<int, const char*> rows[] = {
        { 0, "0" },          { 999, "999" },      { 1000, "1.0k" },    { 1234, "1.2k" },    { 1999, "1.9k" },
        { 9999, "9.9k" },    { 10000, "10k" },    { 999999, "999k" },  { 1000000, "1.0M" }, { 1250000, "1.2M" },
        { 9999999, "9.9M" }, { 10000000, "10M" }, { 25000000, "25M" }, { -1, "-1" },        { -20000, "-20000" },
    };
    for (const auto& [count, text] : rows)
        EXPECT_EQ (VexmoorItemBase::formatCount (count), text) << count;
}

struct VexmoorItemLayout : ItemFixture
{
    /** The row's rectangle of a child, back in units (the row is 880 pixels wide, the margin 12 pixels). */
    static juce::Rectangle<int> units (const juce::Component& child)
    {
        // At 880 pixels a unit is one pixel, so taking off the margin is the whole conversion. For
        // a row of another width the result would not be in units.
        return child.getBounds().translated (-12, -12);
    }
};

TEST_F (VexmoorItemLayout, EachKindOfItemShowsItsWidgets)
{
    // The first four flags are what the item is given, the five after them what it must show.
    struct Row
    {
        const char* type;
        bool belongs, bookmarked, downloaded, showLabels;
        bool labels, audition, traces, folder, deleteShown;
    };
    // The headphones belong to full_signal_chain alone, the folder and the traces to folder_type
    // in exactly that spelling: "Folder_type" gets neither. Without labels a pack loses its folder
    // widget and its number, and an owned item loses its delete widget, while a chain keeps its
    // headphones.
    const Row rows[] = {
        { "full_signal_chain", false, false, false, true, true, true, false, false, false },
        { "full_signal_chain", true, true, true, true, true, true, false, false, true },
        { "compressor", false, false, false, true, true, false, false, false, false },
        { "entity_type_9", true, false, true, true, true, false, false, false, true },
        { "folder_type", false, true, false, true, true, false, true, true, false },
        { "folder_type", true, false, false, true, true, false, true, true, true },
        { "Folder_type", false, false, false, true, true, false, false, false, false },
        { "folder_type", false, false, false, false, false, false, false, false, false },
        { "full_signal_chain", true, false, false, false, false, true, false, false, false },
    };

    int n = 0;
    for (const auto& row : rows)
    {
        // Each type gets the same two children, so a hidden traces label is due to the type or the
        // missing labels, not to an empty list.
        auto shownEntity = entity ("e" + std::to_string (n++), "Item", row.type, { "A", "B" });
        shownEntity.mBelongs = row.belongs;
        shownEntity.mBookmarked = row.bookmarked;
        shownEntity.mDownloaded = row.downloaded;
        VexmoorItemBase& shownItem =
            row.showLabels ? static_cast<VexmoorItemBase&> (listRow (shownEntity)) : hiddenItem (shownEntity);
        const auto what = std::string (row.type) + " belongs " + std::to_string (row.belongs) + " labels "
                          + std::to_string (row.showLabels);

        // isVisible reports a component's own flag and ignores its parents. That is why these
        // checks also work on the hidden item, which is itself not visible in the exchange view.
        EXPECT_EQ (shownItem.mAuthorLabel.isVisible(), row.labels) << what;
        EXPECT_EQ (shownItem.mNameLabel.isVisible(), row.labels) << what;
        EXPECT_TRUE (shownItem.mDownloadsLabel.isVisible()) << what;
        EXPECT_TRUE (shownItem.mBookmarkWidget.isVisible()) << what;
        EXPECT_TRUE (shownItem.mDownloadWidget.isVisible()) << what;
        EXPECT_EQ (shownItem.mAuditionWidget.isVisible(), row.audition) << what;
        EXPECT_EQ (shownItem.mTracesLabel.isVisible(), row.traces) << what;
        EXPECT_EQ (shownItem.mFolderWidget != nullptr, row.folder) << what;
        EXPECT_EQ (shownItem.mDeleteWidget.isVisible(), row.deleteShown) << what;
        EXPECT_EQ (shownItem.mBookmarkWidget.getToggleState(), row.bookmarked) << what;
        EXPECT_EQ (shownItem.mDownloadWidget.getToggleState(), row.downloaded) << what;
        EXPECT_FALSE (shownItem.mAuditionWidget.getToggleState()) << what;
        if (row.traces)
        {
            EXPECT_EQ (shownItem.mTracesLabel.getText(), "2");
        }
    }

    // Clicking a widget never toggles it by itself.
    auto& clicked = listRow (entity ("c", "Clicked", "compressor"));
    // The widget is hidden because the item is not owned, but a click triggered by code does not
    // depend on visibility. That no question appears therefore shows more than that the widget
    // cannot be reached with the mouse.
    clicked.mDeleteWidget.triggerClick();
    shown->pump (20);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << "an item not owned never asks";
    EXPECT_FALSE (clicked.mDeleteWidget.getToggleState());
}

TEST_F (VexmoorItemLayout, OnlyTheAuditionNewsNamingTheItemLightsItsHeadphones)
{
    auto& chain = listRow (entity ("chain-1", "Chain", "full_signal_chain"));

    // In order: each message sets the headphones from whether it names this item.
    const std::pair<const char*, bool> news[] = {
        { "loadedTraceWithId:chain-1", true }, { "loadedTraceWithId:chain-2", false },
        { "loadedTraceWithId:chain-1", true }, { "loadedTraceWithId:chain-10", false },
        { "loadedTraceWithId:chain-1", true }, { "loadedTraceWithId:", false },
    };
    // Each message that must switch the light off follows one that switched it on, so the change
    // is really seen. "chain-10" begins with "chain-1", so a comparison by prefix would wrongly
    // keep the light on, and a message with no id after the colon must switch it off too.
    for (const auto& [message, lit] : news)
    {
        chain.actionListenerCallback (message);
        EXPECT_EQ (chain.mAuditionWidget.getToggleState(), lit) << message;
    }

    // Without the colon the message is a picture's arrival: the headphones stay as they are, on or off.
    for (const auto lit : { true, false })
    {
        // Both starting states are tried, because a callback that set a fixed state would pass
        // with one of them. The state is set without a notification, so no listener reacts to it.
        chain.mAuditionWidget.setToggleState (lit, juce::dontSendNotification);
        chain.actionListenerCallback ("loadedTraceWithIdchain-1");
        EXPECT_EQ (chain.mAuditionWidget.getToggleState(), lit);
    }
}

TEST_F (VexmoorItemLayout, TheRowPlacesItsWidgetsRightToLeftAndTheTextColumnEndsAtTheLastShown)
{
    // deleteX is filled in for items that are not owned as well: the delete widget is given its
    // place even while hidden. columnWidth is the width of the name and type lines.
    struct Row
    {
        const char* type;
        bool belongs;
        int audition, folder, deleteX; // units; -1 when not shown
        int columnWidth;
    };
    // Widgets are 60 units wide with gaps of 12, so their left edges step down by 72: 774, 702,
    // 630, 558. The text column starts at 115 and ends at the left edge of the last widget shown.
    // An owned chain ends at its delete widget, 558 - 115 = 443; a compressor that is not owned
    // ends at the bookmark, 702 - 115 = 587.
    const Row rows[] = {
        { "full_signal_chain", false, 630, -1, 558, 515 }, { "full_signal_chain", true, 630, -1, 558, 443 },
        { "compressor", false, -1, -1, 630, 587 },         { "compressor", true, -1, -1, 630, 515 },
        { "folder_type", false, -1, 630, 558, 515 },       { "folder_type", true, -1, 630, 558, 443 },
    };

    for (const auto& row : rows)
    {
        auto shownEntity = entity ("id", "Name", row.type, { "A" });
        shownEntity.mBelongs = row.belongs;
        auto& shownRow = listRow (shownEntity);
        const auto what = std::string (row.type) + (row.belongs ? " owned" : "");

        EXPECT_EQ (units (shownRow.mDownloadWidget), juce::Rectangle<int> (774, 38, 60, 60)) << what;
        EXPECT_EQ (units (shownRow.mBookmarkWidget), juce::Rectangle<int> (702, 38, 60, 60)) << what;
        if (row.audition >= 0)
        {
            EXPECT_EQ (units (shownRow.mAuditionWidget).getX(), row.audition) << what;
        }
        if (row.folder >= 0)
        {
            ASSERT_NE (shownRow.mFolderWidget, nullptr);
            EXPECT_EQ (units (*shownRow.mFolderWidget), juce::Rectangle<int> (row.folder, 38, 60, 60)) << what;
            // The number of traces, centred 50 units below the folder widget's centre.
            EXPECT_EQ (units (shownRow.mTracesLabel),
                       juce::Rectangle<int> (row.folder + 30 - 67, 68 + 50 - 21, 135, 43))
                << what;
        }
        EXPECT_EQ (units (shownRow.mDeleteWidget).getX(), row.deleteX) << what;
        // The download widget's centre is at 774 + 30 = 804 and 38 + 30 = 68. The label is 80 wide
        // and 43 high and centred 50 units lower, which puts its corner at 764, 97.
        EXPECT_EQ (units (shownRow.mDownloadsLabel), juce::Rectangle<int> (774 + 30 - 40, 68 + 50 - 21, 80, 43))
            << what;

        // The three lines: the reference is the margin plus 62 units.
        EXPECT_EQ (units (shownRow.mNameLabel), juce::Rectangle<int> (115, 74 - 45, row.columnWidth, 32)) << what;
        EXPECT_EQ (units (shownRow.mTypeLabel), juce::Rectangle<int> (115, 74 + 45, row.columnWidth, 32)) << what;
        // Just the position is compared, because this label's width follows the author's name; the
        // next test covers the width.
        EXPECT_EQ (units (shownRow.mAuthorLabel).getPosition(), juce::Point<int> (115, 74)) << what;
        EXPECT_EQ (units (shownRow.mUserImageButton), juce::Rectangle<int> (21, 35, 83, 83)) << what;
        shownRow.setVisible (false);
    }
}

TEST_F (VexmoorItemLayout, TheAuthorsNameIsAsWideAsItsTextUpToTheColumn)
{
    auto shortEntity = entity ("s", "Short", "compressor");
    shortEntity.mUserName = "Bo";
    auto longEntity = entity ("l", "Long", "compressor");
    longEntity.mUserName = std::string (200, 'W');

    auto& shortRow = listRow (shortEntity);
    auto& longRow = listRow (longEntity);

    // Measured with the label's own font, so the expected width holds for whichever typeface the
    // machine supplies. The check after it makes sure that the measurement gave a real width.
    const auto textWidth = shortRow.mAuthorLabel.getFont().getStringWidthFloat ("Bo");
    EXPECT_GT (textWidth, 10.0f);
    // The text's width plus 10 is cut to a whole number before 30 is added. A text 17.6 wide would
    // give 27.6, then 27, and a label of 57.
    EXPECT_EQ (shortRow.mAuthorLabel.getWidth(), (int) (30.0f + (float) (int) (textWidth + 10.0f)));
    EXPECT_EQ (longRow.mAuthorLabel.getWidth(), 30 + 587) << "the column's width plus 30 units";
    EXPECT_EQ (longRow.mAuthorLabel.getHeight(), 32);

    // Twice the width: twice the units.
    longRow.setSize (1760, 200);
    EXPECT_EQ (longRow.mAuthorLabel.getWidth(), 60 + 1174);
    // The scale comes from the width alone: 1760 is twice 880, while the height of 200 is not
    // twice 177. Position, size and margin all double, so 774 becomes 1548, 38 becomes 76, 60
    // becomes 120 and the margin 24.
    EXPECT_EQ (longRow.mDownloadWidget.getBounds(), juce::Rectangle<int> (1548 + 24, 76 + 24, 120, 120));
}

TEST_F (VexmoorItemLayout, TypeLinesShowTheTypesDisplayName)
{
    // Names are matched exactly, including case, so "Compressor" has no display name although
    // "compressor" has. An unknown type gives an empty line, not its raw name.
    const std::pair<const char*, const char*> rows[] = {
        { "full_signal_chain", "Full Signal Chain" },
        { "compressor", "Compressor" },
        { "entity_type_9", "Individual Model" },
        { "folder_type", "Trace Pack" },
        { "Compressor", "" },
        { "preset", "" },
    };
    for (const auto& [type, shownName] : rows)
        EXPECT_EQ (listRow (entity ("t", "T", type)).mTypeLabel.getText(), shownName) << type;
}

TEST_F (VexmoorItemLayout, APackOpensThePackPopupFromItsBodyItsTracesAndItsFolderAndOtherTypesTheDetails)
{
    struct Row
    {
        const char* type;
        bool pack;
    };
    const Row rows[] = {
        { "folder_type", true }, { "Folder_type", false }, { "folder_typ", false }, { "full_signal_chain", false }
    };

    for (const auto& row : rows)
    {
        auto& shownRow = listRow (entity ("k", "Kit", row.type, { "b", "A", "_c" }));
        std::vector<std::function<void()>> clicks { [&] { shownRow.triggerClick(); } };
        if (row.pack)
        {
            // The traces label lets the click through to the row.
            const auto centre = shownRow.mTracesLabel.getBounds().getCentre();
            EXPECT_EQ (shownRow.getComponentAt (centre), &shownRow);
            clicks.push_back ([&] { shownRow.mFolderWidget->triggerClick(); });
        }
        // The name label must let clicks through for each type, or a click on the text would not
        // reach the row and open its popup.
        EXPECT_EQ (shownRow.getComponentAt (shownRow.mNameLabel.getBounds().getCentre()), &shownRow) << row.type;

        for (auto& click : clicks)
        {
            click();
            shown->pump (30);
            EXPECT_EQ (modalPopup<TracePackDetailsView>() != nullptr, row.pack) << row.type;
            EXPECT_EQ (modalPopup<VexmoorItemDetailsView>() != nullptr, ! row.pack) << row.type;
            dismissAlert();
        }
        shownRow.setVisible (false);
    }
}

TEST_F (VexmoorItemLayout, TheAuthorTurnsGreenUnderThePointerAndOpensTheProfile)
{
    auto& shownRow = listRow (entity ("a", "Item", "compressor"));
    const auto colour = [&] { return shownRow.mAuthorLabel.findColour (juce::Label::textColourId).getARGB(); };
    EXPECT_EQ (colour(), 0xffaeaeaeu);

    const auto event = [&] (juce::Component& on)
    {
        // The listeners are called directly with a made-up event, so the test does not depend on
        // where the real pointer is. The component passed in stands as both the event's target and
        // its origin.
        auto source = juce::Desktop::getInstance().getMainMouseSource();
        return juce::MouseEvent (source, {}, {}, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &on, &on, juce::Time(), {}, juce::Time(),
                                 1, false);
    };

    // From the name onto the picture: green; off the picture: grey again.
    shownRow.mAuthorLabelListener.mouseEnter (event (shownRow.mAuthorLabel));
    EXPECT_EQ (colour(), 0xff00e000u);
    shownRow.mAuthorLabelListener.mouseExit (event (shownRow.mAuthorLabel));
    shownRow.mUserImageListener->mouseEnter (event (shownRow.mUserImageButton));
    EXPECT_EQ (colour(), 0xff00e000u);
    shownRow.mUserImageListener->mouseExit (event (shownRow.mUserImageButton));
    EXPECT_EQ (colour(), 0xffaeaeaeu);

    // The picture's click and a release on the name open the author's profile, not the popup.
    shownRow.mUserImageButton.triggerClick();
    shown->pump (20);
    EXPECT_EQ (exchange->mProfileUserName, std::optional<std::string> ("Cara"));
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

    // The value stays set after the picture's click. Without this reset the check after mouseUp
    // would pass even if releasing on the name did nothing.
    exchange->mProfileUserName.reset();
    shownRow.mAuthorLabelListener.mouseUp (event (shownRow.mAuthorLabel));
    shown->pump (20);
    EXPECT_EQ (exchange->mProfileUserName, std::optional<std::string> ("Cara"));
}

TEST_F (VexmoorItemLayout, TheDetailsPopupSizesItselfByItsLines)
{
    struct Row
    {
        const char* compression; // null: no metadata
        const char* notes;
        const char* text;
        const char* header;
        int designHeight;
    };
    // Empty texts add no line, so they give the same popup as no metadata at all. The heights fit
    // 17.5 units a line on a base of 156: one line makes 173.5, shown as 174, and two make 191.
    const Row rows[] = {
        { nullptr, nullptr, "", "No details available.", 156 },
        { "", "", "", "No details available.", 156 },
        { "Opto", "", "Compression: Opto\n", "Trace Details:", 174 },
        { "Opto", "Warm", "Compression: Opto\nNotes: Warm\n", "Trace Details:", 191 },
    };

    const auto scale = MainComponentAccess::scaleOf (*exchange);
    for (const auto& row : rows)
    {
        auto shownEntity = entity ("d", "Detailed", "compressor");
        if (row.compression != nullptr)
        {
            // The var takes a counted reference to this object and deletes it with the last one,
            // so there is no delete here.
            auto* metadata = new juce::DynamicObject();
            metadata->setProperty ("TraceCompressor", row.compression);
            metadata->setProperty ("TraceNotes", row.notes);
            shownEntity.mEntityMetadata = juce::var (metadata);
        }
        auto& shownRow = listRow (shownEntity);
        shownRow.triggerClick();
        shown->pump (30);

        auto* popup = modalPopup<VexmoorItemDetailsView>();
        ASSERT_NE (popup, nullptr);
        EXPECT_EQ (popup->mDetailsText.getText(), row.text);
        EXPECT_EQ (popup->mHeaderLabel.getText(), row.header);
        EXPECT_EQ (popup->getDesignHeight(), row.designHeight) << row.text;
        EXPECT_EQ (popup->getWidth(), (int) (425 * scale));
        EXPECT_EQ (popup->getHeight(), (int) (row.designHeight * scale));
        EXPECT_EQ (popup->mSourceItem.getComponent(), &shownRow);
        EXPECT_FALSE (popup->mAuditionWidget.isVisible());
        EXPECT_FALSE (popup->mAuditionWidget.isEnabled());
        EXPECT_TRUE (popup->mBookmarkWidget.isVisible());
        EXPECT_EQ (popup->mNameLabel.findColour (juce::Label::textColourId), juce::Colours::white);

        // Inside the browser, at most 10 scaled units from its right and bottom edges.
        EXPECT_LE (popup->getRight(), (int) (exchange->getWidth() - 10 * scale) + 1);
        EXPECT_LE (popup->getBottom(), (int) (exchange->getHeight() - 10 * scale) + 1);

        // The close button closes it.
        juce::Component::SafePointer<juce::Component> gone (popup);
        // Closing deletes the popup, so the plain pointer must not be used from here on; the
        // SafePointer taken before the click tells when it is gone.
        popup->mCloseButton.triggerClick();
        shown->pumpUntil ([&] { return gone == nullptr; });
        EXPECT_EQ (gone, nullptr);
        shownRow.setVisible (false);
    }

    // The text rules on their own: a one-character text is no line.
    std::string one = "x";
    EXPECT_EQ (countDetailLines (one), 0);
}

TEST_F (VexmoorItemLayout, ThePackPopupListsItsTracesIgnoringCaseAndStopsGrowingAtTen)
{
    const auto kit = entity ("p", "Kit", "folder_type", { "snare", "Kick", "_under", "hat", "Bass" });
    // The order matches a comparison in upper case, where "_" comes after the letters; compared in
    // lower case it would come before them and put "_under" first. The pack itself lists its
    // children in another order, so the sorting is done for display.
    EXPECT_EQ (TracePackDetailsView::sortedNames (kit).joinIntoString ("|"), "Bass|hat|Kick|snare|_under");

    struct Row
    {
        int children;
        int designHeight;
    };
    // Ten lines add 175 units to the base of 156, which makes 331. With 25 traces the height stays
    // there, though the header still gives the full number.
    const Row rows[] = { { 0, 156 }, { 1, 174 }, { 10, 331 }, { 25, 331 } };
    for (const auto& row : rows)
    {
        std::vector<std::string> names;
        for (int i = 0; i < row.children; ++i)
            names.push_back ("T" + std::to_string (i));
        const auto pack = entity ("p" + std::to_string (row.children), "Pack", "folder_type", names);
        auto& shownRow = listRow (pack);
        shownRow.triggerClick();
        shown->pump (30);
        auto* popup = modalPopup<TracePackDetailsView>();
        ASSERT_NE (popup, nullptr) << row.children;
        EXPECT_EQ (popup->getDesignHeight(), row.designHeight) << row.children;
        EXPECT_EQ (popup->mHeaderLabel.getText(), "Pack Items (" + juce::String (row.children) + "):");
        EXPECT_EQ (popup->mListText.getText().isEmpty(), row.children == 0);
        EXPECT_FALSE (popup->mAuditionWidget.isVisible());
        // The popup has a folder widget like a pack's row, but hidden and disabled, since it
        // already shows what that widget would open.
        ASSERT_NE (popup->mFolderWidget, nullptr);
        EXPECT_FALSE (popup->mFolderWidget->isVisible());
        EXPECT_FALSE (popup->mFolderWidget->isEnabled());
        EXPECT_EQ (popup->mSourceItem.getComponent(), &shownRow);
        dismissAlert();
        shownRow.setVisible (false);
    }
}

TEST (VexmoorItemPopupPlacement, NearTheRightEdgeAndAtTheTopLeftCorner)
{
    const auto scale = 0.75;
    const juce::Point<int> popup { 318, 116 }, main { 1000, 700 };
    // At x = 995 a popup 318 wide would run past the right edge at 1000. It is moved back to leave
    // 10 scaled units free: 1000 - 318 - 7.5 = 674.5, cut to 674.
    EXPECT_EQ (PopupPlacement::place ({ 995.0f, 100.0f }, popup, main, scale).x, (int) (1000 - 318 - 7.5));
    // In the corner the result stops at 0, 0, so the popup gets no negative position and no margin
    // is kept on these two sides.
    EXPECT_EQ (PopupPlacement::place ({ 0.0f, 0.0f }, popup, main, scale), juce::Point<int> (0, 0));
}
} // namespace
