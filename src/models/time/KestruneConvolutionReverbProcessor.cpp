#include "KestruneConvolutionReverbProcessor.h"

#include "ImpulseResponseReference.h"
#include "core/containers/ResourceKeeper.h"
#include "models/chain/KestruneModuleHelpers.h"
#include "models/chain/KestruneModuleKeys.h"
#include "models/resources/SharedResource.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace Sorvik
{
namespace
{
// What an archive's index holds, as the keeper counts it: its entries' names and directory.
constexpr std::size_t approximateIndexBytes = 64 * 1024;

constexpr float constructionRate = 44100.0f;

enum ReverbParameter
{
    Status = 0,
    InputLevel,
    PreDelay,
    EarlyReflections,
    Decay,
    ShimmerFactor,
    ShimmerDelay,
    ShimmerMode,
    ModulationFactor,
    ModulationRate,
    HighPass,
    LowPass,
    Dry,
    Wet,
    OutputLevel
};

float decibelsToGain (float decibels)
{
    return std::pow (10.0f, decibels * 0.05f);
}

// A channel's length up to and including its last non-zero sample.
int effectiveLength (const float* samples, int length)
{
    while (length > 0 && samples[length - 1] == 0.0f)
        --length;

    return length;
}

void scaleToUnitSum (float* samples, int length, float gain)
{
    double sum = 0.0;

    for (int i = 0; i < length; ++i)
        sum += std::abs (samples[i]);

    // A silent channel stays silent rather than turning into NaNs.
    if (! (sum > 0.0))
        return;

    const auto factor = static_cast<float> (gain / sum);

    for (int i = 0; i < length; ++i)
        samples[i] *= factor;
}
} // namespace

//==============================================================================
std::shared_ptr<KestruneConvolutionReverbProcessor::ReverbIRDescriptor>
KestruneConvolutionReverbProcessor::ReverbIRDescriptor::getShared()
{
    static SharedResource<ReverbIRDescriptor> shared;
    static const auto archive = ImpulseResponseReference::archiveFile (KestruneModuleKeys::ReverbArchiveFile);

    return shared.acquire ([] { return std::make_shared<ReverbIRDescriptor> (archive); });
}

void KestruneConvolutionReverbProcessor::KernelNormalizer::normalize (float* left, int leftLength, float* right,
                                                                      int rightLength, float sampleRate)
{
    leftLength = left != nullptr ? std::max (leftLength, 0) : 0;
    rightLength = right != nullptr ? std::max (rightLength, 0) : 0;

    const auto longest = std::max (effectiveLength (left, leftLength), effectiveLength (right, rightLength));
    const auto seconds = sampleRate > 0.0f ? static_cast<float> (longest) / sampleRate : 0.0f;

    // Long rooms spread their energy thin; +1.25 dB per second keeps them as present as short ones.
    const auto gain = seconds > 1.0f ? std::pow (10.0f, 1.25f * seconds / 20.0f) : 1.0f;

    scaleToUnitSum (left, leftLength, gain);
    scaleToUnitSum (right, rightLength, gain);
}

//==============================================================================
KestruneConvolutionReverbProcessor::KestruneConvolutionReverbProcessor (DeferredResources::Loading loading)
    : KestruneConvolutionReverbProcessor (ReverbIRDescriptor::getShared(), loading)
{
}

KestruneConvolutionReverbProcessor::KestruneConvolutionReverbProcessor (std::shared_ptr<ReverbIRDescriptor> index,
                                                                        DeferredResources::Loading loading)
    : ProgrammableSpecializedAudioProcessor<float> (constructionRate, "Kestrune Convolution Reverb", numParameters)
    , descriptor (std::move (index))
    , responseRate (constructionRate)
    , resources (loading, [this] { loadResponse(); })
{
    engine.setKernelNormalizer (std::make_unique<KernelNormalizer>());

    // Slot 0 keeps the component's placeholder; it is the module's switch all the same.
    addParameter (InputLevel, "Input Level", Range { -18.0f, 18.0f }, 0.5f);
    addParameter (PreDelay, "Pre Delay", Range { 0.0f, 500.0f }, 0.0f);
    addParameter (EarlyReflections, "Early Reflections", Range {}, 1.0f);
    addParameter (Decay, "Decay", Range {}, 0.5f);
    addParameter (ShimmerFactor, "Shimmer Factor", Range {}, 0.0f);
    addParameter (ShimmerDelay, "Shimmer Delay", Range { 0.0f, 2000.0f }, 0.25f);
    addParameter (ShimmerMode, "Shimmer Mode", Range {}, 0.0f);
    addParameter (ModulationFactor, "Modulation Factor", Range {}, 0.0f);
    addParameter (ModulationRate, "Modulation Rate", Range { 0.01f, 5.0f }, 0.25f);
    addParameter (HighPass, "HPF", Range { 10.0f, 5000.0f }, 0.0f);
    addParameter (LowPass, "LPF", Range { 500.0f, 22000.0f }, 1.0f);
    addParameter (Dry, "Dry", Range {}, 1.0f);
    addParameter (Wet, "Wet", Range {}, 0.5f);
    addParameter (OutputLevel, "Output level", Range { -18.0f, 18.0f }, 0.5f);

    addMetadata (KestruneModuleKeys::IRName, nlohmann::json (KestruneModuleKeys::DefaultReverbModuleIRName));

    notifyAll();
    applyPendingChanges();
}

KestruneConvolutionReverbProcessor::~KestruneConvolutionReverbProcessor()
{
    // Another instance opened soon after this one (a scan followed by a load, a session reopened) finds the
    // archive's index and the responses this one played made: they are the costly part of opening one.
    heldResponse.handToKeeper();
    ResourceKeeper::shared().keep (descriptor, approximateIndexBytes);
}

//==============================================================================
OperationResult KestruneConvolutionReverbProcessor::validateMetadataChange (const std::string& key,
                                                                            const nlohmann::json& value)
{
    static const ResourceIndex empty { juce::File() };
    return ImpulseResponseReference::validate (descriptor != nullptr ? *descriptor : empty, KestruneModuleKeys::IRName,
                                               key, value);
}

void KestruneConvolutionReverbProcessor::setProperty (const std::string& key, const nlohmann::json& value)
{
    if (key != KestruneModuleKeys::IRName || ! value.is_string() || value.get_ref<const std::string&>().empty()
        || descriptor == nullptr)
        return;

    const std::lock_guard lock (resources.getLock());
    responseName = value.get_ref<const std::string&>();

    if (resources.isWanted())
        loadResponse();
}

void KestruneConvolutionReverbProcessor::wantResources() noexcept
{
    resources.want();
}

void KestruneConvolutionReverbProcessor::waitForResources()
{
    resources.waitUntilLoaded();
}

void KestruneConvolutionReverbProcessor::loadResponse()
{
    // An entry that cannot be read leaves the response that plays now in place.
    if (! responseName.empty() && descriptor != nullptr)
    {
        if (auto response = ImpulseResponseReference::acquire (*descriptor, responseName, responseRate))
        {
            engine.loadKernel (response->left.data(), static_cast<int> (response->left.size()), response->right.data(),
                               static_cast<int> (response->right.size()));
            heldResponse.hold (std::move (response));
        }
    }

    resources.markLoaded();
}

void KestruneConvolutionReverbProcessor::parameterChanged (int index, float normalisedValue)
{
    // The engine takes the kernel-shaping values on any thread itself (it hands the reshaping request over and
    // serialises it with loading); everything else waits for the audio thread.
    if (index == Status)
        applyModuleStatus (*this, normalisedValue);
    else if (index == EarlyReflections || index == Decay)
        applyToEngine (index, normalisedValue);
    else
        pending.set (index, normalisedValue);
}

KestruneConvolutionReverbProcessor::Engine& KestruneConvolutionReverbProcessor::getEngine() noexcept
{
    applyPendingChanges();
    return engine;
}

void KestruneConvolutionReverbProcessor::applyPendingChanges()
{
    pending.apply ([this] (int index, float value) { applyToEngine (index, value); });
}

void KestruneConvolutionReverbProcessor::applyToEngine (int index, float normalisedValue)
{
    // From the value itself and the fixed range: the program may be written on another thread meanwhile.
    const auto plain = ParametricComponent::toPlainValue (getParameterRange (index), normalisedValue);

    switch (index)
    {
        case InputLevel:
            engine.setInputGain (decibelsToGain (plain));
            break;
        case PreDelay:
            engine.setPreDelay (plain);
            break;
        case EarlyReflections:
            engine.setFadeIn (std::clamp (1.0f - normalisedValue, 0.0f, 1.0f));
            break;
        case Decay:
            engine.setDecay ((1.0f - normalisedValue) * 3.0e-5f - 1.5e-5f);
            break;
        case ShimmerFactor:
            engine.setFeedbackAmount (std::clamp (normalisedValue, 0.0f, 1.0f));
            break;
        case ShimmerDelay:
            engine.setFeedbackDelay (plain);
            break;
        case ShimmerMode:
            for (int channel = 0; channel < 2; ++channel)
                engine.setPitchShiftSpeed (channel, normalisedValue < 0.5f ? -1.0f : -2.0f);
            break;
        case ModulationFactor:
            engine.setModulationDepth (0.5f * normalisedValue);
            break;
        case ModulationRate:
            engine.setModulationRate (plain);
            break;
        case HighPass:
            engine.setHighPassFrequency (plain);
            break;
        case LowPass:
            engine.setLowPassFrequency (plain);
            break;
        case Dry:
            engine.setDryLevel (normalisedValue);
            break;
        case Wet:
            engine.setWetLevel (normalisedValue);
            break;
        case OutputLevel:
            engine.setOutputLevel (decibelsToGain (plain));
            break;
        default:
            break;
    }
}

//==============================================================================
void KestruneConvolutionReverbProcessor::sampleRateChanged (float newSampleRate)
{
    applyPendingChanges();
    const std::lock_guard lock (resources.getLock());
    engine.setSampleRate (newSampleRate);

    // Responses are loaded for one rate; the current one is read again for the new rate.
    responseRate = newSampleRate;

    if (resources.isWanted())
        loadResponse();
}

void KestruneConvolutionReverbProcessor::maximumBlockSizeChanged (int newMaximumBlockSize)
{
    applyPendingChanges();
    engine.setMaximumBlockSize (newMaximumBlockSize);
}

void KestruneConvolutionReverbProcessor::resetState()
{
    applyPendingChanges();
    engine.reset();
}

// The reverb does not follow the tempo; the chain stores it here all the same.
void KestruneConvolutionReverbProcessor::tempoChanged (float)
{
}

void KestruneConvolutionReverbProcessor::processMono (const float* in, float* out, int numSamples)
{
    // Until its first response is in, the reverb passes the signal as when it is off (see DeferredResources).
    if (! resources.isLoaded())
        return bypassMono (in, out, numSamples);

    applyPendingChanges();
    engine.runMono (in, out, numSamples);
}

void KestruneConvolutionReverbProcessor::processMonoToStereo (const float* in, float* outL, float* outR, int numSamples)
{
    if (! resources.isLoaded())
        return bypassMonoToStereo (in, outL, outR, numSamples);

    applyPendingChanges();
    engine.runMonoToStereo (in, outL, outR, numSamples);
}

void KestruneConvolutionReverbProcessor::processStereo (const float* inL, const float* inR, float* outL, float* outR,
                                                        int numSamples)
{
    if (! resources.isLoaded())
        return bypassStereo (inL, inR, outL, outR, numSamples);

    applyPendingChanges();
    engine.runStereo (inL, inR, outL, outR, numSamples);
}
} // namespace Sorvik
