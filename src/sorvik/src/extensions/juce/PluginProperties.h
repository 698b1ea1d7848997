#pragma once

#include "core/application/AudioApplicationDescriptor.h"

#include <juce_core/juce_core.h>

#include <array>
#include <iosfwd>
#include <memory>

namespace Sorvik
{
/**
    Where the exchange service is reached and what every request says about the product: the 23 service
    URLs, the product's identity texts and the shared data files, and the connection timeout. Copies share
    the reference-counted texts.
*/
struct ServiceEndpoints
{
    static constexpr int numTexts = 31;
    static constexpr int numServiceUrls = 23;

    /** The API paths, in record order (index 1 onwards); each is appended to the base URL as it is. */
    static const std::array<const char*, numServiceUrls> servicePaths;

    /** Entry i of the record in its order: 0 the product type, 1 to 23 the service URLs, 24 to 27 the
        product's name, version, preset API version and system information, 28 to 30 the shared data
        files. */
    const juce::String& getText (int index) const;

    juce::String productType;
    std::array<juce::String, numServiceUrls> serviceUrls;
    juce::String productName;
    juce::String productVersion;
    juce::String presetApiVersion;
    juce::String systemInformation;
    juce::String sharedDataFile;
    juce::String databaseFile;
    juce::String imageCacheFolder;
    int connectionTimeoutMs = 10000;
    /** The whole exchange's bound, connection to last byte: a reply still coming after it is dropped. Replies
        are JSON under 8 MB; this leaves a slow line 20 s for the transfer after the connection timeout. */
    int requestDeadlineMs = 30000;
    /** The account server's base URL (sign-in in the browser, token renewal); not one of the texts above. */
    juce::String accountServerUrl;

    /** The base URL the service URLs are made from; the version service answers under it too. */
    juce::String serviceBaseUrl;
    /** The maker's web site and the hosts of the macOS and Windows installers; https only. */
    juce::String websiteUrl;
    juce::String macInstallerUrl;
    juce::String windowsInstallerUrl;
};

/**
    The plug-in's own descriptor: who it is, where its files live and where the exchange service is
    reached. One instance per process, shared (getInstance), immutable once built, so readers on any thread
    need no lock.

    Folders on Linux: resources and shared data under $XDG_DATA_HOME/ORV/Kestrune (by default
    ~/.local/share/ORV/Kestrune), the user's folders under the user's documents folder + "ORV/Kestrune".
    JUCE's "common" folders are never used: on Linux they map to /opt, which users cannot write.
*/
class PluginProperties : public AudioApplicationDescriptor
{
public:
    static constexpr const char* productionServiceUrl = "https://api.vexmoor.example";
    static constexpr const char* alternativeServiceUrl = "https://api-alt.vexmoor.example";
    static constexpr const char* productionAccountServerUrl = "https://accounts.vexmoor.example";
    static constexpr const char* websiteUrl = "https://www.orvanta.example";
    static constexpr const char* macInstallerUrl = "https://downloads.orvanta.example/mac";
    static constexpr const char* windowsInstallerUrl = "https://downloads.orvanta.example/windows";

    /** Reads the service URL override file, whose refusal reasons go to standard error. */
    PluginProperties();
    ~PluginProperties() override = default;

    static std::shared_ptr<PluginProperties> getInstance();

    const ServiceEndpoints& getServiceEndpoints() const noexcept
    {
        return endpoints;
    }

    /** The version and its release tag, "3.1.1 2025.12". */
    const std::string& getDatedVersionText() const noexcept
    {
        return datedVersionText;
    }

    //==============================================================================
    /** "ORV/Kestrune" followed by the sub-path, which begins with "/". */
    static std::string makeProductPath (const std::string& subPath);

    /**
        The folder holding the resource archives (".rsc" files): "Resources" in the product's data folder.
        When the working directory of the call is named "build" and holds an entry "ResourceArchives", that
        entry instead, announced on standard output on every such call. The folder need not exist.
    */
    static juce::File getResourcesFolder();
    static juce::File getUserPresetsFolder();
    static juce::File getUserTracesFolder();

    /** Copies a legacy "Compressor Traces" folder into place first when only the legacy one exists. */
    static juce::File getCaptraCompressorsFolder();
    static juce::File getCaptraModelsFolder();
    static juce::File getContentFolder();
    static juce::File getCaptraToneV2File();
    static juce::File getCaptraToneV1File();

    //==============================================================================
    /** The product's folders as the environment (HOME, XDG_DATA_HOME, the user's folder settings) gives
        them now. The getters above keep the first answer for the whole process. */
    struct Folders
    {
        juce::File data;      // shared data: resources, ".vx", ".dbvx", "img_cache"
        juce::File documents; // the user's own folders and the service URL override file
    };
    static Folders findFolders();

    /** The base URL the override file asks for, or the production URL when there is no such file. Text
        that is not an https URL, nor an http URL to this machine, selects the alternative endpoint and
        the reason goes to the error stream. */
    static juce::String chooseServiceBaseUrl (const juce::File& overrideFile, std::ostream& errors);

    /** The same for the account server ("vexmoor_account_url.txt" beside the service's file), on the same
        terms; a refused text selects the production account server. */
    static juce::String chooseAccountServerUrl (const juce::File& overrideFile, std::ostream& errors);

    static ServiceEndpoints makeEndpoints (const juce::String& baseUrl, const PluginProperties& descriptor,
                                           const juce::File& dataFolder);

private:
    ServiceEndpoints endpoints;
};
} // namespace Sorvik
