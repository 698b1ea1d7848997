// The band popup: its rows, arrows and shape button by band kind and shape, the shape menu, Q typing, remove and
// drag sensitivity.

#include "kr_player/editor/analyser/AnalyserTestSupport.h"

#include "editor/eq_editor/EqChannelPopup.h"
#include "editor/eq_editor/EqDataModel.h"

namespace
{
using namespace kestrune::test;

// Fixture with a processor, a model and a popup on the same processor. Members are built in
// declaration order and destroyed in reverse, so the processor outlives the model and the popup
// that were given references to it.
struct Popup
{
    // A JUCE component starts out hidden. Showing the popup first gives the remove test something
    // to observe when it expects the popup to be hidden.
    Popup()
    {
        popup.setVisible (true);
    }

    static std::unique_ptr<EqDataModel> makeModel (KestruneProfilerAudioProcessor& p)
    {
        // Written before the model is constructed, so that the model starts from a known EQ
        // choice.
        p.setSessionMetadata ("AnalyzerEqControlIsMaster", 0);
        return std::make_unique<EqDataModel> (p);
    }

    // The model owns the band, so the reference holds until the model rebuilds its bands or is
    // destroyed. An index out of range throws from at().
    EqControlBand& band (std::size_t i)
    {
        return *model->getBands().at (i);
    }

    /** A visible control's centre in design units. */
    juce::Point<int> centreOf (juce::Component& c)
    {
        // Bounds are in scaled pixels, so they are divided by the scale: at a scale of 1.5 a
        // centre at 112.5 pixels gives 75 design units. The conversion to double keeps half-pixel
        // centres, and rounding absorbs the whole-pixel layout.
        const auto s = popup.ResizeHelper->getScale();
        const auto centre = c.getBoundsInParent().toDouble().getCentre();
        return { juce::roundToInt (centre.x / s), juce::roundToInt (centre.y / s) };
    }

    std::unique_ptr<KestruneProfilerAudioProcessor> processor = makeViewProcessor();
    std::unique_ptr<EqDataModel> model = makeModel (*processor);
    EqChannelPopup popup { *processor, "EqChannelPopup" };
};

TEST (EqChannelPopup, RowsArrowsAndShapeButtonByBandKindAndShape)
{
    // One band and shape with the rows it must show. A label missing from rows must be hidden, so
    // the list is exhaustive. A shape of -1 leaves the shape parameter alone, for the two pass
    // bands.
    struct Case
    {
        int band, shape;
        std::vector<std::pair<const char*, int>> rows; // label name and row y
        int arrowsY;                                   // 0: hidden
        bool shapeButton;
    };
    // Rows lie 18 units apart. Where a slope row exists it is the last one and the up arrow sits 3
    // units above its centre: 43 gives 40 and 61 gives 58. Shelves and the bell have a gain row
    // instead of a slope row, hence no arrows.
    const Case cases[] = {
        { 0, -1, { { "frequency", 25 }, { "pass slope", 43 } }, 40, false },
        { 4, -1, { { "frequency", 25 }, { "pass slope", 43 } }, 40, false },
        { 2, LowPass, { { "frequency", 25 }, { "Q", 43 }, { "band slope", 61 } }, 58, true },
        { 2, HighPass, { { "frequency", 25 }, { "Q", 43 }, { "band slope", 61 } }, 58, true },
        { 2, BandPass, { { "frequency", 25 }, { "Q", 43 }, { "band slope", 61 } }, 58, true },
        { 2, Notch, { { "frequency", 25 }, { "Q", 43 }, { "band slope", 61 } }, 58, true },
        { 2, LowShelf, { { "frequency", 25 }, { "gain", 43 }, { "Q", 61 } }, 0, true },
        { 2, HighShelf, { { "frequency", 25 }, { "gain", 43 }, { "Q", 61 } }, 0, true },
        { 2, Bell, { { "frequency", 25 }, { "gain", 43 }, { "Q", 61 } }, 0, true },
    };

    for (const auto& c : cases)
    {
        // A new popup for each case, so no visibility or position is left over from the previous
        // one.
        Popup p;
        auto& band = p.band ((std::size_t) c.band);
        // Aims at the middle of the shape's seventh of the 0 to 1 range, away from rounding at the
        // borders: shape 2 gives 0.2857 + 0.0714 = 0.357.
        if (c.shape >= 0)
            band.getShapeParameter()->setValueNotifyingHost ((float) c.shape * 0.14285715f + 0.071428575f);
        // Binding comes after the shape is set, so the rows checked below are the ones binding
        // picks for that shape.
        p.popup.bindToBand (band, 4);

        const std::pair<const char*, Sorvik::juce_ext::KnobListeningValueLabel*> labels[] = {
            { "frequency", &p.popup.frequencyLabel },
            { "gain", &p.popup.gainLabel },
            { "Q", &p.popup.qLabel },
            { "pass slope", &p.popup.passSlopeLabel },
            { "band slope", &p.popup.bandSlopeLabel }
        };

        for (const auto& [name, label] : labels)
        {
            const std::string rowName = name; // clang before 16 cannot capture a structured binding
            const auto row = std::find_if (c.rows.begin(), c.rows.end(),
                                           [&] (const auto& r) { return std::string (r.first) == rowName; });
            // Checks both directions at once: a listed row must be visible and an unlisted one
            // hidden.
            EXPECT_EQ (label->isVisible(), row != c.rows.end())
                << name << " for band " << c.band << " shape " << c.shape;
            if (row != c.rows.end())
            {
                EXPECT_EQ (p.centreOf (*label), juce::Point<int> (75, row->second)) << name;
                // The slider linked to a label must share its centre, so a layout change has to
                // move the two together.
                EXPECT_EQ (p.centreOf (*label->getLinkedSlider()), juce::Point<int> (75, row->second)) << name;
            }
        }

        EXPECT_EQ (p.popup.upArrowIcon.isVisible(), c.arrowsY != 0);
        if (c.arrowsY != 0)
        {
            // Scaled by 0.8 about their centres: within a pixel of the design point.
            EXPECT_LE (p.centreOf (p.popup.upArrowIcon).getDistanceFrom ({ 109, c.arrowsY }), 1);
            EXPECT_LE (p.centreOf (p.popup.downArrowIcon).getDistanceFrom ({ 109, c.arrowsY + 8 }), 1);
        }
        EXPECT_EQ (p.popup.shapeButton.isVisible(), c.shapeButton);
    }
}

TEST (EqChannelPopup, AShapeChoiceWritesItsValueAndChangesTheRows)
{
    Popup p;
    auto& band = p.band (2);
    // 3.5 / 7 = 0.5 is the middle of the fourth seventh, which reads as Notch.
    band.getShapeParameter()->setValueNotifyingHost (3.5f / 7.0f);
    p.popup.bindToBand (band, 4);
    ASSERT_EQ (p.popup.currentShape, Notch);

    p.popup.shapeButton.triggerClick();
    // triggerClick() only posts a message, so the loop has to run before the menu can appear.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_TRUE (p.popup.shapeMenu.isVisible());
    EXPECT_TRUE (p.popup.shapeMenu.shapeButtons[Notch]->getToggleState());
    EXPECT_EQ (p.centreOf (p.popup.shapeMenu).x, 88);

    p.popup.shapeMenu.onShapeSelected (Notch);
    EXPECT_FALSE (p.popup.shapeMenu.isVisible()) << "the same shape only closes the menu";
    EXPECT_EQ (band.getShapeParameter()->getValue(), 3.5f / 7.0f);

    // The previous choice closed the menu. It is opened again so that the final check proves this
    // choice closes it too.
    p.popup.shapeMenu.setVisible (true);
    p.popup.shapeMenu.onShapeSelected (Bell);
    // Bell is shape 6, so the value written is 6 / 7 + 1 / 14 = 0.92857, the middle of the last
    // seventh.
    EXPECT_EQ (band.getShapeParameter()->getValue(), 0.9285715f);
    EXPECT_EQ (p.popup.currentShape, Bell);
    EXPECT_EQ (p.popup.shapeButton.imageIndex, Bell);
    EXPECT_TRUE (p.popup.gainLabel.isVisible());
    EXPECT_FALSE (p.popup.bandSlopeLabel.isVisible());
    EXPECT_FALSE (p.popup.upArrowIcon.isVisible());
    // Q was in the second row at 43 for Notch. Bell puts gain there, which moves Q to the third
    // row at 61.
    EXPECT_EQ (p.centreOf (p.popup.qLabel).y, 61);
    EXPECT_FALSE (p.popup.shapeMenu.isVisible());
}

TEST (EqChannelPopup, TypedQText)
{
    // A "Q:" prefix is skipped and a comma counts as a decimal point. Values outside 0.2 to 20 are
    // clamped, so 25 gives 20 and 0.1 gives 0.2. Text that cannot be read, including the
    // lower-case prefix, ends at the minimum.
    const std::pair<const char*, float> cases[] = { { "Q:1,5", 1.5f }, { "1.5", 1.5f }, { "Q: 4", 4.0f },
                                                    { "25", 20.0f },   { "20", 20.0f }, { "0.1", 0.2f },
                                                    { "abc", 0.2f },   { "q:2", 0.2f } };

    for (const auto& [text, q] : cases)
        EXPECT_NEAR (EqControlBand::qFromNormalised (EqChannelPopup::qTextToValue (text)), q, 1e-4f) << text;

    // Out-of-range text must land exactly on the ends of the normalised range, so these two checks
    // allow no tolerance.
    EXPECT_EQ (EqChannelPopup::qTextToValue ("25"), 1.0f);
    EXPECT_EQ (EqChannelPopup::qTextToValue ("0.1"), 0.0f);
}

TEST (EqChannelPopup, RemoveResetsAllButSoloAndHides)
{
    Popup p;
    // A reference dynamic_cast throws if the band is of another type, which ends the test here.
    auto& band = dynamic_cast<BandFilterControlBand&> (p.band (1));
    p.popup.bindToBand (band, 4);
    // Moves each parameter at least 0.4 away from its default, so that a reset that skips one is
    // noticed. A default of 0.5 gives 0.9 and one of 0.8 gives 0.1.
    for (auto* parameter : { band.frequencyParameter, band.gainParameter, band.bandwidthOrSlopeParameter,
                             band.slopeParameter, band.shapeParameter })
        parameter->setValueNotifyingHost (parameter->getDefaultValue() > 0.5f ? 0.1f : 0.9f);
    band.statusParameter->setValueNotifyingHost (1.0f);
    band.soloParameter->setValueNotifyingHost (1.0f);

    p.popup.removeButton.triggerClick();
    // The click is delivered asynchronously, so nothing has been reset until the loop has run.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);

    for (auto* parameter : { band.frequencyParameter, band.gainParameter, band.bandwidthOrSlopeParameter,
                             band.slopeParameter, band.shapeParameter })
        EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue());
    // The band's own resetToDefaults() leaves the status alone, so removal has to switch the band
    // off as a separate step.
    EXPECT_EQ (band.statusParameter->getValue(), 0.0f);
    EXPECT_EQ (band.soloParameter->getValue(), 1.0f);
    EXPECT_FALSE (p.popup.isVisible());
    band.soloParameter->setValueNotifyingHost (0.0f);
}

TEST (EqChannelPopup, DragSensitivityAndExactDefaults)
{
    Popup p;
    auto& band = p.band (1);
    // Sensitivity is the number of pixels dragged for the full slider range, so a higher number
    // means finer control. Ranges 4 and 7 share 500. The same band is bound repeatedly, so binding
    // must refresh the value each time.
    const std::pair<int, int> sensitivities[] = { { 1, 2500 }, { 2, 1750 }, { 3, 1250 }, { 4, 500 }, { 7, 500 } };

    for (const auto& [range, pixels] : sensitivities)
    {
        p.popup.bindToBand (band, range);
        EXPECT_EQ (p.popup.gainSlider.getMouseDragSensitivity(), pixels) << range;
    }

    // The frequency row reads the band's default exactly, as the parameter layout names it.
    const auto expected = juce::String (juce::roundToInt (
                              EqControlBand::frequencyFromNormalised (band.frequencyParameter->getDefaultValue())))
                          + " Hz";
    band.frequencyParameter->setValueNotifyingHost (band.frequencyParameter->getDefaultValue());
    // Refreshed directly, so the label check does not depend on a pending message.
    p.popup.refreshState();
    EXPECT_EQ (p.popup.frequencyLabel.getText(), expected);
}

TEST (EqShapeSelectionMenu, LeavingUpwardsClosesItSidewaysOrDownKeepsIt)
{
    auto processor = makeViewProcessor();
    EqShapeSelectionMenu menu (*processor, "EqShapeSelectionMenu");
    menu.setBounds (0, 0, 152, 18);
    // Sideways and downward exits keep the menu open. Above it there is some slack: 5 units over
    // the top edge keeps it, 20 units closes it.
    const std::pair<juce::Point<float>, bool> exits[] = { { { -15.0f, 5.0f }, true },
                                                          { { 170.0f, 5.0f }, true },
                                                          { { 50.0f, 40.0f }, true },
                                                          { { 50.0f, -5.0f }, true },
                                                          { { 50.0f, -20.0f }, false } };

    for (const auto& [position, staysOpen] : exits)
    {
        // Shown again before each exit, so that no result depends on the one before.
        menu.setVisible (true);
        menu.mouseExit (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, {}, 0.0f, 0.0f,
                                          0.0f, 0.0f, 0.0f, &menu, &menu, juce::Time(), position, juce::Time(), 0,
                                          false));
        EXPECT_EQ (menu.isVisible(), staysOpen) << position.toString();
    }

    for (std::size_t i = 0; i < menu.shapeButtons.size(); ++i)
    {
        const auto centre = menu.shapeButtons[i]->getBoundsInParent().getCentre();
        // Seven equal cells share the width of 152, with centres cut to whole pixels: button 0 is
        // at 10.86, so 10, button 3 at 76 and button 6 at 141.14, so 141.
        EXPECT_EQ (centre.x, (int) (((float) i + 0.5f) * 152.0f / 7.0f)) << i;
        EXPECT_EQ (centre.y, 9);
    }
}
} // namespace
