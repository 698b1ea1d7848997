/*
 * Builds a strip of seven icon buttons that starts hidden and passes a click's shape number to
 * onShapeSelected. The click handler neither closes the strip nor changes selectedShape, so both
 * are left to the callback's owner.
 */
#include "EqShapeSelectionMenu.h"

#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

EqShapeSelectionMenu::EqShapeSelectionMenu (KestruneProfilerAudioProcessor& processor, const juce::String& name)
    : Sorvik::juce_ext::AudioApplicationEditor (processor, name)
{
    for (int shape = 0; shape < 7; ++shape)
    {
        auto button = std::make_unique<Sorvik::juce_ext::FilmStripToggleButton> (
            Sorvik::juce_ext::CustomImageCache::getImage ("IconEQShape" + std::to_string (shape) + ".png"), false,
            juce::String());
        button->setClickingTogglesState (false);
        button->setToggleState (false, juce::dontSendNotification);
        // shape is captured by value, so each button keeps its own number; the callback is looked
        // up at click time and may be set after construction.
        button->onClick = [this, shape]
        {
            if (onShapeSelected)
                onShapeSelected (shape);
        };
        button->setSize (21, 21);
        addAndMakeVisible (*button);
        shapeButtons.push_back (std::move (button));
    }

    setVisible (false);
    setDesignSize (152, 18);
    layoutComponents();
}

void EqShapeSelectionMenu::paint (juce::Graphics& g)
{
    Sorvik::juce_ext::CustomImageCache::getImage ("BackgroundEqShapeMenu.png")->drawAt (g, getLocalBounds());
}

void EqShapeSelectionMenu::layoutComponents()
{
    if (ResizeHelper == nullptr)
        return;

    // x is the middle of one of seven equal cells: button 0 gets 10, button 6 gets 141.
    for (std::size_t i = 0; i < shapeButtons.size(); ++i)
        ResizeHelper->setBounds (*shapeButtons[i], static_cast<int> (((float) i + 0.5f) * 152.0f / 7.0f), 9);
}

void EqShapeSelectionMenu::mouseExit (const juce::MouseEvent& event)
{
    // Straight above the strip, y = -8 is still inside the widened bounds, while -11 closes it.
    const auto position = event.getEventRelativeTo (this).getPosition();

    // Leaving sideways or downwards keeps it open: only well above it does it close.
    if (! getLocalBounds().expanded (10).contains (position) && position.y <= -6)
        setVisible (false);
}
