#pragma once

#include "IdentifiableModule.h"

#include <memory>

/** The editing panel of a module type, sized to its design size; empty for a type outside 0 to 14. A preview
    panel shows its module switched off and writes nothing to the processor. Message thread only. */
std::unique_ptr<IdentifiableModule> createModulePanel (ModuleType type, KestruneProfilerAudioProcessor& processor,
                                                       bool isPreview);
