#pragma once

// What the browser suites share: a scratch home per process (the user's presets and Settings.json live
// there), the editor on a prepared processor, presets saved to disk, a loaded pack whose presets describe
// themselves, and a signed-in user whose synchronised settings hold the pack-preset favourites.

#include "EditorFixture.h"
#include "ExchangeTokens.h"

#include "core/exchange/VexmoorSignIn.h"
#include "core/parameters/PrototypeProfileBinder.h"
#include "editor/browsers/UserPresetBrowserComponent.h"
#include "presets/ProgramBankManagerStore.h"
#include "program/KestrunePrototypeProgram.h"
#include "services/SyncConfigManager.h"

#include <algorithm>
#include <map>

#include <cstdlib>
#include <future>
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

        // The exchange of every instance lives at a loopback port that refuses: the browsers work offline.
        const auto serviceUrlFile = Sorvik::PluginProperties::findFolders().documents.getChildFile (
            Sorvik::PluginProperties::makeProductPath ("/vexmoor_service_url.txt"));
        serviceUrlFile.getParentDirectory().createDirectory();
        serviceUrlFile.replaceWithText ("http://127.0.0.1:" + juce::String (refusingService->port()));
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

inline constexpr int bothFlags = BrowserTableComponent::refreshLastClicked | BrowserTableComponent::dropSelections;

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

/** Types the search as the box reports it: asynchronously. */
inline void search (BrowserTableComponent& browser, const juce::String& text)
{
    browser.searchBox.setText (text, true);
    pump();
}

/** Selects the values in the list of that column, as clicks would, and lets the browser filter. */
inline void pick (BrowserTableComponent& browser, int columnId, const juce::StringArray& values)
{
    auto* list = browser.filterComponent.findList (columnId);
    ASSERT_NE (list, nullptr);
    juce::SparseSet<int> rows;
    for (int r = 0; r < (int) list->getValues().size(); ++r)
        if (values.contains (list->getValues()[(std::size_t) r]))
            rows.addRange ({ r, r + 1 });
    list->listBox.setSelectedRows (rows);
    browser.filterListClicked (columnId);
}

/** The action messages a broadcaster sent, in order. */
struct MessageLog final : juce::ActionListener
{
    void actionListenerCallback (const juce::String& message) override
    {
        messages.add (message);
    }
    juce::StringArray messages;
};

/** The first of the six description values in column order (category, colour, dynamics, master EQ, effects,
    notes); the rest keep the prototype's. */
using Description = std::vector<nlohmann::json>;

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

/** The bank of a pack with presets whose six description values are given, column by column (the rest keep the
    prototype's). */
inline std::shared_ptr<Sorvik::ProgramBank>
makePackBank (const std::string& id, const std::vector<std::pair<std::string, std::vector<std::string>>>& presets)
{
    static const PrototypeProfileBinder layout;
    auto bank =
        std::make_shared<Sorvik::ProgramBank> (id, layout.getPrototype(), *Sorvik::PluginProperties::getInstance());
    const char* const keys[] = { "TraceCategory", "TracePreamp", "TraceCompressor",
                                 "TraceMasterEq", "TraceEffect", "TraceNotes" };
    // As a pack's bank document is read: its own presets only, without the prototype's copy a new bank starts with.
    bank->getPrograms().clear();

    for (const auto& [name, values] : presets)
    {
        auto preset = std::make_unique<Sorvik::Program> (name, layout.getPrototype());
        preset->setBank (id);
        for (std::size_t k = 0; k < values.size(); ++k)
            preset->setMetadataValue (keys[k], values[k]);
        bank->getPrograms().add (preset.release());
    }

    return bank;
}

/** A pack with those presets, loaded unless asked otherwise (then its files are not installed). */
inline ProgramBankReference& addPack (KestruneProfilesManager& manager, const std::string& id,
                                      const std::vector<std::pair<std::string, std::vector<std::string>>>& presets,
                                      bool loaded = true)
{
    auto& entry = manager.addProduct (std::make_unique<ProgramBankReference> (id, id));
    if (loaded)
        entry.setLoaded (makePackBank (id, presets));
    return entry;
}

/**
    The synchronised settings with a user signed in, where pack presets are marked. Made before the processor
    (a base listed before the fixture): the settings it makes run no worker, so nothing is sent and nothing
    signs the user out behind the test's back.
*/
struct SignedInSettings
{
    SignedInSettings()
    {
        SyncConfigManager::setTuningForNewInstances (
            SyncConfigManager::Tuning { [] { return std::chrono::steady_clock::time_point {}; }, false });
    }
    ~SignedInSettings()
    {
        VexmoorSignIn::accountSignIn.clear();
        SyncConfigManager::setTuningForNewInstances (std::nullopt);
    }

    /** Lets the sign-in's background jobs queued so far finish (one thread runs them in order; the first
        instance's announcement check signs out whoever the account service does not know), then signs in and
        loads that user's settings. */
    static SyncConfigManager& signIn (KestruneProfilerAudioProcessor& processor)
    {
        auto& owner = *processor.getVexmoorManager().mAutoLoginManager;
        const auto drained = std::make_shared<std::promise<void>>();
        owner.mJobPool.addJob ([drained] { drained->set_value(); });
        drained->get_future().wait();

        VexmoorSignIn::accountSignIn.setFromToken (makeExchangeToken ("account-7", 4102444800), "ann@example.com",
                                                   "Ann");
        VexmoorSignIn::accountSignIn.setIdentity (owner.mClient.getEndpoints().productVersion);
        auto& settings = SyncConfigManager::getOrCreate (owner);
        settings.actionListenerCallback ("USER_ID_CHANGED");
        return settings;
    }
};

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

    ProgramBankManager& bank (ProgramBankManagerStore::PresetType kind) const
    {
        return processor->getProgramBankStore().getFamily (kind);
    }

    /** Saves a capture of that kind and lets the browsers hear of it. */
    void saveTrace (ProgramBankManagerStore::PresetType kind, const std::string& folder, const std::string& name,
                    const Description& description = {}, const std::string& user = "Ada", bool favourite = false)
    {
        static const char* const keys[] = { "TraceCategory", "TracePreamp", "TraceCompressor",
                                            "TraceMasterEq", "TraceEffect", "TraceNotes" };
        Sorvik::Program program ("Anything", KestrunePrototypeProgram::get());
        program.setMetadataValue ("CaptraPresetType", bank (kind).getAcceptedPresetType());
        for (std::size_t k = 0; k < description.size(); ++k)
            program.setMetadataValue (keys[k], description[k]);
        program.setUserName (user);
        program.setFavourited (favourite);
        ASSERT_EQ (bank (kind).savePreset (program, folder, name, false, false, true), "") << folder << "/" << name;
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

/** The editor with a user signed in to the synchronised settings, where pack presets are marked. */
struct FavouritesFixture : SignedInSettings, BrowserFixture
{
    FavouritesFixture()
        : settings (signIn (*processor))
    {
    }

    FavouritesBrowserComponent& favourites() const
    {
        return editor->favouritesBrowser;
    }

    /** Marks (or unmarks, or stores any other value for) a pack preset as the pack browser does. */
    void markPackPreset (const std::string& key, const nlohmann::json& value = true)
    {
        settings.setItemValue (settings.mPresetFavouritesNamespace, key, value);
    }

    /** Every collected row by "<Preset Type>/<Preset Name>": its twelve texts in column order, "-" for an
        attribute the collection did not set. */
    std::map<juce::String, juce::String> rowsByKey() const
    {
        std::map<juce::String, juce::String> rows;
        const auto& description = FavouritesBrowserComponent::getDescription();
        for (const auto* row : favourites().allData->getChildIterator())
        {
            juce::StringArray texts;
            for (int id = 1; id <= 12; ++id)
            {
                const auto attribute = description.getColumnAttributeName (id);
                texts.add (row->hasAttribute (attribute) ? row->getStringAttribute (attribute) : "-");
            }
            rows[row->getStringAttribute ("PresetType") + "/" + row->getStringAttribute ("PresetName")] =
                texts.joinIntoString ("|");
        }
        return rows;
    }

    std::vector<juce::String> shownFavourites (const char* attribute = "PresetName") const
    {
        return shownRows (favourites(), attribute);
    }

    /** The shown row whose name is given; -1 when none is. */
    int rowOf (const juce::String& name) const
    {
        const auto names = shownFavourites();
        const auto found = std::find (names.begin(), names.end(), name);
        return found == names.end() ? -1 : (int) (found - names.begin());
    }

    juce::String loaded (const char* attribute) const
    {
        const auto& value = processor->getProgramAttribute (attribute);
        return value.is_string() ? juce::String (value.get<std::string>()) : juce::String();
    }

    SyncConfigManager& settings;
};
} // namespace kestrune::test
