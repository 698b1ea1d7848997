#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace Sorvik::juce_ext
{
/** A combo box that runs its click callback each time its popup is about to show. */
class ComboBoxWithClickCallback final : public juce::ComboBox
{
public:
    explicit ComboBoxWithClickCallback (const juce::String& name = {});

    void showPopup() override;

    std::function<void()> onClick;
};
} // namespace Sorvik::juce_ext
