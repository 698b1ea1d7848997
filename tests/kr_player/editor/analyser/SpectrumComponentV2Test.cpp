// The spectrum with the EQ layer: its dB scale and range animation, its labels, which EQ it shows, solo shading
// and where the handles sit.

#include "AnalyserTestSupport.h"

#include "editor/analyser/SpectrumComponentV2.h"

namespace
{
using namespace kestrune::test;

TEST (SpectrumComponentV2, RangeChoicesAnimateInTenStepsAtTwoSizes)
{
    struct Case
    {
        int id;
        float halfRange; // at the design size
        float step;
        std::vector<int> labels;
    };
    // Labels leave out 0 and the outermost multiple that fits: with 15.947 and a step of 3 they
    // end at 12, not 15, and with 6.379 and a step of 1 they end at 5.
    const Case cases[] = { { 1, 3.189f, 1.0f, { -2, -1, 1, 2 } },
                           { 2, 6.379f, 1.0f, { -5, -4, -3, -2, -1, 1, 2, 3, 4, 5 } },
                           { 3, 10.631f, 2.0f, { -8, -6, -4, -2, 2, 4, 6, 8 } },
                           { 4, 15.947f, 3.0f, { -12, -9, -6, -3, 3, 6, 9, 12 } } };

    for (const auto size : { std::pair { 1154, 438 }, std::pair { 577, 219 } })
        for (const auto& c : cases)
        {
            // A new view for each case, so that each one starts from the widest range and not from
            // the last choice.
            Spectrum s (size.first, size.second);
            auto& view = *s.view;
            const auto start = view.eqDbRange;
            EXPECT_NEAR (start.maximum, 15.947f, size.second == 438 ? 0.002f : 0.2f)
                << "the first layout sets it at once";

            view.rangeBox.setSelectedId (c.id, juce::sendNotificationSync);
            const auto target = view.rangeAnimationTarget;
            if (size.second == 438)
                EXPECT_NEAR (target.maximum, c.halfRange, 0.002f) << c.id;
            EXPECT_EQ (target.step, c.step);
            EXPECT_EQ (target.minimum, -target.maximum);

            // Choice 4 is the range a new view already has, so there is nothing to step through
            // and the rest of the case is skipped.
            if (c.id == 4)
            {
                EXPECT_EQ (view.rangeAnimationSteps, 0) << "the same range again: no animation";
                continue;
            }

            ASSERT_EQ (view.rangeAnimationSteps, 10);
            EXPECT_EQ (view.getTimerInterval(), 16);

            for (int k = 1; k <= 10; ++k)
            {
                s.tick();
                const auto t = (float) k / 10.0f;
                // The range moves in a straight line from where it started, not by a share of what
                // is left. From 15.947 to 3.189, step 5 stands at 9.568.
                EXPECT_NEAR (view.eqDbRange.maximum, start.maximum + t * (target.maximum - start.maximum), 1e-4f);
                EXPECT_EQ (view.gridDbRange.step, c.step) << "the grid takes the new step at once";
                // Only the tenth step brings the new label step, together with the final range.
                EXPECT_EQ (view.eqDbRange.step, k < 10 ? start.step : c.step) << "the labels keep the old one";
            }

            EXPECT_EQ (view.rangeAnimationSteps, 0);
            if (size.second == 438)
                EXPECT_EQ (view.scaleLabelLevels(), c.labels) << c.id;
        }
}

TEST (SpectrumComponentV2, NoAnimationForASmallResizeAndEighteenBeforeTheFirstLayout)
{
    auto processor = makeViewProcessor();
    SpectrumComponentV2 unlaid (*processor);
    EXPECT_EQ (unlaid.eqDbRange.maximum, 18.0f);
    EXPECT_EQ (unlaid.eqDbRange.step, 3.0f);

    Spectrum s;
    s.view->setSize (1154, 438);
    // Only the width changes here, and the tiny shift in range is taken over without starting the
    // timer.
    s.view->setSize (1155, 438);
    EXPECT_EQ (s.view->rangeAnimationSteps, 0) << "a resize that moves the range by 0.01 dB or less";
    // The same range choice gives another dB span at a height of 300, so the view moves there in
    // ten steps as it does for a menu choice.
    s.view->setSize (1154, 300);
    EXPECT_EQ (s.view->rangeAnimationSteps, 10) << "a real change animates";
}

TEST (SpectrumComponentV2, TheEqLayerFollowsTheChosenEqsSwitchAndPlace)
{
    Spectrum s (1154, 438, 1); // EQ 2
    auto& view = *s.view;
    auto& processor = *s.processor;
    const auto eq2On = processor.getHostParameter (7)->getValue() >= 0.5f;

    // Setting a parameter or key doesn't update the layer by itself in this test; each change is
    // followed by updateEqSelection(), which reads switch, place and stored choice afresh.
    processor.getHostParameter (7)->setValueNotifyingHost (0.0f);
    view.updateEqSelection();
    EXPECT_FALSE (view.plot.isVisible());
    EXPECT_TRUE (view.model.getBands().empty());

    processor.getHostParameter (7)->setValueNotifyingHost (1.0f);
    view.updateEqSelection();
    EXPECT_TRUE (view.plot.isVisible());
    EXPECT_TRUE (view.controlPoints.isVisible());
    // The model's type and the stored choice count from 0, so EQ 2 is 1.
    EXPECT_EQ (view.model.getEqType(), 1);
    EXPECT_EQ (view.model.getBands().size(), 5u);
    (void) eq2On;

    processor.setSessionMetadata ("AnalyzerEqControlIsMaster", 7);
    view.updateEqSelection();
    EXPECT_FALSE (view.plot.isVisible()) << "a stored choice outside 0 to 2";

    // EQ 3 is out of the chain by default: unavailable until placed and on.
    processor.setSessionMetadata ("AnalyzerEqControlIsMaster", 2);
    view.updateEqSelection();
    EXPECT_FALSE (view.plot.isVisible());
    // Place and switch are both set before asking again, since an EQ needs the two together to be
    // shown.
    processor.setProgramAttribute ("ModulePositionEq3", 12);
    processor.getHostParameter (144)->setValueNotifyingHost (1.0f);
    view.updateEqSelection();
    EXPECT_TRUE (view.plot.isVisible());
    EXPECT_EQ (view.model.getEqType(), 2);
}

TEST (SpectrumComponentV2, SwitchingEqsUnsolosFirst)
{
    Spectrum s (1154, 438, 0);
    auto& view = *s.view;
    auto& processor = *s.processor;
    ASSERT_EQ (view.model.getEqType(), 0);
    // The parameter is kept instead of the band, because the model holds EQ 2's bands after the
    // switch while this value still has to be read.
    auto* solo = view.model.getBands()[2]->soloParameter;
    solo->setValueNotifyingHost (1.0f);

    processor.getHostParameter (7)->setValueNotifyingHost (1.0f);
    processor.setSessionMetadata ("AnalyzerEqControlIsMaster", 1);
    view.updateEqSelection();
    EXPECT_EQ (view.model.getEqType(), 1);
    // EQ 1's band would otherwise stay soloed while its handle is no longer on screen to release
    // it.
    EXPECT_EQ (solo->getValue(), 0.0f);
}

TEST (SpectrumComponentV2, HandlesSitOnTheirLines)
{
    Spectrum s;
    auto& view = *s.view;
    auto& bands = view.model.getBands();
    // Reads the view's range at each call, so the expected positions follow the scale in use.
    const auto y = [&] (float level) { return PureSpectrumComponent::levelToY (level, view.eqDbRange, 438.0f); };

    EXPECT_NEAR (view.getControlPointY (bands[0].get(), 0), y (-3.0f), 1e-3f) << "a pass band on its -3 dB line";
    // Without a band the handle goes to half the height of 438, which is the 0 dB line because the
    // range is symmetric.
    EXPECT_EQ (view.getControlPointY (nullptr, 0), 219.0f);

    auto& band = *bands[1];
    // Gain runs from -15 to 15 dB, so 6 dB is 21 / 30 = 0.7 as a normalised value.
    band.getGainParameter()->setValueNotifyingHost ((6.0f + 15.0f) / 30.0f);
    // Shapes share the 0 to 1 range in sevenths. Aiming at the middle of a slice, 6.5 / 7, keeps
    // rounding from tipping the choice into a neighbour.
    band.getShapeParameter()->setValueNotifyingHost (6.5f / 7.0f);
    EXPECT_NEAR (view.getControlPointY (&band, 1), y (6.0f), 1e-3f) << "a bell at its gain";
    band.getShapeParameter()->setValueNotifyingHost (4.5f / 7.0f);
    EXPECT_NEAR (view.getControlPointY (&band, 1), y (3.0f), 1e-3f) << "a low shelf at half its gain";
}

TEST (SpectrumComponentV2, SoloShadingDarkensTheSoloedRegion)
{
    Spectrum s;
    auto& view = *s.view;
    auto& band = *view.model.getBands()[2];
    band.getShapeParameter()->setValueNotifyingHost (6.5f / 7.0f); // bell: inside the band
    band.frequencyParameter->setValueNotifyingHost (EqControlBand::normalisedFromFrequency (1000.0f));
    band.bandwidthOrSlopeParameter->setValueNotifyingHost (0.2f);
    // Done before either picture is taken, so the two differ by the solo alone and not by moved
    // handles or curves.
    view.setEqControlsVisible (false); // the layers off: the shading alone over the spectrum
    const auto plain = paintComponent (view);
    band.soloParameter->setValueNotifyingHost (1.0f);
    const auto shaded = paintComponent (view);

    const auto darker = [&] (float f)
    {
        // The same pixel is compared in both pictures, so grid lines and background cancel out.
        const auto x = juce::roundToInt (view.frequencyToX (f));
        return brightness (shaded.getPixelAt (x, 100)) < brightness (plain.getPixelAt (x, 100));
    };
    EXPECT_TRUE (darker (1000.0f)) << "inside the band";
    EXPECT_FALSE (darker (100.0f)) << "outside it";

    // A notch so narrow that 1.15 · lo lies above hi / 1.15: only the two fade zones, no solid middle.
    band.getShapeParameter()->setValueNotifyingHost (3.5f / 7.0f);
    band.bandwidthOrSlopeParameter->setValueNotifyingHost (1.0f); // Q 20
    const auto [lo, hi] = EqControlBand::bandEdges (band.getFrequency(), 20.0f);
    // Guards the premise: the edges must be close enough for the fades to cross. Edges of 975 and
    // 1025 Hz, for example, would give 1121 above 891.
    ASSERT_GT (1.15f * lo, hi / 1.15f);
    const auto narrow = paintComponent (view);
    // Compares with the picture taken before the solo and allows one step of brightness for
    // rounding.
    const auto unshaded = [&] (int x)
    { return std::abs (brightness (narrow.getPixelAt (x, 100)) - brightness (plain.getPixelAt (x, 100))) <= 1; };
    // Its two fades run from hi / 1.15 up to hi and from lo up to 1.15 · lo; nothing lies outside them.
    EXPECT_TRUE (unshaded (juce::roundToInt (view.frequencyToX (hi / 1.15f)) - 3)) << "nothing below the fades";
    EXPECT_TRUE (unshaded (juce::roundToInt (view.frequencyToX (1.15f * lo)) + 3)) << "nothing above them";
    // On a logarithmic axis the middle between two frequencies is their geometric mean, not their
    // average.
    const auto centre = juce::roundToInt (view.frequencyToX (std::sqrt (lo * hi)));
    const auto wideCentre = juce::roundToInt (view.frequencyToX (1000.0f));
    EXPECT_GT (brightness (narrow.getPixelAt (centre, 100)), brightness (shaded.getPixelAt (wideCentre, 100)))
        << "the fades overlap in the middle but no solid strip is drawn there";
    band.soloParameter->setValueNotifyingHost (0.0f);
}
} // namespace
