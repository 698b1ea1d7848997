#pragma once

#include "core/exchange/VexmoorPluginInterface.h"
#include "extensions/juce/PluginProperties.h"

class BrowserAccountService;
class KestruneProfilerAudioProcessor;
class ProgramBankManager;

/** The exchange adapter of one plug-in instance: what the online services ask of the plug-in. */
class VexmoorPluginImpl final : public VexmoorPluginInterface
{
public:
    explicit VexmoorPluginImpl (KestruneProfilerAudioProcessor& processor);

    Sorvik::ServiceEndpoints getServiceEndpoints() override;
    AccountService* getAccountService() override;
    std::vector<std::string> getExtraSyncedNamespaces() override;
    std::vector<std::string> getExtraLocalNamespaces() override;
    /** The three trace families and trace packs. */
    std::vector<std::pair<std::string, std::string>> getFilterChoices() override;

    std::string getEntityType (ProgramInterface& program) override;
    std::string getProgramName (ProgramInterface& program) override;
    juce::var getEntityMetadata (ProgramInterface& program) override;
    std::optional<juce::MemoryBlock> serializeProgram (ProgramInterface& program) override;
    juce::String validateUpload (ProgramInterface& program, const std::string& actingUserId) override;
    std::optional<std::string> getUploadWarning (ProgramInterface& program) override;
    std::shared_ptr<ProgramInterface> prepareForUpload (std::shared_ptr<ProgramInterface> program) override;

    std::string getEntityDetailsText (const juce::var& entityMetadata, const std::string& entityType) override;
    juce::StringArray getFolderNames (const std::string& entityType) override;
    juce::String checkCanSaveToFolder (const std::string& folderName, const std::string& programName,
                                       const std::string& entityType) override;
    std::shared_ptr<ProgramInterface> createProgramFromData (const juce::MemoryBlock& data,
                                                             const std::string& entityType) override;
    juce::String saveProgramToFolder (ProgramInterface* program, const std::string& folderName,
                                      const std::string& programName, const std::string& entityType,
                                      PluginProcessorInterface* loadInto) override;
    juce::String auditionProgram (ProgramInterface* program, PluginProcessorInterface* processorToLoad) override;

    /** The product's account service: one per process, alive until the process ends, so it outlives every
        service that keeps a pointer to it. */
    static BrowserAccountService& getProductAccountService();

private:
    /** The store of an item type's traces, or null for a type the plug-in does not keep. */
    ProgramBankManager* familyForEntityType (const std::string& entityType);

    KestruneProfilerAudioProcessor& processor;
};
