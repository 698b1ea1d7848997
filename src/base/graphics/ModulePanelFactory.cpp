/*
 * Maps a module type number to a newly built panel, which the caller owns. The processor and the
 * preview flag go to every panel, and each case adds what its class needs, such as an id string,
 * an EQ description or a flag. Several types share a class and differ only in those extra
 * arguments.
 */
#include "ModulePanelFactory.h"

#include "panels/ModuleCassette.h"
#include "panels/ModuleClipper.h"
#include "panels/ModuleCommonEq.h"
#include "panels/ModuleCompressors.h"
#include "panels/ModuleDeesser.h"
#include "panels/ModuleDelayDefaultComponent.h"
#include "panels/ModuleGate.h"
#include "panels/ModuleLimiterComponent.h"
#include "panels/ModuleLoFi.h"
#include "panels/ModulePreamps.h"
#include "panels/ModuleReverbDefaultComponent.h"
#include "panels/ModuleTransientDesigner.h"

std::unique_ptr<IdentifiableModule> createModulePanel (ModuleType type, KestruneProfilerAudioProcessor& processor,
                                                       bool isPreview)
{
    switch (type)
    {
        case 0:
            // Types 0, 5 and 10 all build a ModuleCommonEq. The number given to forEq counts the
            // EQs as 0, 1 and 2, so it is not the module type.
            return std::make_unique<ModuleCommonEq> (processor, isPreview, "Module PreEq Default",
                                                     ModuleCommonEq::EqParamsAndMetadata::forEq (0));
        case 1:
            return std::make_unique<ModulePreamps> (processor, isPreview, "ModulePreamps");
        case 2:
            return std::make_unique<ModuleTransientDesigner> (processor, isPreview, "ModuleTransientShaper");
        case 3:
        case 11:
            // One class serves both types: the flag is false for type 3 and true for type 11.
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
        // A number without a case gives a null pointer, so a caller has to test the result before
        // using it. A new module type needs its own case above.
        default:
            return {};
    }
}
