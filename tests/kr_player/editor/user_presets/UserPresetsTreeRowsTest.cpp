// The rows of a folder's preset table, built from stores on disk: user presets from "Default" and from a loaded
// pack's preset (the pack preset's description), pack presets that are not found, captures of every kind with
// "Default" values, empty user names and quoted texts, rows from one and from several stores, and metadata that is
// missing or not a string. Then the root and preset name a row gives the panel.

#include "UserPresetsTreeTestSupport.h"

namespace
{
using namespace kestrune::test;

/** Every row as "Name|ArtistPack|ArtistPreset|User|Type|Category|Color|Dynamics|MasterEQ|Effects|Notes|Favourite",
    "-" for an attribute the row does not set. */
std::vector<std::string> rowTexts (const juce::XmlElement& data)
{
    // The order here is the order of the fields in each expected text. A "-" and an empty field
    // differ: the first means the row has no such attribute, the second that it is set to an empty
    // text.
    static const char* const attributes[] = { "Name",  "ArtistPack", "ArtistPreset", "User",    "Type",  "Category",
                                              "Color", "Dynamics",   "MasterEQ",     "Effects", "Notes", "Favourite" };
    std::vector<std::string> rows;
    for (const auto* row : data.getChildIterator())
    {
        EXPECT_TRUE (row->hasTagName ("item"));
        juce::StringArray texts;
        for (const auto* attribute : attributes)
            texts.add (row->hasAttribute (attribute) ? row->getStringAttribute (attribute) : juce::String ("-"));
        rows.push_back (texts.joinIntoString ("|").toStdString());
    }
    return rows;
}

using Setup = std::function<void (const ScratchStores&, KestruneProfilesManager&)>;

// The setup fills the stores and, where needed, adds packs; the rows are then read for one folder
// and compared in order, so a wrong order fails as well as a wrong text.
struct RowCase
{
    const char* what;
    Setup setup;
    bool captures; // a captures-page table (three stores) rather than a presets-page one
    const char* folder;
    std::vector<std::string> rows;
};

/** A pack whose presets lack every description key but the category. */
void addBarePack (KestruneProfilesManager& manager, const std::string& id)
{
    // Static, so the layout is built once and still exists after this function returns, when the
    // bank made from its prototype is read.
    static const PrototypeProfileBinder layout;
    auto bank =
        std::make_shared<Sorvik::ProgramBank> (id, layout.getPrototype(), *Sorvik::PluginProperties::getInstance());
    // Emptied first, so that "Y" is the only program of the bank whatever its construction put
    // there.
    bank->getPrograms().clear();
    auto bare = std::make_unique<Sorvik::Program> ("Y", 2, 1);
    bare->addMetadata ("TraceCategory", "Keys");
    // The release gives up ownership, and the program list takes the raw pointer over.
    bank->getPrograms().add (bare.release());
    // Adding the product alone is not enough for a lookup: without setLoaded the pack counts as
    // not loaded, and its presets would not be found.
    manager.addProduct (std::make_unique<ProgramBankReference> (id, id)).setLoaded (bank);
}

// Stores are new for each case, but the packs all go to one processor's manager and nothing here
// removes them. A new case therefore needs a pack id of its own, and "rows-nowhere" must not be
// added by any case, since two of them rely on its being unknown.
const RowCase rowCases[] = {
    { "a user preset from the pack Default keeps only its name and origin",
      [] (const ScratchStores& s, KestruneProfilesManager&) {
          // The preset is saved with six texts of its own and as a favourite, yet the row sets
          // none of those columns: for a user preset they come with the pack preset it was made
          // from, and "Default" is no pack to look up.
          s.saveUserPreset ("Rock", "Lead", "Default", "Clean", true, { "Own", "Own", "Own", "Own", "Own", "Own" });
      },
      false,
      "Rock",
      { "Lead|Default|Clean|-|-|-|-|-|-|-|-|-" } },

    { "a user preset made from a loaded pack's preset shows that preset's description, unquoted",
      [] (const ScratchStores& s, KestruneProfilesManager& packs)
      {
          // The six texts are, in order, category, colour, dynamics, master EQ, effects and notes.
          // Both kinds of quotes are used, and both must be gone from the row.
          addPack (packs, "rows-acme", { { "X", { "\"Warm\"", "Tube", "Opto", "Bright", "Plate", "'Notes of X'" } } });
          // The user preset's own texts are all "Own", so any of them showing up in the row would
          // mean the wrong source was read. The favourite flag is the exception and comes from the
          // user preset itself.
          s.saveUserPreset ("Rock", "Mine", "rows-acme", "X", true, { "Own", "Own", "Own", "Own", "Own", "Own" });
      },
      false,
      "Rock",
      { "Mine|rows-acme|X|-|-|Warm|Tube|Opto|Bright|Plate|Notes of X|1" } },

    { "a pack preset that is not found: unknown pack, pack not loaded, no preset of that name",
      [] (const ScratchStores& s, KestruneProfilesManager& packs)
      {
          // The lookup fails at a different step for each preset: A names no known product, B a
          // product without a loaded bank, C a loaded bank without that preset. All three are
          // saved as favourites, and the row still leaves the Favourite attribute unset.
          addPack (packs, "rows-shelf", { { "X", { "Warm" } } }, false);
          addPack (packs, "rows-loaded", { { "X", { "Warm" } } });
          s.saveUserPreset ("Rock", "A", "rows-nowhere", "X", true);
          s.saveUserPreset ("Rock", "B", "rows-shelf", "X", true);
          s.saveUserPreset ("Rock", "C", "rows-loaded", "Missing", true);
      },
      false,
      "Rock",
      { "A|rows-nowhere|X|-|-|-|-|-|-|-|-|-", "B|rows-shelf|X|-|-|-|-|-|-|-|-|-",
        "C|rows-loaded|Missing|-|-|-|-|-|-|-|-|-" } },

    { "a capture's \"Default\" values are empty and an empty user name is Unknown Username",
      [] (const ScratchStores& s, KestruneProfilesManager&)
      {
          // The first and fourth values are "Default", so the category and master EQ fields are
          // set but empty, while the other four pass through.
          s.saveCapture (SignalChainPresetType, "Gear", "Chain",
                         { "Default", "Tube", "Opto", "Default", "Plate", "Live" }, "", true);
      },
      true,
      "Gear",
      { "Chain|-|-|Unknown Username|Complete Signal Chain||Tube|Opto||Plate|Live|1" } },

    { "compressors show only dynamics and notes, models only colour and notes, stores one after the other",
      [] (const ScratchStores& s, KestruneProfilesManager&)
      {
          // All three captures get the same six texts, so the differences between the rows come
          // from their types alone. They are saved in the order model, compressor, chain, but
          // listed as chain, compressor, model, which is the order of the page's stores.
          const Description full { "Rock", "Tube", "VCA", "Bright", "Plate", "Fast" };
          s.saveCapture (ModelPresetType, "Gear", "Model", full);
          s.saveCapture (CompressorPresetType, "Gear", "Comp", full);
          s.saveCapture (SignalChainPresetType, "Gear", "Chain", full);
      },
      true,
      "Gear",
      { "Chain|-|-|Ada|Complete Signal Chain|Rock|Tube|VCA|Bright|Plate|Fast|0",
        "Comp|-|-|Ada|Compressor|||VCA|||Fast|0", "Model|-|-|Ada|Individual Model||Tube||||Fast|0" } },

    { "quotes come off in capture tables and pack-derived columns, not off a user preset's own texts",
      [] (const ScratchStores& s, KestruneProfilesManager& packs)
      {
          // The pack preset's name has quotes in it and the user preset refers to it with them, so
          // the lookup must compare the raw names; only the description loses its quotes. The
          // second preset finds no pack and shows its name and origin exactly as saved.
          addPack (packs, "rows-quoted", { { "'X'", { "'Warm'", "\"Tube\"", "Opto", "Bright", "Plate", "Live" } } });
          s.saveUserPreset ("Rock", "\"Quoted\"", "rows-quoted", "'X'");
          s.saveUserPreset ("Rock", "'Lost'", "'rows-nowhere'", "\"X\"");
      },
      false,
      "Rock",
      { "\"Quoted\"|rows-quoted|'X'|-|-|Warm|Tube|Opto|Bright|Plate|Live|0",
        "'Lost'|'rows-nowhere'|\"X\"|-|-|-|-|-|-|-|-|-" } },

    { "quoted capture names, users and values",
      [] (const ScratchStores& s, KestruneProfilesManager&) {
          // Name, user and values each carry quotes, of either kind, and the row must have lost
          // them in all of these columns.
          s.saveCapture (SignalChainPresetType, "Gear", "\"Quoted\"", { "'Rock'", "\"Tube\"" }, "'Ann'");
      },
      true,
      "Gear",
      { "Quoted|-|-|Ann|Complete Signal Chain|Rock|Tube|||||0" } },

    { "one store: byte order, and the preset kept as \"Default\" is left out",
      [] (const ScratchStores& s, KestruneProfilesManager&)
      {
          s.saveUserPreset ("Rock", "b");
          s.saveUserPreset ("Rock", "Default");
          s.saveUserPreset ("Rock", "A");
          // A preset in another folder, which must not appear in the rows for "Rock".
          s.saveUserPreset ("Jazz", "C");
      },
      false,
      "Rock",
      { "A|Default|Default|-|-|-|-|-|-|-|-|-", "b|Default|Default|-|-|-|-|-|-|-|-|-" } },

    { "two stores: the second store's rows follow the first's",
      [] (const ScratchStores& s, KestruneProfilesManager&)
      {
          // Sorted together, "a" would come between "A" and "b". It comes last because the rows
          // are ordered within each store and the compressors follow the signal chains.
          s.saveCapture (CompressorPresetType, "Rock", "a");
          s.saveCapture (SignalChainPresetType, "Rock", "b");
          s.saveCapture (SignalChainPresetType, "Rock", "A");
      },
      true,
      "Rock",
      { "A|-|-|Ada|Complete Signal Chain|Misc||||||0", "b|-|-|Ada|Complete Signal Chain|Misc||||||0",
        "a|-|-|Ada|Compressor|||||||0" } },

    { "a key the pack preset lacks leaves its column empty",
      [] (const ScratchStores& s, KestruneProfilesManager& packs)
      {
          // The pack preset is found here, so the missing keys give empty fields, not the "-" of a
          // preset that is not found.
          addBarePack (packs, "rows-bare");
          s.saveUserPreset ("Rock", "From bare", "rows-bare", "Y", true);
      },
      false,
      "Rock",
      { "From bare|rows-bare|Y|-|-|Keys||||||1" } },

    { "a value that is not a string leaves its column empty",
      [] (const ScratchStores& s, KestruneProfilesManager&) {
          // A number, a boolean and an array take the places of category, colour and master EQ.
          // Those fields are empty, and the one real string, "Opto", still reaches its column.
          s.saveCapture (SignalChainPresetType, "Rock", "Numbers", { 42, true, "Opto", nlohmann::json::array() });
      },
      true,
      "Rock",
      { "Numbers|-|-|Ada|Complete Signal Chain|||Opto||||0" } },
};

class FolderTableRows : public TreeSuite
{
};

TEST_F (FolderTableRows, AreBuiltFromTheStoresAsTheirColumnsSay)
{
    for (const auto& c : rowCases)
    {
        SCOPED_TRACE (c.what);
        // A new set of stores for each case, used in place of the fixture's own, so no preset of
        // an earlier case can add a row.
        ScratchStores own;
        c.setup (own, processor->getProfilesManager());
        const auto sources = c.captures ? own.capturesPage() : own.presetsPage();
        const auto data =
            UserPresetsTreeViewTableComponent::collectRows (processor.get(), c.captures, sources, c.folder);
        // The next lines dereference the result, so a null ends the whole test here, and the cases
        // after it do not run.
        ASSERT_NE (data, nullptr);
        EXPECT_TRUE (data->hasTagName ("data"));
        EXPECT_EQ (rowTexts (*data), c.rows);

        // A table shows the same rows.
        UserPresetsTreeViewTableComponent table (processor.get(), c.captures, sources, c.folder, nullptr);
        EXPECT_EQ (table.getNumRows(), (int) c.rows.size());
    }
}

// The panel finds the store of a row by the root a row gives: the user presets folder's name for any row of a
// user-presets table, the folder of the row's type for captures, and nothing for a type that names no store.
TEST_F (FolderTableRows, GiveTheRootOfTheirStoreAndTheirPresetName)
{
    stores.saveUserPreset ("Rock", "Lead");
    stores.saveCapture (CompressorPresetType, "Rock", "Comp");
    stores.saveCapture (ModelPresetType, "Rock", "Model");

    UserPresetsTreeViewTableComponent presets (processor.get(), false, stores.presetsPage(), "Rock", nullptr);
    EXPECT_EQ (presets.getRootForRow (0), findPresetTypeFolder (UserPresetType).value());
    EXPECT_EQ (presets.getRootForRow (7), findPresetTypeFolder (UserPresetType).value()) << "whatever the row";
    EXPECT_EQ (presets.getPresetNameForRow (0), "Lead");

    UserPresetsTreeViewTableComponent captures (processor.get(), true, stores.capturesPage(), "Rock", nullptr);
    // The signal chain store is empty and adds no row, so the compressor is row 0 and the model
    // row 1.
    EXPECT_EQ (captures.getRootForRow (0), findPresetTypeFolder (CompressorPresetType).value());
    EXPECT_EQ (captures.getRootForRow (1), findPresetTypeFolder (ModelPresetType).value());
    EXPECT_EQ (captures.getPresetNameForRow (1), "Model");
    // A captures table has to ask the row for its type, so a row that does not exist gives an
    // empty root, unlike the user presets table above, which answers for row 7 with only one row.
    EXPECT_EQ (captures.getRootForRow (2), "") << "past the last row";
    EXPECT_EQ (captures.getPresetNameForRow (-1), "");

    // A store under a folder that is no preset type's: its rows name no type, and no root.
    ProgramBankManager elsewhere ("SignalChainPreset", stores.folder.getChildFile ("Elsewhere"));
    elsewhere.readFolders();
    Sorvik::Program program ("x", KestrunePrototypeProgram::get());
    // The program and its store both say signal chain, and the row's type must still be empty: it
    // follows from the folder the store lies in, here "Elsewhere".
    program.setMetadataValue ("CaptraPresetType", "SignalChainPreset");
    // savePreset returns an error text, so an empty one means that the file was written.
    ASSERT_EQ (elsewhere.savePreset (program, "Rock", "Stray", false, false, true), "");
    UserPresetsTreeViewTableComponent stray (processor.get(), true, { &elsewhere }, "Rock", nullptr);
    ASSERT_EQ (stray.getNumRows(), 1);
    EXPECT_EQ (stray.getRow (0)->getStringAttribute ("Type"), "");
    EXPECT_EQ (stray.getRootForRow (0), "");
    // Lets messages that are still pending run while the tables and stores exist.
    pump();
}
} // namespace
