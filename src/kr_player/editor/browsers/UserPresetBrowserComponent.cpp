/*
 * Builds the table of stored user presets from the user preset bank and passes row actions on to
 * the editor. A refresh walks the bank's folders, turns each program into an XML row and, where
 * the program names a pack preset, copies that preset's description columns into the row; the
 * finished set then replaces the base table's data and the filters run over it. Loading and the
 * row menu start from such a row and identify the preset by its folder and name attributes, so the
 * attribute names written during a refresh must match the keys handed to the base constructor.
 */
#include "UserPresetBrowserComponent.h"

#include "BrowserColumnNames.h"
#include "PackPresetLookup.h"
#include "PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "presets/PresetType.h"
#include "presets/ProgramBankManager.h"

namespace
{
// Column ids start at 1, so this puts the last id, 11, in front and leaves the others in numeric
// order.
const juce::Array<int> defaultColumnOrder { 11, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10 };

// Each id is one above the title's index in the names array: id 2 takes title 1, id 9 takes title
// 8. Inserting a title means shifting both numbers.
const std::vector<std::pair<int, juce::String>> filterColumns {
    { 2, userPresetBrowserColumnNames[1] }, { 3, userPresetBrowserColumnNames[2] },
    { 4, userPresetBrowserColumnNames[3] }, { 5, userPresetBrowserColumnNames[4] },
    { 6, userPresetBrowserColumnNames[5] }, { 7, userPresetBrowserColumnNames[6] },
    { 8, userPresetBrowserColumnNames[7] }, { 9, userPresetBrowserColumnNames[8] },
};

} // namespace

const BrowserTableDescription& UserPresetBrowserComponent::getDescription()
{
    static const BrowserTableDescription description { userPresetBrowserColumnNames,
                                                       defaultColumnOrder,
                                                       { { 10, 3.0f } },
                                                       2,
                                                       filterColumns,
                                                       UserPresetTable,
                                                       UserPresetFilterComponent,
                                                       "UserPresetBrowser",
                                                       "UserPresetBrowser",
                                                       "Add User Presets here using the My Presets view...",
                                                       "Load random User Preset" };
    return description;
}

UserPresetBrowserComponent::UserPresetBrowserComponent (KestruneProfilerAudioProcessor& p,
                                                        KestruneProfilerAudioProcessorEditor& e)
    : BrowserTableComponent (p, e, getDescription(), p.userPresetTableLayout, p.userPresetFilterLayout,
                             { &p.getProgramBankStore().getFamily (ProgramBankManagerStore::userPresets) },
                             { "Folder", "PresetName" })
{
    // Runs in this constructor's body, not the base's, because a virtual call made while the base
    // is being constructed would not reach the overrides below.
    startBrowsing();
}

UserPresetBrowserComponent::~UserPresetBrowserComponent()
{
    // Same reason in reverse: once this destructor has finished, virtual calls no longer reach
    // this class.
    closeBrowser();
}

void UserPresetBrowserComponent::refreshFromPresetsTree()
{
    static const juce::Identifier presetName ("PresetName"), folderName ("Folder"), artistPack ("ArtistPack"),
        artistPreset ("ArtistPreset"), favourite ("Favourite");

    auto rows = std::make_unique<juce::XmlElement> ("data");
    // Plain pointers that the vector does not free, so a return between here and addRows would
    // leak the rows built so far.
    std::vector<juce::XmlElement*> items;
    PackPresetLookup packPresets (processor.getProfilesManager());

    for (auto* manager : bankManagers)
        for (const auto& [folder, programs] : manager->getFolders())
        {
            if (folder == "Default")
                continue;

            const auto folderText = juce::String::fromUTF8 (folder.c_str());

            for (const auto& [name, program] : programs)
            {
                if (name == "Default")
                    continue;

                const auto pack = getMetadataText (*program, "ProfilePack");
                const auto preset = getMetadataText (*program, "ProfileName");

                auto* item = items.emplace_back (new juce::XmlElement ("item"));
                item->setAttribute (presetName, juce::String::fromUTF8 (name.c_str()));
                item->setAttribute (folderName, folderText);
                item->setAttribute (artistPack, pack);
                item->setAttribute (artistPreset, preset);
                item->setAttribute (favourite, program->isFavourited() ? "1" : "0");

                // The row is already in the list, so a preset without a pack still appears, just
                // with no description attributes.
                if (pack == "Default")
                    continue;

                // A pack preset that cannot be found has the same effect as "Default": the row
                // stays and its description is left unset.
                if (const auto* packPreset = packPresets.findPreset (pack, preset))
                    for (const auto& [column, key] : descriptionColumns)
                        item->setAttribute (column, getMetadataText (*packPreset, key).unquoted());
            }
        }

    addRows (*rows, items);
    setAllData (std::move (rows));
    applyFilters (refreshLastClicked | dropSelections);
}

void UserPresetBrowserComponent::loadPresetAtRow (int row)
{
    if (const auto* element = getRow (row))
        loadRowThroughEditor (*element, findPresetTypeFolder (UserPresetType).value_or (""), false);
}

void UserPresetBrowserComponent::showRowMenu (int row)
{
    // Nothing happens for a row without an element. Otherwise toStdString gives back the UTF-8
    // form that the refresh decoded, so names with non-ASCII characters still match the bank.
    const auto* element = getRow (row);

    if (element == nullptr)
        return;

    editor.presetTabs.mMyPresetsView.showPopupMenuForItem (
        findPresetTypeFolder (UserPresetType).value_or (""), element->getStringAttribute ("Folder").toStdString(),
        element->getStringAttribute ("PresetName").toStdString(), false, false);
}
