#pragma once

#include "extensions/juce/AudioApplicationEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AutoResizableLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FancyTextButton.h"

#include <functional>

class CaptraComponent;
class KestruneProfilerAudioProcessor;

/**
    The wizard's second screen: how to record the test signal through the gear in the chosen mode, "Locate" to
    reveal the test-signal file, "Import" to bring the recording in and check it, where the model trains (CPU or
    GPU, in the individual-model mode) and the start buttons, armed once a recording was accepted.
*/
class CaptraComponentSetupScreen final : public Sorvik::juce_ext::AudioApplicationEditor
{
public:
    CaptraComponentSetupScreen (CaptraComponent& captraComponent, KestruneProfilerAudioProcessor& processor,
                                const juce::String& name);
    ~CaptraComponentSetupScreen() override;

    void paint (juce::Graphics& g) override;
    void layoutComponents() override;
    void onVisibilityChanged() override;

    /** The import flow: choose a WAV file, analyse it behind a progress window, then report its failure or its
        levels; "Proceed" arms the start buttons. */
    void importRecording();

    /** Accepts an analysed recording: shows its path and arms the start buttons. */
    void acceptRecording (const juce::String& path);

    /** Starts a capture of the accepted recording, asking first when the current program holds unsaved changes. */
    void start (bool traceStereo);

    /** Where the user picks the recording and how a file is revealed; tests put their own in place. */
    static std::function<juce::File (const juce::File& startingPoint)>& recordingChooser();
    static std::function<void (const juce::File&)>& fileRevealer();

    juce::String mImportedPath;
    Sorvik::juce_ext::FancyTextButton mBackButton { "Back" };
    Sorvik::juce_ext::FancyTextButton mLocateButton { "Locate" };
    Sorvik::juce_ext::FancyTextButton mImportButton { "Import" };
    Sorvik::juce_ext::FancyTextButton mTraceMonoButton { "Trace Mono" };
    Sorvik::juce_ext::FancyTextButton mTraceStereoButton { "Trace Stereo" };
    Sorvik::juce_ext::AutoResizableLabel mPathLabel;
    juce::ComboBox mDeviceChoice;
    juce::DrawableButton mInfoButton { "Info", juce::DrawableButton::ImageFitted };
    KestruneProfilerAudioProcessor& mProcessor;
    CaptraComponent& mCaptraComponent;

private:
    void locateTestSignal();
    void showDeviceNote();
};
