/*
 * Draws a curve for each band that is on, then the summed curve over them. Everything drawn is
 * read from the model and the view during painting; a change message only asks for a repaint. A
 * band's path starts and ends on the 0 dB line, so it can be closed into an area for the fill,
 * while the sum's path stays an open line. The hovered and pressed bands change only how strongly
 * a band is drawn.
 */
#include "EqPlotComponent.h"

#include "EqDataModel.h"
#include "editor/analyser/PureSpectrumComponent.h"

#include <cmath>

EqPlotComponent::EqPlotComponent (EqDataModel& m, PureSpectrumComponent& v, KestruneProfilerAudioProcessor& p)
    : model (m)
    , view (v)
    , processor (p)
{
    model.addChangeListener (this);
    // A path stores three floats per start or line point and one for closing: 900 grid points, the
    // start, the final point and the close make 2707.
    curvePath.preallocateSpace (3 * EqDataModel::gridSize + 7);
    setInterceptsMouseClicks (false, false);
    setPaintingIsUnclipped (true);
}

EqPlotComponent::~EqPlotComponent()
{
    model.removeChangeListener (this);
}

void EqPlotComponent::changeListenerCallback (juce::ChangeBroadcaster* source)
{
    if (source == &model)
        repaint();
}

void EqPlotComponent::paint (juce::Graphics& g)
{
    const auto height = static_cast<float> (view.getHeight());
    const auto range = view.gridDbRange;
    const auto y = [&] (float level) { return PureSpectrumComponent::levelToY (level, range, height); };
    const auto y0 = y (0.0f);
    const auto& frequencies = model.getFrequencies();
    const auto& bands = model.getBands();
    const auto& responses = model.getBandResponses();
    const juce::PathStrokeType line (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    for (std::size_t i = 0; i < bands.size() && i < responses.size(); ++i)
    {
        const auto& band = *bands[i];

        if (! band.isOn())
            continue;

        const auto& response = responses[i];
        curvePath.clear();
        curvePath.startNewSubPath (0.0f, y0);
        auto peakY = y0;

        for (std::size_t j = 0; j < frequencies.size() && j < response.size(); ++j)
        {
            // Written as a negation so that a NaN is skipped along with zero and negative
            // frequencies.
            if (! (frequencies[j] > 0.0f))
                continue;

            const auto py = y (response[j]);
            curvePath.lineTo (view.frequencyToX (frequencies[j]), py);

            // Keeps the height farthest from the 0 dB line on either side: with the line at 100,
            // heights 90 and 130 leave 130. The gradient ends there.
            if (std::abs (py - y0) > std::abs (peakY - y0))
                peakY = py;
        }

        curvePath.lineTo (static_cast<float> (getWidth()), y0);

        const auto emphasised = hoveredBand == i || pressedBand == i;
        g.setColour (band.colour.withAlpha (static_cast<juce::uint8> (emphasised ? 0xff : 0x26)));
        // Stroked before the path is closed, so this line does not run back along the 0 dB line.
        g.strokePath (curvePath, line);

        curvePath.closeSubPath();
        // The cast picks the overload taking alpha from 0 to 255, where 0x66 is 0.4; the float
        // overload takes a proportion.
        g.setGradientFill (
            juce::ColourGradient (band.colour.withAlpha (static_cast<juce::uint8> (emphasised ? 0x66 : 0x0d)), 0.0f, y0,
                                  band.colour.withAlpha (emphasised ? 0.95f : 0.1f), 0.0f, peakY, false));
        g.fillPath (curvePath);

        if (emphasised)
        {
            g.setColour (band.colour.withAlpha (0.05f));

            // The faint strokes overlap, so the glow is strongest at the curve and fades outwards.
            for (const auto width : { 2.0f, 4.0f, 6.0f })
                g.strokePath (curvePath, juce::PathStrokeType (width));
        }
    }

    const auto& summed = model.getSummedResponse();
    curvePath.clear();

    for (std::size_t j = 0; j < frequencies.size() && j < summed.size(); ++j)
    {
        if (! (frequencies[j] > 0.0f))
            continue;

        const auto x = view.frequencyToX (frequencies[j]);

        // The first point has to open the path; a line added to an empty path would start from the
        // top left corner.
        if (curvePath.isEmpty() && j == 0)
            curvePath.startNewSubPath (x, y (summed[j]));
        else
            curvePath.lineTo (x, y (summed[j]));
    }

    g.setColour (view.colours[PureSpectrumComponent::eqPlot]);
    g.strokePath (curvePath, line);
}
