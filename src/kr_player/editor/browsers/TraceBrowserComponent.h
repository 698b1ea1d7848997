#pragma once

#include "BrowserTableComponent.h"

/**
    The table of the user's traces, the captures of three kinds in three banks: complete signal chains,
    compressors for either compressor slot, and individual models for the colour module. A kind filter
    (set by whoever opens the browser) narrows the rows beside the search and the filter pane; a chosen
    trace loads where its kind belongs. Rows show only the description columns their kind uses.
*/
class TraceBrowserComponent final : public BrowserTableComponent
{
public:
    TraceBrowserComponent (KestruneProfilerAudioProcessor& processor, KestruneProfilerAudioProcessorEditor& editor);
    ~TraceBrowserComponent() override;

    /** The column titles, factory layout, filter columns and keys of this browser. */
    static const BrowserTableDescription& getDescription();

    void refreshFromPresetsTree() override;
    void loadPresetAtRow (int row) override;
    void showRowMenu (int row) override;
    bool passesBrowserFilter (const juce::XmlElement& row) const override;
    bool hasRowsToShow() const override;
    void resetSearchAndFilters() override;

    /** Keeps (folder, name) selected; with clear, search and filters go first. */
    void selectTrace (const juce::String& folder, const juce::String& name, bool clearSearchAndFilters);

    /** Sets the row's six description columns from the trace's own metadata, each unquoted; a "Default" value
        and the columns the trace's kind does not use are left empty. */
    static void setTraceDescription (juce::XmlElement& row, const Sorvik::Program& program, int kind);

    /** The kind of a row's "Type" text: 1, 2 or 3; a text that names no kind counts as 1. */
    static int getRowKind (const juce::XmlElement& row);

    /** 0 shows every kind; 1, 2 or 3 only the rows of that kind. */
    int traceTypeMode = 0;
    bool hasCompleteChains = false, hasCompressors = false, hasIndividualModels = false;
    /** A loaded compressor trace goes into the second compressor slot, else the first. */
    bool loadIntoSecondCompressor = false;
    /** The row to keep selected (the selection keys). */
    const juce::String& selectedFolder = selectedKey1;
    const juce::String& selectedName = selectedKey2;
};
