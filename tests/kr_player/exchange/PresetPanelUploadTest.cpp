// The captures page's uploads against the fake service: a stored capture (as last saved, whatever the current
// program holds) and a folder gathered from the three capture stores, plain and through the "Impersonate and/or
// hide trace" window with the user search; the window's choices, a cancel, a replaced window and a page that goes
// while the window is open or before its upload starts. Skipped without a display.

#include "UploadFixture.h"

#include "editor/user_presets/UserPresetsComponent.h"
#include "exchange/profiles/UserSearchPopup.h"
#include "presets/PresetType.h"

#include <optional>
#include <string>
#include <vector>

namespace
{
using namespace kestrune::test;
using Store = ProgramBankManagerStore;

/** A plain left click on the component, for the list's click handler. */
juce::MouseEvent clickOn (juce::Component& component)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f,
                             &component, &component, juce::Time::getCurrentTime(), {}, juce::Time::getCurrentTime(), 1,
                             false);
}

struct PresetPanelUpload : UploadFixture
{
    void SetUp() override
    {
        UploadFixture::SetUp();
        if (shown == nullptr)
            return;

        makePage();
        compressorRoot = findPresetTypeFolder (CompressorPresetType).value();
    }

    /** The captures page on the test's manager, inside the editor. */
    void makePage()
    {
        page = std::make_unique<UserPresetsComponent> (*manager, 1, 1);
        page->setPresetSources (
            *shown->processor, *shown->editor,
            { &family (Store::signalChainPresets), &family (Store::compressorPresets), &family (Store::modelPresets) });
        shown->editor->addAndMakeVisible (*page);
        page->setBounds (0, 0, 400, 600);
    }

    void TearDown() override
    {
        page.reset();
        UploadFixture::TearDown();
    }

    void choose (int id, const std::string& root, const std::string& folder, const std::string& preset = {})
    {
        page->popupMenuItemChosen (id, root, folder, preset);
        shown->pump (40);
    }

    /** The advanced window's button of that result pressed as a click would, and the loop run until its upload
        (if any) has started and ended. */
    void pressInWindow (const juce::String& text)
    {
        auto* window = page->getAdvancedUploadWindow();
        ASSERT_NE (window, nullptr);
        for (auto* child : window->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child);
                button != nullptr && button->getButtonText() == text)
                button->triggerClick();
        shown->pumpUntil ([this] { return page->getAdvancedUploadWindow() == nullptr; });
        shown->pump (40);
        waitForJobs();
    }

    /** Lists Cara (id "member-9") in the page's user search and picks her. */
    void pickCara()
    {
        auto& search = page->getUserSearchPopup();
        service.answerOn ("GET", "/v1/search_user", { 200, R"([{"name":"Cara","id":"member-9"}])" });
        search.mSearchField.setText ("Cara", true);
        search.mSearchButton.triggerClick();
        shown->pumpUntil ([&] { return search.getNumRows() == 1; });
        search.listBoxItemClicked (0, clickOn (search.mUserList));
    }

    juce::AlertWindow* folderWindow() const
    {
        auto* window = manager->mFolderUploadWindow.get();
        return window != nullptr && window->isShowing() && window->isCurrentlyModal() ? window : nullptr;
    }

    /** Answers the manager's "Upload Folder" window with "Upload". */
    void confirmFolder()
    {
        shown->pumpUntil ([this] { return folderWindow() != nullptr || ! shownAlert().empty(); });
        ASSERT_NE (folderWindow(), nullptr) << shownAlert();
        manager->mFolderDescriptionEditor->setText ("From the captures page");
        service.answerOn ("POST", "/v1/presets/folders_one_shot", { 201, "{}" });
        for (auto* child : folderWindow()->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child);
                button != nullptr && button->getButtonText() == "Upload")
                button->triggerClick();
        shown->pump (40);
        waitForJobs();
    }

    static const MultipartPart* part (const RecordedRequest& request, const std::string& name)
    {
        for (const auto& candidate : request.parts)
            if (candidate.name == name)
                return &candidate;
        return nullptr;
    }

    /** The names of a folder upload's presets, in the order they went. */
    static std::vector<std::string> folderNames (const RecordedRequest& request)
    {
        juce::var presets;
        if (request.multipart)
        {
            presets = juce::JSON::parse (juce::String (part (request, "presets")->content));
        }
        else
        {
            for (const auto& pair : juce::StringArray::fromTokens (juce::String (request.body), "&", ""))
                if (pair.startsWith ("presets="))
                    presets = juce::JSON::parse (juce::URL::removeEscapeChars (
                        pair.fromFirstOccurrenceOf ("=", false, false).replace ("+", " ")));
        }
        std::vector<std::string> names;
        for (int i = 0; i < presets.size(); ++i)
            names.push_back (presets[i]["name"].toString().toStdString());
        return names;
    }

    std::unique_ptr<UserPresetsComponent> page;
    std::string compressorRoot;
};

TEST_F (PresetPanelUpload, UploadToDiscoverSendsTheStoredCaptureNotTheCurrentChanges)
{
    addProgram (Store::compressorPresets, "Studio", "Glue");
    shown->processor->loadProgram (*family (Store::compressorPresets).findProgram ("Studio", "Glue"));
    shown->processor->setProgramAttributeWithUndo ("TraceNotes", std::string ("Changed, not saved"));
    ASSERT_TRUE (shown->processor->getCurrentProgramObject().isModified());

    service.answerOn ("POST", "/v1/presets", { 201, "{}" });
    choose (UserPresetsComponent::uploadItem, compressorRoot, "Studio", "Glue");
    waitForJobs();

    EXPECT_EQ (shownAlert(), "Success / Trace uploaded successfully.");
    ASSERT_EQ (requestsTo ("/v1/presets"), 1);
    const auto sent = service.requests().back();
    EXPECT_EQ (part (sent, "name")->content, "Glue");
    EXPECT_EQ (part (sent, "hidden")->content, "false");
    EXPECT_EQ (part (sent, "impersonate_user_id"), nullptr);
    EXPECT_EQ (juce::JSON::parse (juce::String (part (sent, "entity_metadata")->content))["TraceNotes"],
               juce::var ("Warm and slow"))
        << "the stored copy";

    // The upload wrote its user into its own copy only.
    EXPECT_EQ (family (Store::compressorPresets).findProgram ("Studio", "Glue")->getUserId(), "");
    EXPECT_TRUE (shown->processor->getCurrentProgramObject().isModified());
    dismissAlert();

    // A capture gone since its menu opened uploads nothing.
    choose (UserPresetsComponent::uploadItem, compressorRoot, "Studio", "Gone");
    choose (UserPresetsComponent::uploadAdvancedItem, compressorRoot, "Studio", "Gone");
    waitForJobs();
    EXPECT_EQ (page->getAdvancedUploadWindow(), nullptr);
    EXPECT_EQ (requestsTo ("/v1/presets"), 1);
}

TEST_F (PresetPanelUpload, UploadFolderGathersTheFolderFromEachCaptureStoreInOrder)
{
    addProgram (Store::modelPresets, "Mixed", "Tube Amp");
    addProgram (Store::compressorPresets, "Mixed", "Glue");
    addProgram (Store::signalChainPresets, "Mixed", "Bass Chain");
    addProgram (Store::signalChainPresets, "Mixed", "Alto Chain");
    addProgram (Store::signalChainPresets, "Chains only", "Lead Chain");
    addProgram (Store::compressorPresets, "Elsewhere", "Other");
    // The stores stand in the user's documents: the empty folder must not outlive the test, or the next suites in
    // this process or this machine find a capture library that is not theirs.
    const auto hollow = family (Store::modelPresets).getRootFolder().getChildFile ("Hollow");
    const std::unique_ptr<const juce::File, void (*) (const juce::File*)> removeHollow (
        &hollow, [] (const juce::File* folder) { folder->deleteRecursively(); });
    ASSERT_EQ (family (Store::modelPresets).createFolder ("Hollow"), "");

    struct Row
    {
        const char* folder;
        std::vector<std::string> names;
    };
    const Row rows[] = {
        { "Mixed", { "Alto Chain", "Bass Chain", "Glue", "Tube Amp" } },
        { "Chains only", { "Lead Chain" } },
        { "Hollow", {} },
        { "Nowhere", {} },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.folder);
        choose (UserPresetsComponent::uploadFolderItem, page->currentRootName, row.folder);
        confirmFolder();

        EXPECT_EQ (shownAlert(), "Success / Folder uploaded successfully.");
        const auto sent = service.requests().back();
        EXPECT_EQ (sent.path, "/v1/presets/folders_one_shot");
        EXPECT_EQ (folderNames (sent), row.names);
        dismissAlert();
    }
}

TEST_F (PresetPanelUpload, TheAdvancedWindowHandsOverItsChoiceOnceItHasGone)
{
    struct Row
    {
        const char* name;
        bool pick, reset, hide;
        const char* button;
        /** The choice handed over: hide, user; none when nothing is. */
        std::optional<std::pair<bool, std::optional<std::string>>> choice;
    };
    const Row rows[] = {
        { "nothing picked", false, false, false, "Upload", std::pair<bool, std::optional<std::string>> { false, {} } },
        { "a pick, hidden", true, false, true, "Upload",
          std::pair<bool, std::optional<std::string>> { true, "member-9" } },
        { "a pick kept from before, shown", false, false, false, "Upload",
          std::pair<bool, std::optional<std::string>> { false, "member-9" } },
        { "the pick reset", false, true, false, "Upload", std::pair<bool, std::optional<std::string>> { false, {} } },
        { "cancelled", true, false, true, "Cancel", std::nullopt },
    };

    auto& search = page->getUserSearchPopup();
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        std::vector<std::pair<bool, std::optional<std::string>>> handed;
        page->showAdvancedUploadAlert ([&] (bool hide, std::optional<std::string> user)
                                       { handed.emplace_back (hide, std::move (user)); });

        auto* window = page->getAdvancedUploadWindow();
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Impersonate and/or hide trace");
        EXPECT_EQ (window->getParentComponent(), shown->editor.get()) << "inside the plug-in's window";
        EXPECT_TRUE (window->isCurrentlyModal());
        EXPECT_TRUE (window->isAlwaysOnTop());
        EXPECT_EQ (search.getParentComponent(), window);
        EXPECT_TRUE (search.isVisible());

        if (row.pick)
            pickCara();
        if (row.reset)
            search.mResetButton.triggerClick();
        if (search.isHideTraceOn() != row.hide)
            search.mHideTrace.triggerClick();
        shown->pump (40);

        pressInWindow (row.button);
        ASSERT_EQ (handed.size(), row.choice.has_value() ? 1u : 0u);
        if (row.choice.has_value())
        {
            EXPECT_EQ (handed.front(), *row.choice);
        }
        EXPECT_EQ (search.getParentComponent(), nullptr) << "the search goes back to the page";
    }
    EXPECT_EQ (search.getNumRows(), 1) << "the found users outlive the windows";
}

TEST_F (PresetPanelUpload, AdvancedUploadsActForThePickedUserAndHideWhenAsked)
{
    addProgram (Store::compressorPresets, "Studio", "Glue");
    addProgram (Store::signalChainPresets, "Studio", "Bass Chain");

    // A capture for Cara, hidden.
    choose (UserPresetsComponent::uploadAdvancedItem, compressorRoot, "Studio", "Glue");
    pickCara();
    page->getUserSearchPopup().mHideTrace.triggerClick();
    service.answerOn ("POST", "/v1/presets", { 201, "{}" });
    pressInWindow ("Upload");
    EXPECT_EQ (shownAlert(), "Success / Trace uploaded successfully.");
    auto sent = service.requests().back();
    ASSERT_EQ (sent.path, "/v1/presets");
    EXPECT_EQ (part (sent, "hidden")->content, "true");
    ASSERT_NE (part (sent, "impersonate_user_id"), nullptr);
    EXPECT_EQ (part (sent, "impersonate_user_id")->content, "member-9");
    EXPECT_EQ (juce::JSON::parse (juce::String (part (sent, "preset_file")->content))["UserID"],
               juce::var ("member-9"));
    dismissAlert();

    // The folder, with the pick and the toggle still there from the last window: every file is Cara's.
    choose (UserPresetsComponent::uploadFolderAdvancedItem, page->currentRootName, "Studio");
    ASSERT_NE (page->getAdvancedUploadWindow(), nullptr);
    EXPECT_EQ (page->getUserSearchPopup().getPickedUserId(), "member-9");
    pressInWindow ("Upload");
    confirmFolder();
    EXPECT_EQ (shownAlert(), "Success / Folder uploaded successfully.");
    sent = service.requests().back();
    ASSERT_EQ (sent.path, "/v1/presets/folders_one_shot");
    EXPECT_EQ (folderNames (sent), (std::vector<std::string> { "Bass Chain", "Glue" }));
    EXPECT_EQ (part (sent, "hidden")->content, "true");
    for (const auto* name : { "fpn_0", "fpn_1" })
        EXPECT_EQ (juce::JSON::parse (juce::String (part (sent, name)->content))["UserID"], juce::var ("member-9"))
            << name;
    dismissAlert();
}

TEST_F (PresetPanelUpload, AReplacedWindowOrAPageThatGoesUploadsNothing)
{
    addProgram (Store::compressorPresets, "Studio", "Glue");
    service.answerOn ("POST", "/v1/presets", { 201, "{}" });

    // A second window replaces the first, whose choice is dropped.
    int firstCalls = 0, secondCalls = 0;
    page->showAdvancedUploadAlert ([&] (bool, std::optional<std::string>) { ++firstCalls; });
    juce::Component::SafePointer<juce::AlertWindow> first (page->getAdvancedUploadWindow());
    page->showAdvancedUploadAlert ([&] (bool, std::optional<std::string>) { ++secondCalls; });
    shown->pump (40);
    EXPECT_EQ (first, nullptr);
    pressInWindow ("Upload");
    EXPECT_EQ (firstCalls, 0);
    EXPECT_EQ (secondCalls, 1);

    // The page goes while its window is open.
    choose (UserPresetsComponent::uploadAdvancedItem, compressorRoot, "Studio", "Glue");
    juce::Component::SafePointer<juce::AlertWindow> open (page->getAdvancedUploadWindow());
    ASSERT_NE (open, nullptr);
    page.reset();
    shown->pump (80);
    waitForJobs();
    EXPECT_EQ (open, nullptr);
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);

    // The page goes after "Upload", before the upload's posted start: the page's end is queued behind the
    // window's answer, which queues the start behind it.
    makePage();
    choose (UserPresetsComponent::uploadAdvancedItem, compressorRoot, "Studio", "Glue");
    ASSERT_NE (page->getAdvancedUploadWindow(), nullptr);
    page->getAdvancedUploadWindow()->exitModalState (1);
    juce::MessageManager::callAsync ([this] { page.reset(); });
    shown->pumpUntil ([this] { return page == nullptr; });
    shown->pump (80);
    waitForJobs();
    EXPECT_EQ (shownAlert(), "");
    EXPECT_EQ (requestsTo ("/v1/presets"), 0);
}
} // namespace
