#pragma once

#include "extensions/juce/AudioApplicationEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AutoResizableLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FancyTextButton.h"

class CaptraComponent;
class KestruneProfilerAudioProcessor;

/** The wizard's last screen, shown while a finished capture waits to be refined and saved: "Save" opens the save
    dialog of the capture component. */
class CaptraComponentSaveScreen final : public Sorvik::juce_ext::AudioApplicationEditor
{
public:
    CaptraComponentSaveScreen (CaptraComponent& captraComponent, KestruneProfilerAudioProcessor& processor,
                               const juce::String& name);
    ~CaptraComponentSaveScreen() override;

    void paint (juce::Graphics& g) override;
    void layoutComponents() override;

    KestruneProfilerAudioProcessor& mProcessor;
    CaptraComponent& mCaptraComponent;
    juce::DrawableButton mCompleteIcon { "Complete", juce::DrawableButton::ImageFitted };
    Sorvik::juce_ext::AutoResizableLabel mCompleteLabel;
    Sorvik::juce_ext::AutoResizableLabel mRefineLabel;
    Sorvik::juce_ext::FancyTextButton mSaveButton { "Save" };
};
