#pragma once

#include <cstddef>

namespace Sorvik
{
/** The fitted settings of a captured compressor, as the capture's fits fill them. Times are in milliseconds. */
struct CompressorFitParameters
{
    float threshold = 0.0f;     ///< dB
    float ratio = 1.0f;         ///< ratio
    float knee = 0.0f;          ///< dB
    float outGain = 0.0f;       ///< dB
    float attackFb = 1.0f;      ///< ms, proportional attack part
    float releaseFb = 1.0f;     ///< ms, proportional release part
    float attackFf = 1.0f;      ///< ms for 10 dB of constant attack slope
    float releaseFf = 1.0f;     ///< ms for 10 dB of constant release slope
    float tau = 0.0f;           ///< ms, detector time constant
    float slopeScale = 1.0f;    ///< multiplier of the static-curve slope
    float fitSampleRate = 0.0f; ///< Hz
};

/**
    Coefficients of the capture's compressor model and its two carried states. A run feeds consecutive blocks with
    one record, so the states carry the detector and the gain smoother across block boundaries.
*/
struct CompressorModelCoefficients
{
    float attackFbCoeff = 0.0f;
    float releaseFbCoeff = 0.0f;
    float attackFfStep = 0.0f;
    float releaseFfStep = 0.0f;
    float detectorCoeff = 0.0f;
    float slopeScale = 1.0f;
    float thresholdDb = 0.0f;
    float ratio = 1.0f; ///< carried for the record's readers; no stage of the model reads it
    float kneeDb = 0.0f;
    float outputGainDb = 0.0f;
    float slope = 0.0f;
    float gainStateDb = 0.0f;
    float detectorState = 0.0f;

    /** A record that starts from silence and 0 dB of gain reduction. */
    static CompressorModelCoefficients fromParameters (const CompressorFitParameters& parameters, float sampleRate,
                                                       float outputGainDb);
};

/**
    One block of the compressor model: writes the compressed signal into output and the linear gain (without the
    output gain) into gain, and advances the record's states. The three ranges hold n samples each and must not
    overlap; n may be 0.
*/
void processCompressorBlock (CompressorModelCoefficients& coefficients, const float* input, float* output, float* gain,
                             std::size_t n);
} // namespace Sorvik
