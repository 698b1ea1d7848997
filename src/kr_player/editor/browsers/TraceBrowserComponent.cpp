/*
 * Gathers the traces of three bank managers into one table and loads or opens a menu for a chosen
 * row. A refresh turns each program into an XML row, notes which kinds exist and hands the rows to
 * the base class for filtering. The type text in a row is the link back to its kind: filtering,
 * loading and the menu all look it up again. The current type mode narrows the rows and also
 * decides whether there is anything to show.
 */
#include "TraceBrowserComponent.h"

#include "BrowserColumnNames.h"
#include "PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "PresetBrowserUtils.h"
#include "presets/PresetType.h"
#include "presets/ProgramBankManager.h"

namespace
{
const juce::Array<int> defaultColumnOrder { 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };

// Column ids start at 1 and the names array at 0, so id n pairs with name n - 1: id 2 takes
// traceBrowserColumnNames[1].
const std::vector<std::pair<int, juce::String>> filterColumns {
    { 2, traceBrowserColumnNames[1] }, { 3, traceBrowserColumnNames[2] }, { 4, traceBrowserColumnNames[3] },
    { 5, traceBrowserColumnNames[4] }, { 6, traceBrowserColumnNames[5] }, { 7, traceBrowserColumnNames[6] },
    { 8, traceBrowserColumnNames[7] }, { 9, traceBrowserColumnNames[8] },
};

// "Folder" and "TraceName" are also the selection keys given to the base class in the constructor,
// so the spellings must stay the same in both places.
const juce::Identifier traceName ("TraceName"), folderName ("Folder"), user ("User"), type ("Type"),
    favourite ("Favourite");

// The conversion is explicit because juce::String's plain char pointer constructor expects ASCII,
// and names may hold other characters.
juce::String text (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.c_str());
}

/** The folder of the row's kind; empty for a type that names no kind, whose load then finds nothing. */
std::string kindFolderOf (const juce::XmlElement& row)
{
    return PresetBrowserUtils::getFolderForPresetTypeName (row.getStringAttribute (type).toStdString()).value_or ("");
}
} // namespace

const BrowserTableDescription& TraceBrowserComponent::getDescription()
{
    static const BrowserTableDescription description { traceBrowserColumnNames,
                                                       defaultColumnOrder,
                                                       { { 10, 3.0f }, { 3, 0.66f } },
                                                       4,
                                                       filterColumns,
                                                       TraceTable,
                                                       TraceFilterComponent,
                                                       "TraceBrowser",
                                                       "TraceBrowser",
                                                       "Add Traces here using the Captra or Discover...",
                                                       "Load random Trace" };
    return description;
}

// A refresh walks the managers in this order: chains, then compressors, then models. The key
// order, folder before name, is the one selectTrace relies on.
TraceBrowserComponent::TraceBrowserComponent (KestruneProfilerAudioProcessor& p,
                                              KestruneProfilerAudioProcessorEditor& e)
    : BrowserTableComponent (p, e, getDescription(), p.traceTableLayout, p.traceFilterLayout,
                             { &p.getProgramBankStore().getFamily (ProgramBankManagerStore::signalChainPresets),
                               &p.getProgramBankStore().getFamily (ProgramBankManagerStore::compressorPresets),
                               &p.getProgramBankStore().getFamily (ProgramBankManagerStore::modelPresets) },
                             { "Folder", "TraceName" })
{
    onClose = [this]
    {
        // Closing only hides the component, so without this the flag would carry over and the next
        // opening would still load into the second compressor.
        loadIntoSecondCompressor = false;
        setVisible (false);
    };

    // Called from this constructor's body, where virtual calls reach this class's overrides; from
    // the base constructor they would not.
    startBrowsing();
}

TraceBrowserComponent::~TraceBrowserComponent()
{
    // Both steps run while this class's members and overrides still exist; in the base destructor
    // they would be gone.
    processor.setSessionMetadata ("TraceBrowserTraceTypeMode", traceTypeMode);
    closeBrowser();
}

int TraceBrowserComponent::getRowKind (const juce::XmlElement& row)
{
    // A type text that names no kind counts as a complete chain, the same fallback the refresh
    // uses for a manager's kind.
    return PresetBrowserUtils::getPresetTypeForName (row.getStringAttribute (type).toStdString())
        .value_or (SignalChainPresetType);
}

void TraceBrowserComponent::refreshFromPresetsTree()
{
    auto rows = std::make_unique<juce::XmlElement> ("data");
    std::vector<juce::XmlElement*> items;
    // The loop below only ever sets these to true, so they are cleared first; otherwise a kind
    // whose last trace was removed would still count as present.
    hasCompleteChains = hasCompressors = hasIndividualModels = false;

    for (auto* manager : bankManagers)
    {
        // The last part of the manager's root path identifies its kind. An unknown folder gives
        // rows an empty type text, and they are then treated as complete chains.
        const auto kindName = PresetBrowserUtils::getPresetTypeNameForFolder (
                                  lastPathComponent (manager->getRootFolder().getFullPathName().toStdString()))
                                  .value_or ("");
        const auto kind = PresetBrowserUtils::getPresetTypeForName (kindName).value_or (SignalChainPresetType);
        const auto kindText = text (kindName);

        for (const auto& [folder, programs] : manager->getFolders())
        {
            // The match is exact, and a folder of this name is left out with everything in it; the
            // same name is skipped again for single programs below.
            if (folder == "Default")
                continue;

            // Quote characters are removed at the ends only: a folder stored as "Warm", quotes
            // included, becomes Warm. The result is shared by all rows of the folder.
            const auto folderText = text (folder).unquoted();

            for (const auto& [name, program] : programs)
            {
                if (name == "Default")
                    continue;

                auto* item = items.emplace_back (new juce::XmlElement ("item"));
                item->setAttribute (traceName, text (name).unquoted());
                item->setAttribute (folderName, folderText);
                const auto userName = text (program->getUserName()).unquoted();
                item->setAttribute (user, userName.isEmpty() ? juce::String ("Unknown Username") : userName);
                item->setAttribute (type, kindText);

                setTraceDescription (*item, *program, kind);

                item->setAttribute (favourite, program->isFavourited() ? "1" : "0");

                // The flags are set before any filtering, so hasRowsToShow can tell a kind with no
                // traces from one whose rows are merely hidden by a search.
                switch (getRowKind (*item))
                {
                    case CompressorPresetType:
                        hasCompressors = true;
                        break;
                    case ModelPresetType:
                        hasIndividualModels = true;
                        break;
                    default:
                        hasCompleteChains = true;
                        break;
                }
            }
        }
    }

    addRows (*rows, items);
    setAllData (std::move (rows));
    // Runs after setAllData, so the search and filters work on the new rows and not on the
    // previous ones.
    applyFilters (refreshLastClicked | dropSelections);
}

void TraceBrowserComponent::setTraceDescription (juce::XmlElement& row, const Sorvik::Program& program, int kind)
{
    for (std::size_t k = 0; k < descriptionColumns.size(); ++k)
    {
        auto value = getMetadataText (program, descriptionColumns[k].second).unquoted();

        // A compressor shows only its dynamics, a model only its colour, a complete chain all of them; the notes
        // stay with every kind.
        const auto shown = kind == CompressorPresetType ? (k == 2 || k == 5)
                           : kind == ModelPresetType    ? (k == 1 || k == 5)
                                                        : true;

        // Hidden values are blanked, not skipped, so every row carries every description
        // attribute. For a compressor, k = 0 is cleared while k = 2 and k = 5 keep their text,
        // unless that text is "Default".
        if (value == "Default" || ! shown)
            value.clear();

        row.setAttribute (descriptionColumns[k].first, value);
    }
}

bool TraceBrowserComponent::passesBrowserFilter (const juce::XmlElement& row) const
{
    // A mode outside the range of kinds sets no restriction. The test needs the compressor kind to
    // lie between the other two.
    if (traceTypeMode < SignalChainPresetType || traceTypeMode > ModelPresetType)
        return true;

    return getRowKind (row) == traceTypeMode;
}

bool TraceBrowserComponent::hasRowsToShow() const
{
    if (! BrowserTableComponent::hasRowsToShow())
        return false;

    // Must agree with passesBrowserFilter: a mode that names no kind lets every row through, so
    // only the base class's answer counts there.
    switch (traceTypeMode)
    {
        case SignalChainPresetType:
            return hasCompleteChains;
        case CompressorPresetType:
            return hasCompressors;
        case ModelPresetType:
            return hasIndividualModels;
        default:
            return true;
    }
}

void TraceBrowserComponent::resetSearchAndFilters()
{
    // The mode is cleared before the base class resets, so anything that step does already sees
    // the new mode.
    traceTypeMode = 0;
    BrowserTableComponent::resetSearchAndFilters();
}

void TraceBrowserComponent::selectTrace (const juce::String& folder, const juce::String& name,
                                         bool clearSearchAndFilters)
{
    selectRow (folder, name, clearSearchAndFilters);
}

void TraceBrowserComponent::loadPresetAtRow (int row)
{
    // A row number outside the table yields no element and nothing is loaded. The flag sends the
    // trace to the second compressor when the browser was opened for that.
    if (const auto* element = getRow (row))
        loadRowThroughEditor (*element, kindFolderOf (*element), loadIntoSecondCompressor);
}

void TraceBrowserComponent::showRowMenu (int row)
{
    // The menu belongs to the My Traces view, which knows nothing of this table's row numbers, so
    // the trace is identified by kind folder, folder and name.
    if (const auto* element = getRow (row))
        editor.presetTabs.mMyTracesView.showPopupMenuForItem (
            kindFolderOf (*element), element->getStringAttribute (folderName).toStdString(),
            element->getStringAttribute (traceName).toStdString(), false, false);
}
