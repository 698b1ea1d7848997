#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace Sorvik::juce_ext
{
/** The text button of the module panels that shows a selector's chosen item; drawn with the special font
    and no mouse-over overlay. */
class ModuleTextButton final : public juce::TextButton
{
public:
    ModuleTextButton();

    /** Sets and repaints only when the text differs. */
    void setTextIfChanged (const juce::String& text);
};
} // namespace Sorvik::juce_ext
