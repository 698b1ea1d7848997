/*
 * Routes blocks of float or double samples to the operation that fits the current mode and channel
 * layout. The run calls load one pointer to a constant table, whose functions call the matching
 * process, bypass, silence, muted or tail method, so a block reaches its operation without a test
 * of the mode. The mode and layout setters store their field, bump a generation counter and swap
 * that pointer in rebindEntries. Muted and tail calls also count samples, and once the period is
 * reached they move the secondary mode to the pending one. Derived processors supply the sound by
 * overriding the process methods.
 */
#include "AudioProcessor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

namespace Sorvik
{
namespace
{
// One sample type's five layout calls and its general run call, as plain function pointers. They
// point at static functions, so the processor is passed explicitly as the first argument.
template <typename T>
struct TypedEntries
{
    void (*mono) (AudioProcessor&, const T*, T*, int);
    void (*monoToDualMono) (AudioProcessor&, const T*, T*, T*, int);
    void (*monoToStereo) (AudioProcessor&, const T*, T*, T*, int);
    void (*stereo) (AudioProcessor&, const T*, const T*, T*, T*, int);
    void (*stereoVariant) (AudioProcessor&, const T*, const T*, T*, T*, int);
    // The three counts are inputs, outputs and samples, in that order; all are int, so a swapped
    // pair would still compile.
    void (*run) (AudioProcessor&, const T* const*, T* const*, int, int, int);
};

// Table rows follow the mode values, so the family of an effective mode is its offset from Process.
constexpr int processFamily = 0;
constexpr int bypassFamily = 1;
constexpr int silenceFamily = 2;
constexpr int mutedFamily = 3;
constexpr int tailFamily = 4;
constexpr int numFamilies = 5;

// The first five `run` adapters are the channel layouts, by value.
constexpr int zeroAdapter = ChannelLayout::StereoVariant + 1;
constexpr int copyAdapter = zeroAdapter + 1;
constexpr int numRunAdapters = copyAdapter + 1;
// With the layouts at 0 to 4, the zero adapter is 5 and the copy adapter 6. That makes 7 adapters
// and, over 5 families, 35 tables.
constexpr std::size_t numEntryTables = numFamilies * numRunAdapters;

// Largest block a tail call hands to the processor, and the length of its stack frames: a tail
// block of 70 samples is processed as 32, 32 and 6.
constexpr int tailChunkSize = 32;

// A layout outside the known range maps to the adapter that clears the outputs, which keeps the
// table index in bounds.
int layoutAdapter (int layout) noexcept
{
    return layout >= ChannelLayout::Mono && layout <= ChannelLayout::StereoVariant ? layout : zeroAdapter;
}

// In-place calls skip the copy when both pointers are equal, and memmove allows partly overlapping
// buffers. A negative count must stop here, because the cast to size_t would turn it into a huge
// length.
template <typename T>
void copySamples (const T* source, T* destination, int numSamples) noexcept
{
    if (source != destination && numSamples > 0)
        std::memmove (destination, source, static_cast<std::size_t> (numSamples) * sizeof (T));
}

template <typename T>
void clearSamples (T* destination, int numSamples) noexcept
{
    if (numSamples > 0)
        std::fill_n (destination, numSamples, T (0));
}

template <typename T>
void addSamples (const T* source, T* destination, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        destination[i] += source[i];
}
} // namespace

// One complete binding: the entries for both sample types plus the family and adapter they were
// built from. Swapping a single pointer to it changes float and double behaviour together, and
// rebindEntries reads the two numbers back to keep whichever part it is not changing.
struct AudioProcessor::EntryTable
{
    TypedEntries<float> floatEntries;
    TypedEntries<double> doubleEntries;
    int family;
    int runAdapter;

    const TypedEntries<float>& of (float) const noexcept
    {
        return floatEntries;
    }
    const TypedEntries<double>& of (double) const noexcept
    {
        return doubleEntries;
    }
};

/* The static functions the tables point at, and the base implementations shared by both sample types.
   Each entry forwards to the processor's virtual operation, so a subclass override is what runs. */
struct AudioProcessor::Bindings
{
    // The family is a template argument, so the choice is made at compile time and each table slot
    // holds a function with one forwarding call. T selects the float or double overload. Any
    // family other than the first four takes the tail branch.
    template <int family, typename T>
    static void mono (AudioProcessor& p, const T* in, T* out, int n)
    {
        if constexpr (family == processFamily)
            p.processMono (in, out, n);
        else if constexpr (family == bypassFamily)
            p.bypassMono (in, out, n);
        else if constexpr (family == silenceFamily)
            p.silenceMono (in, out, n);
        else if constexpr (family == mutedFamily)
            p.processMutedMono (in, out, n);
        else
            p.processTailMono (in, out, n);
    }

    template <int family, typename T>
    static void monoToDualMono (AudioProcessor& p, const T* in, T* outL, T* outR, int n)
    {
        if constexpr (family == processFamily)
            p.processMonoToDualMono (in, outL, outR, n);
        else if constexpr (family == bypassFamily)
            p.bypassMonoToDualMono (in, outL, outR, n);
        else if constexpr (family == silenceFamily)
            p.silenceMonoToDualMono (in, outL, outR, n);
        else if constexpr (family == mutedFamily)
            p.processMutedMonoToDualMono (in, outL, outR, n);
        else
            p.processTailMonoToDualMono (in, outL, outR, n);
    }

    template <int family, typename T>
    static void monoToStereo (AudioProcessor& p, const T* in, T* outL, T* outR, int n)
    {
        if constexpr (family == processFamily)
            p.processMonoToStereo (in, outL, outR, n);
        else if constexpr (family == bypassFamily)
            p.bypassMonoToStereo (in, outL, outR, n);
        else if constexpr (family == silenceFamily)
            p.silenceMonoToStereo (in, outL, outR, n);
        else if constexpr (family == mutedFamily)
            p.processMutedMonoToStereo (in, outL, outR, n);
        else
            p.processTailMonoToStereo (in, outL, outR, n);
    }

    template <int family, typename T>
    static void stereo (AudioProcessor& p, const T* inL, const T* inR, T* outL, T* outR, int n)
    {
        if constexpr (family == processFamily)
            p.processStereo (inL, inR, outL, outR, n);
        else if constexpr (family == bypassFamily)
            p.bypassStereo (inL, inR, outL, outR, n);
        else if constexpr (family == silenceFamily)
            p.silenceStereo (inL, inR, outL, outR, n);
        else if constexpr (family == mutedFamily)
            p.processMutedStereo (inL, inR, outL, outR, n);
        else
            p.processTailStereo (inL, inR, outL, outR, n);
    }

    template <int family, typename T>
    static void stereoVariant (AudioProcessor& p, const T* inL, const T* inR, T* outL, T* outR, int n)
    {
        if constexpr (family == processFamily)
            p.processStereoVariant (inL, inR, outL, outR, n);
        else if constexpr (family == bypassFamily)
            p.bypassStereoVariant (inL, inR, outL, outR, n);
        else if constexpr (family == silenceFamily)
            p.silenceStereoVariant (inL, inR, outL, outR, n);
        else if constexpr (family == mutedFamily)
            p.processMutedStereoVariant (inL, inR, outL, outR, n);
        else
            p.processTailStereoVariant (inL, inR, outL, outR, n);
    }

    // The layout adapters go through the typed entries, so whatever mode those are bound to applies to `run` too.
    template <int adapter, typename T>
    static void run (AudioProcessor& p, const T* const* inputs, T* const* outputs, int numInputs, int numOutputs, int n)
    {
        // Mono inputs come from the channel at inputChannelIndex, and plain Mono also writes to
        // the one at outputChannelIndex; two-channel sides use channels 0 and 1. The counts are
        // not consulted here, so the pointer arrays must hold those channels. In tail mode with
        // the Stereo layout, for example, run calls runStereo, whose entry calls
        // processTailStereo.
        if constexpr (adapter == ChannelLayout::Mono)
            p.runMono (inputs[p.inputChannelIndex], outputs[p.outputChannelIndex], n);
        else if constexpr (adapter == ChannelLayout::MonoToDualMono)
            p.runMonoToDualMono (inputs[p.inputChannelIndex], outputs[0], outputs[1], n);
        else if constexpr (adapter == ChannelLayout::MonoToStereo)
            p.runMonoToStereo (inputs[p.inputChannelIndex], outputs[0], outputs[1], n);
        else if constexpr (adapter == ChannelLayout::Stereo)
            p.runStereo (inputs[0], inputs[1], outputs[0], outputs[1], n);
        else if constexpr (adapter == ChannelLayout::StereoVariant)
            p.runStereoVariant (inputs[0], inputs[1], outputs[0], outputs[1], n);
        else if constexpr (adapter == zeroAdapter)
        {
            for (int channel = 0; channel < numOutputs; ++channel)
                clearSamples (outputs[channel], n);
        }
        else
        {
            // Only channels present on both sides are copied: with 2 inputs and 4 outputs, outputs
            // 0 and 1 receive audio and outputs 2 and 3 keep their contents.
            const auto numCopied = std::min (numInputs, numOutputs);

            for (int channel = 0; channel < numCopied; ++channel)
                copySamples (inputs[channel], outputs[channel], n);
        }
    }

    // The family selects the five layout functions and the adapter selects only run, so the two
    // vary independently. The aggregate is filled by position and must follow the field order of
    // TypedEntries: monoToDualMono and monoToStereo have the same type, so exchanging them would
    // compile.
    template <int family, int adapter, typename T>
    static constexpr TypedEntries<T> typedEntries()
    {
        return { &mono<family, T>,   &monoToDualMono<family, T>, &monoToStereo<family, T>,
                 &stereo<family, T>, &stereoVariant<family, T>,  &run<adapter, T> };
    }

    // Turns each flat index into a family and an adapter, the inverse of the sum in table(). With
    // 7 adapters, index 9 gives family 1 and adapter 2: the typed calls bypass, and run follows
    // the layout whose value is 2.
    template <std::size_t... index>
    static constexpr std::array<EntryTable, sizeof...(index)> makeTables (std::index_sequence<index...>)
    {
        return { { EntryTable { typedEntries<int (index) / numRunAdapters, int (index) % numRunAdapters, float>(),
                                typedEntries<int (index) / numRunAdapters, int (index) % numRunAdapters, double>(),
                                int (index) / numRunAdapters, int (index) % numRunAdapters }... } };
    }

    static const std::array<EntryTable, numEntryTables> tables;

    // Both arguments must be in range, as the index is not checked. rebindEntries sees to that by
    // refusing unknown modes and mapping unknown layouts to the zero adapter.
    static const EntryTable* table (int family, int adapter) noexcept
    {
        return &tables[static_cast<std::size_t> (family * numRunAdapters + adapter)];
    }

    //==============================================================================
    // Runs on the audio thread at the end of every muted or tail call. The switch goes through
    // setSecondaryMode, which only stores a static table, so it neither locks nor allocates here.
    static void stepModeTimer (AudioProcessor& p, int n)
    {
        // At 44100 Hz the initial period is 11025 samples, so with blocks of 512 the 22nd call
        // brings the count to 11264 and triggers the switch. The block's output is already
        // finished by then, so the new mode is heard from a later call on.
        const int count = (p.modeTimerCount += n);

        if (count >= p.modeTimerPeriod.load (std::memory_order_relaxed))
        {
            const int pending = p.pendingSecondaryMode.load (std::memory_order_relaxed);

            // When the pending mode is already stored there is nothing to switch to, and the
            // present mode goes on. Otherwise setSecondaryMode also calls the mode hooks, which
            // then run on the audio thread, so their overrides must not block there.
            if (pending != p.secondaryMode.load (std::memory_order_relaxed))
                p.setSecondaryMode (pending);
        }
    }

    // Runs the mono operation once and duplicates its result, so the processor's state advances by
    // one block and not two. The copy comes after the input has been read, so outR may be the same
    // buffer as in.
    template <typename T>
    static void processMonoThenCopy (AudioProcessor& p, const T* in, T* outL, T* outR, int n)
    {
        p.processMono (in, outL, n);
        copySamples (outL, outR, n);
    }

    // The processor gets the real input, so its state keeps up with the signal, and only its
    // output is thrown away. Clearing has to come second: with in-place buffers, clearing first
    // would erase the input.
    template <typename T>
    static void mutedMono (AudioProcessor& p, const T* in, T* out, int n)
    {
        p.processMono (in, out, n);
        clearSamples (out, n);
        stepModeTimer (p, n);
    }

    template <typename T>
    static void mutedMonoToDualMono (AudioProcessor& p, const T* in, T* outL, T* outR, int n)
    {
        p.processMonoToDualMono (in, outL, outR, n);
        clearSamples (outL, n);
        clearSamples (outR, n);
        stepModeTimer (p, n);
    }

    template <typename T>
    static void mutedMonoToStereo (AudioProcessor& p, const T* in, T* outL, T* outR, int n)
    {
        p.processMonoToStereo (in, outL, outR, n);
        clearSamples (outL, n);
        clearSamples (outR, n);
        stepModeTimer (p, n);
    }

    template <typename T>
    static void mutedStereo (AudioProcessor& p, const T* inL, const T* inR, T* outL, T* outR, int n)
    {
        p.processStereo (inL, inR, outL, outR, n);
        clearSamples (outL, n);
        clearSamples (outR, n);
        // Counted once per block and not once per channel, since the period is a length of time in
        // samples.
        stepModeTimer (p, n);
    }

    template <typename T>
    static void mutedStereoVariant (AudioProcessor& p, const T* inL, const T* inR, T* outL, T* outR, int n)
    {
        p.processStereoVariant (inL, inR, outL, outR, n);
        clearSamples (outL, n);
        clearSamples (outR, n);
        stepModeTimer (p, n);
    }

    // The tail is the processor's response to silence added to the dry signal. Silence is fed in
    // fixed chunks through a stack frame so that a tail call needs no scratch memory of its own.
    template <typename T>
    static void tailMono (AudioProcessor& p, const T* in, T* out, int n)
    {
        // The dry signal has to be in place before the loop, which adds the processor's output on
        // top of it.
        copySamples (in, out, n);
        T frame[tailChunkSize];

        for (int start = 0; start < n; start += tailChunkSize)
        {
            const auto length = std::min (tailChunkSize, n - start);
            // Needed for every chunk: processing in place leaves the previous output in the frame,
            // and it would be fed back in as input.
            std::fill_n (frame, tailChunkSize, T (0));
            // Input and output are the same frame, so a processor used in tail mode must be able
            // to work in place and must accept blocks shorter than the caller's.
            p.processMono (frame, frame, length);
            addSamples (frame, out + start, length);
        }

        stepModeTimer (p, n);
    }

    // Shared by both one-to-two layouts; the callable decides which of them is run. The silent
    // input and the left output share frameL, so an override must read an input sample before it
    // writes the left output at the same position.
    template <typename T, typename OneToTwo>
    static void tailOneToTwo (AudioProcessor& p, const T* in, T* outL, T* outR, int n, OneToTwo process)
    {
        copySamples (in, outL, n);
        copySamples (in, outR, n);
        T frameL[tailChunkSize];
        T frameR[tailChunkSize];

        for (int start = 0; start < n; start += tailChunkSize)
        {
            const auto length = std::min (tailChunkSize, n - start);
            std::fill_n (frameL, tailChunkSize, T (0));
            std::fill_n (frameR, tailChunkSize, T (0));
            process (frameL, frameL, frameR, length);
            addSamples (frameL, outL + start, length);
            addSamples (frameR, outR + start, length);
        }

        stepModeTimer (p, n);
    }

    template <typename T, typename TwoToTwo>
    static void tailTwoToTwo (AudioProcessor& p, const T* inL, const T* inR, T* outL, T* outR, int n, TwoToTwo process)
    {
        // The left copy finishes before inR is read, so outL must not overlap inR. Ordinary
        // in-place use, with outL equal to inL and outR equal to inR, skips both copies.
        copySamples (inL, outL, n);
        copySamples (inR, outR, n);
        T frameL[tailChunkSize];
        T frameR[tailChunkSize];

        for (int start = 0; start < n; start += tailChunkSize)
        {
            const auto length = std::min (tailChunkSize, n - start);
            std::fill_n (frameL, tailChunkSize, T (0));
            std::fill_n (frameR, tailChunkSize, T (0));
            process (frameL, frameR, frameL, frameR, length);
            addSamples (frameL, outL + start, length);
            addSamples (frameR, outR + start, length);
        }

        stepModeTimer (p, n);
    }

    // The lambda calls the process method directly. Going through runMonoToDualMono would look up
    // the bound tail entry and come straight back here without end.
    template <typename T>
    static void tailMonoToDualMono (AudioProcessor& p, const T* in, T* outL, T* outR, int n)
    {
        tailOneToTwo (p, in, outL, outR, n,
                      [&p] (const T* i, T* l, T* r, int c) { p.processMonoToDualMono (i, l, r, c); });
    }

    template <typename T>
    static void tailMonoToStereo (AudioProcessor& p, const T* in, T* outL, T* outR, int n)
    {
        tailOneToTwo (p, in, outL, outR, n,
                      [&p] (const T* i, T* l, T* r, int c) { p.processMonoToStereo (i, l, r, c); });
    }

    template <typename T>
    static void tailStereo (AudioProcessor& p, const T* inL, const T* inR, T* outL, T* outR, int n)
    {
        tailTwoToTwo (p, inL, inR, outL, outR, n,
                      [&p] (const T* il, const T* ir, T* l, T* r, int c) { p.processStereo (il, ir, l, r, c); });
    }

    template <typename T>
    static void tailStereoVariant (AudioProcessor& p, const T* inL, const T* inR, T* outL, T* outR, int n)
    {
        tailTwoToTwo (p, inL, inR, outL, outR, n,
                      [&p] (const T* il, const T* ir, T* l, T* r, int c) { p.processStereoVariant (il, ir, l, r, c); });
    }
};

// Built by the compiler: rebinding never constructs anything, so it is safe on the audio thread.
constexpr std::array<AudioProcessor::EntryTable, numEntryTables> AudioProcessor::Bindings::tables =
    makeTables (std::make_index_sequence<numEntryTables>());

//==============================================================================
AudioProcessor::AudioProcessor (float initialSampleRate)
    : AudioComponent (initialSampleRate)
    , modeTimerPeriod (static_cast<int> (std::ceil (static_cast<double> (initialSampleRate) * 250.0 / 1000.0)))
    , entries (Bindings::table (processFamily, ChannelLayout::Mono))
    , modeTimerRate (initialSampleRate)
{
    // The entries pointer must already be valid here, because rebindEntries reads the family and
    // adapter of the current table. During construction the hooks resolve to the empty ones of
    // this class, so a derived class is not told of the initial layout.
    updateProcessFunctions();
}

AudioProcessor::~AudioProcessor() = default;

void AudioProcessor::setSampleRate (float newSampleRate)
{
    // The period is a duration: carried over in milliseconds, then taken up to the next whole sample.
    const auto milliseconds =
        static_cast<double> (modeTimerPeriod.load()) * 1000.0 / static_cast<double> (modeTimerRate);
    // Going from 44100 to 48000 Hz, a period of 11025 samples is 250 ms and becomes 12000 samples.
    // The milliseconds are worked out while modeTimerRate still holds the old rate, the one the
    // stored period was counted in.
    modeTimerPeriod = static_cast<int> (std::ceil (static_cast<double> (newSampleRate) * milliseconds / 1000.0));
    modeTimerRate = newSampleRate;
    // Comes last because it runs the sampleRateChanged hook, which then finds a mode period that
    // already matches the new rate.
    AudioComponent::setSampleRate (newSampleRate);
}

//==============================================================================
void AudioProcessor::run (const float* const* inputs, float* const* outputs, int numInputs, int numOutputs,
                          int numSamples)
{
    // The pointer is loaded once, so a rebinding during the block does not change the adapter of
    // this call. A layout adapter then goes through one of the typed run methods, which loads the
    // pointer again.
    entries.load (std::memory_order_acquire)
        ->floatEntries.run (*this, inputs, outputs, numInputs, numOutputs, numSamples);
}

void AudioProcessor::runMono (const float* in, float* out, int numSamples)
{
    // The acquire load pairs with the exchange in rebindEntries: whatever the writer stored before
    // it swapped the table is visible to the operation called here.
    entries.load (std::memory_order_acquire)->floatEntries.mono (*this, in, out, numSamples);
}

void AudioProcessor::runMonoToDualMono (const float* in, float* outL, float* outR, int numSamples)
{
    entries.load (std::memory_order_acquire)->floatEntries.monoToDualMono (*this, in, outL, outR, numSamples);
}

void AudioProcessor::runMonoToStereo (const float* in, float* outL, float* outR, int numSamples)
{
    entries.load (std::memory_order_acquire)->floatEntries.monoToStereo (*this, in, outL, outR, numSamples);
}

void AudioProcessor::runStereo (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    entries.load (std::memory_order_acquire)->floatEntries.stereo (*this, inL, inR, outL, outR, numSamples);
}

void AudioProcessor::runStereoVariant (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    entries.load (std::memory_order_acquire)->floatEntries.stereoVariant (*this, inL, inR, outL, outR, numSamples);
}

void AudioProcessor::run (const double* const* inputs, double* const* outputs, int numInputs, int numOutputs,
                          int numSamples)
{
    // Uses the other half of the same table, so float and double callers share one mode, one
    // layout and one mode timer.
    entries.load (std::memory_order_acquire)
        ->doubleEntries.run (*this, inputs, outputs, numInputs, numOutputs, numSamples);
}

void AudioProcessor::runMono (const double* in, double* out, int numSamples)
{
    entries.load (std::memory_order_acquire)->doubleEntries.mono (*this, in, out, numSamples);
}

void AudioProcessor::runMonoToDualMono (const double* in, double* outL, double* outR, int numSamples)
{
    entries.load (std::memory_order_acquire)->doubleEntries.monoToDualMono (*this, in, outL, outR, numSamples);
}

void AudioProcessor::runMonoToStereo (const double* in, double* outL, double* outR, int numSamples)
{
    entries.load (std::memory_order_acquire)->doubleEntries.monoToStereo (*this, in, outL, outR, numSamples);
}

void AudioProcessor::runStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples)
{
    entries.load (std::memory_order_acquire)->doubleEntries.stereo (*this, inL, inR, outL, outR, numSamples);
}

void AudioProcessor::runStereoVariant (const double* inL, const double* inR, double* outL, double* outR, int numSamples)
{
    entries.load (std::memory_order_acquire)->doubleEntries.stereoVariant (*this, inL, inR, outL, outR, numSamples);
}

//==============================================================================
bool AudioProcessor::supportsChannelLayout (int layout)
{
    // A side without channels rules out every layout. Past this test at least one input and one
    // output are certain, which is all that Mono needs.
    if (numInputChannels <= 0 || numOutputChannels <= 0)
        return false;

    switch (layout)
    {
        case ChannelLayout::Mono:
            return true;
        case ChannelLayout::MonoToDualMono:
        case ChannelLayout::MonoToStereo:
            return numOutputChannels >= 2;
        case ChannelLayout::Stereo:
        case ChannelLayout::StereoVariant:
            // With 1 input and 2 outputs, for example, the three mono layouts pass and both stereo
            // layouts fail.
            return numInputChannels >= 2 && numOutputChannels >= 2;
        default:
            return false;
    }
}

float AudioProcessor::getLatency()
{
    // Bypass in either mode field selects the bypass figure, so a processor whose dry path has its
    // own delay can report it separately.
    if (processingMode.load (std::memory_order_relaxed) == ProcessingMode::Bypass
        || secondaryMode.load (std::memory_order_relaxed) == ProcessingMode::Bypass)
        return getBypassLatency();

    return getProcessingLatency();
}

bool AudioProcessor::isListening()
{
    return false;
}

float AudioProcessor::getProcessingLatency()
{
    return 0.0f;
}

float AudioProcessor::getBypassLatency()
{
    return 0.0f;
}

void AudioProcessor::recoverFromNonFinite()
{
    // By default reset goes on to the resetState hook, so a processor that clears its state there
    // needs no recovery code of its own.
    reset();
}

//==============================================================================
void AudioProcessor::setProcessingMode (int newMode)
{
    // Setting the stored mode again does nothing: no hook runs, and a muted or tail count in
    // progress is not restarted.
    if (newMode == processingMode.load())
        return;

    // The order matters. The first hook still finds the old mode in the field, the field is stored
    // before the generation moves, as rebindEntries relies on, and the last hook runs after the
    // rebinding.
    processingModeWillChange (newMode, true);
    processingMode = newMode;
    ++configurationGeneration;
    updateProcessFunctions();
    processingModeChanged (newMode);
}

void AudioProcessor::setSecondaryMode (int newMode)
{
    // stepModeTimer calls this too, so everything below may run on the audio thread. The new value
    // picks the typed entries only while the primary mode is Process.
    if (newMode == secondaryMode.load())
        return;

    secondaryModeWillChange (newMode);
    secondaryMode = newMode;
    ++configurationGeneration;
    updateProcessFunctions();
    secondaryModeChanged (newMode);
}

void AudioProcessor::updateProcessFunctions()
{
    // Passing true derives the family from the two modes; setChannelLayout passes false and keeps
    // the family already bound.
    rebindEntries (true);
}

void AudioProcessor::setTempo (float newTempo)
{
    // Written as an inequality so that a NaN, equal to nothing, always counts as a change.
    if (newTempo != tempo.load())
    {
        // Stored before the hook is called, so an override that reads the tempo back gets the new
        // value.
        tempo = newTempo;
        tempoChanged (newTempo);
    }
}

void AudioProcessor::setChannelLayout (int newLayout)
{
    // The layout steers only the general run call. The typed calls ignore it, since their caller
    // picks the layout by the method it calls.
    channelLayout = newLayout;
    ++configurationGeneration;
    rebindEntries (false);
}

/* A parameter change on the message thread can race the mode timer on the audio thread, and each writer
   derives the new table from the mode fields and from the table it replaces. Every writer stores its field
   and bumps the generation before it gets here; a writer keeps recomputing until its table replaced exactly
   the one it read and no field changed meanwhile, so whichever table is installed last was computed from the
   fields as they were finally left. Everything here is sequentially consistent: that order is what the
   argument needs, and it costs nothing on the processing path, which only loads the pointer. */
void AudioProcessor::rebindEntries (bool rebindTypedEntries)
{
    for (;;)
    {
        // Must be read before the fields. A writer stores its field and then bumps the counter, so
        // a change made after this load can be noticed by the comparison below; reading the
        // counter last would hide a change made between the field loads.
        const auto generation = configurationGeneration.load();
        auto* current = entries.load();
        const auto primary = processingMode.load();
        const auto secondary = secondaryMode.load();
        const auto layout = channelLayout.load();
        // With either of these as the secondary mode, a layout change must not replace the adapter
        // that run uses.
        const auto secondaryForcesRun = secondary == ProcessingMode::Bypass || secondary == ProcessingMode::Silence;

        auto family = current->family;
        auto adapter = current->runAdapter;
        auto runFollowsLayout = false;

        if (rebindTypedEntries)
        {
            // The primary mode wins unless it is Process, which leaves the choice to the secondary
            // one: Process with Tail gives the tail family, while Silence with Tail gives silence.
            const auto effective = primary == ProcessingMode::Process ? secondary : primary;

            // Such a value has no row in the table, so the present binding stays in force.
            if (effective < ProcessingMode::Process || effective > ProcessingMode::Tail)
                return;

            family = effective - ProcessingMode::Process;

            // For bypass and silence, run works on whole channel arrays and not just on the one or
            // two channels of a layout. In the other families it follows the layout, except that a
            // secondary Bypass or Silence leaves the adapter as it was.
            if (family == bypassFamily)
                adapter = copyAdapter;
            else if (family == silenceFamily)
                adapter = zeroAdapter;
            else
                runFollowsLayout = ! secondaryForcesRun;

            // Restarts the count, so that a new muted or tail binding gets its full period before
            // the switch to the pending mode.
            if (family == mutedFamily || family == tailFamily)
                modeTimerCount = 0;
        }
        else
        {
            // The new layout is not lost: it stays in its field, and a later mode change that
            // follows the layout picks it up.
            if (secondaryForcesRun)
                return;

            // The family is kept, so run reaches the typed entries of the mode already bound: in
            // muted mode a change to Stereo leads through runStereo to processMutedStereo.
            runFollowsLayout = true;
        }

        if (runFollowsLayout)
            adapter = layoutAdapter (layout);

        // Fails if another writer swapped the table after it was read. The parts kept from current
        // may then be out of date, so the whole computation starts again from fresh loads.
        if (! entries.compare_exchange_strong (current, Bindings::table (family, adapter)))
            continue;

        // The exchange cannot detect a field that changed after it was loaded while the table
        // pointer stayed the same. The generation can, and the next pass then computes from the
        // newer fields.
        if (configurationGeneration.load() != generation)
            continue;

        // Called only once a pass has been accepted, so abandoned attempts are not announced. Mode
        // changes come through here as well, so an override may be called again with a layout it
        // already has.
        if (runFollowsLayout)
            channelLayoutChanged (layout);

        return;
    }
}

//==============================================================================
void AudioProcessor::tempoChanged (float)
{
}
void AudioProcessor::processingModeWillChange (int, bool)
{
}
void AudioProcessor::processingModeChanged (int)
{
}
void AudioProcessor::secondaryModeWillChange (int)
{
}
void AudioProcessor::secondaryModeChanged (int)
{
}
void AudioProcessor::channelLayoutChanged (int)
{
}
void AudioProcessor::reserveInputChannels (int)
{
}
void AudioProcessor::reserveOutputChannels (int)
{
}

//==============================================================================
void AudioProcessor::processMono (const float*, float*, int)
{
}

// By default both one-to-two layouts put the same signal on the left and right; an override is
// what makes the two sides differ.
void AudioProcessor::processMonoToStereo (const float* in, float* outL, float* outR, int numSamples)
{
    Bindings::processMonoThenCopy (*this, in, outL, outR, numSamples);
}

void AudioProcessor::processMonoToDualMono (const float* in, float* outL, float* outR, int numSamples)
{
    Bindings::processMonoThenCopy (*this, in, outL, outR, numSamples);
}

// Unlike the one-to-two layouts, stereo does not fall back on processMono: without an override the
// outputs are left as they were. In tail mode the frames then stay zero and the dry signal comes
// through unchanged.
void AudioProcessor::processStereo (const float*, const float*, float*, float*, int)
{
}
void AudioProcessor::processStereoVariant (const float*, const float*, float*, float*, int)
{
}

// The double versions do not convert and call the float ones, so a processor has to override the
// process methods for each sample type it handles.
void AudioProcessor::processMono (const double*, double*, int)
{
}

void AudioProcessor::processMonoToDualMono (const double* in, double* outL, double* outR, int numSamples)
{
    Bindings::processMonoThenCopy (*this, in, outL, outR, numSamples);
}

void AudioProcessor::processMonoToStereo (const double* in, double* outL, double* outR, int numSamples)
{
    Bindings::processMonoThenCopy (*this, in, outL, outR, numSamples);
}

void AudioProcessor::processStereo (const double*, const double*, double*, double*, int)
{
}
void AudioProcessor::processStereoVariant (const double*, const double*, double*, double*, int)
{
}

//==============================================================================
void AudioProcessor::silenceMono (const float*, float* out, int numSamples)
{
    // The process methods are not called in this family, so the processor's state stands still,
    // whereas the muted family keeps it moving.
    clearSamples (out, numSamples);
}

void AudioProcessor::silenceMonoToDualMono (const float*, float* outL, float* outR, int numSamples)
{
    clearSamples (outL, numSamples);
    clearSamples (outR, numSamples);
}

void AudioProcessor::silenceMonoToStereo (const float*, float* outL, float* outR, int numSamples)
{
    clearSamples (outL, numSamples);
    clearSamples (outR, numSamples);
}

void AudioProcessor::silenceStereo (const float*, const float*, float* outL, float* outR, int numSamples)
{
    clearSamples (outL, numSamples);
    clearSamples (outR, numSamples);
}

void AudioProcessor::silenceStereoVariant (const float*, const float*, float* outL, float* outR, int numSamples)
{
    clearSamples (outL, numSamples);
    clearSamples (outR, numSamples);
}

void AudioProcessor::processMutedMono (const float* in, float* out, int numSamples)
{
    // The buffer type picks the template instance, so the order of processing, clearing and timing
    // is written once for float and double.
    Bindings::mutedMono (*this, in, out, numSamples);
}

void AudioProcessor::processMutedMonoToDualMono (const float* in, float* outL, float* outR, int numSamples)
{
    Bindings::mutedMonoToDualMono (*this, in, outL, outR, numSamples);
}

void AudioProcessor::processMutedMonoToStereo (const float* in, float* outL, float* outR, int numSamples)
{
    Bindings::mutedMonoToStereo (*this, in, outL, outR, numSamples);
}

void AudioProcessor::processMutedStereo (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    Bindings::mutedStereo (*this, inL, inR, outL, outR, numSamples);
}

void AudioProcessor::processMutedStereoVariant (const float* inL, const float* inR, float* outL, float* outR,
                                                int numSamples)
{
    Bindings::mutedStereoVariant (*this, inL, inR, outL, outR, numSamples);
}

void AudioProcessor::processTailMono (const float* in, float* out, int numSamples)
{
    // The mode timer is stepped inside the base version. An override of a muted or tail method
    // that does not call it also gives up the timed switch to the pending mode.
    Bindings::tailMono (*this, in, out, numSamples);
}

void AudioProcessor::processTailMonoToDualMono (const float* in, float* outL, float* outR, int numSamples)
{
    Bindings::tailMonoToDualMono (*this, in, outL, outR, numSamples);
}

void AudioProcessor::processTailMonoToStereo (const float* in, float* outL, float* outR, int numSamples)
{
    Bindings::tailMonoToStereo (*this, in, outL, outR, numSamples);
}

void AudioProcessor::processTailStereo (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    Bindings::tailStereo (*this, inL, inR, outL, outR, numSamples);
}

void AudioProcessor::processTailStereoVariant (const float* inL, const float* inR, float* outL, float* outR,
                                               int numSamples)
{
    Bindings::tailStereoVariant (*this, inL, inR, outL, outR, numSamples);
}

void AudioProcessor::bypassMono (const float* in, float* out, int numSamples)
{
    // The dry signal is passed on without delay, which agrees with the zero that getBypassLatency
    // returns by default; an override that delays it needs to override both.
    copySamples (in, out, numSamples);
}

void AudioProcessor::bypassMonoToDualMono (const float* in, float* outL, float* outR, int numSamples)
{
    // Either output may be the input buffer itself: that copy is skipped, and the other one still
    // reads unaltered input.
    copySamples (in, outL, numSamples);
    copySamples (in, outR, numSamples);
}

void AudioProcessor::bypassMonoToStereo (const float* in, float* outL, float* outR, int numSamples)
{
    copySamples (in, outL, numSamples);
    copySamples (in, outR, numSamples);
}

void AudioProcessor::bypassStereo (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    // The same buffer rule holds as for the stereo tail: inR is read only after outL has been
    // written, so these two must not overlap.
    copySamples (inL, outL, numSamples);
    copySamples (inR, outR, numSamples);
}

void AudioProcessor::bypassStereoVariant (const float* inL, const float* inR, float* outL, float* outR, int numSamples)
{
    copySamples (inL, outL, numSamples);
    copySamples (inR, outR, numSamples);
}

//==============================================================================
void AudioProcessor::silenceMono (const double*, double* out, int numSamples)
{
    // Silence and bypass do not step the mode timer, so unlike muted and tail they last until a
    // setter changes the mode.
    clearSamples (out, numSamples);
}

void AudioProcessor::silenceMonoToDualMono (const double*, double* outL, double* outR, int numSamples)
{
    clearSamples (outL, numSamples);
    clearSamples (outR, numSamples);
}

void AudioProcessor::silenceMonoToStereo (const double*, double* outL, double* outR, int numSamples)
{
    clearSamples (outL, numSamples);
    clearSamples (outR, numSamples);
}

void AudioProcessor::silenceStereo (const double*, const double*, double* outL, double* outR, int numSamples)
{
    clearSamples (outL, numSamples);
    clearSamples (outR, numSamples);
}

void AudioProcessor::silenceStereoVariant (const double*, const double*, double* outL, double* outR, int numSamples)
{
    clearSamples (outL, numSamples);
    clearSamples (outR, numSamples);
}

void AudioProcessor::processMutedMono (const double* in, double* out, int numSamples)
{
    // Adds to the same count as the float calls: a muted block of 512 float samples and one of 512
    // double samples together count as 1024.
    Bindings::mutedMono (*this, in, out, numSamples);
}

void AudioProcessor::processMutedMonoToDualMono (const double* in, double* outL, double* outR, int numSamples)
{
    Bindings::mutedMonoToDualMono (*this, in, outL, outR, numSamples);
}

void AudioProcessor::processMutedMonoToStereo (const double* in, double* outL, double* outR, int numSamples)
{
    Bindings::mutedMonoToStereo (*this, in, outL, outR, numSamples);
}

void AudioProcessor::processMutedStereo (const double* inL, const double* inR, double* outL, double* outR,
                                         int numSamples)
{
    // Even with the empty base processStereo the result is silence, because the outputs are
    // cleared whatever the processing left in them.
    Bindings::mutedStereo (*this, inL, inR, outL, outR, numSamples);
}

void AudioProcessor::processMutedStereoVariant (const double* inL, const double* inR, double* outL, double* outR,
                                                int numSamples)
{
    Bindings::mutedStereoVariant (*this, inL, inR, outL, outR, numSamples);
}

void AudioProcessor::processTailMono (const double* in, double* out, int numSamples)
{
    Bindings::tailMono (*this, in, out, numSamples);
}

void AudioProcessor::processTailMonoToDualMono (const double* in, double* outL, double* outR, int numSamples)
{
    Bindings::tailMonoToDualMono (*this, in, outL, outR, numSamples);
}

void AudioProcessor::processTailMonoToStereo (const double* in, double* outL, double* outR, int numSamples)
{
    Bindings::tailMonoToStereo (*this, in, outL, outR, numSamples);
}

void AudioProcessor::processTailStereo (const double* inL, const double* inR, double* outL, double* outR,
                                        int numSamples)
{
    // Both frames live on the stack: two times 32 samples, which is 512 bytes with 8-byte doubles,
    // however long the block is.
    Bindings::tailStereo (*this, inL, inR, outL, outR, numSamples);
}

void AudioProcessor::processTailStereoVariant (const double* inL, const double* inR, double* outL, double* outR,
                                               int numSamples)
{
    Bindings::tailStereoVariant (*this, inL, inR, outL, outR, numSamples);
}

void AudioProcessor::bypassMono (const double* in, double* out, int numSamples)
{
    // The samples are moved as raw bytes, so bypassed audio leaves bit for bit as it came in,
    // non-finite values included.
    copySamples (in, out, numSamples);
}

void AudioProcessor::bypassMonoToDualMono (const double* in, double* outL, double* outR, int numSamples)
{
    copySamples (in, outL, numSamples);
    copySamples (in, outR, numSamples);
}

void AudioProcessor::bypassMonoToStereo (const double* in, double* outL, double* outR, int numSamples)
{
    copySamples (in, outL, numSamples);
    copySamples (in, outR, numSamples);
}

void AudioProcessor::bypassStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples)
{
    copySamples (inL, outL, numSamples);
    copySamples (inR, outR, numSamples);
}

void AudioProcessor::bypassStereoVariant (const double* inL, const double* inR, double* outL, double* outR,
                                          int numSamples)
{
    // In the base class both stereo layouts bypass and fall silent in the same way; they are
    // separate methods so that an override can treat them differently.
    copySamples (inL, outL, numSamples);
    copySamples (inR, outR, numSamples);
}
} // namespace Sorvik
