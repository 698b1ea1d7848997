#pragma once

#include "FontsLookAndFeel.h"

namespace Sorvik::juce_ext
{
/** The process-wide look of the small popups (the update view): white link text, grey version labels. The
    exchange's looks build on it (VexmoorLookAndFeelImpl). */
class ActivationComponentsLookAndFeel : public FontsLookAndFeel
{
public:
    static constexpr juce::uint32 linkTextColour = 0xffffffff;
    static constexpr juce::uint32 versionTextColour = 0xff959595;

    ActivationComponentsLookAndFeel();

    static ActivationComponentsLookAndFeel& getInstance();
};
} // namespace Sorvik::juce_ext
