#pragma once

#include <juce_core/juce_core.h>

namespace Sorvik
{
/** Where the plug-in keeps its files. */
class PluginProperties
{
public:
    /**
        The folder holding the resource archives (".rsc" files): "Resources" in the product's data folder,
        $XDG_DATA_HOME/ORV/Kestrune (by default ~/.local/share/ORV/Kestrune).

        When the process runs inside a build tree (its working directory is named "build" and holds a
        "ResourceArchives" folder), that folder instead, announced on standard output. Computed once per
        process; the folder need not exist.
    */
    static juce::File getResourcesFolder();
};
} // namespace Sorvik
