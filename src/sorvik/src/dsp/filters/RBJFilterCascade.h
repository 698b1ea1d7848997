#pragma once

#include "RBJFilter.h"

namespace Sorvik
{
/**
    Up to eight cookbook sections with shared settings. Low-, high-, band-pass and notch cascades (types 0 .. 3)
    run `numStages` sections with the Butterworth qualities of `order`, so that a low- or high-pass of order 2n
    built from n sections is maximally flat; `gain` and `outputGain` are spread evenly over the sections.
    Shelf, peak and all-pass (types 4 .. 7) use a single section with the undivided settings.

    Owners write the settings and then call `updateStages` (types 0 .. 3) or `updateSingleStage` (types above 3);
    both keep the running state of the sections in use and clear the others. They keep `order` within 2 .. 16
    and `numStages` within 0 .. 8.
*/
class RBJFilterCascade
{
public:
    static constexpr int maxStages = 8;

    /** Q of each section of an even-order Butterworth cascade, one row per order 2, 4, .. 16: the k-th pole pair
        of order N has Q = 1 / (2 cos ((2k − 1) π / (2N))), kept to four decimals in single precision, which holds
        every full cascade within 0.01 dB of the ideal response. Entries past a row's sections are 0. */
    static constexpr double butterworthQTable[8][maxStages] = {
        { (double) 0.7071f },
        { (double) 0.5412f, (double) 1.3066f },
        { (double) 0.5176f, (double) 0.7071f, (double) 1.9319f },
        { (double) 0.5098f, (double) 0.6013f, (double) 0.9f, (double) 2.5628f },
        { (double) 0.5062f, (double) 0.5612f, (double) 0.7071f, (double) 1.1013f, (double) 3.1962f },
        { (double) 0.5043f, (double) 0.5412f, (double) 0.6302f, (double) 0.8213f, (double) 1.3066f, (double) 3.8306f },
        { (double) 0.5032f, (double) 0.5297f, (double) 0.5905f, (double) 0.7071f, (double) 0.9398f, (double) 1.5139f,
          (double) 4.4657f },
        { (double) 0.5024f, (double) 0.5225f, (double) 0.5669f, (double) 0.6468f, (double) 0.7882f, (double) 1.0607f,
          (double) 1.7224f, (double) 5.1011f },
    };

    using Stage = RBJFilter<double, TDFII>;

    RBJFilterCascade();

    /** Stores the rate, passes it to every section (which redesigns and clears it), then redesigns the
        cascade from its settings. */
    void setSampleRate (float newSampleRate);

    /** Redesigns sections 0 .. numStages - 1 as a Butterworth cascade of `type`; clears and disables the rest. */
    void updateStages();

    /** Section 0 takes every setting undivided; the others are cleared and disabled; `numStages` becomes 1. */
    void updateSingleStage();

    /** Input and output may be the same array. A disabled cascade, or one without sections, copies. */
    void process (const double* input, double* output, int numSamples) noexcept;

    int type = (int) RBJType::LowPass;
    double frequency = 1000.0;
    double gain = 0.0;
    double outputGain = 0.0;
    double q = 0.7071067811865476;
    int order = 2;
    int numStages = 1;
    float sampleRate = 44100.0f;
    bool enabled = true;
    bool useCustomQ = false;
    double customQ = 0.7071067811865476;
    Stage stages[maxStages];

private:
    void clearStage (Stage& stage);
};
} // namespace Sorvik
