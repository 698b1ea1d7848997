#pragma once

#include "OneShotTimer.h"
#include "PureSpectrumComponent.h"
#include "editor/eq_editor/EqChannelPopup.h"
#include "editor/eq_editor/EqControlPointComponent.h"
#include "editor/eq_editor/EqDataModel.h"
#include "editor/eq_editor/EqPlotComponent.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AutoResizableLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripToggleButton.h"

#include <array>
#include <memory>
#include <optional>

/**
    The analyser's spectrum with the EQ editor over it: the chosen EQ's curves and handles, a band popup, an EQ
    dB scale with labels on the right whose range ("3 dB" … "15 dB") is chosen at the top right and animates to a
    new choice, and a shading of the region a soloed band concerns. Which EQ it edits follows the session's
    "AnalyzerEqControlIsMaster"; the EQ layer hides while that EQ is off or out of the chain.

    Mouse editing: a band is found by its handle (within a pick radius, kept within a wider one) or by its curve;
    its handle drags frequency and gain (or bandwidth, for the shapes without gain, and with the right button), the
    wheel turns its bandwidth, a double-click switches it, an option-click resets it, a click on a soloed band's
    area ends its solo. The band's popup opens beside its handle after a short hover, at once on a press or while
    the band is soloed. A gain dragged past the chosen dB range widens the scale for the drag and narrows it back.
    Every change gesture a press begins ends on the release, or when the drag is dropped (layer hidden, another
    EQ shown, the view destroyed).

    The timer serves the base's analysis and the range animation, and hands on the EQ parameter changes the bands
    heard off the message thread. Message thread only.
*/
class SpectrumComponentV2 : public PureSpectrumComponent
{
public:
    explicit SpectrumComponentV2 (KestruneProfilerAudioProcessor& processor);
    ~SpectrumComponentV2() override;

    void mouseMove (const juce::MouseEvent& e) override;
    void mouseDown (const juce::MouseEvent& e) override;
    void mouseDrag (const juce::MouseEvent& e) override;
    void mouseUp (const juce::MouseEvent& e) override;
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;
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

    /** Binds the popup to `popupBand` and shows it beside the band's handle; hides it without a band. */
    void showBandPopup();
    /** Moves the shown popup beside its band's handle and gives it one refresh tick. */
    void updateBandPopupPosition();

    /** The band under a point: the hovered band while within the keep radius, else the nearest handle within the
        pick radius, else the first band whose curve (1 dB or more from 0 dB there) covers the point. */
    std::optional<std::size_t> bandAt (juce::Point<int> position) const;
    /** The first band whose solo is on. */
    std::optional<std::size_t> firstSoloedBand() const;
    /** Squared distance from a point to a band's handle. */
    double squaredDistanceToHandle (std::size_t index, juce::Point<int> position) const;

    /** Squared pick and keep radii as factors of the squared height: 17 px and 90 px at a height of 438. */
    static constexpr double pickRadiusFactor = 0.0015064323, keepRadiusFactor = 0.042221807;
    /** The popup's gap to its handle as a factor of the height. */
    static constexpr double popupGapFactor = 0.036872145;

    /** The frequency grid index nearest a frequency on the 18.5 Hz … 22 kHz grid whose last index is last. */
    static std::size_t gridIndexOf (float frequency, std::size_t last) noexcept;
    /** The range item a gain dragged to `gain` calls for, with `current` shown and `userChoice` chosen by the
        user: a wider one once the gain passes the shown range by 0.075 dB, a narrower one down to the user's;
        0 for no change. */
    static int automaticRangeId (float gain, int current, int userChoice) noexcept;
    /** Where a popup of a size goes beside a handle in a view: centred above it, below it when above would cross
        the top edge, always inside the view. */
    static juce::Point<int> popupPosition (juce::Point<float> handle, juce::Point<int> popupSize,
                                           juce::Point<int> viewSize) noexcept;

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
    /** Waits out the hover before a band's popup opens; tests wait by hand. */
    OneShotTimer popupTimer;

private:
    void rangeChosen();
    void applyRange (int id);
    void paintScaleLabels (juce::Graphics& g);
    void paintSoloShading (juce::Graphics& g);

    void setOverlayHover (std::optional<std::size_t> band);
    void hidePopup();
    void beginDragGesture (juce::AudioProcessorParameter* parameter);
    /** Ends the drag's gestures in the order they began and forgets the drag. */
    void endDrag();
    /** Forgets every band index (the bands are gone or belong to another EQ) and hides the popup. */
    void forgetBands();
    void setFrequencyFromDrag (EqControlBand& band, float frequency);

    // The gestures the press began, ended on the release whatever became of the band meanwhile.
    std::array<juce::AudioProcessorParameter*, 2> dragGestures {};
    // The band the popup was last bound to: a popup on show belongs to it, whatever `popupBand` says meanwhile.
    std::optional<std::size_t> boundBand;
    // A range the drag picked and whose asynchronous change has not arrived yet: it is not the user's choice.
    int automaticRangePending = 0;
};
