/*
 * Gives the derived browsers a search field, a clear button and a common reset path that ends in a
 * filter pass. The clear button's visibility follows the field's text whenever
 * updateClearButtonVisibility is called, so code that changes the text must call it too.
 */
#include "PresetBrowserComponent.h"

#include "PlaceholderPainting.h"
#include "PluginProcessor.h"

PresetBrowserComponent::PresetBrowserComponent (KestruneProfilerAudioProcessor& processorToUse,
                                                KestruneProfilerAudioProcessorEditor& editorToUse,
                                                const juce::String& name)
    : Sorvik::juce_ext::AudioApplicationEditor (processorToUse, name)
    , processor (processorToUse)
    , editor (editorToUse)
{
    refreshDivider = 4;
    searchField.setTextToShowWhenEmpty ("Search...", juce::Colour (0xffb7b7b7));
    searchField.setSize (300, 30);
    clearButton.setSize (30, 30);
    clearButton.onClick = [this]
    {
        searchField.clear();
        updateClearButtonVisibility();
    };
    addAndMakeVisible (searchField);
    // Added hidden, which matches the empty field at the start.
    addChildComponent (clearButton);
    setDesignSize (1389, 871);
}

void PresetBrowserComponent::resetSearchAndFilters()
{
    searchField.clear();
    storedSearchText.clear();
    updateClearButtonVisibility();
    // Runs after both texts are cleared; the call is virtual, so a derived browser's own filters
    // take over here.
    applyFilters();
}

void PresetBrowserComponent::applyFilters (bool)
{
    // The argument is ignored and only the number of passes is recorded.
    ++filterPasses;
}

void PresetBrowserComponent::updateClearButtonVisibility()
{
    clearButton.setVisible (searchField.getText().isNotEmpty());
}

void PresetBrowserComponent::layoutComponents()
{
    if (ResizeHelper == nullptr)
        return;

    ResizeHelper->setTopLeftPosition (searchField, 16, 16);
    // 316 is the field's left edge 16 plus its width 300, so the button touches it.
    ResizeHelper->setTopLeftPosition (clearButton, 316, 16);
}

void PresetBrowserComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff141416));
    // The area starts 56 pixels down, 16 from the inset plus 40 trimmed.
    paintPlaceholder (g, getLocalBounds().reduced (16).withTrimmedTop (40), getName());
}

void PresetBrowserComponent::actionListenerCallback (const juce::String&)
{
}
