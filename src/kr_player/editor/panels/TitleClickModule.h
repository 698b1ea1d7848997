#pragma once

#include "ModuleTitleClick.h"
#include "editor/IdentifiableModule.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ModuleHeaderLabel.h"

/**
    A module panel whose title points the analyser's waveform view at its module: the title, the shared click
    rule fed by the panel's mouse events, the hover highlight, and the way back to the spectrum when the module
    is switched off. A click and the highlight count only while the module is on. Message thread only.
*/
class TitleClickModule : public IdentifiableModule
{
public:
    TitleClickModule (KestruneProfilerAudioProcessor& processor, const std::string& moduleId,
                      const juce::String& titleText);

    void mouseMove (const juce::MouseEvent& event) final;
    void mouseEnter (const juce::MouseEvent& event) final;
    void mouseExit (const juce::MouseEvent& event) final;
    void mouseDown (const juce::MouseEvent& event) final;
    void mouseDrag (const juce::MouseEvent& event) final;
    void mouseUp (const juce::MouseEvent& event) final;

    Sorvik::juce_ext::ModuleHeaderLabel title;
    ModuleTitleClick titleClick { *this, title };

protected:
    virtual bool isModuleOn() const = 0;
    /** A click on the title while the module is on. */
    virtual void titleClicked() = 0;

    /** The grey highlight while the pointer is over the title of a module that is on, unless the analyser
        already follows the module. */
    void paintTitleHighlight (juce::Graphics& g, bool alreadyFollowed) const;
    /** The switch-off rule the limiter, gate and clipper share: back to the spectrum while the waveform view
        follows anything but the limiter. */
    void showSpectrumUnlessLimiterIsFollowed();
    /** Points the analyser at its waveform view following one module: "ShowSpectrum" false, then the limiter,
        clipper and gate keys, in this order. */
    void showWaveformView (bool limiter, bool clipper, bool gate);
};
