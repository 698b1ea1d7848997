/*
 * Builds the shared preamp view with its tape and tube section switched off.
 */
#include "ModulePreampTracedComponent.h"

ModulePreampTracedComponent::ModulePreampTracedComponent (KestruneProfilerAudioProcessor& processor, bool isPreview,
                                                          const std::string& id)
    : ModulePreampView (processor, isPreview, id, false)
{
}
