// The EQ editor's layers over the live spectrum in a real window (Xvfb with a window manager) while the
// processor plays: all five bands' handles and curves, and the band popup open on a pass band and on a bell band,
// shot from the screen at the three scales and checked for pixels in the bands' colours.

#include "kr_player/editor/WindowTestSupport.h"
#include "kr_player/editor/analyser/AnalyserTestSupport.h"

#include "editor/eq_editor/EqBandColours.h"
#include "editor/eq_editor/EqChannelPopup.h"
#include "editor/eq_editor/EqControlPointComponent.h"
#include "editor/eq_editor/EqDataModel.h"
#include "editor/eq_editor/EqPlotComponent.h"

namespace
{
using namespace kestrune::test;

/** The spectrum with the two layers and the popup as children, as the spectrum view will hold them. */
struct EqOverSpectrum : juce::Component
{
    explicit EqOverSpectrum (KestruneProfilerAudioProcessor& p)
        : processor (p)
    {
        addAndMakeVisible (view);
        view.addAndMakeVisible (plot);
        view.addAndMakeVisible (points);
        view.addChildComponent (popup);
        view.useGridDbRange = true;
        view.setGridDbRange (-15.947f, 15.947f, 3.0f);
        view.setSampleRate (48000.0f);
    }

    void resized() override
    {
        view.setBounds (getLocalBounds());
        plot.setBounds (view.getLocalBounds());
        points.setBounds (view.getLocalBounds());
        view.rebuildGrid();
        const auto s = (float) getWidth() / (float) designWidth;
        popup.setSize (juce::roundToInt (175 * s), juce::roundToInt (119 * s));
    }

    /** The popup bound to a band, beside its handle. */
    void openPopup (std::size_t band)
    {
        popup.bindToBand (*model->getBands()[band], 4);
        const auto x = juce::roundToInt (view.frequencyToX (model->getBands()[band]->getFrequency()));
        const auto y = juce::roundToInt (EqControlPointComponent::getControlPointY (*model, view, band));
        popup.setTopLeftPosition (std::clamp (x + 12, 0, getWidth() - popup.getWidth()),
                                  std::clamp (y - popup.getHeight() / 3, 0, getHeight() - popup.getHeight()));
        popup.setVisible (true);
    }

    static std::unique_ptr<EqDataModel> makeModel (KestruneProfilerAudioProcessor& p)
    {
        p.setSessionMetadata ("AnalyzerEqControlIsMaster", 0);
        return std::make_unique<EqDataModel> (p);
    }

    KestruneProfilerAudioProcessor& processor;
    TestableSpectrum view { processor };
    std::unique_ptr<EqDataModel> model = makeModel (processor);
    EqPlotComponent plot { *model, view, processor };
    EqControlPointComponent points { *model, view };
    EqChannelPopup popup { processor, "EqChannelPopup" };
};

/** Pixels near the colour, with room for anti-aliasing over the dark background. */
int countNear (const juce::Image& image, juce::Colour colour)
{
    return countPixelsNear (image, image.getBounds(), colour, 18);
}

TEST (EqLayersInWindow, FiveBandsOverTheLiveSpectrumAndThePopupOnAPassAndABellBand)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    auto processor = makeViewProcessor();
    processor->getHostParameter (1)->setValueNotifyingHost (1.0f); // EQ 1 on

    // Every band on, spread over the axis: the bands between the pass bands as a low shelf, a bell and a high shelf.
    const std::pair<float, float> frequencies[] = {
        { 40.0f, 0.0f }, { 180.0f, 6.0f }, { 1200.0f, 9.0f }, { 5000.0f, -6.0f }, { 15000.0f, 0.0f }
    };
    const int shapes[] = { -1, LowShelf, Bell, HighShelf, -1 };

    AudioRunner audio (*processor);

    for (const auto scale : scales)
    {
        EqOverSpectrum eq (*processor);
        auto& model = *eq.model;

        for (std::size_t i = 0; i < 5; ++i)
        {
            auto& band = *model.getBands()[i];
            band.statusParameter->setValueNotifyingHost (1.0f);
            band.frequencyParameter->setValueNotifyingHost (
                EqControlBand::normalisedFromFrequency (frequencies[i].first));
            if (! band.isPassFilter())
            {
                band.getShapeParameter()->setValueNotifyingHost ((float) shapes[i] * 0.14285715f + 0.071428575f);
                band.getGainParameter()->setValueNotifyingHost ((frequencies[i].second + 15.0f) / 30.0f);
                band.bandwidthOrSlopeParameter->setValueNotifyingHost (0.35f);
            }
        }

        processor->flushParameterChanges();
        model.updateResponse();
        eq.points.hoveredBand = 2;
        eq.plot.hoveredBand = 2;

        Shown shown (eq, scale);
        const auto suffix = "-" + juce::String (scale, 2);
        juce::Image image;

        const auto shoot = [&] (const juce::String& name, const std::vector<std::size_t>& bandsInColour)
        {
            ASSERT_TRUE (pumpUntil (
                [&]
                {
                    // Live spectrum frames first, then the screen as it shows them.
                    const auto& levels = eq.view.smoothedDb[0];
                    if (levels.empty() || *std::max_element (levels.begin(), levels.end()) < -50.0f)
                        return false;
                    image = grabAfterRepaint (eq.view);
                    return image.isValid() && countNear (image, eqBandColours[2]) > 10;
                }))
                << name;
            save (image, name + suffix);
            EXPECT_EQ (image.getWidth(), juce::roundToInt (designWidth * scale)) << name;
            EXPECT_EQ (image.getHeight(), juce::roundToInt (designHeight * scale)) << name;

            for (const auto band : bandsInColour)
                EXPECT_GT (countNear (image, eqBandColours[band]), 8) << name << ": band " << band << " at " << scale;
        };

        shoot ("eq-layers", { 0, 1, 2, 3, 4 });

        eq.openPopup (4);
        shoot ("eq-popup-pass-band", { 2, 4 });
        const auto plate = eq.popup.getBoundsInParent().reduced (juce::roundToInt (12 * scale));
        EXPECT_GT (countPixelsNear (image, plate.withHeight (plate.getHeight() / 2), juce::Colour (0xff1a1a1d), 6),
                   plate.getWidth() * plate.getHeight() / 6)
            << "the popup's plate is on the screen";
        EXPECT_TRUE (eq.popup.passSlopeLabel.isShowing());
        EXPECT_FALSE (eq.popup.shapeButton.isShowing());

        eq.openPopup (2);
        shoot ("eq-popup-bell-band", { 2 });
        EXPECT_TRUE (eq.popup.gainLabel.isShowing());
        EXPECT_TRUE (eq.popup.shapeButton.isShowing());
        EXPECT_EQ (eq.popup.frequencyLabel.getText(), "1200 Hz");
    }

    audio.stop();
    EXPECT_EQ (audio.locks, 0u);
    EXPECT_EQ (audio.allocations, 0u);
}
} // namespace

namespace
{
TEST (EqLayersInWindow, TheShapeMenuOpensWithThePointerBelowThePopupsPlateAndInsideThePopup)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    auto processor = makeViewProcessor();
    processor->getHostParameter (1)->setValueNotifyingHost (1.0f); // EQ 1 on
    AudioRunner audio (*processor);

    for (const auto scale : scales)
    {
        SCOPED_TRACE (scale);
        EqOverSpectrum eq (*processor);
        auto& band = *eq.model->getBands()[2];
        band.statusParameter->setValueNotifyingHost (1.0f);
        band.frequencyParameter->setValueNotifyingHost (EqControlBand::normalisedFromFrequency (1200.0f));
        band.getShapeParameter()->setValueNotifyingHost ((float) Bell * 0.14285715f + 0.071428575f);
        processor->flushParameterChanges();
        eq.model->updateResponse();
        Shown shown (eq, scale);
        eq.openPopup (2);
        auto& popup = eq.popup;
        ASSERT_TRUE (pumpUntil ([&] { return popup.shapeButton.isShowing(); }));

        const auto button = popup.shapeButton.getScreenBounds().getCentre();
        ASSERT_TRUE (XDisplayAccess::clickPointer (button.x, button.y));
        ASSERT_TRUE (pumpUntil ([&] { return popup.shapeMenu.isShowing(); }));
        const auto image = grabAfterRepaint (eq.view);
        save (image, "eq-popup-shape-menu-" + juce::String (scale, 2));

        // The plate is drawn over the popup's height less its reserve below; the menu hangs in that reserve, whole,
        // and covers none of the rows on the plate.
        const auto s = (float) popup.getWidth() / 175.0f;
        const auto plateBottom = popup.getHeight() - juce::roundToInt (34.0f * s);
        const auto menu = popup.shapeMenu.getBoundsInParent();
        EXPECT_TRUE (popup.getLocalBounds().contains (menu))
            << menu.toString() << " in " << popup.getLocalBounds().toString();
        EXPECT_GE (menu.getY(), plateBottom) << "the menu does not lie across the plate's lower border";
        for (auto* row : std::initializer_list<juce::Component*> { &popup.frequencyLabel, &popup.gainLabel,
                                                                   &popup.qLabel, &popup.shapeButton })
            EXPECT_FALSE (menu.intersects (row->getBoundsInParent())) << row->getName();

        const auto menuOnImage = eq.view.getLocalArea (&popup, menu);
        EXPECT_GT (countNonBackgroundPixels (image, menuOnImage), menuOnImage.getWidth() * menuOnImage.getHeight() / 10)
            << "the seven shapes are drawn";

        // A shape picked with the pointer closes the menu and sets the band's shape.
        const auto lowShelf = popup.shapeMenu.shapeButtons[(std::size_t) LowShelf]->getScreenBounds().getCentre();
        ASSERT_TRUE (XDisplayAccess::clickPointer (lowShelf.x, lowShelf.y));
        EXPECT_TRUE (pumpUntil ([&] { return ! popup.shapeMenu.isVisible(); }));
        processor->flushParameterChanges();
        EXPECT_EQ (band.getShape(), LowShelf);
    }

    audio.stop();
    EXPECT_EQ (audio.locks, 0u);
    EXPECT_EQ (audio.allocations, 0u);
}
} // namespace
