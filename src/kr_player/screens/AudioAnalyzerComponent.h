#pragma once

#include "extensions/juce/AudioApplicationEditor.h"

class KestruneProfilerAudioProcessor;

/** The analyser area with its spectrum and waveform views; a placeholder showing its name until the
    analyser exists. */
class AudioAnalyzerComponent final : public Sorvik::juce_ext::AudioApplicationEditor
{
public:
    /** One of the two views; it hears the settings popup's changes. */
    class View final : public juce::Component, public juce::ChangeListener
    {
    public:
        explicit View (const juce::String& name);
        void changeListenerCallback (juce::ChangeBroadcaster*) override;
        int changesHeard = 0;
    };

    AudioAnalyzerComponent (KestruneProfilerAudioProcessor& processor, const juce::String& name);

    void setSampleRate (float rate) override;
    void setBlockSize (int size) override;
    void paint (juce::Graphics& g) override;

    View spectrumView { "SpectrumComponentV2" };
    View waveformView { "WaveformComponentV2" };
    float sampleRate = 0.0f;
    int blockSize = 0;
};
