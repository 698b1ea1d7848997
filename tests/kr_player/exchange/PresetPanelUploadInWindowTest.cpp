// The captures page's uploads in the plug-in's real window while audio runs, at the smallest, default and largest
// editor size, driven with the X pointer and keys against the fake service: a folder's menu opened with the right
// button, "Upload Folder to Discover - Advanced" picked in it, a user searched for (typed), picked and "Hide trace"
// ticked in the "Impersonate and/or hide trace" window, "Upload" pressed and the folder window confirmed; then a
// capture's menu in the open folder's table, "Upload to Discover - Advanced" picked, "Reset User" and "Cancel".
// Shots go to the build folder's "user-presets-upload-screenshots" and are checked for size, drawn pixels and text
// that fits inside the plug-in's window. Skipped without a display.

#include "UploadFixture.h"

#include "ExchangeScreenshots.h"
#include "ScreenImage.h"
#include "XDisplayAccess.h"

#include "editor/user_presets/UserPresetsComponent.h"
#include "editor/user_presets/UserPresetsTreeViewTableComponent.h"
#include "exchange/profiles/UserSearchPopup.h"

namespace
{
using namespace kestrune::test;
using Store = ProgramBankManagerStore;

struct PresetPanelUploadInWindow : UploadFixture
{
    /** Runs the message loop until the condition holds, ten seconds at most; false when it never did. */
    template <typename Condition>
    bool waitFor (Condition condition)
    {
        for (int slice = 0; slice < 1000 && ! condition(); ++slice)
            shown->pump (10);
        return condition();
    }

    juce::Image shoot (juce::Component& component, const juce::String& name)
    {
        auto image = shootExchangeView (component, "user-presets-upload-screenshots", name, 120);
        EXPECT_EQ (image.getBounds(), component.getLocalBounds()) << name;
        return image;
    }

    void click (juce::Point<int> at, int button = 1)
    {
        ASSERT_TRUE (XDisplayAccess::setButton (at.x, at.y, true, button));
        ASSERT_TRUE (XDisplayAccess::setButton (at.x, at.y, false, button));
        shown->pump (120);
    }

    void click (juce::Component& target)
    {
        click (target.getScreenBounds().getCentre());
    }

    /** The menu window opened since the desktop held that many windows, or null. */
    juce::Component* openedMenu (int desktopBefore)
    {
        auto& desktop = juce::Desktop::getInstance();
        juce::Component* menu = nullptr;
        waitFor (
            [&]
            {
                for (int i = desktopBefore; i < desktop.getNumComponents(); ++i)
                    if (desktop.getComponent (i)->isShowing())
                        menu = desktop.getComponent (i);
                return menu != nullptr;
            });
        if (menu != nullptr)
        {
            shown->pump (200);
            menu->repaint();
            if (auto* peer = menu->getPeer())
                peer->performAnyPendingRepaintsNow();
            shown->pump (200);
        }
        return menu;
    }

    /** Right-clicks at the point, checks the menu against the page's own, shoots it and clicks the entry. */
    void pickFromMenu (juce::Point<int> at, const juce::PopupMenu& expected, const juce::String& entry,
                       const juce::String& shotName)
    {
        const auto before = juce::Desktop::getInstance().getNumComponents();
        click (at, 3);
        auto* menu = openedMenu (before);
        ASSERT_NE (menu, nullptr);

        // The menu's item components stand in the order of its entries.
        int index = 0, found = -1, count = 0;
        for (juce::PopupMenu::MenuItemIterator it (expected); it.next(); ++index, ++count)
            if (it.getItem().text == entry)
                found = index;
        ASSERT_EQ (menu->getNumChildComponents(), count);
        ASSERT_GE (found, 0) << entry;

        const auto area = shown->editor->getScreenBounds().getUnion (menu->getScreenBounds());
        const auto image = grabScreenImage (area);
        EXPECT_GT (countNonBackgroundPixels (image, menu->getScreenBounds() - area.getPosition()), menu->getWidth() * 4)
            << "the menu's entries";
        EXPECT_TRUE (
            juce::Desktop::getInstance().getDisplays().getTotalBounds (true).contains (menu->getScreenBounds()))
            << "the whole menu on the screen";
        shoot (*shown->editor, shotName);
        click (*menu->getChildComponent (found));
    }

    static juce::Button* buttonIn (juce::Component& component, const juce::String& text)
    {
        for (auto* child : component.getChildren())
            if (auto* button = dynamic_cast<juce::Button*> (child);
                button != nullptr && button->getButtonText() == text)
                return button;
        return nullptr;
    }

    /** What a user checks in the window: inside the plug-in's window, every caption and button text whole, the
        search's widgets apart from each other. */
    void expectWindowReadable (juce::AlertWindow& window, UserSearchPopup& search, const std::string& tag)
    {
        auto& editor = *shown->editor;
        EXPECT_TRUE (editor.getLocalBounds().contains (editor.getLocalArea (&window, window.getLocalBounds())))
            << tag << ": inside the plug-in's window";
        EXPECT_TRUE (window.getLocalBounds().contains (window.getLocalArea (&search, search.getLocalBounds())))
            << tag << ": the search inside its window";

        for (auto* label : { &search.mNameCaption, &search.mIdCaption })
        {
            const auto font = label->getLookAndFeel().getLabelFont (*label);
            const auto room = label->getBorderSize().subtractedFrom (label->getLocalBounds()).getWidth();
            EXPECT_LE (font.getStringWidthFloat (label->getText()), (float) room + 0.5f)
                << tag << ": " << label->getText();
        }
        for (auto* button : { (juce::TextButton*) &search.mSearchButton, (juce::TextButton*) &search.mResetButton,
                              dynamic_cast<juce::TextButton*> (buttonIn (window, "Upload")),
                              dynamic_cast<juce::TextButton*> (buttonIn (window, "Cancel")) })
        {
            ASSERT_NE (button, nullptr) << tag;
            const auto font = button->getLookAndFeel().getTextButtonFont (*button, button->getHeight());
            EXPECT_LE (font.getStringWidthFloat (button->getButtonText()), (float) button->getWidth())
                << tag << ": " << button->getButtonText();
        }

        std::vector<juce::Component*> children;
        for (auto* child : search.getChildren())
            children.push_back (child);
        for (std::size_t i = 0; i < children.size(); ++i)
            for (std::size_t j = i + 1; j < children.size(); ++j)
                EXPECT_FALSE (children[i]->getBounds().intersects (children[j]->getBounds()))
                    << tag << ": " << children[i]->getName() << " and " << children[j]->getName();
    }

    /** Answers the manager's "Upload Folder" window with its "Upload" button, clicked. */
    void confirmFolderWithThePointer (const juce::String& tag)
    {
        waitFor (
            [this]
            {
                return (manager->mFolderUploadWindow != nullptr && manager->mFolderUploadWindow->isCurrentlyModal())
                       || ! shownAlert().empty();
            });
        ASSERT_NE (manager->mFolderUploadWindow, nullptr) << shownAlert();
        shown->pump (100);
        // The description the window asks for, typed.
        click (*manager->mFolderDescriptionEditor);
        for (const auto key : { 'l', 'i', 'v', 'e' })
            ASSERT_TRUE (XDisplayAccess::pressKey ((unsigned long) key));
        ASSERT_TRUE (waitFor ([this] { return manager->mFolderDescriptionEditor->getText() == "live"; }));
        shoot (*shown->editor, "folder-window" + tag);
        service.answerOn ("POST", "/v1/presets/folders_one_shot", { 201, "{}" });
        click (*buttonIn (*manager->mFolderUploadWindow, "Upload"));
        waitForJobs();
    }
};

TEST_F (PresetPanelUploadInWindow, AdvancedUploadsWithTheUserSearchDrivenWithThePointer)
{
    ASSERT_TRUE (XDisplayAccess::movePointer (0, 0)) << "needs XTEST";
    addProgram (Store::compressorPresets, "Studio", "Glue");
    addProgram (Store::signalChainPresets, "Studio", "Bass Chain");

    auto& editor = *shown->editor;
    const std::pair<const char*, int> sizes[] = { { "smallest", 800 }, { "default", 1200 }, { "largest", 1600 } };
    for (const auto& [sizeName, width] : sizes)
    {
        SCOPED_TRACE (sizeName);
        const auto tag = juce::String ("-") + sizeName;
        editor.setSize (width, width * 952 / 1600);
        shown->pump (100);

        // The captures page on the test's manager, standing where the editor's own captures page stands, with
        // the tabs in front of the fixture's exchange view.
        exchange->setVisible (false);
        auto& tabs = editor.presetTabs;
        tabs.setVisible (true);
        tabs.setCurrentTabIndex (1);
        shown->pump (100);
        auto& own = tabs.mMyTracesView;
        UserPresetsComponent page (*manager, 1, 1);
        page.setPresetSources (
            *shown->processor, editor,
            { &family (Store::signalChainPresets), &family (Store::compressorPresets), &family (Store::modelPresets) });
        page.mUnscaledWidth = own.mUnscaledWidth;
        page.mUnscaledHeight = own.mUnscaledHeight;
        page.mScaleFactor = own.mScaleFactor;
        own.setVisible (false);
        editor.addAndMakeVisible (page);
        page.setBounds (editor.getLocalArea (&tabs, own.getBounds()));
        ASSERT_TRUE (waitFor ([&] { return page.treeView.findItem ("Studio", {}) != nullptr; }));
        shown->pump (100);

        // The folder's menu, with the right button on its row.
        auto* studio = page.treeView.findItem ("Studio", {});
        ASSERT_NE (studio, nullptr);
        const auto studioRow = studio->getItemPosition (true);
        const auto onStudio = page.treeView.localPointToGlobal (
            juce::Point<int> (studioRow.getX() + studioRow.getWidth() / 3, studioRow.getCentreY()));
        pickFromMenu (onStudio, page.createPopupMenuForItem (page.currentRootName, "Studio", {}, false, true),
                      "Upload Folder to Discover - Advanced", "folder-menu" + tag);

        ASSERT_TRUE (waitFor ([&] { return page.getAdvancedUploadWindow() != nullptr; }));
        auto& window = *page.getAdvancedUploadWindow();
        auto& search = page.getUserSearchPopup();
        shown->pump (100);
        expectWindowReadable (window, search, sizeName);

        // A name typed with the keys, searched, a user picked and the trace hidden, all with the pointer.
        service.answerOn ("GET", "/v1/search_user",
                          { 200, R"([{"name":"cara","id":"member-9"},{"name":"carl","id":"member-12"}])" });
        click (search.mSearchField);
        for (const auto key : { 'c', 'a', 'r' })
            ASSERT_TRUE (XDisplayAccess::pressKey ((unsigned long) key));
        ASSERT_TRUE (waitFor ([&] { return search.mSearchButton.isEnabled(); }));
        EXPECT_EQ (search.mSearchField.getText(), "car");
        click (search.mSearchButton);
        ASSERT_TRUE (waitFor ([&] { return search.getNumRows() == 2; }));
        shown->pump (100);
        const auto firstRow = search.mUserList.getRowPosition (0, true);
        click (search.mUserList.localPointToGlobal (firstRow.getCentre()));
        EXPECT_EQ (search.getPickedUserId(), "member-9");
        click (search.mHideTrace);
        EXPECT_TRUE (search.isHideTraceOn());

        auto image = shoot (editor, "advanced-window" + tag);
        const auto windowArea = editor.getLocalArea (&window, window.getLocalBounds());
        EXPECT_GT (countNonBackgroundPixels (image, windowArea), windowArea.getWidth() * 20) << "the window's content";
        const auto listArea = editor.getLocalArea (&search.mUserList, search.mUserList.getLocalBounds());
        EXPECT_GT (countNonBackgroundPixels (image, listArea), 40) << "two users listed";

        click (*buttonIn (window, "Upload"));
        ASSERT_TRUE (waitFor ([&] { return page.getAdvancedUploadWindow() == nullptr; }));
        confirmFolderWithThePointer (tag);
        EXPECT_EQ (shownAlert(), "Success / Folder uploaded successfully.");
        const auto sent = service.requests().back();
        EXPECT_EQ (sent.path, "/v1/presets/folders_one_shot");
        for (const auto& part : sent.parts)
        {
            if (part.name == "hidden")
            {
                EXPECT_EQ (part.content, "true");
            }
            if (part.name.rfind ("fpn_", 0) == 0)
            {
                EXPECT_EQ (juce::JSON::parse (juce::String (part.content))["UserID"], juce::var ("member-9"));
            }
        }
        dismissAlert();

        // The folder opened with the pointer; a capture's menu in its table; the window cancelled after a reset.
        // The tree was rebuilt meanwhile: its items are looked up again.
        click (onStudio);
        ASSERT_TRUE (waitFor (
            [&]
            {
                auto* item = page.treeView.findItem ("Studio", {});
                return item != nullptr && item->isOpen();
            }));
        UserPresetsTreeViewTableComponent* table = nullptr;
        ASSERT_TRUE (waitFor (
            [&]
            {
                auto* item = page.treeView.findItem ("Studio", {});
                auto* holder = item != nullptr && item->getNumSubItems() > 0
                                   ? page.treeView.getItemComponent (item->getSubItem (0))
                                   : nullptr;
                table = holder != nullptr && holder->getNumChildComponents() > 0
                            ? dynamic_cast<UserPresetsTreeViewTableComponent*> (holder->getChildComponent (0))
                            : nullptr;
                return table != nullptr && table->getNumRows() == 2 && table->isShowing();
            }));
        shown->pump (200);
        // The folder's table lists the captures of every store: the complete chain's row is right-clicked.
        const auto chainRow = table->getPresetNameForRow (0) == "Bass Chain" ? 0 : 1;
        ASSERT_EQ (table->getPresetNameForRow (chainRow), "Bass Chain");
        const auto cell =
            table->table.localPointToGlobal (table->table.getCellPosition (2, chainRow, true).getCentre());
        const auto presetsBefore = requestsTo ("/v1/presets");
        pickFromMenu (
            cell, page.createPopupMenuForItem (table->getRootForRow (chainRow), "Studio", "Bass Chain", false, true),
            "Upload to Discover - Advanced", "preset-menu" + tag);
        ASSERT_TRUE (waitFor ([&] { return page.getAdvancedUploadWindow() != nullptr; }));
        shown->pump (100);
        EXPECT_EQ (search.getPickedUserId(), "member-9") << "the pick kept from the last window";
        click (search.mResetButton);
        EXPECT_EQ (search.getPickedUserId(), "");
        EXPECT_EQ (search.getNumRows(), 2);
        shoot (editor, "advanced-window-reset" + tag);
        click (*buttonIn (*page.getAdvancedUploadWindow(), "Cancel"));
        ASSERT_TRUE (waitFor ([&] { return page.getAdvancedUploadWindow() == nullptr; }));
        shown->pump (100);
        EXPECT_EQ (requestsTo ("/v1/presets"), presetsBefore) << "a cancelled window uploads nothing";

        editor.removeChildComponent (&page);
        own.setVisible (true);
    }

    shown->audio->stop();
    EXPECT_GT (shown->blocks(), 10);
    EXPECT_EQ (shown->audio->locks, 0u) << "locks on the audio thread";
    EXPECT_EQ (shown->audio->allocations, 0u) << "heap operations on the audio thread";
}
} // namespace
