#pragma once

#include "UserPresetsTreeViewItem.h"
#include "graphics/BrowserInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <string>
#include <vector>

class KestruneProfilerAudioProcessor;
class ProgramBankManager;

/**
    The table of one folder's presets inside the user presets tree: one row per program the folder holds in any
    of the tree's sources, a heart column and the columns of the preset's description. The rows are built from
    the stores (refreshData), with the user-preset columns (artist pack and preset, the description taken from the
    pack preset) or the capture columns (user, type, the capture's own description).

    Every table of a panel listens to the panel's broadcaster: a selection in one table is broadcast by the panel
    and deselects every other. Clicks, double-clicks, Return and selections go to the listeners (the panel);
    hearts set favourites in the stores, which write the preset files again. Message thread.
*/
class UserPresetsTreeViewTableComponent final : public juce::Component,
                                                public juce::TableListBoxModel,
                                                public juce::ActionListener,
                                                public BrowserInterface
{
public:
    static constexpr const char* selectionMessagePrefix = "TreeViewItemSelectionChanged";
    static constexpr const char* metadataChangedMessage = "Program Metadata Change";
    static constexpr const char* parentVisibleMessage = "ParentVisibilityChangedToVisible";

    /** Builds the table with its columns and rows and registers on the panel's broadcaster until destroyed. */
    UserPresetsTreeViewTableComponent (KestruneProfilerAudioProcessor* processor, bool notUserPresets,
                                       std::vector<ProgramBankManager*> sources, juce::String folderName,
                                       juce::ActionBroadcaster* panelBroadcaster);
    ~UserPresetsTreeViewTableComponent() override;

    void resized() override;

    //==============================================================================
    int getNumRows() override;
    void paintRowBackground (juce::Graphics& g, int row, int width, int height, bool isSelected) override;
    void paintCell (juce::Graphics& g, int row, int columnId, int width, int height, bool isSelected) override;
    juce::Component* refreshComponentForCell (int row, int columnId, bool isSelected,
                                              juce::Component* existing) override;
    void selectedRowsChanged (int lastSelectedRow) override;
    void cellClicked (int row, int columnId, const juce::MouseEvent& event) override;
    void cellDoubleClicked (int row, int columnId, const juce::MouseEvent& event) override;
    void returnKeyPressed (int lastSelectedRow) override;
    void listWasScrolled() override;

    /** Hover tracking: the heart of the row under the mouse shows even when it is off. */
    void mouseMove (const juce::MouseEvent& event) override;
    void mouseExit (const juce::MouseEvent& event) override;

    //==============================================================================
    /** Sets the flag in the first source holding folder/preset (which saves its file); with notify, announces
        "FavouritePresetsChangedActionMessage" on the panel's broadcaster, found or not. */
    void setFavourite (int row, juce::String folder, juce::String preset, bool favourite, bool notify) override;
    bool isFavourite (int row, juce::String folder, juce::String preset) override;

    /** "Program Metadata Change" builds the rows again; "TreeViewItemSelectionChanged:<folder>:<preset>" selects
        that preset here (or nothing) without telling anyone; "ParentVisibilityChangedToVisible" updates the table. */
    void actionListenerCallback (const juce::String& message) override;

    /** Deselects every row, then selects the first row of that name when the folder is this table's. */
    void selectPreset (const juce::String& folder, const juce::String& preset);

    /** The root name of the store a row comes from: the user presets folder's for a user-presets table; for the
        others the folder of the row's preset type, empty when the type names none. */
    std::string getRootForRow (int row) const;
    std::string getPresetNameForRow (int row) const;

    /** Builds the rows again from the sources. */
    void refreshData();

    void addListener (UserPresetsTreeViewItem::Listener* listener);

    //==============================================================================
    /** The row attribute a column shows: its key, with blanks and slashes removed where the key is no XML name. */
    static juce::String getAttributeNameForColumn (int columnId);

    /** The rows of a folder as one "data" element of "item" children (what refreshData keeps). */
    static std::unique_ptr<juce::XmlElement> collectRows (KestruneProfilerAudioProcessor* processor,
                                                          bool notUserPresets,
                                                          const std::vector<ProgramBankManager*>& sources,
                                                          const juce::String& folderName);

    static juce::Colour getSelectedRowColour();

    /** The height a horizontal scroll bar of the table takes when it shows. */
    int getHorizontalScrollBarHeight() const;

    /** The row's element, or null. */
    const juce::XmlElement* getRow (int row) const;

    /** The processor's current preset is this row's (folder and name equal, byte for byte). */
    bool isCurrentPresetRow (int row) const;

    const juce::String& getFolderName() const noexcept
    {
        return folderName;
    }
    int getHoveredRow() const noexcept
    {
        return hoveredRow;
    }

    juce::TableListBox table;

    static constexpr juce::uint32 headerOutlineColour = 0xff141414;
    static constexpr juce::uint32 currentPresetColour = 0xfffd9536;

private:
    void setHeartVisible (int row, bool visibleEvenWhenOff);

    KestruneProfilerAudioProcessor* const processor;
    const bool notUserPresets;
    const std::vector<ProgramBankManager*> sources;
    const juce::String folderName;
    std::unique_ptr<juce::XmlElement> data;
    std::vector<juce::XmlElement*> rows; // data's children, for lookups by row without walking the list
    juce::Colour rowColour0, rowColour1;
    UserPresetsTreeViewItem::Listeners listeners;
    juce::ActionBroadcaster* const panelBroadcaster;
    bool syncing = false;
    int hoveredRow = -1;
};
