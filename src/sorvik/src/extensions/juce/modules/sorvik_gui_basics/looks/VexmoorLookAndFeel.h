#pragma once

#include "VexmoorLookAndFeelImpl.h"
#include "core/containers/Singleton.h"

namespace Sorvik::juce_ext
{
/** The look of the exchange browser as a whole (its main view, the search filter buttons, the profile editor).
    One instance, made on first use and destroyed at process exit. */
class VexmoorLookAndFeel : public VexmoorLookAndFeelImpl, public Sorvik::Singleton<VexmoorLookAndFeel>
{
public:
    static VexmoorLookAndFeel& getInstance();
};
} // namespace Sorvik::juce_ext
