/*
 * Draws one of seven preloaded shape icons, chosen by imageIndex, as the whole face of a button.
 * paint hands the live mouse state to paintButton, which combines it with the toggle state to pick
 * the frame and the hover tint.
 */
#include "EqShapeButton.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

EqShapeButton::EqShapeButton()
    : juce::Button ("EqShapeButton")
{
    setClickingTogglesState (false);

    for (int shape = 0; shape < 7; ++shape)
        images.push_back (
            Sorvik::juce_ext::CustomImageCache::getImage ("IconEQShape" + std::to_string (shape) + ".png")->getImage());
}

void EqShapeButton::paint (juce::Graphics& g)
{
    paintButton (g, isOver(), isDown());
}

void EqShapeButton::paintButton (juce::Graphics& g, bool highlighted, bool down)
{
    // An index outside the loaded images leaves the button blank instead of reading past the
    // vector.
    if (images.empty() || imageIndex < 0 || imageIndex >= (int) images.size())
    {
        g.fillAll (juce::Colours::transparentBlack);
        return;
    }

    const auto& image = images[(std::size_t) imageIndex];

    if (! image.isValid())
        return;

    const auto frameHeight = image.getHeight() / 2;
    // For an image 40 pixels high the source starts at row 20 when held or toggled on, otherwise
    // at row 0.
    const auto lower = down || getToggleState();
    g.drawImage (image, 0, 0, getWidth(), getHeight(), 0, lower ? frameHeight : 0, image.getWidth(), frameHeight);

    if (highlighted && ! down)
    {
        g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x33)));
        g.fillRect (getLocalBounds());
    }
}
