#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Sorvik::juce_ext
{
/** A text button laid over a transparent combo box of the same size: a click runs onButtonClick, then opens
    the combo box's popup; a change of the selection runs onSelectionChange. Paints nothing itself. */
class ComboBoxWithButton final : public juce::Component
{
public:
    ComboBoxWithButton();

    void resized() override;

    juce::TextButton button;
    juce::ComboBox comboBox;
    std::function<void()> onButtonClick;
    std::function<void()> onSelectionChange;
};
} // namespace Sorvik::juce_ext
