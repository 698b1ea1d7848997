/*
 * Checks how presets are sorted into families by their CaptraPresetType metadata, how a compressor
 * reference text becomes a raw trace, how packs and their banks are looked up, and which texts
 * stand for state keys and trace categories. Presets come from makePreset, which sets the metadata
 * that the families and the reference resolver read. The stores and managers here are built
 * without folders and filled by hand. Lookups that fail have a fixed result: a null program or
 * family, index -1, the default trace or the default bank.
 */
#include "presets/ProgramBankManagerStore.h"
#include "models/dynamics/CompressorTrace.h"
#include "presets/CompressorReference.h"
#include "presets/KestruneProfilesManager.h"
#include "presets/PresetCategories.h"
#include "program/KestrunePrototypeProgram.h"
#include "program/ProcessorStateKeys.h"

#include <gtest/gtest.h>

namespace
{
// The type is taken as JSON and not as a string, so a test can also pass a value that is no text,
// such as 42.
Sorvik::Program makePreset (const nlohmann::json& presetType, const std::string& compressorDescription = {})
{
    Sorvik::Program program ("Preset", KestrunePrototypeProgram::get());
    program.setMetadataValue ("CaptraPresetType", presetType);
    // Set even when empty, so a preset made without a description has an empty text and not a
    // missing entry.
    program.setMetadataValue ("CaptraCompressorDescription", compressorDescription);
    return program;
}

TEST (ProgramBankManagerStore, EachFamilyTakesOnlyItsPresetType)
{
    ProgramBankManagerStore store;
    // The order has to follow the PresetType enum, because the loop compares plain indices:
    // "CompressorPreset" is type 2 and may be accepted by family 2 only.
    const char* const types[] = { "UserPreset", "SignalChainPreset", "CompressorPreset", "ModelPreset" };

    for (int family = 0; family < ProgramBankManagerStore::numPresetTypes; ++family)
        for (int type = 0; type < 4; ++type)
            EXPECT_EQ (store.getFamily ((ProgramBankManagerStore::PresetType) family)
                           .acceptsPresetType (makePreset (types[type])),
                       family == type)
                << family << " " << type;

    // Built without makePreset, so it has no CaptraPresetType entry at all.
    Sorvik::Program withoutType ("Bare", 2, 3300);
    for (int family = 0; family < ProgramBankManagerStore::numPresetTypes; ++family)
        EXPECT_FALSE (store.getFamily ((ProgramBankManagerStore::PresetType) family).acceptsPresetType (withoutType));
    EXPECT_EQ (store.findFamilyFor (withoutType), nullptr);
    // A type that is a number matches no family and gives null, just as a missing one does.
    EXPECT_EQ (store.findFamilyFor (makePreset (42)), nullptr);

    auto& compressors = store.getFamily (ProgramBankManagerStore::compressorPresets);
    EXPECT_TRUE (compressors.isEmpty());
    // The refusal must also leave nothing behind, which the lookup of "User" below confirms.
    EXPECT_FALSE (compressors.addProgram ("Bank", "User", makePreset ("UserPreset")));
    EXPECT_TRUE (compressors.addProgram ("Bank", "Comp", makePreset ("CompressorPreset")));
    EXPECT_FALSE (compressors.isEmpty());
    EXPECT_NE (compressors.findProgram ("Bank", "Comp"), nullptr);
    EXPECT_EQ (compressors.findProgram ("Bank", "User"), nullptr);
    EXPECT_EQ (compressors.findProgram ("Other", "Comp"), nullptr);
    // The addresses are compared: the store hands out its own family, not a copy.
    EXPECT_EQ (store.findFamilyFor (makePreset ("CompressorPreset")), &compressors);
}

TEST (ProgramBankManagerStore, ResolvesCompressorReferencesAgainstTheCapturedCompressors)
{
    // These values are set so that the raw text differs from the default one; if both were equal,
    // the cases below could not tell a resolved reference from a fallback.
    Sorvik::CompressorTraceValues fitted;
    fitted.invRatioAttackFF = 0.25f;
    fitted.smoothing = 0.5f;
    const auto raw = Sorvik::makeRawCompressorTrace (fitted);
    const auto defaults = Sorvik::makeRawCompressorTrace ({});

    ProgramBankManager compressors ("CompressorPreset");
    compressors.addProgram ("Studio", "Bus Glue", makePreset ("CompressorPreset", raw));
    compressors.addProgram ("Studio", "Typed", makePreset ("CompressorPreset"));

    // A raw trace comes back unchanged. A reference needs exactly three fields, with "Ref" in that
    // case, a known folder and a known preset: "Ref|Studio|Bus Glue" gives the stored trace, and
    // one more "|" makes four fields and gives the defaults.
    const std::pair<std::string, std::string> cases[] = {
        { raw, raw },
        { "Ref|Studio|Bus Glue", raw },
        { "Ref|Studio|Missing", defaults },
        { "Ref|Other|Bus Glue", defaults },
        { "Ref|Studio|Bus Glue|", defaults }, // a fourth, empty field
        { "ref|Studio|Bus Glue", defaults },
        { "Ref|Studio|Typed", defaults }, // the preset's description is empty
        { "1176", defaults },
        { "", defaults },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (resolveCompressorReference (text, compressors), expected) << text;
}

TEST (KestruneProfilesManager, FindsPacksByIdAndFallsBackToTheDefaultBank)
{
    KestruneProfilesManager manager;
    // A new manager already holds the default product at index 0, so the packs added below get 1
    // and 2.
    EXPECT_EQ (manager.findProductIndex ("Default"), 0);
    EXPECT_EQ (&manager.getDefaultProduct(), manager.getProducts()[0].get());
    EXPECT_EQ (manager.getDefaultProduct().waitUntilLoaded(), ProgramBankReference::loaded);

    const auto& defaultBank = manager.getDefaultProgramBank();
    // Stops the test before the first program is read from a bank that might be empty.
    ASSERT_EQ (defaultBank.getPrograms().getCount(), 1);
    EXPECT_EQ (defaultBank.getPrograms()[0]->getName(), "Default");

    // Never given a bank, so it stands for a pack that is still loading.
    auto& loading = manager.addProduct (std::make_unique<ProgramBankReference> ("Pack A", "pack-a"));
    auto& withBank = manager.addProduct (std::make_unique<ProgramBankReference> ("Pack B", "pack-b"));
    auto bank = std::make_shared<Sorvik::ProgramBank> ("Pack B", KestrunePrototypeProgram::get(),
                                                       *Sorvik::PluginProperties::getInstance());
    withBank.setLoaded (bank);

    // The lookup goes by the first constructor argument and compares it exactly: "pack a" and the
    // empty text both give -1.
    EXPECT_EQ (manager.findProductIndex ("Pack A"), 1);
    EXPECT_EQ (manager.findProductIndex ("pack a"), -1);
    EXPECT_EQ (manager.findProductIndex (""), -1);
    EXPECT_EQ (&manager.getProgramBankForProduct (1), &defaultBank) << "a pack that is not loaded";
    EXPECT_EQ (&manager.getProgramBankForProduct (2), bank.get());
    // Only indices 0 to 2 exist; 7 falls back to the default bank instead of reading past the end.
    EXPECT_EQ (&manager.getProgramBankForProduct (7), &defaultBank);
    EXPECT_EQ (loading.getUsageId(), "pack-a");
}

TEST (ProcessorStateKeys, KeysAndCategoriesAreTheSavedTexts)
{
    namespace Keys = ProcessorStateKeys;
    // The texts are spelled out again so that renaming a key constant's value fails here. State
    // saved under the old text would no longer be found under a new one.
    const std::pair<const std::string&, const char*> keys[] = {
        { Keys::AnalyzerEqControlIsMaster, "AnalyzerEqControlIsMaster" },
        { Keys::LockControlsTransientDesigner, "LockControlsTransientDesigner" },
        { Keys::VexmoorViewInListMode, "VexmoorViewInListMode" },
        { Keys::LockControlsCompressor2, "LockControlsCompressor2" },
        { Keys::PackBrowserPrevSearchText, "PackBrowserPrevSearchText" },
        { Keys::PackBrowserFilterVisible, "PackBrowserFilterVisible" },
        { Keys::TraceBrowserTraceTypeMode, "TraceBrowserTraceTypeMode" },
        { Keys::TraceBrowserPrevSearchText, "TraceBrowserPrevSearchText" },
        { Keys::TraceBrowserFilterVisible, "TraceBrowserFilterVisible" },
        { Keys::UserPresetBrowserVisible, "UserPresetBrowserVisible" },
        { Keys::UserPresetBrowserSearchText, "UserPresetBrowserSearchText" },
        { Keys::UserPresetBrowserPrevSearchText, "UserPresetBrowserPrevSearchText" },
        { Keys::UserPresetBrowserFilterVisible, "UserPresetBrowserFilterVisible" },
        { Keys::FavouritesBrowserVisible, "FavouritesBrowserVisible" },
        { Keys::FavouritesBrowserSearchText, "FavouritesBrowserSearchText" },
        { Keys::FavouritesBrowserPrevSearchText, "FavouritesBrowserPrevSearchText" },
        { Keys::FavouritesBrowserFilterVisible, "FavouritesBrowserFilterVisible" },
    };

    for (const auto& [key, text] : keys)
        EXPECT_EQ (key, text);

    // The two lists run in parallel, so an index picked from the shown names selects the stored
    // value. They differ at index 3, where "Keyboards" is stored as "Keyboard/Synth", and at index
    // 6, where "Mix Bus/Master" is stored as "Mastering".
    EXPECT_EQ (traceCategoryDisplayNames.joinIntoString ("|"),
               "Drums|Bass|Guitars|Keyboards|Orchestral|Vocals|Mix Bus/Master|Effects|Individual Models|Misc");
    EXPECT_EQ (traceCategoryValues.joinIntoString ("|"),
               "Drums|Bass|Guitars|Keyboard/Synth|Orchestral|Vocals|Mastering|Effects|Individual Models|Misc");
    // A juce::StringArray returns an empty string for an index out of range, so -1 needs no check
    // of its own.
    EXPECT_EQ (traceCategoryValues[-1], "") << "no selection stores the empty text";
}
} // namespace
