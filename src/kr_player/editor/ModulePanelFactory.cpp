/*
 * Turns a module type number into a new panel that the caller owns. Several types share one panel
 * class and differ only in the arguments passed here, so this switch is the place where a type
 * number gets its concrete class. The selector list uses it with the preview flag set to draw its
 * pictures.
 */
#include "ModulePanelFactory.h"

#include "editor/panels/ModuleCommonEq.h"
#include "editor/panels/ModulePreamps.h"
#include "editor/panels/dynamics/ModuleClipper.h"
#include "editor/panels/dynamics/ModuleCompressors.h"
#include "editor/panels/dynamics/ModuleDeesser.h"
#include "editor/panels/dynamics/ModuleGate.h"
#include "editor/panels/dynamics/ModuleLimiterComponent.h"
#include "editor/panels/dynamics/ModuleTransientDesigner.h"
#include "editor/panels/effects/ModuleCassette.h"
#include "editor/panels/effects/ModuleDelayDefaultComponent.h"
#include "editor/panels/effects/ModuleLoFi.h"
#include "editor/panels/effects/ModuleReverbDefaultComponent.h"

std::unique_ptr<IdentifiableModule> createModulePanel (ModuleType type, KestruneProfilerAudioProcessor& processor,
                                                       bool isPreview)
{
    switch (type)
    {
        // Types 0, 5 and 10 are the same equaliser panel; the index 0, 1 or 2 given to forEq
        // chooses the parameters and metadata it works on.
        case 0:
            return std::make_unique<ModuleCommonEq> (processor, isPreview, "Module PreEq Default",
                                                     ModuleCommonEq::EqParamsAndMetadata::forEq (0));
        case 1:
            return std::make_unique<ModulePreamps> (processor, isPreview, "ModulePreamps");
        case 2:
            return std::make_unique<ModuleTransientDesigner> (processor, isPreview, "ModuleTransientShaper");
        case 3:
        // Both compressor types build the same class. The comparison tells them apart: type 3
        // passes false, type 11 passes true.
        case 11:
            return std::make_unique<ModuleCompressors> (processor, isPreview, type == 11, "ModuleCompressors");
        case 4:
            return std::make_unique<ModuleDeesser> (processor, isPreview, "ModuleDeesser");
        case 5:
            return std::make_unique<ModuleCommonEq> (processor, isPreview, "Module PostEq Default",
                                                     ModuleCommonEq::EqParamsAndMetadata::forEq (1));
        // The delay, reverb and limiter panels share their id.
        case 6:
            return std::make_unique<ModuleDelayDefaultComponent> (processor, isPreview, "Modules");
        case 7:
            return std::make_unique<ModuleReverbDefaultComponent> (processor, isPreview, "Modules");
        case 8:
            return std::make_unique<ModuleLimiterComponent> (processor, isPreview, "Modules");
        case 9:
            return std::make_unique<ModuleClipper> (processor, isPreview);
        case 10:
            return std::make_unique<ModuleCommonEq> (processor, isPreview, "Module Eq3 Default",
                                                     ModuleCommonEq::EqParamsAndMetadata::forEq (2));
        case 12:
            return std::make_unique<ModuleLoFi> (processor, isPreview, "ModuleLoFi");
        case 13:
            return std::make_unique<ModuleCassette> (processor, isPreview, "ModuleCassette");
        case 14:
            return std::make_unique<ModuleGate> (processor, isPreview, "ModuleGate");
        // The selector uses the result without a null test, so a type added below
        // ModuleDescriptions::numModuleTypes needs its own case here before its picture can be
        // rendered.
        default:
            return {};
    }
}
