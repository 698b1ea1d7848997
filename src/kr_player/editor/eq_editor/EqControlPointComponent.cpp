/*
 * Draws the band handles at each band's frequency and control-point level. A change message from
 * the model only asks for a repaint; the painting then reads bands, levels and the view's decibel
 * range afresh, so no position is stored here. The height calculation is static, so code holding
 * just a model and a view gets the same height the painting uses.
 */
#include "EqControlPointComponent.h"

#include "EqDataModel.h"
#include "editor/analyser/PureSpectrumComponent.h"

EqControlPointComponent::EqControlPointComponent (EqDataModel& m, PureSpectrumComponent& v)
    : model (m)
    , view (v)
{
    model.addChangeListener (this);
    setInterceptsMouseClicks (false, false);
    setPaintingIsUnclipped (true);
}

EqControlPointComponent::~EqControlPointComponent()
{
    // The model was given a plain pointer to this listener, so it must outlive the overlay and let
    // go of it here.
    model.removeChangeListener (this);
}

void EqControlPointComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &model)
        repaint();
}

float EqControlPointComponent::getControlPointY (const EqDataModel& model, const PureSpectrumComponent& view,
                                                 std::size_t index)
{
    const auto height = static_cast<float> (view.getHeight());

    if (index >= model.getBands().size())
        return 0.5f * height;

    return PureSpectrumComponent::levelToY (model.getControlPointLevel (index), view.gridDbRange, height);
}

void EqControlPointComponent::paint (juce::Graphics& g)
{
    const auto h = static_cast<float> (getHeight());
    // Both diameters scale with the height and are cut to whole pixels: a height of 219 gives 7
    // and 9.
    const auto d = static_cast<float> (static_cast<int> (7.5f / 219.0f * h));
    const auto ring = static_cast<float> (static_cast<int> (9.5f / 219.0f * h));
    const auto t = 0.5f / 219.0f * h;
    const auto& bands = model.getBands();

    for (std::size_t i = 0; i < bands.size(); ++i)
    {
        const auto& band = *bands[i];
        // An empty optional equals no index, so without a hovered band every handle is drawn
        // plain.
        const auto hovered = hoveredBand == i;
        const auto x = view.frequencyToX (band.getFrequency());
        const auto y = getControlPointY (model, view, i);
        const juce::Rectangle<float> circle (x - d / 2.0f, y - d / 2.0f, d, d);

        g.setColour (band.colour);
        g.drawEllipse (circle, hovered ? 2.0f * t : t);

        if (band.isOn())
            g.fillEllipse (circle);

        if (hovered)
        {
            g.setColour (view.colours[PureSpectrumComponent::controlPoint]);
            g.drawEllipse ({ x - ring / 2.0f, y - ring / 2.0f, ring, ring }, 2.0f * t);
        }
    }
}
