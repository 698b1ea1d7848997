// A feature card's three actions through the fake service, each flow to its end: download and save into the
// user's folders (read back from the processor's store and its files), audition in the running processor, and
// bookmark from a card and from its popup; the refusals on the way and the service's failures. Skipped
// without a display.

#include "CardFixture.h"

#include "exchange/discover/FeatureCardTraceDetailsView.h"

namespace
{
using namespace kestrune::test;

// The tests here share one sequence: the fake service is given its answers first, the card starts
// a flow, the message loop runs until the flow has ended, and then the alert, the icons and the
// store are read. An alert is read as "title / message", and an empty string means that none is
// up. It has to be dismissed before the next flow, since it would otherwise still be there to be
// read.
struct FeatureCardActions : CardFixture
{
    // True when the store knows the program and its file is on disk. Either half alone would miss
    // a save that reached memory but not the folder, or the reverse.
    bool saved (const std::string& folder, const std::string& name, const std::string& type = "full_signal_chain")
    {
        return family (type).findProgram (folder, name) != nullptr
               && family (type).getProgramFile (folder, name).existsAsFile();
    }
};

TEST_F (FeatureCardActions, ATraceIsSavedIntoANewOrAnExistingFolderAndTheIconLights)
{
    struct Row
    {
        const char* typed;
        const char* existing;
        const char* folder;
    };
    // The typed name is cleaned before use: outer spaces go in the first row and leading dots in
    // the third. With nothing typed, the chosen existing folder is taken.
    const Row rows[] = { { "  My Drums  ", "", "My Drums" }, { "", "Alpha", "Alpha" }, { "..Hidden", "", "Hidden" } };

    // The second row picks this folder from the existing ones, so it has to be there before the
    // dialog opens.
    family ("full_signal_chain").createFolder ("Alpha");
    int n = 0;
    for (const auto& row : rows)
    {
        const auto name = "Lead " + std::to_string (n);
        // The counter goes up inside this line, so the name and the path use the old value and the
        // id the new one: the first row is "Lead 0", "/files/lead0.json" and "id1".
        const auto path = "/files/lead" + std::to_string (n++) + ".json";
        const auto id = "id" + std::to_string (n);
        serve ("POST", id, { { path, programFile (name, "full_signal_chain") } }, false);

        // A new card and a new id per row, so the icon starts dark and its lighting can be put
        // down to this row's save.
        auto& shownCard = card (item (id, name, "full_signal_chain"));
        EXPECT_FALSE (shownCard.mDownloadWidget->getToggleState());
        saveThroughDialog (shownCard, row.typed, row.existing);

        EXPECT_EQ (shownAlert(), "") << row.folder;
        EXPECT_TRUE (saved (row.folder, name)) << row.folder;
        EXPECT_TRUE (shownCard.mDownloadWidget->getToggleState()) << row.folder;
        EXPECT_TRUE (shownCard.mItem.mPreset->mDownloaded);
        EXPECT_EQ (shownCard.mSaveDialog, nullptr);

        const auto program = family ("full_signal_chain").findProgram (row.folder, name);
        ASSERT_NE (program, nullptr);
        // The saved program carries the service's id for the item, not just its name, so it can be
        // matched with the item later.
        EXPECT_EQ (program->getIdFromVX(), id);
        EXPECT_EQ (program->getUserName(), "Cara");

        // The three trace families keep their folders in step.
        EXPECT_EQ (family ("compressor").getFolders().count (row.folder), 1u) << row.folder;
        EXPECT_EQ (family ("entity_type_9").getFolders().count (row.folder), 1u) << row.folder;
    }

    // Holds the requests of whatever method, the file fetches included; the loop below picks those
    // out by path.
    const auto posts = service.requests();
    EXPECT_EQ (actionRequests ("download"), 3);
    // Searching backwards from position 0 can match at the start alone, so this is a test for the
    // prefix.
    for (const auto& request : posts)
        if (request.path.rfind ("/files/", 0) == 0)
        {
            EXPECT_TRUE (request.headerValues ("Authorization").empty()) << "files go without the token";
        }
}

TEST_F (FeatureCardActions, AFolderOfThreeIsSavedInChildOrderAndOnlyTheFirstIsLoaded)
{
    // Deliberately not alphabetical: with "Hat" last, child order and sorted order differ, and the
    // index checks below can tell them apart.
    const std::vector<std::string> names { "Kick", "Snare", "Hat" };
    std::vector<std::pair<std::string, std::string>> files;
    for (const auto& name : names)
        files.push_back ({ "/files/" + name + ".json", programFile (name, "full_signal_chain") });
    // The last argument is true for a folder, whose reply lists several addresses, and false for a
    // single trace.
    serve ("POST", "pack-1", files, true);

    auto& shownCard = card (item ("pack-1", "Drum Pack", "folder_type", names));
    EXPECT_EQ (shownCard.mKind, DiscoverBrowserFeatureCard::pack);
    shownCard.initiateSave (nullptr);
    shown->pump (30);
    // The proposed text is read from a first dialog that is then cancelled, so the real save below
    // starts from a clean state.
    EXPECT_EQ (shownCard.mSaveDialog->getTextEditor ("BankName")->getText(), "Drum Pack") << "a pack proposes its name";
    shownCard.mSaveDialog->exitModalState (0);
    shown->pump (30);
    EXPECT_EQ (shownCard.mSaveDialog, nullptr) << "Cancel drops the dialog";

    // Unlike the other saves here, this one is handed the processor, which gives the flow
    // something to load the first trace into.
    saveThroughDialog (shownCard, "Drum Pack", {}, shown->processor.get());
    EXPECT_EQ (shownAlert(), "");
    // Has to stop the test on a mismatch, because the loop indexes the saves by child.
    ASSERT_EQ (adapter->saves.size(), 3u);
    for (std::size_t i = 0; i < names.size(); ++i)
    {
        EXPECT_EQ (adapter->saves[i].first, names[i]);
        // The second half of a recorded save tells whether the trace was also loaded: true for
        // "Kick", false for "Snare" and "Hat".
        EXPECT_EQ (adapter->saves[i].second, i == 0) << names[i];
        EXPECT_TRUE (saved ("Drum Pack", names[i])) << names[i];
        // Children carry the folder's id with their index added, so "Kick" is stored as "pack-1-0"
        // and "Hat" as "pack-1-2".
        EXPECT_EQ (family ("full_signal_chain").findProgram ("Drum Pack", names[i])->getIdFromVX(),
                   "pack-1-" + std::to_string (i));
    }
}

TEST_F (FeatureCardActions, BadFolderNamesAndTakenNamesBringTheDialogBackWithWhatWasTyped)
{
    family ("full_signal_chain").createFolder ("Mine");
    {
        // Puts a program named "Lead" into "Mine" through the store itself, so that the last row
        // meets a name conflict without a download having taken place.
        Sorvik::Program taken ("Lead", KestrunePrototypeProgram::get());
        taken.setName ("Lead");
        taken.setMetadataValue ("CaptraPresetType", "SignalChainPreset");
        ASSERT_TRUE (family ("full_signal_chain").addProgram ("Mine", "Lead", taken));
    }

    struct Row
    {
        const char* typed;
        const char* alert;
    };
    // The first three rows are cleaned down to nothing, spaces and dots alike, and are refused as
    // empty. "Mine" is a valid folder name and fails one step later, because the trace's name is
    // taken there.
    const Row rows[] = {
        { "   ", "Error / Please enter folder name" },
        { ". . .", "Error / Please enter folder name" },
        { "..", "Error / Please enter folder name" },
        { "Mine", "Error / A trace named 'Lead' already exists in the destination folder.\nPlease select another "
                  "folder and try again." },
    };

    // One card serves the four rows, so each row has to end by cancelling, or the next
    // initiateSave would meet a dialog that is still open.
    auto& shownCard = card (item ("lead", "Lead", "full_signal_chain"));
    for (const auto& row : rows)
    {
        shownCard.initiateSave (nullptr);
        shown->pump (30);
        shownCard.mSaveDialog->getTextEditor ("BankName")->setText (row.typed, true);
        // A result of 1 confirms the dialog and 0 cancels it, as the buttons would.
        shownCard.mSaveDialog->exitModalState (1);
        shown->pump (30);
        EXPECT_EQ (shownAlert(), row.alert) << row.typed;
        // While the alert is up the dialog is hidden but not deleted. That is how the typed text
        // survives until the alert is dismissed.
        EXPECT_FALSE (shownCard.mSaveDialog->isVisible());

        dismissAlert();
        ASSERT_NE (shownCard.mSaveDialog, nullptr) << row.typed;
        EXPECT_TRUE (shownCard.mSaveDialog->isCurrentlyModal()) << row.typed << ": shown again";
        // Compared with the raw input: the cleaning applies to the folder name that is used, not
        // to the text in the field, so three spaces come back as three spaces.
        EXPECT_EQ (shownCard.mSaveDialog->getTextEditor ("BankName")->getText(), row.typed) << "kept";
        shownCard.mSaveDialog->exitModalState (0);
        shown->pump (30);
    }
    // The name and the conflict are checked before the address is requested, so a refused name
    // costs no request.
    EXPECT_EQ (actionRequests ("download"), 0) << "nothing was asked of the service";
}

TEST_F (FeatureCardActions, RepliesThatDoNotFitAndFilesThatDoNotComeSaveNothing)
{
    struct Row
    {
        const char* what;
        const char* reply; // "%0", "%1", "%2" stand for the row's file addresses
        int fileFailing;   // -1: every file comes
        bool noTrace;      // the third file is no trace
        const char* alert;
        bool lit;
    };
    // The first two rows fail on the reply itself, since a folder needs as many addresses as it
    // has children. The other three have a fitting reply and fail on a file. The icon follows that
    // split: it lights once the reply is accepted, even though no trace is saved in the end.
    const Row rows[] = {
        { "one address fewer than children", R"({"urls":["%0","%1"]})", -1, false, "Error / Invalid response", false },
        { "a single address for a folder", R"({"url":"%0"})", -1, false, "Error / Invalid response", false },
        { "the second of three fetches fails", R"({"urls":["%0","%1","%2"]})", 1, false,
          "Error / Error while downloading Trace.", true },
        { "a file that is no trace", R"({"urls":["%0","%1","%2"]})", -1, true,
          "Error / Error while parsing downloaded Trace.", true },
        { "a file address that is not on the web", R"({"urls":["file:///etc/passwd","%1","%2"]})", -1, false,
          "Error / Error while downloading Trace.", true },
    };

    int n = 0;
    for (const auto& row : rows)
    {
        const auto prefix = "/files/" + std::to_string (n) + "/f";
        juce::String reply (row.reply);
        // Fills in full addresses: in the first row "%1" becomes the service's base address
        // followed by "/files/0/f1".
        for (int i = 0; i < 3; ++i)
            reply = reply.replace ("%" + juce::String (i), service.baseUrl() + prefix + std::to_string (i));
        service.answerOn ("POST", "/v1/actions/download/p" + std::to_string (n), { 200, reply.toStdString() });
        for (int i = 0; i < 3; ++i)
        {
            const auto path = prefix + std::to_string (i);
            // The index counts from zero, so the row with 1 serves its first file normally and
            // answers 404 for the second.
            if (i == row.fileFailing)
                service.answerOn ("GET", path, { 404, "{}" });
            else
                service.answerOn ("GET", path,
                                  { 200, row.noTrace && i == 2
                                             ? std::string ("not a trace")
                                             : programFile ("T" + std::to_string (i), "full_signal_chain") });
        }

        // The counter goes up here, after the routes were set with the old value, which is why the
        // item's id below uses n - 1. The first row thus has id "p0" and folder "Pack 0".
        const auto folder = "Pack " + std::to_string (n++);
        auto& shownCard = card (item ("p" + std::to_string (n - 1), folder, "folder_type", { "T0", "T1", "T2" }));
        saveThroughDialog (shownCard, folder);
        EXPECT_EQ (shownAlert(), row.alert) << row.what;
        dismissAlert();
        // Saving starts after the whole set has been fetched and read: in the row whose third file
        // is no trace, the first two are good and still are not saved.
        EXPECT_TRUE (adapter->saves.empty()) << row.what;
        EXPECT_FALSE (saved (folder, "T0")) << row.what;
        EXPECT_EQ (shownCard.mDownloadWidget->getToggleState(), row.lit) << row.what;
    }
}

TEST_F (FeatureCardActions, TheAddressRequestsFailuresAreShownAsTheServiceSaidThem)
{
    struct Row
    {
        int status;
        const char* body;
    };
    const Row rows[] = { { 401, R"({"message":"Unauthorized"})" }, { 500, "{}" } };

    for (const auto& row : rows)
    {
        service.answerOn ("POST", "/v1/actions/download/x" + std::to_string (row.status), { row.status, row.body });
        auto& shownCard = card (item ("x" + std::to_string (row.status), "Lead", "full_signal_chain"));
        saveThroughDialog (shownCard, "Folder");
        const auto alertText = shownAlert();
        // The exact words are left open and just the title is fixed. The next check asks for some
        // text after those eight characters, also for the 500 whose body carries no message.
        EXPECT_EQ (alertText.rfind ("Error / ", 0), 0u) << row.status << ": " << alertText;
        EXPECT_GT (alertText.size(), std::string ("Error / ").size()) << row.status;
        dismissAlert();
        EXPECT_FALSE (shownCard.mDownloadWidget->getToggleState()) << row.status;
    }

    // Nobody listens on the port: the connection is refused.
    RefusingPort nobody;
    // The second manager gets a data folder of its own, so that it does not share stored state
    // with the fixture's manager.
    auto& refused = extraManager (withDataFolder (endpointsFor ("http://127.0.0.1:" + std::to_string (nobody.port())),
                                                  data.folder.getChildFile ("refused")));
    // The extra manager has its own adapter, which is given a plug-in over the same running
    // processor before a card uses it.
    dynamic_cast<CardAdapter&> (*refused.mPluginInterface).plugin =
        std::make_unique<VexmoorPluginImpl> (*shown->processor);
    auto& shownCard = card (item ("r", "Lead", "full_signal_chain"), &refused);
    saveThroughDialog (shownCard, "Folder");
    EXPECT_EQ (shownAlert().rfind ("Error / ", 0), 0u) << shownAlert();
    dismissAlert();
    EXPECT_TRUE (adapter->saves.empty());
}

TEST_F (FeatureCardActions, AnAuditionLoadsTheChainLightsOnlyItsHeadphonesAndAFolderIsRefused)
{
    // An audition asks for the address with GET and a save with POST, on the same path, so the
    // route has to be set for the method the flow will use.
    serve ("GET", "chain-1", { { "/files/chain.json", programFile ("Warm Chain", "full_signal_chain") } }, false);
    auto& chain = card (item ("chain-1", "Warm Chain", "full_signal_chain"));
    auto& other = card (item ("chain-2", "Cold Chain", "full_signal_chain"));
    ASSERT_TRUE (chain.mAuditionWidget->isVisible());
    // Lit without a notification, so that no audition starts for this card; it has to be on for
    // its going out to show anything.
    other.mAuditionWidget->setToggleState (true, juce::dontSendNotification);

    // triggerClick posts a message instead of clicking at once, so the loop has to be pumped
    // before there is a flow to wait for.
    chain.mAuditionWidget->triggerClick();
    shown->pump (30);
    waitForFlows();

    EXPECT_EQ (shownAlert(), "");
    EXPECT_EQ (adapter->auditions, 1);
    // Reads the running processor itself, so a flow that merely lit the icon would not pass.
    EXPECT_EQ (shown->processor->getCurrentProgramObject().getName(), "Warm Chain");
    EXPECT_TRUE (chain.mAuditionWidget->getToggleState());
    EXPECT_FALSE (other.mAuditionWidget->getToggleState()) << "another item's news turns it off";
    EXPECT_TRUE (adapter->saves.empty()) << "nothing saved";
    for (const auto& request : service.requests())
    {
        if (request.path.rfind ("/v1/actions/download/", 0) == 0)
        {
            EXPECT_EQ (request.method, "GET") << "the audition form of the request";
        }
    }
    EXPECT_EQ (actionRequests ("download"), 1);

    // The message itself, for this item and another.
    chain.actionListenerCallback ("loadedTraceWithId:chain-2");
    // The card compares the id after the colon with its own: an equal id lights the headphones,
    // another one turns them off.
    EXPECT_FALSE (chain.mAuditionWidget->getToggleState());
    chain.actionListenerCallback ("loadedTraceWithId:chain-1");
    EXPECT_TRUE (chain.mAuditionWidget->getToggleState());

    service.answerOn ("GET", "/v1/actions/download/f", { 200, "{\"url\":\"" + service.baseUrl() + "/files/x\"}" });
    auto& folder = card (item ("f", "Folder", "folder_type", { "A" }));
    EXPECT_FALSE (folder.mAuditionWidget->isVisible());
    // Called directly because a folder hides its headphones and there is nothing to click.
    folder.startAudition();
    shown->pump (30);
    waitForFlows();
    EXPECT_EQ (shownAlert(), "Error / Invalid response");
    dismissAlert();
    EXPECT_EQ (adapter->auditions, 1);
}

TEST_F (FeatureCardActions, BookmarksFollowTheServiceFromAPopupAndFromACard)
{
    auto& shownCard = card (item ("b1", "Bookmarked", "full_signal_chain"));
    shown->pump (20);
    // Handing over the card ties the popup to it; that link is what lets the popup's result reach
    // the card's icon and item.
    showTraceDetails (&shownCard, *exchange, shownCard.mItem, *manager);
    shown->pump (30);
    auto* popup = dynamic_cast<FeatureCardTraceDetailsView*> (juce::Component::getCurrentlyModalComponent());
    ASSERT_NE (popup, nullptr);
    ASSERT_TRUE (popup->mBookmarkWidget->isVisible());

    // From the popup: both show the mark.
    service.answerOn ("POST", "/v1/actions/bookmark/b1", { 200, "{}" });
    // The item starts without a mark, so the click sends a POST. After the success three places
    // agree: the popup's icon, the card's icon and the flag in the card's item.
    popup->mBookmarkWidget->triggerClick();
    shown->pump (30);
    waitForFlows();
    EXPECT_EQ (shownAlert(), "");
    EXPECT_TRUE (popup->mBookmarkWidget->getToggleState());
    EXPECT_TRUE (shownCard.mBookmarkWidget->getToggleState());
    EXPECT_TRUE (shownCard.mItem.mPreset->mBookmarked);

    // From the card: the popup is not touched.
    service.answerOn ("DELETE", "/v1/actions/bookmark/b1", { 200, "{}" });
    // The card's item is marked now, so the same call sends a DELETE. It is called directly
    // because the bookmark icon is not shown on cards.
    shownCard.performBookmarkOrUnbookmark();
    shown->pump (30);
    waitForFlows();
    EXPECT_FALSE (shownCard.mBookmarkWidget->getToggleState());
    // News travels from the popup to the card but not back, so the open popup still shows the
    // mark.
    EXPECT_TRUE (popup->mBookmarkWidget->getToggleState());

    // A failure keeps the marks as they were.
    service.answerOn ("POST", "/v1/actions/bookmark/b1", { 500, "{}" });
    // The mark is off again, so this is a POST, and it now meets the 500 set above in place of the
    // earlier 200.
    shownCard.performBookmarkOrUnbookmark();
    shown->pump (30);
    waitForFlows();
    EXPECT_EQ (shownAlert().rfind ("Item Bookmark Failed / ", 0), 0u) << shownAlert();
    dismissAlert();
    EXPECT_FALSE (shownCard.mItem.mPreset->mBookmarked);

    std::vector<std::string> methods;
    for (const auto& request : service.requests())
        if (request.path == "/v1/actions/bookmark/b1")
            methods.push_back (request.method);
    // The order shows that the method follows the item's current mark: set, removed, then the
    // refused attempt, which is recorded as well.
    EXPECT_EQ (methods, (std::vector<std::string> { "POST", "DELETE", "POST" }));
}

TEST_F (FeatureCardActions, ADownloadFromAPopupClosesItAndLightsTheCardItCameFrom)
{
    serve ("POST", "pop", { { "/files/p.json", programFile ("Pop", "full_signal_chain") } }, false);
    auto& shownCard = card (item ("pop", "Pop", "full_signal_chain"));
    showTraceDetails (&shownCard, *exchange, shownCard.mItem, *manager);
    shown->pump (30);
    // Watched through a SafePointer because a successful download closes and deletes the popup;
    // details, the raw pointer to the same object, is good until then.
    juce::Component::SafePointer<juce::Component> popup (juce::Component::getCurrentlyModalComponent());
    auto* details = dynamic_cast<FeatureCardTraceDetailsView*> (popup.getComponent());
    ASSERT_NE (details, nullptr);

    details->mDownloadWidget->triggerClick();
    shown->pump (30);
    // The dialog belongs to the popup. The raw pointer is used for filling in and confirming, and
    // not after the flow has run.
    auto* dialog = details->mSaveDialog.get();
    ASSERT_NE (dialog, nullptr);
    dialog->getTextEditor ("BankName")->setText ("From Popup", true);
    dialog->exitModalState (1);
    shown->pump (30);
    waitForFlows();
    // The popup may go a little after the flow has ended, so its deletion gets a wait of its own.
    shown->pumpUntil ([&] { return popup == nullptr; });

    // Read from the card after the popup is gone, which shows that the result was passed on and
    // not just drawn in the popup.
    EXPECT_TRUE (shownCard.mDownloadWidget->getToggleState());
    EXPECT_TRUE (saved ("From Popup", "Pop"));
    EXPECT_EQ (shownAlert(), "");
}
} // namespace
