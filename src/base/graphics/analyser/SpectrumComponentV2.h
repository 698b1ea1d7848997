#pragma once

#include "PureSpectrumComponent.h"
#include "eq_editor/EqChannelPopup.h"
#include "eq_editor/EqControlPointComponent.h"
#include "eq_editor/EqDataModel.h"
#include "eq_editor/EqPlotComponent.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AutoResizableLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripToggleButton.h"

#include <memory>
#include <optional>

/**
    The analyser's spectrum with the EQ editor over it: the chosen EQ's curves and handles, a band popup, an EQ
    dB scale with labels on the right whose range ("3 dB" … "15 dB") is chosen at the top right and animates to a
    new choice, and a shading of the region a soloed band concerns. Which EQ it edits follows the session's
    "AnalyzerEqControlIsMaster"; the EQ layer hides while that EQ is off or out of the chain.

    The timer serves the base's analysis and the range animation, and hands on the EQ parameter changes the bands
    heard off the message thread. Message thread only.
*/
class SpectrumComponentV2 : public PureSpectrumComponent
{
public:
    explicit SpectrumComponentV2 (KestruneProfilerAudioProcessor& processor);
    ~SpectrumComponentV2() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    float xToFrequency (float x) const override;
    float frequencyToX (float frequency) const override;
    void timerCallback() override;
    /** The first call sets the range at once; later ones animate to it in ten ticks. */
    void setGridDbRange (float minimum, float maximum, float step) override;

    /** Follows "AnalyzerEqControlIsMaster" and the chosen EQ's status and chain position. */
    void updateEqSelection();
    void setEqControlsVisible (bool show);
    float getControlPointY (const EqControlBand* band, std::size_t index) const;

    /** The levels the EQ scale labels name, top to bottom order not implied: none at 0 dB, none at the chosen
        range's ±R, none outside the view. */
    std::vector<int> scaleLabelLevels() const;

    /** The half-range and grid step of a range item; ids outside 1 to 4 count as 4. */
    static std::pair<float, float> rangeOf (int id) noexcept;
    /** The EQ scale of a range item at a height, with the range button's vertical middle at m. */
    static DbRange scaleFor (int id, float height, int buttonMiddle) noexcept;

    EqDataModel model;
    EqPlotComponent plot;
    EqControlPointComponent controlPoints;
    Sorvik::juce_ext::FilmStripToggleButton rangeButton;
    Sorvik::juce_ext::AutoResizableLabel rangeLabel;
    juce::ComboBox rangeBox;
    std::unique_ptr<EqChannelPopup> bandPopup;

    std::optional<std::size_t> hoveredBand, draggedBand, popupBand;
    float dragStartBandwidth = 0.0f;
    bool bandwidthDrag = false, frequencyAndBandwidthDrag = false;
    DbRange eqDbRange { -18.0f, 18.0f, 3.0f };
    bool eqDbRangeSet = false;
    int rangeAnimationSteps = 0;
    float rangeAnimationStart[2] { 0.0f, 0.0f };
    DbRange rangeAnimationTarget { -18.0f, 18.0f, 3.0f };
    int userRangeId = 4;
    int popupDelayMs = 100;

private:
    void rangeChosen();
    void applyRange (int id);
    void paintScaleLabels (juce::Graphics& g);
    void paintSoloShading (juce::Graphics& g);
};
