// The EQ editor's two drawn layers over a spectrum view, painted into images: handles by size, status and hover;
// curves by emphasis with their fill to the 0 dB line; nothing without an EQ; a new scale at the next paint.

#include "kr_player/editor/analyser/AnalyserTestSupport.h"

#include "editor/eq_editor/EqControlPointComponent.h"
#include "editor/eq_editor/EqDataModel.h"
#include "editor/eq_editor/EqPlotComponent.h"

namespace
{
using namespace kestrune::test;

// Builds a processor, an EQ model, a spectrum view and the two layers that draw over it, so each
// test can paint one layer alone into an image. Tests write normalised parameter values, paint,
// and compare pixels with positions worked out from the same view and model. The curve test also
// calls apply() before painting, so that the model's response matches the parameters; the handle
// tests read positions without it.
struct Layers
{
    // The width keeps the 1154 by 438 proportion; multiplying before dividing keeps the integer
    // result exact, so 219 gives 577.
    explicit Layers (int height = 438)
    {
        view.useGridDbRange = true;
        view.gridDbRange = { -18.0f, 18.0f, 3.0f };
        view.setSize (height * 1154 / 438, height);
        for (juce::Component* layer : { (juce::Component*) &points, (juce::Component*) &plot })
            layer->setBounds (view.getLocalBounds());
    }

    // Casting to a reference makes a band of another type throw std::bad_cast instead of yielding
    // a null pointer.
    BandFilterControlBand& band (std::size_t i)
    {
        return dynamic_cast<BandFilterControlBand&> (*model->getBands().at (i));
    }

    void set (juce::AudioProcessorParameter* parameter, float value)
    {
        parameter->setValueNotifyingHost (value);
    }

    // The order matters: pending parameter changes are flushed first, so the response is computed
    // from the new values.
    void apply()
    {
        processor->flushParameterChanges();
        model->updateResponse();
    }

    // Worked out afresh from the view and model at each call, so a point taken before a change of
    // scale or parameter is stale afterwards.
    juce::Point<int> handleCentre (std::size_t i)
    {
        return { juce::roundToInt (view.frequencyToX (model->getBands()[i]->getFrequency())),
                 juce::roundToInt (EqControlPointComponent::getControlPointY (*model, view, i)) };
    }

    static std::unique_ptr<EqDataModel> makeModel (KestruneProfilerAudioProcessor& p)
    {
        p.setSessionMetadata ("AnalyzerEqControlIsMaster", 0);
        return std::make_unique<EqDataModel> (p);
    }

    // Members are built in this order and destroyed in reverse: the model and view need the
    // processor, and the layers hold references to all that stands above them.
    std::unique_ptr<KestruneProfilerAudioProcessor> processor = makeViewProcessor();
    std::unique_ptr<EqDataModel> model = makeModel (*processor);
    TestableSpectrum view { *processor };
    EqControlPointComponent points { *model, view };
    EqPlotComponent plot { *model, view, *processor };
};

int countColour (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance = 12)
{
    return countPixelsNear (image, area, colour, tolerance);
}

TEST (EqControlPointComponent, HandlesBySizeStatusAndHover)
{
    for (const int height : { 219, 438 })
    {
        Layers layers (height);
        auto& band = layers.band (1);
        layers.set (band.frequencyParameter, EqControlBand::normalisedFromFrequency (300.0f));
        // The middle of the last of seven equal steps, about 0.929, so rounding can't tip the
        // choice into a neighbouring shape.
        layers.set (band.shapeParameter, (6 + 0.5f) / 7.0f);
        // Gain spans 30 dB with 0 dB at 0.5, so +6 dB is 0.7.
        layers.set (band.gainParameter, 0.5f + 6.0f / 30.0f);
        // The cast truncates: 7.5 becomes 7 at height 219, while 438 gives 15.
        const auto diameter = (int) (7.5f / 219.0f * (float) height);
        EXPECT_EQ (diameter, height == 219 ? 7 : 15);

        const auto centre = layers.handleCentre (1);
        EXPECT_NEAR ((float) centre.y, PureSpectrumComponent::levelToY (6.0f, layers.view.gridDbRange, (float) height),
                     1.0f)
            << "a bell at +6 dB sits at +6 dB";
        // Three pixels of margin on each side take in the handle's soft edge.
        const auto box = juce::Rectangle<int> (diameter + 6, diameter + 6).withCentre (centre);

        layers.set (band.statusParameter, 1.0f);
        auto image = paintComponent (layers.points);
        const auto filled = countColour (image, box, band.colour);
        // A full disc covers about 0.79 of its square, so asking for half leaves room for blended
        // edge pixels.
        EXPECT_GT (filled, diameter * diameter / 2) << "on: filled, height " << height;

        layers.set (band.statusParameter, 0.0f);
        image = paintComponent (layers.points);
        EXPECT_EQ (image.getPixelAt (centre.x, centre.y).getAlpha(), 0) << "off: a ring with nothing inside";
        EXPECT_GT (countColour (image, box, band.colour, 60) + countPixelsNear (image, box, band.colour, 90), 3);
        EXPECT_EQ (countColour (image, box.expanded (4), juce::Colours::white, 30), 0) << "no hover ring";

        // The band is still off here, so the white pixels can't come from a filled handle.
        layers.points.hoveredBand = 1;
        image = paintComponent (layers.points);
        EXPECT_GT (countColour (image, box.expanded (4), juce::Colours::white, 60), 4) << "hover: a white ring";
    }
}

TEST (EqControlPointComponent, NothingWithoutAnEqAndANewScaleAtTheNextPaint)
{
    Layers layers;
    const auto before = layers.handleCentre (0);
    // Only the range is replaced, with no rebuild call; the handle's position has to follow from
    // the view's current value.
    layers.view.gridDbRange = { -6.0f, 6.0f, 1.0f };
    const auto after = layers.handleCentre (0);
    EXPECT_NEAR ((float) after.y, PureSpectrumComponent::levelToY (-3.0f, layers.view.gridDbRange, 438.0f), 1.0f);
    EXPECT_NE (before.y, after.y) << "the pass band's -3 dB point moves with the scale";

    layers.model->setEqType (-1);
    const auto image = paintComponent (layers.points);
    EXPECT_EQ (countPixelsNear (image, image.getBounds(), juce::Colours::transparentBlack, 0),
               image.getWidth() * image.getHeight());
}

TEST (EqPlotComponent, CurvesByEmphasisWithTheirFillToTheZeroLine)
{
    Layers layers;
    auto& processor = *layers.processor;
    // Silences the other bands, so the alpha sampled below comes from band 2's fill and not from
    // overlapping ones.
    for (auto& band : layers.model->getBands())
        layers.set (band->statusParameter, 0.0f);

    auto& band = layers.band (2);
    layers.set (band.statusParameter, 1.0f);
    layers.set (band.frequencyParameter, EqControlBand::normalisedFromFrequency (1000.0f));
    layers.set (band.shapeParameter, (6 + 0.5f) / 7.0f);
    layers.set (band.gainParameter, 0.5f + 12.0f / 30.0f);
    layers.set (band.bandwidthOrSlopeParameter, 0.3f);
    layers.apply();
    (void) processor;

    const auto x = juce::roundToInt (layers.view.frequencyToX (1000.0f));
    const auto yPeak = PureSpectrumComponent::levelToY (12.0f, layers.view.gridDbRange, 438.0f);
    const auto y0 = PureSpectrumComponent::levelToY (0.0f, layers.view.gridDbRange, 438.0f);
    // Halfway between peak and zero line, well inside the fill and clear of both strokes.
    const auto between = juce::roundToInt (0.5f * (yPeak + y0));

    const auto plain = paintComponent (layers.plot);
    layers.plot.hoveredBand = 2;
    const auto hovered = paintComponent (layers.plot);
    // Hover is cleared first so that the press is measured by itself.
    layers.plot.hoveredBand.reset();
    layers.plot.pressedBand = 2;
    const auto pressed = paintComponent (layers.plot);

    const auto alphaAt = [] (const juce::Image& image, int px, int py)
    { return (int) image.getPixelAt (px, py).getAlpha(); };
    EXPECT_GT (alphaAt (hovered, x, between), 3 * alphaAt (plain, x, between)) << "an emphasised fill is stronger";
    EXPECT_EQ (alphaAt (hovered, x, between), alphaAt (pressed, x, between)) << "hover and press emphasise alike";
    // Also gives the threefold comparison above its meaning, since a plain alpha of zero would
    // pass it with any visible hovered fill.
    EXPECT_GT (alphaAt (plain, x, between), 0) << "the fill reaches down to the 0 dB line";
    EXPECT_EQ (alphaAt (plain, x, juce::roundToInt (y0) + 20), 0) << "and not below it";
    EXPECT_GT (countPixelsNear (hovered, { x - 3, juce::roundToInt (yPeak) - 3, 7, 7 }, band.colour, 40), 2)
        << "the emphasised line in the band's colour at the peak";

    // Every band off: only the whole EQ's curve, flat on the 0 dB line.
    layers.set (band.statusParameter, 0.0f);
    layers.apply();
    const auto flat = paintComponent (layers.plot);
    const auto flatY = juce::roundToInt (y0);
    EXPECT_GT (countPixelsNear (flat, { 0, flatY - 1, flat.getWidth(), 3 },
                                layers.view.colours[PureSpectrumComponent::eqPlot], 40),
               flat.getWidth() / 2);
    // Stops three rows short of the line, leaving room for its thickness and soft edge.
    EXPECT_EQ (countPixelsNear (flat, { 0, 0, flat.getWidth(), flatY - 3 }, juce::Colours::transparentBlack, 0),
               flat.getWidth() * (flatY - 3))
        << "nothing above the line";
}
} // namespace
