/*
 * Shows a gain slider above a live trace of the processor's recent samples. An attachment ties the
 * slider to the gain parameter, so no listener is needed here. A 30 Hz timer repaints only the
 * scope, and each paint walks the processor's ring buffer from the write position, where the
 * oldest sample lies, so time runs from left to right.
 */
#include "PlainGainEditor.h"

PlainGainEditor::PlainGainEditor (PlainGainProcessor& p)
    : AudioProcessorEditor (p)
    , gainAttachment (p.getGain(), gainSlider)
    , scope (p)
{
    addAndMakeVisible (gainSlider);
    addAndMakeVisible (scope);
    setResizable (true, true);
    setResizeLimits (800, 476, 1600, 952);
    setSize (1200, 714);
    startTimerHz (30);
}

PlainGainEditor::~PlainGainEditor()
{
    // Stops the callbacks before the members are destroyed, as the callback uses the scope.
    stopTimer();
}

void PlainGainEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void PlainGainEditor::resized()
{
    auto area = getLocalBounds().reduced (12);
    gainSlider.setBounds (area.removeFromTop (32));
    area.removeFromTop (8);
    scope.setBounds (area);
}

void PlainGainEditor::timerCallback()
{
    scope.repaint();
}

PlainGainEditor::Scope::Scope (PlainGainProcessor& p)
    : processor (p)
{
    // Lets JUCE skip painting the parent behind the scope, which holds only while paint fills the
    // whole area.
    setOpaque (true);
}

void PlainGainEditor::Scope::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff101418));
    g.setColour (juce::Colour (0xff2a3440));

    for (int i = 1; i < 8; ++i)
    {
        g.drawHorizontalLine (getHeight() * i / 8, 0.0f, (float) getWidth());
        g.drawVerticalLine (getWidth() * i / 8, 0.0f, (float) getHeight());
    }

    const auto& samples = processor.getScopeSamples();
    const auto start = processor.getScopeWritePosition();
    const auto width = (float) getWidth(), middle = (float) getHeight() * 0.5f;

    trace.clear();
    // Each point takes three floats in a JUCE path, a marker and two coordinates, so the trace is
    // built without growing its storage.
    trace.preallocateSpace (3 * PlainGainProcessor::scopeLength + 3);

    for (int i = 0; i < PlainGainProcessor::scopeLength; ++i)
    {
        const auto x = width * (float) i / (float) (PlainGainProcessor::scopeLength - 1);
        // The index wraps at the ring's end: with a start of 2000, point 100 reads sample 52. A
        // sample of 1 is drawn at the top edge and -1 at the bottom.
        const auto y = middle - middle * samples[(std::size_t) ((start + i) % PlainGainProcessor::scopeLength)];

        if (i == 0)
            trace.startNewSubPath (x, y);
        else
            trace.lineTo (x, y);
    }

    g.setColour (juce::Colour (0xff7fd0ff));
    g.strokePath (trace, juce::PathStrokeType (1.5f));
}
