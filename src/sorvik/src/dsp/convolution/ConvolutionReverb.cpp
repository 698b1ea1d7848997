/*
 * Runs a mono or stereo convolution reverb whose wet signal can feed back through a delay, a
 * high-pass and a pitch shifter. The loading side builds a whole Kernel under loaderMutex and
 * publishes it; prepareBlock takes it over at the start of a processing call. The audio side then
 * applies decay and fade-in to the kernel's shaped copy, the front at once and the tail in
 * stretches as samples pass. A call copies the dry input, pre-delays and scales it, convolves it
 * in sub-blocks through runLoop, then filters, modulates and mixes. Blocks must fit the scratch
 * buffers sized in maximumBlockSizeChanged.
 */
#include "ConvolutionReverb.h"

#include "dsp/buffers/BlockArithmetic.h"
#include "dsp/filters/BiquadLanePair.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

namespace Sorvik
{
namespace
{
constexpr float defaultRate = 44100.0f;
constexpr int delayCapacity = 88200;
constexpr int defaultDelay = 44100;
constexpr float loopCutOff = 700.0f;
// Used by mix for the wet output and by runLoop for the feedback, which is taken from the
// convolver before mix has applied this gain.
constexpr float wetMakeUp = 100.0f;

// Reshaping takes the front of a response (the reference convolver's head and first tail) at once and the rest in
// stretches of one long block.
constexpr int reshapeStretch = 2048;
// Kernel::update compares a start position with this boundary to tell the front from a tail
// stretch, so the front has to be handed over in one piece that begins at 0.
constexpr int reshapeFront = 2 * reshapeStretch;

// Counts the stretches behind the front, rounding up so that a short last one is included. A
// length of 10000 leaves 5904 samples, and (5904 + 2047) / 2048 gives 3 stretches, the last
// holding 1808 samples; a length of 4096 or less gives 0.
int tailStretches (int length) noexcept
{
    return length > reshapeFront ? (length - reshapeFront + reshapeStretch - 1) / reshapeStretch : 0;
}

/** The fade-in's rise: 0 at x = 0, 1 at x = 0.5, 2 at x = 1, smooth through the middle. */
double fadeCurve (double x) noexcept
{
    // With u = 2x this is u / (4.5 - 3.5u), which starts slowly: x = 0.25 gives 0.5 / 2.75, about
    // 0.18.
    if (x < 0.5)
        return 2.0 * x / (4.5 - 3.5 * 2.0 * x);

    // The second half mirrors the first around (0.5, 1): x = 0.75 gives 2.25 / 2.75 + 1, about
    // 1.82. Both halves have slope 4.5 in t or u where they meet, so the join has no kink.
    const double t = 2.0 * x - 1.0;
    return 4.5 * t / (3.5 * t + 1.0) + 1.0;
}
} // namespace

//==============================================================================
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::DefaultKernelNormalizer::normalize (T* left, int leftLength, T* right,
                                                                               int rightLength, float)
{
    // The gain comes from the left channel's absolute sum alone and is applied to both channels,
    // which keeps their balance. A left response of 1, -2, 1 sums to 4, so left and right are both
    // multiplied by 0.25. The sum is kept in double because a long response adds up very many
    // small values.
    double sum = 0.0;

    for (int i = 0; i < leftLength; ++i)
        sum += std::abs ((double) left[i]);

    // Scaling by 1 / 0 would turn the whole kernel into NaNs.
    if (! (sum > 0.0) || ! std::isfinite (sum))
        return;

    const auto factor = (T) (1.0 / sum);

    for (int i = 0; i < leftLength; ++i)
        left[i] *= factor;

    for (int i = 0; i < rightLength; ++i)
        right[i] *= factor;
}

//==============================================================================
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::FilterSection::process (T* samples, int count) noexcept
{
    const auto mix = (double) design.mix;
    // The mix is a float that may miss 1 by a rounding step; within this band the dry term is
    // dropped altogether rather than added with a tiny weight.
    const bool wetOnly = mix > 0.9999 && mix < 1.0001;

    for (int i = 0; i < count; ++i)
    {
        const auto x = (double) samples[i];
        // The recursion runs on the unmixed output y, so the mix changes what is heard but never
        // enters the filter's own history. The feedback coefficients are subtracted, which is the
        // sign convention the design has to deliver.
        const auto y = design.b0 * x + design.b1 * x1 + design.b2 * x2 - design.a1 * y1 - design.a2 * y2;
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        samples[i] = (T) (wetOnly ? y : mix * y + (1.0 - mix) * x);
    }
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::FilterSection::clear() noexcept
{
    x1 = x2 = y1 = y2 = 0.0;
}

// A one-pole high-pass: a steady input makes x - x1 zero, and the output then shrinks by the
// factor a on every sample. It stays stable because a lies between 0 and 1, as the formulas in the
// constructor and in sampleRateChanged ensure.
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::LoopHighPass::process (T* samples, int count) noexcept
{
    for (int i = 0; i < count; ++i)
    {
        const auto x = (float) samples[i];
        const auto y = (y1 + x - x1) * a;
        x1 = x;
        y1 = y;
        samples[i] = (T) y;
    }
}

//==============================================================================
template <typename T, InstructionSet instructionSet>
ConvolutionReverb<T, instructionSet>::PitchShifter::PitchShifter()
    : lineA (defaultRate, 88200, 0)
    , lineB (defaultRate, 88200, 0)
{
    reset();
}

// Empties both lines and puts the taps back at their starting positions. The window is also
// derived here, so wrap and process depend on a reset having run, which the constructor sees to.
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::PitchShifter::reset()
{
    lineA.reset();
    lineB.reset();
    positionA = (float) minimum;
    positionB = (float) (maximum / 2);
    window = maximum - 2 * minimum;
    halfWindow = window / 2;

    // With no movement the taps would stay wherever they start. From here process computes g = 2 *
    // minimum / (halfWindow + minimum), so tap A carries the signal as far as the minimum allows
    // instead of both taps being heard as a fixed echo pair.
    if (speed == 0.0f)
        positionA = (float) (minimum + halfWindow);
}

// Keeps a tap between minimum and maximum - minimum, a range exactly one window long, by letting
// it re-enter at the opposite end. One addition or subtraction is enough for steps up to a window;
// the clamp catches larger ones.
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::PitchShifter::wrap (float& position) const noexcept
{
    const auto lowest = (float) minimum;
    const auto highest = (float) (maximum - minimum);

    if (position < lowest)
        position += (float) window;
    else if (position > highest)
        position -= (float) window;

    // A tap beyond the lines would make them grow, which allocates.
    position = std::clamp (position, lowest, highest);
}

// Shifts pitch by moving the read delay by speed samples per sample: at 0.5 the delay grows half a
// sample each time, so the line is read at half rate, an octave down, and at -1 it is read at
// double rate, an octave up. A tap jumps when it wraps, so two taps half a window apart are
// crossfaded to cover each other's jumps.
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::PitchShifter::process (T* samples, int count) noexcept
{
    const auto span = (float) (halfWindow + minimum);

    for (int i = 0; i < count; ++i)
    {
        positionA += speed;
        wrap (positionA);
        // Tap B is derived from tap A on every sample rather than advanced by itself, so rounding
        // can't let the two drift away from their half-window spacing.
        positionB = positionA + (float) halfWindow;
        wrap (positionB);

        lineA.setDelay ((int) positionA);
        lineB.setDelay ((int) positionB);

        // A triangle over tap A's position: g is 0 where minimum + positionA equals halfWindow and
        // rises to either side. The two gains add up to 1, so a constant input keeps its level
        // throughout the crossfade.
        const auto g = std::abs (((float) minimum + positionA - (float) halfWindow) / span);
        gainA = 1.0f - g;
        gainB = g;

        const auto x = samples[i];
        // Both lines take in every input sample, whatever their gain, so a tap that fades in finds
        // a complete history behind it.
        const auto a = lineA.tick (x);
        const auto b = lineB.tick (x);
        samples[i] = (T) gainB * b + (T) gainA * a;
    }
}

//==============================================================================
template <typename T, InstructionSet instructionSet>
ConvolutionReverb<T, instructionSet>::ModulatedDelay::ModulatedDelay()
    : line (defaultRate, 2 * (int) std::lround (defaultRate / 1000.0f) + 2,
            (int) std::lround (defaultRate / 1000.0f) + 1)
{
    // One millisecond at the default rate rounds to 44 samples, so the line above is built with 90
    // and 45. Depth and offset at zero make the stage start out as a plain fixed delay.
    lfo.shape = LfoShape::Sine;
    lfo.setSampleRate (defaultRate);
    lfo.setRate (1.0f);
    lfo.depth = 0.0f;
    lfo.offset = 0.0f;
    lfo.startPhase = 0.0f;
    lfo.restart();
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::ModulatedDelay::reset()
{
    lfo.restart();
    line.reset();
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::ModulatedDelay::process (T* samples, int count) noexcept
{
    // The line's set delay is the far end of the sweep; modulation can bring the tap nearer but,
    // with depth equal to offset, not farther away.
    const auto longest = (float) line.getDelay();

    // Depths above 0.5 would pull the tap ahead of the sample just written, which reads outside the line.
    const auto nearest = 1.0f;
    const auto farthest = (float) (line.getCapacity() - 1);

    if (isIdle())
    {
        readIdle (samples, count);

        // The oscillator moves on by as many samples as the active path would have taken, so
        // switching modulation back on continues from the same phase.
        for (int i = 0; i < count; ++i)
            lfo.advance();

        return;
    }

    for (int i = 0; i < count; ++i)
    {
        // The sample is written before the tap is read, which is why the shortest delay allowed is
        // 1 and not 0.
        line.write (samples[i]);
        const auto value = lfo.next();
        // setModulationDepth gives depth and offset the same value m, so for a sine between -1 and
        // 1 the bracket runs from 0 to 2m. With a delay of 45 and m = 0.25 it reaches 0.5, and the
        // tap sweeps between 45 and 45 - 44 * 0.5 = 23 samples.
        const auto d = longest - (longest - 1.0f) * (value * lfo.depth + lfo.offset);
        samples[i] = line.readInterpolated ((T) std::clamp (d, nearest, farthest));
    }
}

// The offset has to be zero as well: with a depth of zero it would still hold the tap away from
// the line's set delay. With skipsIdleStages off the full path runs even when the modulation is
// zero.
template <typename T, InstructionSet instructionSet>
bool ConvolutionReverb<T, instructionSet>::ModulatedDelay::isIdle() const noexcept
{
    return skipsIdleStages && lfo.depth == 0.0f && lfo.offset == 0.0f;
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::ModulatedDelay::readIdle (T* samples, int count) noexcept
{
    // Every shape value (finite, and times zero) leaves the tap at the delay: the same reads without evaluating the
    // shape, whose phase must still move on for when the depth comes back.
    const auto d = (T) std::clamp ((float) line.getDelay(), 1.0f, (float) (line.getCapacity() - 1));
    // Works in place, and the lambda returns the tap alone so nothing of the input is blended in.
    // The oscillator is not touched here; whoever calls this must advance it by count, as process
    // and finishStereo do.
    line.writeThenReadInterpolated (samples, samples, count, d, [] (auto, auto tap) noexcept { return tap; });
}

//==============================================================================
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::Kernel::process (int channel, T* samples, int count) noexcept
{
    if (usesReference)
        referenceBlocks[(std::size_t) channel].process (samples, samples, count);
    else
        blocks[(std::size_t) channel].process (samples, samples, count);
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::Kernel::clearState() noexcept
{
    for (auto& block : blocks)
        block.clearState();

    for (auto& block : referenceBlocks)
        block.clearState();
}

// Hands a freshly shaped range to whichever convolver this kernel was built with. The shaped copy
// must already hold the new samples, because the convolver's partitions are rebuilt from it.
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::Kernel::update (int channel, int start, int count) noexcept
{
    const T* shaped = channel == 0 ? request.shapedLeft.getData() : request.shapedRight.getData();

    if (! usesReference)
    {
        blocks[(std::size_t) channel].updateRange (shaped, start, count);
        return;
    }

    auto& block = referenceBlocks[(std::size_t) channel];

    // The front is replaced as a whole from the start of the shaped copy, so start and count play
    // no further part on this path.
    if (start < reshapeFront)
    {
        block.replaceHeadKernel (shaped);
        return;
    }

    // One call refreshes a single tail partition, so this relies on a reshaping stretch covering
    // exactly one tail block. With a tail that starts at 4096 in blocks of 2048, a start of 8192
    // gives (8192 - 4096) / 2048, partition 2.
    const int tailStart = block.getHeadLength() + block.getFirstTailLength();
    block.getTailConvolver().updatePartition ((start - tailStart) / block.getTailConvolver().getBlockSize(),
                                              shaped + tailStart);
}

//==============================================================================
template <typename T, InstructionSet instructionSet>
ConvolutionReverb<T, instructionSet>::ConvolutionReverb()
    : SpecializedAudioProcessor<T> (defaultRate)
    , normalizer (std::make_unique<DefaultKernelNormalizer>())
{
    for (std::size_t channel = 0; channel < 2; ++channel)
    {
        auto setUp = [] (FilterSection& section, BiquadType type, float frequency)
        {
            section.design.type = (int) type;
            section.design.frequency = frequency;
            // A Q of 1 / sqrt (2) gives the Butterworth response, flat in the pass band without a
            // peak at the cut-off.
            section.design.q = 1.0f / std::numbers::sqrt2_v<float>;
            section.design.sampleRate = defaultRate;
            section.design.gain = 1.0f;
            section.design.outputGain = 1.0f;
            section.design.mix = 1.0f;
            designBiquad (section.design);
        };

        setUp (highPass[channel], BiquadType::HighPass, 10.0f);
        setUp (lowPass[channel], BiquadType::LowPass, 22000.0f);

        // The usual one-pole coefficient 1 / (1 + 2 pi f / rate): 700 Hz at 44100 gives 1 /
        // 1.0997, about 0.909. The rate is stored beside it because sampleRateChanged works the
        // cut-off back out of the pair.
        loopHighPass[channel].a = 1.0f / (1.0f + 2.0f * std::numbers::pi_v<float> * loopCutOff / defaultRate);
        loopHighPass[channel].sampleRate = defaultRate;

        auto makeCrossfader = []
        {
            const int slotTypes[] = { DelayMixer<T>::DelayMs, DelayMixer<T>::DelaySamples };
            auto* active = new DelayMixer<T> (defaultRate, delayCapacity, defaultDelay);
            auto* standby = new DelayMixer<T> (defaultRate, delayCapacity, defaultDelay);

            for (auto* mixer : { active, standby })
                mixer->setSampleStep (DelayMixer<T>::InterpolatedTap);

            auto crossfader = std::make_unique<Crossfader> (active, standby, slotTypes, 2);
            crossfader->setParameter (DelayMixer<T>::Mix, 0.0f);

            // The standby only runs during a fade: without the active line's history its new tap would read
            // silence for as long as the new delay, and the fade would go from the old tap to a gap.
            crossfader->setCopyStateOnFade (true);
            return crossfader;
        };

        preDelays[channel] = makeCrossfader();
        feedbackDelays[channel] = makeCrossfader();
    }

    setModulationDepth (0.0f);

    const auto unitImpulse = NonUniform::Convolver::getDefaultImpulse();
    // Goes through the same path as a user's response, so there is one way for a kernel to come
    // into being, and the loaded copies are filled for any later rebuild.
    loadKernel (unitImpulse, NonUniform::Convolver::defaultImpulseLength, unitImpulse,
                NonUniform::Convolver::defaultImpulseLength);

    // Nothing runs yet, so the kernel can be taken here: the audio thread then always has one.
    kernels.update();
}

template <typename T, InstructionSet instructionSet>
ConvolutionReverb<T, instructionSet>::~ConvolutionReverb() = default;

//==============================================================================
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::loadKernel (const T* left, int leftLength, const T* right, int rightLength)
{
    // Held to the end, so that the normalizer, the loaded copies and both publications belong to
    // the same load and no other loader can publish in between.
    const std::lock_guard<std::mutex> lock (loaderMutex);

    // A null pointer or a negative length counts as an empty response. The vectors below would
    // otherwise be built from an invalid range.
    leftLength = left != nullptr ? std::max (leftLength, 0) : 0;
    rightLength = right != nullptr ? std::max (rightLength, 0) : 0;

    std::vector<T> workingLeft (left, left + leftLength);
    std::vector<T> workingRight (right, right + rightLength);

    if (normalizer != nullptr)
        normalizer->normalize (workingLeft.data(), leftLength, workingRight.data(), rightLength, this->getSampleRate());

    // The normalized copies are kept, not the caller's samples. setUsesReferenceConvolver and
    // maximumBlockSizeChanged rebuild from them without scaling a second time.
    loadedLeft = std::move (workingLeft);
    loadedRight = std::move (workingRight);
    publishKernel (loadedLeft.data(), leftLength, loadedRight.data(), rightLength);
    publishReshapeRequest();
}

// Builds a complete kernel off the audio thread and exchanges it for the one in use. Callers hold
// loaderMutex, since the spare slot and usesReferenceConvolver are shared among the loading calls.
// The kernel owns its response buffers, so the audio thread can reshape it without touching
// loadedLeft or loadedRight.
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::publishKernel (const T* left, int leftLength, const T* right,
                                                          int rightLength)
{
    auto kernel = std::make_unique<Kernel>();
    auto& request = kernel->request;

    // The shaped copy starts as the convolvers do, unshaped: a long partition re-transformed for one reshaped
    // stretch takes the rest of its samples from here, and until their own turn they must stay what plays.
    auto fill = [] (HeapBlock<T>& unshaped, HeapBlock<T>& shaped, const T* samples, int length)
    {
        unshaped.setSize (length);
        shaped.setSize (length);

        if (length > 0)
        {
            std::copy (samples, samples + length, unshaped.getData());
            std::copy (samples, samples + length, shaped.getData());
        }
    };

    fill (request.unshapedLeft, request.shapedLeft, left, leftLength);
    fill (request.unshapedRight, request.shapedRight, right, rightLength);
    kernel->usesReference = usesReferenceConvolver;
    const T* unshaped[] = { request.unshapedLeft.getData(), request.unshapedRight.getData() };
    const int lengths[] = { leftLength, rightLength };

    // The right channel's convolver is staggered: its long transforms fall between the left's, which in the same
    // call would double the reverb's slowest block.
    for (std::size_t channel = 0; channel < 2; ++channel)
    {
        if (usesReferenceConvolver)
            kernel->referenceBlocks[channel].init (headBlockSize, tailBlockSize, unshaped[channel], lengths[channel]);
        else
            kernel->blocks[channel].init (headBlockSize, unshaped[channel], lengths[channel], channel == 1);
    }

    // Whatever the spare held, and whatever comes back from the exchange (a kernel the audio thread has let go
    // of, or one it never took), is freed here, on the loading thread.
    kernels.getSpare() = std::move (kernel);
    // The kernel must be complete before this line: once published, the audio thread may take it
    // at its next block and start writing to its shaped copies.
    kernels.publish();
    kernels.getSpare().reset();
}

// The value itself carries nothing: prepareBlock just asks whether something new was published and
// then reads the current decay and fade-in. Callers hold loaderMutex, which keeps publishers from
// overlapping.
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::publishReshapeRequest()
{
    reshapeSignal.publish (true);
}

//==============================================================================
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::setInputGain (float gain) noexcept
{
    inputGain = gain;
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::setOutputLevel (float level) noexcept
{
    outputLevel = level;
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::setDryLevel (float level) noexcept
{
    dryLevel = level;
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::setWetLevel (float level) noexcept
{
    wetLevel = level;
}

// Zero turns the delay off through its mix and leaves the last delay time in place. After 20 and
// then 0, the mix is 0 while the time is still 20 ms.
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::setPreDelay (float milliseconds)
{
    for (auto& crossfader : preDelays)
    {
        if (milliseconds != 0.0f)
        {
            crossfader->setParameter (DelayMixer<T>::Mix, 1.0f);
            crossfader->setParameter (DelayMixer<T>::DelayMs, milliseconds);
        }
        else
        {
            crossfader->setParameter (DelayMixer<T>::Mix, 0.0f);
        }
    }
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::setFeedbackDelay (float milliseconds)
{
    for (auto& crossfader : feedbackDelays)
    {
        if (milliseconds != 0.0f)
        {
            crossfader->setParameter (DelayMixer<T>::Mix, 1.0f);
            crossfader->setParameter (DelayMixer<T>::DelayMs, milliseconds);
        }
        else
        {
            crossfader->setParameter (DelayMixer<T>::Mix, 0.0f);
        }
    }
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::setFeedbackAmount (float amount) noexcept
{
    feedbackAmount = amount;
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::setDecay (float k)
{
    decay.store (k, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> lock (loaderMutex);
    publishReshapeRequest();
}

// The fraction is of 250 ms, so 1 fades over 11025 samples at 44100 Hz and 0 switches the fade
// off. The order of store and request matters as in setDecay.
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::setFadeIn (float fraction)
{
    fadeIn.store (fraction, std::memory_order_relaxed);
    const std::lock_guard<std::mutex> lock (loaderMutex);
    publishReshapeRequest();
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::setPitchShiftSpeed (int channel, float speed) noexcept
{
    // A NaN speed would slip past each comparison in wrap and reach the conversion of the position
    // to int, which is undefined for it.
    if (channel < 0 || channel > 1 || ! std::isfinite (speed))
        return;

    pitchShifters[(std::size_t) channel].speed = speed;
}

// Offset follows depth so that the modulation term does not go negative for a sine, and setting 0
// makes the stage idle again.
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::setModulationDepth (float depth) noexcept
{
    for (auto& delay : modulatedDelays)
    {
        delay.lfo.depth = depth;
        delay.lfo.offset = depth;
    }
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::setSkipsIdleStages (bool shouldSkip) noexcept
{
    skipsIdleStages = shouldSkip;

    for (auto& delay : modulatedDelays)
        delay.skipsIdleStages = shouldSkip;
}

// The flag is written under the lock because publishKernel reads it. A kernel keeps the choice it
// was built with, so the one now playing is unaffected and a new one is built from the loaded
// response.
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::setUsesReferenceConvolver (bool shouldUse)
{
    const std::lock_guard<std::mutex> lock (loaderMutex);
    usesReferenceConvolver = shouldUse;
    publishKernel (loadedLeft.data(), (int) loadedLeft.size(), loadedRight.data(), (int) loadedRight.size());
    publishReshapeRequest();
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::setModulationRate (float hz) noexcept
{
    for (auto& delay : modulatedDelays)
        delay.lfo.setRate (hz);
}

// Replaces the coefficients and keeps the section's past samples, so the filter carries on from
// where it was instead of restarting from silence.
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::setHighPassFrequency (float hz) noexcept
{
    for (auto& section : highPass)
    {
        section.design.frequency = hz;
        designBiquad (section.design);
        section.design.mix = 1.0f;
    }
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::setLowPassFrequency (float hz) noexcept
{
    for (auto& section : lowPass)
    {
        section.design.frequency = hz;
        designBiquad (section.design);
        section.design.mix = 1.0f;
    }
}

// Takes effect at the next loadKernel; responses already loaded keep their scaling. Passing null
// switches normalization off.
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::setKernelNormalizer (std::unique_ptr<KernelNormalizer> newNormalizer)
{
    const std::lock_guard<std::mutex> lock (loaderMutex);
    normalizer = std::move (newNormalizer);
}

//==============================================================================
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::sampleRateChanged (float newSampleRate)
{
    // Written as a negation so that NaN is turned away together with zero and negative rates.
    if (! (newSampleRate > 0.0f))
        return;

    for (auto* sections : { &highPass, &lowPass })
    {
        for (auto& section : *sections)
        {
            section.design.sampleRate = newSampleRate;
            designBiquad (section.design);
        }
    }

    for (auto* crossfaders : { &preDelays, &feedbackDelays })
        for (auto& crossfader : *crossfaders)
            crossfader->setSampleRate (newSampleRate);

    for (auto& delay : modulatedDelays)
    {
        delay.lfo.setSampleRate (newSampleRate);
        delay.line.setSampleRate (newSampleRate);
    }

    constexpr float twoPi = 2.0f * std::numbers::pi_v<float>;

    for (auto& filter : loopHighPass)
    {
        // Solves the coefficient formula for the cut-off and applies it at the new rate. A
        // coefficient of 0.909 at 44100 gives back 700 Hz, and at 88200 that becomes about 0.953.
        // The small substitute for a zero coefficient avoids dividing by zero.
        const auto a = filter.a > 0.0f ? filter.a : 1.0e-6f;
        const auto cutOff = filter.sampleRate * (1.0f - a) / (twoPi * a);
        filter.a = 1.0f / (twoPi * cutOff / newSampleRate + 1.0f);
        filter.sampleRate = newSampleRate;
    }

    // Keeps the time between tail stretches rather than the sample count: the old period is turned
    // into milliseconds and back. A period of 1000 samples at 44100 becomes 1088.4 at 48000,
    // rounded up to 1089.
    tailUpdatePeriod = (int) std::ceil ((double) newSampleRate
                                        * ((double) tailUpdatePeriod * 1000.0 / (double) tailUpdateRate) / 1000.0);
    // A period of 0 would keep the loop in prepareBlock from ever ending.
    tailUpdatePeriod = std::max (tailUpdatePeriod, 1);
    tailUpdateRate = newSampleRate;
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::maximumBlockSizeChanged (int newMaximumBlockSize)
{
    {
        // The convolvers start afresh with the response last loaded, and are reshaped as after a load.
        const std::lock_guard<std::mutex> lock (loaderMutex);
        publishKernel (loadedLeft.data(), (int) loadedLeft.size(), loadedRight.data(), (int) loadedRight.size());
        publishReshapeRequest();
    }

    if (newMaximumBlockSize <= 0)
        return;

    dryCopy.allocate (newMaximumBlockSize);
    feedback.allocate (newMaximumBlockSize);

    // Growing the buffers leaves the added samples unset, and runLoop reads the loop signal of the
    // previous call before it writes its own. Without zeros here the first block would feed back
    // whatever the memory held.
    for (int channel = 0; channel < 2; ++channel)
        std::fill_n (feedback.getBuffer (channel), newMaximumBlockSize, T (0));
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::resetState()
{
    kernels.getCurrent()->clearState();

    for (auto* crossfaders : { &preDelays, &feedbackDelays })
        for (auto& crossfader : *crossfaders)
            crossfader->reset();

    for (int channel = 0; channel < 2; ++channel)
    {
        highPass[(std::size_t) channel].clear();
        lowPass[(std::size_t) channel].clear();
        loopHighPass[(std::size_t) channel].x1 = 0.0f;
        loopHighPass[(std::size_t) channel].y1 = 0.0f;
        pitchShifters[(std::size_t) channel].reset();
        modulatedDelays[(std::size_t) channel].reset();
    }

    // Only the timer restarts. The count of stretches still to reshape is kept, so a reshaping
    // under way is finished after the reset.
    accumulatedSamples = 0;
}

//==============================================================================
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::prepareBlock (int numSamples) noexcept
{
    // Both exchanges are polled before either result is tested. Inside the condition, a new kernel
    // would short-circuit the second call, and the request left behind would start the same
    // reshaping again one block later.
    const bool newKernel = kernels.update();
    const bool reshapeRequested = reshapeSignal.update();
    auto& kernel = *kernels.getCurrent();

    if (newKernel || reshapeRequested)
        startReshaping (kernel);

    // Spreads the tail over time, one stretch per channel for every period passed. With a period
    // of 1000 and blocks of 512 the counter reads 512, then 1024; the third block shapes one
    // stretch and goes on from 24. A block longer than the period shapes several stretches at the
    // next call.
    while (accumulatedSamples >= tailUpdatePeriod)
    {
        accumulatedSamples -= tailUpdatePeriod;

        for (int channel = 0; channel < 2; ++channel)
            if (partitionsToReshape[(std::size_t) channel] > 0)
                reshapeNextPartition (kernel, channel);
    }

    accumulatedSamples += numSamples;
}

// Begins a reshaping pass, dropping what was left of an earlier one. Decay and fade-in are copied
// into plain members here, so every stretch of the pass uses the same values even if the setters
// are called meanwhile.
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::startReshaping (Kernel& kernel) noexcept
{
    auto& request = kernel.request;
    const auto length = (int) request.unshapedLeft.getSize();
    const auto fadeSamples =
        (int) std::lround ((double) fadeIn.load (std::memory_order_relaxed) * 250.0 * this->getSampleRate() / 1000.0);

    shapingDecay = (double) decay.load (std::memory_order_relaxed);
    // The index of the last faded sample, limited by the left response's length and used for both
    // channels. A fade-in of 0.2 at 44100 Hz gives 2205 samples and an end of 2204; a fade-in of 0
    // gives -1, which shape takes as no fade.
    fadeEnd = std::min (length, fadeSamples) - 1;

    const T* unshaped[] = { request.unshapedLeft.getData(), request.unshapedRight.getData() };
    T* shaped[] = { request.shapedLeft.getData(), request.shapedRight.getData() };

    const int lengths[] = { length, (int) request.unshapedRight.getSize() };

    for (int channel = 0; channel < 2; ++channel)
    {
        const int channelLength = lengths[channel];
        partitionsToReshape[(std::size_t) channel] = tailStretches (channelLength);
        // A response shorter than the front is finished here: 1000 samples give a front of 1000
        // and no stretches to follow.
        const int front = std::min (channelLength, reshapeFront);
        shape (unshaped[channel], shaped[channel], 0, front);
        kernel.update (channel, 0, front);
    }

    accumulatedSamples = 0;
}

// Shapes the next stretch of one channel and passes it to the convolver. The caller checks that
// stretches remain; with none left, the start would lie past the end of the response.
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::reshapeNextPartition (Kernel& kernel, int channel) noexcept
{
    auto& request = kernel.request;
    const T* unshaped = channel == 0 ? request.unshapedLeft.getData() : request.unshapedRight.getData();
    T* shaped = channel == 0 ? request.shapedLeft.getData() : request.shapedRight.getData();
    const auto length = (int) (channel == 0 ? request.unshapedLeft.getSize() : request.unshapedRight.getSize());

    auto& remaining = partitionsToReshape[(std::size_t) channel];
    // The position follows from what is left to do. A length of 10000 has 3 stretches: with 2
    // remaining the start is 4096 + 2048 = 6144, and with 1 remaining it is 8192, where count
    // drops to 1808.
    const int start = reshapeFront + (tailStretches (length) - remaining) * reshapeStretch;
    const int count = std::min (reshapeStretch, length - start);

    shape (unshaped, shaped, start, count);
    kernel.update (channel, start, count);
    --remaining;
}

// Writes source times decay and fade into destination over the given range. The source is the
// unshaped response, so repeated passes don't compound, and a return to zero decay without fade
// restores the original samples.
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::shape (const T* source, T* destination, int start, int count) const noexcept
{
    const int end = start + count;
    // An end of 0 or less means no fade, which also keeps it from being used as a divisor below.
    const bool fading = fadeEnd >= 1 && start <= fadeEnd;

    if (shapingDecay == 0.0 && ! fading)
    {
        std::copy (source + start, source + end, destination + start);
        return;
    }

    // The envelope advances by one factor per sample; in double the error stays far below float resolution over
    // any response length.
    const double step = std::exp (-shapingDecay);
    // Computed from the absolute position, so a stretch continues the curve exactly where the one
    // before it stopped, whenever it is shaped.
    double envelope = std::exp (-shapingDecay * (double) start);

    for (int i = start; i < end; ++i)
    {
        double gain = envelope;

        if (fadeEnd >= 1 && i <= fadeEnd)
            gain *= 0.5 * fadeCurve ((double) i / (double) fadeEnd);

        destination[i] = (T) ((double) source[i] * gain);
        envelope *= step;
    }
}

//==============================================================================
template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::runLoop (int channel, T* wet, const T* incomingFeedback, int offset,
                                                    int count) noexcept
{
    const auto loopGain = (T) (feedbackAmount * wetMakeUp);

    // Without feedback the shimmer loop's signal is multiplied by zero before it could reach the output, so it is not
    // made; when the feedback comes back, the loop starts from silence.
    if (feedbackAmount == 0.0f && skipsIdleStages)
    {
        loopIdle = true;
        kernels.getCurrent()->process (channel, wet, count);
        return;
    }

    // The first channel to get here restarts the loop for both and clears the flag, so the second
    // one doesn't wipe the loop signal the first has just written.
    if (loopIdle)
        restartLoop();

    // Comes before anything is written to the feedback buffer: in mono the incoming signal and the
    // destination below are the same memory.
    for (int i = 0; i < count; ++i)
        wet[i] += incomingFeedback[i] * loopGain;

    kernels.getCurrent()->process (channel, wet, count);

    // The loop works on a copy, so the delay, high-pass and pitch shift colour just what is fed
    // back; the wet signal leaves as the convolver made it. The offset keeps sub-blocks apart, and
    // the next call reads each at the same place.
    T* loop = feedback.getBuffer (channel) + offset;
    std::copy (wet, wet + count, loop);
    feedbackDelays[(std::size_t) channel]->process (loop, loop, count);
    loopHighPass[(std::size_t) channel].process (loop, count);
    pitchShifters[(std::size_t) channel].process (loop, count);
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::restartLoop() noexcept
{
    // Both channels at once: each reads the other's loop signal.
    for (std::size_t channel = 0; channel < 2; ++channel)
    {
        feedbackDelays[channel]->reset();
        loopHighPass[channel].x1 = 0.0f;
        loopHighPass[channel].y1 = 0.0f;
        pitchShifters[channel].reset();

        T* loop = feedback.getBuffer ((int) channel);
        // Clears up to the capacity, since later sub-blocks, and later calls of another length,
        // read beyond the part in use now.
        std::fill (loop, loop + feedback.getCapacity(), T (0));
    }

    loopIdle = false;
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::finishChannel (int channel, T* wet, const T* dry, int numSamples) noexcept
{
    highPass[(std::size_t) channel].process (wet, numSamples);
    lowPass[(std::size_t) channel].process (wet, numSamples);
    delayAndMix (channel, wet, dry, numSamples);
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::finishStereo (T* wetL, T* wetR, const T* dryL, const T* dryR,
                                                         int numSamples) noexcept
{
#if defined(__SSE2__)
    if constexpr (std::is_same_v<T, float>)
    {
        // Both channels' sections in the lanes of one pair. Between the sections each lane is rounded to the sample
        // type, as the scalar sections leave it in the buffer; the low-pass takes each sample as the high-pass gives
        // it, so running them sample by sample instead of block by block changes nothing.
        BiquadLanePair high (highPass[0], highPass[1]);
        // The pairs work on copies of the filter state, which storeInto has to write back after
        // the loop; otherwise the next block would start from outdated history.
        BiquadLanePair low (lowPass[0], lowPass[1]);

        auto filter = [&high, &low, numSamples] (auto wetOnly, T* left, T* right) noexcept
        {
            constexpr bool wet = decltype (wetOnly)::value;

            for (int i = 0; i < numSamples; ++i)
            {
                // The arguments run from the high lane to the low one, so left sits in lane 0 and
                // right in lane 1. The shuffle further down brings lane 1 to the front to read the
                // right sample out.
                const auto x = _mm_set_pd ((double) right[i], (double) left[i]);
                const auto afterHigh = _mm_cvtps_pd (_mm_cvtpd_ps (high.template run<wet> (x)));
                const auto y = _mm_cvtpd_ps (low.template run<wet> (afterHigh));
                left[i] = _mm_cvtss_f32 (y);
                right[i] = _mm_cvtss_f32 (_mm_shuffle_ps (y, y, 1));
            }
        };

        // The choice is made once per block and passed as a type, so the sample loop is compiled
        // separately for each case and has no test inside.
        if (high.bothWetOnly() && low.bothWetOnly())
            filter (std::true_type {}, wetL, wetR);
        else
            filter (std::false_type {}, wetL, wetR);

        high.storeInto (highPass[0], highPass[1]);
        low.storeInto (lowPass[0], lowPass[1]);

        // Taken when both delays are idle. If either is modulated, both go through delayAndMix,
        // where process makes the same decision for each channel by itself.
        if (auto& [left, right] = modulatedDelays; left.isIdle() && right.isIdle())
        {
            left.readIdle (wetL, numSamples);
            right.readIdle (wetR, numSamples);

            // The two phases are independent chains of additions: in one loop they overlap.
            for (int i = 0; i < numSamples; ++i)
            {
                left.lfo.advance();
                right.lfo.advance();
            }

            mix (wetL, dryL, numSamples);
            mix (wetR, dryR, numSamples);
            return;
        }

        delayAndMix (0, wetL, dryL, numSamples);
        delayAndMix (1, wetR, dryR, numSamples);
        return;
    }
#endif

    finishChannel (0, wetL, dryL, numSamples);
    finishChannel (1, wetR, dryR, numSamples);
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::delayAndMix (int channel, T* wet, const T* dry, int numSamples) noexcept
{
    modulatedDelays[(std::size_t) channel].process (wet, numSamples);
    mix (wet, dry, numSamples);
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::mix (T* wet, const T* dry, int numSamples) const noexcept
{
    // The output level scales the wet part and leaves the dry part alone. An output level of 1
    // with a wet level of 0.5 gives a wet gain of 50.
    const auto wetGain = (T) (outputLevel * wetLevel * wetMakeUp);
    const auto dryGain = (T) dryLevel;

    BlockArithmetic::blend (wet, dry, wetGain, dryGain, numSamples);
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::processMono (const T* in, T* out, int numSamples)
{
    prepareBlock (numSamples);

    T* dry = dryCopy.getBuffer (0);
    // The copy is taken first because in and out may be the same memory, and the dry signal is
    // needed again at the very end. From the pre-delay on, out holds the wet signal; the input
    // gain is applied to it and not to the dry copy.
    std::copy (in, in + numSamples, dry);
    preDelays[0]->process (dry, out, numSamples);

    BlockArithmetic::scale (out, (T) inputGain, numSamples);

    for (int offset = 0; offset < numSamples; offset += subBlockSize)
    {
        const int count = std::min (subBlockSize, numSamples - offset);
        // With a single channel the loop feeds itself: it reads what the previous call left at the
        // same offset, then overwrites it.
        runLoop (0, out + offset, feedback.getBuffer (0) + offset, offset, count);
    }

    finishChannel (0, out, dry, numSamples);
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::processMonoToStereo (const T* in, T* outL, T* outR, int numSamples)
{
    prepareBlock (numSamples);

    // Both pre-delays read the copy: the input may be the left output, overwritten by the first.
    T* dry = dryCopy.getBuffer (0);
    std::copy (in, in + numSamples, dry);
    preDelays[0]->process (dry, outL, numSamples);
    preDelays[1]->process (dry, outR, numSamples);

    BlockArithmetic::scale (outL, (T) inputGain, numSamples);
    BlockArithmetic::scale (outR, (T) inputGain, numSamples);

    for (int offset = 0; offset < numSamples; offset += subBlockSize)
    {
        const int count = std::min (subBlockSize, numSamples - offset);
        // The order of the two calls is part of the sound: the left reads buffer 1 before the
        // right refills it, and the right then reads what the left has just put into buffer 0.
        runLoop (0, outL + offset, feedback.getBuffer (1) + offset, offset, count);
        runLoop (1, outR + offset, feedback.getBuffer (0) + offset, offset, count);
    }

    finishStereo (outL, outR, dry, dry, numSamples);
}

template <typename T, InstructionSet instructionSet>
void ConvolutionReverb<T, instructionSet>::processStereo (const T* inL, const T* inR, T* outL, T* outR, int numSamples)
{
    prepareBlock (numSamples);

    // Both inputs are copied before any output is written, so the outputs may share memory with
    // the inputs, even with the channels swapped.
    T* dryL = dryCopy.getBuffer (0);
    T* dryR = dryCopy.getBuffer (1);
    std::copy (inL, inL + numSamples, dryL);
    std::copy (inR, inR + numSamples, dryR);
    preDelays[0]->process (dryL, outL, numSamples);
    preDelays[1]->process (dryR, outR, numSamples);

    BlockArithmetic::scale (outL, (T) inputGain, numSamples);
    BlockArithmetic::scale (outR, (T) inputGain, numSamples);

    // Cross-coupled loop: the left channel takes the right's loop signal of the previous call, the right channel
    // the left's of this sub-block.
    for (int offset = 0; offset < numSamples; offset += subBlockSize)
    {
        const int count = std::min (subBlockSize, numSamples - offset);
        runLoop (0, outL + offset, feedback.getBuffer (1) + offset, offset, count);
        runLoop (1, outR + offset, feedback.getBuffer (0) + offset, offset, count);
    }

    finishStereo (outL, outR, dryL, dryR, numSamples);
}

// The member functions are defined in this source file, so another sample type or instruction set
// needs its own instantiation here to link.
template class ConvolutionReverb<float, InstructionSet::Vector128>;
} // namespace Sorvik
