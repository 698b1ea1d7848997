// The upload of a folder of traces as one item: the form and its file parts as the fake service parses them,
// the questions last first, a failing program, the "Upload Folder" window's prompts, an empty folder and a view
// closed meanwhile. Skipped without a display.

#include "UploadFixture.h"

#include <string>
#include <vector>

namespace
{
using namespace kestrune::test;
using Store = ProgramBankManagerStore;
using Programs = std::vector<std::shared_ptr<VexmoorPluginInterface::ProgramInterface>>;

// Drives the upload of one folder through the manager's own window and reads back the request that
// the fake service recorded. A test hands programs to uploadFolder, answers the alerts that come
// first, then fills in the folder window, presses a button and looks up the parts of the form.
// uploadFolder and press run the message loop before they return, so a test can check the outcome
// on its next line. fill and press need the window open and modal.
struct FolderUpload : UploadFixture
{
    // One trace from each of three stores. The order counts: it decides the part numbers fpn_0 to
    // fpn_2 and the order in which questions are asked.
    Programs threeTraces()
    {
        return { addProgram (Store::compressorPresets, "Studio", "Glue"),
                 addProgram (Store::signalChainPresets, "Studio", "Bass Chain"),
                 addProgram (Store::modelPresets, "Studio", "Tube Amp") };
    }

    void uploadFolder (Programs programs, bool hidden = false)
    {
        manager->uploadFolderToVexmoor ("Studio", std::move (programs), *row, hidden, std::nullopt);
        shown->pump (40);
    }

    // Null also while the window exists but is hidden or not modal, as under a notice. Tests that
    // ask whether the window exists at all read mFolderUploadWindow instead.
    juce::AlertWindow* folderWindow() const
    {
        auto* window = manager->mFolderUploadWindow.get();
        return window != nullptr && window->isShowing() && window->isCurrentlyModal() ? window : nullptr;
    }

    void fill (const juce::String& name, const juce::String& description)
    {
        folderWindow()->getTextEditor ("BankName")->setText (name);
        // The description has an editor of its own, held by the manager, so it is not found by
        // name among the window's text editors as the name is.
        manager->mFolderDescriptionEditor->setText (description);
    }

    /** Clicks the window's button of that text. */
    void press (const juce::String& buttonText)
    {
        for (auto* child : folderWindow()->getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child);
                button != nullptr && button->getButtonText() == buttonText)
                button->triggerClick();
        // triggerClick only posts the click, so the message loop has to run before the button
        // acts. Only then can there be an upload job to wait for.
        shown->pump (40);
        waitForJobs();
    }

    // The first part of that name, or null. The pointer leads into the request, so the caller
    // keeps its copy of the request alive while using it.
    static const MultipartPart* part (const RecordedRequest& request, const std::string& name)
    {
        for (const auto& candidate : request.parts)
            if (candidate.name == name)
                return &candidate;
        return nullptr;
    }
};

TEST_F (FolderUpload, EveryTraceGoesAsAFilePartNamedInThePresetsList)
{
    const auto programs = threeTraces();
    uploadFolder (programs, true);

    ASSERT_NE (folderWindow(), nullptr);
    EXPECT_EQ (folderWindow()->getTextEditorContents ("BankName"), "Studio") << "filled with the local folder";
    EXPECT_EQ (manager->mFolderDescriptionEditor->getTextToShowWhenEmpty(), "Description");
    EXPECT_TRUE (manager->mFolderDescriptionEditor->isMultiLine());
    saveScreenshot (*shown->editor, "folder-upload-window.png");

    // Blanks are text: the user's name and a description of spaces go as they are.
    service.answerOn ("POST", "/v1/presets/folders_one_shot", { 201, "{}" });
    // Replaces the suggested folder name, so the name checked in the form below can only come from
    // the editor.
    fill ("Studio Picks", "   ");
    press ("Upload");

    EXPECT_EQ (shownAlert(), "Success / Folder uploaded successfully.");
    EXPECT_EQ (messages.count (VexmoorManager::listNeedsUpdateMessage), 1);
    EXPECT_EQ (manager->mFolderUploadWindow, nullptr);
    EXPECT_EQ (manager->mFolderDescriptionEditor, nullptr);

    const auto sent = service.requests().back();
    ASSERT_TRUE (sent.multipart);
    std::vector<std::string> names;
    for (const auto& each : sent.parts)
        names.push_back (each.name);
    // Compares the order as well as the names: the form's fields first, then one file part for
    // each trace.
    EXPECT_EQ (names, (std::vector<std::string> { "product_type", "name", "hidden", "entity_metadata", "presets",
                                                  "fpn_0", "fpn_1", "fpn_2" }));
    EXPECT_EQ (part (sent, "name")->content, "Studio Picks");
    EXPECT_EQ (part (sent, "hidden")->content, "true");
    EXPECT_EQ (juce::JSON::parse (juce::String (part (sent, "entity_metadata")->content))["Notes"], juce::var ("   "));

    const auto presets = juce::JSON::parse (juce::String (part (sent, "presets")->content));
    ASSERT_TRUE (presets.isArray());
    ASSERT_EQ (presets.size(), 3);
    const char* const expectedNames[] = { "Glue", "Bass Chain", "Tube Amp" };
    const char* const expectedTypes[] = { "compressor", "full_signal_chain", "entity_type_9" };
    for (int i = 0; i < 3; ++i)
    {
        SCOPED_TRACE (i);
        const auto& entry = presets[i];
        // The entry names the part that holds its file: entry 1 is "Bass Chain", points to fpn_1,
        // and that part's file is "Bass Chain.ph".
        const auto parameterName = entry["file_parameter_name"].toString().toStdString();
        EXPECT_EQ (parameterName, "fpn_" + std::to_string (i));
        EXPECT_EQ (entry["name"], juce::var (expectedNames[i]));
        EXPECT_EQ (entry["entity_type"], juce::var (expectedTypes[i]));
        EXPECT_TRUE (entry["entity_metadata"].isObject());
        // The four are the part's name, the trace's name, its type and its metadata, so one more
        // property of whatever kind fails here.
        EXPECT_EQ (entry.getDynamicObject()->getProperties().size(), 4) << "no hidden flag, impersonation or folder";
        // Stops the test before the lines below dereference a missing part.
        ASSERT_NE (part (sent, parameterName), nullptr);
        EXPECT_EQ (part (sent, parameterName)->fileName, std::string (expectedNames[i]) + ".ph");
        EXPECT_EQ (part (sent, parameterName)->contentType, "application/octet-stream");
        EXPECT_EQ (juce::JSON::parse (juce::String (part (sent, parameterName)->content))["UserID"],
                   juce::var ("member-3"));
    }
}

TEST_F (FolderUpload, QuestionsComeLastFirstAndNoSendsNothing)
{
    // Both rounds say yes to "Tube Amp" and differ in the answer for "Bass Chain": 0 ends the
    // upload without a window, 1 opens it. "Glue" has no warning and raises no question.
    for (const int lastAnswer : { 0, 1 })
    {
        SCOPED_TRACE (lastAnswer);
        adapter->warnings = { { "Bass Chain", "Merge into Bass Chain?" }, { "Tube Amp", "Merge into Tube Amp?" } };
        uploadFolder (threeTraces());

        EXPECT_EQ (shownAlert(), "Warning / Merge into Tube Amp?");
        dismissAlert (1);
        EXPECT_EQ (shownAlert(), "Warning / Merge into Bass Chain?");
        dismissAlert (lastAnswer);

        EXPECT_EQ (folderWindow() != nullptr, lastAnswer == 1);
        if (lastAnswer == 1)
            press ("Cancel");
        EXPECT_EQ (manager->mFolderUploadWindow, nullptr);
    }
    // Counted after both rounds, so it covers the refused question and the cancelled window alike.
    EXPECT_EQ (requestsTo ("/v1/presets/folders_one_shot"), 0);
}

TEST_F (FolderUpload, AFailingProgramEndsTheWholeFolder)
{
    // The trace of another user stands in the middle, so that the user ids left on its neighbours
    // show how far the preparation got: the first has been given "member-3", the third still has
    // none.
    Programs programs { addProgram (Store::compressorPresets, "Studio", "Glue"),
                        addProgram (Store::compressorPresets, "Studio", "Theirs", "member-9"),
                        addProgram (Store::modelPresets, "Studio", "Tube Amp") };
    uploadFolder (programs);

    EXPECT_EQ (shownAlert(), "Error / Cannot upload Trace - it was originally made by another user.");
    EXPECT_EQ (programs[0]->getUserId(), "member-3") << "the first was prepared";
    EXPECT_EQ (programs[2]->getUserId(), "") << "the third was never looked at";
    EXPECT_EQ (manager->mFolderUploadWindow, nullptr);
    dismissAlert();
    EXPECT_EQ (requestsTo ("/v1/presets/folders_one_shot"), 0);
}

TEST_F (FolderUpload, MissingTextsReturnTheWindowWithWhatWasTyped)
{
    uploadFolder (threeTraces());

    struct Step
    {
        juce::String name, description;
        std::string seen;
    };
    // With both texts missing the name is asked for first. Each step overwrites what the one
    // before left in the editors.
    const Step steps[] = {
        { "", "", "Error / Please enter folder name" },
        { "", "Picks of the week", "Error / Please enter folder name" },
        { "Studio Picks", "", "Error / Please enter folder description" },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.seen);
        ASSERT_NE (folderWindow(), nullptr);
        fill (step.name, step.description);
        press ("Upload");
        EXPECT_EQ (shownAlert(), step.seen);
        // Read from the manager, because folderWindow gives null for a hidden window and could not
        // tell it from a closed one.
        EXPECT_FALSE (manager->mFolderUploadWindow->isVisible()) << "hidden under the notice";

        dismissAlert();
        ASSERT_NE (folderWindow(), nullptr) << "the same window again";
        EXPECT_EQ (folderWindow()->getTextEditorContents ("BankName"), step.name);
        EXPECT_EQ (manager->mFolderDescriptionEditor->getText(), step.description);
    }

    press ("Cancel");
    EXPECT_EQ (manager->mFolderUploadWindow, nullptr);
    EXPECT_EQ (manager->mFolderDescriptionEditor, nullptr);
    EXPECT_EQ (requestsTo ("/v1/presets/folders_one_shot"), 0);
}

TEST_F (FolderUpload, AnEmptyFolderGoesAsAnEncodedForm)
{
    uploadFolder ({});
    ASSERT_NE (folderWindow(), nullptr);
    service.answerOn ("POST", "/v1/presets/folders_one_shot", { 201, "{}" });
    fill ("Empty", "Nothing yet");
    press ("Upload");

    EXPECT_EQ (shownAlert(), "Success / Folder uploaded successfully.");
    const auto sent = service.requests().back();
    // With no traces there are no file parts, and the fields travel as one encoded body instead of
    // a multipart form.
    EXPECT_FALSE (sent.multipart);
    EXPECT_EQ (sent.headerValues ("content-type"), std::vector<std::string> { "application/x-www-form-urlencoded" });
    juce::StringPairArray fields;
    // Splits each pair at its first "=" only. A plus sign becomes a space before the escapes are
    // decoded, so an escaped plus in a value is not taken for a space at that step.
    for (const auto& pair : juce::StringArray::fromTokens (juce::String (sent.body), "&", ""))
        fields.set (juce::URL::removeEscapeChars (pair.upToFirstOccurrenceOf ("=", false, false)),
                    juce::URL::removeEscapeChars (pair.fromFirstOccurrenceOf ("=", false, false).replace ("+", " ")));
    // The keys keep the order in which they were set, so this checks the order of the fields in
    // the body too.
    EXPECT_EQ (fields.getAllKeys().joinIntoString (","), "product_type,name,hidden,entity_metadata,presets");
    EXPECT_EQ (fields["presets"], "[]");
    EXPECT_EQ (fields["name"], "Empty");
}

TEST_F (FolderUpload, AViewClosedDuringTheUploadHearsNothingOfIt)
{
    // The reply is held back so that the request is still running when the view closes.
    ScriptedReply stalled { 201, "{}" };
    stalled.stall = true;
    service.answerOn ("POST", "/v1/presets/folders_one_shot", stalled);

    uploadFolder (threeTraces());
    fill ("Studio Picks", "Three of the best");
    // Ends the window directly with result 1, because press would wait for the jobs and so for the
    // stalled request, leaving no moment to close the view during it.
    folderWindow()->exitModalState (1);
    closeTheViewWhileTheRequestRuns ("/v1/presets/folders_one_shot");
}
} // namespace
