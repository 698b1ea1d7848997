#pragma once

// Feature cards inside the exchange view of a plug-in editor in a real window while audio runs, on the test's
// exchange manager: its adapter is the plug-in's own download side over the processor's preset store (noting
// each save and whether it loads), and the fake service answers the address requests and serves the files.

#include "../ManagerFixture.h"

#include "exchange/VexmoorPluginImpl.h"
#include "exchange/discover/DiscoverBrowserFeatureCard.h"
#include "presets/ProgramBankManagerStore.h"
#include "program/KestrunePrototypeProgram.h"

#include <array>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kestrune::test
{
/** The test's endpoints and account over the plug-in's own download side; saves are noted as they pass. */
class CardAdapter final : public VexmoorPluginInterface
{
public:
    CardAdapter (Sorvik::ServiceEndpoints endpointsToUse, AccountService& accountToUse)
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
    std::string getEntityDetailsText (const juce::var& metadata, const std::string& type) override
    {
        return plugin->getEntityDetailsText (metadata, type);
    }
    bool isAuditionable (const std::string& type) override
    {
        return plugin->isAuditionable (type);
    }
    juce::StringArray getFolderNames (const std::string& type) override
    {
        return plugin->getFolderNames (type);
    }
    juce::String checkCanSaveToFolder (const std::string& folder, const std::string& name,
                                       const std::string& type) override
    {
        return plugin->checkCanSaveToFolder (folder, name, type);
    }
    std::shared_ptr<ProgramInterface> createProgramFromData (const juce::MemoryBlock& data,
                                                             const std::string& type) override
    {
        return plugin->createProgramFromData (data, type);
    }
    juce::String saveProgramToFolder (ProgramInterface* program, const std::string& folder, const std::string& name,
                                      const std::string& type, PluginProcessorInterface* loadInto) override
    {
        saves.emplace_back (name, loadInto != nullptr);
        return plugin->saveProgramToFolder (program, folder, name, type, loadInto);
    }
    juce::String auditionProgram (ProgramInterface* program, PluginProcessorInterface* processor) override
    {
        ++auditions;
        return plugin->auditionProgram (program, processor);
    }

    TestPluginInterface base;
    std::unique_ptr<VexmoorPluginImpl> plugin;
    /** Each save's program name and whether it loaded into a processor, in order. */
    std::vector<std::pair<std::string, bool>> saves;
    int auditions = 0;
};

struct CardFixture : ManagerFixture
{
    using Store = ProgramBankManagerStore;

    std::unique_ptr<VexmoorPluginInterface> makeAdapter (const Sorvik::ServiceEndpoints& endpointsToUse) override
    {
        return std::make_unique<CardAdapter> (endpointsToUse, account);
    }

    void SetUp() override
    {
        // The processor's preset stores live in the scratch folder: saves never reach the user's folders.
        const auto root = data.folder.getChildFile ("banks");
        ProgramBankManagerStore::setRootsForNewInstances (std::array<juce::File, Store::numPresetTypes> {
            root.getChildFile ("presets"), root.getChildFile ("chains"), root.getChildFile ("compressors"),
            root.getChildFile ("models") });

        ManagerFixture::SetUp();
        if (shown == nullptr)
            return;

        ASSERT_TRUE (family ("full_signal_chain").getRootFolder().isAChildOf (root)) << "a store of the test's own";
        adapter = dynamic_cast<CardAdapter*> (manager->mPluginInterface.get());
        adapter->plugin = std::make_unique<VexmoorPluginImpl> (*shown->processor);
        ASSERT_EQ (VexmoorSignIn::userSignIn.setFromToken (userToken, "ann@example.com", "Ann"), "");
    }

    void TearDown() override
    {
        cards.clear();
        ManagerFixture::TearDown();
        ProgramBankManagerStore::setRootsForNewInstances (std::nullopt);
    }

    static Store::PresetType typeOf (const std::string& entityType)
    {
        if (entityType == "compressor")
            return Store::compressorPresets;
        if (entityType == "entity_type_9")
            return Store::modelPresets;
        return Store::signalChainPresets;
    }

    ProgramBankManager& family (const std::string& entityType) const
    {
        return shown->processor->getProgramBankStore().getFamily (typeOf (entityType));
    }

    /** Requests of one exchange action ("download", "bookmark"), for any item. */
    int actionRequests (const std::string& action) const
    {
        int count = 0;
        for (const auto& request : service.requests())
            count += request.path.rfind ("/v1/actions/" + action + "/", 0) == 0 ? 1 : 0;
        return count;
    }

    /** The program file the service would hand out for a trace of that name and type. */
    std::string programFile (const std::string& name, const std::string& entityType) const
    {
        const char* const types[] = { "UserPreset", "SignalChainPreset", "CompressorPreset", "ModelPreset" };
        Sorvik::Program program (name, KestrunePrototypeProgram::get());
        program.setName (name);
        program.setMetadataValue ("CaptraPresetType", types[typeOf (entityType)]);
        program.setMetadataValue ("TraceCompressor", "Opto");
        return program.toJson().dump();
    }

    /** A discover item carrying an exchange item; a folder gets one child per name. */
    static DiscoverItemEntity item (const std::string& id, const std::string& name, const std::string& entityType,
                                    std::vector<std::string> children = {})
    {
        VexmoorEntity entity;
        entity.mId = id;
        entity.mName = name;
        entity.mEntityType = entityType;
        entity.mUserName = "Cara";
        for (std::size_t i = 0; i < children.size(); ++i)
            entity.mChildrenPresets.push_back ({ id + "-" + std::to_string (i), children[i], "full_signal_chain" });

        DiscoverItemEntity discover;
        discover.mTitle = name;
        discover.mReleaseDate = "2020-01-01T10:00:00";
        discover.mPreset = entity;
        return discover;
    }

    DiscoverBrowserFeatureCard& card (const DiscoverItemEntity& shownItem, VexmoorManager* on = nullptr)
    {
        cards.push_back (std::make_unique<DiscoverBrowserFeatureCard> (*exchange, on != nullptr ? *on : *manager,
                                                                       *shown->editor, shownItem));
        auto& made = *cards.back();
        exchange->addAndMakeVisible (made);
        made.setTopLeftPosition (40 + 220 * (int) (cards.size() - 1) % 880, 120);
        return made;
    }

    /** The service's answers for a download: the addresses, then each file. */
    void serve (const std::string& method, const std::string& id,
                const std::vector<std::pair<std::string, std::string>>& files, bool asList)
    {
        juce::String reply;
        if (asList)
        {
            juce::StringArray urls;
            for (const auto& [path, body] : files)
                urls.add ("\"" + juce::String (service.baseUrl() + path) + "\"");
            reply = "{\"urls\":[" + urls.joinIntoString (",") + "]}";
        }
        else
        {
            reply = "{\"url\":\"" + juce::String (service.baseUrl() + files.front().first) + "\"}";
        }
        service.answerOn (method, "/v1/actions/download/" + id, { 200, reply.toStdString() });
        for (const auto& [path, body] : files)
            if (! body.empty())
                service.answerOn ("GET", path, { 200, body });
    }

    /** Runs the message loop until every flow's progress thread has ended, its window has gone and what it
        posted has run. */
    void waitForFlows()
    {
        waitForProgressThreads();
        shown->pumpUntil ([this] { return alert ("Downloading") == nullptr && alert ("Loading") == nullptr; });
        shown->pump (40);
    }

    /** Opens the card's "Download Trace" dialog, types (or chooses) the folder and saves; the flow then runs to
        its end. */
    void saveThroughDialog (DiscoverBrowserFeatureCard& target, const juce::String& typed,
                            const juce::String& existingFolder = {},
                            VexmoorPluginInterface::PluginProcessorInterface* loadInto = nullptr)
    {
        target.initiateSave (loadInto);
        shown->pump (30);
        ASSERT_NE (target.mSaveDialog, nullptr);
        auto& dialog = *target.mSaveDialog;
        ASSERT_TRUE (dialog.isCurrentlyModal());
        if (existingFolder.isNotEmpty())
        {
            auto* choice = dialog.getComboBoxComponent ("BankNameChoice");
            for (int i = 0; i < choice->getNumItems(); ++i)
                if (choice->getItemText (i) == existingFolder)
                    choice->setSelectedId (choice->getItemId (i), juce::sendNotificationSync);
            ASSERT_EQ (choice->getText(), existingFolder);
            EXPECT_FALSE (dialog.getTextEditor ("BankName")->isEnabled()) << "an existing folder's name is kept";
        }
        else
        {
            dialog.getTextEditor ("BankName")->setText (typed, true);
        }
        dialog.exitModalState (1);
        shown->pump (30);
        waitForFlows();
    }

    CardAdapter* adapter = nullptr;
    std::vector<std::unique_ptr<DiscoverBrowserFeatureCard>> cards;
};
} // namespace kestrune::test
