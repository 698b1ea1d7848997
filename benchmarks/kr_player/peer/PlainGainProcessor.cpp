/*
 * Applies one gain parameter to a stereo signal and keeps the latest left-channel output in a ring
 * buffer for the editor to draw. The audio callback writes the samples and then publishes the
 * write position, from which the editor starts reading. The last gain applied is carried from
 * block to block, so a parameter change becomes a ramp and not a step. Saved state is a single
 * float.
 */
#include "PlainGainProcessor.h"

#include "PlainGainEditor.h"

PlainGainProcessor::PlainGainProcessor()
    : AudioProcessor (BusesProperties()
                          .withInput ("Input", juce::AudioChannelSet::stereo(), true)
                          .withOutput ("Output", juce::AudioChannelSet::stereo(), true))
{
    // The base class takes ownership of the parameter; the member is a plain pointer to it and
    // must not be deleted.
    addParameter (gain = new juce::AudioParameterFloat ({ "gain", 1 }, "Gain", 0.0f, 2.0f, 1.0f));
}

void PlainGainProcessor::prepareToPlay (double, int)
{
    // Starts from the parameter's present value, so the first block does not ramp from an old
    // gain.
    appliedGain = gain->get();
}

void PlainGainProcessor::releaseResources()
{
}

bool PlainGainProcessor::isBusesLayoutSupported (const BusesLayout& layouts) const
{
    return layouts.getMainInputChannelSet() == juce::AudioChannelSet::stereo()
           && layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
}

void PlainGainProcessor::processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    const auto target = gain->get();
    // Going from 1 to 2 over four samples multiplies them by 1, 1.25, 1.5 and 1.75; the next block
    // then starts at 2.
    buffer.applyGainRamp (0, buffer.getNumSamples(), appliedGain, target);
    appliedGain = target;

    auto write = scopeWrite.load (std::memory_order_relaxed);
    const auto* left = buffer.getReadPointer (0);

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        scope[(std::size_t) write] = left[i];
        write = (write + 1) % scopeLength;
    }

    // The release store pairs with the acquire load in getScopeWritePosition, so an editor that
    // sees this position also sees the samples stored before it.
    scopeWrite.store (write, std::memory_order_release);
}

juce::AudioProcessorEditor* PlainGainProcessor::createEditor()
{
    return new PlainGainEditor (*this);
}

bool PlainGainProcessor::hasEditor() const
{
    return true;
}

const juce::String PlainGainProcessor::getName() const
{
    return "PlainGainPeer";
}

bool PlainGainProcessor::acceptsMidi() const
{
    return false;
}

bool PlainGainProcessor::producesMidi() const
{
    return false;
}

double PlainGainProcessor::getTailLengthSeconds() const
{
    return 0.0;
}

int PlainGainProcessor::getNumPrograms()
{
    return 1;
}

int PlainGainProcessor::getCurrentProgram()
{
    return 0;
}

void PlainGainProcessor::setCurrentProgram (int)
{
}

const juce::String PlainGainProcessor::getProgramName (int)
{
    return "Default";
}

void PlainGainProcessor::changeProgramName (int, const juce::String&)
{
}

void PlainGainProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    juce::MemoryOutputStream (destination, false).writeFloat (gain->get());
}

void PlainGainProcessor::setStateInformation (const void* data, int size)
{
    // Data too short to hold a float leaves the gain as it was.
    if (size >= (int) sizeof (float))
        *gain = juce::MemoryInputStream (data, (size_t) size, false).readFloat();
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new PlainGainProcessor();
}
