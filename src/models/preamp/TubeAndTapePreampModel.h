#pragma once

#include "KestrunePreampModel.h"
#include "PreampEqFilter.h"
#include "dsp/buffers/ConcurrentObject.h"
#include "models/dynamics/MatchedBiquad.h"

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Sorvik
{
/** The triode's grid current against the grid-to-cathode voltage: quadratic up to the knee, linear above. */
struct TriodeGridCurrentLaw
{
    double coefficient;
    double kneeVoltage;
    double slopeAboveKnee;
    double currentAtKnee;
};

/** The triode's plate current against the grid-to-cathode and plate-to-cathode voltages. */
struct TriodePlateCurrentLaw
{
    double mu;
    double perveancePerGridVolt;
    double plateKneeVoltage;
    double perveance;
    double offsetVoltage;
};

struct TriodeElectrodeValues
{
    double gridPlateCapacitance;
};

/** The one tube both gain stages of the tube-and-tape preamp simulate. */
struct TriodeParameters
{
    TriodeGridCurrentLaw gridCurrent;
    TriodePlateCurrentLaw plateCurrent;
    TriodeElectrodeValues electrodes;
};

extern const TriodeGridCurrentLaw triodeGridCurrentLaw;
extern const TriodePlateCurrentLaw triodePlateCurrentLaw;
extern const TriodeElectrodeValues triodeElectrodeValues;
extern const TriodeParameters triodeParameters;

/** The grid current and its slope for a grid-to-cathode voltage. */
struct TriodeCurrent
{
    double current, slope;
};
TriodeCurrent triodeGridCurrent (const TriodeGridCurrentLaw& law, double vgk) noexcept;

/** The plate current and its slopes against the grid-to-cathode and the plate-to-cathode voltage. */
struct TriodePlateCurrent
{
    double current, slopeGrid, slopePlate;
};
TriodePlateCurrent triodePlateCurrent (const TriodePlateCurrentLaw& law, double vgk, double vpk) noexcept;

/**
    One common-cathode triode amplifier: grid resistor, plate resistor to the supply, cathode resistor with its
    bypass capacitor, a coupling capacitor to a load, and the grid-plate capacitance. The four node voltages are
    solved per sample by Newton–Raphson on the nodal equations (capacitors discretised by the trapezoidal rule),
    starting from the linear extrapolation of the last two solutions.
*/
struct TriodeStage
{
    struct Circuit
    {
        double supply, rg, rp, rk, rl, cc, ck;
        double restVg, restVp, restVk, restVo;
    };

    static constexpr int maximumIterations = 100;
    static constexpr double tolerance = 1.0e-6;

    TriodeStage (const Circuit& circuit, double sampleRate);

    void setSampleRate (double rate) noexcept;
    void reset() noexcept;
    /** Grid input in volts, the output node's voltage out. */
    double process (double u) noexcept;

    /**
        One sample's solve in steps, so that the solves of two stages can be interleaved: each Newton step is a
        long chain of dependent divisions and square roots, and two independent chains keep the core busy where
        one leaves it waiting. The arithmetic is that of `process`, step for step.
    */
    struct Solve
    {
        double u = 0.0;
        double v[4] {};
        int iterations = 0;
        bool done = false;
    };

    void beginSolve (Solve& solve, double u) const noexcept;
    void iterate (Solve& solve) const noexcept;
    double finishSolve (Solve& solve) noexcept;

    TriodeParameters tube = triodeParameters;
    Circuit circuit;
    double fs = 96000.0;
    double gRg = 0.0, gRp = 0.0, gRk = 0.0, gRl = 0.0, gCk = 0.0, gCc = 0.0, gCgp = 0.0;
    double outputElimination = 0.0;
    // Node voltages of the last sample and of the one before: grid, plate, cathode, output.
    double last[4] {};
    double previous[4] {};
    double iCgp = 0.0, iCk = 0.0, iCc = 0.0;

    // Solver statistics, for measurements: iterations of the last sample, in total and the most in one sample.
    int lastIterations = 0;
    std::uint64_t totalIterations = 0;
    int mostIterations = 0;
};

/**
    "Tube and Tape Preamp": the mono preamp model of the colour slot's first entry. After the drive and the
    preamp EQ the signal takes two paths that are summed: two triode stages, and three fixed second-order sections
    with a soft saturation curve and a 20 kHz one-pole low-pass. "Tube Mix" and "Tape Mix" set each path's share,
    "Level" scales both; "Mids" has no effect. Reports no latency.

    Threads: a parameter change publishes one settings record, with the EQ designed on the calling thread; the
    audio thread takes it at the start of its next block and keeps the EQ's state.
*/
class TubeAndTapePreampModel : public KestrunePreampModel
{
public:
    explicit TubeAndTapePreampModel (float maximumSampleRate);
    ~TubeAndTapePreampModel() override;

    void parameterChanged (int index, float normalisedValue) override;

    /** The tape path's saturation curve. */
    static double saturate (double d) noexcept;

    const TriodeStage& getTubeStage (int index) const noexcept
    {
        return index == 0 ? tube1 : tube2;
    }

    double getTapeLowPassCoefficient() const noexcept
    {
        return lowPassAlpha;
    }

    /** How a stereo pair solves its four triode stages. */
    enum class StageKernel
    {
        /** Exact lanes in two SSE2 vectors (any x86-64). */
        exactPairs,
        /** Exact lanes in one 256-bit vector (AVX2). */
        exactWide,
        /** `ReformulatedTriodeLanes` in one 256-bit vector with fused multiply-adds (AVX2 and FMA): the same
            iteration with a shorter step, equal to the exact lanes within the solver's accuracy. */
        reformulatedWide
    };

    /**
        Processes the two channels of a stereo pair of models (each in Process mode) together: the four triode
        solves of a frame, both stages of both channels, run in the lanes of vectors with `kernel` (one the CPU has:
        see `cpuHasWideVectors`, `cpuHasFusedMultiplyAdd`); the two tape paths share the lanes of SSE2 registers.
        With the exact kernels each lane's arithmetic is its channel's own, so the outputs equal
        `left.processMono (inL, outL)` and `right.processMono (inR, outR)` bit for bit.
    */
    static void processStereoPair (TubeAndTapePreampModel& left, TubeAndTapePreampModel& right, const double* inL,
                                   const double* inR, double* outL, double* outR, int numSamples,
                                   StageKernel kernel) noexcept;

    /** Whether this CPU runs the 256-bit lanes (AVX2). Ask on a thread other than the audio thread first: the
        answer is taken once, behind a one-time initialisation. */
    static bool cpuHasWideVectors() noexcept;

    /** Whether this CPU runs the reformulated lanes (AVX2 and FMA); asked as `cpuHasWideVectors`. */
    static bool cpuHasFusedMultiplyAdd() noexcept;

    /** What the audio thread needs of the parameters, published as one value. */
    struct Settings
    {
        double drive = 1.0, level = 1.0, tubeMix = 0.5, tapeMix = 0.5;
        double eqA[3] {}, eqB[3] {};
    };

#if defined(__SSE2__)
    /**
        The tape paths of a stereo pair's two channels, sample by sample in the two lanes of SSE2 registers (left in
        lane 0): the non-finite guard, drive, preamp EQ, the three sections, the saturation curve, the low-pass, the
        tape gain and the flush of tiny values. Each lane does `runTapePath`'s operations in the same order, so it
        rounds as its channel would alone. Takes the channels' state for one run of samples and hands it back in
        `finish`; `step` is inline so that the triode stages' loop can take each sample's tape work into its own
        (the two paths are independent, and the stages leave most of the core idle while they wait on their solve).
    */
    class TapePathPair
    {
    public:
        TapePathPair (TubeAndTapePreampModel& left, TubeAndTapePreampModel& right, const double* inL, const double* inR,
                      double* outL, double* outR) noexcept;

        /** Sample i: writes the tape path's gained output and returns the driven signal both paths start from. */
        [[gnu::always_inline]] inline __m128d step (int i) noexcept
        {
            const auto select = [] (__m128d mask, __m128d yes, __m128d no)
            { return _mm_or_pd (_mm_and_pd (mask, yes), _mm_andnot_pd (mask, no)); };
            const auto signBit = _mm_set1_pd (-0.0);
            const auto tiny = _mm_set1_pd (1.0e-30);
            const auto flush = [signBit, tiny] (__m128d v)
            { return _mm_andnot_pd (_mm_cmplt_pd (_mm_andnot_pd (signBit, v), tiny), v); };

            // As `runTapePath`: a non-finite sample is taken as silence (x - x is 0 only where x is finite).
            const auto x = _mm_loadh_pd (_mm_load_sd (inL + i), inR + i);
            const auto finite = _mm_cmpeq_pd (_mm_sub_pd (x, x), _mm_setzero_pd());
            const auto in = _mm_mul_pd (_mm_and_pd (finite, x), drive);
            const auto equalised = _mm_add_pd (_mm_mul_pd (eqB0, in), eqS1);
            eqS1 = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (eqB1, in), eqS2), _mm_mul_pd (eqA1, equalised));
            eqS2 = _mm_sub_pd (_mm_mul_pd (eqB2, in), _mm_mul_pd (eqA2, equalised));

            auto tape = equalised;

            // Unrolled, so that the sections' state stays in registers where the caller leaves room for it.
#pragma GCC unroll 3
            for (int s = 0; s < sectionCount; ++s)
            {
                const auto y = _mm_sub_pd (
                    _mm_sub_pd (_mm_add_pd (_mm_add_pd (_mm_mul_pd (b0[s], tape), _mm_mul_pd (b1[s], x1[s])),
                                            _mm_mul_pd (b2[s], x2[s])),
                                _mm_mul_pd (a1[s], y1[s])),
                    _mm_mul_pd (a2[s], y2[s]));
                x2[s] = x1[s];
                x1[s] = tape;
                y2[s] = y1[s];
                y1[s] = y;
                tape = y;
            }

            // `saturate` per lane: one division serves both curved ends, the middle passes the sample untouched.
            const auto below = _mm_cmplt_pd (tape, _mm_set1_pd (-0.805));
            const auto above = _mm_cmpgt_pd (tape, _mm_set1_pd (0.8));
            const auto numerator =
                select (below, _mm_add_pd (tape, _mm_set1_pd (0.648025)), _mm_sub_pd (tape, _mm_set1_pd (0.64)));
            const auto denominator = select (below, _mm_sub_pd (_mm_xor_pd (tape, signBit), _mm_set1_pd (0.61)),
                                             _mm_sub_pd (tape, _mm_set1_pd (0.6)));
            // The division only where a lane is on a curved end: it would take the divider from the triode
            // stages' solve, which waits on that unit in every step.
            const auto curved = _mm_or_pd (below, above);
            const auto saturated =
                _mm_movemask_pd (curved) == 0 ? tape : select (curved, _mm_div_pd (numerator, denominator), tape);

            lowPass = _mm_add_pd (_mm_mul_pd (alpha, saturated), _mm_mul_pd (oneMinusAlpha, lowPass));
            const auto out = _mm_mul_pd (lowPass, tapeGain);
            _mm_storel_pd (outL + i, out);
            _mm_storeh_pd (outR + i, out);

            lowPass = flush (lowPass);

#pragma GCC unroll 3
            for (int s = 0; s < sectionCount; ++s)
                y1[s] = flush (y1[s]);

            return equalised;
        }

        /** Adds the tube path's output of sample i (left in lane 0), times each channel's tube gain, to the tape
            path's output that `step (i)` wrote, as `addTubePath` does. */
        [[gnu::always_inline]] inline void addTube (int i, __m128d tube) noexcept
        {
            const auto out = _mm_add_pd (_mm_loadh_pd (_mm_load_sd (outL + i), outR + i), _mm_mul_pd (tube, tubeGain));
            _mm_storel_pd (outL + i, out);
            _mm_storeh_pd (outR + i, out);
        }

        /** Hands the state back to the two channels. */
        void finish() noexcept;

    private:
        static constexpr int sectionCount = 3;

        TubeAndTapePreampModel &left, &right;
        const double *inL, *inR;
        double *outL, *outR;
        __m128d drive, eqB0, eqB1, eqB2, eqA1, eqA2, eqS1, eqS2;
        __m128d b0[sectionCount], b1[sectionCount], b2[sectionCount], a1[sectionCount], a2[sectionCount];
        __m128d x1[sectionCount], x2[sectionCount], y1[sectionCount], y2[sectionCount];
        __m128d tapeGain, alpha, oneMinusAlpha, lowPass, tubeGain;
    };
#endif

protected:
    using AudioProcessor::processMono;

    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void processMono (const double* in, double* out, int numSamples) override;

private:
    // Both paths run over runs of samples held on the stack.
    static constexpr int runLength = 256;

    /** Input to the tape path's gained output in `out`, and the driven signal both paths start from. */
    void runTapePath (const double* in, double* out, double* driven, int numSamples) noexcept;
    /** `runTapePath` of two channels at once, the sections, curve and low-pass in the two lanes of SSE2 registers;
        each lane's result equals its channel's own `runTapePath` bit for bit. */
    static void runTapePathPair (TubeAndTapePreampModel& left, TubeAndTapePreampModel& right, const double* inL,
                                 const double* inR, double* outL, double* outR, double* drivenL, double* drivenR,
                                 int numSamples) noexcept;
    /** The two stages over a run of samples (un-gained output of the second stage). */
    void processTubeStages (const double* driven, double* out, int numSamples) noexcept;
    void addTubePath (const double* tube, double* out, int numSamples) const noexcept;
    void takeEqDesign();
    void publish();
    void adoptSettings() noexcept;

    // Designer side.
    PreampEqFilter eqDesign;
    Settings working;
    ConcurrentObject<Settings> settings;

    // Audio thread only (rate changes arrive while no block runs).
    Settings active;
    PreampEqFilter eq;
    TriodeStage tube1;
    TriodeStage tube2;
    MatchedBiquad tapeSections[3];
    double lowPassAlpha = 1.0;
    double lowPassState = 0.0;
    float lowPassRate = 44100.0f;
};
} // namespace Sorvik
