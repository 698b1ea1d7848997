#pragma once

#include "program/PluginProcessorInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

/** The processor of the plug-in editor at or above the component, as the exchange's views load into it; null
    for a null component, one outside the editor, or a processor that does not serve the exchange. */
VexmoorPluginInterface::PluginProcessorInterface* findPluginProcessorInterface (juce::Component* component);
