/*
 * Ties the heart in a table cell to the browser, which holds the real state. setRow stores the
 * item and asks the browser whether it is a favourite; a click sends the stored item back with the
 * button's new state.
 */
#include "graphics/FavouriteColumnComponent.h"

namespace PresetBrowserUtils
{
FavouriteColumnComponent::FavouriteColumnComponent (BrowserInterface& browserToUse)
    : browser (browserToUse)
{
    addAndMakeVisible (button);
    // JUCE has flipped the toggle state by the time onClick runs.
    button.onClick = [this] { browser.setFavourite (row, key1, key2, button.getToggleState(), true); };
    button.setEdgeIndent (0);
    button.setClickingTogglesState (true);
    button.setWantsKeyboardFocus (false);
}

FavouriteColumnComponent::~FavouriteColumnComponent() = default;

void FavouriteColumnComponent::setRow (int newRow, const juce::String& newKey1, const juce::String& newKey2)
{
    row = newRow;
    key1 = newKey1;
    key2 = newKey2;
    // Without dontSendNotification, merely showing another row could run onClick and write the
    // favourite back to the browser.
    button.setToggleState (browser.isFavourite (row, key1, key2), juce::dontSendNotification);
    button.setVisible (button.getToggleState());
}

void FavouriteColumnComponent::resized()
{
    const auto area = getLocalBounds().reduced (4);
    button.setBounds (area.withWidth (juce::jmax (0, area.getWidth())).withHeight (juce::jmax (0, area.getHeight())));
}
} // namespace PresetBrowserUtils
