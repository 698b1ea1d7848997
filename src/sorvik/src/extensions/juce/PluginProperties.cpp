/*
 * Builds the plug-in's descriptor, the record of service endpoints and the paths of the product's
 * folders. The constructor fills in the identity, reads two optional override files from the
 * documents folder, checks the URLs in them and builds the record from the chosen base URL and the
 * identity. getInstance shares one such object among its current holders. The static folder
 * getters need no instance: apart from the build-tree case of getResourcesFolder, they work from a
 * set of folders found once per process.
 */
#include "PluginProperties.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <iostream>
#include <mutex>

namespace Sorvik
{
// The order is part of the record: getText (i + 1) returns the URL made from entry i, so moving a
// path changes what callers get for an index.
const std::array<const char*, ServiceEndpoints::numServiceUrls> ServiceEndpoints::servicePaths = {
    "/v1/register",
    "/v1/login",
    "/v1/login_v2",
    "/v1/presets",
    "/v1/presets/multiple",
    "/v1/presets/multiple_with_discover",
    "/v1/presets/folders_one_shot",
    "/v1/actions/download",
    "/v1/actions/like",
    "/v1/actions/bookmark",
    "/v1/user_actions/follow",
    "/v1/user_info",
    "/v1/user_following/followers",
    "/v1/user_following/followees",
    "/v1/usage_reports",
    "/v1/search_user",
    "/v1/user_announcements",
    "/v1/user_config_sync",
    "/v1/downloadable_packs",
    "/v1/magic_link",
    "/v1/product_data_broadcast",
    "/v1/users/enable_monetization",
    "/v1/eula",
};

// The index must lie in 0 to 30; jassert checks this in debug builds only. The returned reference
// points into this record and lasts no longer than it.
const juce::String& ServiceEndpoints::getText (int index) const
{
    jassert (index >= 0 && index < numTexts);

    if (index == 0)
        return productType;

    if (index <= numServiceUrls)
        return serviceUrls[static_cast<std::size_t> (index - 1)];

    // Index 24 gives 24 - 1 - 23 = 0, the product name, and index 30 gives 6, the image cache
    // folder.
    const std::array<const juce::String*, numTexts - 1 - numServiceUrls> rest = {
        &productName,    &productVersion, &presetApiVersion, &systemInformation,
        &sharedDataFile, &databaseFile,   &imageCacheFolder,
    };
    return *rest[static_cast<std::size_t> (index - 1 - numServiceUrls)];
}

namespace
{
const char* const productFolder = "ORV/Kestrune";

juce::File productFolderUnder (const juce::File& base, const std::string& subPath)
{
    // makeProductPath yields a path without a leading slash, so getChildFile keeps it below the
    // base.
    return base.getChildFile (PluginProperties::makeProductPath (subPath));
}

const PluginProperties::Folders& processFolders()
{
    // Initialising a local static is thread-safe, so the first callers may race; later changes to
    // the environment go unnoticed.
    static const PluginProperties::Folders folders = PluginProperties::findFolders();
    return folders;
}

juce::File documentsFile (const std::string& subPath)
{
    return productFolderUnder (processFolders().documents, subPath);
}

/** The host part of an http(s) URL: without user info and port, brackets kept for IPv6. */
juce::String hostOfUrl (const juce::String& url)
{
    // Path, query and fragment are cut off before the search for "@", since an "@" in them does
    // not end user info. After the scheme, me@[::1]:8080/x shrinks to me@[::1]:8080, then
    // [::1]:8080 and finally [::1]. Text without "://" yields an empty host, which the caller
    // refuses.
    auto authority = url.fromFirstOccurrenceOf ("://", false, false).upToFirstOccurrenceOf ("/", false, false);
    authority = authority.upToFirstOccurrenceOf ("?", false, false).upToFirstOccurrenceOf ("#", false, false);
    authority = authority.fromLastOccurrenceOf ("@", false, false);

    if (authority.startsWithChar ('['))
        return authority.upToFirstOccurrenceOf ("]", true, false);

    return authority.upToFirstOccurrenceOf (":", false, false);
}

bool isLoopbackHost (const juce::String& host)
{
    if (host.equalsIgnoreCase ("localhost") || host == "[::1]")
        return true;

    juce::StringArray octets;
    octets.addTokens (host, ".", {});

    if (octets.size() != 4 || octets[0] != "127")
        return false;

    // The length check comes before getIntValue, so the number compared with 255 has at most three
    // digits.
    for (const auto& octet : octets)
        if (octet.isEmpty() || octet.length() > 3 || ! octet.containsOnly ("0123456789") || octet.getIntValue() > 255)
            return false;

    return true;
}

/** Empty when the text may carry the account's token; otherwise why not. */
juce::String refusalOfServiceUrl (const juce::String& url)
{
    if (url.isEmpty())
        return "the file is empty";

    if (url.containsAnyOf (" \t\r\n"))
        return "the text is not a single URL";

    const auto scheme = url.upToFirstOccurrenceOf ("://", false, false).toLowerCase();
    const auto host = hostOfUrl (url);

    // isProbablyAWebsiteURL also accepts a bare name such as example.com, so "://" is demanded
    // separately.
    if (! url.contains ("://") || host.isEmpty() || ! juce::URL::isProbablyAWebsiteURL (url))
        return "the text is not a website URL";

    if (scheme == "https")
        return {};

    if (scheme == "http")
        return isLoopbackHost (host) ? juce::String() : "plain http is allowed only to this machine (loopback)";

    // Reached for a scheme such as ftp, which the website test above lets through.
    return "only https URLs are allowed";
}

juce::String systemInformationText()
{
    const auto format = juce::AudioProcessor::getWrapperTypeDescription (juce::PluginHostType::getPluginLoadedAs());

    // The service parses this field in the form the macOS build sends, prefix included.
    return juce::String (format) + "||Mac OSX " + juce::SystemStats::getOperatingSystemName() + "||"
           + juce::PluginHostType().getHostDescription();
}
} // namespace

//==============================================================================
PluginProperties::PluginProperties()
{
    // Packs the four characters with the first in the highest byte, giving 0x4B525A51. The
    // identity must be complete before makeEndpoints runs below, as the name and versions are read
    // back from this object.
    setIdentifier (('K' << 24) | ('R' << 16) | ('Z' << 8) | 'Q');
    setName ("ORV Kestrune");
    setDescription ("ORV Kestrune");
    setCompanyName ("Orvanta");
    setVersionText ("3.1.1");
    setProgramVersion ("3.3.0");
    setNumInputChannels (2);
    setNumOutputChannels (2);
    setParameterCount (233);

    // Looked up afresh rather than through processFolders, so each newly built object follows the
    // present environment.
    const auto folders = findFolders();
    const auto overrideFile = productFolderUnder (folders.documents, "/vexmoor_service_url.txt");
    endpoints = makeEndpoints (chooseServiceBaseUrl (overrideFile, std::cerr), *this, folders.data);
    // Assigned after makeEndpoints, whose record carries the production account server and would
    // overwrite an earlier choice.
    endpoints.accountServerUrl =
        chooseAccountServerUrl (productFolderUnder (folders.documents, "/vexmoor_account_url.txt"), std::cerr);
}

std::shared_ptr<PluginProperties> PluginProperties::getInstance()
{
    static juce::SpinLock lock;
    // Only a weak reference is kept: once the last holder lets go the object is destroyed, and the
    // next call builds a new one and reads the override files again.
    static std::weak_ptr<PluginProperties> weakInstance;

    // Held through construction as well, so two threads cannot each build an instance. SpinLock is
    // not re-entrant, so the constructor must not call getInstance.
    const juce::SpinLock::ScopedLockType scopedLock (lock);

    if (auto instance = weakInstance.lock())
        return instance;

    auto instance = std::make_shared<PluginProperties>();
    weakInstance = instance;
    return instance;
}

namespace
{
/** The override file's URL when it may carry the account's tokens, else the fallback (with the reason on the
    error stream); the default when there is no such file. */
juce::String chooseBaseUrl (const juce::File& overrideFile, const char* defaultUrl, const char* fallbackUrl,
                            std::ostream& errors)
{
    // A missing file and a refused one can lead to different results: an empty service file
    // selects the alternative URL, no file the production one.
    if (! overrideFile.existsAsFile())
        return defaultUrl;

    // Trimmed, so that the newline an editor leaves at the end does not make the URL invalid; a trailing
    // slash would double the one each service path begins with.
    auto url = overrideFile.loadFileAsString().trim();

    while (url.endsWithChar ('/') && ! url.endsWith ("://"))
        url = url.dropLastCharacters (1);

    if (const auto refusal = refusalOfServiceUrl (url); refusal.isNotEmpty())
    {
        errors << "Ignoring the service URL in " << overrideFile.getFullPathName() << ": " << refusal << "; using "
               << fallbackUrl << std::endl;
        return fallbackUrl;
    }

    return url;
}
} // namespace

juce::String PluginProperties::chooseServiceBaseUrl (const juce::File& overrideFile, std::ostream& errors)
{
    return chooseBaseUrl (overrideFile, productionServiceUrl, alternativeServiceUrl, errors);
}

juce::String PluginProperties::chooseAccountServerUrl (const juce::File& overrideFile, std::ostream& errors)
{
    return chooseBaseUrl (overrideFile, productionAccountServerUrl, productionAccountServerUrl, errors);
}

ServiceEndpoints PluginProperties::makeEndpoints (const juce::String& baseUrl, const PluginProperties& descriptor,
                                                  const juce::File& dataFolder)
{
    ServiceEndpoints record;
    record.productType = "kestrune";

    // The parts are joined as they are, so baseUrl must come without a trailing slash, as
    // chooseServiceBaseUrl returns it.
    for (std::size_t i = 0; i < record.serviceUrls.size(); ++i)
        record.serviceUrls[i] = baseUrl + ServiceEndpoints::servicePaths[i];

    record.productName = descriptor.getName();
    record.productVersion = descriptor.getDatedVersionText();
    record.presetApiVersion = descriptor.getProgramVersionText();
    record.systemInformation = systemInformationText();
    record.sharedDataFile = dataFolder.getChildFile (".vx").getFullPathName();
    record.databaseFile = dataFolder.getChildFile (".dbvx").getFullPathName();
    record.imageCacheFolder = dataFolder.getChildFile ("img_cache").getFullPathName();
    record.connectionTimeoutMs = 10000;
    record.requestDeadlineMs = 30000;
    record.accountServerUrl = productionAccountServerUrl;
    record.serviceBaseUrl = baseUrl;
    record.websiteUrl = websiteUrl;
    record.macInstallerUrl = macInstallerUrl;
    record.windowsInstallerUrl = windowsInstallerUrl;
    return record;
}

//==============================================================================
std::string PluginProperties::makeProductPath (const std::string& subPath)
{
    return productFolder + subPath;
}

PluginProperties::Folders PluginProperties::findFolders()
{
    // The XDG base-directory rules: an unset, empty or relative XDG_DATA_HOME means the default.
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    // The leading slash test covers unset, empty and relative values at once: "data" selects
    // .local/share in the home folder, "/data" is used as it is.
    const auto dataBase =
        dataHome.startsWithChar ('/')
            ? juce::File (dataHome)
            : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");

    return { dataBase.getChildFile (productFolder),
             juce::File::getSpecialLocation (juce::File::userDocumentsDirectory) };
}

juce::File PluginProperties::getResourcesFolder()
{
    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();
    const auto buildTreeArchives = workingDirectory.getChildFile ("ResourceArchives");

    // The working directory is examined on each call, so the answer can change within a process,
    // unlike that of the other folder getters.
    if (workingDirectory.getFileName() == "build" && buildTreeArchives.exists())
    {
        std::cout << "Using temporary resource archives directory: " << buildTreeArchives.getFullPathName()
                  << std::endl;
        return buildTreeArchives;
    }

    return processFolders().data.getChildFile ("Resources");
}

juce::File PluginProperties::getUserPresetsFolder()
{
    // The path is worked out on the first call and kept; the folder is neither created nor
    // checked.
    static const auto folder = documentsFile ("/User Presets");
    return folder;
}

juce::File PluginProperties::getUserTracesFolder()
{
    static const auto folder = documentsFile ("/User Traces");
    return folder;
}

juce::File PluginProperties::getCaptraCompressorsFolder()
{
    // Only the two paths are fixed on the first call; the copy test runs on every call. Once the
    // new folder exists, even empty, nothing more is copied, and the legacy folder is left in
    // place.
    static const auto folder = documentsFile ("/Captra Compressors");
    static const auto legacyFolder = documentsFile ("/Compressor Traces");

    // A failed copy is not fatal: the user's old traces stay in the legacy folder.
    if (legacyFolder.isDirectory() && ! folder.exists())
        legacyFolder.copyDirectoryTo (folder);

    return folder;
}

juce::File PluginProperties::getCaptraModelsFolder()
{
    static const auto folder = documentsFile ("/Captra Models");
    return folder;
}

juce::File PluginProperties::getContentFolder()
{
    static const auto folder = documentsFile ("/Content");
    return folder;
}

juce::File PluginProperties::getCaptraToneV2File()
{
    // Just the path: the caller has to find out whether the file exists.
    static const auto file = documentsFile ("/Tones/CaptraToneV2.wav");
    return file;
}

juce::File PluginProperties::getCaptraToneV1File()
{
    static const auto file = documentsFile ("/Tones/CaptraToneV1.wav");
    return file;
}
} // namespace Sorvik
