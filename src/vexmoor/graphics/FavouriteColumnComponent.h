#pragma once

#include "graphics/BrowserInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace PresetBrowserUtils
{
/**
    A table cell with one heart: filled while the row's item is a favourite, hidden otherwise (the browser
    shows the outline while the mouse is over the row); a click turns the favourite on or off through the
    browser.
*/
class FavouriteColumnComponent final : public juce::Component
{
public:
    explicit FavouriteColumnComponent (BrowserInterface& browser);
    ~FavouriteColumnComponent() override;

    /** Shows this item: the heart's state is the browser's answer, and the heart is visible only when on. */
    void setRow (int row, const juce::String& key1, const juce::String& key2);

    void resized() override;

    int getRow() const noexcept
    {
        return row;
    }
    const juce::String& getKey1() const noexcept
    {
        return key1;
    }
    const juce::String& getKey2() const noexcept
    {
        return key2;
    }

    juce::DrawableButton button { "favourite button", juce::DrawableButton::ImageFitted };

private:
    BrowserInterface& browser;
    int row = 0;
    juce::String key1, key2;
};
} // namespace PresetBrowserUtils
