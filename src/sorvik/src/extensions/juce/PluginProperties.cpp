#include "PluginProperties.h"

#include <iostream>

namespace Sorvik
{
namespace
{
juce::File getProductDataFolder()
{
    // The XDG base-directory rules: an unset, empty or relative XDG_DATA_HOME means the default. JUCE's
    // "common" data folders are not used: on Linux they map to /opt, which users cannot write.
    const auto dataHome = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_HOME", {});
    const auto base =
        dataHome.startsWithChar ('/')
            ? juce::File (dataHome)
            : juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".local/share");

    return base.getChildFile ("ORV/Kestrune");
}

juce::File findResourcesFolder()
{
    const auto workingDirectory = juce::File::getCurrentWorkingDirectory();
    const auto buildTreeArchives = workingDirectory.getChildFile ("ResourceArchives");

    if (workingDirectory.getFileName() == "build" && buildTreeArchives.isDirectory())
    {
        std::cout << "Using temporary resource archives directory: " << buildTreeArchives.getFullPathName()
                  << std::endl;
        return buildTreeArchives;
    }

    return getProductDataFolder().getChildFile ("Resources");
}
} // namespace

juce::File PluginProperties::getResourcesFolder()
{
    static const juce::File folder = findResourcesFolder();
    return folder;
}
} // namespace Sorvik
