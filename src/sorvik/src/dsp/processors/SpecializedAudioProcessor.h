#pragma once

#include "BaseSpecializedAudioProcessor.h"

#include <type_traits>

namespace Sorvik
{
/**
    A processor that implements only the process family of its own sample type T.

    Calls made with the other sample type are converted through the scratch buffers into T, run through the
    binding of the same layout for T (so the current mode applies exactly as for a native call) and converted
    back. The multichannel `run` of the other type needs nothing extra: its layout adapters call the typed
    entries overridden here. Because the conversion goes through the scratch buffers, such a call must not pass
    more samples than the maximum block size, and needs `setMaximumBlockSize` to have been called once.
*/
template <typename T>
class SpecializedAudioProcessor : public BaseSpecializedAudioProcessor<T>
{
public:
    using SampleType = T;
    using OtherSampleType = std::conditional_t<std::is_same_v<T, float>, double, float>;

    explicit SpecializedAudioProcessor (float initialSampleRate);

    using AudioProcessor::runMono;
    using AudioProcessor::runMonoToDualMono;
    using AudioProcessor::runMonoToStereo;
    using AudioProcessor::runStereo;
    using AudioProcessor::runStereoVariant;

    void runMono (const OtherSampleType* in, OtherSampleType* out, int numSamples) override;
    void runMonoToDualMono (const OtherSampleType* in, OtherSampleType* outL, OtherSampleType* outR,
                            int numSamples) override;
    void runMonoToStereo (const OtherSampleType* in, OtherSampleType* outL, OtherSampleType* outR,
                          int numSamples) override;
    void runStereo (const OtherSampleType* inL, const OtherSampleType* inR, OtherSampleType* outL,
                    OtherSampleType* outR, int numSamples) override;
    void runStereoVariant (const OtherSampleType* inL, const OtherSampleType* inR, OtherSampleType* outL,
                           OtherSampleType* outR, int numSamples) override;

private:
    // Converts a call of the other sample type through the scratch buffers around the given entry of T.
    template <typename Entry>
    void runOneToTwo (Entry&& entry, const OtherSampleType* in, OtherSampleType* outL, OtherSampleType* outR,
                      int numSamples);
    template <typename Entry>
    void runTwoToTwo (Entry&& entry, const OtherSampleType* inL, const OtherSampleType* inR, OtherSampleType* outL,
                      OtherSampleType* outR, int numSamples);
};

extern template class SpecializedAudioProcessor<float>;
extern template class SpecializedAudioProcessor<double>;
} // namespace Sorvik
