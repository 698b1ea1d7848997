#include "UserPresetsTreeView.h"

#include "UserPresetsTreeNames.h"
#include "UserPresetsTreeViewTableItem.h"
#include "presets/PresetType.h"
#include "presets/ProgramBankManager.h"

#include <map>
#include <set>

namespace
{
std::string rootNameOf (const ProgramBankManager& source)
{
    return lastPathComponent (source.getRootFolder().getFullPathName().toStdString());
}

/** Folders by their unique names, ignoring case (JUCE's sort of the root's children). */
struct IgnoringCase
{
    int compareElements (juce::TreeViewItem* first, juce::TreeViewItem* second) const
    {
        return first->getUniqueName().compareIgnoreCase (second->getUniqueName());
    }
};
} // namespace

UserPresetsTreeView::UserPresetsTreeView (UserPresetsTreeViewItem::Listener* listenerToUse,
                                          juce::ActionBroadcaster* broadcaster)
    : listener (listenerToUse)
    , panelBroadcaster (broadcaster)
{
    setRootItemVisible (false);
    setIndentSize (0);
    setOpenCloseButtonsVisible (false);
    getViewport()->setScrollBarsShown (true, false);

    // Below the last row the viewport and its holder would take a click on the empty area for themselves; let it
    // through to the tree, whose popup click asks for the background menu. Rows and scroll bars still take theirs.
    getViewport()->setInterceptsMouseClicks (false, true);

    if (auto* holder = getViewport()->getViewedComponent()->getParentComponent())
        holder->setInterceptsMouseClicks (false, true);
}

UserPresetsTreeView::~UserPresetsTreeView()
{
    cancelPendingUpdate();
    deleteRootItem();
}

void UserPresetsTreeView::setSources (KestruneProfilerAudioProcessor* processorToUse,
                                      std::vector<ProgramBankManager*> newSources)
{
    processor = processorToUse;
    sources = std::move (newSources);
    jassert (! sources.empty());
    rootName = getFirstSourceRootName();
}

std::string UserPresetsTreeView::getFirstSourceRootName() const
{
    jassert (! sources.empty());
    return sources.empty() ? std::string() : rootNameOf (*sources.front());
}

void UserPresetsTreeView::setItemHeight (int newHeight)
{
    itemHeight = newHeight;

    if (auto* root = getRootItem())
        root->treeHasChanged();
}

void UserPresetsTreeView::rebuildTree (std::string folder, std::string preset)
{
    std::unique_ptr<juce::XmlElement> openness;

    if (getRootItem() != nullptr)
    {
        openness = getOpennessState (false);
        savedScrollPosition = getViewport()->getViewPositionY();
    }

    deleteRootItem();
    currentFolderItem = nullptr;
    itemToReveal = nullptr;

    auto* root = new UserPresetsTreeViewItem (rootName, {}, {}, "User Presets", false, false, false);
    setRootItem (root);

    // Each source's folder names and sizes, read once: the folder map is shared with every plug-in instance.
    std::vector<std::map<std::string, std::size_t>> folderSizes;
    folderSizes.reserve (sources.size());

    for (const auto* source : sources)
        folderSizes.push_back (source->getFolderSizes());

    const ProgramBankManager* currentSource = nullptr;

    if (! folder.empty())
        for (std::size_t s = 0; s < sources.size() && currentSource == nullptr; ++s)
            if (folderSizes[s].contains (folder))
                currentSource = sources[s];

    // A folder is empty unless some source holds a program in a folder of its name ("Default" counts). Its table
    // will show every program of every source but the one kept as "Default".
    std::set<std::string> filled;
    std::map<std::string, int> tableRows;

    for (std::size_t s = 0; s < sources.size(); ++s)
        for (const auto& [name, size] : folderSizes[s])
            if (size > 0)
            {
                filled.insert (name);
                tableRows[name] +=
                    static_cast<int> (size) - (sources[s]->findProgram (name, "Default") != nullptr ? 1 : 0);
            }

    // The height a table's horizontal scroll bar takes: the item is as high as its table will be from the start.
    const auto scrollBarHeight = getLookAndFeel().getDefaultScrollbarWidth();

    const auto userPresetsRoot = findPresetTypeFolder (UserPresetType).value_or ("");
    // A folder an earlier source created is not created again: its table lists the programs of every source.
    std::set<std::string> created;

    for (std::size_t s = 0; s < sources.size(); ++s)
    {
        const auto sourceRoot = rootNameOf (*sources[s]);
        const auto isUserPresets = sourceRoot == userPresetsRoot;

        for (const auto& [name, size] : folderSizes[s])
        {
            if (! created.insert (name).second)
                continue;

            const auto isCurrent = sources[s] == currentSource && name == folder;
            const auto displayName = juce::String::fromUTF8 (name.c_str());
            auto* item = new UserPresetsTreeViewItem (sourceRoot, name, {}, displayName, true, isCurrent,
                                                      ! filled.contains (name));
            item->addListener (listener);
            root->addSubItem (item);

            if (isCurrent)
                currentFolderItem = item;

            const auto rows = tableRows.contains (name) ? tableRows.at (name) : 0;
            auto* table = new UserPresetsTreeViewTableItem (processor, ! isUserPresets, sources, displayName,
                                                            panelBroadcaster, rows, rows > 0 ? scrollBarHeight : 0);
            table->addListener (listener);
            item->addSubItem (table);
        }
    }

    if (sources.size() > 1)
    {
        IgnoringCase ignoringCase;
        root->sortSubItems (ignoringCase);
        root->treeHasChanged();
    }

    if (openness != nullptr)
    {
        restoreOpennessState (*openness, true);
        triggerAsyncUpdate();
    }

    if (! folder.empty() || ! preset.empty())
    {
        if (auto* item = findItem (folder, preset))
        {
            item->setSelected (true, true);

            if (item->getNumSubItems() > 0)
                item->setOpen (true);
        }
        else if (root->getNumSubItems() > 0)
        {
            root->getSubItem (0)->setSelected (true, true);
        }

        itemToReveal = findItem (folder, preset);

        if (itemToReveal != nullptr)
            triggerAsyncUpdate();
    }
}

juce::TreeViewItem* UserPresetsTreeView::findItem (const std::string& folder, const std::string& preset)
{
    if (folder.empty())
        return nullptr;

    const auto folderText = juce::String::fromUTF8 (folder.c_str());
    auto identifier = "/" + programBankAggregatorName + "/" + programBankNamePrefix + folderText;

    // The preset only chooses the folder's table, which holds every preset of the folder.
    if (! preset.empty())
        identifier += "/" + programTableNamePrefix + folderText;

    return findItemFromIdentifierString (identifier);
}

void UserPresetsTreeView::setCurrentFolder (const std::string& folder)
{
    if (currentFolderItem != nullptr)
    {
        currentFolderItem->setCurrent (false);
        currentFolderItem->repaintItem();
    }

    currentFolderItem = dynamic_cast<UserPresetsTreeViewItem*> (findItem (folder, {}));

    if (currentFolderItem != nullptr)
    {
        currentFolderItem->setCurrent (true);
        currentFolderItem->repaintItem();
    }
}

void UserPresetsTreeView::closeAllFolders()
{
    if (auto* root = getRootItem())
        for (int i = 0; i < root->getNumSubItems(); ++i)
            if (auto* item = root->getSubItem (i); item->isOpen())
                item->setOpen (false); // tells the item, and lays the tree out again
}

void UserPresetsTreeView::mouseDown (const juce::MouseEvent& event)
{
    if (UserPresetsTreeViewItem::isPopupClick (event.mods))
        sendActionMessage (backgroundPopupMessage);
}

bool UserPresetsTreeView::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();

    if (key.getKeyCode() == juce::KeyPress::returnKey && ! modifiers.isShiftDown() && ! modifiers.isCtrlDown()
        && ! modifiers.isAltDown() && ! modifiers.isCommandDown())
    {
        if (auto* selected = dynamic_cast<UserPresetsTreeViewItem*> (getSelectedItem (0));
            selected != nullptr && selected->isFolder())
            selected->setOpen (! selected->isOpen());

        return true;
    }

    return juce::TreeView::keyPressed (key);
}

void UserPresetsTreeView::handleAsyncUpdate()
{
    auto* viewport = getViewport();

    if (savedScrollPosition != -1)
    {
        viewport->setViewPosition (0, savedScrollPosition);
        savedScrollPosition = -1;
    }

    if (itemToReveal != nullptr)
    {
        if (auto* parent = itemToReveal->getParentItem())
            parent->setOpen (true);

        const auto y = itemToReveal->getItemPosition (false).getY();
        const auto h = itemToReveal->getItemHeight();
        const auto top = viewport->getViewPositionY();
        const auto visibleHeight = viewport->getViewHeight();

        if (y < top || y + h > top + visibleHeight)
            viewport->setViewPosition (0, y + h / 2 - visibleHeight / 2);

        itemToReveal = nullptr;
    }
}
