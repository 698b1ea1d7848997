/*
 * Feeds typed changes and the Return key through one callback chain to onSearch, and keeps the
 * progress bar on the clear icon's rectangle.
 */
#include "DiscoverSearchBar.h"

namespace Sorvik::juce_ext
{
DiscoverSearchBar::DiscoverSearchBar (const juce::Drawable*, const juce::Drawable* clearIcon,
                                      const juce::String& placeholder)
    : SearchBarV2 (clearIcon)
{
    setPlaceholder (placeholder, mPlaceholderColour);

    onTextChange = [this]
    {
        if (onSearch)
            onSearch();
    };
    onReturnKey = [this]
    {
        if (onTextChange)
            onTextChange();
    };

    mProgressBar.setColour (juce::ProgressBar::backgroundColourId, findColour (juce::TextEditor::backgroundColourId));
    addChildComponent (mProgressBar);
    mProgressBar.setBounds (mClearIconArea.toNearestInt());
}

void DiscoverSearchBar::resized()
{
    // Runs first because, with a clear button present, it recomputes mClearIconArea, which the
    // progress bar takes below.
    layoutIcon();
    juce::TextEditor::resized();
    mProgressBar.setBounds (mClearIconArea.toNearestInt());
}
} // namespace Sorvik::juce_ext
