// Editing the EQ on the spectrum with synthesized mouse events: which band the mouse picks, the delayed band
// popup (its timer waited by hand), drags of frequency, gain and bandwidth with the gestures they bracket, the
// automatic range, the wheel, double-, option- and solo clicks, and where the popup goes.

#include "AnalyserTestSupport.h"

namespace
{
using namespace kestrune::test;

/** The spectrum at a height (the width follows the design shape), its bands laid out for the cases: a high-pass
    at 30 Hz, a bell at 150 Hz, a bell at 1 kHz, a bell at 5 kHz and a low-pass at 18 kHz, all on at 0 dB. The
    popup's timer is waited by hand. */
struct Editing : Spectrum
{
    explicit Editing (int height = 438)
        : Spectrum (juce::roundToInt (1154.0 * height / 438.0), height)
    {
        view->popupTimer.setManual (true);
        const float frequencies[] = { 30.0f, 150.0f, 1000.0f, 5000.0f, 18000.0f };

        for (std::size_t i = 0; i < 5; ++i)
        {
            band (i).statusParameter->setValueNotifyingHost (1.0f);
            setFrequency (i, frequencies[i]);
            if (i >= 1 && i <= 3)
                setShape (i, Bell, 0.0f);
        }

        settle();
    }

    EqControlBand& band (std::size_t i) const
    {
        return *view->model.getBands()[i];
    }
    void setFrequency (std::size_t i, float hz) const
    {
        band (i).frequencyParameter->setValueNotifyingHost (EqControlBand::normalisedFromFrequency (hz));
    }
    void setShape (std::size_t i, int shape, float gain) const
    {
        band (i).getShapeParameter()->setValueNotifyingHost (((float) shape + 0.5f) / 7.0f);
        band (i).getGainParameter()->setValueNotifyingHost ((gain + 15.0f) / 30.0f);
        band (i).bandwidthOrSlopeParameter->setValueNotifyingHost (0.3f);
    }
    /** The running EQ takes the parameters and the curves follow. */
    void settle() const
    {
        processor->flushParameterChanges();
        view->model.updateResponse();
    }

    juce::Point<float> handle (std::size_t i) const
    {
        return { view->frequencyToX (band (i).getFrequency()), view->getControlPointY (&band (i), i) };
    }
    juce::Point<int> at (std::size_t i, float dx = 0.0f, float dy = 0.0f) const
    {
        return (handle (i) + juce::Point<float> { dx, dy }).roundToInt();
    }
    float yOf (float level) const
    {
        return PureSpectrumComponent::levelToY (level, view->eqDbRange, (float) view->getHeight());
    }

    void move (juce::Point<int> p) const
    {
        view->mouseMove (mouseEventOn (*view, p));
    }
    void press (juce::Point<int> p, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier,
                int clicks = 1) const
    {
        view->mouseDown (mouseEventOn (*view, p, mods, clicks));
    }
    void drag (juce::Point<int> from, juce::Point<int> to,
               juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier) const
    {
        view->mouseDrag (mouseDragOn (*view, from, to, mods));
    }
    void release (juce::Point<int> p, juce::ModifierKeys mods = {}, int clicks = 1) const
    {
        view->mouseUp (mouseEventOn (*view, p, mods, clicks));
    }
    /** Hover, press, drag in one step, release. */
    void dragHandle (std::size_t i, juce::Point<int> to,
                     juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        const auto from = at (i);
        move (from);
        press (from, mods);
        drag (from, to, mods);
        release (to);
    }

    int parameterIndex (juce::AudioProcessorParameter* parameter) const
    {
        return parameter->getParameterIndex();
    }
};

void pumpMessages()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
}

TEST (SpectrumEqInteraction, PickingByHandleAndCurveAtTwoHeights)
{
    struct Case
    {
        int height;
        float inside, outside; // press distances from a handle: within and beyond the pick radius
        float keep;            // a neighbour's handle this far away stays second to the hovered band
    };
    // The pick radius is 17 px at 438 and 8.5 px at 219; the keep radius 90 px and 45 px.
    for (const auto& c : { Case { 438, 16.0f, 18.0f, 60.0f }, Case { 219, 7.0f, 10.0f, 30.0f } })
    {
        SCOPED_TRACE (c.height);
        Editing e (c.height);
        auto& view = *e.view;

        // A press within the pick radius starts a drag; beyond it nothing, not even a hover.
        e.move (e.at (2, 0.0f, -c.outside));
        EXPECT_FALSE (view.hoveredBand) << "a bell at 0 dB is not picked by its flat curve";
        e.press (e.at (2, 0.0f, -c.outside));
        EXPECT_FALSE (view.draggedBand);
        e.move (e.at (2, 0.0f, -c.inside));
        EXPECT_EQ (view.hoveredBand, 2u);
        EXPECT_EQ (view.plot.hoveredBand, 2u);
        EXPECT_EQ (view.controlPoints.hoveredBand, 2u);
        e.press (e.at (2, 0.0f, -c.inside));
        EXPECT_EQ (view.draggedBand, 2u);
        EXPECT_EQ (view.plot.pressedBand, 2u);
        e.release (e.at (2, 0.0f, -c.inside));
        EXPECT_FALSE (view.draggedBand);
        EXPECT_FALSE (view.plot.pressedBand);

        // The hover keeps its band while within the keep radius, even on another band's handle.
        const auto scale = (float) c.height / 438.0f;
        e.setFrequency (3, view.xToFrequency (e.handle (2).x + c.keep));
        e.settle();
        e.move (e.at (2));
        e.move (e.at (3));
        EXPECT_EQ (view.hoveredBand, 2u) << "within the keep radius of band 2";
        e.move (e.at (2));
        e.setFrequency (3, view.xToFrequency (e.handle (2).x + 100.0f * scale));
        e.settle();
        e.move (e.at (3));
        EXPECT_EQ (view.hoveredBand, 3u) << "beyond it";

        // Away from every handle a band is picked by its curve, only where it boosts or cuts by 1 dB or more.
        e.setFrequency (3, 5000.0f);
        const auto beside = view.frequencyToX (1250.0f);
        EXPECT_GT (beside - e.handle (2).x, 17.0f * scale) << "off the handle";
        const auto probe = [&] (float level)
        {
            e.move ({ 2, 2 }); // nothing there: no hover to keep
            e.move ({ juce::roundToInt (beside), juce::roundToInt (e.yOf (level)) });
            return view.hoveredBand;
        };
        for (const auto& [gain, picked] : { std::pair { 0.9f, false }, std::pair { 6.0f, true } })
        {
            e.setShape (2, Bell, gain);
            e.settle();
            const auto r = view.model.getBandResponses()[2][SpectrumComponentV2::gridIndexOf (
                view.xToFrequency (std::round (beside)), EqDataModel::gridSize - 1)];
            ASSERT_EQ (std::abs (r) >= 1.0f, picked) << gain;
            EXPECT_EQ (probe (0.2f).has_value(), picked) << gain;
            EXPECT_EQ (probe (r / 2.0f).has_value(), picked) << gain;
            EXPECT_FALSE (probe (r + 1.0f)) << "above the boost";
        }
        // A cut is picked below the 0 dB line only.
        e.setShape (2, Bell, -6.0f);
        e.settle();
        EXPECT_EQ (probe (-0.5f), 2u);
        EXPECT_FALSE (probe (1.0f));
    }
}

TEST (SpectrumEqInteraction, TheGridIndexOfAFrequency)
{
    constexpr std::size_t last = 899;
    EXPECT_EQ (SpectrumComponentV2::gridIndexOf (10.0f, last), 0u);
    EXPECT_EQ (SpectrumComponentV2::gridIndexOf (18.5f, last), 0u);
    EXPECT_EQ (SpectrumComponentV2::gridIndexOf (22000.0f, last), last);
    EXPECT_EQ (SpectrumComponentV2::gridIndexOf (30000.0f, last), last);
    const auto at = [] (double position) { return (float) (18.5 * std::pow (22000.0 / 18.5, position / 899.0)); };
    EXPECT_EQ (SpectrumComponentV2::gridIndexOf (at (100.4), last), 100u);
    EXPECT_EQ (SpectrumComponentV2::gridIndexOf (at (100.6), last), 101u);
    EXPECT_EQ (SpectrumComponentV2::gridIndexOf (at (898.7), last), last);
}

TEST (SpectrumEqInteraction, TheHoveredBandsPopupOpensAfterItsDelayAndOnlyTheLastOne)
{
    Editing e;
    auto& view = *e.view;
    auto& popup = *view.bandPopup;

    e.move (e.at (1));
    EXPECT_TRUE (view.popupTimer.isPending());
    EXPECT_EQ (view.popupTimer.getDelayMs(), 100);
    EXPECT_FALSE (popup.isVisible()) << "not before the delay";
    e.move (e.at (1, 1.0f, 0.0f));
    e.move (e.at (3)); // another handle within the delay
    EXPECT_EQ (view.popupBand, 3u);
    view.popupTimer.fire();
    EXPECT_TRUE (popup.isVisible());
    EXPECT_EQ (popup.frequencyParameter, e.band (3).frequencyParameter) << "only the second band's popup";
    EXPECT_FALSE (view.popupTimer.isPending());

    // A band soloed meanwhile (by the host) takes the popup over at the next move.
    e.band (1).soloParameter->setValueNotifyingHost (1.0f);
    e.move (e.at (3, 1.0f, 0.0f));
    EXPECT_EQ (popup.frequencyParameter, e.band (1).frequencyParameter);
    e.band (1).soloParameter->setValueNotifyingHost (0.0f);

    // Moving over the popup changes nothing; leaving every band closes it.
    e.move (popup.getBounds().getCentre());
    EXPECT_TRUE (popup.isVisible());
    e.move ({ e.at (2).x, 4 });
    EXPECT_FALSE (view.hoveredBand);
    EXPECT_FALSE (popup.isVisible());
    EXPECT_FALSE (view.popupBand);

    // A soloed band's popup opens at once and stays on it wherever the mouse goes, whatever call was waiting.
    e.move (e.at (1));
    ASSERT_TRUE (view.popupTimer.isPending());
    e.band (2).soloParameter->setValueNotifyingHost (1.0f);
    e.move (e.at (0));
    EXPECT_TRUE (popup.isVisible());
    EXPECT_EQ (view.popupBand, 2u);
    EXPECT_EQ (popup.frequencyParameter, e.band (2).frequencyParameter);
    view.popupTimer.fire();
    EXPECT_EQ (popup.frequencyParameter, e.band (2).frequencyParameter) << "a waiting call yields to the solo";
    e.band (2).soloParameter->setValueNotifyingHost (0.0f);

    // A waiting call never outlives the bands it names: hiding the layer drops it.
    e.move ({ e.at (2).x, 4 });
    e.move (e.at (4));
    ASSERT_TRUE (view.popupTimer.isPending());
    view.setEqControlsVisible (false);
    EXPECT_FALSE (view.popupTimer.isPending());
    view.popupTimer.fire();
    EXPECT_FALSE (popup.isVisible());
}

TEST (SpectrumEqInteraction, DragsMoveTheirParametersInsideGesturesAtTwoHeights)
{
    for (const int height : { 438, 219 })
    {
        SCOPED_TRACE (height);
        Editing e (height);
        auto& view = *e.view;
        GestureLog gestures (*e.processor);
        const auto index = [&] (juce::AudioProcessorParameter* p) { return std::to_string (e.parameterIndex (p)); };

        // A bell: frequency and gain, both under the mouse; the press opens the popup at once.
        e.setShape (2, Bell, 0.0f);
        e.settle();
        const juce::Point<int> target { juce::roundToInt (view.frequencyToX (2000.0f)),
                                        juce::roundToInt (e.yOf (4.0f)) };
        e.move (e.at (2));
        e.press (e.at (2));
        EXPECT_TRUE (view.bandPopup->isVisible()) << "at once on a press";
        e.drag (e.at (2), target);
        EXPECT_NEAR (e.band (2).getFrequency(), view.xToFrequency ((float) target.x), 0.5f);
        EXPECT_NEAR (dynamic_cast<BandFilterControlBand&> (e.band (2)).getGain(), 4.0f, 0.08f * 438.0f / height);
        e.release (target);
        auto* f2 = e.band (2).frequencyParameter;
        auto* g2 = e.band (2).getGainParameter();
        EXPECT_EQ (gestures.take(), "+" + index (f2) + " +" + index (g2) + " -" + index (f2) + " -" + index (g2));

        // A low shelf takes twice the level dragged to; a pass band ignores the height.
        e.setShape (1, LowShelf, 0.0f);
        e.settle();
        e.dragHandle (1, { e.at (1).x, juce::roundToInt (e.yOf (3.0f)) });
        EXPECT_NEAR (dynamic_cast<BandFilterControlBand&> (e.band (1)).getGain(), 6.0f, 0.2f);
        gestures.take();
        const auto passGain = e.band (0).bandwidthOrSlopeParameter->getValue();
        e.dragHandle (0, { juce::roundToInt (view.frequencyToX (60.0f)), 3 });
        EXPECT_NEAR (e.band (0).getFrequency(), 60.0f, 1.0f);
        EXPECT_EQ (e.band (0).bandwidthOrSlopeParameter->getValue(), passGain);
        EXPECT_EQ (gestures.take(),
                   "+" + index (e.band (0).frequencyParameter) + " -" + index (e.band (0).frequencyParameter));

        // A notch: up and down turns the bandwidth (150 px span it), sideways the frequency.
        e.setShape (3, Notch, 0.0f);
        e.settle();
        const auto start = e.band (3).bandwidthOrSlopeParameter->getValue();
        const auto from = e.at (3);
        e.move (from);
        e.press (from);
        e.drag (from, from + juce::Point<int> { 20, -30 });
        EXPECT_NEAR (e.band (3).bandwidthOrSlopeParameter->getValue(), start + 0.2f, 1e-5f);
        EXPECT_NEAR (e.band (3).getFrequency(), view.xToFrequency ((float) from.x + 20.0f), 0.5f);
        e.release (from + juce::Point<int> { 20, -30 });
        auto* b3 = e.band (3).bandwidthOrSlopeParameter;
        auto* f3 = e.band (3).frequencyParameter;
        EXPECT_EQ (gestures.take(), "+" + index (b3) + " +" + index (f3) + " -" + index (b3) + " -" + index (f3));

        // The right button drags the bandwidth alone: 75 px up raise it by 0.5.
        e.setShape (2, Bell, 0.0f);
        e.band (2).bandwidthOrSlopeParameter->setValueNotifyingHost (0.2f);
        e.settle();
        const auto frequency = e.band (2).getFrequency();
        const auto right = juce::ModifierKeys::rightButtonModifier;
        const auto p = e.at (2);
        e.move (p);
        e.press (p, right);
        e.drag (p, p + juce::Point<int> { 40, -75 }, right);
        EXPECT_NEAR (e.band (2).bandwidthOrSlopeParameter->getValue(), 0.7f, 1e-5f);
        EXPECT_EQ (e.band (2).getFrequency(), frequency);
        e.release (p + juce::Point<int> { 40, -75 });
        EXPECT_EQ (gestures.take(), "+" + index (e.band (2).bandwidthOrSlopeParameter) + " -"
                                        + index (e.band (2).bandwidthOrSlopeParameter));

        // A press beside every handle drags nothing.
        e.move ({ 5, 5 });
        e.press ({ 5, 5 });
        e.drag ({ 5, 5 }, { 50, 50 });
        e.release ({ 50, 50 });
        EXPECT_EQ (gestures.take(), "");
    }
}

TEST (SpectrumEqInteraction, AGainDraggedPastTheRangeWidensItAndNarrowsBackToTheUsersChoice)
{
    Editing e;
    auto& view = *e.view;
    view.rangeBox.setSelectedId (2, juce::sendNotificationSync); // "6 dB"
    e.tick (10);
    ASSERT_EQ (view.userRangeId, 2);

    const auto p = e.at (2);
    e.move (p);
    e.press (p);
    auto position = p;
    const auto dragTo = [&] (float gain)
    {
        position = { p.x, juce::roundToInt (e.yOf (gain)) };
        e.drag (p, position);
        return view.rangeBox.getSelectedId();
    };

    EXPECT_EQ (dragTo (6.0f), 2);
    EXPECT_EQ (dragTo (8.0f), 3) << "past 6.175 dB";
    pumpMessages();
    EXPECT_EQ (view.rangeLabel.getText(), "10 dB");
    EXPECT_EQ (view.rangeAnimationTarget.step, 2.0f) << "the scale follows";
    EXPECT_EQ (view.userRangeId, 2) << "the drag's choice is not the user's";
    e.tick (10);
    EXPECT_EQ (dragTo (6.5f), 3) << "6.1 dB and more keeps it wide";
    EXPECT_EQ (dragTo (5.9f), 2) << "back to the user's choice";
    EXPECT_EQ (dragTo (2.0f), 2) << "never below it";
    EXPECT_EQ (dragTo (12.0f), 4);
    e.release (position);
    pumpMessages(); // the change arrives after the release: still the drag's
    EXPECT_EQ (view.userRangeId, 2);

    // The rule itself, for every shown range.
    struct Case
    {
        float gain;
        int current, user, expected;
    };
    const Case cases[] = {
        { 3.15f, 1, 1, 0 },  { 3.2f, 1, 1, 2 },  { 7.0f, 1, 1, 3 },  { 6.15f, 2, 1, 0 }, { 6.2f, 2, 1, 3 },
        { 10.15f, 3, 1, 0 }, { 10.2f, 3, 1, 4 }, { 20.0f, 4, 1, 0 }, { 6.1f, 3, 1, 2 },  { 3.1f, 4, 1, 1 },
        { 3.1f, 4, 3, 3 },   { -8.0f, 2, 2, 3 }, { -2.0f, 3, 2, 2 }, { 0.0f, 2, 2, 0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SpectrumComponentV2::automaticRangeId (c.gain, c.current, c.user), c.expected)
            << c.gain << " dB shown " << c.current << " chosen " << c.user;
}

TEST (SpectrumEqInteraction, WheelDoubleClickOptionClickAndSoloClicks)
{
    Editing e;
    auto& view = *e.view;
    GestureLog gestures (*e.processor);
    auto* bandwidth = e.band (2).bandwidthOrSlopeParameter;

    // The wheel turns a band filter's bandwidth inside a gesture; over a pass band, or inertial, nothing.
    e.move (e.at (2));
    const auto before = bandwidth->getValue();
    view.mouseWheelMove (mouseEventOn (view, e.at (2)), { 0.0f, 0.1f, false, false, false });
    EXPECT_NEAR (bandwidth->getValue(), before + 0.05f, 1e-5f);
    EXPECT_EQ (gestures.take(), "+" + std::to_string (bandwidth->getParameterIndex()) + " -"
                                    + std::to_string (bandwidth->getParameterIndex()));
    view.mouseWheelMove (mouseEventOn (view, e.at (2)), { 0.0f, 0.1f, false, true, true });
    e.move (e.at (4));
    const auto slope = e.band (4).bandwidthOrSlopeParameter->getValue();
    view.mouseWheelMove (mouseEventOn (view, e.at (4)), { 0.0f, 0.5f, false, false, false });
    EXPECT_EQ (e.band (4).bandwidthOrSlopeParameter->getValue(), slope) << "a pass band";
    EXPECT_NEAR (bandwidth->getValue(), before + 0.05f, 1e-5f) << "inertial";
    EXPECT_EQ (gestures.take(), "");

    // A double-click switches the band off, another on; the press of a double-click drags nothing.
    auto* status = e.band (2).statusParameter;
    const auto statusIndex = std::to_string (status->getParameterIndex());
    for (const auto expected : { 0.0f, 1.0f })
    {
        e.move (e.at (2));
        e.press (e.at (2), juce::ModifierKeys::leftButtonModifier, 2);
        EXPECT_FALSE (view.draggedBand);
        e.release (e.at (2), {}, 2);
        EXPECT_EQ (status->getValue(), expected);
        EXPECT_EQ (gestures.take(), "+" + statusIndex + " -" + statusIndex);
    }

    // An option-click resets the band.
    e.setShape (2, Bell, 9.0f);
    e.setFrequency (2, 3000.0f);
    e.settle();
    const auto option = juce::ModifierKeys::altModifier;
    e.move ({ 3, 3 });
    e.move (e.at (2));
    e.press (e.at (2), option | juce::ModifierKeys::leftButtonModifier);
    EXPECT_FALSE (view.draggedBand);
    e.release (e.at (2), option);
    for (auto* parameter : { e.band (2).frequencyParameter, e.band (2).getGainParameter(),
                             e.band (2).getShapeParameter(), e.band (2).bandwidthOrSlopeParameter })
        EXPECT_EQ (parameter->getValue(), parameter->getDefaultValue()) << parameter->getName (40);

    // With band 2 soloed: a click on its curve away from the handle ends the solo, one on band 3's does nothing.
    e.setShape (2, Bell, 4.0f); // its popup opens above it, clear of the 0 dB line
    e.setFrequency (2, 300.0f);
    e.setShape (3, Bell, -8.0f);
    e.setFrequency (3, 8000.0f);
    e.settle();
    auto* solo = e.band (2).soloParameter;
    const juce::Point<int> onBand2 { juce::roundToInt (view.frequencyToX (380.0f)),
                                     juce::roundToInt (e.yOf (0.0f)) - 2 };
    const juce::Point<int> onBand3 { juce::roundToInt (view.frequencyToX (10000.0f)),
                                     juce::roundToInt (e.yOf (0.0f)) + 2 };
    solo->setValueNotifyingHost (1.0f);
    e.move ({ 3, 3 });
    e.move (onBand3);
    ASSERT_EQ (view.hoveredBand, 3u);
    e.press (onBand3);
    e.release (onBand3);
    EXPECT_EQ (solo->getValue(), 1.0f) << "another band's area";
    view.bandPopup->setVisible (false); // out of the way of the next click
    e.move ({ 3, 3 });
    e.move (onBand2);
    ASSERT_EQ (view.hoveredBand, 2u);
    e.press (onBand2);
    EXPECT_FALSE (view.draggedBand) << "the curve is no handle";
    e.release (onBand2);
    EXPECT_EQ (solo->getValue(), 0.0f);
    EXPECT_FALSE (view.popupBand);

    // Without a solo, a click on a band's area or where no band is resets the peak-hold curves.
    for (const auto where : { onBand2, juce::Point<int> { 3, 3 } })
    {
        for (auto& peaks : view.peakDb)
            std::fill (peaks.begin(), peaks.end(), -20.0f);
        e.move (where);
        e.press (where);
        e.release (where);
        for (const auto& peaks : view.peakDb)
            EXPECT_TRUE (std::all_of (peaks.begin(), peaks.end(), [] (float v) { return v == -120.0f; }));
    }
}

TEST (SpectrumEqInteraction, ThePopupSitsBesideItsHandleInsideTheView)
{
    struct Case
    {
        const char* what;
        juce::Point<float> handle;
        juce::Point<int> expected;
    };
    // A 175 x 119 popup in the design-size view: the gap is 16.15 px.
    const Case cases[] = {
        { "above, centred", { 500.0f, 300.0f }, { 412, 164 } }, { "left edge", { 40.0f, 300.0f }, { 0, 164 } },
        { "right edge", { 1150.0f, 300.0f }, { 979, 164 } },    { "top edge: below", { 500.0f, 100.0f }, { 412, 116 } },
        { "just fits above", { 500.0f, 135.5f }, { 412, 0 } },  { "low in the view", { 500.0f, 430.0f }, { 412, 294 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ (SpectrumComponentV2::popupPosition (c.handle, { 175, 119 }, { 1154, 438 }), c.expected) << c.what;
    EXPECT_EQ (SpectrumComponentV2::popupPosition ({ 500.0f, 100.0f }, { 175, 119 }, { 1154, 200 }),
               (juce::Point<int> { 412, 81 }))
        << "no room above or below: against the bottom edge";
    EXPECT_EQ (SpectrumComponentV2::popupPosition ({ 50.0f, 50.0f }, { 175, 119 }, { 100, 80 }),
               (juce::Point<int> { 0, 0 }))
        << "a view smaller than the popup";

    // Through the view: a band near the top opens its popup below the handle, scaled with the view, and the popup
    // follows the handle in a drag.
    for (const int height : { 438, 219 })
    {
        Editing e (height);
        auto& view = *e.view;
        auto& popup = *view.bandPopup;
        EXPECT_EQ (popup.getWidth(), juce::roundToInt (175.0 * height / 438.0));
        e.setShape (2, Bell, 12.0f);
        e.settle();
        e.move (e.at (2));
        view.popupTimer.fire();
        ASSERT_TRUE (popup.isVisible());
        const auto h = e.handle (2);
        EXPECT_GT ((float) popup.getY(), h.y) << "below: no room above";
        EXPECT_NEAR (popup.getBounds().getCentreX(), h.x, 1.5f);
        EXPECT_EQ (popup.dbRangeId, 4);

        e.setShape (2, Bell, 0.0f);
        e.settle();
        e.move (e.at (2));
        const auto from = e.at (2);
        e.press (from);
        e.drag (from, from + juce::Point<int> { 200 * height / 438, 0 });
        EXPECT_NEAR (popup.getBounds().getCentreX(), e.handle (2).x, 1.5f);
        EXPECT_LT ((float) popup.getBottom(), e.handle (2).y) << "above the handle at 0 dB";
        e.release (from + juce::Point<int> { 200 * height / 438, 0 });
    }
}

TEST (SpectrumEqInteraction, ClosingMidDragWithThePopupWaitingEndsEveryGesture)
{
    auto processor = makeViewProcessor();
    processor->setSessionMetadata ("AnalyzerEqControlIsMaster", 0);
    processor->getHostParameter (1)->setValueNotifyingHost (1.0f);
    GestureLog gestures (*processor);

    for (int round = 0; round < 3; ++round)
    {
        // The real timer this time: the view's end must take the waiting call with it.
        auto view = std::make_unique<SpectrumComponentV2> (*processor);
        view->setSize (1154, 438);
        auto& band = *view->model.getBands()[2];
        const juce::Point<int> handle { juce::roundToInt (view->frequencyToX (band.getFrequency())),
                                        juce::roundToInt (view->getControlPointY (&band, 2)) };
        view->mouseMove (mouseEventOn (*view, handle + juce::Point<int> { 0, 6 }));
        view->mouseMove (mouseEventOn (*view, handle));
        view->mouseDown (mouseEventOn (*view, handle, juce::ModifierKeys::leftButtonModifier));
        view->mouseDrag (
            mouseDragOn (*view, handle, handle + juce::Point<int> { 30, -20 }, juce::ModifierKeys::leftButtonModifier));
        ASSERT_TRUE (view->draggedBand);

        if (round == 1)
        {
            // Another EQ comes up mid-drag: the drag ends with it.
            processor->getHostParameter (7)->setValueNotifyingHost (1.0f);
            processor->setSessionMetadata ("AnalyzerEqControlIsMaster", 1);
            view->updateEqSelection();
            EXPECT_FALSE (view->draggedBand);
            EXPECT_FALSE (view->hoveredBand);
            processor->setSessionMetadata ("AnalyzerEqControlIsMaster", 0);
        }

        EXPECT_TRUE (view->popupTimer.isPending() || round == 1);
        view.reset();

        const auto log = gestures.take();
        EXPECT_FALSE (log.empty());
        EXPECT_TRUE (gesturesPairUp (log)) << "a parameter left inside a gesture: " << log;
    }
}
} // namespace
