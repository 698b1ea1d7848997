#pragma once

#include "SpectrumComponentV2.h"
#include "WaveformComponentV2.h"
#include "extensions/juce/AudioApplicationEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AutoResizableLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripToggleButton.h"

#include <atomic>
#include <string>

class KestruneProfilerAudioProcessor;

/**
    The editor's analyser strip: the spectrum with one EQ's controls or the limiter's, clipper's or gate's history,
    one at a time, chosen by a source selector at its top right ("EQ 1" … "Gate"). It keeps the choice valid as
    modules are switched and moved: a source is offered only while its module is on and in the chain, an EQ that
    becomes available comes up at once, and a source that goes away gives way to another. Its state lives in the
    session ("ShowSpectrum", "AnalyzerEqControlIsMaster" and the three "WaveformViewIs..." keys).

    Threads. The processor may hand a sample rate over from any thread: a finite rate above 0 is stored in an
    atomic and given to both views on the message thread at the next tick. Everything else is the message
    thread's.
*/
class AudioAnalyzerComponent final : public Sorvik::juce_ext::AudioApplicationEditor
{
public:
    AudioAnalyzerComponent (KestruneProfilerAudioProcessor& processor, const std::string& identifier);
    ~AudioAnalyzerComponent() override;

    void paint (juce::Graphics& g) override;
    void setSampleRate (float rate) override;
    void setBlockSize (int size) override;
    void refreshState() override;
    void layoutComponents() override;

    /** Keeps the shown source valid, updates the selector and the spectrum's EQ layer. */
    void updateViewSelection();

    /** Whether a source (1 EQ 1 … 6 Gate) is on and in the chain. */
    bool isSourceAvailable (int id) const;

    KestruneProfilerAudioProcessor& processor;
    WaveformComponentV2 waveformView;
    SpectrumComponentV2 spectrumView;
    Sorvik::juce_ext::FilmStripToggleButton sourceButton;
    Sorvik::juce_ext::AutoResizableLabel sourceLabel;
    juce::ComboBox sourceBox;
    bool eq1WasAvailable = false, eq2WasAvailable = false, eq3WasAvailable = false;

    /** The last good rate handed over, 0 before any; applied to the views at the next tick. */
    std::atomic<float> sampleRate { 0.0f };
    int blockSize = 0;

private:
    void sourceChosen();
    void selectWaveformModule (int id);
    float appliedSampleRate = 0.0f;
};
