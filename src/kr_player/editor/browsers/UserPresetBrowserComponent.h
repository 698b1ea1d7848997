#pragma once

#include "BrowserTableComponent.h"

/**
    The table of the user's own presets: one row per stored user preset, with the pack preset it was made
    from and that preset's description. Loads through the editor; the row menu is the user presets panel's.
*/
class UserPresetBrowserComponent final : public BrowserTableComponent
{
public:
    UserPresetBrowserComponent (KestruneProfilerAudioProcessor& processor,
                                KestruneProfilerAudioProcessorEditor& editor);
    ~UserPresetBrowserComponent() override;

    /** The column titles, factory layout, filter columns and keys of this browser. */
    static const BrowserTableDescription& getDescription();

    void refreshFromPresetsTree() override;
    void loadPresetAtRow (int row) override;
    void showRowMenu (int row) override;

    /** Keeps (folder, name) selected; with clear, search and filters go first. */
    void selectPreset (const juce::String& folder, const juce::String& name, bool clearSearchAndFilters)
    {
        selectRow (folder, name, clearSearchAndFilters);
    }
};
