/*
 * Runs one query against the artist packs and, unless limited to them, two program banks, handing
 * each group to the sink before the next one is searched. The ranked hits of a group come as a
 * flat list, which is folded into header rows with entry rows beneath them. The actions put into
 * the rows hold names by value but the processor and editor by reference, so both must outlive the
 * rows.
 */
#include "LocalSearch.h"

#include "PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "presets/ProgramBankManagerStore.h"
#include "search/BankSearchCandidates.h"
#include "search/LocalSearchRanking.h"

namespace
{
using ActionMaker = std::function<std::function<void()> (const std::string& group, const std::string& item)>;

/** Header rows from the ranking's group lines, entry rows from its members. */
std::vector<GlobalSearchResultRow> rowsFromHits (const std::vector<LocalSearchHit>& hits, const std::string& label,
                                                 const ActionMaker& headerAction, const ActionMaker& entryAction)
{
    std::vector<GlobalSearchResultRow> rows;
    std::string group;

    // A header must come before its members: each member goes under the latest header, and one
    // that precedes the first header is dropped. A header "Rock" followed by the member "Lead"
    // gives a row titled "Rock" with one child, whose title is empty and whose secondary text is
    // "Rock Lead".
    for (const auto& hit : hits)
    {
        if (hit.isGroupHeader)
        {
            group = hit.text;
            rows.emplace_back (hit.text, label, headerAction ? headerAction (hit.text, {}) : std::function<void()>(), 1,
                               hit.score);
        }
        else if (! rows.empty())
        {
            rows.back().children.emplace_back ("", group + " " + hit.text, entryAction (group, hit.text), 0, hit.score);
        }
    }

    return rows;
}

std::vector<GlobalSearchResultRow> getArtistPackSearchResults (const std::string& query,
                                                               KestruneProfilerAudioProcessor& processor,
                                                               KestruneProfilerAudioProcessorEditor& editor)
{
    auto& profiles = processor.getProfilesManager();
    // The ranking runs inside the read callback, so this function does not touch the entries after
    // the read has ended.
    const auto hits = profiles.getArtistPackSearchIndex().read ([&] (const std::vector<PresetSearchEntry>& entries)
                                                                { return rankSearchCandidates (entries, query); });

    const ActionMaker showPack = [&processor, &editor] (const std::string& pack, const std::string&)
    {
        return [&processor, &editor, pack]
        {
            if (processor.getProfilesManager().findProductIndex (pack) >= 0)
                editor.showPackBrowserForPack (pack);
        };
    };
    const ActionMaker loadPreset = [&processor] (const std::string& pack, const std::string& preset)
    {
        return [&processor, pack, preset]
        {
            if (processor.packContainsPreset (pack, preset))
                processor.loadPackPreset (pack, preset, true);
        };
    };

    return rowsFromHits (hits, "(Artist Expansions)", showPack, loadPreset);
}

std::vector<GlobalSearchResultRow> getBankSearchResults (const std::string& query,
                                                         KestruneProfilerAudioProcessor& processor,
                                                         ProgramBankManagerStore::PresetType family,
                                                         bool withTraceMetadata, const std::string& label)
{
    auto& bank = processor.getProgramBankStore().getFamily (family);
    // The candidates are gathered from the bank's folders anew on each search, while the packs
    // have an index to read.
    const auto hits = rankSearchCandidates (collectBankSearchCandidates (bank.getFolders(), withTraceMetadata), query);

    const ActionMaker loadProgram = [&processor, family] (const std::string& folder, const std::string& preset)
    {
        return [&processor, family, folder, preset]
        {
            // Looked up now: the preset may have been renamed or deleted since the search.
            if (const auto program = processor.getProgramBankStore().getFamily (family).findProgram (folder, preset))
                processor.loadProgram (*program);
        };
    };

    // Folder rows get an empty action here, so code that runs a row's action has to test it first.
    return rowsFromHits (hits, label, nullptr, loadProgram);
}
} // namespace

void performLocalSearch (KestruneProfilerAudioProcessor& processor, KestruneProfilerAudioProcessorEditor& editor,
                         std::string query, SearchResultSink sink, bool artistPacksOnly)
{
    // Checked up front because a group is searched before the sink is called with it; without this
    // an empty sink would throw only after that work.
    if (! sink)
        throw std::bad_function_call();

    using namespace LocalSearchGroups;
    sink (artistExpansions, getArtistPackSearchResults (query, processor, editor), artistExpansionsScore);

    if (artistPacksOnly)
        return;

    sink (myPresets,
          getBankSearchResults (query, processor, ProgramBankManagerStore::userPresets, false, "(My Presets)"),
          myPresetsScore);
    sink (myTraces,
          getBankSearchResults (query, processor, ProgramBankManagerStore::signalChainPresets, true, "(My Traces)"),
          myTracesScore);
}
