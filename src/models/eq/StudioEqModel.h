#pragma once

#include "KestruneEqModel.h"
#include "dsp/buffers/ConcurrentObject.h"
#include "dsp/filters/ButterworthFilter.h"
#include "dsp/filters/RBJFilter.h"

#include <atomic>
#include <cstdint>
#include <vector>

namespace Sorvik
{
/**
    "Studio Eq": a mono equaliser of a Butterworth high-pass, three parametric bands and a Butterworth low-pass,
    each switchable and soloable, 30 parameters. Soloing makes it a listening tool: the output becomes only the
    frequency region the soloed element works on, and the chain stops after it.

    Index plan the chain relies on: 0 Status; 1-4 high-pass Status, Solo, Frequency, Slope; 5-19 bands 1 to 3,
    each Status, Solo, Frequency, Gain, Bandwidth; 20-23 low-pass Status, Solo, Frequency, Slope; 24-26 the band
    shapes; 27-29 the band slopes.

    Threads: parameter changes and rate changes design the filters on whatever thread delivers them (they must
    not overlap each other) and publish a complete set of coefficients; the audio thread and the curve view each
    take the newest complete set through their own hand-over, so neither ever sees half of a redesign and the
    audio thread never waits. Filter state belongs to the audio thread alone.
*/
class StudioEqModel : public KestruneEqModel
{
public:
    static constexpr int numParameters = 30;
    static constexpr int maxSections = 8;

    StudioEqModel();
    ~StudioEqModel() override;

    /** Element 0 high-pass, 1-3 the bands, 4 low-pass; anything else reads -20 dB everywhere. A band that is
        switched off reads 0 dB; the high- and low-pass show their curve whether switched on or not. Reads the
        newest complete design without waiting for anyone; one thread (the editor's) calls it at a time. */
    void getResponseCurve (unsigned elementIndex, const std::vector<float>& frequencies,
                           std::vector<float>& output) override;

    /** True while a solo switch (2, 6, 11, 16 or 21) is on: the chain stops after this EQ so it can be heard
        alone. */
    bool isListening() override;

    /** How many designs have been published: a reader of the curves redraws when it moves, so a curve never
        stays behind a design the audio thread took after the curve was drawn. */
    std::uint64_t getDesignCount() const noexcept
    {
        return designCount.load (std::memory_order_acquire);
    }

    void parameterChanged (int index, float normalisedValue) override;

    /** Announces every parameter but publishes the resulting design once, so a program load never reaches the
        audio thread half applied. */
    void notifyAll() override;

    /** Runs every element section by section over the whole block, as the curve is defined, instead of all
        sections of a block fused sample by sample. Both give the same samples bit for bit; the plain road is kept
        as the reference the fused one is tested and timed against. Set it before processing, not during. */
    void setUsesReferenceKernels (bool useReference) noexcept
    {
        usesReferenceKernels = useReference;
    }

    /** False: a stereo pair runs its bands at 0 dB like any other, instead of passing the samples they would give
        back unchanged. Both give the same samples bit for bit; this road is the reference the other is tested and
        timed against. Set it before processing, not during. */
    void setPassesFlatBands (bool shouldPass) noexcept
    {
        passesFlatBands = shouldPass;
    }

    /** False: a stereo pair whose two sides take the same road runs its direct-form sections in the order of the
        section-by-section road (a1 term, then a2 term) instead of the order with the shorter feedback chain
        (a2 term, then a1 term; first-order sections without their zero b2 and a2 terms). The shorter chain is faster
        but rounds differently: within 1e-9 of the output's peak (tested), not bit for bit. This road is the reference
       the other is tested and timed against. Set it before processing, not during. */
    void setShortensFeedback (bool shouldShorten) noexcept
    {
        shortensFeedback = shouldShorten;
    }

    /** The two models of a stereo pair on their own channels at once: where both take the same road (the same
        number of sections, in the same forms), the channels run in the two lanes of SSE2 registers, each exactly as
        its model's processMono would run it; otherwise one model after the other. For a caller that has checked
        both models would process (not bypass) this block. In place allowed per channel. */
    static void processPair (StudioEqModel& left, StudioEqModel& right, const double* inL, const double* inR,
                             double* outL, double* outR, int numSamples) noexcept;

protected:
    using AudioProcessor::processMono;
    using AudioProcessor::processStereo;

    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void processMono (const double* in, double* out, int numSamples) override;

    /** One model is one channel: stereo runs through a wrapper of two models, so a stereo block given to a
        single model passes unchanged rather than mixing two channels through one filter state. */
    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override;

private:
    /** One second-order section, a0 = 1. */
    struct Section
    {
        double b0 = 1.0;
        double b1 = 0.0;
        double b2 = 0.0;
        double a1 = 0.0;
        double a2 = 0.0;
    };

    /** The sections of one element as the audio thread runs them. */
    struct Cascade
    {
        Section sections[maxSections];
        int count = 0;
        /** Runs at all: the high- and low-pass switch, or a band that is on and has stages. */
        bool active = false;
    };

    enum class SoloRoute : int
    {
        None,
        AboveLowPass,  // "LPF Solo": what the low-pass takes away
        Band,          // a band's region, then the band itself
        BelowHighPass, // "HPF Solo": what the high-pass takes away
    };

    /** Everything the audio thread and the curve view read, designed and published as one value. */
    struct Design
    {
        float sampleRate = 0.0f;
        Cascade highPass;
        Cascade bands[3];
        Cascade lowPass;
        Cascade soloHighPass;
        Cascade soloLowPass;
        SoloRoute solo = SoloRoute::None;
        int soloBand = 0;
        bool soloBandUsesHighPass = false;
        bool soloBandUsesLowPass = false;
        /** Bumped by every solo switch: the audio thread then starts both solo filters from silence. */
        std::uint32_t soloRestarts = 0;
    };

    struct EqBand
    {
        int type = 6;
        double frequency = 1000.0;
        double gain = 0.0;
        double q = 0.70710677f;
        int order = 2;
        int stageCount = 1;
        float sampleRate = 96000.0f;
        bool enabled = true;
        bool ownQSet = false;
        double ownQ = 0.70710677f;
        RBJFilter<double, TDFII> stages[maxSections];
    };

    struct DirectFormState
    {
        double x1 = 0.0, x2 = 0.0, y1 = 0.0, y2 = 0.0;
    };

    struct TransposedState
    {
        double s1 = 0.0, s2 = 0.0;
    };

    /** One section of the road a block takes, with the state it runs on; exactly one state pointer is set. */
    struct Stage
    {
        // No initialisers: every stage is made whole where a road is collected, and the blocks that pass flat bands
        // copy roads into arrays on the stack, which would otherwise be cleared on every block.
        const Section* section;
        DirectFormState* direct;
        TransposedState* transposed;
    };

    /** High-pass, three bands and low-pass, each at most maxSections long. */
    static constexpr int maxStages = 5 * maxSections;

    // Designer side: touched only by the parameter and rate hooks.
    static void copySection (const double* a, const double* b, Section& destination);
    void bandParameterChanged (int index, float normalisedValue, float plain);
    void designButterworth (ButterworthFilter<16>& filter, float cutoff, Cascade& destination);
    void setButterworthOrder (ButterworthFilter<16>& filter, float cutoff, Cascade& destination, int order);
    void configureBand (int band);
    void updateSoloFilters();
    void updateSoloRoute();
    void publish();

    // Audio side.
    void adoptLatestDesign() noexcept;
    static void runButterworth (const Cascade& cascade, DirectFormState* state, const double* in, double* out,
                                int numSamples) noexcept;
    static void runBand (const Cascade& cascade, TransposedState* state, const double* in, double* out,
                         int numSamples) noexcept;
    void processReference (const Design& design, const double* in, double* out, int numSamples) noexcept;
    int collectStages (const Design& design, Stage* stages) noexcept;
    /** The sections the current design runs, in `road`; their number. */
    int currentRoad() noexcept;
    static void runStages (const Stage* stages, int count, const double* in, double* out, int numSamples) noexcept;
    static void runStagePairs (const Stage* left, const Stage* right, int count, const double* inL, const double* inR,
                               double* outL, double* outR, int numSamples, int feedback) noexcept;
    static bool runStagePairsPassingFlatBands (const Stage* left, const Stage* right, int count, const double* inL,
                                               const double* inR, double* outL, double* outR, int numSamples,
                                               double* copyL, double* copyR, int feedback) noexcept;

    // Each cutoff before its filter: the constructor builds the filters from them.
    float highPassCutoff = 20.0f;
    ButterworthFilter<16> highPass;
    EqBand bands[3];
    float lowPassCutoff = 22000.0f;
    ButterworthFilter<16> lowPass;
    float soloHighPassCutoff = 18.0f;
    ButterworthFilter<16> soloHighPass;
    float soloLowPassCutoff = 21950.0f;
    ButterworthFilter<16> soloLowPass;

    Design working;
    bool announcingAll = false;

    ConcurrentObject<Design> audioDesigns;
    ConcurrentObject<Design> curveDesigns;
    std::atomic<bool> listening { false };
    std::atomic<std::uint64_t> designCount { 0 };

    DirectFormState highPassState[maxSections];
    TransposedState bandState[3][maxSections];
    DirectFormState lowPassState[maxSections];
    DirectFormState soloHighPassState[maxSections];
    DirectFormState soloLowPassState[maxSections];
    std::uint32_t adoptedSoloRestarts = 0;
    bool usesReferenceKernels = false;
    bool passesFlatBands = true;
    bool shortensFeedback = true;
    std::vector<double> inputCopy; // a stereo pair's block, kept while flat bands are passed

    // The current design's road, collected at its first block; unknownRoad until then.
    static constexpr int unknownRoad = -1;
    Stage road[maxStages];
    int roadLength = unknownRoad;
};
} // namespace Sorvik
