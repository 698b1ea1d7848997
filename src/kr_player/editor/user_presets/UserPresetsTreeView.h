#pragma once

#include "UserPresetsTreeViewItem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

class KestruneProfilerAudioProcessor;
class ProgramBankManager;

/**
    The folder tree of a user presets page. Its sources are the page's stores (one on the presets page, the three
    capture stores on the captures page); every folder name of all of them appears once, as a folder row, and an
    open folder shows one child: the table of that folder's presets from every source. Presets are never rows of
    the tree itself.

    Every rebuild replaces all items. The open folders and the selection come back through JUCE's openness state,
    keyed by folder names; the scroll position and revealing the given folder or preset follow one message-loop
    turn later, once the tree has laid its new items out. Message thread only.
*/
class UserPresetsTreeView final : public juce::TreeView, public juce::ActionBroadcaster, private juce::AsyncUpdater
{
public:
    static constexpr int defaultItemHeight = 20;
    static constexpr const char* backgroundPopupMessage = "Launch Background Pop-up";

    /** The listener (the panel) hears every folder row and table; every table listens and sends on the panel's
        broadcaster. Both outlive the tree. */
    UserPresetsTreeView (UserPresetsTreeViewItem::Listener* listener, juce::ActionBroadcaster* panelBroadcaster);
    ~UserPresetsTreeView() override;

    /** The processor the tables read the current preset and the packs from (may be null), and the stores shown
        (not empty), in the page's order. */
    void setSources (KestruneProfilerAudioProcessor* processor, std::vector<ProgramBankManager*> sources);

    /** The part of the first source's root folder after its last "/". */
    std::string getFirstSourceRootName() const;

    /**
        Builds every item again from the sources, keeps the open folders, the selection and the scroll position,
        marks the folder that holds the current preset (folder, from the first source that has it) and selects and
        reveals the folder, or with a preset the folder's table. Either name may be empty.
    */
    void rebuildTree (std::string folder, std::string preset);

    /** The folder's item with an empty preset, else the folder's table item; null when there is none. A found
        table item's folder is left open. */
    juce::TreeViewItem* findItem (const std::string& folder, const std::string& preset);

    /** Moves the current-folder mark to that folder; an empty or unknown name clears it. */
    void setCurrentFolder (const std::string& folder);

    void closeAllFolders();

    /** A popup click on the tree's empty area asks the panel for its background menu. */
    void mouseDown (const juce::MouseEvent& event) override;

    /** Return without modifiers opens or closes the selected folder. */
    bool keyPressed (const juce::KeyPress& key) override;

    int getItemHeight() const noexcept
    {
        return itemHeight;
    }

    /** The height of every folder row; the rows lay out again with it. */
    void setItemHeight (int newHeight);

    const std::string& getRootName() const noexcept
    {
        return rootName;
    }
    const std::vector<ProgramBankManager*>& getSources() const noexcept
    {
        return sources;
    }
    UserPresetsTreeViewItem* getCurrentFolderItem() const noexcept
    {
        return currentFolderItem;
    }

private:
    void handleAsyncUpdate() override;

    KestruneProfilerAudioProcessor* processor = nullptr;
    std::vector<ProgramBankManager*> sources;
    std::string rootName;
    UserPresetsTreeViewItem::Listener* const listener;
    UserPresetsTreeViewItem* currentFolderItem = nullptr;
    int savedScrollPosition = -1;
    juce::TreeViewItem* itemToReveal = nullptr;
    int itemHeight = defaultItemHeight;
    juce::ActionBroadcaster* const panelBroadcaster;
};
