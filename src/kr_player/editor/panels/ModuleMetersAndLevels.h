#pragma once

#include "extensions/juce/AudioApplicationEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/ModuleTextLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripKnob.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripToggleButton.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/HiddenSlider.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ImageClippingIndicator.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/KnobListeningValueLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/SliderMidiAware.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/VectorVerticalMeter.h"

#include <array>
#include <memory>
#include <string>

class KestruneProfilerAudioProcessor;
struct LevelMeter;

/**
    The fixed strip at the end of the module chain: input and output meters with clip lights and peak and RMS
    readouts, the input and output faders and phase invert, and, while "ShowGlobalControls" is set, the mix,
    the stereo or mid/side balance, the stereo link and the L/R versus M/S switch (the meters are shorter
    then and span 48 dB instead of 72).
    The meters read the processor's level trackers, which the audio thread writes; a readout click asks the
    trackers of both channels of its side for a reset that the next audio block carries out. Message thread.
*/
class ModuleMetersAndLevels final : public Sorvik::juce_ext::AudioApplicationEditor
{
public:
    /** Meter columns, in the order of the meters, lights and readouts. */
    enum Column
    {
        input1,
        input2,
        output1,
        output2,
        numColumns
    };

    ModuleMetersAndLevels (KestruneProfilerAudioProcessor& processor, const std::string& id);
    ~ModuleMetersAndLevels() override;

    void refreshMeters() override;
    void refreshState() override;
    void layoutComponents() override;
    void paint (juce::Graphics&) override
    {
    }

    /** The "ShowGlobalControls" session value; anything but a boolean reads as false. */
    bool readShowGlobalControls() const;

    /** The balance knob's text: "L% L | R% R" (or M and S) for a normalised value. */
    static juce::String balanceText (float value, const char* first, const char* second);

    KestruneProfilerAudioProcessor& processor;
    float meterRange;

    Sorvik::juce_ext::FilmStripToggleButton phaseInvertButton;
    Sorvik::juce_ext::FilmStripToggleButton showGlobalControlsButton;
    Sorvik::juce_ext::SliderMidiAware inputFader;
    Sorvik::juce_ext::SliderMidiAware outputFader;
    std::array<Sorvik::juce_ext::VectorVerticalMeter, numColumns> meters;
    std::array<Sorvik::juce_ext::ImageClippingIndicator, numColumns> clipLights;
    Sorvik::juce_ext::KnobListeningValueLabel inputFaderLabel, outputFaderLabel;
    std::array<juce::TextButton, numColumns> peakReadouts;
    std::array<juce::TextButton, numColumns> rmsReadouts;
    Sorvik::juce_ext::FilmStripKnob mixKnob;
    Sorvik::juce_ext::FilmStripKnob stereoBalanceKnob;
    Sorvik::juce_ext::FilmStripKnob midSideBalanceKnob;
    Sorvik::juce_ext::HiddenSlider stereoLinkSlider;
    juce::TextButton midSideSwitch;
    Sorvik::juce_ext::KnobListeningValueLabel mixLabel, stereoBalanceLabel, midSideBalanceLabel, stereoLinkLabel;

private:
    /** Draws the readouts at one size for every number they show; the destructor takes it off them. */
    std::shared_ptr<Sorvik::juce_ext::ModuleTextLookAndFeel> readoutLook;

    void showGlobalControlsClicked();
    void applyShowGlobalControls();
    void setMeterRange (bool globalControlsShown);
    void showColumn (Column column, const LevelMeter& tracker);
    void resetReadouts (bool inputSide, bool peak);
};
