#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace Sorvik::juce_ext
{
class ModuleTextLookAndFeel;

/** The text button of the module panels that shows a selector's chosen item; drawn with the special font
    and no mouse-over overlay. */
class ModuleTextButton final : public juce::TextButton
{
public:
    ModuleTextButton();
    ~ModuleTextButton() override;

    /** Sets and repaints only when the text differs. */
    void setTextIfChanged (const juce::String& text);

private:
    std::shared_ptr<ModuleTextLookAndFeel> look;
};
} // namespace Sorvik::juce_ext
