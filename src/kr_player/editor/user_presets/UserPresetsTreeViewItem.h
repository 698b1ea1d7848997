#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>

/**
    A row of the user presets tree: the invisible root, or one folder of the tree's sources. A folder row draws a
    dark rounded panel with a folder icon, the folder's name and a column of three dots (the options mark). A left
    click opens or closes the folder; a right click, or a click on the dots, only reports itself, and the panel
    answers with the folder's menu. Clicks, double-clicks and selection changes go to the listeners, which the
    folder tables use for their rows too. Message thread.
*/
class UserPresetsTreeViewItem : public juce::TreeViewItem
{
public:
    /** What the panel hears from the tree's rows and tables. The root is the name of the store the item comes
        from; an empty preset names a folder, an empty folder and preset the background. */
    class Listener
    {
    public:
        virtual ~Listener() = default;

        virtual void treeItemClicked (std::string sourceRoot, std::string folderName, std::string presetName,
                                      const juce::MouseEvent& event, bool optionsClicked) = 0;
        virtual void treeItemDoubleClicked (std::string sourceRoot, std::string folderName, std::string presetName) = 0;
        virtual void treeItemSelectionChanged (std::string sourceRoot, std::string folderName, std::string presetName,
                                               bool isSelected) = 0;
    };

    /** In the order added; message thread only, so no lock. */
    using Listeners = juce::ListenerList<Listener, juce::Array<Listener*, juce::DummyCriticalSection, 0>>;

    UserPresetsTreeViewItem (std::string sourceRoot, std::string folderName, std::string presetName,
                             juce::String displayName, bool showIcon, bool isCurrent, bool isEmpty);
    ~UserPresetsTreeViewItem() override;

    bool mightContainSubItems() override
    {
        return true;
    }

    /** "ProgramBank " and the display name for a folder; "ProgramBankAggregator" for the root. */
    juce::String getUniqueName() const override;

    /** The owning tree's width, or -1 without one. */
    int getItemWidth() const override;

    /** The owning tree's row height. */
    int getItemHeight() const override;

    void paintItem (juce::Graphics& g, int width, int height) override;

    /** Toggles the folder on a left click away from the dots, then tells the listeners. */
    void itemClicked (const juce::MouseEvent& event) override;
    void itemDoubleClicked (const juce::MouseEvent& event) override;
    void itemSelectionChanged (bool isNowSelected) override;

    /** A click that asks for a menu: the right button, or the left one with Control held (as on a one-button
        mouse; JUCE counts Control only on macOS). */
    static bool isPopupClick (const juce::ModifierKeys& modifiers) noexcept
    {
        return modifiers.isPopupMenu() || modifiers.isCtrlDown();
    }

    /** Adds a listener; a null one is not added. */
    void addListener (Listener* listener);

    const std::string& getSourceRoot() const noexcept
    {
        return sourceRoot;
    }
    const std::string& getFolderName() const noexcept
    {
        return folderName;
    }
    const std::string& getPresetName() const noexcept
    {
        return presetName;
    }
    const juce::String& getDisplayName() const noexcept
    {
        return displayName;
    }
    bool isFolder() const noexcept
    {
        return kind == 1;
    }
    bool isCurrent() const noexcept
    {
        return current;
    }
    bool isEmpty() const noexcept
    {
        return empty;
    }

    /** Marks the folder as the one holding the processor's current preset; the tree repaints the row. */
    void setCurrent (bool isCurrent) noexcept
    {
        current = isCurrent;
    }

    /** Where the last paint put the three dots, in the row's own coordinates; empty before the first paint. */
    juce::Rectangle<float> getOptionsArea() const noexcept
    {
        return { optionsX, optionsY, optionsWidth, optionsHeight };
    }

    /** The folder panel's side margin and the gap around the icon, as fractions of the row's width: the tables
        below a folder keep the same margins. */
    static constexpr float marginProportion = 0.022160988f;
    static constexpr float gapProportion = 0.01f;

    static constexpr juce::uint32 panelColour = 0xff2b2b2b;
    static constexpr juce::uint32 dimmedColour = 0x66ffffff;

private:
    const std::string sourceRoot;
    const std::string folderName;
    const std::string presetName;
    const juce::String displayName;
    Listeners listeners;
    const int kind;
    bool current;
    const bool empty;
    const bool showIcon;
    float optionsX = 0.0f, optionsY = 0.0f, optionsWidth = 0.0f, optionsHeight = 0.0f;
};
