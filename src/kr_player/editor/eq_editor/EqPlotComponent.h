#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

class EqDataModel;
class KestruneProfilerAudioProcessor;
class PureSpectrumComponent;

/**
    The shown EQ's curves over the spectrum: each band that is on as a thin line with a gradient fill towards the
    0 dB line (bright, filled and glowing while hovered or dragged), and on top the whole EQ's curve. A passive
    overlay that repaints when the model changes; the spectrum view sets `hoveredBand` and `pressedBand`.

    Levels map onto the EQ scale the spectrum's horizontal grid shows (its `gridDbRange`), read at every paint, so
    a change of the scale rescales every curve at the next paint. One path, its room reserved for the longest
    curve, serves every curve.
*/
class EqPlotComponent : public juce::Component, public juce::ChangeListener
{
public:
    EqPlotComponent (EqDataModel& model, PureSpectrumComponent& view, KestruneProfilerAudioProcessor& processor);
    ~EqPlotComponent() override;

    void paint (juce::Graphics& g) override;
    void changeListenerCallback (juce::ChangeBroadcaster* source) override;

    EqDataModel& model;
    PureSpectrumComponent& view;
    KestruneProfilerAudioProcessor& processor;
    std::optional<std::size_t> hoveredBand, pressedBand;

private:
    juce::Path curvePath;
};
