#pragma once

#include "ActivationComponentsLookAndFeel.h"

namespace Sorvik::juce_ext
{
/** The common base of the exchange's looks and of the alerts' look: it draws exactly as the popup look below it,
    so every exchange view and alert shares one colour set and the Inter faces. */
class VexmoorLookAndFeelImpl : public ActivationComponentsLookAndFeel
{
};
} // namespace Sorvik::juce_ext
