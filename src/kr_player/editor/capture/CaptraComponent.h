#pragma once

#include "extensions/juce/AudioApplicationEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CloseButtonX.h"

#include <functional>
#include <memory>
#include <vector>

class KestruneProfilerAudioProcessor;
class KestruneProfilerAudioProcessorEditor;
class CaptraComponentWelcomeScreen;
class CaptraComponentSetupScreen;
class CaptraComponentTracingScreen;
class CaptraComponentSaveScreen;

namespace Sorvik
{
class TracingManager;
}

/**
    The capture wizard: four screens (welcome, setup, tracing, save) shown one at a time, chosen from the session
    value "CaptraInRefineMode", whether the processor's capture thread runs and whether it left a failure text. It
    starts captures, reports their failures, cancels a running capture or discards a finished one when the user
    leaves, and saves a finished capture into the bank of its kind.

    While a capture runs the component is modal over the editor; the audio keeps running, and the capture thread
    meets the screens only through the tracing manager. Message thread only.
*/
class CaptraComponent final : public Sorvik::juce_ext::AudioApplicationEditor
{
public:
    CaptraComponent (KestruneProfilerAudioProcessorEditor& editor, KestruneProfilerAudioProcessor& processor,
                     const juce::String& name);
    ~CaptraComponent() override;

    void updateVisibleScreen (bool atConstruction);
    void showScreen (int index);
    void startTracing (const juce::String& recordingPath, bool traceStereo, bool useGpu);

    /** Cancels and joins a running capture without asking; asks before discarding a finished, unsaved one; then
        runs the operation (when set). */
    void attemptToCloseCaptra (std::function<void()> onClosed);
    void resetCapture();

    /** The save dialog: folder, name and the descriptive fields of the capture's mode. */
    void initiateSave();
    void showSaveModal();

    void paint (juce::Graphics& g) override;
    void refreshState() override;
    void refreshMeters() override;
    void layoutComponents() override;

    bool isCaptureRunning() const;
    KestruneProfilerAudioProcessor& getProcessor() const noexcept
    {
        return mProcessor;
    }
    /** Where the wizard's alerts and dialogs live: the editor. */
    juce::Component* getAlertParent() noexcept;

    CaptraComponentWelcomeScreen& welcomeScreen() const;
    CaptraComponentSetupScreen& setupScreen() const;
    CaptraComponentTracingScreen& tracingScreen() const;
    CaptraComponentSaveScreen& saveScreen() const;

    /** The category names the save dialog shows, and what each stores as "TraceCategory". */
    static const juce::StringArray& categoryNames();
    static const juce::StringArray& categoryValues();

    std::vector<std::unique_ptr<Sorvik::juce_ext::AudioApplicationEditor>> mScreens;
    std::unique_ptr<juce::AlertWindow> mSaveDialog;

private:
    void save (int result);
    void showSaveError (const juce::String& text);
    bool readRefineMode() const;

    KestruneProfilerAudioProcessor& mProcessor;
    KestruneProfilerAudioProcessorEditor& mEditor;
    Sorvik::juce_ext::CloseButtonX mExitButton { "Exit Tracing" };
    Sorvik::TracingManager* mTracingManager;
};
