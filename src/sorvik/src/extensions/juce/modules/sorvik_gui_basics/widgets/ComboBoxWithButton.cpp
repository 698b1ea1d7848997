/*
 * Puts a button over an invisible combo box and forwards the events of both to the owner's
 * callbacks. The button is added last, so it lies on top and takes the clicks.
 */
#include "ComboBoxWithButton.h"

namespace Sorvik::juce_ext
{
ComboBoxWithButton::ComboBoxWithButton()
{
    button.getProperties().set ("DisableMouseOverlay", "true");
    comboBox.setAlpha (0.0f);
    addAndMakeVisible (comboBox);
    addAndMakeVisible (button);

    button.onClick = [this]
    {
        if (onButtonClick)
            onButtonClick();

        comboBox.showPopup();
    };
    comboBox.onChange = [this]
    {
        if (onSelectionChange)
            onSelectionChange();
    };
}

void ComboBoxWithButton::resized()
{
    comboBox.setBounds (getLocalBounds());
    button.setBounds (getLocalBounds());
}
} // namespace Sorvik::juce_ext
