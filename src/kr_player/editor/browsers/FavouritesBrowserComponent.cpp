/*
 * Gathers hearted presets from two sources, the synchronised settings for pack presets and the
 * program banks for user presets and traces, into one list of XML rows that the base table filters
 * and shows. Each row carries its kind as text, and loading, the row menu and the hearts turn that
 * text back into a kind, then act by it or forward to the browser that owns the item. A heart
 * changed here only sets a flag, and the next visibility change collects the rows anew. Pack
 * hearts need the pack browser's settings, so a collection made too early is repeated by
 * refreshState.
 */
#include "FavouritesBrowserComponent.h"

#include "BrowserColumnNames.h"
#include "PackPresetLookup.h"
#include "PluginProcessor.h"
#include "TraceBrowserComponent.h"
#include "editor/PluginEditor.h"
#include "PresetBrowserUtils.h"
#include "presets/PresetType.h"
#include "presets/ProgramBankManager.h"

namespace
{
const juce::Array<int> defaultColumnOrder { 12, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11 };

// Column ids start at 1 while the name array starts at 0, so id 2 takes
// favouritesBrowserColumnNames[1] and id 10 takes [9]. Keep the pair in step, or a filter carries
// its neighbour's title. Columns 1, 11 and 12 get no filter.
const std::vector<std::pair<int, juce::String>> filterColumns {
    { 2, favouritesBrowserColumnNames[1] },  { 3, favouritesBrowserColumnNames[2] },
    { 4, favouritesBrowserColumnNames[3] },  { 5, favouritesBrowserColumnNames[4] },
    { 6, favouritesBrowserColumnNames[5] },  { 7, favouritesBrowserColumnNames[6] },
    { 8, favouritesBrowserColumnNames[7] },  { 9, favouritesBrowserColumnNames[8] },
    { 10, favouritesBrowserColumnNames[9] },
};

// The constructor passes "PackFolder" and "PresetName" to the base as plain strings, so these two
// identifiers must keep the same spelling there.
const juce::Identifier presetName ("PresetName"), packFolder ("PackFolder"), presetType ("PresetType"),
    artistUser ("ArtistUser"), profile ("Profile"), favourite ("Favourite");

// The three label accessors serve both the writing of rows and their recognition in getItemKind;
// they depend on the order of favouritePresetTypeLabels, where 0 is a pack preset, 1 a user preset
// and 2 a trace.
const juce::String& packPresetLabel()
{
    return PresetBrowserUtils::favouritePresetTypeLabels.getReference (0);
}
const juce::String& userPresetLabel()
{
    return PresetBrowserUtils::favouritePresetTypeLabels.getReference (1);
}
const juce::String& traceLabel()
{
    return PresetBrowserUtils::favouritePresetTypeLabels.getReference (2);
}

juce::String text (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.c_str());
}

// The returned pointer is also stored in rows, so a caller can add more attributes before the
// whole vector goes to addRows. The heart is kept as the text "1" or "0".
juce::XmlElement* newRow (std::vector<juce::XmlElement*>& rows, const juce::String& name, const juce::String& folder,
                          const juce::String& type, const juce::String& artist, bool favourited)
{
    auto* row = rows.emplace_back (new juce::XmlElement ("item"));
    row->setAttribute (presetName, name);
    row->setAttribute (packFolder, folder);
    row->setAttribute (presetType, type);
    row->setAttribute (artistUser, artist);
    row->setAttribute (favourite, favourited ? "1" : "0");
    return row;
}

void setPackDescription (juce::XmlElement& row, const Sorvik::Program& program)
{
    for (const auto& [column, key] : descriptionColumns)
        row.setAttribute (column, BrowserTableComponent::getMetadataText (program, key).unquoted());
}
} // namespace

const BrowserTableDescription& FavouritesBrowserComponent::getDescription()
{
    static const BrowserTableDescription description { favouritesBrowserColumnNames,
                                                       defaultColumnOrder,
                                                       { { 11, 3.0f }, { 3, 1.33f } },
                                                       2,
                                                       filterColumns,
                                                       FavoritePresetsTable,
                                                       FavoritePresetsFilterComponent,
                                                       "FavouritesBrowser",
                                                       "FavouritesBrowserComponent",
                                                       "No presets have been favorited",
                                                       "Load random User Preset" };
    return description;
}

// The base receives the four bank families whose hearts are flags on their programs; pack presets
// have no family here and are collected separately through the profiles manager.
FavouritesBrowserComponent::FavouritesBrowserComponent (KestruneProfilerAudioProcessor& p,
                                                        KestruneProfilerAudioProcessorEditor& e)
    : BrowserTableComponent (p, e, getDescription(), p.favouritesTableLayout, p.favouritesFilterLayout,
                             { &p.getProgramBankStore().getFamily (ProgramBankManagerStore::userPresets),
                               &p.getProgramBankStore().getFamily (ProgramBankManagerStore::signalChainPresets),
                               &p.getProgramBankStore().getFamily (ProgramBankManagerStore::compressorPresets),
                               &p.getProgramBankStore().getFamily (ProgramBankManagerStore::modelPresets) },
                             { "PackFolder", "PresetName" })
{
    // Nothing here is the loaded item, so no refresh selects one.
    firstRefresh = false;
    // Started from this constructor's body because overrides of this class are not in effect while
    // the base constructor runs.
    startBrowsing();
}

FavouritesBrowserComponent::~FavouritesBrowserComponent()
{
    // Closed here, while this class's members and overrides still exist; in the base destructor
    // they would already be gone.
    closeBrowser();
}

//==============================================================================
// Collecting.

void FavouritesBrowserComponent::refreshFromPresetsTree()
{
    // Until the keyed settings are made (opened on the services' pool), only the banks' hearts can be read; the
    // tick collects again when they are.
    packFavouritesPending = editor.packBrowser.isWaitingForSettings();
    // The pending flag is read before the rows on purpose: settings that become ready in between
    // cost one extra collection, while asking afterwards could find them ready although the pack
    // rows were collected without them, and nothing would collect again.
    auto rows = std::make_unique<juce::XmlElement> ("data");
    std::vector<juce::XmlElement*> items;
    collectPackPresets (items);
    collectStoredPresets (items);
    addRows (*rows, items);
    setAllData (std::move (rows));
    applyFilters (refreshLastClicked | dropSelections);
    favouritesChanged = false;
}

// Undoes the "pack id;preset name" form that PackBrowserComponent::getFavouriteKey builds. The
// split is at the first semicolon, so a preset name may contain more of them: "p7;Clean;Wide"
// gives pack "p7" and preset "Clean;Wide".
std::unordered_map<std::string, std::vector<std::string>> FavouritesBrowserComponent::readPackFavourites()
{
    std::unordered_map<std::string, std::vector<std::string>> names;

    // The pack browser reads them as it marks its rows: one hold of the settings' lock, only items holding true.
    for (const auto& key : editor.packBrowser.readMarkedFavourites())
    {
        const auto separator = key.find (';');

        // A key without a separator is filed under itself as both id and name, so it yields a row
        // only if a pack with that id holds a preset of the same name.
        if (separator == std::string::npos)
            names[key].push_back (key);
        else
            names[key.substr (0, separator)].push_back (key.substr (separator + 1));
    }

    return names;
}

void FavouritesBrowserComponent::collectPackPresets (std::vector<juce::XmlElement*>& rows)
{
    const auto marked = readPackFavourites();

    // With no marks there is no reason to ask for a bank, and so no wait for a pack that is still
    // loading.
    if (marked.empty())
        return;

    const auto& profiles = processor.getProfilesManager();
    const auto& products = profiles.getProducts();

    for (int index = 0; index < (int) products.size(); ++index)
    {
        // The outer loop runs over the installed products, so marks of a pack that is not among
        // them produce no row; the marks themselves stay in the settings. Skipping unmarked
        // products here also avoids waiting for their banks.
        const auto names = marked.find (products[(std::size_t) index]->getId());

        if (names == marked.end())
            continue;

        // Waits while the pack is still being read; a pack that is not loaded then gives the default bank.
        const auto& bank = profiles.getProgramBankForProduct (index);
        // Compared by address, not by content: the default bank handed out as a substitute is the
        // manager's own object.
        const auto ownBank = &bank != &profiles.getDefaultProgramBank();

        // The first program of each name, so each marked name is one lookup.
        std::unordered_map<std::string, const Sorvik::Program*> programs;
        for (const auto* program : bank.getPrograms())
            programs.emplace (program->getName(), program);

        for (const auto& name : names->second)
        {
            const auto found = programs.find (name);

            // A marked name that the bank does not hold is passed over, which is also what happens
            // to names looked up in the substitute default bank.
            if (found == programs.end())
                continue;

            const auto& program = *found->second;
            const auto bankName = text (program.getBank());
            const auto programName = text (program.getName());
            // The pack browser's mark needs a known pack id, which a default-bank program does not carry.
            const auto favourited = ownBank && isFavourite (packPresetItem, bankName, programName);
            auto* row = newRow (rows, programName.unquoted(), bankName.unquoted(), packPresetLabel(),
                                bankName.unquoted(), favourited);
            setPackDescription (*row, program);
        }
    }
}

void FavouritesBrowserComponent::collectStoredPresets (std::vector<juce::XmlElement*>& rows)
{
    // Serves only to recognise the user preset family by address in the loop, because its rows are
    // filled differently from those of the three trace families.
    auto& userPresets = processor.getProgramBankStore().getFamily (ProgramBankManagerStore::userPresets);
    PackPresetLookup packPresets (processor.getProfilesManager());

    for (auto* manager : bankManagers)
    {
        const auto isUserPresets = manager == &userPresets;
        // The type is known only from the last component of the bank's root folder. If that names
        // no known type, the type name stays empty and the kind falls back to
        // SignalChainPresetType for the description columns.
        const auto typeName = PresetBrowserUtils::getPresetTypeNameForFolder (
            lastPathComponent (manager->getRootFolder().getFullPathName().toStdString()));
        const auto kind =
            PresetBrowserUtils::getPresetTypeForName (typeName.value_or ("")).value_or (SignalChainPresetType);
        // The type name is appended to the trace label, and loadPresetAtRow cuts it off again to
        // find the folder. With the label "My Trace: " and the type name "Abc" the row reads "My
        // Trace: Abc".
        const auto traceType = traceLabel() + text (typeName.value_or ("")).unquoted();

        for (const auto& [folder, programs] : manager->getFolders())
        {
            if (folder == "Default")
                continue;

            const auto folderText = text (folder);

            for (const auto& [name, program] : programs)
            {
                // Unmarked programs end here, which is why the rows below can be created with the
                // heart simply set to true.
                if (! program->isFavourited() || name == "Default")
                    continue;

                if (isUserPresets)
                {
                    // A user preset shows the pack it is based on in the artist column, and its
                    // description columns come from that pack's preset rather than from the user's
                    // own program.
                    const auto pack = getMetadataText (*program, "ProfilePack");
                    const auto packPreset = getMetadataText (*program, "ProfileName");
                    auto* row = newRow (rows, text (name), folderText, userPresetLabel(), pack, true);
                    row->setAttribute (profile, packPreset);

                    // When the pack is "Default" or its preset cannot be found, the row is still
                    // listed, only without the description attributes.
                    if (pack != "Default")
                        if (const auto* source = packPresets.findPreset (pack, packPreset))
                            setPackDescription (*row, *source);
                }
                else
                {
                    const auto user = text (program->getUserName()).unquoted();
                    auto* row = newRow (rows, text (name), folderText, traceType,
                                        user.isEmpty() ? juce::String ("Unknown Username") : user, true);
                    TraceBrowserComponent::setTraceDescription (*row, *program, kind);
                }
            }
        }
    }
}

//==============================================================================
// Kinds and the browsers that own them.

int FavouritesBrowserComponent::getItemKind (const juce::XmlElement* rows, int row)
{
    // A null list or a negative index is caught before the child is asked for, and an index past
    // the end gives a null element, so each of these ends as noItem.
    const auto* element = rows != nullptr && row >= 0 ? rows->getChildElement (row) : nullptr;

    if (element == nullptr)
        return noItem;

    const auto type = element->getStringAttribute (presetType);

    if (type.equalsIgnoreCase (packPresetLabel()))
        return packPresetItem;
    if (type.equalsIgnoreCase (userPresetLabel()))
        return userPresetItem;
    // Tested by containment because the trace label is followed by the type name, whereas the
    // other two labels are the whole text.
    if (type.contains (traceLabel()))
        return traceItem;

    return noItem;
}

BrowserInterface* FavouritesBrowserComponent::getOwningBrowser (int kind) const
{
    switch (kind)
    {
        case packPresetItem:
            return &editor.packBrowser;
        case userPresetItem:
            return &editor.userPresetBrowser;
        case traceItem:
            return &editor.traceBrowser;
        default:
            return nullptr;
    }
}

void FavouritesBrowserComponent::setFavourite (int kind, juce::String firstKey, juce::String secondKey, bool favourite,
                                               bool)
{
    // The pack browser ignores the leading -1. The final false keeps it from sending
    // FavouritePresetsChangedActionMessage, which on arrival here would rebuild the table and take
    // away a row whose heart was just cleared.
    if (auto* owner = getOwningBrowser (kind))
        owner->setFavourite (-1, firstKey, secondKey, favourite, false);

    favouritesChanged = true;
}

bool FavouritesBrowserComponent::isFavourite (int kind, juce::String firstKey, juce::String secondKey)
{
    auto* owner = getOwningBrowser (kind);
    return owner != nullptr && owner->isFavourite (-1, firstKey, secondKey);
}

bool FavouritesBrowserComponent::isLoadedRow (int) const
{
    return false;
}

int FavouritesBrowserComponent::getFavouriteRowValue (int row) const
{
    // The value is the row's kind, not its index, and matches the first argument that setFavourite
    // and isFavourite expect in this class.
    return getItemKind (filteredData.get(), row);
}

//==============================================================================
// Loading, menus, visibility.

void FavouritesBrowserComponent::loadPresetAtRow (int row)
{
    const auto* element = getRow (row);

    if (element == nullptr)
        return;

    const auto first = element->getStringAttribute (packFolder).toStdString();
    const auto second = element->getStringAttribute (presetName).toStdString();

    // The kind is taken from the filtered rows, the ones the row number counts.
    switch (getItemKind (filteredData.get(), row))
    {
        case packPresetItem:
            // A pack or preset that is gone loads nothing and says nothing, as in the pack browser.
            processor.loadPresetFromPack (first, second, true);
            break;
        case userPresetItem:
            editor.loadPreset (findPresetTypeFolder (UserPresetType).value_or (""), first, second, false);
            break;
        case traceItem:
        {
            // A type name that names no folder leaves nothing the editor's load could find.
            const auto typeName =
                element->getStringAttribute (presetType).fromFirstOccurrenceOf (traceLabel(), false, false);
            // Reverses the text made in collectStoredPresets: what follows the label is the type
            // name, and the type name leads to the folder.
            if (const auto folder = PresetBrowserUtils::getFolderForPresetTypeName (typeName.toStdString()))
                editor.loadPreset (*folder, first, second, false);
            break;
        }
        default:
            break;
    }

    // Also reached when the switch loaded nothing; only a missing row returns earlier.
    redrawAfterLoad();
}

juce::PopupMenu FavouritesBrowserComponent::makeRowMenu (int kind)
{
    juce::PopupMenu menu;

    switch (kind)
    {
        case packPresetItem:
            menu.addItem (showInPackBrowserItem, "Show in Artist Expansion Browser");
            break;
        case traceItem:
            menu.addItem (showInTraceBrowserItem, "Show in My Traces Browser");
            break;
        case userPresetItem:
            menu.addItem (showInUserPresetBrowserItem, "Show in My Presets Browser");
            break;
        default:
            break;
    }

    return menu;
}

void FavouritesBrowserComponent::showRowMenu (int row)
{
    auto menu = makeRowMenu (getItemKind (filteredData.get(), row));

    // An unknown kind gives a menu without items, and none is opened for it.
    if (menu.getNumItems() == 0)
        return;

    // The call returns at once and the choice arrives later, when the browser may be gone; the
    // SafePointer is then null. Dismissing the menu gives item id 0, which performMenuAction
    // ignores.
    menu.showMenuAsync ({},
                        [browser = juce::Component::SafePointer<FavouritesBrowserComponent> (this), row] (int itemId)
                        {
                            if (browser != nullptr)
                                browser->performMenuAction (row, itemId);
                        });
}

void FavouritesBrowserComponent::performMenuAction (int row, int itemId)
{
    const auto* element = getRow (row);

    if (element == nullptr)
        return;

    // Copied before any browser is shown or hidden: hiding this one can collect the rows anew when
    // a heart has changed, and element would then point to a deleted row.
    const auto first = element->getStringAttribute (packFolder);
    const auto second = element->getStringAttribute (presetName);

    switch (itemId)
    {
        case showInPackBrowserItem:
        {
            // A pack that is no longer installed has no page to show the preset on.
            if (processor.getProfilesManager().findProductIndex (first.toStdString()) == -1)
                break;

            editor.showPackBrowserForPack (first.toStdString());
            // Selecting comes after the page is opened, because
            // PackBrowserComponent::setActivePack clears the selection keys and would drop a row
            // chosen earlier.
            editor.packBrowser.selectPreset (first, second, true);
            break;
        }
        case showInTraceBrowserItem:
        {
            auto& traces = editor.traceBrowser;
            traces.loadIntoSecondCompressor = false;

            // The filters run again only if the mode really changes, and they do so before
            // selectTrace, so that the trace is sought among the rows of mode 0.
            if (traces.traceTypeMode != 0)
            {
                traces.traceTypeMode = 0;
                traces.applyFilters (refreshLastClicked | dropSelections);
            }

            // The target is shown and the other three browsers are hidden, so one stays open; the
            // user preset case below does the same.
            traces.setVisible (true);
            editor.packBrowser.setVisible (false);
            editor.userPresetBrowser.setVisible (false);
            setVisible (false);
            traces.selectTrace (first, second, true);
            break;
        }
        case showInUserPresetBrowserItem:
            editor.userPresetBrowser.setVisible (true);
            editor.packBrowser.setVisible (false);
            editor.traceBrowser.setVisible (false);
            setVisible (false);
            editor.userPresetBrowser.selectPreset (first, second, true);
            break;
        default:
            break;
    }
}

void FavouritesBrowserComponent::resetSearchAndFilters()
{
    BrowserTableComponent::resetSearchAndFilters();
    // Put back after the base's reset, because this table has no loaded row that a first refresh
    // could select.
    firstRefresh = false;
}

void FavouritesBrowserComponent::refreshState()
{
    // The collection sets the pending flag again, so this happens once after the settings are
    // ready. It precedes the base's refresh, which then works with the new rows.
    if (packFavouritesPending && ! editor.packBrowser.isWaitingForSettings())
        refreshFromPresetsTree();

    BrowserTableComponent::refreshState();
}

void FavouritesBrowserComponent::onVisibilityChanged()
{
    BrowserTableComponent::onVisibilityChanged();

    // The direction is not checked: a heart changed here is collected both on showing and on
    // hiding.
    if (favouritesChanged)
        refreshFromPresetsTree();
}

void FavouritesBrowserComponent::actionListenerCallback (const juce::String& message)
{
    // Collected even while the browser is hidden, since its visibility is not consulted.
    if (message == PresetBrowserUtils::FavouritePresetsChangedActionMessage)
        refreshFromPresetsTree();
    else
        BrowserTableComponent::actionListenerCallback (message);
}
