#pragma once

#include "core/parameters/ParameterBinder.h"
#include "core/parameters/ProgrammableComponent.h"

#include <array>
#include <string>

namespace Sorvik
{
/**
    The module chain's own program layout: 229 normalised parameters, 19 metadata entries (four texts and the
    fifteen module positions) and the 19 binders that translate a chain parameter index into the index of the
    module or model it drives.

    This is the stored form of the chain's programs, so names, indices and defaults never change. It is a list
    of its own, distinct from the capture add-on's layout (`CaptraApplicationDescriptor`), with which it shares
    names but not indices.
*/
class KestruneCoreLayout
{
public:
    static constexpr int numParameters = 229;
    static constexpr int numMetadataEntries = 19;
    static constexpr int numBinders = 19;
    static constexpr int numModulePositions = 15;

    /** Element k of the chain's `binders`. */
    enum Binder : int
    {
        preEqBinder,
        eq3Binder,
        preampBinder,
        compressorBinder,
        compressorModelBinder,
        compressorCaptraBinder,
        compressorTraceModelBinder,
        compressor2Binder,
        compressor2ModelBinder,
        compressor2CaptraBinder,
        compressor2TraceModelBinder,
        transientDesignerBinder,
        deesserBinder,
        postEqBinder,
        limiterBinder,
        clipperBinder,
        lofiBinder,
        cassetteBinder,
        gateBinder
    };

    /** The chain parameters its dispatch handles itself rather than through a binder. */
    struct Index
    {
        enum : int
        {
            status = 0,
            preEqStatus = 1,
            preampStatus = 2,
            compressorStatus = 3,
            transientDesignerStatus = 4,
            deesserStatus = 5,
            postEqStatus = 6,
            compressorMix = 48,
            compressorCaptraMix = 97,
            compressorTraceModelMix = 103,
            preLimiterOutputLevel = 104,
            delayStatus = 105,
            reverbStatus = 106,
            delayMix = 107,
            delayTime = 108,
            delayTempo = 109,
            delayBpmSync = 110,
            delayFeedback = 111,
            delayHpf = 112,
            delayLpf = 113,
            delayModulationFactor = 114,
            delayModulationRate = 115,
            delayPingPongMode = 116,
            reverbMix = 117,
            reverbPreDelay = 118,
            reverbDecay = 119,
            reverbHpf = 120,
            reverbLpf = 121,
            reverbModulationFactor = 122,
            reverbModulationRate = 123,
            limiterStatus = 124,
            clipperStatus = 130,
            eq3Status = 134,
            compressor2Status = 158,
            compressor2Mix = 170,
            compressor2CaptraMix = 182,
            compressor2TraceModelMix = 188,
            lofiStatus = 207,
            cassetteStatus = 214,
            gateStatus = 222
        };
    };

    using Binders = std::array<ParameterBinder, numBinders>;

    KestruneCoreLayout() = delete;

    /** Everything, in the order the chain's constructor runs it: every binder but the limiter's, the
        parameters, the limiter's binder, then the metadata. The component must have 229 slots. */
    static void apply (ProgrammableComponent& component, Binders& binders);

    static void bindAllButLimiter (Binders& binders);
    static void bindLimiter (Binders& binders);
    static void registerParameters (ProgrammableComponent& component);
    static void registerMetadata (ProgrammableComponent& component);

    /** 0 to 1 for every parameter except "PreLimiter OutputLevel", which spans -18 to 18 (dB). */
    static ProgrammableComponent::Range rangeOf (int index);

    /** The metadata key of a module position, in the order of `KestruneChainOrder::Module`. */
    static const std::string& positionKey (int module);
};
} // namespace Sorvik
