/*
 * Lists the presets of expansion packs, either those of one pack or those of all packs read so
 * far, and keeps their hearts as items of the synchronised settings. The work is driven by
 * refreshState, which is called repeatedly: it shows a spinner or a message until the settings and
 * the pack are ready, builds the rows, and then marks the view as settled. A change of pack or a
 * reset unsettles it, so the next call builds again. Rows for all packs are cached and rebuilt
 * only when the number of loaded packs or a heart has changed. Loading goes through the processor.
 */
#include "PackBrowserComponent.h"

#include "BrowserColumnNames.h"
#include "PluginProcessor.h"
#include "editor/PluginEditor.h"
#include "editor/ProfileInfoComponent.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "PresetBrowserUtils.h"
#include "presets/KestruneProfilesManager.h"
#include "presets/PresetType.h"
#include "services/SyncConfigManager.h"

#include <algorithm>
#include <iostream>

namespace
{
const juce::Array<int> defaultColumnOrder { 9, 1, 2, 3, 4, 5, 6, 7, 8 };

// Ids start at 1 and name indexes at 0, so id 2 belongs to packBrowserColumnNames[1]. Columns 1, 8
// and 9 have no filter.
const std::vector<std::pair<int, juce::String>> filterColumns {
    { 2, packBrowserColumnNames[1] }, { 3, packBrowserColumnNames[2] }, { 4, packBrowserColumnNames[3] },
    { 5, packBrowserColumnNames[4] }, { 6, packBrowserColumnNames[5] }, { 7, packBrowserColumnNames[6] },
};

const juce::Identifier presetAttribute ("Preset"), packAttribute ("Pack"), favouriteAttribute ("Favourite");

juce::String text (const std::string& utf8)
{
    return juce::String::fromUTF8 (utf8.c_str());
}

/** The packs the browser lists: every entry of the profiles manager but its default product, whose one
    placeholder program is no artist's preset. */
bool isPack (const KestruneProfilesManager& profiles, const ProgramBankReference& entry)
{
    // Identity is decided by address, so entry must be the manager's own object and not a copy of
    // it.
    return &entry != &profiles.getDefaultProduct();
}
} // namespace

// Shown while the active pack's status is notLoaded; once it turns to loading, the spinner takes
// its place.
const juce::String PackBrowserComponent::waitingMessage ("Pack loading in progress.\nPlease be patient...");
// Used for a pack whose reading failed and also for an active id that matches no product, since
// refreshState treats both as failed.
const juce::String
    PackBrowserComponent::failedMessage ("An error has occurred when trying to load the selected Expansion Pack.\n"
                                         "Please try to reinstall and reload your session.\n"
                                         "If the issue continues, contact our support team.");
// Belongs to the needsNewerPlugin status, which ends the waiting just as a failure does.
const juce::String
    PackBrowserComponent::newerVersionMessage (juce::String ("This Expansion Pack requires the latest version of ")
                                               + "Kestrune"
                                               + ".\nPlease update to the newest version and reload your session.\n"
                                                 "If the issue continues, contact our support team.");

const BrowserTableDescription& PackBrowserComponent::getDescription()
{
    static const BrowserTableDescription description {
        packBrowserColumnNames, defaultColumnOrder, { { 8, 3.0f } }, 3,  filterColumns,       PackTable,
        PackFilterComponent,    "PackBrowser",      "PackBrowser",   {}, "Load random preset"
    };
    return description;
}

// The base gets an empty list of bank families, because packs come from the profiles manager, and
// the attribute names "Pack" and "Preset" as the keys that identify a row.
PackBrowserComponent::PackBrowserComponent (KestruneProfilerAudioProcessor& p, KestruneProfilerAudioProcessorEditor& e,
                                            BrowserMode)
    : BrowserTableComponent (p, e, getDescription(), p.packTableLayout, p.packFilterLayout, {}, { "Pack", "Preset" })
    , spinner (Sorvik::juce_ext::CustomImageCache::getImage (loadingAnimationName), loadingAnimationFrames, true, {},
               loadingAnimationPeriodMilliseconds)
{
    spinner.setEnabled (false);
    spinner.setTransform (juce::AffineTransform::scale (0.5f));
    addAndMakeVisible (spinner);
    messageLabel.setVisible (false);
    table.setVisible (true);

    // Works as a toggle: a visible browser hides itself and leaves the others alone, a hidden one
    // appears and hides the other three.
    onClose = [this]
    {
        if (isVisible())
        {
            setVisible (false);
            return;
        }

        setVisible (true);
        editor.traceBrowser.setVisible (false);
        editor.userPresetBrowser.setVisible (false);
        editor.favouritesBrowser.setVisible (false);
    };

    // Laid out here because the spinner exists only now; a call made by the base constructor could
    // not reach this class's override.
    layoutComponents();
}

PackBrowserComponent::~PackBrowserComponent()
{
    // The pack and the mode are handed to the processor, which outlives the editor and its
    // browsers.
    processor.setSessionMetadata ("PackBrowserActivePack", activePackId.toStdString());
    processor.setSessionMetadata ("PackBrowserBrowserMode", static_cast<int> (browserMode));
    closeBrowser();
}

//==============================================================================
// Rows.

std::string PackBrowserComponent::getFavouriteKey (const juce::String& packId, const juce::String& presetName) const
{
    // Builds "pack id;preset name", for example "p7;Clean", the form in which hearts are stored
    // and which the favourites browser splits again. The id comes from the product found, not from
    // the text passed in. An unknown pack gives an empty key, which callers must test before using
    // it.
    const auto& profiles = processor.getProfilesManager();
    const auto index = profiles.findProductIndex (packId.toStdString());

    if (index < 0)
        return {};

    return profiles.getProducts()[(std::size_t) index]->getId() + ";" + presetName.toStdString();
}

SyncConfigManager* PackBrowserComponent::getSettings() const
{
    // The settings live with the sign-in object, which the processor keeps. They are opened on the services' pool
    // (opening derives the local database's key), never here: until they are made there are none, and the browser
    // shows its spinner meanwhile (isWaitingForSettings).
    if (const auto& owner = processor.getVexmoorManager().mAutoLoginManager)
    {
        if (auto* made = owner->madeSettings())
            return made;

        // The call only asks for the opening and this round still returns null; a later call finds
        // the settings once they are made. Callers therefore have to handle null.
        owner->openSettingsNow();
    }

    return nullptr;
}

bool PackBrowserComponent::isWaitingForSettings() const
{
    const auto& owner = processor.getVexmoorManager().mAutoLoginManager;
    // The order matters: getSettings may itself start the opening, and isOpeningSettings is asked
    // after that. If nothing is being opened the answer is false even without settings, so the
    // browser lists its rows without hearts instead of spinning on.
    return owner != nullptr && getSettings() == nullptr && owner->isOpeningSettings();
}

std::unordered_set<std::string> PackBrowserComponent::readMarkedFavourites() const
{
    std::unordered_set<std::string> marked;

    // Clearing a heart stores false and leaves the item in place, so the presence of a key is not
    // enough. The type is tested first because get on a value of another type would throw.
    if (auto* settings = getSettings())
        for (const auto& [key, item] : settings->getNamespaceItems (settings->mPresetFavouritesNamespace))
            if (item.mValue.is_boolean() && item.mValue.get<bool>())
                marked.insert (key);

    return marked;
}

void PackBrowserComponent::addBankRows (const Sorvik::ProgramBank& bank,
                                        const std::unordered_set<std::string>& favourites,
                                        std::vector<juce::XmlElement*>& rows) const
{
    // Every program of one bank names the same pack, so its key prefix is looked up once per name.
    std::unordered_map<std::string, std::string> prefixes;

    // Adds one row per program without sorting or filtering; the pointers go into rows, and the
    // caller passes them to addRows.
    for (const auto* program : bank.getPrograms())
    {
        auto* row = rows.emplace_back (new juce::XmlElement ("item"));
        const auto pack = text (program->getBank());
        row->setAttribute (presetAttribute, text (program->getName()));
        row->setAttribute (packAttribute, pack);

        for (const auto& [column, key] : descriptionColumns)
            row->setAttribute (column, getMetadataText (*program, key));

        // An empty prefix is remembered too, so a pack name that matches no product is also looked
        // up only once.
        auto found = prefixes.find (program->getBank());

        if (found == prefixes.end())
        {
            // With an empty preset name the key is just the id and the semicolon, such as "p7;",
            // to which each program's name is then appended.
            auto prefix = getFavouriteKey (pack, {});
            found = prefixes.emplace (program->getBank(), std::move (prefix)).first;
        }

        // The test for an empty prefix matters: without it the bare preset name would be searched
        // as if it were a whole key.
        const auto favourite =
            ! found->second.empty() && favourites.find (found->second + program->getName()) != favourites.end();
        row->setAttribute (favouriteAttribute, favourite ? "1" : "0");
    }
}

void PackBrowserComponent::refreshRows()
{
    const auto& profiles = processor.getProfilesManager();
    const auto& products = profiles.getProducts();

    if (browserMode == AllPacks)
    {
        // The default product is no pack: without one installed there is nothing to list.
        if (std::none_of (products.begin(), products.end(),
                          [&] (const auto& entry) { return isPack (profiles, *entry); }))
            return;

        // Counted before the rows are built: a pack that finishes during the loop makes the next
        // count differ, and refreshState then rebuilds. Counted afterwards, such a pack could be
        // missed.
        const auto loaded = countLoadedPacks();

        if (allPacksData == nullptr || loaded != loadedPackCount || allPacksDataStale)
        {
            loadedPackCount = loaded;
            // The marks are read once for all packs, so each row costs a set lookup instead of a
            // query to the settings.
            const auto favourites = readMarkedFavourites();
            std::vector<juce::XmlElement*> rows;

            for (int index = 0; index < (int) products.size(); ++index)
            {
                const auto& entry = *products[(std::size_t) index];

                // Only packs read by now: a pack still loading is never waited for here.
                if (isPack (profiles, entry) && entry.getLoadStatus() == ProgramBankReference::loaded)
                    addBankRows (profiles.getProgramBankForProduct (index), favourites, rows);
            }

            allPacksData = std::make_unique<juce::XmlElement> ("data");
            addRows (*allPacksData, rows);
            allPacksDataStale = false;
        }

        // The table receives a deep copy, so the cache stays whole for the next refresh and later
        // resets need not visit the banks again.
        setAllData (std::make_unique<juce::XmlElement> (*allPacksData));
    }
    else
    {
        auto rowsData = std::make_unique<juce::XmlElement> ("data");

        // Without an active bank the table is given an empty list, which removes the rows shown
        // before.
        if (activeBank != nullptr)
        {
            std::vector<juce::XmlElement*> rows;
            addBankRows (*activeBank, readMarkedFavourites(), rows);
            addRows (*rowsData, rows);
        }

        setAllData (std::move (rowsData));
    }

    applyFilters (refreshLastClicked | dropSelections);
    // Both modes have just reread the marks, so a later sort need not rebuild the rows.
    favouritesChanged = false;
}

int PackBrowserComponent::countLoadedPacks() const
{
    const auto& profiles = processor.getProfilesManager();
    const auto& products = profiles.getProducts();
    // Uses the same two conditions as the loop in refreshRows, so the count equals the number of
    // packs that contribute rows; the comparison in refreshState relies on that.
    return (int) std::count_if (products.begin(), products.end(),
                                [&] (const auto& entry) {
                                    return isPack (profiles, *entry)
                                           && entry->getLoadStatus() == ProgramBankReference::loaded;
                                });
}

int PackBrowserComponent::getNumRows()
{
    // Until a bank is assigned, single-pack mode reports no rows, whatever the base table still
    // holds.
    if (browserMode == SinglePack && activeBank == nullptr)
        return 0;

    return BrowserTableComponent::getNumRows();
}

//==============================================================================
// Selection, packs and resets.

void PackBrowserComponent::selectPreset (const juce::String& packId, const juce::String& presetName, bool resetFilters)
{
    // Whoever asks for a row by name (the favourites browser's "Show in") is answered, not the loaded preset.
    if (resetFilters)
        reselectCurrent = false;

    selectRow (packId, presetName, resetFilters);
}

void PackBrowserComponent::rememberedRowMissing()
{
    // Scrolls back to the top and keeps the horizontal position.
    table.getViewport()->setViewPosition (table.getViewport()->getViewPositionX(), 0);
}

void PackBrowserComponent::setActivePack (const juce::String& packId)
{
    // An empty or unknown id changes nothing, so the pack shown until now stays active.
    if (packId.isEmpty() || processor.getProfilesManager().findProductIndex (packId.toStdString()) < 0)
        return;

    activePackId = packId;
    table.deselectAllRows();
    browserMode = SinglePack;
    // The reset also clears viewSettled, and that makes the next refreshState look up the new
    // pack's status. Until it finds the pack loaded, activeBank still refers to the bank shown
    // before.
    resetSearchAndFilters();
}

void PackBrowserComponent::resetSearchAndFilters()
{
    // These two flags leave the work to the next refreshState, which rebuilds the rows and then
    // selects the loaded preset.
    reselectCurrent = true;
    viewSettled = false;
    selectedKey1.clear();
    selectedKey2.clear();
    filterComponent.clearSelections();

    // The search text restored when the browser was built survives the editor's first reset.
    if (! searchResetArmed)
    {
        // The first call only arms the clearing of the search; the selection keys and the filters
        // have already been cleared by then, on this call as on later ones.
        searchResetArmed = true;
        return;
    }

    if (searchText.isNotEmpty())
    {
        prevSearchText = searchText;
        searchText.clear();
        // The false sets the text without announcing a change, which is why searchText is cleared
        // by hand above and the clear button is updated explicitly.
        searchBox.setText ({}, false);
        searchBox.updateClearButtonVisibility();
    }
}

//==============================================================================
// Loading.

void PackBrowserComponent::loadPresetAtRow (int row)
{
    const auto* element = getRow (row);

    if (element == nullptr)
        return;

    // A pack or preset that is gone loads nothing and says nothing.
    processor.loadPresetFromPack (element->getStringAttribute (packAttribute).toStdString(),
                                  element->getStringAttribute (presetAttribute).toStdString(), true);
    redrawAfterLoad();
}

void PackBrowserComponent::loadAdjacentPreset (bool next)
{
    const auto selected = table.getSelectedRows();
    const auto n = getNumRows();

    // The selected index is checked against the current count because the list may have become
    // shorter since the row was selected.
    if (! selected.isEmpty() && selected[0] < n)
    {
        const auto r = selected[0];
        // Wraps at both ends: with 5 rows, next from row 4 goes to row 0, and previous from row 0
        // goes to row 4.
        const auto target = next ? (r == n - 1 ? 0 : r + 1) : (r == 0 ? n - 1 : r - 1);

        if (const auto* element = getRow (target))
        {
            processor.loadPresetFromPack (element->getStringAttribute (packAttribute).toStdString(),
                                          element->getStringAttribute (presetAttribute).toStdString(), true);
            table.selectRow (target);
        }

        return;
    }

    // No row shows the loaded preset (search or filters hide it): step within its category in its pack.
    if (browserMode == SinglePack)
        setActivePack (readAttribute ("ProfilePack"));

    const auto packId = readAttribute ("ProfilePack").toStdString();
    const auto presetName = readAttribute ("ProfileName").toStdString();
    const auto& profiles = processor.getProfilesManager();
    const auto index = profiles.findProductIndex (packId);
    const auto& bank = profiles.getProgramBankForProduct (index);
    const auto& programs = bank.getPrograms();
    const auto current = std::find_if (programs.begin(), programs.end(),
                                       [&] (const auto* program) { return program->getName() == presetName; });

    // A preset outside its bank has no category to step through: nothing is loaded.
    if (current != programs.end())
    {
        const auto category = getMetadataText (**current, "TraceCategory");
        std::vector<std::string> names;

        for (const auto* program : programs)
            if (getMetadataText (*program, "TraceCategory") == category)
                names.push_back (program->getName());

        // Steps in the byte order of the names, not in the table's sort order; capital letters
        // come before small ones, so "B", "C", "a" is a sorted list.
        std::sort (names.begin(), names.end());
        // The name is certain to be found, because the loaded preset was located in this bank and
        // matches its own category.
        const auto k = (int) (std::find (names.begin(), names.end(), presetName) - names.begin());
        auto t = next ? k + 1 : k - 1;

        // Wraps within the category: with 3 names, next from index 2 becomes 3 and then 0, while
        // previous from index 0 becomes -1 and then 2. A category with one name leads back to the
        // same preset.
        if (t < 0)
            t = (int) names.size() - 1;
        else if (t >= (int) names.size())
            t = 0;

        // An id no pack has finds nothing to load ("Pack not found"), as the processor's own lookup says.
        if (index >= 0)
        {
            const auto target = names[(std::size_t) t];
            const auto program =
                std::find_if (programs.begin(), programs.end(), [&] (const auto* p) { return p->getName() == target; });

            if (program != programs.end())
                processor.loadProfile (**program, true);
        }
    }

    // Clears the search and filters that hid the loaded row and asks refreshState to select the
    // preset loaded now. It runs even if nothing could be loaded.
    resetSearchAndFilters();
}

void PackBrowserComponent::saveRowToMyPresets (int row)
{
    const auto* element = getRow (row);

    if (element == nullptr)
        return;

    const auto preset = element->getStringAttribute (presetAttribute);
    // The preset must be loaded first, because the bank name passed to addPreset below is read
    // from the processor's current program.
    loadPresetAtRow (row);

    auto& tabs = editor.presetTabs;
    // Shows the tabs, except when they are already open on tab 0, in which case they are hidden.
    tabs.setVisible (! tabs.isVisible() || tabs.getCurrentTabIndex() != 0);

    ensurePresetTypeTable();
    // The suggested name wraps the row's preset name: "Clean" becomes "My Clean Preset".
    tabs.mMyPresetsView.addPreset (findPresetTypeFolder (UserPresetType).value_or (""),
                                   processor.getCurrentProgramObject().getBank(),
                                   ("My " + preset + " Preset").toStdString());
}

//==============================================================================
// Refresh and layout.

void PackBrowserComponent::showTable()
{
    // The spinner belongs to this class alone, so it has to be hidden here before the base shows
    // its own parts; showMessage does the same.
    spinner.setVisible (false);
    BrowserTableComponent::showTable();
}

void PackBrowserComponent::showMessage (const juce::String& text)
{
    spinner.setVisible (false);
    BrowserTableComponent::showMessage (text);
}

void PackBrowserComponent::showSpinner()
{
    spinner.setVisible (true);

    // Hides the controls along with the table, so the spinner stands alone until showTable or
    // showMessage replaces it.
    for (juce::Component* c : std::initializer_list<juce::Component*> {
             &randomButton, &showFilterButton, &resetFilterButton, &searchBox, &filterViewport, &table, &messageLabel })
        c->setVisible (false);
}

void PackBrowserComponent::refreshState()
{
    showFilterButton.setToggleState (filterVisible, juce::dontSendNotification);

    // Checked before the mode, since the hearts of both modes come from the settings. Once the
    // view is settled this wait no longer applies.
    if (! viewSettled && isWaitingForSettings())
    {
        // The hearts come from the keyed settings, which are still being opened: the rows wait for them.
        showSpinner();
        spinner.advanceFrame();
    }
    else if (! viewSettled)
    {
        if (browserMode == AllPacks)
        {
            // All-packs mode waits for no single pack: it lists what has been read and settles,
            // and packs that finish later are picked up by the count check further down.
            showTable();
            refreshRows();
            viewSettled = true;
        }
        else
        {
            const auto& profiles = processor.getProfilesManager();
            const auto index = profiles.findProductIndex (activePackId.toStdString());
            // An id without a product counts as failed, so the user gets a message instead of an
            // endless wait.
            const auto status = index < 0 ? static_cast<int> (ProgramBankReference::failed)
                                          : profiles.getProducts()[(std::size_t) index]->getLoadStatus();

            // The first two states leave viewSettled false, so the status is asked again on the
            // next call; loaded, failed and needsNewerPlugin set it and end the polling.
            switch (status)
            {
                case ProgramBankReference::notLoaded:
                    showMessage (waitingMessage);
                    break;
                case ProgramBankReference::loading:
                    showSpinner();
                    spinner.advanceFrame();
                    break;
                case ProgramBankReference::loaded:
                    showTable();
                    // Assigned before refreshRows, which reads it in single-pack mode. The bank is
                    // requested only after the status says loaded, so the message thread does not
                    // wait for it here.
                    activeBank = &profiles.getProgramBankForProduct (index);
                    refreshRows();
                    viewSettled = true;
                    break;
                case ProgramBankReference::failed:
                    showMessage (failedMessage);
                    viewSettled = true;
                    break;
                case ProgramBankReference::needsNewerPlugin:
                    showMessage (newerVersionMessage);
                    viewSettled = true;
                    break;
                default:
                    break;
            }
        }
    }
    else if (browserMode == AllPacks && countLoadedPacks() != loadedPackCount)
    {
        // A pack installed or finished reading while the browser is open joins the rows.
        refreshRows();
    }

    // Done after any rebuild above, so the loaded preset is sought among the new rows, and once
    // per request. Passing false leaves the search and the filters alone.
    if (reselectCurrent)
    {
        const auto [pack, preset] = getLoadedKeys();
        selectPreset (pack, preset, false);
        reselectCurrent = false;
    }
}

void PackBrowserComponent::layoutComponents()
{
    BrowserTableComponent::layoutComponents();

    if (ResizeHelper != nullptr)
        ResizeHelper->setBounds (spinner, designWidth / 2, designHeight / 2);
}

//==============================================================================
// The loaded row, menus, keys and messages.

juce::String PackBrowserComponent::readAttribute (const char* key) const
{
    // A program without the attribute makes the lookup throw std::out_of_range; that case and a
    // value that is not a string both come back as empty text, so callers need no handling of
    // their own.
    try
    {
        const auto value = processor.getProgramAttribute (key);
        return value.is_string() ? text (value.get<std::string>()) : juce::String();
    }
    catch (const std::out_of_range&)
    {
        return {};
    }
}

std::pair<juce::String, juce::String> PackBrowserComponent::getLoadedKeys() const
{
    // Pack first, preset second, the order of the key names given to the base and of
    // selectPreset's arguments.
    return { readAttribute ("ProfilePack"), readAttribute ("ProfileName") };
}

bool PackBrowserComponent::isLoadedRow (int row) const
{
    const auto* element = getRow (row);

    if (element == nullptr)
        return false;

    const auto [pack, preset] = getLoadedKeys();
    // Both parts must match, because two packs may hold presets of the same name.
    return element->getStringAttribute (packAttribute) == pack
           && element->getStringAttribute (presetAttribute) == preset;
}

juce::PopupMenu PackBrowserComponent::makeRowMenu()
{
    juce::PopupMenu menu;
    menu.addItem (saveToMyPresetsItem, "Save to My Presets");
    return menu;
}

void PackBrowserComponent::showRowMenu (int row)
{
    // The menu answers after this method has returned, so the pointer is checked for a browser
    // deleted meanwhile. The row is kept as a number, and the save acts on whatever row has that
    // number at the time of the choice.
    makeRowMenu().showMenuAsync ({},
                                 [browser = juce::Component::SafePointer<PackBrowserComponent> (this), row] (int itemId)
                                 {
                                     if (browser != nullptr && itemId == saveToMyPresetsItem)
                                         browser->saveRowToMyPresets (row);
                                 });
}

void PackBrowserComponent::sortOrderChanged (int newSortColumnId, bool isForwards)
{
    // A heart changed since the rows were built: the "Favourite" texts are rebuilt rather than only re-sorted.
    if (favouritesChanged)
    {
        // This also reaches the cached rows of all packs, because setFavourite sets
        // allPacksDataStale together with favouritesChanged.
        refreshRows();
        return;
    }

    BrowserTableComponent::sortOrderChanged (newSortColumnId, isForwards);
}

bool PackBrowserComponent::keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent)
{
    // Keys pressed in another component, such as the search box, are left to that component.
    if (originatingComponent != &table)
        return false;

    if (key.isKeyCode (juce::KeyPress::downKey) || key.isKeyCode (juce::KeyPress::upKey))
    {
        // The arrow keys load the neighbouring preset instead of only moving the selection;
        // returning true marks the key as used, so the table does not move the selection a second
        // time.
        loadAdjacentPreset (key.isKeyCode (juce::KeyPress::downKey));
        return true;
    }

    return BrowserTableComponent::keyPressed (key, originatingComponent);
}

void PackBrowserComponent::actionListenerCallback (const juce::String& message)
{
    // Messages other than these two are ignored and not passed to the base, including the
    // announcement of changed favourites.
    if (message == NextProfileActionMessage)
        loadAdjacentPreset (true);
    else if (message == PreviousProfileActionMessage)
        loadAdjacentPreset (false);
}

//==============================================================================
// Favourites.

void PackBrowserComponent::setFavourite (int, juce::String packId, juce::String presetName, bool favourite, bool notify)
{
    // For an unknown pack, or while the settings are not yet open, nothing is written, but the
    // flags below are still set and the message is still sent if asked for.
    const auto key = getFavouriteKey (packId, presetName);

    if (! key.empty())
        if (auto* settings = getSettings())
        {
            try
            {
                settings->setItemValue (settings->mPresetFavouritesNamespace, key, favourite);
            }
            catch (const std::exception& error)
            {
                // The settings keep the mark in memory and write it with the namespace's next change.
                std::cerr << "Pack browser: a favourite could not be written: " << error.what() << std::endl;
            }
        }

    // Two flags for two readers: the first makes the next sort rebuild the rows, the second makes
    // the next refreshRows discard the cached rows of all packs.
    favouritesChanged = true;
    allPacksDataStale = true;

    if (notify)
        sendActionMessage (PresetBrowserUtils::FavouritePresetsChangedActionMessage);
}

bool PackBrowserComponent::isFavourite (int, juce::String packId, juce::String presetName)
{
    const auto key = getFavouriteKey (packId, presetName);
    auto* settings = key.empty() ? nullptr : getSettings();

    // Settings that are not open yet look the same as an unmarked preset, which is why
    // refreshState holds the rows back until they are ready.
    if (settings == nullptr)
        return false;

    const auto value = settings->getItemValue (settings->mPresetFavouritesNamespace, key);
    return value.is_boolean() && value.get<bool>();
}
