/*
 * Shows the analyser settings as drop-down lists built from one table that also supplies each
 * session key and default. A pick is stored in the processor's session and then announced to
 * change listeners, which can read the new value back through readAnalyzerSetting. The other way
 * round, visibilityChanged reloads the lists from the session without announcing anything.
 */
#include "AudioAnalyzerSettingsComponent.h"

#include "PluginProcessor.h"

const std::array<AnalyzerSettingRow, 6>& getAnalyzerSettingRows()
{
    // Ids must not be 0, which juce::ComboBox keeps for no selection; "Off" is stored as 1.
    static const std::array<AnalyzerSettingRow, 6> rows { {
        { "AnalyzerWindowSize",
          { { "1 (Small)", 1024 }, { "2", 2048 }, { "3", 4096 }, { "4", 8192 }, { "5 (Large)", 16384 } },
          2048 },
        { "AnalyzerWindowType",
          { { "Rectangular", 1 },
            { "Hann", 2 },
            { "Hamming", 3 },
            { "Blackman", 4 },
            { "Blackman-Harris", 5 },
            { "Kaiser", 6 } },
          1 },
        { "AnalyzerPeakHoldTime",
          { { "Off", 1 },
            { "200 ms", 200 },
            { "300 ms", 300 },
            { "500 ms", 500 },
            { "1 s", 1000 },
            { "2 s", 2000 },
            { "5 s", 5000 },
            { "Forever", 999999 } },
          1000 },
        { "AnalyzerAveragingTime",
          { { "Off", 1 },
            { "200 ms", 200 },
            { "300 ms", 300 },
            { "500 ms", 500 },
            { "1 s", 1000 },
            { "2 s", 2000 },
            { "5 s", 5000 },
            { "10", 10000 } },
          500 },
        { "AnalyzerStereoMode", { { "Average", 1 }, { "Separate", 2 } }, 1 },
        { "AnalyzerRefreshRate", { { "30 Hz", 30 }, { "60 Hz", 60 }, { "120 Hz", 120 } }, 30 },
    } };
    return rows;
}

int readAnalyzerSetting (const KestruneProfilerAudioProcessor& processor, const AnalyzerSettingRow& row)
{
    const auto& value = processor.getSessionMetadata (row.key);
    return value.is_number_integer() ? value.get<int>() : row.defaultValue;
}

namespace
{
// Matched to the rows by index, so a reordered table needs the same order here.
const char* const labelTexts[] = { "Window size",    "Window type", "Peak hold time",
                                   "Averaging time", "Stereo mode", "Refresh rate" };
} // namespace

AudioAnalyzerSettingsComponent::AudioAnalyzerSettingsComponent (KestruneProfilerAudioProcessor& p,
                                                                const std::string& name)
    : juce::Component (name)
    , processor (&p)
{
    const auto& rows = getAnalyzerSettingRows();

    for (size_t i = 0; i < rows.size(); ++i)
    {
        labels[i].setText (labelTexts[i], juce::dontSendNotification);

        for (const auto& [text, id] : rows[i].items)
            lists[i].addItem (text, id);

        // The value is stored before the message goes out, so a listener that reads the session
        // finds the new one.
        lists[i].onChange = [this, i]
        {
            processor->setSessionMetadata (getAnalyzerSettingRows()[i].key, lists[i].getSelectedId());
            sendChangeMessage();
        };
    }

    for (auto& label : labels)
        addAndMakeVisible (label);

    for (auto& list : lists)
        addAndMakeVisible (list);

    // Fills the lists at once, before the panel is first shown.
    visibilityChanged();
    setSize (300, 400);
}

void AudioAnalyzerSettingsComponent::visibilityChanged()
{
    const auto& rows = getAnalyzerSettingRows();

    // Silent, or re-reading would run onChange and write back what was just read.
    for (size_t i = 0; i < rows.size(); ++i)
        lists[i].setSelectedId (readAnalyzerSetting (*processor, rows[i]), juce::dontSendNotification);
}

void AudioAnalyzerSettingsComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff282828));
}

void AudioAnalyzerSettingsComponent::resized()
{
    // Each row takes 50 pixels: the last, i = 5, has its label at 274 and its list from 300 to
    // 324, within the height of 400.
    for (int i = 0; i < 6; ++i)
    {
        labels[(size_t) i].setBounds (150, 24 + 50 * i, 200, 24);
        lists[(size_t) i].setBounds (150, 50 + 50 * i, 200, 24);
    }
}
