/*
 * Exercises a typed processor layer in float and double, a stereo wrapper around two inner
 * processors, a growing temporary buffer, and the conversion between the two sample types. Two
 * small processors with known arithmetic are the subjects: the offsets of AffineProcessor expose
 * mixed-up channels, and Probe records what the wrapper forwards to it. The processing tests feed
 * seeded noise through the public entries and compare for exact equality, since the expected
 * values come from the same arithmetic. Each sets the maximum block size before processing, and
 * the allocation counters enclose just the processing call.
 */
#include "dsp/buffers/SampleConversion.h"
#include "dsp/buffers/TemporaryBufferHolder.h"
#include "dsp/processors/SpecializedAudioProcessorStereoWrapper.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace
{
using Sorvik::ChannelLayout;
using Sorvik::OperationResult;
using Sorvik::ProcessingMode;
using Sorvik::ProgrammableComponent;

// Taken from the processor's own alias, so the tests convert to whatever second type the layer
// itself declares.
template <typename T>
using Other = typename Sorvik::SpecializedAudioProcessor<T>::OtherSampleType;

// A given seed and length reproduce the same samples, so a failure can be repeated. Values are
// drawn in double and then cast, which makes the float block the rounded form of the double block
// for the same seed.
template <typename T>
std::vector<T> noise (int numSamples, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-1.0, 1.0);
    std::vector<T> samples (static_cast<std::size_t> (numSamples));

    for (auto& sample : samples)
        sample = static_cast<T> (distribution (generator));

    return samples;
}

/** A typed processor with a known, non-trivial transfer: out = gain × in + offset per channel (the offset tells
    the two outputs of a one-to-two call apart), exposing its scratch state and counting its block-size hook. */
template <typename T>
class AffineProcessor : public Sorvik::SpecializedAudioProcessor<T>
{
public:
    AffineProcessor()
        : Sorvik::SpecializedAudioProcessor<T> (44100.0f)
    {
    }

    // An input of 0.4 becomes 0.55 on channel 0 and -0.2 on the other channel. The processing
    // entries and the expected values of the multichannel test share this function, which is what
    // allows comparison without a tolerance.
    static T apply (T x, int channel)
    {
        return static_cast<T> (0.75) * x + static_cast<T> (channel == 0 ? 0.25 : -0.5);
    }

    // Looks the table entry up on each call, so a test sees the current buffer after the scratch
    // has grown. The entry is null while the channel is reserved but no capacity has been set.
    T* inputBuffer (int i) const
    {
        return this->inputScratch[i];
    }
    T* outputBuffer (int i) const
    {
        return this->outputScratch[i];
    }
    using Sorvik::SpecializedAudioProcessor<T>::reserveInputChannels;
    using Sorvik::SpecializedAudioProcessor<T>::reserveOutputChannels;

    int blockSizeHookCalls = 0;

protected:
    void maximumBlockSizeChanged (int) override
    {
        ++blockSizeHookCalls;
    }

    void processMono (const T* in, T* out, int n) override
    {
        for (int i = 0; i < n; ++i)
            out[i] = apply (in[i], 0);
    }

    void processMonoToStereo (const T* in, T* outL, T* outR, int n) override
    {
        for (int i = 0; i < n; ++i)
        {
            // The input is read once before either write, because outL may be the input buffer.
            // Reading in[i] again for the right output would then process the left result a second
            // time.
            const auto x = in[i];
            outL[i] = apply (x, 0);
            outR[i] = apply (x, 1);
        }
    }

    void processStereo (const T* inL, const T* inR, T* outL, T* outR, int n) override
    {
        for (int i = 0; i < n; ++i)
        {
            // Taking both samples first keeps the pair right even if outL is the buffer of inR.
            const auto l = inL[i], r = inR[i];
            outL[i] = apply (l, 0);
            outR[i] = apply (r, 1);
        }
    }

    void processStereoVariant (const T* inL, const T* inR, T* outL, T* outR, int n) override
    {
        // Swapped, so the variant is told apart from the plain stereo entry.
        for (int i = 0; i < n; ++i)
        {
            // The local copies are essential in place: writing outL[i] first would overwrite the
            // left sample that the right output still needs.
            const auto l = inL[i], r = inR[i];
            outL[i] = apply (r, 0);
            outR[i] = apply (l, 1);
        }
    }
};

template <typename T>
class TypedLayer : public ::testing::Test
{
};

using SampleTypes = ::testing::Types<float, double>;
// Each typed test below runs once with float and once with double as TypeParam, so conversion is
// exercised in both directions.
TYPED_TEST_SUITE (TypedLayer, SampleTypes);

//==============================================================================
TYPED_TEST (TypedLayer, ScratchFollowsTheLargestBlockRaisedToAPowerOfTwo)
{
    // The rows act on one processor in sequence, so each builds on the last. A request for 129
    // raises the capacity from 128 to 256, and a later request for 1 lowers the maximum block size
    // while the capacity stays at 256. The hook count rises with every positive size, even when no
    // buffer has to grow. The first row also shows the state before any accepted size: a reported
    // maximum of 128 with no scratch yet.
    struct Step
    {
        int blockSize;
        int expectedCapacity;
        int expectedMaximumBlockSize;
        int expectedHookCalls;
    };

    // Sizes of 0 or less change nothing at all; the capacity never shrinks.
    const Step steps[] = { { 0, 0, 128, 0 },    { 100, 128, 100, 1 }, { 64, 128, 64, 2 }, { 129, 256, 129, 3 },
                           { -4, 256, 129, 3 }, { 256, 256, 256, 4 }, { 1, 256, 1, 5 } };

    AffineProcessor<TypeParam> processor;

    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.blockSize);
        processor.setMaximumBlockSize (step.blockSize);
        EXPECT_EQ (processor.getScratchCapacity(), step.expectedCapacity);
        EXPECT_EQ (processor.getMaximumBlockSize(), step.expectedMaximumBlockSize);
        EXPECT_EQ (processor.blockSizeHookCalls, step.expectedHookCalls);
    }

    for (int i = 0; i < 2; ++i)
    {
        // Input and output buffers alike have to start on a 16-byte boundary, which aligned
        // 128-bit vector loads and stores require.
        for (auto* buffer : { processor.inputBuffer (i), processor.outputBuffer (i) })
        {
            ASSERT_NE (buffer, nullptr);
            EXPECT_EQ (reinterpret_cast<std::uintptr_t> (buffer) % 16, 0u);
        }
    }

    // One is already a power of two, so rounding must leave it at 1 and not go on to 2. A fresh
    // processor is needed because the capacity of the one above can no longer shrink.
    Sorvik::BaseSpecializedAudioProcessor<TypeParam> fresh (44100.0f);
    fresh.prepareScratch (1);
    EXPECT_EQ (fresh.getScratchCapacity(), 1);
}

TYPED_TEST (TypedLayer, NewScratchIsZeroFilled)
{
    AffineProcessor<TypeParam> processor;
    // 300 is raised to 512, so the loop also reads the 212 samples beyond the requested size.
    processor.setMaximumBlockSize (300);

    for (int i = 0; i < 2; ++i)
        for (int k = 0; k < 512; ++k)
            ASSERT_EQ (processor.outputBuffer (i)[k], TypeParam (0));
}

TYPED_TEST (TypedLayer, ReservingChannelsGrowsTheTablesAndNeverShrinksThem)
{
    AffineProcessor<TypeParam> processor;

    processor.reserveInputChannels (3);
    EXPECT_EQ (processor.getNumInputScratchBuffers(), 3);
    EXPECT_EQ (processor.inputBuffer (2), nullptr); // no capacity yet, so no buffer

    // Capacity and channels arrive in both orders here. The three inputs reserved earlier get
    // their buffers now, while inputs 3 and 4 join a table that already has a capacity of 32 and
    // must get theirs at once. The smaller requests for 2 and 1 must then leave the tables at 5
    // and 4.
    processor.setMaximumBlockSize (32);
    processor.reserveInputChannels (5);
    processor.reserveOutputChannels (4);
    processor.reserveInputChannels (2);
    processor.reserveOutputChannels (1);

    EXPECT_EQ (processor.getNumInputScratchBuffers(), 5);
    EXPECT_EQ (processor.getNumOutputScratchBuffers(), 4);

    for (int i = 0; i < 5; ++i)
        ASSERT_NE (processor.inputBuffer (i), nullptr);

    // Index 31 is the last of the 32 samples, so the added output has the full length and is
    // zeroed up to its end.
    EXPECT_EQ (processor.outputBuffer (3)[31], TypeParam (0));

    // A later growth reaches the added channels too.
    processor.setMaximumBlockSize (1000);
    // 1000 rounds up to 1024, which makes 1023 the last valid index. These writes carry no
    // expectation of their own: they need the added channels to have grown along with the first
    // two.
    processor.inputBuffer (4)[1023] = TypeParam (1);
    processor.outputBuffer (3)[1023] = TypeParam (1);
}

//==============================================================================
/** The five typed entries of the other sample type against the processor's own, on the same seeded noise, in
    separate and in-place buffers, and in Process and Bypass. */
TYPED_TEST (TypedLayer, OtherTypeCallsGiveTheProcessorsOutputConverted)
{
    using T = TypeParam;
    using U = Other<T>;
    constexpr int n = 200; // not a power of two, below the 256-sample capacity

    enum Entry
    {
        mono,
        monoToDualMono,
        monoToStereo,
        stereo,
        stereoVariant
    };

    // The pointers are generic, so the same switch serves buffers of T and of the other type, and
    // overload resolution picks the native or the converting entry. Entries with fewer channels
    // ignore the surplus pointers.
    const auto runEntry = [] (auto& p, Entry entry, const auto* inL, const auto* inR, auto* outL, auto* outR)
    {
        switch (entry)
        {
            case mono:
                p.runMono (inL, outL, n);
                break;
            case monoToDualMono:
                p.runMonoToDualMono (inL, outL, outR, n);
                break;
            case monoToStereo:
                p.runMonoToStereo (inL, outL, outR, n);
                break;
            case stereo:
                p.runStereo (inL, inR, outL, outR, n);
                break;
            case stereoVariant:
                p.runStereoVariant (inL, inR, outL, outR, n);
                break;
        }
    };

    // Different seeds give the channels different content, so crossed inputs cannot compare equal.
    const auto sourceL = noise<U> (n, 1);
    const auto sourceR = noise<U> (n, 2);

    for (const int mode : { int (ProcessingMode::Process), int (ProcessingMode::Bypass) })
    {
        for (const auto entry : { mono, monoToDualMono, monoToStereo, stereo, stereoVariant })
        {
            for (const bool inPlace : { false, true })
            {
                SCOPED_TRACE (testing::Message() << "mode " << mode << " entry " << entry << " in place " << inPlace);
                // A new processor for each combination keeps the mode and scratch contents of one
                // from influencing the next.
                AffineProcessor<T> processor;
                processor.setMaximumBlockSize (n);
                processor.setProcessingMode (mode);

                // Reference: the processor's own entry on the inputs converted to T, its outputs converted to U.
                std::vector<T> nativeInL (sourceL.begin(), sourceL.end()), nativeInR (sourceR.begin(), sourceR.end());
                std::vector<T> nativeOutL (n), nativeOutR (n);
                // One processor can serve both this call and the converted one because
                // AffineProcessor carries nothing over between blocks. A subject with memory would
                // need a separate instance for the reference.
                runEntry (processor, entry, nativeInL.data(), nativeInR.data(), nativeOutL.data(), nativeOutR.data());

                // Fresh copies are needed on each pass, since the in-place runs write their output
                // over them.
                auto inL = sourceL, inR = sourceR;
                std::vector<U> separateL (n), separateR (n);
                U* outL = inPlace ? inL.data() : separateL.data();
                U* outR = inPlace ? inR.data() : separateR.data();
                runEntry (processor, entry, inL.data(), inR.data(), outL, outR);

                const bool twoOutputs = entry != mono;

                for (int k = 0; k < n; ++k)
                {
                    // The reference output is computed in T and cast last, the same order the
                    // converting entry has to follow. Calculating directly in the other type could
                    // round differently and fail this exact comparison.
                    ASSERT_EQ (outL[k], static_cast<U> (nativeOutL[(std::size_t) k])) << k;

                    if (twoOutputs)
                    {
                        ASSERT_EQ (outR[k], static_cast<U> (nativeOutR[(std::size_t) k])) << k;
                    }
                }

                // In Bypass the round trip through T is exact in both directions (float values are doubles).
                if (mode == ProcessingMode::Bypass)
                {
                    // This holds for all five entries, the variant included: Bypass puts the left
                    // input on the left even where processing would swap the channels.
                    for (int k = 0; k < n; ++k)
                        ASSERT_EQ (outL[k], static_cast<U> (static_cast<T> (sourceL[(std::size_t) k])));
                }
            }
        }
    }
}

TYPED_TEST (TypedLayer, MultichannelRunOfTheOtherTypeConvertsThroughTheLayout)
{
    using U = Other<TypeParam>;
    constexpr int n = 64;

    AffineProcessor<TypeParam> processor;
    processor.setMaximumBlockSize (n);
    processor.setChannelLayout (ChannelLayout::Stereo);

    auto left = noise<U> (n, 3), right = noise<U> (n, 4);
    // The run below overwrites its input, so the originals have to be copied beforehand.
    const auto expectedL = left, expectedR = right;
    U* channels[] = { left.data(), right.data() };

    {
        // The extra scope ends the counting before the assertions. Within it, conversion has to
        // manage with the scratch that setMaximumBlockSize prepared.
        kestrune::test::AllocationCounter counter;
        processor.run (channels, channels, 2, 2, n);
        EXPECT_EQ (counter.total(), 0u);
    }

    for (int k = 0; k < n; ++k)
    {
        // Retraces the route of one sample: cast to the processor's type, apply the channel's
        // transfer there, cast back.
        const auto l = static_cast<TypeParam> (expectedL[(std::size_t) k]);
        const auto r = static_cast<TypeParam> (expectedR[(std::size_t) k]);
        ASSERT_EQ (left[(std::size_t) k], static_cast<U> (AffineProcessor<TypeParam>::apply (l, 0)));
        ASSERT_EQ (right[(std::size_t) k], static_cast<U> (AffineProcessor<TypeParam>::apply (r, 1)));
    }
}

//==============================================================================
TYPED_TEST (TypedLayer, TemporaryBufferHolderGrowsKeepingItsContents)
{
    Sorvik::TemporaryBufferHolder<TypeParam, 2> holder (512);
    EXPECT_EQ (holder.getSize(), 512);
    EXPECT_EQ (holder.getCapacity(), 512);

    for (int c = 0; c < 2; ++c)
        for (int k = 0; k < 512; ++k)
            ASSERT_EQ (holder.getBuffer (c)[k], TypeParam (0));

    holder.getBuffer (0)[7] = TypeParam (3);
    holder.getBuffer (1)[511] = TypeParam (-2);
    auto* const before = holder.getBuffer (0);

    // The size follows each request, while the capacity only grows, and to the exact request: 2000
    // stays 2000, where the processor scratch would round to 2048. Both markers must survive every
    // step. Reading index 511 is still valid after the request for 100, because the capacity
    // remains 512 although the size is smaller.
    struct Step
    {
        int request;
        int expectedSize;
        int expectedCapacity;
    };

    const Step steps[] = { { 100, 100, 512 }, { 512, 512, 512 }, { 2000, 2000, 2000 }, { 600, 600, 2000 } };

    for (const auto& step : steps)
    {
        holder.allocate (step.request);
        EXPECT_EQ (holder.getSize(), step.expectedSize);
        EXPECT_EQ (holder.getCapacity(), step.expectedCapacity);
        EXPECT_EQ (holder.getBuffer (0)[7], TypeParam (3));
        EXPECT_EQ (holder.getBuffer (1)[511], TypeParam (-2));
    }

    holder.getBuffer (1)[1999] = TypeParam (1); // the grown part is really there
    (void) before;
}

//==============================================================================
/** An inner processor of a stereo wrapper: scales by its own gain, records every call the wrapper forwards, and
    refuses parameter values above 0.9 and the metadata value "refused". */
template <typename T>
class Probe : public Sorvik::ProgrammableSpecializedAudioProcessor<T>
{
public:
    // The destruction log is borrowed and may be null. When given, it must outlive the probe,
    // whose destructor appends its name to it.
    Probe (T gainToUse, std::string tag, std::vector<std::string>* destructionLog)
        : Sorvik::ProgrammableSpecializedAudioProcessor<T> (48000.0f, "Probe", 2)
        , gain (gainToUse)
        , name (std::move (tag))
        , log (destructionLog)
    {
        ProgrammableComponent::Range range;
        range.min = -10.0f;
        range.max = 10.0f;
        // The two parameters differ in default (0.3 and 0.6) and in range, so values forwarded to
        // the wrong index are noticed.
        this->addParameter (0, "Drive", range, 0.3f);
        this->addParameter (1, "Mix", ProgrammableComponent::Range {}, 0.6f);
        this->addMetadata ("Model", "Clean");
        this->addMetadata ("Amount", 3);
    }

    ~Probe() override
    {
        if (log != nullptr)
            log->push_back (name);
    }

    // The index is ignored, so the limit covers both parameters. Exactly 0.9 still passes: 0.25 is
    // accepted and 0.95 is refused.
    OperationResult validateParameterChange (int, float value) override
    {
        return value > 0.9f ? OperationResult::failure ("too high") : OperationResult::success();
    }

    OperationResult validateMetadataChange (const std::string&, const nlohmann::json& value) override
    {
        return value == "refused" ? OperationResult::failure ("refused") : OperationResult::success();
    }

    void parameterChanged (int index, float value) override
    {
        parameterLog.push_back ({ index, value });
    }
    void setProperty (const std::string& key, const nlohmann::json& value) override
    {
        metadataLog[key] = value;
    }
    void defaultsStored() override
    {
        ++defaultsStoredCalls;
    }

    bool isListening() override
    {
        return listening;
    }
    float getProcessingLatency() override
    {
        return processingLatency;
    }
    float getBypassLatency() override
    {
        return bypassLatency;
    }

    T gain;
    std::string name;
    std::vector<std::string>* log;
    std::vector<std::pair<int, float>> parameterLog;
    std::map<std::string, nlohmann::json> metadataLog;
    int defaultsStoredCalls = 0;
    int resetCalls = 0;
    int lastLayoutHook = -1;
    bool listening = false;
    float processingLatency = 0.0f;
    float bypassLatency = 0.0f;
    std::vector<T> lastInput; // sized by the test before processing, so recording does not allocate

protected:
    void resetState() override
    {
        ++resetCalls;
    }
    void channelLayoutChanged (int layout) override
    {
        lastLayoutHook = layout;
    }

    void processMono (const T* in, T* out, int n) override
    {
        // Recording has to precede the gain loop, because out may be the same buffer as in and
        // would then hold processed samples. The length is capped by the size of lastInput, so a
        // test that leaves it empty records nothing and the copy stays in bounds.
        std::copy_n (in, std::min<std::size_t> ((std::size_t) n, lastInput.size()), lastInput.begin());

        for (int i = 0; i < n; ++i)
            out[i] = gain * in[i];
    }
};

template <typename T>
struct WrapperFixture
{
    // A test may pass in a left probe it has already configured; otherwise one with gain 2 is made
    // here. The raw pointers are taken before ownership moves into the wrapper, so left() and
    // right() are valid only as long as the wrapper exists.
    explicit WrapperFixture (std::unique_ptr<Probe<T>> leftProbe = nullptr)
    {
        auto l = leftProbe != nullptr ? std::move (leftProbe) : std::make_unique<Probe<T>> (T (2), "left", &log);
        auto r = std::make_unique<Probe<T>> (T (-3), "right", &log);
        leftProbe_ = l.get();
        rightProbe_ = r.get();
        wrapper = std::make_unique<Sorvik::SpecializedAudioProcessorStereoWrapper<T>> (std::move (l), std::move (r));
    }

    Probe<T>& left()
    {
        return *leftProbe_;
    }
    Probe<T>& right()
    {
        return *rightProbe_;
    }

    // Must stay declared before the wrapper. Members are destroyed in reverse order, so the
    // wrapper and its probes go first and their destructors still find a live log to write to.
    std::vector<std::string> log;
    Probe<T>* leftProbe_ = nullptr;
    Probe<T>* rightProbe_ = nullptr;
    std::unique_ptr<Sorvik::SpecializedAudioProcessorStereoWrapper<T>> wrapper;
};

/** Every layout through the multichannel `run`, with separate and with in-place buffers: the left probe
    doubles, the right one multiplies by -3, and each must have read the unprocessed input of its channel. */
TYPED_TEST (TypedLayer, StereoWrapperRoutesEveryLayout)
{
    using T = TypeParam;
    constexpr int n = 96;

    struct Case
    {
        int layout;
        bool stereoInput;
        bool rightRuns;
        bool rightReadsLeftInput; // the one-to-two layouts feed the right processor the single input
        T expectedRightGain;
    };

    // In the dual mono row the right processor does not run, yet the expected right gain is 2:
    // that output is a copy of the left result. The 0 in the mono row is never compared, because
    // that layout takes the branch for an untouched output.
    const Case cases[] = { { ChannelLayout::Mono, false, false, false, T (0) },
                           { ChannelLayout::MonoToDualMono, false, false, false, T (2) },
                           { ChannelLayout::MonoToStereo, false, true, true, T (-3) },
                           { ChannelLayout::Stereo, true, true, false, T (-3) },
                           { ChannelLayout::StereoVariant, true, true, false, T (-3) } };

    const auto sourceL = noise<T> (n, 5), sourceR = noise<T> (n, 6);

    for (const auto& c : cases)
    {
        for (const bool inPlace : { false, true })
        {
            SCOPED_TRACE (testing::Message() << "layout " << c.layout << " in place " << inPlace);
            WrapperFixture<T> f;
            f.wrapper->setMaximumBlockSize (n);
            f.wrapper->setChannelLayout (c.layout);
            EXPECT_EQ (f.left().getChannelLayout(), c.layout);
            EXPECT_EQ (f.right().getChannelLayout(), c.layout);
            // The noise lies between -1 and 1, so a remaining 99 proves that the right probe was
            // not called.
            f.left().lastInput.assign (n, T (99));
            f.right().lastInput.assign (n, T (99));

            auto inL = sourceL, inR = sourceR;
            // The probes can produce at most 3 in magnitude from this noise, so 7 identifies a
            // right output that nothing has written.
            std::vector<T> separateL (n), separateR (n, T (7));
            T* outL = inPlace ? inL.data() : separateL.data();
            T* outR = inPlace ? inR.data() : separateR.data();
            const T* inputs[] = { inL.data(), inR.data() };
            T* outputs[] = { outL, outR };

            {
                kestrune::test::AllocationCounter counter;
                // Two inputs and two outputs are passed for every layout, even mono. The layout
                // decides which of them are used.
                f.wrapper->run (inputs, outputs, 2, 2, n);
                EXPECT_EQ (counter.total(), 0u);
            }

            const auto& rightSource = c.rightReadsLeftInput || ! c.stereoInput ? sourceL : sourceR;

            for (int k = 0; k < n; ++k)
            {
                const auto i = (std::size_t) k;
                ASSERT_EQ (outL[k], T (2) * sourceL[i]) << k;
                ASSERT_EQ (f.left().lastInput[i], sourceL[i]) << k;

                if (c.layout == ChannelLayout::Mono)
                {
                    ASSERT_EQ (outR[k], inPlace ? sourceR[i] : T (7)) << k; // untouched
                }
                else if (c.rightRuns)
                {
                    ASSERT_EQ (outR[k], c.expectedRightGain * rightSource[i]) << k;
                    ASSERT_EQ (f.right().lastInput[i], rightSource[i]) << k;
                }
                else
                {
                    ASSERT_EQ (outR[k], c.expectedRightGain * sourceL[i]) << k;
                }
            }

            if (! c.rightRuns)
            {
                EXPECT_EQ (f.right().lastInput[0], T (99));
            }
        }
    }
}

TYPED_TEST (TypedLayer, StereoWrapperMonoToStereoInPlaceFeedsTheRightTheUnprocessedInput)
{
    using T = TypeParam;
    constexpr int n = 700; // above the 512 samples the mono copy starts with
    WrapperFixture<T> f;
    f.wrapper->setMaximumBlockSize (n);
    // The mono copy grows to exactly 700, while the processor scratch goes to a power of two.
    EXPECT_EQ (f.wrapper->getMonoScratch().getCapacity(), n);

    const auto source = noise<T> (n, 7);
    auto buffer = source;
    std::vector<T> right (n);
    // The buffer is both the input and the left output. Without a copy taken beforehand, the right
    // probe would read samples already doubled: an input of 0.5 would give -3 on the right instead
    // of -1.5.
    f.wrapper->runMonoToStereo (buffer.data(), buffer.data(), right.data(), n);

    for (std::size_t k = 0; k < (std::size_t) n; ++k)
    {
        ASSERT_EQ (buffer[k], T (2) * source[k]);
        ASSERT_EQ (right[k], T (-3) * source[k]);
    }

    // The other sample type reaches the same route through the typed layer.
    std::vector<Other<T>> otherIn (source.begin(), source.end()), otherRight (n);
    f.wrapper->runMonoToStereo (otherIn.data(), otherIn.data(), otherRight.data(), n);
    EXPECT_EQ (otherRight[5], static_cast<Other<T>> (T (-3) * source[5]));
}

template <typename T>
class WrapperWithoutMonoCopy : public Sorvik::SpecializedAudioProcessorStereoWrapper<T>
{
public:
    WrapperWithoutMonoCopy()
        : Sorvik::SpecializedAudioProcessorStereoWrapper<T> (std::make_unique<Probe<T>> (T (2), "l", nullptr),
                                                             std::make_unique<Probe<T>> (T (-3), "r", nullptr))
    {
        // Cleared in the derived constructor, when the base has already created its copy. That is
        // why the test below finds a capacity of 512 and not 0.
        this->monoScratchEnabled = false;
    }
};

TYPED_TEST (TypedLayer, StereoWrapperRefusesOneToTwoLayoutsWithoutItsMonoCopy)
{
    struct Case
    {
        int layout;
        bool withCopy;
        bool withoutCopy;
    };

    // Both one-to-two layouts depend on the copy, dual mono included, although its right output
    // repeats the left result. The value 7 has to be refused with or without the copy.
    const Case cases[] = { { ChannelLayout::Mono, true, true },          { ChannelLayout::MonoToDualMono, true, false },
                           { ChannelLayout::MonoToStereo, true, false }, { ChannelLayout::Stereo, true, true },
                           { ChannelLayout::StereoVariant, true, true }, { 7, false, false } };

    WrapperFixture<TypeParam> enabled;
    WrapperWithoutMonoCopy<TypeParam> disabled;
    disabled.setMaximumBlockSize (2048);
    EXPECT_EQ (disabled.getMonoScratch().getCapacity(), 512); // no copy is kept, so it does not grow

    for (const auto& c : cases)
    {
        EXPECT_EQ (enabled.wrapper->supportsChannelLayout (c.layout), c.withCopy) << c.layout;
        EXPECT_EQ (disabled.supportsChannelLayout (c.layout), c.withoutCopy) << c.layout;
    }
}

//==============================================================================
TYPED_TEST (TypedLayer, StereoWrapperPresentsTheLeftProcessorsDefinitions)
{
    using T = TypeParam;
    // The log is null because the fixture that owns one is only created afterwards, around this
    // probe.
    auto leftProbe = std::make_unique<Probe<T>> (T (2), "left", nullptr);
    leftProbe->setParameterValue (0, 0.8f); // a current value; the wrapper starts every parameter at its default
    leftProbe->setMetadataValue ("Model", "Warm");

    WrapperFixture<T> f (std::move (leftProbe));
    auto& w = *f.wrapper;

    EXPECT_EQ (w.getComponentName(), "Probe");
    EXPECT_EQ (w.getSampleRate(), 48000.0f);
    ASSERT_EQ (w.getNumParameters(), 2);
    EXPECT_EQ (w.getParameter (0).name, "Drive");
    EXPECT_EQ (w.getParameterRange (0).min, -10.0f);
    EXPECT_EQ (w.getParameterDefault (1), 0.6f);
    // Parameters and metadata are adopted differently: Drive falls back from the current 0.8 to
    // its default of 0.3, while Model keeps its current value "Warm".
    EXPECT_EQ (w.getParameterValue (0), 0.3f);
    EXPECT_EQ (w.getMetadataValue ("Model"), "Warm");
    EXPECT_EQ (w.getMetadataValue ("Amount"), 3);

    // notifyAll set both processors to the wrapper's values.
    for (auto* p : { &f.left(), &f.right() })
    {
        EXPECT_EQ (p->getParameterValue (0), 0.3f);
        EXPECT_EQ (p->getParameterValue (1), 0.6f);
        EXPECT_EQ (p->getMetadataValue ("Model"), "Warm");
        // Reads the record made by setProperty and not the stored value, so it proves that the
        // processor was notified. A key that was never forwarded makes at() throw, which fails the
        // test.
        EXPECT_EQ (p->metadataLog.at ("Amount"), 3);
    }
}

TYPED_TEST (TypedLayer, StereoWrapperStartsWithTheLeftProcessorsModesAndLayout)
{
    using T = TypeParam;

    struct Case
    {
        int primary;
        int secondary;
        int layout;
    };

    // A secondary mode that keeps `run` following the layout re-announces the layout while it is adopted, so
    // the left processor's own layout must survive that.
    const Case cases[] = { { ProcessingMode::Process, ProcessingMode::Tail, ChannelLayout::Stereo },
                           { ProcessingMode::Process, ProcessingMode::MutedProcess, ChannelLayout::MonoToStereo },
                           { ProcessingMode::Bypass, ProcessingMode::Tail, ChannelLayout::StereoVariant },
                           { ProcessingMode::Silence, ProcessingMode::Process, ChannelLayout::Stereo },
                           { ProcessingMode::Process, ProcessingMode::Process, ChannelLayout::MonoToDualMono } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.primary << " " << c.secondary << " " << c.layout);
        auto leftProbe = std::make_unique<Probe<T>> (T (2), "left", nullptr);
        // Everything is set on the left probe before the wrapper exists. The wrapper has to adopt
        // these settings while it is constructed and pass them on to the right probe, which was
        // never configured.
        leftProbe->setChannelLayout (c.layout);
        leftProbe->setSecondaryMode (c.secondary);
        leftProbe->setProcessingMode (c.primary);

        WrapperFixture<T> f (std::move (leftProbe));

        // The casts to the common base are needed because a braced list must have a single element
        // type, and the wrapper and the probes are different classes.
        for (auto* p :
             { static_cast<Sorvik::AudioProcessor*> (f.wrapper.get()), static_cast<Sorvik::AudioProcessor*> (&f.left()),
               static_cast<Sorvik::AudioProcessor*> (&f.right()) })
        {
            EXPECT_EQ (p->getProcessingMode(), c.primary);
            EXPECT_EQ (p->getSecondaryMode(), c.secondary);
            EXPECT_EQ (p->getChannelLayout(), c.layout);
        }
    }
}

TYPED_TEST (TypedLayer, StereoWrapperForwardsChangesToBothProcessors)
{
    using T = TypeParam;
    WrapperFixture<T> f;
    auto& w = *f.wrapper;
    auto& l = f.left();
    auto& r = f.right();

    EXPECT_TRUE (w.setParameterValue (1, 0.25f).succeeded);
    EXPECT_FALSE (w.setParameterValue (1, 0.95f).succeeded); // the left validator refuses, for both
    EXPECT_TRUE (w.setMetadataValue ("Model", "Bright").succeeded);
    EXPECT_FALSE (w.setMetadataValue ("Model", "refused").succeeded);
    EXPECT_TRUE (w.setParameterDefault (0, 0.7f).succeeded);

    ProgrammableComponent::Range range;
    range.min = 20.0f;
    range.max = 20000.0f;
    range.curve = 2;
    w.setParameterRange (1, range);

    for (auto* p : { &l, &r })
    {
        EXPECT_EQ (p->getParameterValue (1), 0.25f);
        // The last notification still being 0.25 shows that the refused 0.95 reached neither
        // probe.
        EXPECT_EQ (p->parameterLog.back(), (std::pair<int, float> { 1, 0.25f }));
        EXPECT_EQ (p->getMetadataValue ("Model"), "Bright");
        EXPECT_EQ (p->getParameterDefault (0), 0.7f);
        EXPECT_EQ (p->getParameterRange (1).max, 20000.0f);
        EXPECT_EQ (p->getParameterRange (1).curve, 2);
    }

    // Storing turns current values into defaults in all three objects: parameter 1 stands at 0.25
    // by now, so its default moves from 0.6 to 0.25 in the right probe too.
    w.storeAsDefaults();
    EXPECT_EQ (l.defaultsStoredCalls, 1);
    EXPECT_EQ (r.defaultsStoredCalls, 1);
    EXPECT_EQ (r.getParameterDefault (1), 0.25f);

    // Configuration.
    w.setSampleRate (88200.0f);
    w.setMaximumBlockSize (333);
    // The probes must count exactly one reset in total, so the sample rate, block size, tempo,
    // mode and layout calls around this one may not trigger another.
    w.reset();
    w.setTempo (97.0f);
    // Going through Silence makes the final Process a real change that has to be forwarded.
    w.setProcessingMode (ProcessingMode::Silence);
    w.setProcessingMode (ProcessingMode::Process);
    w.setSecondaryMode (ProcessingMode::MutedProcess);
    w.setChannelLayout (ChannelLayout::StereoVariant);

    for (auto* p : { &l, &r })
    {
        EXPECT_EQ (p->getSampleRate(), 88200.0f);
        EXPECT_EQ (p->getMaximumBlockSize(), 333);
        EXPECT_EQ (p->getScratchCapacity(), 512);
        EXPECT_EQ (p->resetCalls, 1);
        EXPECT_EQ (p->getTempo(), 97.0f);
        EXPECT_EQ (p->getProcessingMode(), ProcessingMode::Process);
        EXPECT_EQ (p->getSecondaryMode(), ProcessingMode::MutedProcess);
        EXPECT_EQ (p->getChannelLayout(), ChannelLayout::StereoVariant);
        EXPECT_EQ (p->lastLayoutHook, ChannelLayout::StereoVariant);
    }

    // The left processor answers the questions.
    l.listening = true;
    l.processingLatency = 12.0f;
    l.bypassLatency = 3.0f;
    // The right value of 40 must never appear, since the wrapper reports the latency of the left
    // processor alone.
    r.processingLatency = 40.0f;
    EXPECT_TRUE (w.isListening());
    EXPECT_EQ (w.getLatency(), 12.0f);
    // Set on the left processor directly, so the wrapper's own secondary mode stays MutedProcess.
    // The reported latency still falls from 12 to 3, which means the wrapper asks the left
    // processor at the time of the call.
    l.setSecondaryMode (ProcessingMode::Bypass);
    EXPECT_EQ (w.getLatency(), 3.0f);
    w.setProcessingMode (ProcessingMode::Bypass);
    EXPECT_EQ (w.getLatency(), 0.0f); // the wrapper's own bypass latency
}

TYPED_TEST (TypedLayer, StereoWrapperDeletesTheRightProcessorFirst)
{
    WrapperFixture<TypeParam> f;
    auto& log = f.log;
    // Destroying just the wrapper leaves the log readable. From here on left() and right() would
    // return dangling references.
    f.wrapper.reset();
    EXPECT_EQ (log, (std::vector<std::string> { "right", "left" }));
}

// The vector conversions must be the plain casts, bit for bit, whatever the count (the last samples of a count
// that is not a multiple of four take the scalar loop) and the value: halfway cases, overflow, subnormals, NaN.
TEST (SampleConversion, GivesTheBitsOfPlainCastsForEveryCount)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    // With the default rounding to nearest even, 1 + 2^-24 is a tie that falls to 1, and 1 + 2^-23
    // + 2^-24 is a tie that rises to 1 + 2^-22. 1e39 overflows to infinity, as does
    // 3.4028235677973366e38, the tie just above the largest float. 1e-40 becomes subnormal, and
    // -1e-46 becomes negative zero.
    const std::vector<double> values {
        0.1,
        -0.0,
        1.0 + 0x1p-24,
        1.0 + 0x1p-23 + 0x1p-24,
        1e39,
        -1e39,
        1e-40,
        -1e-46,
        0x1p-149,
        inf,
        -inf,
        std::numeric_limits<double>::quiet_NaN(),
        3.4028235677973366e38,
        -2.5,
        1.0 / 3.0,
        12345.678,
    };
    // Compares bytes because == would reject a NaN that matches itself and would accept 0.0 in
    // place of -0.0.
    const auto sameBits = [] (const auto& a, const auto& b)
    { return a.size() == b.size() && std::memcmp (a.data(), b.data(), sizeof (a[0]) * a.size()) == 0; };

    // Sixteen values give the counts 0 to 16, so every remainder modulo four occurs and the same
    // value takes both routes: index 8 falls to the scalar loop at count 9 and to the vector part
    // at count 12.
    for (int count = 0; count <= (int) values.size(); ++count)
    {
        SCOPED_TRACE (count);
        std::vector<float> narrowed ((std::size_t) count + 1, 7.0f), narrowedByCast (narrowed);
        Sorvik::convertSamples (values.data(), narrowed.data(), count);

        for (int i = 0; i < count; ++i)
            narrowedByCast[(std::size_t) i] = static_cast<float> (values[(std::size_t) i]);

        EXPECT_TRUE (sameBits (narrowed, narrowedByCast)); // the sample past the count stays untouched

        std::vector<double> widened ((std::size_t) count + 1, 7.0), widenedByCast (widened);
        // The input is the narrowed block, so widening also meets the float infinities,
        // subnormals, negative zeros and NaN produced above.
        Sorvik::convertSamples (narrowed.data(), widened.data(), count);

        for (int i = 0; i < count; ++i)
            widenedByCast[(std::size_t) i] = static_cast<double> (narrowed[(std::size_t) i]);

        EXPECT_TRUE (sameBits (widened, widenedByCast));
    }
}
} // namespace
