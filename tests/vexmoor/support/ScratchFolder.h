#pragma once

#include <juce_core/juce_core.h>

#include <stdexcept>
#include <string>

#include <stdlib.h>

namespace kestrune::test
{
/** A new empty folder under the temporary folder, removed with its contents when the object goes. */
class ScratchFolder
{
public:
    explicit ScratchFolder (const juce::String& prefix = "kestrune-test")
        : folder (makeUniqueFolder (prefix))
    {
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

private:
    // Test processes run in parallel: a name looked up first and created after could be taken by two of them, so
    // the folder is made and named in one step.
    static juce::File makeUniqueFolder (const juce::String& prefix)
    {
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile (prefix + "-XXXXXX")
                           .getFullPathName()
                           .toStdString();
        if (::mkdtemp (pattern.data()) == nullptr)
            throw std::runtime_error ("cannot make a scratch folder under " + pattern);
        return juce::File (pattern);
    }
};
} // namespace kestrune::test
