#pragma once

// The manager's uploads: the test's endpoints and account, the plug-in's own upload operations over the
// processor's preset store, and traces placed in that store's families.

#include "ManagerFixture.h"
#include "exchange/VexmoorPluginImpl.h"
#include "presets/ProgramBankManagerStore.h"
#include "program/KestrunePrototypeProgram.h"

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace kestrune::test
{
/** The test's endpoints and account; the upload operations are the plug-in's own once a processor is there, and
    preparation or serialisation can be made to fail. */
class UploadAdapter final : public VexmoorPluginInterface
{
public:
    UploadAdapter (Sorvik::ServiceEndpoints endpointsToUse, AccountService& accountToUse)
        : base (std::move (endpointsToUse), accountToUse)
    {
    }

    Sorvik::ServiceEndpoints getServiceEndpoints() override
    {
        return base.getServiceEndpoints();
    }
    AccountService* getAccountService() override
    {
        return base.getAccountService();
    }
    std::vector<std::string> getExtraSyncedNamespaces() override
    {
        return {};
    }
    std::vector<std::string> getExtraLocalNamespaces() override
    {
        return {};
    }

    std::string getEntityType (ProgramInterface& program) override
    {
        return plugin->getEntityType (program);
    }
    std::string getProgramName (ProgramInterface& program) override
    {
        return plugin->getProgramName (program);
    }
    juce::var getEntityMetadata (ProgramInterface& program) override
    {
        return plugin->getEntityMetadata (program);
    }
    std::optional<juce::MemoryBlock> serializeProgram (ProgramInterface& program) override
    {
        return failSerialisation ? std::nullopt : plugin->serializeProgram (program);
    }
    juce::String validateUpload (ProgramInterface& program, const std::string& actingUserId) override
    {
        return plugin->validateUpload (program, actingUserId);
    }
    std::optional<std::string> getUploadWarning (ProgramInterface& program) override
    {
        if (const auto found = warnings.find (getProgramName (program)); found != warnings.end())
            return found->second;
        return plugin->getUploadWarning (program);
    }
    std::shared_ptr<ProgramInterface> prepareForUpload (std::shared_ptr<ProgramInterface> program) override
    {
        return failPreparation ? nullptr : plugin->prepareForUpload (std::move (program));
    }

    TestPluginInterface base;
    std::unique_ptr<VexmoorPluginImpl> plugin;
    bool failPreparation = false;
    bool failSerialisation = false;
    /** Questions of the test's own, by program name, in place of the plug-in's. */
    std::map<std::string, std::string> warnings;
};

struct UploadFixture : ManagerFixture
{
    std::unique_ptr<VexmoorPluginInterface> makeAdapter (const Sorvik::ServiceEndpoints& endpointsToUse) override
    {
        auto made = std::make_unique<UploadAdapter> (endpointsToUse, account);
        adapter = made.get();
        return made;
    }

    void SetUp() override
    {
        ManagerFixture::SetUp();
        if (shown == nullptr)
            return;

        adapter = dynamic_cast<UploadAdapter*> (manager->mPluginInterface.get());
        adapter->plugin = std::make_unique<VexmoorPluginImpl> (*shown->processor);
        ASSERT_EQ (VexmoorSignIn::userSignIn.setFromToken (userToken, "ann@example.com", "Ann"), "");
    }

    ProgramBankManager& family (ProgramBankManagerStore::PresetType type) const
    {
        return shown->processor->getProgramBankStore().getFamily (type);
    }

    /**
        Stores a trace (or preset) in its family and returns the copy a browser would hand to the upload.
        entries are further metadata entries.
    */
    std::shared_ptr<Sorvik::Program> addProgram (ProgramBankManagerStore::PresetType type, const std::string& bank,
                                                 const std::string& name, const std::string& userId = {},
                                                 std::vector<std::pair<std::string, std::string>> entries = {})
    {
        const char* const types[] = { "UserPreset", "SignalChainPreset", "CompressorPreset", "ModelPreset" };
        Sorvik::Program program (name, KestrunePrototypeProgram::get());
        program.setName (name);
        program.setBank (bank);
        program.setUserId (userId);
        program.setMetadataValue ("CaptraPresetType", types[type]);
        program.setMetadataValue ("TraceCompressor", "Opto");
        program.setMetadataValue ("TracePreamp", "Tube");
        program.setMetadataValue ("TraceNotes", "Warm and slow");
        for (const auto& [key, value] : entries)
            program.setMetadataValue (key, value);
        EXPECT_TRUE (family (type).addProgram (bank, name, program));
        return std::make_shared<Sorvik::Program> (program);
    }

    /** With the upload's request held by the service: the view closes, the request ends, and the view hears
        nothing of it, not even the list's update. */
    void closeTheViewWhileTheRequestRuns (const std::string& path)
    {
        shown->pumpUntil ([&] { return requestsTo (path) == 1; });
        EXPECT_NE (alert ("Uploading"), nullptr);

        row.reset();
        service.releaseStalled();
        waitForJobs();
        EXPECT_EQ (shownAlert(), "");
        EXPECT_EQ (messages.count (VexmoorManager::listNeedsUpdateMessage), 0);
    }

    UploadAdapter* adapter = nullptr;
};
} // namespace kestrune::test
