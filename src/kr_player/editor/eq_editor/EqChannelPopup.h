#pragma once

#include "EqShapeButton.h"
#include "EqShapeSelectionMenu.h"
#include "extensions/juce/AudioApplicationEditor.h"
#include "extensions/juce/ButtonParameterAttachment.h"
#include "extensions/juce/SliderParameterAttachment.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripIconButton.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripToggleButton.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/HiddenSlider.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/KnobListeningValueLabel.h"

#include <functional>
#include <memory>

class EqControlBand;
class KestruneProfilerAudioProcessor;

/**
    The small floating editor of one EQ band: on/off and listen switches, a remove button, for bands 1 to 3 a
    shape button with its menu of seven shapes, and up to three value rows (frequency, then gain, Q or slope by
    the band's kind and shape), each a text over an invisible vertical drag area, editable by typing. It works on
    the bound band's host parameters directly. Design size 175 × 119. Message thread only.
*/
class EqChannelPopup : public Sorvik::juce_ext::AudioApplicationEditor
{
public:
    EqChannelPopup (KestruneProfilerAudioProcessor& processor, const std::string& name);
    ~EqChannelPopup() override;

    /** Binds the popup to a band: its switches, sliders and parameters, then shows its rows. The range id is the
        spectrum's dB-range choice (1 to 4; anything else counts as 4). */
    void bindToBand (EqControlBand& band, int rangeId);

    void updateControlVisibility();
    void layoutControls();
    void refreshState() override;
    void layoutComponents() override;
    void paint (juce::Graphics& g) override;

    /** Asked after a shape change while the popup shows, so its owner can place it again. */
    std::function<void()> onLayoutChanged;

    /** Typed Q text to a normalised bandwidth: "Q:" dropped, commas as points, clamped to 0.2 .. 20. */
    static float qTextToValue (const juce::String& text);

    Sorvik::juce_ext::FilmStripIconButton upArrowIcon, downArrowIcon;
    Sorvik::juce_ext::FilmStripToggleButton listenButton, onOffButton, removeButton;
    EqShapeButton shapeButton;
    EqShapeSelectionMenu shapeMenu;
    int currentShape = 0;
    Sorvik::juce_ext::HiddenSlider frequencySlider { "Frequency" }, gainSlider { "Gain" }, qSlider { "Q" },
        passSlopeSlider { "PassSlope" }, bandSlopeSlider { "BandSlope" };
    Sorvik::juce_ext::KnobListeningValueLabel frequencyLabel, gainLabel, qLabel, passSlopeLabel, bandSlopeLabel;

    std::unique_ptr<Sorvik::juce_ext::ButtonParameterAttachment> soloAttachment, statusAttachment;
    std::unique_ptr<Sorvik::juce_ext::SliderParameterAttachment> frequencyAttachment, gainAttachment, qAttachment,
        passSlopeAttachment, bandSlopeAttachment;

    juce::AudioProcessorParameter *shapeParameter = nullptr, *frequencyParameter = nullptr,
                                  *bandwidthParameter = nullptr, *gainParameter = nullptr, *slopeParameter = nullptr,
                                  *statusParameter = nullptr;
    bool updatingShape = false;
    bool isPassFilter = false;
    int dbRangeId = 4;

private:
    void openShapeMenu();
    void shapeChosen (int shape);
    void removeBand();
    void showShape (int shape);
    void setArrowsLit (bool lit);
};
