#pragma once

namespace Sorvik
{
/**
    The de-esser's signal path: a complementary split into a sibilance band and the rest whose sum is the
    second-order all-pass of the split's poles, a fast mean-square compressor driven by the band, and a mix with
    the all-passed dry signal, so that wet and dry stay in phase.

    The split is either a fourth-order high-pass band with a fourth-order low-pass rest (Butterworth sections), or
    minus the squared band-pass (Q 6) as the band with a notch as the rest. The compressor (ratio 4, hard knee,
    40 ms averaging) reaches its target within a sample; the averaging sets its time behaviour.

    Settings are designed whole (`design`) off the audio thread and handed to `processMono` / `processStereo`,
    which keep only the running state: filter states, gains and mean squares per channel.
*/
class DeesserEngine
{
public:
    /** The split's shared poles and its four numerators (band N1, N2, rest M1, M2), each b0, b1, b2. */
    struct Split
    {
        double a1 = 0.0, a2 = 0.0;
        double n1[3] {}, n2[3] {}, m1[3] {}, m2[3] {};
    };

    static constexpr double ratio = 4.0;
    static constexpr double attackMs = 0.0001;
    static constexpr double releaseMs = 0.001;
    static constexpr double averagingMs = 40.0;

    /** The split at frequency Hz for rate Hz: band-pass (Q 6) when bandPass, else the high-pass split. */
    static Split designSplit (double rate, double frequency, bool bandPass) noexcept;

    struct Settings
    {
        double thresholdDb = 0.0;
        double outputGainDb = 0.0;
        double mix = 1.0;
        bool listen = false;
        bool wideband = false;
        double attackStep = 0.0;   // dB per sample, negative
        double releaseStep = 0.0;  // dB per sample
        double alpha = 1.0;        // mean-square averaging factor
        double outputFactor = 1.0; // the linear output gain
        double quietPower = 0.0;   // below this mean square the target is certainly 0 dB
        Split split;
    };

    /** Everything a block needs, from the module's mapped values. */
    static Settings design (double rate, double thresholdDb, double outputGainDb, double mix, double frequency,
                            bool listen, bool wideband, bool bandPass) noexcept;

    /** In place allowed. The first channel's state. */
    void processMono (const Settings& settings, const double* in, double* out, int numSamples) noexcept;

    /** In place allowed. Both detectors hear the mean of the two bands, so both channels are reduced alike. */
    void processStereo (const Settings& settings, const double* inL, const double* inR, double* outL, double* outR,
                        int numSamples) noexcept;

    /** Runs stereo blocks channel by channel in scalar code, as the detector is defined, instead of both channels
        in the lanes of SSE2 registers. Both give the same samples bit for bit; the scalar road is kept as the
        reference the other is tested and timed against. Set it before processing, not during. */
    void setUsesReferenceKernels (bool useReference) noexcept
    {
        usesReferenceKernels = useReference;
    }

    /** Clears every filter state, both gains and both mean squares. */
    void reset() noexcept;

    /** The linear gain of the last sample processed while not listening (stereo: the mean of both channels'). */
    double getLastGain() const noexcept
    {
        return lastGain;
    }

private:
    /** One channel's running state: the shared all-pole stage (which also gives the all-pass), the second
        stages of the band and the rest (direct form II), the applied gain in dB and the mean square. */
    struct Channel
    {
        double w1 = 0.0, w2 = 0.0;
        double band1 = 0.0, band2 = 0.0;
        double rest1 = 0.0, rest2 = 0.0;
        double gainDb = 0.0;
        double meanSquare = 0.0;
    };

    struct Parts
    {
        double band, rest, allPass;
    };

    static Parts split (const Split& s, Channel& c, double x) noexcept;
    static double gainFor (const Settings& s, Channel& c, double detector) noexcept;
    static double mixed (const Settings& s, const Parts& p, double gain) noexcept;
    void processStereoReference (const Settings& settings, const double* inL, const double* inR, double* outL,
                                 double* outR, int numSamples) noexcept;

    Channel channels[2];
    double lastGain = 1.0;
    bool usesReferenceKernels = false;
};
} // namespace Sorvik
