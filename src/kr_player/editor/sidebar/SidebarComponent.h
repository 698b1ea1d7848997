#pragma once

#include "CustomConcertinaPanel.h"
#include "editor/ModuleSelectorComponent.h"
#include "extensions/juce/AudioApplicationEditor.h"

#include <array>

class KestruneProfilerAudioProcessor;
class KestruneProfilerAudioProcessorEditor;

/**
    The column at the editor's left edge: seven entries that show and hide the editor's views, each closing
    the others' views first, with the entry of the view on show marked; below them the module selector.
    Message thread only.
*/
class SidebarComponent final : public Sorvik::juce_ext::AudioApplicationEditor
{
public:
    enum Entry
    {
        discover = 0,
        myLibrary,
        myFavorites,
        captureMyGear,
        mixAssistant,
        myProfile,
        update,
        numEntries,
        noEntry = numEntries
    };

    static constexpr int designWidth = 194, designHeight = 957;
    static constexpr int concertinaHeight = 716;

    SidebarComponent (KestruneProfilerAudioProcessor& processor, KestruneProfilerAudioProcessorEditor& editor,
                      const juce::String& name);
    ~SidebarComponent() override;

    /** Marks the entry of the view on show, the first that applies: the update view, the own profile, the
        assistant, the capture screen, the favourites, the preset tabs, the exchange's landing page. */
    void updateSelection();
    /** The entry updateSelection would mark now. */
    Entry findSelectedEntry() const;
    /** Runs the entry's action, as a click on it does. */
    void runAction (Entry entry);

    void refreshState() override;
    void refreshMeters() override;
    void layoutComponents() override;
    void paint (juce::Graphics&) override
    {
    }

    CustomConcertinaPanel concertina;
    ModuleSelectorComponent moduleSelector;
    KestruneProfilerAudioProcessorEditor& editor;
    KestruneProfilerAudioProcessor& processor;
    int paneHeaderHeight = 35;
    /** The entries' panes (their content components) in table order, then the filler. */
    std::array<juce::Component*, numEntries + 1> panes {};

private:
    void hideAssistant();
    void clearCapture();
    void closeExchange();
    bool readShowCaptraView() const;
    void showCaptureConfigurationError();
};
