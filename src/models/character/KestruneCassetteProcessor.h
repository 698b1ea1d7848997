#pragma once

#include "CassetteModulationModel.h"
#include "dsp/buffers/ConcurrentObject.h"
#include "dsp/buffers/ZeroedAllocator.h"
#include "dsp/processors/ProgrammableSpecializedAudioProcessor.h"
#include "models/dynamics/MatchedBiquad.h"
#include "models/resources/DeferredResources.h"
#include "models/resources/WAVFileLoader.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Sorvik
{
/**
    One channel of the tape's magnetic model (Jiles–Atherton): the field is the input high-passed twice at
    35 Hz, its time derivative an alpha-transform differentiator, and the magnetisation is integrated over each
    sample with a fourth-order Runge–Kutta step.
*/
struct TapeHysteresis
{
    void setSampleRate (double rate);
    double process (double x) noexcept;
    /** Demagnetised, with no field. */
    void clear() noexcept;
    /** dM/dt for field h, its derivative hDot and magnetisation m. */
    double magnetisationRate (double h, double hDot, double m) const noexcept;
    /** The same with 1 / a given: a step takes four rates and one reciprocal serves them all. */
    double magnetisationRate (double h, double hDot, double m, double inverseA) const noexcept;
    /** Takes the next input into the field and its derivative; returns the field. */
    double takeField (double x) noexcept;
    /** Keeps the step's field and magnetisation (or starts again demagnetised); returns the output. */
    double keepStep (double h, double m) noexcept;
    /** One sample of two independent channels, computed side by side exactly as `process` computes each. */
    static void processPair (TapeHysteresis& left, TapeHysteresis& right, double& x, double& y) noexcept;
    /** A block of two independent channels in place, by a cheaper route than `process`: each sample's field and its
        exponentials (`PackedExp`) are taken a few samples ahead, and each rate holds one division; with fused
        multiply-adds where allowed and the CPU has them. Not bit for bit `process` (the module's tests bound the
        difference); flushes tiny state values after each sample as the module does around `process`. */
    static void processPairs (TapeHysteresis& left, TapeHysteresis& right, double* x, double* y, int numSamples,
                              bool allowFusedMultiplyAdd = true) noexcept;
    /** Whether the fast step can take its fused multiply-add build here (chosen at run time; SSE2 otherwise). */
    static bool cpuHasFusedMultiplyAdd() noexcept;
    /** `takeField`, then tiny values of the field's state set to 0. */
    double takeFlushedField (double x) noexcept;

    double sampleRate = 96000.0, T = 1.0 / 96000.0;
    double xPrev = 0.0, hDot = 0.0, alphaD = 0.0005;
    double highPassCoefficient = 0.0;
    double highPass1In = 0.0, highPass1Out = 0.0, highPass2In = 0.0, highPass2Out = 0.0;
    double outputGain = 2.6, a = 1.25 / 3.01, alpha = 0.0016, c = 0.0, mS = 1.25, k = 0.47875;
    double hPrev = 0.0, mPrev = 0.0, hDotPrev = 0.0;
};

/** A sine oscillator whose phase runs in [0, 2π) with the Bhaskara approximation of the sine. */
struct TapeOscillator
{
    double nextSine (double rate) noexcept;

    double sampleRate = 96000.0;
    double phase = 0.0;
};

/**
    One channel of wow and flutter: two modulated delay lines in series, each swinging between 0 and twice its
    depth, the wow's rate optionally moved by the random warble.
*/
struct TapeWowFlutter
{
    static constexpr int ringSize = 20000;

    TapeWowFlutter();
    void setSampleRate (double rate);
    double process (double x) noexcept;
    /** Empty lines and both oscillators at phase 0; the warble runs on. */
    void clear() noexcept;

    double sampleRate = 96000.0;
    float wowDepth = 0.0f, wowRate = 0.05f, flutterDepth = 0.0f, flutterRate = 10.0f;
    // Zero pages until the cassette first plays: a chain that never places it keeps none of their 640 kB.
    using Ring = std::vector<std::array<double, 2>, ZeroedAllocator<std::array<double, 2>>>;
    Ring ring;
    std::int32_t wowWrite = 0, flutterWrite = 0;
    TapeOscillator wow, flutter;
    CassetteModulationModel warble;
    bool warbleOn = false;
};

/** One channel's band limit: matched low- and high-pass and an RBJ presence peak at 2250 Hz, Q 1.5. */
struct TapeBandFilter
{
    double process (double x) noexcept;
    void clear() noexcept;

    MatchedBiquad lowPass, highPass;
    // The presence peak's coefficients divided by a0.
    double b0 = 1.0, b1 = 0.0, b2 = 0.0, a1 = 0.0, a2 = 0.0;
    double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
};

/**
    "Cassette Processor": the tape module, 8 parameters (0 Status, 1 Drive, 2 Tension, 3 Wow, 4 Flutter,
    5 Warble Status, 6 Age, 7 Hiss).

    Per channel, in order: a hard clip at +1 dBFS, the magnetic hysteresis, wow and flutter, the band limit with
    its presence peak, and the looped hiss of a recorded tape (shared by every instance in the process and kept
    resampled to the running rate). Latency 0: at zero depth the modulated lines pass the signal undelayed.

    Threads: a parameter change publishes one settings record with every coefficient designed on the calling
    thread; the audio thread takes it at the start of its next block. `reset` clears what holds past audio; the
    hiss and the warble run on. Its construction time is reported on standard output.
*/
class KestruneCassetteProcessor : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    static constexpr int numParameters = 8;

    /** Takes the process-wide hiss loader. */
    KestruneCassetteProcessor();

    /** Plays the hiss of the given loader instead (another recording, or none); null takes the process-wide one.
        Built `whenWanted`, it takes no loader and plays no hiss until `wantResources` (see DeferredResources). */
    explicit KestruneCassetteProcessor (std::shared_ptr<TapeHiss::WAVFileLoader> loader,
                                        DeferredResources::Loading loading = DeferredResources::Loading::atOnce);

    /** From now on the hiss is wanted: the first call has the module loader take the hiss loader and the hiss at
        the current rate (until then the cassette adds no hiss). No lock, no allocation: any thread. */
    void wantResources() noexcept;
    /** Waits until a wanted hiss has been read; never on the audio thread. */
    void waitForResources();

    ~KestruneCassetteProcessor() override;

    void parameterChanged (int index, float normalisedValue) override;

    const std::shared_ptr<TapeHiss::WAVFileLoader>& getHissLoader() const noexcept
    {
        return hissLoader;
    }

    /** The hiss recording at the current rate (empty channels when there is none). */
    const TapeHiss::WAVFileLoader::Channels* getHissBuffer() const noexcept
    {
        return hissBuffer.load (std::memory_order_acquire);
    }

    /** Reseeds both channels' warble sources (the right one with seed + 1). Call while no block runs. */
    void seedWarble (std::uint32_t seed);

    /** With true, the hysteresis runs its reference step (`TapeHysteresis::process` per channel, bit for bit) instead
        of the faster one; for comparisons and benchmarks. Call while no block runs. */
    void setUsesReferenceKernels (bool shouldUse) noexcept;

    /** With false, the fast step runs its SSE2 build even where the CPU has fused multiply-add (which rounds a little
        differently); for comparisons and benchmarks. Call while no block runs. */
    void setUsesFusedMultiplyAdd (bool shouldUse) noexcept;

    /** The first stage: samples above +1 dBFS in magnitude are set to ±10^(1/20). */
    static double clip (double x) noexcept;

    /** The band limit an "Age" value gives: corners in Hz and the presence gain in dB. */
    struct AgeBand
    {
        float lowPass, highPass, presenceDb;
    };
    static AgeBand ageBand (float age);

    /** Designs a channel's band limit for an "Age" value at a rate; the filter's state is left alone. */
    static void designBand (float age, double sampleRate, TapeBandFilter& filter);

    /** What the audio thread needs of the parameters, published as one value. */
    struct Settings
    {
        double a = 1.0, c = 0.0, outputGain = 1.0;
        float wowDepth = 0.0f, wowRate = 0.05f, flutterDepth = 0.0f, flutterRate = 10.0f;
        bool warbleOn = false;
        double lowPass[5] {}, highPass[5] {}, presence[5] {}; // b0, b1, b2, a1, a2
        float hissLevel = 1.0f;
    };

protected:
    using AudioProcessor::processMono;
    using AudioProcessor::processStereo;

    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void processMono (const double* in, double* out, int numSamples) override;
    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override;

private:
    void redesignBand();
    void publish();
    void adoptSettings() noexcept;
    /** The hysteresis and the stages after it over a block of clipped samples in place, both channels (or the left
        alone when right is null). */
    void runTape (double* left, double* right, int numSamples) noexcept;
    /** The rest of a channel's sample after the hysteresis: wow and flutter, the band and its flush. */
    double afterHysteresis (int channel, double magnetised) noexcept;
    void addHiss (int channel, double* out, int numSamples) noexcept;

    /** Under the resources' lock. */
    void loadHiss();

    // What a hiss read uses, under the resources' lock: the loader given at construction (or none, for the
    // shared one) and the rate.
    std::shared_ptr<TapeHiss::WAVFileLoader> givenLoader;
    float hissRate;

    std::shared_ptr<TapeHiss::WAVFileLoader> hissLoader;
    // Swapped by a rate change while the audio thread may be reading it; the loader keeps every buffer alive.
    std::atomic<const TapeHiss::WAVFileLoader::Channels*> hissBuffer { nullptr };

    // Designer side.
    double designRate = 96000.0;
    float age = 0.0f;
    float driveScaled = 0.5f;
    float tensionScaled = 0.5f;
    Settings working;
    ConcurrentObject<Settings> settings;

    // Audio thread only.
    Settings active;
    TapeHysteresis hysteresis[2];
    // The fast step's second lane while a mono block runs: it only ever sees silence.
    TapeHysteresis idleLane;
    bool usesReferenceKernels = false;
    // Set only where the CPU has FMA.
    bool usesFusedMultiplyAdd = false;
    TapeWowFlutter wowFlutter[2];
    TapeBandFilter band[2];
    std::int32_t hissPosition[2] { 0, 0 };

    // Last, so that its destruction waits for a read of the loader under way before what the read touches goes.
    DeferredResources resources;
};
} // namespace Sorvik
