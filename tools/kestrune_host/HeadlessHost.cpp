/*
 * Loads a VST3 bundle without showing an editor and drives the resulting instance: describing it,
 * moving its state to and from files, and rendering a buffer through it. A successful load comes
 * first, because the other methods use the instance without checking it. The description, sample
 * rate and block size kept there serve the later messages and the rendering. A channel layout is
 * chosen between loading and processing, since processing takes its channel counts from the
 * instance and prepares it with them.
 */
#include "HeadlessHost.h"

namespace
{
// The total covers all buses of that direction, while the name and layout come from the first bus
// alone. A stereo main bus with a stereo side chain thus gives 4, followed by the main bus's name
// and Stereo. Without a bus there is just the number.
juce::String describeChannels (const juce::AudioProcessor& processor, bool isInput)
{
    const auto total = isInput ? processor.getTotalNumInputChannels() : processor.getTotalNumOutputChannels();
    juce::String text (total);

    if (auto* bus = processor.getBus (isInput, 0))
        text << " (bus \"" << bus->getName() << "\", " << bus->getCurrentLayout().getDescription() << ")";

    return text;
}
} // namespace

HeadlessHost::HeadlessHost() = default;

HeadlessHost::~HeadlessHost() = default;

// Scans the bundle for plug-in types, then instantiates the first one found; further types in the
// same bundle are ignored.
juce::Result HeadlessHost::load (const juce::File& bundle, double newSampleRate, int newBlockSize)
{
    if (! bundle.exists())
        return juce::Result::fail ("no plug-in bundle at " + bundle.getFullPathName());

    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, bundle.getFullPathName());

    if (types.isEmpty())
        return juce::Result::fail ("no VST3 plug-in found in " + bundle.getFullPathName());

    // Copied by value, because the scanned list deletes its entries on return while messages and
    // describe() need the description later.
    description = *types.getFirst();

    juce::String error;
    instance = format.createInstanceFromDescription (description, newSampleRate, newBlockSize, error);

    if (instance == nullptr)
        return juce::Result::fail ("could not instantiate " + description.name + ": " + error);

    // Kept for process(), which prepares the instance with the same values it was created for.
    // They change only once an instance exists.
    sampleRate = newSampleRate;
    blockSize = newBlockSize;
    return juce::Result::ok();
}

// Gives the main input and output the same channel set, such as stereo for 2, and leaves further
// buses as they are. The whole layout is offered in one call, so the plug-in judges input and
// output together.
juce::Result HeadlessHost::setChannels (int numChannels)
{
    auto layout = instance->getBusesLayout();

    if (layout.inputBuses.isEmpty() || layout.outputBuses.isEmpty())
        return juce::Result::fail (description.name + " has no main input and output bus");

    const auto channelSet = juce::AudioChannelSet::canonicalChannelSet (numChannels);
    layout.inputBuses.getReference (0) = channelSet;
    layout.outputBuses.getReference (0) = channelSet;

    if (! instance->setBusesLayout (layout))
        return juce::Result::fail (description.name + " does not accept " + juce::String (numChannels)
                                   + " channels in and out");

    return juce::Result::ok();
}

// Mixes what the scan found with what the live instance reports, so channels, latency and
// parameter values reflect any layout or state set since loading. The two ids are padded to eight
// hex digits: 1a2b prints as 0x00001a2b.
juce::String HeadlessHost::describe() const
{
    juce::String text;
    text << "name: " << description.name << "\n"
         << "vendor: " << description.manufacturerName << "\n"
         << "version: " << description.version << "\n"
         << "category: " << description.category << "\n"
         << "format: " << description.pluginFormatName << "\n"
         << "identifier: " << description.createIdentifierString() << "\n"
         << "unique id: 0x" << juce::String::toHexString (description.uniqueId).paddedLeft ('0', 8) << "\n"
         << "deprecated uid: 0x" << juce::String::toHexString (description.deprecatedUid).paddedLeft ('0', 8) << "\n"
         << "instrument: " << (description.isInstrument ? "yes" : "no") << "\n"
         << "input channels: " << describeChannels (*instance, true) << "\n"
         << "output channels: " << describeChannels (*instance, false) << "\n"
         << "latency: " << instance->getLatencySamples() << " samples\n"
         << "tail: " << instance->getTailLengthSeconds() << " s\n"
         << "editor: " << (instance->hasEditor() ? "yes" : "no") << "\n";

    const auto numPrograms = instance->getNumPrograms();
    text << "programs: " << numPrograms << "\n";

    for (int i = 0; i < numPrograms; ++i)
        text << "  " << i << ": \"" << instance->getProgramName (i) << "\"\n";

    const auto& parameters = instance->getParameters();
    text << "parameters: " << parameters.size() << "\n";

    for (auto* parameter : parameters)
        text << "  " << parameter->getParameterIndex() << ": " << parameter->getName (128) << " = "
             << parameter->getCurrentValueAsText() << "\n";

    return text;
}

// Success means that the file was read and handed over: setStateInformation returns nothing, so a
// plug-in that ignores the data is not noticed here.
juce::Result HeadlessHost::loadState (const juce::File& file)
{
    juce::MemoryBlock state;

    if (! file.loadFileAsData (state))
        return juce::Result::fail ("could not read state from " + file.getFullPathName());

    instance->setStateInformation (state.getData(), (int) state.getSize());
    return juce::Result::ok();
}

juce::Result HeadlessHost::saveState (const juce::File& file)
{
    juce::MemoryBlock state;
    instance->getStateInformation (state);

    if (! file.replaceWithData (state.getData(), state.getSize()))
        return juce::Result::fail ("could not write state to " + file.getFullPathName());

    return juce::Result::ok();
}

// Saves, restores into the same instance and saves again, then compares the two blocks byte for
// byte. The summary is written only on success.
juce::Result HeadlessHost::roundTripState (juce::String& summary)
{
    juce::MemoryBlock saved;
    instance->getStateInformation (saved);

    // Two empty blocks would compare equal, so a plug-in that saves nothing has to fail before the
    // comparison.
    if (saved.isEmpty())
        return juce::Result::fail ("the host got no state from the plug-in");

    instance->setStateInformation (saved.getData(), (int) saved.getSize());

    juce::MemoryBlock savedAgain;
    instance->getStateInformation (savedAgain);

    if (savedAgain != saved)
        return juce::Result::fail ("state changed across a restore: " + juce::String (saved.getSize())
                                   + " bytes saved, " + juce::String (savedAgain.getSize()) + " bytes saved after it");

    summary = juce::String (saved.getSize()) + " bytes saved, restored and saved again identically";
    return juce::Result::ok();
}

// Renders the input in blocks of at most blockSize samples. The output gets the input's length:
// the plug-in's latency stays in it as a delay, and no tail is rendered past the end.
juce::Result HeadlessHost::process (const juce::AudioBuffer<float>& input, juce::AudioBuffer<float>& output)
{
    const auto numInputs = instance->getTotalNumInputChannels();
    const auto numOutputs = instance->getTotalNumOutputChannels();

    if (input.getNumChannels() != numInputs)
        return juce::Result::fail ("the input has " + juce::String (input.getNumChannels())
                                   + " channels, the plug-in takes " + juce::String (numInputs));

    const auto numSamples = input.getNumSamples();
    output.setSize (numOutputs, numSamples);

    // Everything the loop needs is allocated before it, as in a real host.
    juce::AudioBuffer<float> block (juce::jmax (numInputs, numOutputs), blockSize);
    juce::MidiBuffer midi;

    // Set before prepareToPlay so that the plug-in is already prepared for offline rendering.
    instance->setNonRealtime (true);
    instance->prepareToPlay (sampleRate, blockSize);

    for (int start = 0; start < numSamples; start += blockSize)
    {
        // The last block may be shorter: 1000 samples in blocks of 512 give lengths of 512 and
        // 488.
        const auto length = juce::jmin (blockSize, numSamples - start);
        // The final argument keeps the existing allocation, so shortening the block does not
        // allocate inside the loop.
        block.setSize (block.getNumChannels(), length, false, false, true);
        // The block is shared by input and output and still holds the previous result. Clearing it
        // gives silence to channels beyond the inputs, as with one input and two outputs.
        block.clear();

        for (int channel = 0; channel < numInputs; ++channel)
            block.copyFrom (channel, 0, input, channel, start, length);

        // A plug-in may leave its own events in the buffer, which would otherwise be fed back to
        // it with the next block.
        midi.clear();
        instance->processBlock (block, midi);

        for (int channel = 0; channel < numOutputs; ++channel)
            output.copyFrom (channel, start, block, channel, 0, length);
    }

    instance->releaseResources();
    return juce::Result::ok();
}

int HeadlessHost::getNumInputChannels() const
{
    return instance->getTotalNumInputChannels();
}

int HeadlessHost::getNumOutputChannels() const
{
    return instance->getTotalNumOutputChannels();
}
