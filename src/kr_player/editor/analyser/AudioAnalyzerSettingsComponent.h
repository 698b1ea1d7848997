#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <string>
#include <utility>
#include <vector>

class KestruneProfilerAudioProcessor;

/** One analyser setting: its session key, its list's items (text, id; the id is the stored integer) and the
    value the processor starts with. */
struct AnalyzerSettingRow
{
    const char* key;
    std::vector<std::pair<const char*, int>> items;
    int defaultValue;
};

/** The six analyser settings in row order: window size, window type, peak hold time, averaging time,
    stereo mode, refresh rate. The settings popup offers the same lists. */
const std::array<AnalyzerSettingRow, 6>& getAnalyzerSettingRows();

/** The stored integer of a row; a value of another JSON type reads as the row's default. */
int readAnalyzerSetting (const KestruneProfilerAudioProcessor& processor, const AnalyzerSettingRow& row);

/**
    A panel of six labelled lists for the analyser's settings. Each list stores its chosen id under its
    session key and announces the change; every change of visibility re-reads the six values, so it always
    opens with what is stored. A stored value that is no id of its list shows no selection and writes
    nothing. Message thread only.
*/
class AudioAnalyzerSettingsComponent final : public juce::Component, public juce::ChangeBroadcaster
{
public:
    AudioAnalyzerSettingsComponent (KestruneProfilerAudioProcessor& processor, const std::string& name);

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    KestruneProfilerAudioProcessor* processor;
    std::array<juce::Label, 6> labels;
    std::array<juce::ComboBox, 6> lists;
};
