// Preset loads give back exactly what was stored: the header's arrows on the built-in pack and on a pack of
// presets, compared slot by slot; a preset saved from the current values and loaded back through each of the four
// browsers; and undo after a load, whatever loaded it. Headless: the editor is never shown.

#include "BrowserTestSupport.h"

#include "editor/ProfileInfoComponent.h"
#include "editor/browsers/PackBrowserComponent.h"
#include "presets/PresetType.h"

#include <functional>

namespace
{
using namespace kestrune::test;

/** Every host parameter's value, slot by slot. */
std::vector<float> hostValues (const KestruneProfilerAudioProcessor& processor)
{
    std::vector<float> values;
    for (int slot = 0; slot < KestrunePrototypeProgram::numSlots; ++slot)
        values.push_back (processor.getHostParameter (slot)->getValue());
    return values;
}

/** The values a load of the preset leaves: the preset's own in every slot whose name its layout has, the values
    from before the load in the rest. */
std::vector<float> afterLoading (const Sorvik::Program& preset, std::vector<float> before)
{
    // The match goes by name because a preset's layout can put a parameter at another index than
    // the host does. Unnamed slots and names the preset lacks, where the index is negative, are
    // skipped and so keep their old value. The vector is a copy, so the caller's own reading stays
    // as it was.
    for (const auto& slot : KestrunePrototypeProgram::getSlots())
        if (slot.name != nullptr)
            if (const auto index = preset.indexOf (slot.name); index >= 0)
                before[(std::size_t) slot.index] = preset.getParameter (index)->value;
    return before;
}

/** The slots whose values differ, by index and name, with both values; empty when all are equal. */
std::string differingSlots (const std::vector<float>& actual, const std::vector<float>& expected)
{
    std::string text;
    // The values are compared exactly, without a tolerance, so a load that rounds a value fails.
    // The length comes from the first vector alone; the second must be at least as long, as two
    // results of hostValues are.
    for (std::size_t slot = 0; slot < actual.size(); ++slot)
        if (actual[slot] != expected[slot])
            text += "\n  slot " + std::to_string (slot) + " "
                    + (KestrunePrototypeProgram::getSlots()[slot].name ? KestrunePrototypeProgram::getSlots()[slot].name
                                                                       : "(reserved)")
                    + ": " + std::to_string (actual[slot]) + " instead of " + std::to_string (expected[slot]);
    return text;
}

/** Whether every slot holds its expected value; else which do not. */
::testing::AssertionResult sameSlots (const std::vector<float>& actual, const std::vector<float>& expected)
{
    const auto differing = differingSlots (actual, expected);
    if (differing.empty())
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "differing slots:" << differing;
}

/** Moves every named slot to a value of its own (seeded), as a user turning every control would. */
void turnEveryControl (KestruneProfilerAudioProcessor& processor, int seed)
{
    // The formula gives steps of 0.01 from 0 to 1: slot 4 with seed 3 gives (148 + 33) % 101 = 80,
    // so 0.80. Another seed shifts the remainder by 11 per step, and since 101 is prime, two seeds
    // less than 101 apart never ask for the same value in any slot.
    for (const auto& slot : KestrunePrototypeProgram::getSlots())
        if (slot.name != nullptr && slot.kind != KestrunePrototypeProgram::Kind::reserved)
            processor.getHostParameter (slot.index)
                ->setValueNotifyingHost ((float) ((slot.index * 37 + seed * 11) % 101) / 100.0f);
    processor.flushParameterChanges();
}

/** A pack of three presets in one category, each holding values of its own in every slot. */
std::shared_ptr<Sorvik::ProgramBank> addTonePack (KestruneProfilesManager& profiles)
{
    const auto bank =
        makePackBank ("Tones", { { "Tone A", { "Keys" } }, { "Tone B", { "Keys" } }, { "Tone C", { "Keys" } } });
    int seed = 1;
    for (auto* preset : bank->getPrograms())
    {
        // Index 2 of the first preset gets (26 + 29) % 97 = 55, so 55 / 96, about 0.57. The
        // remainder runs from 0 to 96, which keeps the value within 0 to 1. Seeds 1 to 3 give
        // three different values at each index, so loading the wrong neighbour shows up in every
        // slot compared.
        for (int index = 0; index < preset->getNumParameters(); ++index)
            preset->setValue (index, (float) ((index * 13 + seed * 29) % 97) / 96.0f);
        ++seed;
    }
    // The same bank object is handed to the profiles manager and returned, so a test compares
    // against the very presets the manager was given.
    profiles.addProduct (std::make_unique<ProgramBankReference> ("Tones", "tones")).setLoaded (bank);
    return bank;
}

// The first preset of that name, as a reference into the bank, so the bank must outlive its use.
// An unknown name throws, which ends the test as failed instead of comparing against nothing.
const Sorvik::Program& presetNamed (const Sorvik::ProgramBank& bank, const std::string& name)
{
    for (const auto* program : bank.getPrograms())
        if (program->getName() == name)
            return *program;
    throw std::out_of_range (name);
}

/** The folder a case saves its presets into, taken off the disk and out of every family when the case ends, so
    that the browsers of later cases do not list them. */
struct SavedFolder
{
    // Being a destructor, this also runs when an ASSERT leaves the test early. Declare the object
    // after the fixture: it is then destroyed first, while the processor it refers to still
    // exists. Every family is visited because the cases save into different ones, and the rescan
    // follows the deletion so that the lists match the disk.
    ~SavedFolder()
    {
        for (int kind = 0; kind < ProgramBankManagerStore::numPresetTypes; ++kind)
        {
            auto& family = processor.getProgramBankStore().getFamily ((ProgramBankManagerStore::PresetType) kind);
            family.getProgramFile (name, "").deleteRecursively();
            family.readFolders();
        }
    }

    KestruneProfilerAudioProcessor& processor;
    // Must equal the folder name the tests pass to savePreset, or their presets stay behind.
    std::string name = "Mine";
};

juce::String attribute (const KestruneProfilerAudioProcessor& processor, const char* key)
{
    // A value that is not text comes back as an empty string, so a comparison with a name fails
    // plainly without the conversion being attempted.
    const auto value = processor.getProgramAttribute (key);
    return value.is_string() ? juce::String (value.get<std::string>()) : juce::String();
}

//==============================================================================
TEST (PresetLoads, TheHeaderArrowsLoadEachStoredPresetSlotBySlot)
{
    struct Step
    {
        bool next;
        const char* preset; // the preset the step loads
    };
    struct Case
    {
        const char* pack;
        const char* startWith; // loaded before the first step; nullptr: a fresh instance
        std::vector<Step> steps;
    };
    // The steps cover wrapping at both ends. In Tones, next from Tone C returns to Tone A, and
    // previous from there goes to Tone C. The built-in pack has one preset, so each arrow lands on
    // it again.
    const Case cases[] = {
        { "Default", nullptr, { { true, "Default" }, { false, "Default" }, { false, "Default" } } },
        { "Tones", "Tone A", { { true, "Tone B" }, { true, "Tone C" }, { true, "Tone A" }, { false, "Tone C" } } },
    };

    for (const auto& c : cases)
    {
        BrowserFixture f;
        auto& profiles = f.processor->getProfilesManager();
        const auto tones = addTonePack (profiles);
        // The name is made a std::string first because comparing two plain character pointers
        // would compare addresses, not text.
        const auto& bank = std::string (c.pack) == "Default" ? profiles.getDefaultProgramBank() : *tones;
        const auto fresh = hostValues (*f.processor);

        if (c.startWith != nullptr)
            ASSERT_TRUE (f.processor->loadPresetFromPack (c.pack, c.startWith, true).succeeded);

        for (const auto& step : c.steps)
        {
            SCOPED_TRACE (std::string (c.pack) + (step.next ? " -> " : " <- ") + step.preset);
            // Read again before each click, since slots the preset does not name are expected to
            // keep what the previous step left.
            const auto before = hostValues (*f.processor);
            auto& info = f.editor->header.profileInfo;
            (step.next ? info.nextButton : info.previousButton).triggerClick();
            // triggerClick only posts a message, so the click has not happened until the message
            // loop runs here.
            pump();

            EXPECT_EQ (attribute (*f.processor, "ProfilePack"), c.pack);
            EXPECT_EQ (attribute (*f.processor, "ProfileName"), step.preset);
            EXPECT_TRUE (sameSlots (hostValues (*f.processor), afterLoading (presetNamed (bank, step.preset), before)));
            if (c.startWith == nullptr)
                EXPECT_TRUE (sameSlots (hostValues (*f.processor), fresh))
                    << "the built-in pack's preset is the default program";
        }
    }
}

TEST (PresetLoads, ThePresetOfTheBuiltInPackHoldsTheDefaultProgramAndItsAttributes)
{
    BrowserFixture f;
    const auto& bank = f.processor->getProfilesManager().getDefaultProgramBank();
    // Stops the test before the first element is taken from an empty bank. The header arrow steps
    // for this pack also rely on there being exactly one preset.
    ASSERT_EQ (bank.getPrograms().getCount(), 1);
    const auto& preset = *bank.getPrograms()[0];
    EXPECT_EQ (preset.getName(), "Default");
    EXPECT_EQ (preset.getBank(), "Default");

    const auto& defaults = KestrunePrototypeProgram::get();
    // Counts the names found in both layouts. Names missing from the defaults are skipped, so
    // without this count the loop could pass having compared nothing.
    int shared = 0;
    for (int index = 0; index < preset.getNumParameters(); ++index)
        if (const auto slot = defaults.indexOf (preset.getParameter (index)->name); slot >= 0)
        {
            ++shared;
            EXPECT_EQ (preset.getParameter (index)->value, defaults.getParameter (slot)->value)
                << preset.getParameter (index)->name;
        }
    EXPECT_GT (shared, 190) << "the two layouts share most of their slots by name";

    // Only keys present on both sides are compared; an attribute found in just one of them is no
    // failure.
    for (const auto& [key, entry] : preset.getMetadataMap())
        if (defaults.getMetadataMap().count (key) != 0)
            EXPECT_EQ (entry.value, defaults.findMetadata (key).value) << key;
}

TEST (PresetLoads, APresetSavedFromTheCurrentValuesComesBackThroughEachBrowser)
{
    using Kind = ProgramBankManagerStore::PresetType;

    struct Case
    {
        const char* browser;
        Kind kind;              // the family the preset is saved into
        const char* presetType; // its "CaptraPresetType"
        bool favourite;
        std::function<BrowserTableComponent&(KestruneProfilerAudioProcessorEditor&)> find;
        const char* nameAttribute; // the row attribute that names the preset
    };
    // The lambdas spell out their return type because a deduced one would drop the reference and
    // try to copy the browser. User presets and favourites share a family and differ by the
    // favourite flag. The fourth browser, the one for packs, is handled after the loop.
    const Case cases[] = {
        { "user presets", ProgramBankManagerStore::userPresets, "UserPreset", false,
          [] (KestruneProfilerAudioProcessorEditor& e) -> BrowserTableComponent& { return e.userPresetBrowser; },
          "PresetName" },
        { "favourites", ProgramBankManagerStore::userPresets, "UserPreset", true,
          [] (KestruneProfilerAudioProcessorEditor& e) -> BrowserTableComponent& { return e.favouritesBrowser; },
          "PresetName" },
        { "traces", ProgramBankManagerStore::signalChainPresets, "SignalChainPreset", false,
          [] (KestruneProfilerAudioProcessorEditor& e) -> BrowserTableComponent& { return e.traceBrowser; },
          "TraceName" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.browser);
        FavouritesFixture f;
        const SavedFolder savedFolder { *f.processor };
        // Seed 3 sets the values to be saved and seed 8 later moves every control away from them:
        // slot 0 would go from 0.33 to 0.88.
        turnEveryControl (*f.processor, 3);
        const auto saved = hostValues (*f.processor);

        Sorvik::Program program ("Round Trip", f.processor->getCurrentProgramObject());
        program.setMetadataValue ("CaptraPresetType", c.presetType);
        program.setFavourited (c.favourite);
        ASSERT_EQ (f.bank (c.kind).savePreset (program, "Mine", "Round Trip", true, true, true), "");
        pump();

        turnEveryControl (*f.processor, 8);
        // Without this difference a load that did nothing would still pass the final comparison.
        ASSERT_FALSE (sameSlots (hostValues (*f.processor), saved));

        auto& browser = c.find (*f.editor);
        // The rows are rebuilt after the save and before the search, so that the new preset can be
        // found.
        browser.refreshFromPresetsTree();
        int row = -1;
        for (int r = 0; r < browser.getNumRows(); ++r)
            if (browser.getRow (r)->getStringAttribute (c.nameAttribute) == "Round Trip")
                row = r;
        // A row of -1 means the preset was not listed, and the test stops before loading with that
        // index.
        ASSERT_GE (row, 0);
        browser.loadPresetAtRow (row);
        pump();

        EXPECT_TRUE (sameSlots (hostValues (*f.processor), saved));
    }

    // A pack preset through the pack browser's row, and that preset kept as the user's own and loaded back.
    FavouritesFixture f;
    const SavedFolder savedFolder { *f.processor };
    const auto tones = addTonePack (f.processor->getProfilesManager());
    auto& packs = f.editor->packBrowser;
    packs.setActivePack ("Tones");
    packs.refreshState();
    ASSERT_EQ (packs.getNumRows(), 3);
    const auto before = hostValues (*f.processor);
    packs.loadPresetAtRow (1);
    // The name is read from the row, so the test does not depend on how the table orders the pack.
    const auto loaded = packs.getRow (1)->getStringAttribute ("Preset").toStdString();
    EXPECT_TRUE (sameSlots (hostValues (*f.processor), afterLoading (presetNamed (*tones, loaded), before)));

    const auto saved = hostValues (*f.processor);
    Sorvik::Program program ("Kept Tone", f.processor->getCurrentProgramObject());
    program.setMetadataValue ("CaptraPresetType", "UserPreset");
    ASSERT_EQ (f.userPresets().savePreset (program, "Mine", "Kept Tone", true, true, true), "");
    pump();
    turnEveryControl (*f.processor, 5);
    // This load goes by folder and name through the editor, not through a browser row.
    f.editor->loadPreset (*findPresetTypeFolder (UserPresetType), "Mine", "Kept Tone", false);
    pump();
    EXPECT_TRUE (sameSlots (hostValues (*f.processor), saved));
}

TEST (PresetLoads, UndoAfterALoadGivesBackTheValuesAndTheNameFromBeforeIt)
{
    struct Case
    {
        const char* load;
        std::function<void (BrowserFixture&)> run;
    };
    // The first case moves on from Tone A, loaded below. The last needs the preset "Stored", which
    // is saved for every case before its load runs.
    const Case cases[] = {
        { "the next arrow", [] (BrowserFixture& f) { f.editor->header.profileInfo.nextButton.triggerClick(); } },
        { "a pack row",
          [] (BrowserFixture& f)
          {
              f.editor->packBrowser.setActivePack ("Tones");
              f.editor->packBrowser.refreshState();
              f.editor->packBrowser.loadPresetAtRow (2);
          } },
        { "a user preset", [] (BrowserFixture& f)
          { f.editor->loadPreset (*findPresetTypeFolder (UserPresetType), "Mine", "Stored", false); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.load);
        BrowserFixture f;
        const SavedFolder savedFolder { *f.processor };
        addTonePack (f.processor->getProfilesManager());
        ASSERT_TRUE (f.processor->loadPresetFromPack ("Tones", "Tone A", true).succeeded);
        // Moving the controls after loading Tone A makes the current values differ from the stored
        // preset, so undo has to restore the edits and not merely reload Tone A.
        turnEveryControl (*f.processor, 9);
        Sorvik::Program stored ("Stored", f.processor->getCurrentProgramObject());
        stored.setMetadataValue ("CaptraPresetType", "UserPreset");
        // Mirroring each value, 0.35 to 0.65 for example, makes the stored preset differ from the
        // current state except where a value is exactly 0.5. Only the copy changes; the processor
        // keeps its values.
        for (int slot = 0; slot < stored.getNumParameters(); ++slot)
            stored.setValue (slot, 1.0f - stored.getParameter (slot)->value);
        ASSERT_EQ (f.userPresets().savePreset (stored, "Mine", "Stored", true, true, true), "");
        pump();

        const auto before = hostValues (*f.processor);
        c.run (f);
        pump();
        ASSERT_FALSE (sameSlots (hostValues (*f.processor), before)) << "the load changed something";
        f.editor->header.refreshState();
        // A disabled button ignores a triggered click, so this separates an unavailable undo from
        // one that restores the wrong values.
        ASSERT_TRUE (f.editor->header.undoButton.isEnabled());

        f.editor->header.undoButton.triggerClick();
        pump();
        EXPECT_TRUE (sameSlots (hostValues (*f.processor), before));
        EXPECT_EQ (attribute (*f.processor, "ProfilePack"), "Tones");
        EXPECT_EQ (attribute (*f.processor, "ProfileName"), "Tone A");
        // The header is not refreshed by hand after the undo, so its text has to have changed on
        // its own while messages were pumped.
        EXPECT_EQ (f.editor->header.profileInfo.secondLine.getText(), "Tone A") << "the header follows the undo";
    }
}
} // namespace
