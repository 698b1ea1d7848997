// An exchange item's actions through the fake service, each flow to its end, from list rows, their popups and
// the search views' hidden item: save into a new or an existing folder (read back from the processor's store and
// its files in the scratch bank root), audition in the running processor, bookmark, and delete of an item the
// user owns; the refusals on the way and the service's failures on each flow's first request. Skipped without a
// display.

#include "ItemFixture.h"

#include "exchange/actions/ItemActions.h"

namespace
{
using namespace kestrune::test;

// The tests script the fake service's answers, act on a row, a popup or the hidden item, let the
// flow finish, and then compare the alert, the item's widgets and entity, and what the service and
// the adapter recorded. Requests, saves and messages gather over a whole test, so a later count
// includes what earlier steps caused.
struct VexmoorItemActions : ItemFixture
{
    /** Runs the flow the click starts to its end. */
    void run (const std::function<void()>& click)
    {
        // In JUCE triggerClick only posts a message, so nothing has been handled when it returns.
        // Pumping delivers the click and lets the flow start; waiting for flows straight away
        // could find none running.
        click();
        shown->pump (30);
        waitForFlows();
    }

    // A 401 clears the sign-in record, which is static and so outlasts the row that lost it. The
    // failure test calls this at the start of each round, so that a round after a 401 does not
    // begin signed out.
    void signInAgain()
    {
        ASSERT_EQ (VexmoorSignIn::userSignIn.setFromToken (userToken, "ann@example.com", "Ann"), "");
    }

    // Compares the whole path, not a prefix, and keeps repeats and the order of arrival. Checking
    // the result against a full list therefore also shows that no extra request, such as a retry,
    // was sent.
    std::vector<std::string> methodsOn (const std::string& path) const
    {
        std::vector<std::string> methods;
        for (const auto& request : service.requests())
            if (request.path == path)
                methods.push_back (request.method);
        return methods;
    }
};

TEST_F (VexmoorItemActions, ARowSavesIntoANewOrAnExistingFolderAndItsCountersRise)
{
    // typed is used when existing is empty; otherwise the folder is picked from the dialog's
    // choice. folder is where the program must turn up, which can differ from the text typed.
    struct Row
    {
        const char* typed;
        const char* existing;
        const char* folder;
    };
    // Typed text is tidied before it becomes a folder: the outer blanks, the leading dots and the
    // colon go, which leaves "My Folder 2". A chosen folder keeps its name.
    const Row rows[] = { { "  ..My Folder: 2 ", "", "My Folder 2" }, { "", "Alpha", "Alpha" } };

    // Has to exist before the dialog opens, because the helper looks for "Alpha" among the choices
    // offered there.
    family ("compressor").createFolder ("Alpha");
    int n = 0;
    for (const auto& row : rows)
    {
        const auto name = "Comp " + std::to_string (n);
        const auto id = "c" + std::to_string (n);
        serve ("POST", id, { { "/files/" + id + ".json", programFile (name, "compressor") } }, false);

        auto shownEntity = entity (id, name, "compressor");
        // 999 is the last count written out in full. One download makes it 1000, which must read
        // "1.0k", so a label left alone and a label showing the raw number would both fail.
        shownEntity.mDownloadCount = 999;
        auto& shownRow = listRow (shownEntity);
        EXPECT_EQ (shownRow.mDownloadsLabel.getText(), "999");
        saveThroughItemDialog (shownRow, row.typed, row.existing);
        ++n;

        EXPECT_EQ (shownAlert(), "") << row.folder;
        EXPECT_TRUE (saved (row.folder, name, "compressor")) << row.folder;
        EXPECT_EQ (shownRow.mEntity.mDownloadCount, 1000);
        EXPECT_EQ (shownRow.mDownloadsLabel.getText(), "1.0k");
        EXPECT_TRUE (shownRow.mDownloadWidget.getToggleState());
        EXPECT_TRUE (shownRow.mEntity.mDownloaded);
        EXPECT_EQ (shownRow.mSaveWindow, nullptr);
        const auto program = family ("compressor").findProgram (row.folder, name);
        ASSERT_NE (program, nullptr);
        EXPECT_EQ (program->getIdFromVX(), id);
        EXPECT_EQ (program->getUserName(), "Cara");
    }
    EXPECT_EQ (adapter->saves.size(), 2u);
    // Each entry pairs a program's name with whether it was also loaded. saveThroughItemDialog
    // passes no processor unless told to, so the second half must be false in both rounds.
    for (const auto& [savedName, loaded] : adapter->saves)
        EXPECT_FALSE (loaded) << savedName << ": a row loads nothing";
}

TEST_F (VexmoorItemActions, APackOfThreeIsSavedInOrderAndTheSearchItemLoadsOnlyTheFirst)
{
    const std::vector<std::string> names { "Kick", "Snare", "Hat" };
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& name : names)
        files.push_back ({ "/files/" + name + ".json", programFile (name, "full_signal_chain") });
    serve ("POST", "pack-1", files, true);

    // The processor's active editor, through which the saved program is loaded (a host's editor).
    std::unique_ptr<juce::AudioProcessorEditor> active (shown->processor->createEditorIfNeeded());
    // JUCE leaves deleting this editor to the caller, hence the unique_ptr. As a local it lives
    // through the load below and is gone before TearDown takes the fixture apart.
    ASSERT_NE (active, nullptr);

    // The search views' hidden item: no labels, the dialog proposes the pack's name, the processor is given.
    auto& searchHit = hiddenItem (entity ("pack-1", "Drum Pack", "folder_type", names));
    EXPECT_EQ (searchHit.mFolderWidget, nullptr);
    searchHit.initiateSave (shown->processor.get());
    shown->pump (30);
    ASSERT_NE (searchHit.mSaveWindow, nullptr);
    EXPECT_EQ (searchHit.mSaveWindow->getTextEditor ("BankName")->getText(), "Drum Pack");
    searchHit.mSaveWindow->exitModalState (1);
    shown->pump (30);
    waitForFlows();

    EXPECT_EQ (shownAlert(), "");
    ASSERT_EQ (adapter->saves.size(), 3u);
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        // Expected are (Kick, true), (Snare, false) and (Hat, false), so one comparison covers
        // both the order of saving and which program is loaded.
        EXPECT_EQ (adapter->saves[i], std::make_pair (names[i], i == 0)) << names[i];
        EXPECT_TRUE (saved ("Drum Pack", names[i])) << names[i];
        // A program from a pack gets the pack's id, a dash and its position from zero, here
        // pack-1-0 to pack-1-2. A single item's program carries the item's id unchanged.
        EXPECT_EQ (family ("full_signal_chain").findProgram ("Drum Pack", names[i])->getIdFromVX(),
                   "pack-1-" + std::to_string (i));
    }
    shown->pump (40);
    EXPECT_EQ (shown->processor->getCurrentProgramObject().getName(), "Kick") << "the first is loaded";
    EXPECT_EQ (shown->processor->getCurrentProgramObject().getIdFromVX(), "pack-1-0");
    // One for the pack, not three for its files.
    EXPECT_EQ (searchHit.mEntity.mDownloadCount, 1);
}

TEST_F (VexmoorItemActions, RefusedFoldersRepliesThatDoNotFitAndMissingFilesSaveNothing)
{
    {
        // Puts a "Lead" into "Mine", so that the first row's item clashes with a stored trace.
        // Without this program that row would be an ordinary save, which is why adding it is
        // asserted.
        Sorvik::Program taken ("Lead", KestrunePrototypeProgram::get());
        taken.setName ("Lead");
        taken.setMetadataValue ("CaptraPresetType", "SignalChainPreset");
        family ("full_signal_chain").createFolder ("Mine");
        ASSERT_TRUE (family ("full_signal_chain").addProgram ("Mine", "Lead", taken));
    }

    // folder picks between a pack with these children and the single chain. fileFailing is the
    // index of the file answered with 404, or -1 for none. counted is separate from saving: it is
    // true in the last two rows, although nothing is saved there either.
    struct Row
    {
        const char* what;
        std::vector<std::string> children; // empty with folder false: one chain named "Lead"
        bool folder;
        const char* reply; // "%0", "%1", "%2" stand for the file addresses
        int fileFailing;
        const char* typed;
        const char* alert;
        int requests; // file requests made
        bool counted;
    };
    // Two links for three children are refused before a file is requested. With three links and
    // fileFailing 1, f0 arrives, f1 gives 404 and f2 is not asked for, which makes two requests;
    // f0 is not saved either, so a pack is stored whole or not at all. No links for no children is
    // a match, so the last row raises no alert and still counts.
    const Row rows[] = {
        { "a taken name",
          {},
          false,
          R"({"url":"%0"})",
          -1,
          "Mine",
          "Error / A trace named 'Lead' already exists in the destination folder.\nPlease select another folder and "
          "try again.",
          0,
          false },
        { "three children, two links",
          { "A", "B", "C" },
          true,
          R"({"urls":["%0","%1"]})",
          -1,
          "P1",
          "Error / Invalid response",
          0,
          false },
        { "the second of three fetches fails",
          { "A", "B", "C" },
          true,
          R"({"urls":["%0","%1","%2"]})",
          1,
          "P2",
          "Error / Error while downloading Trace.",
          2,
          true },
        { "an empty pack with no links", {}, true, R"({"urls":[]})", -1, "P3", "", 0, true },
    };

    int n = 0;
    for (const auto& row : rows)
    {
        const auto id = "r" + std::to_string (n);
        const auto prefix = "/files/" + id + "/f";
        juce::String reply (row.reply);
        // For id r2 the placeholder %1 becomes the service's address followed by /files/r2/f1. A
        // placeholder the reply lacks changes nothing, so one loop serves the four rows.
        for (int i = 0; i < 3; ++i)
            reply = reply.replace ("%" + juce::String (i), service.baseUrl() + prefix + std::to_string (i));
        service.answerOn ("POST", "/v1/actions/download/" + id, { 200, reply.toStdString() });
        for (int i = 0; i < 3; ++i)
            service.answerOn ("GET", prefix + std::to_string (i),
                              i == row.fileFailing ? ScriptedReply { 404, "{}" }
                                                   : ScriptedReply { 200, programFile ("T", "full_signal_chain") });

        auto& shownRow = listRow (row.folder ? entity (id, "Pack", "folder_type", row.children)
                                             : entity (id, "Lead", "full_signal_chain"));
        const auto savesBefore = adapter->saves.size();
        shownRow.initiateSave (nullptr);
        shown->pump (30);
        shownRow.mSaveWindow->getTextEditor ("BankName")->setText (row.typed, true);
        shownRow.mSaveWindow->exitModalState (1);
        shown->pump (30);
        waitForFlows();

        EXPECT_EQ (shownAlert(), row.alert) << row.what;
        // rfind with position 0 tests for a prefix. After a name clash the user can try another
        // folder, so once the alert is gone the dialog must be back with the typed text. Result 0
        // closes it without saving, which leaves no modal window in the next row's way.
        if (std::string (row.alert).rfind ("Error / A trace", 0) == 0)
        {
            dismissAlert();
            ASSERT_NE (shownRow.mSaveWindow, nullptr) << "the dialog comes back";
            EXPECT_TRUE (shownRow.mSaveWindow->isCurrentlyModal());
            EXPECT_EQ (shownRow.mSaveWindow->getTextEditor ("BankName")->getText(), row.typed);
            shownRow.mSaveWindow->exitModalState (0);
            shown->pump (30);
        }
        else
        {
            dismissAlert();
        }

        int fileRequests = 0;
        for (const auto& request : service.requests())
            fileRequests += request.path.rfind (prefix, 0) == 0 ? 1 : 0;
        EXPECT_EQ (fileRequests, row.requests) << row.what << ": later files are not asked for";
        EXPECT_EQ (adapter->saves.size(), savesBefore) << row.what;
        EXPECT_EQ (shownRow.mEntity.mDownloadCount, row.counted ? 1 : 0) << row.what;
        EXPECT_EQ (shownRow.mDownloadWidget.getToggleState(), row.counted) << row.what;
        ++n;
    }
}

TEST_F (VexmoorItemActions, EachFlowShowsTheServicesFailureOnItsFirstRequest)
{
    // pathPrefix plus the item's id is the path of the flow's first request. Save and audition
    // share that path and differ in the method, so both are needed to tell the flows apart.
    struct Flow
    {
        const char* name;
        const char* method;
        const char* pathPrefix;
        const char* title;
    };
    const Flow flows[] = {
        { "save", "POST", "/v1/actions/download/", "Error" },
        { "audition", "GET", "/v1/actions/download/", "Error" },
        { "bookmark", "POST", "/v1/actions/bookmark/", "Item Bookmark Failed" },
        { "delete", "DELETE", "/v1/presets/", "Item Delete Failed" },
    };
    const int failures[] = { 0, 401, 500 }; // 0: the connection is refused

    auto* refusing = &refusingManager();
    int n = 0;
    for (const auto& flow : flows)
        for (const auto status : failures)
        {
            signInAgain();
            const auto id = "f" + std::to_string (n++);
            // A refused round scripts nothing, because its request goes to another port and must
            // not reach this service. The 401 brings a message and the 500 an empty object, so the
            // alert needs a text even when the reply offers none.
            if (status != 0)
                service.answerOn (flow.method, flow.pathPrefix + id,
                                  { status, status == 401 ? R"({"message":"Unauthorized"})" : "{}" });

            auto shownEntity = entity (id, "Lead", "full_signal_chain");
            shownEntity.mBelongs = true;
            auto& shownRow = listRow (shownEntity, status == 0 ? refusing : nullptr);
            const auto what = std::string (flow.name) + " " + std::to_string (status);

            if (std::string (flow.name) == "save")
                saveThroughItemDialog (shownRow, "Folder");
            else if (std::string (flow.name) == "audition")
                run ([&] { shownRow.mAuditionWidget.triggerClick(); });
            else if (std::string (flow.name) == "bookmark")
                run ([&] { shownRow.mBookmarkWidget.triggerClick(); });
            else
            {
                // run does not fit here, because it would wait for the flow while the question is
                // still open. The question has to be answered first, and 1 is the result for Yes.
                shownRow.mDeleteWidget.triggerClick();
                shown->pump (30);
                dismissAlert (1);
                waitForFlows();
            }

            const auto alertText = shownAlert();
            EXPECT_EQ (alertText.rfind (std::string (flow.title) + " / ", 0), 0u) << what << ": " << alertText;
            // The separator " / " has three characters, so a size above the title's plus three
            // means that some text follows it.
            EXPECT_GT (alertText.size(), std::string (flow.title).size() + 3) << what;
            dismissAlert();

            if (status == 0)
            {
                EXPECT_EQ (requestsTo (flow.pathPrefix + id), 0) << what;
            }
            else
            {
                EXPECT_EQ (methodsOn (flow.pathPrefix + id), std::vector<std::string> { flow.method }) << what;
            }
            if (status == 401)
            {
                EXPECT_FALSE (VexmoorSignIn::userSignIn.hasLogin()) << what << ": the sign-in record is cleared";
            }

            EXPECT_FALSE (shownRow.mDownloadWidget.getToggleState()) << what;
            EXPECT_FALSE (shownRow.mBookmarkWidget.getToggleState()) << what;
            EXPECT_FALSE (shownRow.mAuditionWidget.getToggleState()) << what;
            EXPECT_EQ (messages.count (VexmoorManager::listNeedsUpdateMessage), 0) << what;
            // Rows live until TearDown and share three positions, so the fourth lands where the
            // first one is. Hiding each finished row leaves just the current one on view.
            shownRow.setVisible (false);
        }
    EXPECT_TRUE (adapter->saves.empty());
    EXPECT_EQ (adapter->auditions, 0);
}

TEST_F (VexmoorItemActions, AnAuditionLightsItsItemInEveryRowAndPopupAndNothingElse)
{
    serve ("GET", "a", { { "/files/a.json", programFile ("Chain A", "full_signal_chain") } }, false);
    // B is auditioned twice below, and each time its address and file are requested anew, so its
    // answers are scripted twice.
    for (int i = 0; i < 2; ++i)
        serve ("GET", "b", { { "/files/b.json", programFile ("Chain B", "full_signal_chain") } }, false);
    // rowA and rowA2 are separate components with the same id. Starting the audition from one must
    // light both, so the light follows the item and not the row used.
    auto& rowA = listRow (entity ("a", "Chain A", "full_signal_chain"));
    auto& rowB = listRow (entity ("b", "Chain B", "full_signal_chain"));
    auto& rowA2 = listRow (entity ("a", "Chain A", "full_signal_chain"));

    // A popup of B is open over the list: it follows the news too.
    VexmoorItemDetailsView::showForItem (&rowB, *exchange, rowB.mEntity, *manager);
    shown->pump (30);
    auto* popupB = modalPopup<VexmoorItemDetailsView>();
    ASSERT_NE (popupB, nullptr);

    // Blocks run before the first audition and again after the last one, so the lock and
    // allocation counts at the end take in both sides of the program changes.
    shown->audio->runBlocks (8);
    run ([&] { ItemActions::startAudition (rowA); });
    EXPECT_EQ (shownAlert(), "");
    EXPECT_EQ (shown->processor->getCurrentProgramObject().getName(), "Chain A");
    EXPECT_TRUE (rowA.mAuditionWidget.getToggleState());
    EXPECT_TRUE (rowA2.mAuditionWidget.getToggleState()) << "the same item in another row";
    EXPECT_FALSE (rowB.mAuditionWidget.getToggleState());
    EXPECT_FALSE (popupB->mAuditionWidget.getToggleState());

    run ([&] { ItemActions::startAudition (rowB); });
    EXPECT_EQ (shown->processor->getCurrentProgramObject().getName(), "Chain B");
    EXPECT_FALSE (rowA.mAuditionWidget.getToggleState());
    EXPECT_FALSE (rowA2.mAuditionWidget.getToggleState());
    EXPECT_TRUE (rowB.mAuditionWidget.getToggleState());
    EXPECT_TRUE (popupB->mAuditionWidget.getToggleState()) << "the open popup follows";

    // Again: loaded again, still lit; neither count nor download state moves.
    run ([&] { ItemActions::startAudition (rowB); });
    EXPECT_EQ (adapter->auditions, 3);
    EXPECT_TRUE (rowB.mAuditionWidget.getToggleState());
    EXPECT_EQ (rowB.mEntity.mDownloadCount, 0);
    EXPECT_FALSE (rowB.mDownloadWidget.getToggleState());
    // An audition sends GET where a save sends POST to the same path. Two GETs and no POST show
    // that the second audition asks again and that neither one is reported as a download.
    EXPECT_EQ (methodsOn ("/v1/actions/download/b"), (std::vector<std::string> { "GET", "GET" }));

    // The audio thread took no lock and allocated nothing meanwhile.
    shown->audio->runBlocks (8);
    shown->audio->stop();
    EXPECT_EQ (shown->audio->locks, 0u);
    EXPECT_EQ (shown->audio->allocations, 0u);
}

TEST_F (VexmoorItemActions, AnAuditionWithoutASingleAddressOrOfAClosedRowLoadsNothing)
{
    // A single chain's address has to come as "url". The list form is refused here even though it
    // holds exactly one link.
    service.answerOn ("GET", "/v1/actions/download/u",
                      { 200, "{\"urls\":[\"" + service.baseUrl() + "/files/u.json\"]}" });
    auto& onlyList = listRow (entity ("u", "List", "full_signal_chain"));
    run ([&] { onlyList.mAuditionWidget.triggerClick(); });
    EXPECT_EQ (shownAlert(), "Error / Invalid response");
    dismissAlert();

    // The file is held back until the row has gone.
    service.answerOn ("GET", "/v1/actions/download/g", { 200, "{\"url\":\"" + service.baseUrl() + "/files/g.json\"}" });
    ScriptedReply stalled { 200, programFile ("Gone", "full_signal_chain") };
    stalled.stall = true;
    service.answerOn ("GET", "/files/g.json", stalled);
    // Held as a pointer because the row is destroyed below while its flow is still waiting; it
    // must not be used after that.
    auto* closing = &listRow (entity ("g", "Gone", "full_signal_chain"));
    closing->mAuditionWidget.triggerClick();
    // Waiting for the file request fixes the stage at which the row goes: the address is known and
    // the file is outstanding. Closing the row earlier would test a different part of the flow.
    shown->pumpUntil ([&] { return requestsTo ("/files/g.json") == 1; });
    rows.pop_back();
    service.releaseStalled();
    waitForFlows();

    EXPECT_EQ (shownAlert(), "");
    EXPECT_EQ (adapter->auditions, 0);
    EXPECT_NE (shown->processor->getCurrentProgramObject().getName(), "Gone");
}

// The popup has widgets of its own, so the row must be brought into line after each change made
// there. The three clicks set the bookmark, remove it, and try to set it again against a refusal.
TEST_F (VexmoorItemActions, ABookmarkFromThePopupShowsOnTheRow)
{
    auto& shownRow = listRow (entity ("b1", "Marked", "full_signal_chain"));
    shownRow.triggerClick();
    shown->pump (30);
    auto* popup = modalPopup<VexmoorItemDetailsView>();
    ASSERT_NE (popup, nullptr);

    service.answerOn ("POST", "/v1/actions/bookmark/b1", { 200, "{}" });
    run ([&] { popup->mBookmarkWidget.triggerClick(); });
    EXPECT_EQ (shownAlert(), "");
    EXPECT_EQ (modalPopup<VexmoorItemDetailsView>(), popup) << "a bookmark leaves the popup open";
    EXPECT_TRUE (popup->mBookmarkWidget.getToggleState());
    EXPECT_TRUE (shownRow.mBookmarkWidget.getToggleState());
    EXPECT_TRUE (shownRow.mEntity.mBookmarked);

    service.answerOn ("DELETE", "/v1/actions/bookmark/b1", { 200, "{}" });
    run ([&] { popup->mBookmarkWidget.triggerClick(); });
    EXPECT_FALSE (popup->mBookmarkWidget.getToggleState());
    EXPECT_FALSE (shownRow.mBookmarkWidget.getToggleState());

    // The bookmark is off again, so this click sends POST once more. The widget must stay off
    // after the refusal, which shows that it follows the reply and not the click.
    service.answerOn ("POST", "/v1/actions/bookmark/b1", { 409, R"({"message":"Already there"})" });
    run ([&] { popup->mBookmarkWidget.triggerClick(); });
    EXPECT_EQ (shownAlert().rfind ("Item Bookmark Failed / ", 0), 0u) << shownAlert();
    dismissAlert();
    EXPECT_FALSE (shownRow.mBookmarkWidget.getToggleState());
    EXPECT_EQ (methodsOn ("/v1/actions/bookmark/b1"), (std::vector<std::string> { "POST", "DELETE", "POST" }));
}

TEST_F (VexmoorItemActions, ADownloadFromThePopupClosesItAndCountsOnTheRow)
{
    serve ("POST", "pop", { { "/files/pop.json", programFile ("Pop", "full_signal_chain") } }, false);
    auto& shownRow = listRow (entity ("pop", "Pop", "full_signal_chain"));
    shownRow.triggerClick();
    shown->pump (30);
    // A SafePointer turns null when its component is deleted, so it can be used to wait for the
    // popup's end, which a plain pointer could not.
    juce::Component::SafePointer<juce::Component> popup (modalPopup<VexmoorItemDetailsView>());
    ASSERT_NE (popup, nullptr);

    // This reference is good as long as the popup lives. Nothing uses it after the flow has ended;
    // the checks then read the row.
    auto& details = dynamic_cast<VexmoorItemDetailsView&> (*popup);
    details.mDownloadWidget.triggerClick();
    shown->pump (30);
    ASSERT_NE (details.mSaveWindow, nullptr);
    details.mSaveWindow->getTextEditor ("BankName")->setText ("From Popup", true);
    details.mSaveWindow->exitModalState (1);
    shown->pump (30);
    waitForFlows();
    shown->pumpUntil ([&] { return popup == nullptr; });

    EXPECT_EQ (shownAlert(), "");
    EXPECT_TRUE (saved ("From Popup", "Pop"));
    EXPECT_EQ (shownRow.mEntity.mDownloadCount, 1);
    EXPECT_EQ (shownRow.mDownloadsLabel.getText(), "1");
    EXPECT_TRUE (shownRow.mDownloadWidget.getToggleState());
}

TEST_F (VexmoorItemActions, DeletingAsksFirstAndAsksTheListsToReloadOnce)
{
    // The slash in the id matters. The recorded path is decoded, so requestsTo finds
    // /v1/presets/mine/1, while the target as sent must read mine%2F1; unescaped, the id would
    // split into two path segments.
    auto owned = entity ("mine/1", "Mine", "compressor");
    owned.mBelongs = true;
    auto& shownRow = listRow (owned);
    ASSERT_TRUE (shownRow.mDeleteWidget.isVisible());

    // "No" and Escape send nothing.
    for (const auto answer : { 0, -1 })
    {
        shownRow.mDeleteWidget.triggerClick();
        shown->pump (30);
        EXPECT_EQ (shownAlert(), "Warning / Are you sure you want to delete item from Discover?");
        auto* question = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (question, nullptr);
        juce::StringArray buttons;
        for (auto* child : question->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child))
                buttons.add (button->getButtonText());
        EXPECT_EQ (buttons.joinIntoString ("|"), "Yes|No");
        if (answer == 0)
            dismissAlert (0);
        else
        {
            // Called through Component because keyPressed is public there and protected in
            // AlertWindow. The call is virtual, so the window's own handling still runs.
            static_cast<juce::Component&> (*question).keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
            shown->pump (30);
        }
        EXPECT_EQ (shownAlert(), "");
    }
    EXPECT_EQ (requestsTo ("/v1/presets/mine/1"), 0);

    // A failure: the alert, no reload.
    service.answerOn ("DELETE", "/v1/presets/mine/1", { 409, R"({"message":"In use"})" });
    shownRow.mDeleteWidget.triggerClick();
    shown->pump (30);
    dismissAlert (1);
    waitForFlows();
    EXPECT_EQ (shownAlert().rfind ("Item Delete Failed / ", 0), 0u) << shownAlert();
    dismissAlert();
    EXPECT_EQ (messages.count (VexmoorManager::listNeedsUpdateMessage), 0);

    // Success from the popup: the popup closes and the lists reload once.
    service.answerOn ("DELETE", "/v1/presets/mine/1", { 200, "{}" });
    shownRow.triggerClick();
    shown->pump (30);
    juce::Component::SafePointer<juce::Component> popup (modalPopup<VexmoorItemDetailsView>());
    ASSERT_NE (popup, nullptr);
    ItemActions::initiateDelete (dynamic_cast<VexmoorItemDetailsView&> (*popup), "Discover");
    shown->pump (30);
    dismissAlert (1);
    waitForFlows();
    shown->pumpUntil ([&] { return popup == nullptr; });
    // This is the total so far: the refused delete added nothing, and the popup and the row behind
    // it ask for one reload together, not one each.
    EXPECT_EQ (messages.count (VexmoorManager::listNeedsUpdateMessage), 1);

    // Success after the row has gone: still one reload.
    shownRow.mDeleteWidget.triggerClick();
    shown->pump (30);
    // The reply comes slowly, 64 bytes every 20 ms: the row goes while it comes.
    ScriptedReply slow { 200, "{\"pad\":\"" + std::string (1500, 'x') + "\"}" };
    // The body has 1510 bytes, so at 64 bytes every 20 ms it takes 24 pieces and nearly half a
    // second. That leaves time to destroy the row before the reply is complete.
    slow.drip = true;
    service.answerOn ("DELETE", "/v1/presets/mine/1", slow);
    dismissAlert (1);
    // The third delete on this path, after the refused one and the popup's. Once it has arrived,
    // clearing the rows can no longer keep it from being sent.
    shown->pumpUntil ([&] { return requestsTo ("/v1/presets/mine/1") == 3; });
    rows.clear();
    waitForFlows();
    EXPECT_EQ (shownAlert(), "");
    // The second reload of the test. The item is gone from the service whether or not its row is
    // still there, so the lists are out of date either way.
    EXPECT_EQ (messages.count (VexmoorManager::listNeedsUpdateMessage), 2);

    for (const auto& request : service.requests())
        if (request.path.rfind ("/v1/presets/", 0) == 0)
        {
            EXPECT_EQ (request.method, "DELETE");
            EXPECT_EQ (request.target, "/v1/presets/mine%2F1") << "the id is one path segment";
            EXPECT_FALSE (request.headerValues ("Authorization").empty()) << "under the user's sign-in";
        }
}
} // namespace
