// The settings file: what a start-up makes of every kind of file, what saves merge and leave alone, and
// two processes saving at once. HOME points into a scratch folder for the whole suite, so the file lives
// there (its path is fixed on first use).

#include "settings/KestruneGlobalSettings.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <unistd.h>
#include <string>
#include <vector>

namespace
{
// Gives the test process a HOME of its own. SetUp runs before the first test, and so before
// anything in a test can fix the settings path, and TearDown removes the folder after the last
// one. In a writer process both do nothing, since the folder belongs to the parent, which still
// needs it.
class ScratchHome : public ::testing::Environment
{
public:
    // Setting HOME alone is not enough: where XDG_CONFIG_HOME is set, it takes the place of
    // ~/.config on Linux, so it is cleared too. Child processes started later inherit both
    // changes.
    void SetUp() override
    {
        // A writer process started by the test below shares its parent's home.
        if (juce::SystemStats::getEnvironmentVariable ("KESTRUNE_SETTINGS_WRITER", {}).isNotEmpty())
            return;

        // The process id keeps the suite's cases apart when they run as parallel processes: a name
        // checked for and then created is not claimed atomically.
        folder = juce::File::getSpecialLocation (juce::File::tempDirectory)
                     .getNonexistentChildFile ("kestrune-settings-test-" + juce::String (::getpid()), {}, false);
        // Only a name that did not exist was chosen above; the folder has to be made before HOME
        // points to it.
        folder.createDirectory();
        ::setenv ("HOME", folder.getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("XDG_CONFIG_HOME");
    }
    void TearDown() override
    {
        // In a writer process SetUp returned before assigning the folder, so it still equals a
        // default File. This keeps the writer that ends first from deleting the home that the
        // other writer and the parent are using.
        if (folder != juce::File())
            folder.deleteRecursively();
    }

private:
    juce::File folder;
};

// GoogleTest takes ownership of the environment and deletes it, so nothing here may. Registering
// it from a static initialiser puts it in place before the tests are run.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new ScratchHome);

const juce::File& settingsFile()
{
    return KestruneGlobalSettings::getSettingsFile();
}

/** The section names of a file, in the file's order. */
std::vector<std::string> propertyNames (const juce::var& root)
{
    // Anything but an object gives an empty list, so a file that failed to parse shows up as a
    // mismatch and not as a crash. A DynamicObject keeps its properties in the order they were
    // added, which is what lets the tests compare section order.
    std::vector<std::string> names;

    if (auto* object = root.getDynamicObject())
        for (const auto& property : object->getProperties())
            names.push_back (property.name.toString().toStdString());

    return names;
}

std::vector<std::string> allSections()
{
    return { std::begin (KestruneGlobalSettings::sectionNames), std::end (KestruneGlobalSettings::sectionNames) };
}

// The two kinds of record differ: a table column has a name and a sorting, a filter column has
// neither.
const char* const packTableRecord =
    R"({ "id": 3, "index": 1, "name": "Pack", "width": 120, "visible": true, "sorting": -1 })";
const char* const traceFilterRecord = R"({ "id": 2, "index": 0, "width": 90, "visible": false })";

/** A file holding every section, with the two records above, in the order of ids unless told. */
juce::String wholeFile (const std::vector<int>& ids = { 0, 1, 2, 3, 4, 5, 6, 7 },
                        const juce::String& packTable = packTableRecord)
{
    juce::StringArray parts;

    for (const auto id : ids)
    {
        // Ids are indices into sectionNames. Only 0 and 3 get content, so { 0, 1, 3 } gives one
        // record, an empty array and one record. The pack table text goes between the brackets as
        // it is, so it may hold several records separated by commas.
        const juce::String records = id == 0 ? packTable : (id == 3 ? traceFilterRecord : "");
        parts.add ("\"" + juce::String (KestruneGlobalSettings::sectionNames[id]) + "\": [" + records + "]");
    }

    return "{" + parts.joinIntoString (", ") + "}";
}

// One kind of file and what must be in memory and on disk after the first getInstance.
struct StartUpCase
{
    const char* name;
    std::optional<juce::String> text; // none: no file
    // Left empty where the file does not hold an object; the order is then not checked.
    std::vector<std::string> expectedOrder;
    size_t packTableRecords;
    size_t traceFilterRecords;
    // When false, the file must still hold exactly the text it was given. When true, that
    // comparison is skipped and the section order shows what was written.
    bool rewritten;
};

TEST (KestruneGlobalSettings, StartUpMakesEachKindOfFileIntoSectionsAndRewritesOnlyWhatItCan)
{
    // Leaves out id 7, the last section, so that appending it restores the usual order.
    const auto seven = wholeFile ({ 0, 1, 2, 3, 4, 5, 6 });
    const auto sections = allSections();
    const std::vector<std::string> reversed (sections.rbegin(), sections.rend());
    // The index 5 used below the table refers to "a section missing before others", so a new case
    // placed ahead of that one would move the adjustment to the wrong entry.
    std::vector<StartUpCase> cases = {
        { "no file", std::nullopt, allSections(), 0, 0, true },
        { "empty file", juce::String(), allSections(), 0, 0, true },
        { "every section", wholeFile(), allSections(), 1, 1, false },
        { "sections in another order", wholeFile ({ 7, 6, 5, 4, 3, 2, 1, 0 }), reversed, 1, 1, false },
        { "the last section missing", seven, allSections(), 1, 1, true },
        { "a section missing before others",
          wholeFile ({ 1, 2, 3, 4, 5, 6, 7 }),
          { sections.begin() + 1, sections.end() },
          0,
          1,
          true },
        { "does not parse", juce::String ("{ \"Pack Table Settings\": [ "), {}, 0, 0, false },
        { "an array root", juce::String ("[1, 2]"), {}, 0, 0, false },
        { "a string root", juce::String ("\"text\""), {}, 0, 0, false },
    };
    // A missing section found after the others is appended behind them.
    cases[5].expectedOrder.push_back (sections[0]);

    for (const auto& test : cases)
    {
        // Each case starts without the folder, so nothing carries over from the case before.
        settingsFile().getParentDirectory().deleteRecursively();

        if (test.text.has_value())
        {
            // The folder was just deleted; create() makes it again along with the file, before the
            // text is written.
            settingsFile().create();
            settingsFile().replaceWithText (*test.text);
        }

        // This call does the loading and any rewriting. The pointer lives only until the end of
        // the loop body, so the next case gets an instance that reads its own file.
        const auto settings = KestruneGlobalSettings::getInstance();

        EXPECT_EQ (settings->getTableSettings (PackTable).columns.size(), test.packTableRecords) << test.name;
        EXPECT_EQ (settings->getFilterSettings (TraceFilterComponent).columns.size(), test.traceFilterRecords)
            << test.name;

        // Read after the instance exists, so it shows what start-up left on disk.
        const auto after = settingsFile().loadFileAsString();

        if (test.text.has_value() && ! test.rewritten)
        {
            EXPECT_EQ (after, *test.text) << test.name << ": left as it was";
        }

        if (! test.expectedOrder.empty())
        {
            EXPECT_EQ (propertyNames (juce::JSON::parse (after)), test.expectedOrder) << test.name;
        }
    }
}

// Compares the whole text, so section names, their order, the two-space indent and the absence of
// a final line break are all fixed by this test.
TEST (KestruneGlobalSettings, ANewFileHoldsTheEightSectionsAsEmptyArraysInJucesWriterForm)
{
    settingsFile().getParentDirectory().deleteRecursively();
    const auto settings = KestruneGlobalSettings::getInstance();

    // JUCE's writer ends its lines with CR LF on every platform.
    EXPECT_EQ (settingsFile().loadFileAsString(), "{\r\n"
                                                  "  \"Pack Table Settings\": [],\r\n"
                                                  "  \"Pack Filter Component Settings\": [],\r\n"
                                                  "  \"Trace Table Settings\": [],\r\n"
                                                  "  \"Trace Filter Component Settings\": [],\r\n"
                                                  "  \"User Preset Table Settings\": [],\r\n"
                                                  "  \"User Preset Filter Component Settings\": [],\r\n"
                                                  "  \"Favorite Presets Table Settings\": [],\r\n"
                                                  "  \"Favorite Presets Filter Component Settings\": []\r\n"
                                                  "}");
}

// Each case replaces only the pack table's records. One bad record costs the section all its
// records, good ones included, while the trace filter section must still load its single record.
TEST (KestruneGlobalSettings, ARecordOfTheWrongShapeEmptiesItsWholeSectionAndTheLaterOfTwoIdsWins)
{
    struct Case
    {
        const char* name;
        juce::String records;
        // Empty where the section must end up empty; otherwise the first entry is the width
        // expected for id 3.
        std::vector<int> widthsById3;
        size_t count;
    };

    // The number cases show that type counts as well as value: 1e2 equals 100 but is written as a
    // floating-point number, and 4294967296 is 2^32, one more than 32 bits can hold. In the last
    // case both records have id 3, so one column remains, with the second record's width of 77 and
    // name "B".
    const Case cases[] = {
        { "visible as a number",
          R"({ "id": 3, "index": 1, "name": "A", "width": 120, "visible": 1, "sorting": 0 })",
          {},
          0 },
        { "a width with a fraction",
          R"({ "id": 3, "index": 1, "name": "A", "width": 150.5, "visible": true, "sorting": 0 })",
          {},
          0 },
        { "a width with an exponent",
          R"({ "id": 3, "index": 1, "name": "A", "width": 1e2, "visible": true, "sorting": 0 })",
          {},
          0 },
        { "a width beyond 32 bits",
          R"({ "id": 3, "index": 1, "name": "A", "width": 4294967296, "visible": true, "sorting": 0 })",
          {},
          0 },
        { "no name", R"({ "id": 3, "index": 1, "width": 120, "visible": true, "sorting": 0 })", {}, 0 },
        { "a good record, then one that is not an object", juce::String (packTableRecord) + R"(, "record")", {}, 0 },
        { "two records with one id",
          juce::String (packTableRecord) + R"(, { "id": 3, "index": 4, "name": "B",
          "width": 77, "visible": false, "sorting": 0, "extra": "dropped at the next save" })",
          { 77 },
          1 },
    };

    for (const auto& test : cases)
    {
        settingsFile().getParentDirectory().deleteRecursively();
        settingsFile().create();
        settingsFile().replaceWithText (wholeFile ({ 0, 1, 2, 3, 4, 5, 6, 7 }, test.records));

        const auto settings = KestruneGlobalSettings::getInstance();
        // A reference into the instance, so it is valid only while the pointer above is held.
        const auto& columns = settings->getTableSettings (PackTable).columns;
        EXPECT_EQ (columns.size(), test.count) << test.name;
        EXPECT_EQ (settings->getFilterSettings (TraceFilterComponent).columns.size(), 1u)
            << test.name << ": other sections load";

        if (! test.widthsById3.empty())
        {
            // Stops the test here if id 3 is absent, because at() would throw.
            ASSERT_TRUE (columns.contains (3));
            EXPECT_EQ (columns.at (3).width, test.widthsById3[0]) << test.name;
            EXPECT_EQ (columns.at (3).name, "B");
        }
    }

    // The record that won was saved without its extra property.
    const auto saved = juce::JSON::parse (settingsFile().loadFileAsString());
    // This reads the file left by the last case, so the case with two records has to stay last.
    // Nothing in the loop asks for a save, which makes the missing "extra" property the work of
    // the load itself.
    const auto record = saved["Pack Table Settings"][0];
    EXPECT_EQ (propertyNames (record),
               (std::vector<std::string> { "id", "index", "name", "width", "visible", "sorting" }))
        << "its section was rewritten after the failed load";
}

// Plays two programs sharing one file: the instance loads, the file changes behind its back, then
// the instance saves a different section. Memory still holds one trace filter record while the
// file holds two, so writing out everything from memory would lose the second.
TEST (KestruneGlobalSettings, ASaveMergesItsSectionAndKeepsEverythingElseTheFileHolds)
{
    settingsFile().getParentDirectory().deleteRecursively();
    settingsFile().create();
    // Dropping the opening brace of the whole file lets a foreign property be put in front of the
    // eight sections.
    settingsFile().replaceWithText (R"({ "Other Product Data": { "x": 1 }, )" + wholeFile().substring (1));

    auto settings = KestruneGlobalSettings::getInstance();
    EXPECT_EQ (settings, KestruneGlobalSettings::getInstance()) << "one shared instance";

    // Another process saved a trace filter meanwhile.
    auto onDisk = juce::JSON::parse (settingsFile().loadFileAsString());
    // Setting a property that already exists replaces its value in place, so the order of the
    // sections stays as it was.
    onDisk.getDynamicObject()->setProperty (
        "Trace Filter Component Settings",
        juce::JSON::parse ("[" + juce::String (traceFilterRecord) + ", "
                           + R"({ "id": 5, "index": 1, "width": 60, "visible": true }])"));
    settingsFile().replaceWithText (juce::JSON::toString (onDisk));

    TableColumnSettings column;
    column.id = 9;
    column.index = 0;
    column.name = "Name";
    column.width = 200;
    column.visible = true;
    column.sorting = 1;
    // The second argument asks for the save at once.
    settings->getTableSettings (UserPresetTable).setColumnSettings (column, true);

    const auto after = juce::JSON::parse (settingsFile().loadFileAsString());
    EXPECT_EQ (propertyNames (after)[0], "Other Product Data");
    EXPECT_EQ ((int) after["Other Product Data"]["x"], 1);
    EXPECT_EQ (after["Trace Filter Component Settings"].size(), 2) << "what another process saved stays";
    ASSERT_EQ (after["User Preset Table Settings"].size(), 1);
    // The one-line form is compared as text, which also fixes the order of the properties within a
    // record.
    EXPECT_EQ (juce::JSON::toString (after["User Preset Table Settings"][0], true),
               R"({"id": 9, "index": 0, "name": "Name", "width": 200, "visible": true, "sorting": 1})");
    // Eight sections and the foreign property: the save neither dropped nor doubled one.
    EXPECT_EQ (propertyNames (after).size(), 9u);

    // The next instance reads the file again.
    settings.reset();
    // The comparison with a second getInstance above held its pointer only for that statement, so
    // the reset released the last one the test had and this call loads from disk.
    settings = KestruneGlobalSettings::getInstance();
    EXPECT_EQ (settings->getTableSettings (UserPresetTable).columns.at (9), column);
    EXPECT_EQ (settings->getFilterSettings (TraceFilterComponent).columns.size(), 2u);
}

// Columns set without the flag change only memory. The file equals its earlier text for ids 0 to 3
// and differs after id 4, whose call passes true.
TEST (KestruneGlobalSettings, SaveAsDefaultWritesOnceAfterTheLastColumn)
{
    settingsFile().getParentDirectory().deleteRecursively();
    const auto settings = KestruneGlobalSettings::getInstance();
    const auto before = settingsFile().loadFileAsString();
    auto& table = settings->getTableSettings (TraceTable);

    for (int id = 0; id < 5; ++id)
    {
        table.setColumnSettings ({ id, id, "Column " + juce::String (id), 100 + id, true, 0 }, id == 4);
        EXPECT_EQ (settingsFile().loadFileAsString() == before, id < 4) << id;
    }

    // All five are there, so the one write also carried the four columns set before it.
    EXPECT_EQ (juce::JSON::parse (settingsFile().loadFileAsString())["Trace Table Settings"].size(), 5);
}

// Each case starts with the file that getInstance makes, then spoils or removes it, so the failure
// comes from the save and not from the load.
TEST (KestruneGlobalSettings, FilesThatCannotBeMergedIntoAreNeverWritten)
{
    struct Case
    {
        const char* name;
        std::optional<juce::String> text; // none: deleted while running
        // Empty where only the failure is checked and not its wording.
        juce::String failure;
    };

    const Case cases[] = {
        { "deleted while running", std::nullopt, "No such file or directory" },
        { "does not parse", juce::String ("{ broken"), {} },
        { "an array root", juce::String ("[]"), "Parsed JSON is not an Object" },
    };

    for (const auto& test : cases)
    {
        settingsFile().getParentDirectory().deleteRecursively();
        const auto settings = KestruneGlobalSettings::getInstance();

        if (test.text.has_value())
            settingsFile().replaceWithText (*test.text);
        else
            settingsFile().deleteFile();

        auto& filters = settings->getFilterSettings (PackFilterComponent);
        // Written straight into the map, so nothing is saved until the explicit call below, whose
        // result the test needs. The values follow the filter record's order: id 1, index 0, width
        // 80, visible.
        filters.columns[1] = { 1, 0, 80, true };
        const auto result = settings->saveSubSettings (filters);

        EXPECT_TRUE (result.failed()) << test.name;
        if (test.failure.isNotEmpty())
        {
            EXPECT_EQ (result.getErrorMessage(), test.failure) << test.name;
        }

        if (test.text.has_value())
            EXPECT_EQ (settingsFile().loadFileAsString(), *test.text) << test.name;
        else
            EXPECT_FALSE (settingsFile().exists()) << test.name << ": a save creates nothing";

        // The folder may hold the settings file and nothing else, so a leftover of a failed save
        // would raise the count to 2, or to 1 in the deleted case.
        EXPECT_EQ (settingsFile().getParentDirectory().findChildFiles (juce::File::findFiles, false).size(),
                   test.text.has_value() ? 1 : 0)
            << test.name << ": no temporary file left behind";
    }
}

// Run as a child process by the test below: saves one section 200 times.
TEST (KestruneGlobalSettingsWriter, SavesItsSectionRepeatedly)
{
    // Empty in an ordinary run of the suite, which skips the test; the parent sets it to the
    // number of the section to write.
    const auto section = juce::SystemStats::getEnvironmentVariable ("KESTRUNE_SETTINGS_WRITER", {});

    if (section.isEmpty())
        GTEST_SKIP() << "run by TwoProcessesSavingDifferentSectionsKeepBoth";

    const auto settings = KestruneGlobalSettings::getInstance();
    auto& table = settings->getTableSettings ((SubSettingsId) section.getIntValue());

    // Each call saves, and the ids 0 to 199 are distinct, so the section grows by one record per
    // save and ends with 200.
    for (int i = 0; i < 200; ++i)
        table.setColumnSettings ({ i, i, "Column " + juce::String (i), 100, true, 0 }, true);
}

// Starts this same executable twice, each copy limited by the filter to the writer test, so a
// child cannot start further children. While both save, the parent keeps reading the file;
// afterwards each section must hold its writer's full 200 records.
TEST (KestruneGlobalSettings, TwoProcessesSavingDifferentSectionsKeepBothAndTheFileAlwaysParses)
{
    settingsFile().getParentDirectory().deleteRecursively();
    // The pointer is dropped at once; what matters is that both writers begin with a complete file
    // in place.
    KestruneGlobalSettings::getInstance(); // makes the file

    const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName();
    juce::ChildProcess writers[2];

    // A child takes its environment at the moment it starts, so the variable is set anew before
    // each start and gives the two writers different sections.
    for (int i = 0; i < 2; ++i)
    {
        ::setenv ("KESTRUNE_SETTINGS_WRITER", juce::String (i == 0 ? PackTable : FavoritePresetsTable).toRawUTF8(), 1);
        // With stream flags of 0 no output is collected, so the parent has none to drain.
        ASSERT_TRUE (
            writers[i].start (juce::StringArray { executable, "--gtest_filter=KestruneGlobalSettingsWriter.*" }, 0));
    }

    ::unsetenv ("KESTRUNE_SETTINGS_WRITER");
    int reads = 0;

    while (writers[0].isRunning() || writers[1].isRunning())
    {
        juce::var root;
        ASSERT_TRUE (juce::JSON::parse (settingsFile().loadFileAsString(), root).wasOk()) << "read " << reads;
        // Catches a text that parses without being an object, which the check above would let
        // through.
        ASSERT_NE (root.getDynamicObject(), nullptr);
        ++reads;
    }

    // A failed check in a writer makes its exit code nonzero, which is how it reaches this test.
    for (auto& writer : writers)
        EXPECT_EQ (writer.getExitCode(), 0u);

    const auto root = juce::JSON::parse (settingsFile().loadFileAsString());
    // A save that wrote back an old copy of the other writer's section could leave fewer than 200
    // here.
    EXPECT_EQ (root["Pack Table Settings"].size(), 200);
    EXPECT_EQ (root["Favorite Presets Table Settings"].size(), 200);
    EXPECT_EQ (propertyNames (root), allSections());
}
} // namespace
