// The local search over the packs' index, the user's presets and the user's captures, on the plug-in's own
// processor and editor.

#include "kr_player/editor/EditorFixture.h"

#include "editor/search/LocalSearch.h"
#include "presets/ProgramBankManagerStore.h"

namespace
{
using namespace kestrune::test;

// One call of the result sink, kept whole so that order, score and rows can be checked afterwards.
struct Delivery
{
    std::string group;
    std::vector<GlobalSearchResultRow> rows;
    double score;
};

std::vector<Delivery> search (KestruneProfilerAudioProcessor& processor, KestruneProfilerAudioProcessorEditor& editor,
                              const std::string& query, bool artistPacksOnly)
{
    // The sink writes into this local vector, which is returned as soon as the search comes back.
    // That works because the search delivers during the call; a later delivery would write to a
    // vector that is gone.
    std::vector<Delivery> deliveries;
    performLocalSearch (
        processor, editor, query,
        [&] (std::string group, std::vector<GlobalSearchResultRow> rows, double score) {
            deliveries.push_back ({ std::move (group), std::move (rows), score });
        },
        artistPacksOnly);
    return deliveries;
}

// Finds the first top-level row with this title in the named group, or returns null. The pointer
// leads into the given deliveries, so callers that read the row keep the deliveries in a variable;
// a temporary is enough just for comparing with null.
const GlobalSearchResultRow* findHeader (const std::vector<Delivery>& deliveries, const std::string& group,
                                         const std::string& title)
{
    for (const auto& delivery : deliveries)
        if (delivery.group == group)
            for (const auto& row : delivery.rows)
                if (row.title == title)
                    return &row;
    return nullptr;
}

/** Programs of the processor's layout, stored in a family of the process's store. */
class StoredPresets
{
public:
    explicit StoredPresets (KestruneProfilerAudioProcessor& p)
        : processor (p)
    {
    }

    void add (ProgramBankManagerStore::PresetType family, const std::string& folder, const std::string& name,
              const std::map<std::string, nlohmann::json>& metadata = {})
    {
        // The bank itself supplies the preset type, so one helper serves user presets and captures
        // alike. The caller's metadata is written after it, so a key given there replaces the
        // value set here.
        auto& bank = processor.getProgramBankStore().getFamily (family);
        Sorvik::Program program (name, processor.getPrototypeProgram());
        program.setBank (folder);
        program.setMetadataValue ("CaptraPresetType", bank.getAcceptedPresetType());
        for (const auto& [key, value] : metadata)
            program.setMetadataValue (key, value);
        // A failed ASSERT leaves this helper but not the test that called it; the test goes on
        // without the preset and reports further failures.
        ASSERT_TRUE (bank.addProgram (folder, name, program));
    }

private:
    KestruneProfilerAudioProcessor& processor;
};

class LocalSearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The editor is opened on the processor and the preset helper keeps a reference to it, so
        // the processor has to come first.
        processor = makePreparedProcessor();
        editor = openEditor (*processor);
        presets = std::make_unique<StoredPresets> (*processor);
    }

    // Members are destroyed in reverse order, so the helper and the editor go before the processor
    // they refer to. Keep the processor declared first.
    std::unique_ptr<KestruneProfilerAudioProcessor> processor;
    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor;
    std::unique_ptr<StoredPresets> presets;
};
} // namespace

TEST_F (LocalSearchTest, DeliversItsGroupsInOrderAlsoWhenEmpty)
{
    struct Case
    {
        bool artistPacksOnly;
        std::vector<std::pair<std::string, double>> expected;
    };
    const Case cases[] = {
        { true, { { "Artist Expansions", 900000000000.0 } } },
        { false,
          { { "Artist Expansions", 900000000000.0 },
            { "My Presets", 800000000000.0 },
            { "My Traces", 700000000000.0 } } },
    };

    for (const auto& c : cases)
    {
        // The query is meant to match nothing, so what arrives shows that a group is delivered
        // even without rows, and that a packs-only search leaves out the other two groups
        // altogether.
        const auto deliveries = search (*processor, *editor, "qqqqqqqqqqqqzzzzzzzz", c.artistPacksOnly);
        // Fatal on purpose: the loop below indexes both lists with the same k.
        ASSERT_EQ (deliveries.size(), c.expected.size());
        for (std::size_t k = 0; k < deliveries.size(); ++k)
        {
            EXPECT_EQ (deliveries[k].group, c.expected[k].first);
            EXPECT_EQ (deliveries[k].score, c.expected[k].second);
            EXPECT_TRUE (deliveries[k].rows.empty()) << deliveries[k].group;
        }
    }

    // Since a group is delivered even when it has no rows, an empty sink is called in any case and
    // its std::bad_function_call reaches the caller.
    EXPECT_THROW (performLocalSearch (*processor, *editor, "x", {}, false), std::bad_function_call);
}

TEST_F (LocalSearchTest, FindsAndShapesRowsOfEachSource)
{
    using Store = ProgramBankManagerStore;
    // The query word stands in the folder and not in the preset's name, so a hit proves that
    // folders are searched.
    presets->add (Store::userPresets, "Kettledrums", "Unrelated Name");
    // Shares its note text with the capture below. The same query must find the capture and miss
    // this preset, which separates the two sources' rules.
    presets->add (Store::userPresets, "Mine", "Plain Preset", { { "TraceNotes", "shimmerglass" } });
    presets->add (Store::signalChainPresets, "Captures", "Amp One", { { "TraceNotes", "shimmerglass" } });
    // Missing or non-text descriptions are searched as empty: the capture is still found by its name.
    presets->add (Store::signalChainPresets, "Captures", "Odd Capture Zebu", { { "TraceEffect", 42 } });

    auto& index = processor->getProfilesManager().getArtistPackSearchIndex();
    // The query word occurs just in the third argument, so a hit proves that this text is what
    // gets matched, while the row shows the first two: "Default Default".
    index.append ({ PresetSearchEntry ("Default", "Default", "default default searchpackonly") });

    struct Expected
    {
        const char* what;
        std::string query;
        bool artistPacksOnly;
        std::string group;
        std::string headerTitle;
        std::string headerLabel;
        // True for packs alone: their header can be chosen, while a folder of presets or captures
        // is a plain heading.
        bool headerHasAction;
        std::string entrySecondary;
    };
    const Expected cases[] = {
        { "a folder name found by a one-word query", "kettledrums", false, "My Presets", "Kettledrums", "(My Presets)",
          false, "Kettledrums Unrelated Name" },
        { "a capture found through its notes", "shimmerglass", false, "My Traces", "Captures", "(My Traces)", false,
          "Captures Amp One" },
        { "a capture with a number for a description", "zebu", false, "My Traces", "Captures", "(My Traces)", false,
          "Captures Odd Capture Zebu" },
        { "a pack preset of the index", "searchpackonly", false, "Artist Expansions", "Default", "(Artist Expansions)",
          true, "Default Default" },
        { "the exchange's source finds the pack preset too", "searchpackonly", true, "Artist Expansions", "Default",
          "(Artist Expansions)", true, "Default Default" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // Kept in a variable because the header found next points into it.
        const auto deliveries = search (*processor, *editor, c.query, c.artistPacksOnly);
        const auto* header = findHeader (deliveries, c.group, c.headerTitle);
        ASSERT_NE (header, nullptr);
        // Kind 1 marks a heading and kind 0, checked below, an entry under it.
        EXPECT_EQ (header->kind, 1);
        EXPECT_EQ (header->secondaryText, c.headerLabel);
        EXPECT_EQ (static_cast<bool> (header->action), c.headerHasAction);
        // Has to hold before front() is used, which is undefined on an empty list.
        ASSERT_FALSE (header->children.empty());
        // A heading takes the score of its first child.
        EXPECT_EQ (header->score, header->children.front().score);
        const auto& entry = header->children.front();
        EXPECT_EQ (entry.kind, 0);
        EXPECT_TRUE (entry.title.empty());
        EXPECT_EQ (entry.secondaryText, c.entrySecondary);
        EXPECT_TRUE (entry.action);
        EXPECT_TRUE (entry.children.empty());
    }

    // User presets are searched by folder and name only, never by their descriptions.
    EXPECT_EQ (findHeader (search (*processor, *editor, "shimmerglass", false), "My Presets", "Mine"), nullptr);

    // The exchange's source never returns the user's presets or captures.
    for (const auto* query : { "kettledrums", "shimmerglass", "zebu" })
    {
        const auto deliveries = search (*processor, *editor, query, true);
        // One delivery, not none: the packs group arrives even for "zebu", which names a capture.
        ASSERT_EQ (deliveries.size(), 1u);
        EXPECT_EQ (deliveries[0].group, "Artist Expansions");
    }
}

TEST_F (LocalSearchTest, ChoosingARowLoadsThatPresetOrShowsThePackAndAGonePackDoesNothing)
{
    using Store = ProgramBankManagerStore;
    presets->add (Store::userPresets, "Choice Folder", "Chosen Vocal");
    presets->add (Store::signalChainPresets, "Choice Captures", "Chosen Amp");

    // Searches, finds the row by its second text and returns a copy of its action, which stays
    // usable after the deliveries are gone. A lambda that returns a value cannot use ASSERT, hence
    // the EXPECT followed by a null test.
    const auto entryAction = [&] (const std::string& query, const std::string& group, const std::string& folder,
                                  const std::string& secondary)
    {
        const auto deliveries = search (*processor, *editor, query, false);
        const auto* header = findHeader (deliveries, group, folder);
        EXPECT_NE (header, nullptr) << query;
        if (header != nullptr)
            for (const auto& child : header->children)
                if (child.secondaryText == secondary)
                    return child.action;
        // Reached when either the heading or the row is missing. The empty function returned then
        // fails the caller's ASSERT_TRUE before it can be called.
        ADD_FAILURE() << "no row " << secondary;
        return std::function<void()>();
    };

    auto loadVocal = entryAction ("chosen vocal", "My Presets", "Choice Folder", "Choice Folder Chosen Vocal");
    ASSERT_TRUE (loadVocal);
    loadVocal();
    EXPECT_EQ (processor->getCurrentProgramObject().getName(), "Chosen Vocal");

    auto loadAmp = entryAction ("chosen amp", "My Traces", "Choice Captures", "Choice Captures Chosen Amp");
    ASSERT_TRUE (loadAmp);
    loadAmp();
    EXPECT_EQ (processor->getCurrentProgramObject().getName(), "Chosen Amp");

    // The pack rows: the header shows the pack in the pack browser; a pack that is not there does nothing.
    auto& index = processor->getProfilesManager().getArtistPackSearchIndex();
    // "Gone Pack" exists as an index entry with no pack behind it, so the search finds it although
    // there is nothing to show or load.
    index.append ({ PresetSearchEntry ("Default", "Default", "default default choosablepack"),
                    PresetSearchEntry ("Gone Pack", "Gone Preset", "gone pack gone preset choosablegone") });

    const auto packDeliveries = search (*processor, *editor, "choosablepack", true);
    const auto* pack = findHeader (packDeliveries, "Artist Expansions", "Default");
    ASSERT_NE (pack, nullptr);
    // Hidden first, so that being visible afterwards is the work of the action.
    editor->packBrowser.setVisible (false);
    pack->action();
    EXPECT_TRUE (editor->packBrowser.isVisible());
    EXPECT_EQ (editor->packBrowser.activePackId, "Default");
    // A pack preset's load records the pack and preset it came from.
    processor->setProgramAttributeWithUndo ("ProfileName", std::string ("Elsewhere"));
    // The profile name was just set to "Elsewhere", so reading "Default" afterwards proves that
    // this load wrote it.
    pack->children.front().action();
    EXPECT_EQ (processor->getProgramAttribute ("ProfileName"), "Default");
    EXPECT_EQ (processor->getProgramAttribute ("ProfilePack"), "Default");

    const auto goneDeliveries = search (*processor, *editor, "choosablegone", true);
    const auto* gone = findHeader (goneDeliveries, "Artist Expansions", "Gone Pack");
    ASSERT_NE (gone, nullptr);
    // Hidden again, because the pack chosen above left the browser visible.
    editor->packBrowser.setVisible (false);
    gone->action();
    EXPECT_FALSE (editor->packBrowser.isVisible());
    // Puts a known program in place before the missing pack's entry is chosen. The marker is
    // written after this load, which could otherwise replace it; both must then survive the action
    // unchanged.
    loadVocal();
    processor->setProgramAttributeWithUndo ("ProfileName", std::string ("Elsewhere"));
    gone->children.front().action();
    EXPECT_EQ (processor->getCurrentProgramObject().getName(), "Chosen Vocal");
    EXPECT_EQ (processor->getProgramAttribute ("ProfileName"), "Elsewhere");
}
