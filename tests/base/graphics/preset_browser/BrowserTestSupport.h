#pragma once

// What the browser suites share: a scratch home per process (the user's presets and Settings.json live
// there), the editor on a prepared processor, presets saved to disk, and a loaded pack whose presets describe
// themselves.

#include "EditorFixture.h"

#include "KestrunePrototypeProgram.h"
#include "ProgramBankManagerStore.h"
#include "core/PrototypeProfileBinder.h"
#include "preset_browser/UserPresetBrowserComponent.h"

#include <cstdlib>
#include <unistd.h>

namespace kestrune::test
{
/** A home folder of this process's own, made before anything asks for the user's folders; then JUCE's GUI. */
class BrowserEnvironment : public EditorEnvironment
{
public:
    void SetUp() override
    {
        home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("kestrune-browser-test-" + juce::String (::getpid()), {}, false);
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("XDG_CONFIG_HOME");
        EditorEnvironment::SetUp();
    }
    void TearDown() override
    {
        EditorEnvironment::TearDown();
        home.deleteRecursively();
    }

    static inline juce::File home;
};

/** One environment per test program, whichever of its files include this. */
inline const auto* const browserEnvironment = ::testing::AddGlobalTestEnvironment (new BrowserEnvironment);

inline void pump (int milliseconds = 30)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

/** The rows a browser shows, one attribute of each, in display order. */
inline std::vector<juce::String> shownRows (const BrowserTableComponent& browser, const char* attribute)
{
    std::vector<juce::String> texts;
    if (browser.filteredData != nullptr)
        for (const auto* row : browser.filteredData->getChildIterator())
            texts.push_back (row->getStringAttribute (attribute));
    return texts;
}

/** A user preset as the user presets panel saves it. */
inline Sorvik::Program makeUserPreset (const juce::String& pack = "Default", const juce::String& packPreset = "Default",
                                       bool favourite = false)
{
    Sorvik::Program program ("Anything", KestrunePrototypeProgram::get());
    program.setMetadataValue ("CaptraPresetType", "UserPreset");
    program.setMetadataValue ("ProfilePack", pack.toStdString());
    program.setMetadataValue ("ProfileName", packPreset.toStdString());
    program.setFavourited (favourite);
    return program;
}

/** A loaded pack with presets whose six description values are given, column by column. */
inline ProgramBankReference& addPack (KestruneProfilesManager& manager, const std::string& id,
                                      const std::vector<std::pair<std::string, std::vector<std::string>>>& presets,
                                      bool loaded = true)
{
    static const PrototypeProfileBinder layout;
    auto bank =
        std::make_shared<Sorvik::ProgramBank> (id, layout.getPrototype(), *Sorvik::PluginProperties::getInstance());
    const char* const keys[] = { "TraceCategory", "TracePreamp", "TraceCompressor",
                                 "TraceMasterEq", "TraceEffect", "TraceNotes" };

    for (const auto& [name, values] : presets)
    {
        auto preset = std::make_unique<Sorvik::Program> (name, layout.getPrototype());
        preset->setBank (id);
        for (std::size_t k = 0; k < values.size(); ++k)
            preset->setMetadataValue (keys[k], values[k]);
        bank->getPrograms().add (preset.release());
    }

    auto& entry = manager.addProduct (std::make_unique<ProgramBankReference> (id, id));
    if (loaded)
        entry.setLoaded (bank);
    return entry;
}

/** The plug-in's processor and editor with its user preset browser, the user's presets on disk. */
struct BrowserFixture
{
    BrowserFixture()
    {
        processor = makePreparedProcessor();
        editor = openEditor (*processor);
    }

    ~BrowserFixture()
    {
        editor.reset();
        processor.reset();
    }

    UserPresetBrowserComponent& browser() const
    {
        return editor->userPresetBrowser;
    }
    ProgramBankManager& userPresets() const
    {
        return processor->getProgramBankStore().getFamily (ProgramBankManagerStore::userPresets);
    }

    /** Saves a user preset to disk and lets the browser hear of it. */
    void save (const std::string& folder, const std::string& name, const juce::String& pack = "Default",
               const juce::String& packPreset = "Default", bool favourite = false)
    {
        const auto error =
            userPresets().savePreset (makeUserPreset (pack, packPreset, favourite), folder, name, false, false, true);
        ASSERT_EQ (error, "") << folder << "/" << name;
        pump();
    }

    /** The rows shown, one attribute of each, in display order. */
    std::vector<juce::String> shown (const char* attribute = "PresetName") const
    {
        return shownRows (browser(), attribute);
    }

    std::unique_ptr<KestruneProfilerAudioProcessor> processor;
    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor;
};
} // namespace kestrune::test
