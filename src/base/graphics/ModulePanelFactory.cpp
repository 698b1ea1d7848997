#include "ModulePanelFactory.h"

#include "ModuleBasicPanel.h"
#include "panels/ModuleCassette.h"
#include "panels/ModuleClipper.h"
#include "panels/ModuleCommonEq.h"
#include "panels/ModuleDeesser.h"
#include "panels/ModuleDelayDefaultComponent.h"
#include "panels/ModuleGate.h"
#include "panels/ModuleLimiterComponent.h"
#include "panels/ModuleLoFi.h"
#include "panels/ModulePreamps.h"
#include "panels/ModuleReverbDefaultComponent.h"
#include "panels/ModuleTransientDesigner.h"

#include <array>

namespace
{
// Index = module type. The delay, reverb and limiter panels share their id.
constexpr std::array<ModuleBasicPanel::Look, ModuleDescriptions::numModuleTypes> looks { {
    { "Module PreEq Default", "EQ1", "ModuleEqDark.png" },
    { "ModulePreamps", "COLOR", "ModuleColorDark.png" },
    { "ModuleTransientShaper", "SHAPER", "ModuleTransientDark.png" },
    { "ModuleCompressors", "COMPRESSOR", "ModuleCompressorDark.png" },
    { "ModuleDeesser", "DEESSER", "ModuleDeesserDark.png" },
    { "Module PostEq Default", "EQ2", "ModuleEqDark.png" },
    { "Modules", "DELAY", "ModuleDelayDark.png" },
    { "Modules", "REVERB", "ModuleReverbDark.png" },
    { "Modules", "LIMITER", "ModuleLimiterDark.png" },
    { "ModuleClipper", "CLIPPER", "ModuleClipperDark.png" },
    { "Module Eq3 Default", "EQ3", "ModuleEqDark.png" },
    { "ModuleCompressors", "COMPRESSOR 2", "ModuleCompressorDark.png" },
    { "ModuleLoFi", "LOFI", "ModuleLoFiDark.png" },
    { "ModuleCassette", "CASSETTE", "ModuleCassetteDark.png" },
    { "ModuleGate", "GATE", "ModuleGateDark.png" },
} };
} // namespace

std::unique_ptr<IdentifiableModule> createModulePanel (ModuleType type, KestruneProfilerAudioProcessor& processor,
                                                       bool isPreview)
{
    if (type < 0 || type >= ModuleDescriptions::numModuleTypes)
        return {};

    if (type == 0 || type == 5 || type == 10)
        return std::make_unique<ModuleCommonEq> (processor, isPreview, looks[static_cast<size_t> (type)].moduleId,
                                                 ModuleCommonEq::EqParamsAndMetadata::forEq (type / 5));
    if (type == 1)
        return std::make_unique<ModulePreamps> (processor, isPreview, "ModulePreamps");
    if (type == 6)
        return std::make_unique<ModuleDelayDefaultComponent> (processor, isPreview, "Modules");
    if (type == 7)
        return std::make_unique<ModuleReverbDefaultComponent> (processor, isPreview, "Modules");
    if (type == 12)
        return std::make_unique<ModuleLoFi> (processor, isPreview, "ModuleLoFi");
    if (type == 13)
        return std::make_unique<ModuleCassette> (processor, isPreview, "ModuleCassette");
    if (type == 2)
        return std::make_unique<ModuleTransientDesigner> (processor, isPreview, "ModuleTransientShaper");
    if (type == 4)
        return std::make_unique<ModuleDeesser> (processor, isPreview, "ModuleDeesser");
    if (type == 8)
        return std::make_unique<ModuleLimiterComponent> (processor, isPreview, "Modules");
    if (type == 9)
        return std::make_unique<ModuleClipper> (processor, isPreview);
    if (type == 14)
        return std::make_unique<ModuleGate> (processor, isPreview, "ModuleGate");

    return std::make_unique<ModuleBasicPanel> (processor, isPreview, type, looks[static_cast<size_t> (type)]);
}
