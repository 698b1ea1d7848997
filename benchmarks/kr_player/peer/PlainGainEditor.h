#pragma once

#include "PlainGainProcessor.h"

/** The peer's editor: a gain slider over a scope of the last samples, repainted at 30 frames a second, at the size
    of our editor (1200 x 714, resizable to 1600 x 952). */
class PlainGainEditor final : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    explicit PlainGainEditor (PlainGainProcessor& processor);
    ~PlainGainEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

private:
    class Scope final : public juce::Component
    {
    public:
        explicit Scope (PlainGainProcessor& processor);
        void paint (juce::Graphics& g) override;

    private:
        PlainGainProcessor& processor;
        juce::Path trace;
    };

    void timerCallback() override;

    juce::Slider gainSlider { juce::Slider::LinearHorizontal, juce::Slider::TextBoxLeft };
    juce::SliderParameterAttachment gainAttachment;
    Scope scope;
};
