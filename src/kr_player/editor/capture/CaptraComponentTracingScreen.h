#pragma once

#include "extensions/juce/AudioApplicationEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AutoResizableLabel.h"

#include <array>

class CaptraComponent;
class KestruneProfilerAudioProcessor;

/** The wizard's third screen, shown while a capture runs: its four steps, an indicator on the current one, check
    marks on the finished ones, and bars that follow the capture's progress. It only mirrors the tracing manager's
    step, progress, whether the capture trains a model and, while it trains, the time the training still needs. */
class CaptraComponentTracingScreen final : public Sorvik::juce_ext::AudioApplicationEditor
{
public:
    CaptraComponentTracingScreen (CaptraComponent& captraComponent, KestruneProfilerAudioProcessor& processor,
                                  const juce::String& name);
    ~CaptraComponentTracingScreen() override;

    void paint (juce::Graphics& g) override;
    void refreshState() override;
    void layoutComponents() override;

    KestruneProfilerAudioProcessor& mProcessor;
    CaptraComponent& mCaptraComponent;
    std::array<Sorvik::juce_ext::AutoResizableLabel, 4> mStepLabels;
    // The bars read this copy of the manager's progress, taken on the message thread at each refresh.
    double mShownProgress = 0.0;
    std::array<std::unique_ptr<juce::ProgressBar>, 4> mStepSpinners;
    juce::ProgressBar mStepBar { mShownProgress };
    juce::ProgressBar mTrainingBar { mShownProgress };
    std::array<std::unique_ptr<juce::DrawableButton>, 4> mStepChecks;
    // Under the training bar while a model trains: the training's estimate of the time it still needs.
    Sorvik::juce_ext::AutoResizableLabel mTimeLeftLabel;

    /** What the time-left label says for the training's estimate in seconds (negative: none yet). */
    static juce::String timeLeftText (double secondsLeft);

    /** The screen's title, its font and where it is drawn at a width. */
    static constexpr const char* titleText = "Tracing in progress...";
    static juce::Font titleFont (int width);
    static juce::Rectangle<float> titleArea (int width);
};
