#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <vector>

class KestruneProfilerAudioProcessor;

namespace Sorvik
{
class LofiModulationModel;
}

/**
    The lo-fi panel's live picture: one sine cycle through the lo-fi quantiser with the current bits,
    resolution and noise type, held for as many steps as the quality asks. Repaints every 75 ms; its own
    quantiser (never the audio thread's) keeps its noise state between repaints, so noise shimmers.
    Message thread.
*/
class ModuleLoFiAnalyzerComponent final : public juce::Component, private juce::Timer
{
public:
    static constexpr int numValues = 208;

    explicit ModuleLoFiAnalyzerComponent (KestruneProfilerAudioProcessor& processor);
    ~ModuleLoFiAnalyzerComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** One frame's step: reads the parameters, runs the cycle through the quantiser and rebuilds the two lines
        for the current size; paint draws what it leaves. */
    void advanceFrame();

    const std::vector<float>& getColumnHeights() const noexcept
    {
        return columnY;
    }

    std::unique_ptr<Sorvik::LofiModulationModel> model;
    float heldValue = 0.0f;
    std::array<float, numValues> values {};

private:
    void timerCallback() override;

    KestruneProfilerAudioProcessor& processor;
    std::vector<float> columnY;
    juce::Path mainLine, glowLine;
};
