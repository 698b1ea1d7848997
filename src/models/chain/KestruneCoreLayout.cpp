/*
 * Defines the core's control surface: a name, default and range for each parameter index, the
 * translation from core indices to the modules' own indices, and the metadata keys with their
 * starting values. The data sits in constant tables, and the functions below copy them into the
 * component and the binders they are given, keeping no state between calls. apply runs the steps
 * in their fixed order: most bindings, the parameters, the limiter's bindings, then the metadata.
 * The tables are joined by number alone, so a change to the order of one has to be carried through
 * to the others.
 */
#include "KestruneCoreLayout.h"

#include "KestruneModuleKeys.h"

namespace Sorvik
{
namespace
{
// A row stores no index, because its place in the table is the index. Inserting or removing a row
// in the middle therefore shifts all later parameters away from the numbers written in bindingRuns
// and limiterRun. New parameters fit at the end, together with a higher numParameters.
struct ParameterDefinition
{
    // Handed to addParameter as it stands. Nothing in the binding code looks at it, so a row's
    // name and its target module are connected only through the index.
    const char* name;
    // Every row keeps this between 0 and 1, including the one parameter whose range is wider.
    float defaultValue;
};

// One row per index, 0 to 228. The shortened names ("SideChainFilt", "SideChainF") are the stored names.
constexpr ParameterDefinition parameters[] = {
    // Enables (0-6)
    { "Status", 1.0f },
    { "PreEq Status", 1.0f },
    { "Preamp Status", 1.0f },
    { "Compressor Status", 1.0f },
    { "TransientDesigner Status", 0.0f },
    { "Deesser Status", 0.0f },
    { "PostEq Status", 1.0f },
    // PreEq (7-29)
    { "PreEq HPStatus", 1.0f },
    { "PreEq HPSolo", 0.0f },
    { "PreEq HPFrequency", 0.0f },
    { "PreEq HPSlope", 0.0f },
    { "PreEq Band1Status", 1.0f },
    { "PreEq Band1Solo", 0.0f },
    { "PreEq Band1Frequency", 0.5f },
    { "PreEq Band1Gain", 0.5f },
    { "PreEq Band1Bandwidth", 0.5f },
    { "PreEq Band2Status", 1.0f },
    { "PreEq Band2Solo", 0.0f },
    { "PreEq Band2Frequency", 0.5f },
    { "PreEq Band2Gain", 0.5f },
    { "PreEq Band2Bandwidth", 0.5f },
    { "PreEq Band3Status", 1.0f },
    { "PreEq Band3Solo", 0.0f },
    { "PreEq Band3Frequency", 0.5f },
    { "PreEq Band3Gain", 0.5f },
    { "PreEq Band3Bandwidth", 0.5f },
    { "PreEq LPStatus", 1.0f },
    { "PreEq LPSolo", 0.0f },
    { "PreEq LPFrequency", 1.0f },
    { "PreEq LPSlope", 0.0f },
    // Preamp (30-36)
    { "Preamp Drive", 0.5f },
    { "Preamp Bass", 0.5f },
    { "Preamp Mids", 0.5f },
    { "Preamp Treble", 0.5f },
    { "Preamp TubeMix", 0.5f },
    { "Preamp TapeMix", 0.5f },
    { "Preamp Level", 0.5f },
    // Compressor (37-49)
    { "Compressor InputLevel", 0.5f },
    { "Compressor Threshold", 0.5f },
    { "Compressor Ratio", 0.5f },
    { "Compressor Attack", 0.5f },
    { "Compressor Release", 0.5f },
    { "Compressor Knee", 0.0f },
    { "Compressor AutoRelease", 0.0f },
    { "Compressor SideChainFilter", 0.0f },
    { "Compressor OutputLevel", 0.5f },
    { "Compressor AutoMakeupGain", 0.0f },
    { "Compressor AutoMakeupOffset", 1.0f },
    { "Compressor Mix", 1.0f },
    { "Compressor StereoLink", 1.0f },
    // TransientDesigner (50-56)
    { "TransientDesigner OutputGain", 0.5f },
    { "TransientDesigner Attack", 0.5f },
    { "TransientDesigner Sustain", 0.5f },
    { "TransientDesigner SidechainOn", 0.0f },
    { "TransientDesigner SidechainFreq", 0.11468813f },
    { "TransientDesigner Limiter", 0.0f },
    { "TransientDesigner Bandpass", 1.0f },
    // Deesser (57-63)
    { "Deesser OutputGain", 0.5f },
    { "Deesser Threshold", 1.0f },
    { "Deesser Mix", 1.0f },
    { "Deesser Frequency", 0.36170211f },
    { "Deesser Listen", 0.0f },
    { "Deesser Wideband", 0.0f },
    { "Deesser Bandpass", 0.0f },
    // PostEq (64-86)
    { "PostEq HPStatus", 1.0f },
    { "PostEq HPSolo", 0.0f },
    { "PostEq HPFrequency", 0.5f },
    { "PostEq HPSlope", 0.0f },
    { "PostEq Band1Status", 1.0f },
    { "PostEq Band1Solo", 0.0f },
    { "PostEq Band1Frequency", 0.5f },
    { "PostEq Band1Gain", 0.5f },
    { "PostEq Band1Bandwidth", 0.5f },
    { "PostEq Band2Status", 1.0f },
    { "PostEq Band2Solo", 0.0f },
    { "PostEq Band2Frequency", 0.5f },
    { "PostEq Band2Gain", 0.5f },
    { "PostEq Band2Bandwidth", 0.5f },
    { "PostEq Band3Status", 1.0f },
    { "PostEq Band3Solo", 0.0f },
    { "PostEq Band3Frequency", 0.5f },
    { "PostEq Band3Gain", 0.5f },
    { "PostEq Band3Bandwidth", 0.5f },
    { "PostEq LPStatus", 1.0f },
    { "PostEq LPSolo", 0.0f },
    { "PostEq LPFrequency", 1.0f },
    { "PostEq LPSlope", 0.0f },
    // Compressor, continued (87-91)
    { "CompressorSmoothingParam", 0.0f },
    { "CompressorInvRatioAttackFF", 1.0f },
    { "CompressorInvRatioAttackFB", 0.0f },
    { "CompressorInvRatioReleaseFF", 1.0f },
    { "CompressorInvRatioReleaseFB", 0.0f },
    // CompressorCaptra (92-97)
    { "CompressorCaptra Ratio", 0.5f },
    { "CompressorCaptra Attack", 0.5f },
    { "CompressorCaptra Release", 0.5f },
    { "CompressorCaptra Knee", 0.0f },
    { "CompressorCaptra SideChainFilt", 0.0f },
    { "CompressorCaptra Mix", 1.0f },
    // CompressorTraceModel (98-103)
    { "CompressorTraceModel Ratio", 0.5f },
    { "CompressorTraceModel Attack", 0.5f },
    { "CompressorTraceModel Release", 0.5f },
    { "CompressorTraceModel Knee", 0.0f },
    { "CompressorTraceModel SideChainF", 0.0f },
    { "CompressorTraceModel Mix", 1.0f },
    // PreLimiter (104)
    { "PreLimiter OutputLevel", 0.5f },
    // Delay and reverb enables (105-106)
    { "Delay Status", 0.0f },
    { "Reverb Status", 0.0f },
    // Delay (107-116)
    { "Delay Mix", 0.5f },
    { "Delay Time", 0.5f },
    { "Delay Tempo", 0.5f },
    { "Delay Bpm Sync", 0.0f },
    { "Delay Feedback", 0.5f },
    { "Delay HPF", 0.0f },
    { "Delay LPF", 1.0f },
    { "Delay Modulation Factor", 0.0f },
    { "Delay Modulation Rate", 0.5f },
    { "Delay Ping Pong Mode", 0.5f },
    // Reverb (117-123)
    { "Reverb Mix", 0.5f },
    { "Reverb PreDelay", 0.0f },
    { "Reverb Decay", 0.5f },
    { "Reverb HPF", 0.0f },
    { "Reverb LPF", 1.0f },
    { "Reverb Modulation Factor", 0.0f },
    { "Reverb Modulation Rate", 0.5f },
    // Limiter (124-129)
    { "Limiter Status", 1.0f },
    { "Limiter Threshold", 0.5f },
    { "Limiter Release", 0.5f },
    { "Limiter LookAhead", 0.0f },
    { "Limiter Ceiling", 0.5f },
    { "Limiter StereoLink", 0.5f },
    // Clipper (130-133)
    { "Clipper Status", 0.0f },
    { "Clipper Ceiling", 1.0f },
    { "Clipper Softness", 0.0f },
    { "Clipper OutputGain", 0.25f },
    // Eq3 (134-157)
    { "Eq3 Status", 1.0f },
    { "Eq3 HPStatus", 1.0f },
    { "Eq3 HPSolo", 0.0f },
    { "Eq3 HPFrequency", 0.0f },
    { "Eq3 HPSlope", 0.0f },
    { "Eq3 Band1Status", 1.0f },
    { "Eq3 Band1Solo", 0.0f },
    { "Eq3 Band1Frequency", 0.5f },
    { "Eq3 Band1Gain", 0.5f },
    { "Eq3 Band1Bandwidth", 0.5f },
    { "Eq3 Band2Status", 1.0f },
    { "Eq3 Band2Solo", 0.0f },
    { "Eq3 Band2Frequency", 0.5f },
    { "Eq3 Band2Gain", 0.5f },
    { "Eq3 Band2Bandwidth", 0.5f },
    { "Eq3 Band3Status", 1.0f },
    { "Eq3 Band3Solo", 0.0f },
    { "Eq3 Band3Frequency", 0.5f },
    { "Eq3 Band3Gain", 0.5f },
    { "Eq3 Band3Bandwidth", 0.5f },
    { "Eq3 LPStatus", 1.0f },
    { "Eq3 LPSolo", 0.0f },
    { "Eq3 LPFrequency", 1.0f },
    { "Eq3 LPSlope", 0.0f },
    // Compressor2 (158-176)
    { "Compressor2 Status", 1.0f },
    { "Compressor2 InputLevel", 0.5f },
    { "Compressor2 Threshold", 0.5f },
    { "Compressor2 Ratio", 0.5f },
    { "Compressor2 Attack", 0.5f },
    { "Compressor2 Release", 0.5f },
    { "Compressor2 Knee", 0.0f },
    { "Compressor2 AutoRelease", 0.0f },
    { "Compressor2 SideChainFilter", 0.0f },
    { "Compressor2 OutputLevel", 0.5f },
    { "Compressor2 AutoMakeupGain", 0.0f },
    { "Compressor2 AutoMakeupOffset", 1.0f },
    { "Compressor2 Mix", 1.0f },
    { "Compressor2 StereoLink", 1.0f },
    { "Compressor2SmoothingParam", 0.0f },
    { "Compressor2InvRatioAttackFF", 1.0f },
    { "Compressor2InvRatioAttackFB", 0.0f },
    { "Compressor2InvRatioReleaseFF", 1.0f },
    { "Compressor2InvRatioReleaseFB", 0.0f },
    // Compressor2Captra (177-182)
    { "Compressor2Captra Ratio", 0.5f },
    { "Compressor2Captra Attack", 0.5f },
    { "Compressor2Captra Release", 0.5f },
    { "Compressor2Captra Knee", 0.0f },
    { "Compressor2Captra SideChainFilt", 0.0f },
    { "Compressor2Captra Mix", 1.0f },
    // Compressor2TraceModel (183-188)
    { "Compressor2TraceModel Ratio", 0.5f },
    { "Compressor2TraceModel Attack", 0.5f },
    { "Compressor2TraceModel Release", 0.5f },
    { "Compressor2TraceModel Knee", 0.0f },
    { "Compressor2TraceModel SideChainF", 0.0f },
    { "Compressor2TraceModel Mix", 1.0f },
    // EQ shapes and slopes (189-206)
    { "PreEq Band1Shape", 1.0f },
    { "PreEq Band2Shape", 1.0f },
    { "PreEq Band3Shape", 1.0f },
    { "PostEq Band1Shape", 1.0f },
    { "PostEq Band2Shape", 1.0f },
    { "PostEq Band3Shape", 1.0f },
    { "PreEq Band1Slope", 0.0f },
    { "PreEq Band2Slope", 0.0f },
    { "PreEq Band3Slope", 0.0f },
    { "PostEq Band1Slope", 0.0f },
    { "PostEq Band2Slope", 0.0f },
    { "PostEq Band3Slope", 0.0f },
    { "Eq3 Band1Shape", 1.0f },
    { "Eq3 Band2Shape", 1.0f },
    { "Eq3 Band3Shape", 1.0f },
    { "Eq3 Band1Slope", 0.0f },
    { "Eq3 Band2Slope", 0.0f },
    { "Eq3 Band3Slope", 0.0f },
    // LoFi (207-213)
    { "LoFi Status", 1.0f },
    { "LoFi Quality", 1.0f },
    { "LoFi Anti-Aliasing", 0.5f },
    { "LoFi Bits", 1.0f },
    { "LoFi Resolution", 0.0f },
    { "LoFi Resolution Type", 0.0f },
    { "LoFi Mix", 1.0f },
    // Cassette (214-221)
    { "Cassette Status", 1.0f },
    { "Cassette Drive", 0.0f },
    { "Cassette Tension", 0.0f },
    { "Cassette Wow", 0.0f },
    { "Cassette Flutter", 0.0f },
    { "Cassette Warble Status", 0.0f },
    { "Cassette Age", 1.0f },
    { "Cassette Hiss", 0.0f },
    // Gate (222-228)
    { "Gate Status", 0.0f },
    { "Gate Attack", 0.0f },
    { "Gate Hold", 0.056224901f },
    { "Gate Release", 0.049998097f },
    { "Gate Threshold", 0.5f },
    { "Gate Range", 0.5f },
    { "Gate In Sidechain HP Cutoff", 0.0f },
};

// Ties the row count to the count registerParameters loops over, so a lost or extra row stops the
// build rather than letting the loop read past the table or skip a row. It checks the count only:
// two swapped rows still compile, and each index would then register the other's name and default.
static_assert (std::size (parameters) == KestruneCoreLayout::numParameters);

// Core indices first to last bind to module indices starting at moduleFirst.
struct BindingRun
{
    // Selects the element of Binders that receives the run. Several runs may name the same binder,
    // and each adds its own indices to it.
    KestruneCoreLayout::Binder binder;
    int coreFirst;
    // Inclusive, so a run of one parameter repeats its number, as in 43 to 43.
    int coreLast;
    // It is 0 only for the LoFi, cassette and gate runs, which begin with the module's own Status
    // parameter: core index 207 becomes LoFi index 0. The Status parameters of the other modules
    // are in no run; the clipper's is 130, and its run starts at 131 with module index 1.
    int moduleFirst;
};

// A module needs several runs where its parameters are not adjacent. All three EQs end with the
// same numbering: 1 to 23 for the main controls, 24 to 26 for shapes, 27 to 29 for slopes. Eq3
// gets the last six from one run (201 to 206), while PreEq needs two because PostEq's shapes lie
// between its own. The model, Captra and TraceModel compressor binders all address module indices
// 3 to 7, from different core parameters. Indices in no run, such as the compressor mixes 48, 97
// and 103 or the delay and reverb block 105 to 123, get no binding here.
constexpr BindingRun bindingRuns[] = {
    { KestruneCoreLayout::preEqBinder, 7, 29, 1 },
    { KestruneCoreLayout::preEqBinder, 189, 191, 24 },
    { KestruneCoreLayout::preEqBinder, 195, 197, 27 },
    { KestruneCoreLayout::eq3Binder, 135, 157, 1 },
    { KestruneCoreLayout::eq3Binder, 201, 206, 24 },
    { KestruneCoreLayout::preampBinder, 30, 36, 1 },
    { KestruneCoreLayout::compressorBinder, 37, 38, 1 },
    { KestruneCoreLayout::compressorBinder, 43, 43, 8 },
    { KestruneCoreLayout::compressorBinder, 45, 45, 9 },
    { KestruneCoreLayout::compressorBinder, 46, 47, 13 },
    { KestruneCoreLayout::compressorBinder, 49, 49, 12 },
    { KestruneCoreLayout::compressorBinder, 87, 91, 15 },
    { KestruneCoreLayout::compressorModelBinder, 39, 42, 3 },
    { KestruneCoreLayout::compressorModelBinder, 44, 44, 7 },
    { KestruneCoreLayout::compressorCaptraBinder, 92, 96, 3 },
    { KestruneCoreLayout::compressorTraceModelBinder, 98, 102, 3 },
    { KestruneCoreLayout::compressor2Binder, 159, 160, 1 },
    { KestruneCoreLayout::compressor2Binder, 165, 165, 8 },
    { KestruneCoreLayout::compressor2Binder, 167, 167, 9 },
    { KestruneCoreLayout::compressor2Binder, 168, 169, 13 },
    { KestruneCoreLayout::compressor2Binder, 171, 171, 12 },
    { KestruneCoreLayout::compressor2Binder, 172, 176, 15 },
    { KestruneCoreLayout::compressor2ModelBinder, 161, 164, 3 },
    { KestruneCoreLayout::compressor2ModelBinder, 166, 166, 7 },
    { KestruneCoreLayout::compressor2CaptraBinder, 177, 181, 3 },
    { KestruneCoreLayout::compressor2TraceModelBinder, 183, 187, 3 },
    { KestruneCoreLayout::transientDesignerBinder, 50, 56, 1 },
    { KestruneCoreLayout::deesserBinder, 57, 63, 1 },
    { KestruneCoreLayout::postEqBinder, 64, 86, 1 },
    { KestruneCoreLayout::postEqBinder, 192, 194, 24 },
    { KestruneCoreLayout::postEqBinder, 198, 200, 27 },
    { KestruneCoreLayout::clipperBinder, 131, 133, 1 },
    { KestruneCoreLayout::lofiBinder, 207, 213, 0 },
    { KestruneCoreLayout::cassetteBinder, 214, 221, 0 },
    { KestruneCoreLayout::gateBinder, 222, 228, 0 },
};

// Filled after the parameters are registered; kept apart so the order of the chain's constructor holds.
constexpr BindingRun limiterRun { KestruneCoreLayout::limiterBinder, 125, 129, 1 };

// Keeps the distance from the start of the run equal on both sides. The run from 189 to 191 with
// moduleFirst 24 binds 189 to 24, 190 to 25 and 191 to 26. Nothing is checked here, so runs of one
// binder must not overlap in their core indices.
void bindRun (KestruneCoreLayout::Binders& binders, const BindingRun& run)
{
    // The comparison includes coreLast; with a plain "less than", one-parameter runs would bind
    // nothing and longer ones would lose their last control.
    for (int core = run.coreFirst; core <= run.coreLast; ++core)
        binders[(std::size_t) run.binder].bind (core, run.moduleFirst + core - run.coreFirst);
}

// Registration order of the metadata, which is also the order of `KestruneChainOrder::Module` for the positions.
const std::string* const positionKeys[] = {
    &KestruneModuleKeys::ModulePositionEq1,
    &KestruneModuleKeys::ModulePositionColor,
    &KestruneModuleKeys::ModulePositionTransientShaper,
    &KestruneModuleKeys::ModulePositionCompressor,
    &KestruneModuleKeys::ModulePositionDeesser,
    &KestruneModuleKeys::ModulePositionEq2,
    &KestruneModuleKeys::ModulePositionDelay,
    &KestruneModuleKeys::ModulePositionReverb,
    &KestruneModuleKeys::ModulePositionLimiter,
    &KestruneModuleKeys::ModulePositionClipper,
    &KestruneModuleKeys::ModulePositionEq3,
    &KestruneModuleKeys::ModulePositionCompressor2,
    &KestruneModuleKeys::ModulePositionLofi,
    &KestruneModuleKeys::ModulePositionCassette,
    &KestruneModuleKeys::ModulePositionGate,
};

// Covers the lookups in registerMetadata and positionKey for module numbers below
// numModulePositions. The order of the keys is not checked and has to follow the module enum by
// hand.
static_assert (std::size (positionKeys) == KestruneCoreLayout::numModulePositions);

// Indexed by the same module number as positionKeys, so it needs one entry per key. Eq1 to the
// limiter start at 1 to 9 in enum order; the clipper, Eq3, the second compressor, LoFi, cassette
// and gate all start at 0, so default positions are not unique. They are integers, the only form
// the core accepts for a changed position.
constexpr int defaultPositions[] = { 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 0, 0, 0, 0, 0 };
} // namespace

// Both arguments are filled in place and nothing is returned. It is meant to run once per
// component, since a second call would register every parameter and metadata key again.
void KestruneCoreLayout::apply (ProgrammableComponent& component, Binders& binders)
{
    bindAllButLimiter (binders);
    registerParameters (component);
    // Has to stay behind registerParameters: while the parameters are being registered, the
    // limiter's indices 125 to 129 have no binding from here, unlike those of the modules bound
    // above.
    bindLimiter (binders);
    registerMetadata (component);
}

// Needs only the binders, not the component, so it can run before any parameter exists.
void KestruneCoreLayout::bindAllButLimiter (Binders& binders)
{
    for (const auto& run : bindingRuns)
        bindRun (binders, run);
}

// Binds core indices 125 to 129 to limiter indices 1 to 5. The limiter's Status, 124, stays
// outside the run.
void KestruneCoreLayout::bindLimiter (Binders& binders)
{
    bindRun (binders, limiterRun);
}

// Registers in ascending index order, taking the name and default from the table and the range
// from rangeOf.
void KestruneCoreLayout::registerParameters (ProgrammableComponent& component)
{
    for (int index = 0; index < numParameters; ++index)
        component.addParameter (index, parameters[index].name, rangeOf (index), parameters[index].defaultValue);
}

// Adds the four text entries first and the positions after them, so the position of module m is
// entry 4 + m, counted from 0, among those added here.
void KestruneCoreLayout::registerMetadata (ProgrammableComponent& component)
{
    component.addMetadata (KestruneModuleKeys::CaptraSaturationDescription, "");
    component.addMetadata (KestruneModuleKeys::MatchingEq, "");
    component.addMetadata (KestruneModuleKeys::DelayModel, "");
    component.addMetadata (KestruneModuleKeys::ReverbModel, "");

    // Key and default are paired by module number: module 8 pairs the limiter's key with 9, and
    // module 9 pairs the clipper's key with 0.
    for (int module = 0; module < numModulePositions; ++module)
        component.addMetadata (*positionKeys[module], defaultPositions[module]);
}

// Gives one parameter a range of its own; an index without a special case, even one outside the
// table, gets the default range.
ProgrammableComponent::Range KestruneCoreLayout::rangeOf (int index)
{
    ProgrammableComponent::Range range;

    if (index == Index::preLimiterOutputLevel)
    {
        // Symmetric around zero, so the middle of the range is 0.
        range.min = -18.0f;
        range.max = 18.0f;
    }

    return range;
}

// Returns a reference to the shared key string, not a copy. The module number is not checked and
// must be from 0 to numModulePositions - 1.
const std::string& KestruneCoreLayout::positionKey (int module)
{
    return *positionKeys[module];
}
} // namespace Sorvik
