#pragma once

#include "AutoResizableLabel.h"

namespace Sorvik::juce_ext
{
/** The centred caption of the module panels: Inter Bold, 0.05 extra kerning, at 0.5666667 of its height. */
class CustomModuleGUILabel final : public AutoResizableLabel
{
public:
    static constexpr juce::uint32 textColour = 0xff9f9fa2;

    explicit CustomModuleGUILabel (const juce::String& text);
};
} // namespace Sorvik::juce_ext
