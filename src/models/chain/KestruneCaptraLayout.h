#pragma once

#include "core/parameters/ParameterBinder.h"
#include "core/parameters/ProgrammableComponent.h"

#include <string>

namespace Sorvik
{
/**
    The capture host's own program layout: 228 parameter slots of which 227 are registered (slot 7 keeps its
    placeholder and nothing handles it), 28 metadata entries, and the binder that forwards 210 parameter indices
    and 18 metadata names to the module chain.

    This is the stored form of the capture host's programs, so names, indices and defaults never change. Every
    bound pair joins two parameters of the same name, default and range; the chain keeps its own list
    (`KestruneCoreLayout`) with other indices.
*/
class KestruneCaptraLayout
{
public:
    static constexpr int numParameterSlots = 228;
    static constexpr int numParameters = 227;
    static constexpr int numMetadataEntries = 28;
    static constexpr int numBoundIndices = 210;
    static constexpr int numBoundNames = 18;

    /** The capture host's parameters that it handles itself (plus the clipper's, which it also reads). */
    struct Index
    {
        enum : int
        {
            status = 0,
            unregistered = 7,
            limiterStatus = 10,
            preLimiterOutputLevel = 107,
            limiterThreshold = 108,
            limiterCeiling = 111,
            matchingRegionStart = 112,
            matchingRegionCurrentPlayHead = 113,
            matchingRegionEnd = 114,
            referenceLevel = 115,
            directInputLevel = 116,
            directOutputLevel = 117,
            mixLevel = 118,
            stereoBalance = 119,
            stereoLink = 120,
            midSideBalance = 121,
            midSideProcessing = 122,
            clipperStatus = 135,
            clipperCeiling = 136,
            clipperOutputGain = 138,
            last = 227
        };
    };

    /** The chain parameters the capture host sets directly, by chain index. */
    struct CoreIndex
    {
        enum : int
        {
            compressorStereoLink = 49,
            compressorSmoothing = 87,
            compressorInvRatioAttackFF = 88,
            limiterStatus = 124,
            limiterThreshold = 125,
            limiterStereoLink = 129,
            compressor2StereoLink = 171,
            compressor2Smoothing = 172,
            compressor2InvRatioAttackFF = 173
        };
    };

    /** The final limiter's parameters: 1 to 4 follow 108 to 111, 5 is the stereo link. */
    struct LimiterIndex
    {
        enum : int
        {
            threshold = 1,
            stereoLink = 5
        };
    };

    KestruneCaptraLayout() = delete;

    /** The 227 parameters, in both of the component's programs. The component must have 228 slots. */
    static void registerParameters (ProgrammableComponent& component);

    /** The 28 metadata entries, in the order the capture host registers them. */
    static void registerMetadata (ProgrammableComponent& component);

    /** The 210 index pairs and the 18 name pairs, capture host to chain. */
    static void bind (ParameterBinder& binder);

    /** 0 to 1 for every parameter except the four level parameters, which span -18 to 18 (dB). */
    static ProgrammableComponent::Range rangeOf (int index);

    //==============================================================================
    // The metadata keys the capture host handles itself; the others are the chain's (KestruneModuleKeys).
    static const std::string CompressorModel;
    static const std::string Compressor2Model;
    static const std::string SaturationModel;
    static const std::string CaptraCompressorDescription;
    static const std::string CaptraCompressor2Description;
    static const std::string AudioDirect;
    static const std::string AudioReference;
    static const std::string OutputMode;
    static const std::string MatchingEqIRSize;
};
} // namespace Sorvik
