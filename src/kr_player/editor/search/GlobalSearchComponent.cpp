/*
 * Sets up a search box in design units and turns them into pixels with the inherited scale factor.
 * The design size starts collapsed, and closing the results returns to it. The field spans the
 * full width at the scaled collapsed height, however tall the component itself is.
 */
#include "GlobalSearchComponent.h"

GlobalSearchComponent::GlobalSearchComponent (const juce::String& name)
{
    setName (name);
    searchField.setTextToShowWhenEmpty ("Quick search...", juce::Colour (0xffb7b7b7));
    searchField.getProperties().set ("MenuIsOpen", "false");
    searchField.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff2a2a2a));
    searchField.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xff3f3f3f));
    searchField.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0xfffd9536));
    searchField.setColour (juce::TextEditor::textColourId, juce::Colour (0xfffcfcfc));
    addAndMakeVisible (searchField);
    mUnscaledWidth = designWidth;
    mUnscaledHeight = collapsedHeight;
}

void GlobalSearchComponent::setLayoutProportions (double field, double filterBar)
{
    fieldProportion = field;
    filterBarProportion = filterBar;
    resized();
}

void GlobalSearchComponent::hideResults()
{
    mUnscaledWidth = designWidth;
    mUnscaledHeight = collapsedHeight;
    // The casts drop fractions: at a scale of 1.5 and the default height of 30, the box becomes
    // 1021 by 45 pixels.
    setSizeInPixels (static_cast<int> (designWidth * mScaleFactor), static_cast<int> (collapsedHeight * mScaleFactor));
}

void GlobalSearchComponent::resized()
{
    searchField.setBounds (0, 0, getWidth(), static_cast<int> (collapsedHeight * mScaleFactor));
}

void GlobalSearchComponent::paint (juce::Graphics&)
{
}
