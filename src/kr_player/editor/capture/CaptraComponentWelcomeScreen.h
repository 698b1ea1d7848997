#pragma once

#include "extensions/juce/AudioApplicationEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/TextAndImageButton.h"

class CaptraComponent;
class KestruneProfilerAudioProcessor;

/** The wizard's first screen: a greeting and one large button per capture mode the user may choose (a whole
    signal chain, a compressor, an individual model); a choice moves on to the setup screen. */
class CaptraComponentWelcomeScreen final : public Sorvik::juce_ext::AudioApplicationEditor
{
public:
    CaptraComponentWelcomeScreen (CaptraComponent& captraComponent, KestruneProfilerAudioProcessor& processor,
                                  const juce::String& name);
    ~CaptraComponentWelcomeScreen() override;

    void paint (juce::Graphics& g) override;
    void layoutComponents() override;

    Sorvik::juce_ext::TextAndImageButton mSignalChainButton;
    Sorvik::juce_ext::TextAndImageButton mCompressorButton;
    Sorvik::juce_ext::TextAndImageButton mModelButton;

private:
    void chooseMode (int mode);

    KestruneProfilerAudioProcessor& mProcessor;
    CaptraComponent& mCaptraComponent;
};
