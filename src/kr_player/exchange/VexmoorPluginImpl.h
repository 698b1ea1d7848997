#pragma once

#include "core/exchange/VexmoorPluginInterface.h"
#include "extensions/juce/PluginProperties.h"

class BrowserAccountService;
class KestruneProfilerAudioProcessor;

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

    /** The product's account service: one per process, alive until the process ends, so it outlives every
        service that keeps a pointer to it. */
    static BrowserAccountService& getProductAccountService();

private:
    KestruneProfilerAudioProcessor& processor;
};
