#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

class KestruneProfilerAudioProcessor;

/**
    What the cassette's and the lo-fi's live pictures share: a repaint on their own timer, one frame's step per
    paint (advanceFrame, which derived displays write), and the main line with its glow, stroked in the accent.
    The lines and column heights are sized on resize, so a frame's step allocates nothing. Message thread.
*/
class LiveDisplayComponent : public juce::Component, private juce::Timer
{
public:
    LiveDisplayComponent (KestruneProfilerAudioProcessor& processor, int periodMs);
    ~LiveDisplayComponent() override;

    /** Reads the parameters, advances the display's models and rebuilds the lines for the current size. */
    virtual void advanceFrame() = 0;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The height of each column's point after the last frame. */
    const std::vector<float>& getColumnHeights() const noexcept
    {
        return columnY;
    }

protected:
    float parameterValue (int index) const;
    /** Starts both lines at mid height (the glow one pixel in). */
    void beginLines();
    /** The height of level v (-1..1): +1 at the top pixel, -1 at the bottom one. */
    float heightOf (float v) const;
    /** Records column x's height; from column `firstDrawnColumn` on, both lines run to it. */
    void addPoint (int x, float y, int firstDrawnColumn);

    KestruneProfilerAudioProcessor& processor;

private:
    void timerCallback() override;

    std::vector<float> columnY;
    juce::Path mainLine, glowLine;
};
