/*
 * A stereo delay whose repeats are coloured by convolution with a short-named archive response
 * before the dry signal is added back. Each block runs the same path: stored changes go to the
 * effect, the input is copied aside, the effect makes the repeats, the colour filters them in
 * place, and the copy is mixed in. Parameter and tempo changes wait in a pending store until a
 * block or a rate, size or reset hook drains it; the two mix levels bypass that store. The
 * response's name and rate change under the resources' lock, and until a first load has finished
 * every block takes the bypass path.
 */
#include "KestruneDelayProcessor.h"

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
constexpr int offsetLineCapacity = 88200;

// A colour response is meant to tint the repeats, not to add a room: a fixed small sum keeps every colour at
// about the same level.
constexpr float colourSum = 0.05f;

// Named here are the slots this module treats itself; the remaining numbers pass unchanged to the
// effect, so they must match the effect's own numbering.
enum DelayParameter
{
    Status = 0,
    DryLevel = 5,
    WetLevel = 6
};

int offsetSamplesAt (float rate)
{
    return static_cast<int> (std::lround (KestruneDelayProcessor::rightOffsetMs * static_cast<double> (rate) / 1000.0));
}

// Scales in place so that the absolute values add up to the target. Samples 0.3 and -0.1 sum to
// 0.4; for a target of 0.05 the factor is 0.125, giving 0.0375 and -0.0125.
void scaleToSum (float* samples, int length, float target)
{
    double sum = 0.0;

    for (int i = 0; i < length; ++i)
        sum += std::abs (samples[i]);

    // Written as a negated comparison so that a NaN sum leaves here as well as a zero one; an
    // empty or silent channel is left as it is instead of being divided by zero.
    if (! (sum > 0.0))
        return;

    const auto factor = static_cast<float> (target / sum);

    for (int i = 0; i < length; ++i)
        samples[i] *= factor;
}

// Overwrites the wet buffer with the blend, so the dry samples must sit in a different buffer.
void mix (float* wet, const float* dry, float wetLevel, float dryLevel, int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        wet[i] = wet[i] * wetLevel + dry[i] * dryLevel;
}
} // namespace

//==============================================================================
std::shared_ptr<KestruneDelayProcessor::DelayIRDescriptor> KestruneDelayProcessor::DelayIRDescriptor::getShared()
{
    static SharedResource<DelayIRDescriptor> shared;
    static const auto archive = ImpulseResponseReference::archiveFile (KestruneModuleKeys::DelayArchiveFile);

    return shared.acquire ([] { return std::make_shared<DelayIRDescriptor> (archive); });
}

void KestruneDelayProcessor::KernelNormalizer::normalize (float* left, int leftLength, float* right, int rightLength,
                                                          float)
{
    // Each channel is scaled by its own sum, so a level difference between left and right in the
    // file does not survive. A null channel is skipped.
    if (left != nullptr)
        scaleToSum (left, leftLength, colourSum);

    if (right != nullptr)
        scaleToSum (right, rightLength, colourSum);
}

//==============================================================================
KestruneDelayProcessor::KestruneDelayProcessor (DeferredResources::Loading loading)
    : KestruneDelayProcessor (DelayIRDescriptor::getShared(), loading)
{
}

KestruneDelayProcessor::KestruneDelayProcessor (std::shared_ptr<DelayIRDescriptor> index,
                                                DeferredResources::Loading loading)
    : ProgrammableSpecializedAudioProcessor<float> (constructionRate, "Kestrune Delay", numParameters)
    , effect (constructionRate)
    , rightOffset (constructionRate, offsetLineCapacity, offsetSamplesAt (constructionRate))
    , descriptor (std::move (index))
    , colourRate (constructionRate)
    , resources (loading, [this] { loadColour(); })
{
    // The effect makes the repeats only; the module mixes the dry signal itself, after the colour.
    effect.setParameterValue (DryLevel, 0.0f);
    effect.setParameterValue (WetLevel, 1.0f);
    effect.setParameterRange (1, Range { 1.0f, 2000.0f });
    rightOffset.setRingFollowsDelay (true);

    // The colour gives out its filtered signal alone; a dry share here would let uncoloured
    // repeats through beside the coloured ones.
    colour.setDryLevel (0.0f);
    colour.setWetLevel (1.0f);
    // Installed before the metadata entry is added and announced below, so that it is in place for
    // a response loaded from then on.
    colour.setKernelNormalizer (std::make_unique<KernelNormalizer>());

    addParameter (Status, "Status", Range {}, 1.0f);
    addParameter (1, "Delay Time", Range {}, 0.5f);
    addParameter (2, "Delay Tempo", Range {}, 0.5f);
    addParameter (3, "Bpm Sync", Range {}, 0.0f);
    addParameter (4, "Feedback", Range {}, 0.5f);
    addParameter (DryLevel, "Dry Level", Range {}, 0.5f);
    addParameter (WetLevel, "Wet Level", Range {}, 0.5f);
    addParameter (7, "Tail Spillover", Range {}, 0.0f);
    addParameter (8, "HPF Frequency", Range {}, 0.0f);
    addParameter (9, "LPF Frequency", Range {}, 1.0f);
    addParameter (10, "Ping Pong", Range {}, 0.0f);
    addParameter (11, "Modulation Rate", Range {}, 0.5f);
    addParameter (12, "Modulation Depth", Range {}, 0.0f);
    addParameter (13, "Modulation Type", Range {}, 0.0f);

    addMetadata (KestruneModuleKeys::Model, nlohmann::json (KestruneModuleKeys::DefaultDelayModuleModel));

    notifyAll();
    // Values that parameterChanged has put in the pending store reach the effect now, not at the
    // first block.
    applyPendingChanges();
}

KestruneDelayProcessor::~KestruneDelayProcessor()
{
    // Another instance opened soon after this one (a scan followed by a load, a session reopened) finds the
    // archive's index and the responses this one played made: they are the costly part of opening one.
    heldResponse.handToKeeper();
    ResourceKeeper::shared().keep (descriptor, approximateIndexBytes);
}

FilteredPingPongDelayEffect<float>& KestruneDelayProcessor::getEffect() noexcept
{
    // Draining writes to the effect that the process methods run, so this must not be called while
    // a block is being processed.
    applyPendingChanges();
    return effect;
}

void KestruneDelayProcessor::applyPendingChanges()
{
    pending.apply (
        [this] (int slot, float value)
        {
            // The tempo shares the store with the parameters but is not one of them: its slot
            // carries the host's value as given, and goes to setTempo.
            if (slot == tempoSlot)
                effect.setTempo (value);
            else
                effect.setParameterValue (slot, value);
        });
}

//==============================================================================
OperationResult KestruneDelayProcessor::validateMetadataChange (const std::string& key, const nlohmann::json& value)
{
    // Without an index, names are checked against this empty one, so the caller still gets an
    // ordinary refusal text.
    static const ResourceIndex empty { juce::File() };
    return ImpulseResponseReference::validate (descriptor != nullptr ? *descriptor : empty, KestruneModuleKeys::Model,
                                               key, value);
}

void KestruneDelayProcessor::setProperty (const std::string& key, const nlohmann::json& value)
{
    // Unusable entries are ignored silently; validateMetadataChange is what reports them. The
    // string test has to precede get_ref, which throws on a value of another type.
    if (key != KestruneModuleKeys::Model || ! value.is_string() || value.get_ref<const std::string&>().empty()
        || descriptor == nullptr)
        return;

    const std::lock_guard lock (resources.getLock());
    colourName = value.get_ref<const std::string&>();

    // Before the response is wanted only the name is kept, so several changes in a row cost no
    // reading; the later load takes the last name.
    if (resources.isWanted())
        loadColour();
}

void KestruneDelayProcessor::wantResources() noexcept
{
    resources.want();
}

void KestruneDelayProcessor::waitForResources()
{
    resources.waitUntilLoaded();
}

void KestruneDelayProcessor::loadColour()
{
    // An entry that cannot be read leaves the colour that plays now in place.
    if (! colourName.empty() && descriptor != nullptr)
    {
        if (auto response = ImpulseResponseReference::acquire (*descriptor, colourName, colourRate))
        {
            // The kernel is loaded from the response's own arrays, so this comes before the
            // pointer is moved into the holder.
            colour.loadKernel (response->left.data(), static_cast<int> (response->left.size()), response->right.data(),
                               static_cast<int> (response->right.size()));
            heldResponse.hold (std::move (response));
        }
    }

    // Reached after a failed read too; otherwise a bad entry would leave the module in bypass and
    // waitForResources waiting.
    resources.markLoaded();
}

void KestruneDelayProcessor::parameterChanged (int index, float normalisedValue)
{
    switch (index)
    {
        case Status:
            applyModuleStatus (*this, normalisedValue);
            break;
        case DryLevel:
            // Relaxed order is enough because each level stands alone and publishes no other data.
            // The effect's own level slots keep the 0 and 1 set in the constructor.
            dryLevel.store (normalisedValue, std::memory_order_relaxed);
            break;
        case WetLevel:
            wetLevel.store (normalisedValue, std::memory_order_relaxed);
            break;
        default:
            pending.set (index, normalisedValue);
            break;
    }
}

//==============================================================================
void KestruneDelayProcessor::sampleRateChanged (float newSampleRate)
{
    applyPendingChanges();
    effect.setSampleRate (newSampleRate);
    rightOffset.setSampleRate (newSampleRate);
    // Held across the colour's rate, colourRate and the reload, so that a setProperty on another
    // thread cannot load a response for the old rate in between.
    const std::lock_guard lock (resources.getLock());
    colour.setSampleRate (newSampleRate);

    // Responses are loaded for one rate; the current colour is read again for the new rate.
    colourRate = newSampleRate;

    if (resources.isWanted())
        loadColour();
}

void KestruneDelayProcessor::maximumBlockSizeChanged (int newMaximumBlockSize)
{
    applyPendingChanges();
    // The process methods copy numSamples into these buffers without a check, so no block may be
    // longer than the size given here.
    dryCopy.allocate (newMaximumBlockSize);
    effect.setMaximumBlockSize (newMaximumBlockSize);
    colour.setMaximumBlockSize (newMaximumBlockSize);
}

void KestruneDelayProcessor::resetState()
{
    applyPendingChanges();

    for (int channel = 0; channel < 2; ++channel)
        std::fill (dryCopy.getBuffer (channel), dryCopy.getBuffer (channel) + dryCopy.getCapacity(), 0.0f);

    effect.reset();
    rightOffset.reset();
    colour.reset();
}

// Delay times synchronised to the host follow its tempo; the effect re-times itself only on a real change.
void KestruneDelayProcessor::tempoChanged (float newTempo)
{
    pending.set (tempoSlot, newTempo);
}

//==============================================================================
void KestruneDelayProcessor::processMono (const float* in, float* out, int numSamples)
{
    // Until its first colour is in, the delay passes the signal as when it is off (see DeferredResources).
    if (! resources.isLoaded())
        return bypassMono (in, out, numSamples);

    applyPendingChanges();
    const auto wetLevel = getWetLevel();
    const auto dryLevel = getDryLevel();
    auto* dry = dryCopy.getBuffer (0);
    // Taken before the effect runs, since the output may be the input buffer and would then hold
    // repeats by the time of the mix.
    std::copy (in, in + numSamples, dry);

    effect.runMono (in, out, numSamples);
    colour.runMono (out, out, numSamples);
    mix (out, dry, wetLevel, dryLevel, numSamples);
}

void KestruneDelayProcessor::processMonoToStereo (const float* in, float* outL, float* outR, int numSamples)
{
    // Returning here leaves pending changes stored; they are applied by the first block that runs
    // with the response loaded.
    if (! resources.isLoaded())
        return bypassMonoToStereo (in, outL, outR, numSamples);

    applyPendingChanges();
    const auto wetLevel = getWetLevel();
    const auto dryLevel = getDryLevel();
    auto* dry = dryCopy.getBuffer (0);
    std::copy (in, in + numSamples, dry);

    // Only the right repeats go through the offset line, one tick per sample so that its state
    // carries over between blocks. The dry copy is mixed equally into both sides and stays
    // centred.
    effect.runMonoToStereo (in, outL, outR, numSamples);

    // Offsetting the right repeats widens a mono source without a second delay time to set.
    for (int i = 0; i < numSamples; ++i)
        outR[i] = rightOffset.tick (outR[i]);

    colour.runStereo (outL, outR, outL, outR, numSamples);
    mix (outL, dry, wetLevel, dryLevel, numSamples);
    mix (outR, dry, wetLevel, dryLevel, numSamples);
}

void KestruneDelayProcessor::processStereo (const float* inL, const float* inR, float* outL, float* outR,
                                            int numSamples)
{
    if (! resources.isLoaded())
        return bypassStereo (inL, inR, outL, outR, numSamples);

    applyPendingChanges();
    const auto wetLevel = getWetLevel();
    const auto dryLevel = getDryLevel();
    auto* dryL = dryCopy.getBuffer (0);
    auto* dryR = dryCopy.getBuffer (1);
    // Both inputs are saved before either output is written, which keeps the dry signal right even
    // when outputs and inputs share buffers. The right offset is not used here.
    std::copy (inL, inL + numSamples, dryL);
    std::copy (inR, inR + numSamples, dryR);

    effect.runStereo (inL, inR, outL, outR, numSamples);
    colour.runStereo (outL, outR, outL, outR, numSamples);
    mix (outL, dryL, wetLevel, dryLevel, numSamples);
    mix (outR, dryR, wetLevel, dryLevel, numSamples);
}
} // namespace Sorvik
