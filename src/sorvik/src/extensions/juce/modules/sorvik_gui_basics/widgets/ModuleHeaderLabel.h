#pragma once

#include "AutoResizableLabel.h"

namespace Sorvik::juce_ext
{
/** The centred title of the module panels, named after its text: Inter Bold, 0.1 extra kerning, at
    0.4166667 of its height. Panels change its colour. */
class ModuleHeaderLabel final : public AutoResizableLabel
{
public:
    static constexpr juce::uint32 textColour = 0xff9f9fa2;

    explicit ModuleHeaderLabel (const juce::String& text);
};
} // namespace Sorvik::juce_ext
