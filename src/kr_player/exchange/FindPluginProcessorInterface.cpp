/*
 * Climbs from a component to its plug-in editor, then casts that editor's processor to the
 * exchange's interface, giving null if either step fails.
 */
#include "FindPluginProcessorInterface.h"

#include "ExchangeAlerts.h"
#include "editor/PluginEditor.h"

VexmoorPluginInterface::PluginProcessorInterface* findPluginProcessorInterface (juce::Component* component)
{
    auto* editor = ExchangeAlerts::findEditor (component);
    if (editor == nullptr)
        return nullptr;

    return dynamic_cast<VexmoorPluginInterface::PluginProcessorInterface*> (editor->getAudioProcessor());
}
