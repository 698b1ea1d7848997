/*
 * Tests the audio processor's choice of what runs for a block: a primary and a secondary mode, a
 * channel layout and a sample timer that can switch the secondary mode. Probe replaces the process
 * operations with affine maps, so the output alone tells which operation and mode were in force,
 * while DecayProbe carries state to check the tail. Blocks go in either through the typed entries,
 * one per channel arrangement, or through run(), which routes channel arrays by layout. A primary
 * mode other than Process wins over the secondary mode. Later tests cover hook order, two threads
 * racing and heap use.
 */
#include "core/application/AudioProcessor.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Sorvik::AudioProcessor;
using Layout = Sorvik::ChannelLayout;
using Mode = Sorvik::ProcessingMode;

// Indexes the rows of channelMaps and selects the call in callEntry, so the order must match the
// table's. numEntries is the loop bound.
enum Entry
{
    monoEntry,
    monoToDualMonoEntry,
    monoToStereoEntry,
    stereoEntry,
    stereoVariantEntry,
    numEntries
};

// The map x → gain·x + offset; with silence as input just the offset remains.
struct Affine
{
    double gain;
    double offset;
};

// Each process operation maps every channel through its own affine function. Each mode's output then has a
// closed form: Process g·x + o, Bypass x, Silence 0, MutedProcess 0, Tail x + o (the response to silence is o).
// MonoToDualMono is left to the base, which runs processMono and copies the left output.
constexpr Affine channelMaps[numEntries][2] = {
    { { 2.0, 1.0 }, { 0.0, 0.0 } },  { { 2.0, 1.0 }, { 2.0, 1.0 } },   { { 3.0, 0.5 }, { -1.0, 0.25 } },
    { { 4.0, -1.0 }, { 5.0, 2.0 } }, { { -2.0, 3.0 }, { 6.0, -0.5 } },
};

// Formats through a stream because std::to_string would write 120 as "120.000000"; the expected
// hook texts rely on the short form.
std::string describe (double value)
{
    std::ostringstream text;
    text << value;
    return text.str();
}

// A processor whose operations are the affine maps above, in both sample types. It exposes
// protected timer and channel fields so tests can set them directly, and it can log the change
// hooks.
class Probe : public AudioProcessor
{
public:
    explicit Probe (float rate = 44100.0f)
        : AudioProcessor (rate)
    {
    }

    using AudioProcessor::inputChannelIndex;
    using AudioProcessor::modeTimerCount;
    using AudioProcessor::modeTimerPeriod;
    using AudioProcessor::numInputChannels;
    using AudioProcessor::numOutputChannels;
    using AudioProcessor::outputChannelIndex;
    using AudioProcessor::pendingSecondaryMode;

    float getProcessingLatency() override
    {
        return processingLatency;
    }
    float getBypassLatency() override
    {
        return bypassLatency;
    }

    // Counts calls to the process operations, not samples, so the chunks of a tail block show up
    // as separate calls.
    int processCalls = 0;
    float processingLatency = 0.0f;
    float bypassLatency = 0.0f;
    // Off by default: logging builds strings, which allocate, and some hooks run an extra
    // one-sample block that would add to processCalls.
    bool logHooks = false;
    std::vector<std::string> log;

protected:
    void processMono (const float* in, float* out, int n) override
    {
        mono (in, out, n);
    }
    void processMono (const double* in, double* out, int n) override
    {
        mono (in, out, n);
    }

    void processMonoToStereo (const float* in, float* outL, float* outR, int n) override
    {
        oneToTwo (in, outL, outR, n);
    }
    void processMonoToStereo (const double* in, double* outL, double* outR, int n) override
    {
        oneToTwo (in, outL, outR, n);
    }

    void processStereo (const float* inL, const float* inR, float* outL, float* outR, int n) override
    {
        twoToTwo (channelMaps[stereoEntry], inL, inR, outL, outR, n);
    }

    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int n) override
    {
        twoToTwo (channelMaps[stereoEntry], inL, inR, outL, outR, n);
    }

    void processStereoVariant (const float* inL, const float* inR, float* outL, float* outR, int n) override
    {
        twoToTwo (channelMaps[stereoVariantEntry], inL, inR, outL, outR, n);
    }

    void processStereoVariant (const double* inL, const double* inR, double* outL, double* outR, int n) override
    {
        twoToTwo (channelMaps[stereoVariantEntry], inL, inR, outL, outR, n);
    }

    // Each hook notes what a one-sample call of 1.0 through runMono gives at that moment, which tells which
    // bindings are in force: Process 3, Bypass 1, Silence and MutedProcess 0, Tail 2.
    void processingModeWillChange (int mode, bool immediate) override
    {
        if (logHooks)
            note ("processingModeWillChange(" + std::to_string (mode) + (immediate ? ",true)" : ",false)"));
    }

    void processingModeChanged (int mode) override
    {
        if (logHooks)
            note ("processingModeChanged(" + std::to_string (mode) + ")");
    }

    void secondaryModeWillChange (int mode) override
    {
        if (logHooks)
            note ("secondaryModeWillChange(" + std::to_string (mode) + ")");
    }

    void secondaryModeChanged (int mode) override
    {
        if (logHooks)
            note ("secondaryModeChanged(" + std::to_string (mode) + ")");
    }

    void channelLayoutChanged (int layout) override
    {
        if (logHooks)
            note ("channelLayoutChanged(" + std::to_string (layout) + ")");
    }

    void tempoChanged (float bpm) override
    {
        if (logHooks)
            log.push_back ("tempoChanged(" + describe (bpm) + ") tempo=" + describe (getTempo()));
    }

    void sampleRateChanged (float rate) override
    {
        // Logs the getter and the timer period beside the argument, which shows that both are
        // already updated when the hook runs.
        if (logHooks)
            log.push_back ("sampleRateChanged(" + describe (rate) + ") rate=" + describe (getSampleRate())
                           + " period=" + std::to_string (modeTimerPeriod.load()));
    }

    void maximumBlockSizeChanged (int size) override
    {
        if (logHooks)
            log.push_back ("maximumBlockSizeChanged(" + std::to_string (size)
                           + ") size=" + std::to_string (getMaximumBlockSize()));
    }

    void resetState() override
    {
        if (logHooks)
            log.push_back ("resetState");
    }

private:
    // Sends one sample in place through the entry bound right now. With the mono map 2x + 1, an
    // input of 1 gives 3 in Process and 1 + 1 = 2 in Tail.
    void note (const std::string& hook)
    {
        float sample = 1.0f;
        runMono (&sample, &sample, 1);
        log.push_back (hook + " out=" + describe (sample));
    }

    template <typename T>
    static T map (const Affine& f, T x)
    {
        // The constants are converted before the arithmetic, so the float operations compute in
        // float throughout.
        return static_cast<T> (f.gain) * x + static_cast<T> (f.offset);
    }

    template <typename T>
    void mono (const T* in, T* out, int n)
    {
        ++processCalls;

        for (int k = 0; k < n; ++k)
            out[k] = map (channelMaps[monoEntry][0], in[k]);
    }

    template <typename T>
    void oneToTwo (const T* in, T* outL, T* outR, int n)
    {
        ++processCalls;

        for (int k = 0; k < n; ++k)
        {
            // Read before either output is written, because in may be the same buffer as outL. For
            // an input of 1 the right output is -1 + 0.25 = -0.75; reading again after outL became
            // 3.5 would give -3.25.
            const auto x = in[k];
            outL[k] = map (channelMaps[monoToStereoEntry][0], x);
            outR[k] = map (channelMaps[monoToStereoEntry][1], x);
        }
    }

    template <typename T>
    void twoToTwo (const Affine (&maps)[2], const T* inL, const T* inR, T* outL, T* outR, int n)
    {
        ++processCalls;

        for (int k = 0; k < n; ++k)
        {
            // Both inputs are read before the first write, so an output may share a buffer with
            // either input.
            const auto xL = inL[k];
            const auto xR = inR[k];
            outL[k] = map (maps[0], xL);
            outR[k] = map (maps[1], xR);
        }
    }
};

// Maps an entry index to the matching call. Arguments an entry has no use for are ignored: the
// mono entry takes neither inR nor outR, and the one-to-two entries do not take inR. The default
// branch serves stereoVariantEntry.
template <typename T>
void callEntry (AudioProcessor& processor, int entry, const T* inL, const T* inR, T* outL, T* outR, int n)
{
    switch (entry)
    {
        case monoEntry:
            processor.runMono (inL, outL, n);
            break;
        case monoToDualMonoEntry:
            processor.runMonoToDualMono (inL, outL, outR, n);
            break;
        case monoToStereoEntry:
            processor.runMonoToStereo (inL, outL, outR, n);
            break;
        case stereoEntry:
            processor.runStereo (inL, inR, outL, outR, n);
            break;
        default:
            processor.runStereoVariant (inL, inR, outL, outR, n);
            break;
    }
}

// The signal is computed in double and then converted, so both sample types are tested with the
// same wave up to rounding. A length of 0 gives an empty vector.
template <typename T>
std::vector<T> sine (int n, double cyclesPerSample, double phase)
{
    std::vector<T> samples (static_cast<std::size_t> (n));

    for (int k = 0; k < n; ++k)
        samples[static_cast<std::size_t> (k)] =
            static_cast<T> (0.8 * std::sin (2.0 * std::numbers::pi * cyclesPerSample * k + phase));

    return samples;
}

// Allowed rounding error for samples of about unit size; tests that apply the larger gains
// multiply it by 8.
template <typename T>
constexpr T tolerance()
{
    return std::is_same_v<T, float> ? T (1.0e-6) : T (1.0e-13);
}

// Marker for samples that must not be written. It is exact in float and double, so it can be
// compared with ASSERT_EQ, and it lies far outside what the maps give for these inputs.
constexpr double untouched = 1234.5;

// Empty fixture that lets the typed tests below run once with float and once with double.
template <typename T>
class AudioProcessorTyped : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
TYPED_TEST_SUITE (AudioProcessorTyped, SampleTypes);

//==============================================================================
TEST (AudioProcessor, StartsInProcessWithAQuarterSecondTimer)
{
    struct Case
    {
        float rate;
        int period;
    };

    // The period is a quarter of the rate rounded up: 22050 / 4 = 5512.5 gives 5513, and a rate of
    // 1 gives 1 rather than 0.
    constexpr Case cases[] = {
        { 44100.0f, 11025 }, { 48000.0f, 12000 }, { 96000.0f, 24000 }, { 22050.0f, 5513 }, { 1.0f, 1 }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.rate);
        Probe processor (c.rate);

        EXPECT_EQ (processor.getSampleRate(), c.rate);
        EXPECT_EQ (processor.getMaximumBlockSize(), 128);
        EXPECT_EQ (processor.getProcessingMode(), Mode::Process);
        EXPECT_EQ (processor.getSecondaryMode(), Mode::Process);
        EXPECT_EQ (processor.getChannelLayout(), Layout::Mono);
        EXPECT_EQ (processor.getTempo(), 120.0f);
        EXPECT_EQ (processor.getNumInputChannels(), 2);
        EXPECT_EQ (processor.getNumOutputChannels(), 2);
        EXPECT_EQ (processor.inputChannelIndex, 0);
        EXPECT_EQ (processor.outputChannelIndex, 0);
        EXPECT_EQ (processor.modeTimerCount.load(), 0);
        EXPECT_EQ (processor.pendingSecondaryMode.load(), Mode::Process);
        EXPECT_EQ (processor.modeTimerPeriod.load(), c.period);
        EXPECT_FALSE (processor.isListening());
    }
}

TEST (AudioProcessor, TimerPeriodKeepsItsDurationAcrossRateChanges)
{
    struct Case
    {
        float constructionRate;
        int period;
        float newRate;
        int expectedPeriod;
        // Can exceed the first period, since both conversions round up.
        int periodBack; // after returning to the construction rate: the duration is rounded up at each step
    };

    // The new period is period · newRate / oldRate, rounded up. From 100 samples at 48000, 91.875
    // becomes 92; going back, 92 · 48000 / 44100 is about 100.14 and becomes 101. Ratios that
    // divide evenly, such as 12000 to 11025, return to the same value.
    constexpr Case cases[] = {
        { 44100.0f, 11025, 48000.0f, 12000, 11025 }, { 44100.0f, 1, 48000.0f, 2, 2 },
        { 48000.0f, 12000, 44100.0f, 11025, 12000 }, { 96000.0f, 24000, 44100.0f, 11025, 24000 },
        { 44100.0f, 441, 88200.0f, 882, 441 },       { 48000.0f, 100, 44100.0f, 92, 101 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.period) + " samples at " + describe (c.constructionRate));
        Probe processor (c.constructionRate);
        // Set directly after construction, in place of the quarter second the constructor chose.
        processor.modeTimerPeriod = c.period;

        processor.setSampleRate (c.newRate);
        EXPECT_EQ (processor.modeTimerPeriod.load(), c.expectedPeriod);
        EXPECT_EQ (processor.getSampleRate(), c.newRate);

        processor.setSampleRate (c.constructionRate);
        EXPECT_EQ (processor.modeTimerPeriod.load(), c.periodBack);
    }
}

//==============================================================================
enum Response
{
    wet,
    dry,
    silent,
    // The input plus the processor's response to silence, which for an affine map is its offset.
    dryPlusTail
};

struct ModeCase
{
    const char* name;
    int primary;
    int secondary;
    Response response;
    // Also tells MutedProcess from Silence: both output zeros, but MutedProcess still runs the
    // operation once.
    int processCalls; // for a 50-sample block: the tail runs a chunk of 32 and one of 18
};

// The first five rows set the primary mode alone and the next four the secondary mode alone. In
// the last four both are set, and the primary one decides the output and the number of calls.
constexpr ModeCase modeCases[] = {
    { "Process", Mode::Process, Mode::Process, wet, 1 },
    { "Bypass", Mode::Bypass, Mode::Process, dry, 0 },
    { "Silence", Mode::Silence, Mode::Process, silent, 0 },
    { "MutedProcess", Mode::MutedProcess, Mode::Process, silent, 1 },
    { "Tail", Mode::Tail, Mode::Process, dryPlusTail, 2 },
    { "secondary Bypass", Mode::Process, Mode::Bypass, dry, 0 },
    { "secondary Silence", Mode::Process, Mode::Silence, silent, 0 },
    { "secondary MutedProcess", Mode::Process, Mode::MutedProcess, silent, 1 },
    { "secondary Tail", Mode::Process, Mode::Tail, dryPlusTail, 2 },
    { "Bypass over Tail", Mode::Bypass, Mode::Tail, dry, 0 },
    { "Silence over Bypass", Mode::Silence, Mode::Bypass, silent, 0 },
    { "MutedProcess over Bypass", Mode::MutedProcess, Mode::Bypass, silent, 1 },
    { "Tail over Silence", Mode::Tail, Mode::Silence, dryPlusTail, 2 },
};

double expectedOutput (Response response, const Affine& f, double x)
{
    switch (response)
    {
        case wet:
            return f.gain * x + f.offset;
        case dry:
            return x;
        case silent:
            return 0.0;
        // dryPlusTail: gain · 0 + offset is added to the unprocessed input.
        default:
            return x + f.offset;
    }
}

TYPED_TEST (AudioProcessorTyped, EveryEntryDoesWhatTheEffectiveModeRequires)
{
    using T = TypeParam;
    constexpr int n = 50;
    // Extra samples behind the block that must keep their marker; a write past n would change
    // them.
    constexpr int guard = 8;
    const auto sourceL = sine<T> (n, 0.031, 0.3);
    const auto sourceR = sine<T> (n, 0.047, 1.1);

    for (const auto& mode : modeCases)
    {
        for (int entry = 0; entry < numEntries; ++entry)
        {
            for (const bool inPlace : { false, true })
            {
                SCOPED_TRACE (std::string (mode.name) + ", entry " + std::to_string (entry)
                              + (inPlace ? ", in place" : ""));
                Probe processor;
                // The order of these two calls does not matter for the result here: the effective
                // mode depends on the pair that is set.
                processor.setSecondaryMode (mode.secondary);
                processor.setProcessingMode (mode.primary);

                std::vector<T> outL (n + guard, T (untouched));
                std::vector<T> outR (n + guard, T (untouched));
                const T* inputL = sourceL.data();
                const T* inputR = sourceR.data();

                // In place, the outputs start out holding the input and serve as both. The
                // separate source vectors stay unchanged, so the expected values are still
                // computed from the original input.
                if (inPlace)
                {
                    std::copy (sourceL.begin(), sourceL.end(), outL.begin());
                    std::copy (sourceR.begin(), sourceR.end(), outR.begin());
                    inputL = outL.data();
                    inputR = outR.data();
                }

                callEntry<T> (processor, entry, inputL, inputR, outL.data(), outR.data(), n);

                const auto twoInputs = entry == stereoEntry || entry == stereoVariantEntry;
                const auto numOutputs = entry == monoEntry ? 1 : 2;
                // In the one-to-two entries both outputs derive from the left source, so the right
                // channel is checked against sourceL there.
                const std::vector<T>* sources[] = { &sourceL, twoInputs ? &sourceR : &sourceL };
                std::vector<T>* outputs[] = { &outL, &outR };

                for (int channel = 0; channel < 2; ++channel)
                {
                    const auto& out = *outputs[channel];
                    const auto& source = *sources[channel];

                    for (int k = 0; k < n + guard; ++k)
                    {
                        const auto index = static_cast<std::size_t> (k);

                        // Untouched samples keep the marker, except where an in-place call started out with its input.
                        if (channel >= numOutputs || k >= n)
                        {
                            // For the mono entry in place, the right buffer was filled with
                            // sourceR and must still hold it; behind the block both buffers hold
                            // the marker.
                            const auto before =
                                inPlace && k < n ? (channel == 0 ? sourceL : sourceR)[index] : T (untouched);
                            ASSERT_EQ (out[index], before) << "channel " << channel << " sample " << k;
                            continue;
                        }

                        const auto expected =
                            expectedOutput (mode.response, channelMaps[entry][channel], source[index]);
                        ASSERT_NEAR (out[index], expected, tolerance<T>() * 8)
                            << "channel " << channel << " sample " << k;
                    }
                }

                // One call covers monoToDualMonoEntry as well, since the second output is a copy
                // and not a second run of processMono.
                EXPECT_EQ (processor.processCalls, mode.processCalls);
            }
        }
    }
}

// The unmodified base writes nothing to the left output, so the marker already there is what the
// one-to-two entries copy to the right. A base that copied its input instead would put the sine
// there.
TYPED_TEST (AudioProcessorTyped, BareBaseProcessingOnlyCopiesLeftToRightInTheOneToTwoLayouts)
{
    using T = TypeParam;
    constexpr int n = 40;
    const auto source = sine<T> (n, 0.02, 0.0);

    // The bare base: processMono and the stereo operations do nothing, the one-to-two operations copy left to right.
    AudioProcessor processor (44100.0f);
    std::vector<T> left (n, T (untouched));
    std::vector<T> right (n, T (-3.0));

    for (int entry = 0; entry < numEntries; ++entry)
    {
        SCOPED_TRACE (entry);
        // Both buffers are refilled for each entry, as the previous one may have copied the marker
        // into the right buffer. Their different values make such a copy visible.
        std::fill (left.begin(), left.end(), T (untouched));
        std::fill (right.begin(), right.end(), T (-3.0));
        callEntry<T> (processor, entry, source.data(), source.data(), left.data(), right.data(), n);

        const auto copiesLeft = entry == monoToDualMonoEntry || entry == monoToStereoEntry;

        for (int k = 0; k < n; ++k)
        {
            ASSERT_EQ (left[static_cast<std::size_t> (k)], T (untouched));
            ASSERT_EQ (right[static_cast<std::size_t> (k)], copiesLeft ? T (untouched) : T (-3.0));
        }
    }
}

//==============================================================================
// y[k] = x[k] + y[k-1] / 2 per channel, so from a state s its response to silence is s / 2^(k+1).
class DecayProbe : public AudioProcessor
{
public:
    DecayProbe()
        : AudioProcessor (44100.0f)
    {
    }

    // The channels start from different states, so swapped channels would show: the left tail runs
    // 0.5, 0.25, ... and the right one -1, -0.5, ...
    double stateL = 1.0;
    double stateR = -2.0;
    // Noted for the left channel only, so a stereo call adds one entry and not two.
    std::vector<int> chunkLengths;
    // The largest input magnitude seen so far. It stays 0 as long as the operations are fed
    // nothing but silence.
    double largestInput = 0.0;

protected:
    void processMono (const float* in, float* out, int n) override
    {
        decay (stateL, in, out, n, true);
    }
    void processMono (const double* in, double* out, int n) override
    {
        decay (stateL, in, out, n, true);
    }

    void processStereo (const float* inL, const float* inR, float* outL, float* outR, int n) override
    {
        decay (stateL, inL, outL, n, true);
        decay (stateR, inR, outR, n, false);
    }

    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int n) override
    {
        decay (stateL, inL, outL, n, true);
        decay (stateR, inR, outR, n, false);
    }

private:
    // Runs the recurrence on one channel. The state outlives the call, so consecutive chunks
    // continue the same decay; a chunk that restarted it would break the closed form the test
    // compares with.
    template <typename T>
    void decay (double& state, const T* in, T* out, int n, bool noteChunk)
    {
        if (noteChunk)
            chunkLengths.push_back (n);

        for (int k = 0; k < n; ++k)
        {
            // Taken before out[k] is written, since both may be the same sample.
            largestInput = std::max (largestInput, std::abs (static_cast<double> (in[k])));
            state = static_cast<double> (in[k]) + 0.5 * state;
            out[k] = static_cast<T> (state);
        }
    }
};

// In Tail mode the process operation must be fed silence and its response added to the input. The
// test checks the chunk sizes, the silent input and each output sample, for mono and stereo, in
// separate buffers and in place.
TYPED_TEST (AudioProcessorTyped, TailAddsTheResponseToSilenceInChunksOf32)
{
    using T = TypeParam;

    struct Case
    {
        int n;
        std::vector<int> chunks;
    };

    // Full chunks of 32 come first and the remainder last: 70 = 32 + 32 + 6. An empty block runs
    // no chunk.
    const Case cases[] = {
        { 0, {} }, { 20, { 20 } }, { 32, { 32 } }, { 70, { 32, 32, 6 } }, { 128, { 32, 32, 32, 32 } }
    };
    constexpr int guard = 5;

    for (const auto& c : cases)
    {
        for (const bool stereo : { false, true })
        {
            for (const bool inPlace : { false, true })
            {
                SCOPED_TRACE (std::to_string (c.n) + (stereo ? " stereo" : " mono") + (inPlace ? " in place" : ""));
                DecayProbe processor;
                processor.setSecondaryMode (Mode::Tail);

                const auto sourceL = sine<T> (c.n, 0.013, 0.2);
                const auto sourceR = sine<T> (c.n, 0.029, 2.0);
                // Room for guard samples on both sides, so writes before the block are caught as
                // well as writes after it.
                std::vector<T> outL (static_cast<std::size_t> (c.n + 2 * guard), T (untouched));
                std::vector<T> outR (outL);
                T* left = outL.data() + guard;
                T* right = outR.data() + guard;
                const T* inL = sourceL.data();
                const T* inR = sourceR.data();

                if (inPlace)
                {
                    std::copy (sourceL.begin(), sourceL.end(), left);
                    std::copy (sourceR.begin(), sourceR.end(), right);
                    inL = left;
                    inR = right;
                }

                if (stereo)
                    processor.runStereo (inL, inR, left, right, c.n);
                else
                    processor.runMono (inL, left, c.n);

                EXPECT_EQ (processor.chunkLengths, c.chunks);
                // In place the input sits in the output buffer, so handing that buffer to the
                // operation would show up here as a nonzero input.
                EXPECT_EQ (processor.largestInput, 0.0) << "every chunk starts from a zeroed frame";

                for (int channel = 0; channel < (stereo ? 2 : 1); ++channel)
                {
                    const auto& out = channel == 0 ? outL : outR;
                    const auto& source = channel == 0 ? sourceL : sourceR;
                    const auto initialState = channel == 0 ? 1.0 : -2.0;

                    for (int k = 0; k < guard; ++k)
                    {
                        ASSERT_EQ (out[static_cast<std::size_t> (k)], T (untouched));
                        ASSERT_EQ (out[static_cast<std::size_t> (guard + c.n + k)], T (untouched));
                    }

                    for (int k = 0; k < c.n; ++k)
                    {
                        // The state is halved once before the first output, hence k + 1: sample 0
                        // is 0.5 on the left and -1 on the right. At sample 32 the exponent
                        // carries on to 33, which ties the chunks together.
                        const auto response = static_cast<T> (initialState * std::pow (0.5, k + 1));
                        ASSERT_NEAR (out[static_cast<std::size_t> (guard + k)],
                                     source[static_cast<std::size_t> (k)] + response, tolerance<T>())
                            << "channel " << channel << " sample " << k;
                    }
                }
            }
        }
    }
}

//==============================================================================
TEST (AudioProcessor, TimerSwitchesAtTheEndOfTheBlockThatReachesThePeriod)
{
    // The timer counts samples while the armed secondary mode runs and then replaces it with the
    // pending one.
    struct Case
    {
        int period;
        int blockSize;
        int armedMode;
        int pendingMode;
        int blocksUntilSwitch;
    };

    // The number of blocks is the period divided by the block size, rounded up, and at least one:
    // 100 / 32 needs 4 blocks, 64 / 32 exactly 2, 129 / 128 needs 2, and 11025 / 128 is about 86.1
    // and needs 87. A period of 0 switches after the first block.
    constexpr Case cases[] = {
        { 100, 32, Mode::Tail, Mode::Bypass, 4 },           { 64, 32, Mode::Tail, Mode::Bypass, 2 },
        { 1, 128, Mode::MutedProcess, Mode::Process, 1 },   { 11025, 128, Mode::Tail, Mode::Bypass, 87 },
        { 129, 128, Mode::MutedProcess, Mode::Silence, 2 }, { 0, 16, Mode::Tail, Mode::Process, 1 },
    };

    // Mono outputs for an input of 1.0 (Probe: 2x + 1).
    const auto outputFor = [] (int mode) {
        // These four values tell the modes apart except Silence and MutedProcess, which both give
        // 0.
        return mode == Mode::Process ? 3.0f : mode == Mode::Bypass ? 1.0f : mode == Mode::Tail ? 2.0f : 0.0f;
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("period " + std::to_string (c.period) + ", blocks of " + std::to_string (c.blockSize));
        Probe processor;
        // Period and pending mode are in place before the mode is armed, so the first block
        // already counts towards them.
        processor.modeTimerPeriod = c.period;
        processor.pendingSecondaryMode = c.pendingMode;
        processor.setSecondaryMode (c.armedMode);

        std::vector<float> block (static_cast<std::size_t> (c.blockSize));

        for (int blockNumber = 1; blockNumber <= c.blocksUntilSwitch; ++blockNumber)
        {
            // Refilled for each block because processing in place overwrote it.
            std::fill (block.begin(), block.end(), 1.0f);
            processor.runMono (block.data(), block.data(), c.blockSize);

            // The block that reaches the period is still processed whole in the armed mode.
            ASSERT_EQ (block.front(), outputFor (c.armedMode)) << "block " << blockNumber;
            ASSERT_EQ (block.back(), outputFor (c.armedMode)) << "block " << blockNumber;
            // The switch has taken effect by the time runMono returns from the block that reaches
            // the period, not at the start of the next one.
            ASSERT_EQ (processor.getSecondaryMode(), blockNumber < c.blocksUntilSwitch ? c.armedMode : c.pendingMode)
                << "block " << blockNumber;
        }

        std::fill (block.begin(), block.end(), 1.0f);
        processor.runMono (block.data(), block.data(), c.blockSize);
        // The new mode applies from the first sample of the following block.
        EXPECT_EQ (block.front(), outputFor (c.pendingMode));
    }
}

// Reaching the period has no effect when the pending mode equals the current one: nothing is
// switched and the count is not reset.
TEST (AudioProcessor, TimerKeepsCountingWhenThePendingModeIsAlreadyInForce)
{
    Probe processor;
    processor.modeTimerPeriod = 10;
    processor.pendingSecondaryMode = Mode::Tail;
    processor.setSecondaryMode (Mode::Tail);

    float block[8] = {};

    for (int i = 0; i < 5; ++i)
        processor.runMono (block, block, 8);

    EXPECT_EQ (processor.getSecondaryMode(), Mode::Tail);
    // Five blocks of 8 samples, well past the period of 10.
    EXPECT_EQ (processor.modeTimerCount.load(), 40);
}

// A primary mode hides the secondary one without clearing it. Going back to Process brings the
// tail back and starts its timer from 0, although 64 samples had been counted before.
TEST (AudioProcessor, PrimaryBypassOverridesATailThatReturnsWithAFreshTimer)
{
    Probe processor;
    // Far more than the 128 tail samples run here, so the timer cannot switch the mode during the
    // test.
    processor.modeTimerPeriod = 1000;
    processor.pendingSecondaryMode = Mode::Bypass;
    processor.setSecondaryMode (Mode::Tail);

    float block[64];
    std::fill (std::begin (block), std::end (block), 1.0f);
    processor.runMono (block, block, 64);
    // Tail adds the offset 1 to the input 1.
    EXPECT_EQ (block[0], 2.0f);
    EXPECT_EQ (processor.modeTimerCount.load(), 64);

    processor.setProcessingMode (Mode::Bypass);
    std::fill (std::begin (block), std::end (block), 1.0f);
    processor.runMono (block, block, 64);
    EXPECT_EQ (block[0], 1.0f);
    EXPECT_EQ (block[63], 1.0f);
    EXPECT_EQ (processor.modeTimerCount.load(), 64) << "bypass does not count";

    processor.setProcessingMode (Mode::Process);
    // Reset by the mode change itself, before another block has run.
    EXPECT_EQ (processor.modeTimerCount.load(), 0);
    std::fill (std::begin (block), std::end (block), 1.0f);
    processor.runMono (block, block, 64);
    EXPECT_EQ (block[0], 2.0f);
    EXPECT_EQ (processor.getSecondaryMode(), Mode::Tail);
}

//==============================================================================
TEST (AudioProcessor, ConfigurationChangesRebindBeforeReportingAndOnlyWhenSomethingChanged)
{
    enum Action
    {
        processing,
        secondary,
        layout,
        tempo,
        sampleRate,
        blockSize,
        reset
    };

    struct Step
    {
        Action action;
        // Holds every kind of argument; modes, layouts and sizes are whole numbers converted to
        // int below.
        float value;
        // Hook texts in call order; empty when the call must not report anything.
        std::vector<std::string> hooks;
    };

    // NaN never equals itself, so setting it twice counts as a change both times.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    // The steps build on each other and cannot be reordered. Entering Process, Tail or
    // MutedProcess also reports the layout, while Bypass, Silence and the unknown mode 99 do not.
    // A layout set during Silence is held back until the next such entry: Stereo, set without a
    // hook, is reported as 3 when the secondary mode returns to Process. Mode 99 and layout 7 are
    // stored and reported but leave the bound mono operation as it was.
    const Step steps[] = {
        { processing, Mode::Process, {} },
        { secondary, Mode::Process, {} },
        { processing, Mode::Bypass, { "processingModeWillChange(11,true) out=3", "processingModeChanged(11) out=1" } },
        { processing,
          Mode::Process,
          { "processingModeWillChange(10,true) out=1", "channelLayoutChanged(0) out=3",
            "processingModeChanged(10) out=3" } },
        { secondary,
          Mode::Tail,
          { "secondaryModeWillChange(14) out=3", "channelLayoutChanged(0) out=2", "secondaryModeChanged(14) out=2" } },
        { secondary, Mode::Silence, { "secondaryModeWillChange(12) out=2", "secondaryModeChanged(12) out=0" } },
        { layout, Layout::Stereo, {} },
        { secondary,
          Mode::Process,
          { "secondaryModeWillChange(10) out=0", "channelLayoutChanged(3) out=3", "secondaryModeChanged(10) out=3" } },
        { layout, Layout::Mono, { "channelLayoutChanged(0) out=3" } },
        { layout, 7, { "channelLayoutChanged(7) out=3" } },
        { processing, 99, { "processingModeWillChange(99,true) out=3", "processingModeChanged(99) out=3" } },
        { processing,
          Mode::MutedProcess,
          { "processingModeWillChange(13,true) out=3", "channelLayoutChanged(7) out=0",
            "processingModeChanged(13) out=0" } },
        { processing,
          Mode::Process,
          { "processingModeWillChange(10,true) out=0", "channelLayoutChanged(7) out=3",
            "processingModeChanged(10) out=3" } },
        { tempo, 120.0f, {} },
        { tempo, 90.0f, { "tempoChanged(90) tempo=90" } },
        { tempo, 90.0f, {} },
        { tempo, nan, { "tempoChanged(nan) tempo=nan" } },
        { tempo, nan, { "tempoChanged(nan) tempo=nan" } },
        { sampleRate, 88200.0f, { "sampleRateChanged(88200) rate=88200 period=22050" } },
        { blockSize, 512.0f, { "maximumBlockSizeChanged(512) size=512" } },
        { reset, 0.0f, { "resetState" } },
    };

    Probe processor;
    // Turned on after construction, so the log starts with the first step.
    processor.logHooks = true;
    int stepNumber = 0;

    for (const auto& step : steps)
    {
        SCOPED_TRACE ("step " + std::to_string (stepNumber++));
        processor.log.clear();
        // The whole-number actions never carry the NaN tempo, and converting a NaN to int is undefined.
        const auto value = std::isfinite (step.value) ? static_cast<int> (step.value) : 0;

        switch (step.action)
        {
            case processing:
                processor.setProcessingMode (value);
                break;
            case secondary:
                processor.setSecondaryMode (value);
                break;
            case layout:
                processor.setChannelLayout (value);
                break;
            case tempo:
                processor.setTempo (step.value);
                break;
            case sampleRate:
                processor.setSampleRate (step.value);
                break;
            case blockSize:
                processor.setMaximumBlockSize (value);
                break;
            case reset:
                processor.reset();
                break;
        }

        // Vector equality also checks the order of the hooks, not just which ones ran.
        EXPECT_EQ (processor.log, step.hooks);
    }
}

// The secondary mode counts even when the primary one hides it: Silence over Bypass still reports
// the bypass latency of 3, although the output is silent.
TEST (AudioProcessor, LatencyIsTheBypassLatencyWhenEitherModeIsBypass)
{
    struct Case
    {
        int primary;
        int secondary;
        float expected;
    };

    constexpr Case cases[] = {
        { Mode::Process, Mode::Process, 7.0f }, { Mode::Bypass, Mode::Process, 3.0f },
        { Mode::Process, Mode::Bypass, 3.0f },  { Mode::Silence, Mode::Bypass, 3.0f },
        { Mode::Silence, Mode::Process, 7.0f }, { Mode::MutedProcess, Mode::Process, 7.0f },
        { Mode::Process, Mode::Tail, 7.0f },    { Mode::Tail, Mode::Silence, 7.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.primary) + "/" + std::to_string (c.secondary));
        Probe processor;
        processor.processingLatency = 7.0f;
        processor.bypassLatency = 3.0f;
        processor.setSecondaryMode (c.secondary);
        processor.setProcessingMode (c.primary);
        EXPECT_EQ (processor.getLatency(), c.expected);
    }
}

// A layout is supported when there are enough channels on both sides: one input for the mono-input
// layouts and two for the stereo ones, one output for Mono and two for the rest. Layout numbers
// outside the five known ones are refused whatever the counts.
TEST (AudioProcessor, SupportedLayoutsFollowTheChannelCounts)
{
    struct Case
    {
        int inputs;
        int outputs;
        int layout;
        bool expected;
    };

    constexpr Case cases[] = {
        { 2, 2, Layout::Mono, true },
        { 2, 2, Layout::MonoToDualMono, true },
        { 2, 2, Layout::MonoToStereo, true },
        { 2, 2, Layout::Stereo, true },
        { 2, 2, Layout::StereoVariant, true },
        { 2, 2, 5, false },
        { 2, 2, -1, false },
        { 1, 1, Layout::Mono, true },
        { 1, 1, Layout::MonoToDualMono, false },
        { 1, 2, Layout::MonoToStereo, true },
        { 1, 2, Layout::Stereo, false },
        { 2, 1, Layout::StereoVariant, false },
        { 0, 2, Layout::Mono, false },
        { 2, 0, Layout::Mono, false },
        { -1, 2, Layout::Mono, false },
    };

    for (const auto& c : cases)
    {
        Probe processor;
        // Written through the exposed fields, which lets the table include counts such as 0 and
        // -1.
        processor.numInputChannels = c.inputs;
        processor.numOutputChannels = c.outputs;
        EXPECT_EQ (processor.supportsChannelLayout (c.layout), c.expected)
            << c.inputs << " in, " << c.outputs << " out, layout " << c.layout;
    }
}

//==============================================================================
// What one output channel of a `run` call should hold: an input through an affine map, all zeros, or what
// it held before the call.
struct ChannelExpectation
{
    int input; // -1: zeros, -2: untouched
    Affine map;
};

// The maps in these two constants are placeholders; a negative input means they are not read.
constexpr ChannelExpectation untouchedChannel { -2, { 0.0, 0.0 } };
constexpr ChannelExpectation zeroChannel { -1, { 0.0, 0.0 } };

// Expects the given input sent through one side of an entry's map, where side 0 is the left output
// and 1 the right.
constexpr ChannelExpectation through (int input, int entry, int side)
{
    return { input, channelMaps[entry][side] };
}

// A copy is the identity map, with gain 1 and offset 0.
constexpr ChannelExpectation copyOf (int input)
{
    return { input, { 1.0, 0.0 } };
}

// Checks which array channels run() reads and writes. Single-channel inputs come from
// inputChannelIndex, Mono writes to outputChannelIndex, and the layouts with two outputs use
// outputs 0 and 1. Bypass ignores the layout and copies channel by channel.
TYPED_TEST (AudioProcessorTyped, RunRoutesChannelsByLayoutOrCopiesOrClearsThem)
{
    using T = TypeParam;

    struct Case
    {
        const char* name;
        int layout;
        int mode;
        int numInputs;
        int numOutputs;
        // One expectation per buffer, also for buffers beyond numOutputs, which must stay
        // untouched.
        ChannelExpectation outputs[3];
    };

    // The processor reads input 2 and writes output 1 in the single-channel layouts.
    const Case cases[] = {
        { "Mono",
          Layout::Mono,
          Mode::Process,
          3,
          3,
          { untouchedChannel, through (2, monoEntry, 0), untouchedChannel } },
        { "MonoToDualMono",
          Layout::MonoToDualMono,
          Mode::Process,
          3,
          3,
          { through (2, monoEntry, 0), through (2, monoEntry, 0), untouchedChannel } },
        { "MonoToStereo",
          Layout::MonoToStereo,
          Mode::Process,
          3,
          3,
          { through (2, monoToStereoEntry, 0), through (2, monoToStereoEntry, 1), untouchedChannel } },
        { "Stereo",
          Layout::Stereo,
          Mode::Process,
          3,
          3,
          { through (0, stereoEntry, 0), through (1, stereoEntry, 1), untouchedChannel } },
        { "StereoVariant",
          Layout::StereoVariant,
          Mode::Process,
          3,
          3,
          { through (0, stereoVariantEntry, 0), through (1, stereoVariantEntry, 1), untouchedChannel } },
        { "unknown layout", 9, Mode::Process, 3, 2, { zeroChannel, zeroChannel, untouchedChannel } },
        { "Mono in Tail", Layout::Mono, Mode::Tail, 3, 3, { untouchedChannel, { 2, { 1.0, 1.0 } }, untouchedChannel } },
        { "Mono in MutedProcess",
          Layout::Mono,
          Mode::MutedProcess,
          3,
          3,
          { untouchedChannel, zeroChannel, untouchedChannel } },
        { "Bypass, one input", Layout::Stereo, Mode::Bypass, 1, 2, { copyOf (0), untouchedChannel, untouchedChannel } },
        { "Bypass, fewer outputs", Layout::Mono, Mode::Bypass, 3, 2, { copyOf (0), copyOf (1), untouchedChannel } },
        { "Bypass, all channels", Layout::Mono, Mode::Bypass, 3, 3, { copyOf (0), copyOf (1), copyOf (2) } },
        { "Silence", Layout::Stereo, Mode::Silence, 3, 2, { zeroChannel, zeroChannel, untouchedChannel } },
    };

    constexpr int n = 24;
    const std::vector<T> sources[] = { sine<T> (n, 0.05, 0.1), sine<T> (n, 0.07, 0.9), sine<T> (n, 0.11, 2.3) };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Probe processor;
        // Differs from the output index and from the default of 0, so a mix-up of the two or a
        // fixed channel 0 would be seen.
        processor.inputChannelIndex = 2;
        processor.outputChannelIndex = 1;
        processor.setChannelLayout (c.layout);
        processor.setProcessingMode (c.mode);

        std::vector<T> outs[3];
        T* outputs[3];

        // Three real buffers are supplied whatever the case's counts are, so a write beyond
        // numOutputs lands in memory the test can inspect.
        for (int channel = 0; channel < 3; ++channel)
        {
            outs[channel].assign (n, T (untouched));
            outputs[channel] = outs[channel].data();
        }

        const T* inputs[] = { sources[0].data(), sources[1].data(), sources[2].data() };
        processor.run (inputs, outputs, c.numInputs, c.numOutputs, n);

        for (int channel = 0; channel < 3; ++channel)
        {
            const auto& expectation = c.outputs[channel];

            for (int k = 0; k < n; ++k)
            {
                const auto index = static_cast<std::size_t> (k);
                const auto actual = outs[channel][index];
                // Stays the marker for an input of -2; the branches below replace it for zeros and
                // for mapped inputs.
                auto expected = untouched;

                if (expectation.input == -1)
                    expected = 0.0;
                else if (expectation.input >= 0)
                    expected = expectation.map.gain * sources[expectation.input][index] + expectation.map.offset;

                ASSERT_NEAR (actual, expected, tolerance<T>() * 8) << "output " << channel << " sample " << k;
            }
        }
    }
}

// The typed entries and run() are bound separately. While the secondary mode is Bypass, run()
// keeps copying whatever primary mode or layout is set, whereas runStereo follows the primary
// mode.
TEST (AudioProcessor, RunKeepsItsAdapterWhileTheSecondaryModeForcesOne)
{
    Probe processor;
    // Matters once the layout becomes Mono, where run() then reads the right input, -0.5.
    processor.inputChannelIndex = 1;
    processor.setChannelLayout (Layout::Stereo);

    // Stereo map for input 0.5 / -0.5: left 4x - 1, right 5x + 2.
    const auto runBoth = [&processor] (double expectedRun[2], double expectedStereo[2])
    {
        double inL = 0.5, inR = -0.5;
        // Reset for each call of the lambda, so an output that run() leaves alone reads as 0.
        double outL = 0.0, outR = 0.0;
        const double* inputs[] = { &inL, &inR };
        double* outputs[] = { &outL, &outR };
        processor.run (inputs, outputs, 2, 2, 1);
        EXPECT_DOUBLE_EQ (outL, expectedRun[0]);
        EXPECT_DOUBLE_EQ (outR, expectedRun[1]);
        // Overwrites the outputs of run() above, which have been checked by then.
        processor.runStereo (&inL, &inR, &outL, &outR, 1);
        EXPECT_DOUBLE_EQ (outL, expectedStereo[0]);
        EXPECT_DOUBLE_EQ (outR, expectedStereo[1]);
    };

    double copied[] = { 0.5, -0.5 };
    // Input plus the stereo offsets -1 and 2, giving -0.5 and 1.5.
    double tail[] = { 0.5 - 1.0, -0.5 + 2.0 };
    double monoTail[] = { -0.5 + 1.0, 0.0 }; // output 1 is left as it was

    processor.setSecondaryMode (Mode::Bypass);
    runBoth (copied, copied);

    // Tail takes over the typed entries, but `run` stays on the copy adapter while the secondary mode is Bypass.
    processor.setProcessingMode (Mode::Tail);
    runBoth (copied, tail);

    // Changes neither result: run() is still held on copying, and runStereo does not depend on the
    // layout.
    processor.setChannelLayout (Layout::Mono);
    runBoth (copied, tail);

    // Releasing the secondary mode hands `run` back to the layout: mono Tail of input 1 into output 0 (x + 1).
    processor.setSecondaryMode (Mode::Process);
    runBoth (monoTail, tail);
}

//==============================================================================
TEST (AudioProcessor, ModeChangesRacingTheTimerNeverSplitABlockNorLeaveStaleEntries)
{
    constexpr int blockSize = 16;
    constexpr int numRounds = 20000;

    // Stereo outputs for an input of 0.5 on both channels, one pair per mode.
    struct Pair
    {
        double left, right;
    };

    // The stereo maps 4x - 1 and 5x + 2 at 0.5 give 1 and 4.5, and their offsets added to 0.5 give
    // the tail. The four pairs differ and are exact in double, so a single sample pair identifies
    // the mode and can be compared with !=.
    const Pair processed { 1.0, 4.5 }, copied { 0.5, 0.5 }, cleared { 0.0, 0.0 }, tail { -0.5, 2.5 };
    const auto outputOf = [&] (int mode) {
        return mode == Mode::Process ? processed : mode == Mode::Bypass ? copied : mode == Mode::Tail ? tail : cleared;
    };

    // Indexed by round % 5, so the rounds cycle through the five modes, starting with MutedProcess
    // in round 1. The last entry sets the mode that is already in force.
    constexpr int primaryModes[] = { Mode::Silence, Mode::MutedProcess, Mode::Bypass, Mode::Tail, Mode::Process };

    Probe processor;
    processor.setChannelLayout (Layout::Stereo);
    std::vector<double> inL (blockSize, 0.5), inR (blockSize, 0.5), outL (blockSize), outR (blockSize);
    const double* inputs[] = { inL.data(), inR.data() };
    double* outputs[] = { outL.data(), outR.data() };

    // Each round releases both threads at once: the message thread sets the primary mode while the audio
    // thread runs a tail block whose end switches the secondary mode through the timer, then one more block.
    std::atomic<int> released { 0 };
    // Each thread adds one per round, so the round is over when this reaches twice its number.
    std::atomic<int> finished { 0 };
    // Both counters are plain ints, as only the audio thread writes them and they are read after
    // it has been joined.
    int splitBlocks = 0;
    int unknownBlocks = 0;

    std::thread audio (
        [&]
        {
            for (int round = 1; round <= numRounds; ++round)
            {
                while (released.load() < round)
                    std::this_thread::yield();

                // Block 0 goes through a typed entry and block 1 through run(), so both sets of
                // bindings are exercised during the race.
                for (int block = 0; block < 2; ++block)
                {
                    if (block == 0)
                        processor.runStereo (inL.data(), inR.data(), outL.data(), outR.data(), blockSize);
                    else
                        processor.run (inputs, outputs, 2, 2, blockSize);

                    const Pair first { outL[0], outR[0] };
                    // Compares the block's first sample pair with one of the known mode results.
                    const auto is = [&first] (const Pair& p) { return p.left == first.left && p.right == first.right; };

                    for (int k = 1; k < blockSize; ++k)
                    {
                        if (outL[static_cast<std::size_t> (k)] != first.left
                            || outR[static_cast<std::size_t> (k)] != first.right)
                        {
                            ++splitBlocks;
                            // One difference is enough; leaving the loop counts a split block
                            // once.
                            break;
                        }
                    }

                    // Catches a block that is uniform but matches no mode, such as one whose two
                    // channels come from different modes.
                    if (! (is (processed) || is (copied) || is (cleared) || is (tail)))
                        ++unknownBlocks;
                }

                ++finished;
            }
        });

    std::thread message (
        [&]
        {
            for (int round = 1; round <= numRounds; ++round)
            {
                while (released.load() < round)
                    std::this_thread::yield();

                processor.setProcessingMode (primaryModes[round % 5]);
                ++finished;
            }
        });

    int staleBindings = 0;

    for (int round = 1; round <= numRounds; ++round)
    {
        // This setup runs while both threads wait for the next release, so it does not take part
        // in the race itself.
        processor.setProcessingMode (Mode::Process);
        // One block long, so the timer completes at the end of block 0 if that block runs in Tail.
        processor.modeTimerPeriod = blockSize;
        processor.pendingSecondaryMode = Mode::Bypass;
        processor.setSecondaryMode (Mode::Tail);

        released = round;

        // Both threads must be done before the buffers are reused and the modes are read below.
        while (finished.load() < 2 * round)
            std::this_thread::yield();

        // Whatever the interleaving, the typed entries left bound are those of the modes left set.
        const auto primary = processor.getProcessingMode();
        // The rule for the effective mode: the primary one, unless it is Process, in which case
        // the secondary one.
        const auto effective = primary == Mode::Process ? processor.getSecondaryMode() : primary;
        // Far beyond any count reached here, so the check block below cannot complete the timer
        // and change the secondary mode.
        processor.modeTimerPeriod = 1 << 30;
        processor.runStereo (inL.data(), inR.data(), outL.data(), outR.data(), blockSize);

        // A mismatch means the bound operation belongs to a mode that is no longer set. The first
        // sample is enough here, since split blocks are counted by the audio thread.
        if (outL[0] != outputOf (effective).left || outR[0] != outputOf (effective).right)
            ++staleBindings;
    }

    audio.join();
    message.join();

    EXPECT_EQ (splitBlocks, 0);
    EXPECT_EQ (unknownBlocks, 0);
    EXPECT_EQ (staleBindings, 0);
}

// Covers changes of the primary mode, the typed entries and run() in both sample types, and a
// timer switch within a block.
TEST (AudioProcessor, ProcessingNeverTouchesTheHeap)
{
    constexpr int n = 96;
    Probe processor;
    processor.setChannelLayout (Layout::MonoToStereo);
    // The buffers and the processor are created before counting starts, so their own allocations
    // are not included.
    std::vector<float> floatIn (n, 0.25f), floatOutL (n), floatOutR (n);
    std::vector<double> doubleIn (n, 0.25), doubleOutL (n), doubleOutR (n);
    const float* floatInputs[] = { floatIn.data(), floatIn.data() };
    float* floatOutputs[] = { floatOutL.data(), floatOutR.data() };
    const double* doubleInputs[] = { doubleIn.data(), doubleIn.data() };
    double* doubleOutputs[] = { doubleOutL.data(), doubleOutR.data() };

    // Declared outside the counted scope so that the assertions, which may allocate themselves,
    // run after the counter is gone.
    std::size_t heapOperations = 0;

    {
        kestrune::test::AllocationCounter counter;

        for (const int mode : { Mode::Process, Mode::Bypass, Mode::Silence, Mode::MutedProcess, Mode::Tail })
        {
            // Inside the counted scope on purpose: changing the mode must not allocate either.
            // Probe's hooks build no strings here, as logHooks is off.
            processor.setProcessingMode (mode);

            for (int entry = 0; entry < numEntries; ++entry)
            {
                callEntry<float> (processor, entry, floatIn.data(), floatIn.data(), floatOutL.data(), floatOutR.data(),
                                  n);
                callEntry<double> (processor, entry, doubleIn.data(), doubleIn.data(), doubleOutL.data(),
                                   doubleOutR.data(), n);
            }

            processor.run (floatInputs, floatOutputs, 2, 2, n);
            processor.run (doubleInputs, doubleOutputs, 2, 2, n);
        }

        // The timer's switch happens inside a processing call.
        processor.setProcessingMode (Mode::Process);
        // Equal to the block length, so the single stereo block below reaches the period and
        // triggers the switch.
        processor.modeTimerPeriod = n;
        processor.pendingSecondaryMode = Mode::Bypass;
        processor.setSecondaryMode (Mode::Tail);
        processor.runStereo (doubleIn.data(), doubleIn.data(), doubleOutL.data(), doubleOutR.data(), n);

        heapOperations = counter.total();
    }

    EXPECT_EQ (heapOperations, 0u);
    // Confirms that the timer really switched during the counted call; otherwise the count of 0
    // would say nothing about the switch.
    EXPECT_EQ (processor.getSecondaryMode(), Mode::Bypass);
}
} // namespace
