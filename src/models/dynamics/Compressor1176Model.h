#pragma once

#include "Compressor1176Kernels.h"
#include "KestruneCompressorModel.h"

#include <atomic>

namespace Sorvik
{
/**
    "1176 Compressor": the FET model of the compressor family. Its detector listens to its own output: the
    side-chain sample times the gain of the previous sample, less the linear threshold, drives a peak envelope
    that a single dB-domain slope turns into gain. The release time grows with the attack time; "Auto Release"
    adds a slow second envelope, so that a long loud passage lets go more slowly than a short peak.
*/
class Compressor1176Model : public KestruneCompressorModel
{
public:
    Compressor1176Model();
    ~Compressor1176Model() override;

    double getGainLeft() override;
    double getGainRight() override;

    void parameterChanged (int index, float normalisedValue) override;

    /** Also clears the detector's envelopes and gains, which a reset keeps. */
    void recoverFromNonFinite() override;

    /** Raises the gain's power on every sample, as the plain gain law reads, with the library's exp2f and no fused
        steps, instead of reusing a repeated power or taking the fused law. */
    void setUsesReferenceKernels (bool useReference) noexcept
    {
        usesReferenceKernels = useReference;
    }

    /** Where the CPU has AVX2 and FMA (the default), the gain runs the fused law (`Compressor1176Kernels`: within
        1e-6 of the output's peak of the plain law); false keeps the plain law, bit for bit (a block that starts at
        rest reusing repeated powers). */
    void setUsesFusedMultiplyAdd (bool shouldUse) noexcept;

protected:
    double getMakeupRatio() const override;
    void beginBlock() noexcept override;
    void runGainComputer (int channel, const double* detector, double* signal, int numSamples) noexcept override;
    void runStereoGainComputer (const double* const* detectors, double* const* signals,
                                int numSamples) noexcept override;
    bool runStereoGainComputerFiltering (MatchedBiquad& left, MatchedBiquad& right, double* const* signals,
                                         int numSamples) noexcept override;
    void sampleRateChanged (float newSampleRate) override;

private:
    using Coefficients = Compressor1176Kernels::Coefficients;

    template <bool reusesPower>
    void runChannel (int channel, const double* detector, double* signal, int numSamples) noexcept;
    template <bool reusesPower>
    void runStereo (const double* const* detectors, double* const* signals, int numSamples) noexcept;
    void runFused (int firstChannel, int numChannels, const double* const* detectors, double* const* signals,
                   int numSamples) noexcept;

    void updateThresholdAndRatio();
    void updateTimes();

    // Parameter side: plain values in dB, ratio, ms.
    float ratio = 3.35f;
    float attackMs = 400.0f;
    float releaseMs = 2000.0f;
    bool autoRelease = false;

    CompressorSetting<float> linearThreshold { 1.0f };
    CompressorSetting<float> slope { 1.0f };
    CompressorSetting<float> attackCoefficient { 0.0f };
    CompressorSetting<float> releaseCoefficient { 0.0f };
    CompressorSetting<float> slowAttackCoefficient { 0.0f };
    CompressorSetting<float> slowFollowCoefficient { 0.0f };
    CompressorSetting<float> slowDecayCoefficient { 0.0f };

    // Every change of the times clears the slow envelopes; the audio thread owns them, so it is told by a count
    // rather than having them written under its feet.
    std::atomic<unsigned> slowStateClears { 0 };
    unsigned slowStateClearsSeen = 0;

    // Audio side.
    bool usesReferenceKernels = false;
    bool usesFusedMultiplyAdd = Compressor1176Kernels::cpuHasFma();
    Coefficients block;
    float fastState[2] = { 0.0f, 0.0f };
    float slowState[2] = { 0.0f, 0.0f };
    float gain[2] = { 1.0f, 1.0f };
    std::atomic<float> meterGain[2] = { 1.0f, 1.0f };
};
} // namespace Sorvik
