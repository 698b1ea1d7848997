/*
 * Lets a processor written for T be called with the other sample type. Each run function converts
 * its input into the scratch buffers of the base class, has the AudioProcessor function of the
 * same name work on those, and converts the result out; runOneToTwo and runTwoToTwo hold these
 * steps for the two-output calls. The scratch must be sized through setMaximumBlockSize or
 * prepareScratch before the first call, and numSamples must not exceed its capacity, as no length
 * is tested here.
 */
#include "SpecializedAudioProcessor.h"

#include "dsp/buffers/SampleConversion.h"

namespace Sorvik
{

template <typename T>
SpecializedAudioProcessor<T>::SpecializedAudioProcessor (float initialSampleRate)
    : BaseSpecializedAudioProcessor<T> (initialSampleRate)
{
}

template <typename T>
void SpecializedAudioProcessor<T>::runMono (const OtherSampleType* in, OtherSampleType* out, int numSamples)
{
    auto* scratchIn = this->inputScratch[0];
    auto* scratchOut = this->outputScratch[0];

    convertSamples (in, scratchIn, numSamples);
    // The qualified name calls AudioProcessor's function without virtual dispatch, so the call,
    // now on T buffers, cannot land here again.
    AudioProcessor::runMono (scratchIn, scratchOut, numSamples);
    convertSamples (scratchOut, out, numSamples);
}

template <typename T>
void SpecializedAudioProcessor<T>::runMonoToDualMono (const OtherSampleType* in, OtherSampleType* outL,
                                                      OtherSampleType* outR, int numSamples)
{
    runOneToTwo ([this] (auto... args) { this->AudioProcessor::runMonoToDualMono (args...); }, in, outL, outR,
                 numSamples);
}

template <typename T>
void SpecializedAudioProcessor<T>::runMonoToStereo (const OtherSampleType* in, OtherSampleType* outL,
                                                    OtherSampleType* outR, int numSamples)
{
    runOneToTwo ([this] (auto... args) { this->AudioProcessor::runMonoToStereo (args...); }, in, outL, outR,
                 numSamples);
}

template <typename T>
void SpecializedAudioProcessor<T>::runStereo (const OtherSampleType* inL, const OtherSampleType* inR,
                                              OtherSampleType* outL, OtherSampleType* outR, int numSamples)
{
    runTwoToTwo ([this] (auto... args) { this->AudioProcessor::runStereo (args...); }, inL, inR, outL, outR,
                 numSamples);
}

template <typename T>
void SpecializedAudioProcessor<T>::runStereoVariant (const OtherSampleType* inL, const OtherSampleType* inR,
                                                     OtherSampleType* outL, OtherSampleType* outR, int numSamples)
{
    runTwoToTwo ([this] (auto... args) { this->AudioProcessor::runStereoVariant (args...); }, inL, inR, outL, outR,
                 numSamples);
}

template <typename T>
template <typename Entry>
void SpecializedAudioProcessor<T>::runOneToTwo (Entry&& entry, const OtherSampleType* in, OtherSampleType* outL,
                                                OtherSampleType* outR, int numSamples)
{
    auto* scratchIn = this->inputScratch[0];
    auto* scratchOutL = this->outputScratch[0];
    // Index 1 exists without a reserve call, as the base class starts with two slots on each side
    // and its tables never shrink.
    auto* scratchOutR = this->outputScratch[1];

    convertSamples (in, scratchIn, numSamples);
    // The lambda deduces its argument types, so the cast is what makes the entry receive its input
    // as a const pointer.
    entry (static_cast<const T*> (scratchIn), scratchOutL, scratchOutR, numSamples);
    convertSamples (scratchOutL, outL, numSamples);
    convertSamples (scratchOutR, outR, numSamples);
}

template <typename T>
template <typename Entry>
void SpecializedAudioProcessor<T>::runTwoToTwo (Entry&& entry, const OtherSampleType* inL, const OtherSampleType* inR,
                                                OtherSampleType* outL, OtherSampleType* outR, int numSamples)
{
    auto* scratchInL = this->inputScratch[0];
    auto* scratchInR = this->inputScratch[1];
    auto* scratchOutL = this->outputScratch[0];
    auto* scratchOutR = this->outputScratch[1];

    // Both inputs are in scratch before either output is written, so a caller may pass the same
    // buffers for input and output.
    convertSamples (inL, scratchInL, numSamples);
    convertSamples (inR, scratchInR, numSamples);
    entry (static_cast<const T*> (scratchInL), static_cast<const T*> (scratchInR), scratchOutL, scratchOutR,
           numSamples);
    convertSamples (scratchOutL, outL, numSamples);
    convertSamples (scratchOutR, outR, numSamples);
}

template class SpecializedAudioProcessor<float>;
template class SpecializedAudioProcessor<double>;
} // namespace Sorvik
