#pragma once

#include <juce_core/juce_core.h>

namespace kestrune::test
{
/** A new empty folder under the temporary folder, removed with its contents when the object goes. */
class ScratchFolder
{
public:
    explicit ScratchFolder (const juce::String& prefix = "kestrune-test")
        : folder (
            juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (prefix, {}, false))
    {
        folder.createDirectory();
    }

    ~ScratchFolder()
    {
        folder.deleteRecursively();
    }

    ScratchFolder (const ScratchFolder&) = delete;
    ScratchFolder& operator= (const ScratchFolder&) = delete;

    juce::File file (const juce::String& name) const
    {
        return folder.getChildFile (name);
    }

    std::string path (const juce::String& name) const
    {
        return file (name).getFullPathName().toStdString();
    }

    const juce::File folder;
};
} // namespace kestrune::test
