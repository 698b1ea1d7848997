// The upload of one trace: the multipart form as the fake service parses it, the refusals before anything is
// sent, the merge question, the overwrite after a name clash, service failures and a view closed meanwhile.
// Skipped without a display.

#include "UploadFixture.h"

#include <functional>
#include <string>
#include <vector>

namespace
{
using namespace kestrune::test;
using Store = ProgramBankManagerStore;

// Drives an upload from the manager's row to the fake service and judges it from three sides: the
// alert shown, the requests recorded and the number of list-update messages. A test puts a program
// into a store with addProgram, scripts the service's reply, calls upload, and waits with
// waitForJobs or pump before it reads the outcome. The reply has to be scripted before the step
// that sends the request, and an alert dismissed before the next one is read. The static helpers
// take a recorded multipart form apart by part name, so that order, content and the JSON inside
// the file part can be compared.
struct ProgramUpload : UploadFixture
{
    void upload (std::shared_ptr<Sorvik::Program> program, bool hidden = false,
                 std::optional<std::string> impersonate = std::nullopt)
    {
        manager->uploadProgramToVexmoor (program, *row, hidden, impersonate);
    }

    /** Answers the shown alert with the button of that result, as a click would. */
    void answer (int result)
    {
        // The result goes in first and the wait follows, because a 1 starts the next request,
        // whose outcome the tests then read. A 1 goes on with the upload or the overwrite, a 0
        // declines.
        dismissAlert (result);
        waitForJobs();
    }

    // Keeps the recorded order and any repeats, so one comparison with a list checks the order, a
    // missing part and an extra part together.
    static std::vector<std::string> partNames (const RecordedRequest& request)
    {
        std::vector<std::string> names;
        for (const auto& part : request.parts)
            names.push_back (part.name);
        return names;
    }

    // Gives the first part of that name, or null if the form has none. The pointer reaches into
    // the request's own parts, so it must not outlive that request.
    static const MultipartPart* part (const RecordedRequest& request, const std::string& name)
    {
        for (const auto& candidate : request.parts)
            if (candidate.name == name)
                return &candidate;
        return nullptr;
    }

    // A form without the file part gives a void var, and so does text that is not JSON. Looking up
    // a property in a void var gives void again, so a check on it fails instead of crashing.
    static juce::var fileJson (const RecordedRequest& request)
    {
        const auto* file = part (request, "preset_file");
        return file != nullptr ? juce::JSON::parse (juce::String (file->content)) : juce::var();
    }
};

TEST_F (ProgramUpload, TheFormCarriesItsFieldsInOrderAndTheTraceAsItsFile)
{
    struct Row
    {
        const char* name;
        const char* owner;
        bool hidden;
        std::optional<std::string> impersonate;
        std::vector<std::string> fields;
        // The id expected in the program after the upload and as UserID in the sent file: the
        // impersonated user if there is one, otherwise the signed-in user, member-3.
        const char* actingId;
    };
    // The two lists differ in one entry: impersonate_user_id comes between entity_metadata and
    // preset_file, so the file stays the last part in both.
    const std::vector<std::string> plain { "product_type", "entity_type",     "name",
                                           "hidden",       "entity_metadata", "preset_file" };
    const std::vector<std::string> impersonating { "product_type",    "entity_type",         "name",       "hidden",
                                                   "entity_metadata", "impersonate_user_id", "preset_file" };
    const Row rows[] = {
        { "a new trace, shown", "", false, std::nullopt, plain, "member-3" },
        { "the user's own trace, hidden", "member-3", true, std::nullopt, plain, "member-3" },
        { "another user's trace for that user", "member-9", false, "member-9", impersonating, "member-9" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto trace = addProgram (Store::compressorPresets, "Studio", "Glue", row.owner);
        // The count runs on from row to row, so each row compares against its own starting value
        // and has to add exactly one message.
        const auto updatesBefore = messages.count (VexmoorManager::listNeedsUpdateMessage);
        service.answerOn ("POST", "/v1/presets", { 201, "{}" });

        upload (trace, row.hidden, row.impersonate);
        waitForJobs();

        EXPECT_EQ (shownAlert(), "Success / Trace uploaded successfully.");
        EXPECT_EQ (messages.count (VexmoorManager::listNeedsUpdateMessage) - updatesBefore, 1);
        EXPECT_EQ (trace->getUserId(), row.actingId) << "the acting id is written into the program";

        const auto sent = service.requests().back();
        EXPECT_EQ (sent.method, "POST");
        EXPECT_EQ (sent.path, "/v1/presets");
        ASSERT_TRUE (sent.multipart);
        EXPECT_EQ (partNames (sent), row.fields);
        EXPECT_EQ (part (sent, "product_type")->content, "kestrune");
        EXPECT_EQ (part (sent, "entity_type")->content, "compressor");
        EXPECT_EQ (part (sent, "name")->content, "Glue");
        EXPECT_EQ (part (sent, "hidden")->content, row.hidden ? "true" : "false");
        if (row.impersonate.has_value())
        {
            EXPECT_EQ (part (sent, "impersonate_user_id")->content, *row.impersonate);
        }

        const auto metadata = juce::JSON::parse (juce::String (part (sent, "entity_metadata")->content));
        EXPECT_EQ (metadata["TraceCompressor"], juce::var ("Opto"));
        EXPECT_EQ (metadata["TraceNotes"], juce::var ("Warm and slow"));
        // Exactly two properties: a third would slip past the two value checks above.
        EXPECT_EQ (metadata.getDynamicObject()->getProperties().size(), 2);

        const auto* file = part (sent, "preset_file");
        EXPECT_EQ (file->fileName, "Glue.ph");
        EXPECT_EQ (file->contentType, "application/octet-stream");
        // The id has to be in the file's bytes too, so it must be written into the program before
        // the program is serialised. The first row starts without an owner and must arrive with
        // member-3.
        EXPECT_EQ (fileJson (sent)["UserID"], juce::var (row.actingId));

        const auto authorization = sent.headerValues ("authorization");
        ASSERT_EQ (authorization.size(), 1u);
        // The comparison sits inside EXPECT_TRUE, so a failure prints the expression and the
        // message, where EXPECT_EQ would print the token itself.
        EXPECT_TRUE (authorization[0] == "Bearer " + userToken.toStdString()) << "the user's token";
        dismissAlert();
    }
}

TEST_F (ProgramUpload, AProgramThatCannotGoIsRefusedBeforeAnythingIsSent)
{
    // The targets of the references below. "Ref|Studio|Their Amp" finds a model of member-9,
    // "Ref|Studio|Gone" finds nothing, and "Ref|Studio|Theirs|x" names an existing trace, so it is
    // refused for its fourth part and not for a missing target.
    addProgram (Store::compressorPresets, "Studio", "Theirs", "member-9");
    addProgram (Store::modelPresets, "Studio", "Their Amp", "member-9");

    struct Row
    {
        const char* name;
        // Called when the row's turn comes, not while the table is built: the last two rows set
        // switches on the shared adapter that would otherwise spoil the rows before them.
        std::function<std::shared_ptr<Sorvik::Program> (ProgramUpload&)> arrange;
        std::string seen;
    };
    const auto chain = [] (std::string entry, std::string value)
    {
        // Captures copies, because the returned function runs later in the loop, when the
        // arguments of chain are gone.
        return [entry, value] (ProgramUpload& t) {
            return t.addProgram (Store::signalChainPresets, "Chains", "Bass Chain", {}, { { entry, value } });
        };
    };

    const Row rows[] = {
        { "made by another user",
          [] (ProgramUpload& t) { return t.addProgram (Store::compressorPresets, "Studio", "Glue", "member-9"); },
          "Error / Cannot upload Trace - it was originally made by another user." },
        { "a user preset", [] (ProgramUpload& t) { return t.addProgram (Store::userPresets, "Mine", "Vocal"); },
          "Error / Cannot upload User Preset - only traces are allowed." },
        { "a chain whose compressor is missing", chain ("CompressorModel", "Ref|Studio|Gone"),
          "Error / Cannot upload Trace - it contains a Captra Compressor which cannot be found." },
        { "a chain whose model is another user's", chain ("SaturationModel", "Ref|Studio|Their Amp"),
          "Error / Cannot upload Trace - it contains a Captra Individual Model originally made by another user." },
        { "a reference of four parts", chain ("CompressorModel", "Ref|Studio|Theirs|x"),
          "Error / Cannot upload file - error during serialization." },
        { "preparation fails",
          [] (ProgramUpload& t)
          {
              t.adapter->failPreparation = true;
              return t.addProgram (Store::compressorPresets, "Studio", "Glue");
          },
          "Error / Cannot upload file - error during serialization." },
        { "no file bytes",
          [] (ProgramUpload& t)
          {
              // Takes back the switch the row before left on, so this refusal comes from the
              // serialisation alone. Both rows show the same text, so the alert could not tell
              // them apart.
              t.adapter->failPreparation = false;
              t.adapter->failSerialisation = true;
              return t.addProgram (Store::compressorPresets, "Studio", "Glue");
          },
          "Error / Cannot upload file - error during serialization." },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        upload (row.arrange (*this));
        shown->pump (40);
        EXPECT_EQ (shownAlert(), row.seen);
        EXPECT_EQ (alert ("Uploading"), nullptr);
        dismissAlert();
    }
    EXPECT_EQ (requestsTo ("/v1/presets"), 0);
    EXPECT_EQ (messages.count (VexmoorManager::listNeedsUpdateMessage), 0);
}

TEST_F (ProgramUpload, AChainThatMergesATraceAsksFirst)
{
    addProgram (Store::compressorPresets, "Studio", "Glue", {}, { { "CaptraCompressorDescription", "Raw|1|2|3" } });

    // No has to come before Yes: the request count is a running total and is compared with the
    // answer itself, 0 after the first pass and 1 after the second. The other way round, the No
    // pass would still count the request of the Yes pass.
    for (const int answerGiven : { 0, 1 })
    {
        SCOPED_TRACE (answerGiven == 1 ? "Yes" : "No");
        auto chain = addProgram (Store::signalChainPresets, "Chains", "Bass Chain", {},
                                 { { "CompressorModel", "Ref|Studio|Glue" } });
        service.answerOn ("POST", "/v1/presets", { 201, "{}" });
        upload (chain);
        shown->pump (40);

        EXPECT_EQ (shownAlert(), "Warning / The trace you are trying to upload is using a separate Captra Compressor "
                                 "or Individual Model trace, which will be merged into the uploaded Captra Preset, do "
                                 "you want to continue?");
        if (answerGiven == 1)
            saveScreenshot (*shown->editor, "program-upload-warning.png");
        answer (answerGiven);

        EXPECT_EQ (requestsTo ("/v1/presets"), answerGiven);
        EXPECT_EQ (alert ("Uploading"), nullptr) << "no thread is left behind";
    }

    // The Yes pass ran last, so the last request is its upload and its success alert is still up
    // for the check at the end.
    const auto sent = fileJson (service.requests().back());
    EXPECT_EQ (part (service.requests().back(), "entity_type")->content, "full_signal_chain");
    EXPECT_EQ (juce::JSON::toString (sent).contains ("Ref|Studio|Glue"), false) << "the reference is merged";
    EXPECT_TRUE (juce::JSON::toString (sent).contains ("Raw|1|2|3"));
    EXPECT_EQ (shownAlert(), "Success / Trace uploaded successfully.");
}

TEST_F (ProgramUpload, ANameClashOffersTheOverwriteWhichSendsTheSameForm)
{
    const std::string clash = "A trace named Glue already exists for your user.";
    // This reply and the one with the capital letter further down are both 400 to the same POST,
    // so the wording of the detail alone decides between the overwrite question and a plain error.
    service.answerOn ("POST", "/v1/presets", { 400, R"({"detail":")" + clash + R"("})" });
    service.answerOn ("PUT", "/v1/presets", { 200, "{}" });

    // Sent as hidden, so an overwrite that fell back to the default of false would differ from the
    // POST in the comparison below.
    upload (addProgram (Store::compressorPresets, "Studio", "Glue"), true);
    waitForJobs();
    EXPECT_EQ (shownAlert(), "Warning / " + clash);
    EXPECT_EQ (messages.count (VexmoorManager::listNeedsUpdateMessage), 0);
    answer (1);

    EXPECT_EQ (shownAlert(), "Success / Trace overwritten successfully.");
    EXPECT_EQ (messages.count (VexmoorManager::listNeedsUpdateMessage), 1);
    const auto requests = service.requests();
    // The size is unsigned, so with fewer than two requests the index size() - 2 would wrap round
    // to a huge number.
    ASSERT_GE (requests.size(), 2u);
    const auto& post = requests[requests.size() - 2];
    const auto& put = requests.back();
    EXPECT_EQ (put.method, "PUT");
    EXPECT_EQ (put.path, post.path);
    ASSERT_EQ (put.parts.size(), post.parts.size());
    for (size_t i = 0; i < put.parts.size(); ++i)
    {
        EXPECT_EQ (put.parts[i].name, post.parts[i].name);
        EXPECT_EQ (put.parts[i].fileName, post.parts[i].fileName);
        EXPECT_EQ (put.parts[i].content, post.parts[i].content);
    }
    dismissAlert();

    // The same words with a capital letter are no clash, and "Cancel" sends nothing.
    service.answerOn ("POST", "/v1/presets", { 400, R"({"detail":"Already exists for your user"})" });
    upload (addProgram (Store::compressorPresets, "Studio", "Glue"));
    waitForJobs();
    EXPECT_EQ (shownAlert(), "Error / Already exists for your user");
    dismissAlert();

    service.answerOn ("POST", "/v1/presets", { 400, R"({"detail":")" + clash + R"("})" });
    upload (addProgram (Store::compressorPresets, "Studio", "Glue"));
    waitForJobs();
    answer (0);
    EXPECT_EQ (shownAlert(), "");
    // An overwrite sent in spite of the 0 would be the last request and show as PUT here.
    EXPECT_EQ (service.requests().back().method, "POST");
}

TEST_F (ProgramUpload, ServiceFailuresShowTheRequestCoresText)
{
    struct Row
    {
        int status;
        std::string body;
        std::string seen;
        bool signedInAfter;
    };
    const Row rows[] = {
        { 401, R"({"detail":"Not authenticated"})", "Error / Not authenticated", false },
        { 500, R"({"detail":"boom"})", "Error / Unexpected server error. Please try again later.", true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.status);
        // Each row signs in afresh, because the 401 row ends with the login gone and the 500 row
        // needs one to show that it is kept.
        ASSERT_EQ (VexmoorSignIn::userSignIn.setFromToken (userToken, "ann@example.com", "Ann"), "");
        service.answerOn ("POST", "/v1/presets", { row.status, row.body });
        upload (addProgram (Store::compressorPresets, "Studio", "Glue"));
        waitForJobs();
        EXPECT_EQ (shownAlert(), row.seen);
        EXPECT_EQ (VexmoorSignIn::userSignIn.hasLogin(), row.signedInAfter);
        dismissAlert();
    }
    EXPECT_EQ (messages.count (VexmoorManager::listNeedsUpdateMessage), 0);
}

TEST_F (ProgramUpload, AViewClosedDuringTheUploadHearsNothingOfIt)
{
    ScriptedReply stalled { 201, "{}" };
    // The stalled reply holds the request open, so the view can be closed while it runs; a prompt
    // answer could end the upload first.
    stalled.stall = true;
    service.answerOn ("POST", "/v1/presets", stalled);

    upload (addProgram (Store::compressorPresets, "Studio", "Glue"));
    shown->pumpUntil ([&] { return alert ("Uploading") != nullptr; });
    saveScreenshot (*shown->editor, "program-upload-uploading.png");
    closeTheViewWhileTheRequestRuns ("/v1/presets");
}
} // namespace
