#pragma once

#include "UserPresetsTreeViewItem.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class KestruneProfilerAudioProcessor;
class ProgramBankManager;

/**
    The one child of a folder in the user presets tree: its component is the table of the folder's presets
    (UserPresetsTreeViewTableComponent). JUCE builds that component when the row comes near the visible range and
    may drop and build it again; the item keeps what must outlive it: the row count and scroll bar height that
    give the item its height, and the selection last broadcast on the panel's channel, which a rebuilt table
    restores. Message thread.
*/
class UserPresetsTreeViewTableItem final : public juce::TreeViewItem, public juce::ActionListener
{
public:
    /** notUserPresets: the folder came first from a capture store, which chooses the capture columns. The rows and
        scroll bar height to expect give the item its height before its table is built (the tree counts the rows),
        so the tree lays out, restores its scroll position and reveals items at their final places. Registers on
        the panel's broadcaster until it is destroyed. */
    UserPresetsTreeViewTableItem (KestruneProfilerAudioProcessor* processor, bool notUserPresets,
                                  std::vector<ProgramBankManager*> sources, juce::String folderName,
                                  juce::ActionBroadcaster* panelBroadcaster, int expectedRows = 0,
                                  int expectedScrollBarHeight = 0);
    ~UserPresetsTreeViewTableItem() override;

    bool mightContainSubItems() override
    {
        return false;
    }

    /** "ProgramTable " and the folder's name. */
    juce::String getUniqueName() const override;
    int getItemWidth() const override;

    /** 0 without rows; else 22 per row, the header's 22 and the scroll bar. */
    int getItemHeight() const override;

    std::unique_ptr<juce::Component> createItemComponent() override;

    /** The panel below the open folder's row: square top corners, rounded bottom ones. */
    void paintItem (juce::Graphics& g, int width, int height) override;

    bool customComponentUsesTreeViewMouseHandler() const override
    {
        return true;
    }

    /** Keeps the folder and preset of "TreeViewItemSelectionChanged:<folder>:<preset>". */
    void actionListenerCallback (const juce::String& message) override;

    void addListener (UserPresetsTreeViewItem::Listener* listener);

    const juce::String& getFolderName() const noexcept
    {
        return folderName;
    }
    bool showsCaptureColumns() const noexcept
    {
        return notUserPresets;
    }
    int getRowCount() const noexcept
    {
        return rowCount;
    }
    int getScrollBarHeight() const noexcept
    {
        return scrollBarHeight;
    }
    const juce::String& getSelectedFolder() const noexcept
    {
        return selectedFolder;
    }
    const juce::String& getSelectedPreset() const noexcept
    {
        return selectedPreset;
    }

    static constexpr int rowHeight = 22;
    static constexpr int headerHeight = 20;

private:
    KestruneProfilerAudioProcessor* const processor;
    const bool notUserPresets;
    const std::vector<ProgramBankManager*> sources;
    const juce::String folderName;
    int rowCount = 0;
    int scrollBarHeight = 0;
    UserPresetsTreeViewItem::Listeners listeners;
    juce::ActionBroadcaster* const panelBroadcaster;
    juce::String selectedFolder, selectedPreset;
};
