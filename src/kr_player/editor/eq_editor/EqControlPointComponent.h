#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class EqDataModel;
class PureSpectrumComponent;

/**
    One round handle per band of the shown EQ over the spectrum: a ring in the band's colour, filled while the
    band is on, thicker and with a white ring while the mouse is over it. A passive overlay: the spectrum view
    under it handles the mouse, sets `hoveredBand` and repaints it; it repaints itself when the model changes.

    The handles' heights use the EQ scale the spectrum's horizontal grid shows (its `gridDbRange`).
*/
class EqControlPointComponent : public juce::Component, public juce::ChangeListener
{
public:
    EqControlPointComponent (EqDataModel& model, PureSpectrumComponent& view);
    ~EqControlPointComponent() override;

    void paint (juce::Graphics& g) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    /** The y of band index's handle in the view: its control-point level on the EQ scale; the middle without a
        band. */
    static float getControlPointY (const EqDataModel& model, const PureSpectrumComponent& view, std::size_t index);

    EqDataModel& model;
    PureSpectrumComponent& view;
    std::optional<std::size_t> hoveredBand;
};
