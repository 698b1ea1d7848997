// The analyser area in a real window on the X display (Xvfb with a window manager) while the processor plays:
// shot on each of its six sources at the smallest, default and largest scale, and an EQ band edited with the X
// pointer (XTEST): hovering its handle opens its popup, dragging the handle moves the band's frequency and gain
// and the response the audio path runs; the source and range menus opened and chosen from with the pointer, as
// real pop-up menus on the screen. Screenshots land in the build folder's "analyser-screenshots". Skipped
// without a display.

#include "AnalyserTestSupport.h"
#include "kr_player/editor/WindowTestSupport.h"

#include "editor/analyser/AudioAnalyzerComponent.h"
#include "editor/eq_editor/EqBandColours.h"

#include <functional>

namespace
{
using namespace kestrune::test;

constexpr int eq3Type = 10, clipperType = 9, gateType = 14;

/** The processor with every source on and in the chain, each EQ's five bands on and spread over the axis. */
std::unique_ptr<KestruneProfilerAudioProcessor> makeProcessorWithEverySource()
{
    auto processor = makeViewProcessor();

    for (const auto type : { eq3Type, clipperType, gateType })
        processor->insertModuleInChain (type, processor->getLastModulePosition() + 1, true, false);

    for (const auto status : { 1, 7, 144, 12, 140, 226 })
        processor->getHostParameter (status)->setValueNotifyingHost (1.0f);

    const std::pair<float, float> bands[] = {
        { 40.0f, 0.0f }, { 180.0f, 6.0f }, { 1000.0f, 0.0f }, { 5000.0f, -6.0f }, { 15000.0f, 0.0f }
    };
    const int shapes[] = { -1, LowShelf, Bell, HighShelf, -1 };

    for (int type = 0; type < 3; ++type)
        for (int band = 0; band < 5; ++band)
        {
            const auto indices = EqDataModel::parameterIndices (type, band);
            const auto set = [&] (std::size_t which, float value)
            { processor->getHostParameter (indices[which])->setValueNotifyingHost (value); };

            set (0, 1.0f);
            set (2, EqControlBand::normalisedFromFrequency (bands[band].first));

            if (indices.size() > 5)
            {
                set (3, 0.3f);
                set (4, (bands[band].second + 15.0f) / 30.0f);
                set (5, ((float) shapes[band] + 0.5f) / 7.0f);
            }
        }

    processor->flushParameterChanges();
    return processor;
}

/** Pixels near a band colour, with room for anti-aliasing over the dark background. */
int countBandColour (const juce::Image& image, juce::Colour colour)
{
    return countPixelsNear (image, image.getBounds(), colour, 18);
}

/** The area in its window, ticked as the editor ticks it. */
struct ShownArea
{
    ShownArea (KestruneProfilerAudioProcessor& processor, double scale)
        : area (processor, "PresetInfo")
        , shown (area, scale)
    {
        area.setSampleRate (48000.0f);
    }

    /** Picks a source as the selector's menu does and waits until the screen shows it drawn, and what `shows`
        looks for in the picture when it is given. */
    juce::Image showSource (int id, const std::function<bool (const juce::Image&)>& shows = {})
    {
        area.sourceBox.setSelectedId (id, juce::sendNotificationSync);
        juce::Image image;
        const auto spectrum = id <= 3;

        const auto ready = pumpUntil (
            [&]
            {
                area.timerCallback();
                if (spectrum)
                {
                    const auto& levels = area.spectrumView.smoothedDb[0];
                    if (! area.spectrumView.isShowing() || levels.empty()
                        || *std::max_element (levels.begin(), levels.end()) < -50.0f)
                        return false;
                }
                else
                {
                    const auto& view = area.waveformView;
                    if (! view.isShowing() || view.writeColumn < view.columnCount / 4 || view.isSliding)
                        return false;
                }
                image = grabAfterRepaint (area);
                return image.isValid() && (! spectrum || countBandColour (image, eqBandColours[2]) > 8)
                       && (! shows || shows (image));
            });
        EXPECT_TRUE (ready) << "source " << id;
        return image;
    }

    juce::Point<int> screenPointOfHandle (std::size_t band)
    {
        auto& view = area.spectrumView;
        const auto& b = *view.model.getBands()[band];
        const juce::Point<float> local { view.frequencyToX (b.getFrequency()), view.getControlPointY (&b, band) };
        return view.localPointToGlobal (local).roundToInt();
    }

    AudioAnalyzerComponent area;
    Shown shown;
};

/** The pop-up menu a click opened, once the screen shows it and it takes clicks; null when none came up. */
juce::Component* openedMenu()
{
    juce::Component* menu = nullptr;
    pumpUntil (
        [&menu]
        {
            menu = juce::Component::getCurrentlyModalComponent();
            return menu != nullptr && menu->isShowing() && menu->getHeight() > 20;
        });
    if (menu == nullptr || ! menu->isShowing())
        return nullptr;

    // A menu ignores a release within 250 ms of opening (the release of the press that opened it); the screen
    // shows it once its window has been drawn in its background colour.
    const auto opened = juce::Time::getMillisecondCounter();
    const auto background = menu->findColour (juce::PopupMenu::backgroundColourId);
    pumpUntil (
        [&]
        {
            const auto image = grab (menu->getScreenBounds());
            return juce::Time::getMillisecondCounter() > opened + 300 && image.isValid()
                   && countPixelsNear (image, image.getBounds(), background, 6)
                          > image.getWidth() * image.getHeight() / 3;
        });
    return menu;
}

/** The menu's item that shows the text, found by what it tells accessibility clients; null without one. */
juce::Component* menuItem (juce::Component& menu, const juce::String& text)
{
    for (auto* child : menu.getChildren())
    {
        if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
            return child;
        if (auto* item = menuItem (*child, text))
            return item;
    }
    return nullptr;
}

/** Clicks the item with the pointer; true once the menu has gone. */
bool chooseWithPointer (juce::Component& menu, const juce::String& text)
{
    auto* item = menuItem (menu, text);
    EXPECT_NE (item, nullptr) << text;
    if (item == nullptr)
        return false;
    const auto centre = item->getScreenBounds().getCentre();
    EXPECT_TRUE (XDisplayAccess::clickPointer (centre.x, centre.y));
    return pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() == nullptr; });
}

/** The area and the menu over it as the screen shows them. */
juce::Image shootWithMenu (juce::Component& area, juce::Component& menu, const juce::String& name)
{
    const auto bounds = area.getScreenBounds().getUnion (menu.getScreenBounds());
    const auto image = grab (bounds);
    save (image, name);
    const auto background = menu.findColour (juce::PopupMenu::backgroundColourId);
    const auto menuArea = menu.getScreenBounds() - bounds.getPosition();
    EXPECT_GT (countPixelsNear (image, menuArea, background, 6), menuArea.getWidth() * menuArea.getHeight() / 3)
        << name << ": the menu is on the screen";
    return image;
}

TEST (AudioAnalyzerComponentWindow, TheAreaOnEachOfItsSixSourcesAtEveryScale)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    auto processor = makeProcessorWithEverySource();
    AudioRunner audio (*processor);
    const char* names[] = { "eq1", "eq2", "eq3", "limiter", "clipper", "gate" };
    const char* labels[] = { "EQ 1", "EQ 2", "EQ 3", "Limiter", "Clipper", "Gate" };

    for (const auto scale : scales)
    {
        ShownArea shown (*processor, scale);
        auto& area = shown.area;

        // What each history draws where the page is written: the limiter's gain curve hanging from the top edge,
        // the clipper's envelope out to half the bursts' height on both sides of the middle line in the columns
        // of the bursts, the gate's output area. The page keeps what it took for the source before (the clipper's
        // waveform draws the limiter's columns as the middle line), and the audio, which plays faster than real
        // time here, brings columns for the old source still waiting in the ring, so the picture is taken again as
        // the page fills until it shows the history (or the wait ends and the checks below report it).
        const auto& view = area.waveformView;
        const auto orangeOverHistory = [&view] (const juce::Image& image, int id)
        {
            const auto written =
                juce::roundToInt ((double) view.writeColumn * image.getWidth() / (double) view.columnCount);
            const auto h = image.getHeight();
            if (id == 4)
                return std::pair { countOrange (image, { 0, 0, written, 3 }), written / 2 };
            if (id == 5)
                return std::pair { countEnvelopeColumns (image, written, view.colourTable[3]), written / 4 };
            return std::pair { countOrange (image, { 0, 0, written, h }), written };
        };

        for (int id = 1; id <= 6; ++id)
        {
            const auto name = "area-" + juce::String (names[id - 1]) + "-" + juce::String (scale, 2);
            const auto image = shown.showSource (id,
                                                 [&] (const juce::Image& shot)
                                                 {
                                                     if (id <= 3)
                                                         return true;
                                                     const auto [count, least] = orangeOverHistory (shot, id);
                                                     return count > least;
                                                 });
            ASSERT_TRUE (image.isValid()) << name;
            save (image, name);

            EXPECT_EQ (image.getWidth(), juce::roundToInt (designWidth * scale)) << name;
            EXPECT_EQ (image.getHeight(), juce::roundToInt (designHeight * scale)) << name;
            EXPECT_EQ (area.sourceLabel.getText(), labels[id - 1]) << name;
            EXPECT_EQ (area.spectrumView.isVisible(), id <= 3) << name;
            EXPECT_EQ (area.spectrumView.model.getEqType(), id <= 3 ? id - 1 : area.spectrumView.model.getEqType());

            if (id <= 3)
            {
                for (std::size_t band = 0; band < 5; ++band)
                    EXPECT_GT (countBandColour (image, eqBandColours[band]), 8) << name << ": band " << band;
            }
            else
            {
                const auto [count, least] = orangeOverHistory (image, id);
                EXPECT_GT (count, least) << name;
            }
        }
    }

    audio.stop();
    EXPECT_EQ (audio.locks, 0u) << "locks on the audio thread";
    EXPECT_EQ (audio.allocations, 0u) << "heap operations on the audio thread";
}

TEST (AudioAnalyzerComponentWindow, ABandDraggedWithThePointerMovesItsParametersAndTheAudioPathsResponse)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    auto processor = makeProcessorWithEverySource();
    AudioRunner audio (*processor);

    for (const auto scale : scales)
    {
        SCOPED_TRACE (scale);
        ShownArea shown (*processor, scale);
        auto& view = shown.area.spectrumView;
        auto& popup = *view.bandPopup;
        shown.showSource (1);
        // The pointer first comes to rest on the view's top edge, high above every curve: JUCE replays its last
        // known position to a window that appears, which can be where an earlier window's test left it, over a
        // band of this one.
        const auto rest = view.localPointToGlobal (juce::Point<int> { 4, 2 });
        ASSERT_TRUE (XDisplayAccess::movePointer (rest.x, rest.y));
        ASSERT_TRUE (pumpUntil ([&] { return ! view.hoveredBand && ! popup.isVisible(); }));

        auto& band = dynamic_cast<BandFilterControlBand&> (*view.model.getBands()[2]);
        band.frequencyParameter->setValueNotifyingHost (EqControlBand::normalisedFromFrequency (1000.0f));
        band.getGainParameter()->setValueNotifyingHost (0.5f);
        const auto suffix = "-" + juce::String (scale, 2);

        // Hovering the handle opens the band's popup after its delay, beside the handle.
        const auto handle = shown.screenPointOfHandle (2);
        ASSERT_TRUE (XDisplayAccess::movePointer (handle.x, handle.y));
        ASSERT_TRUE (pumpUntil ([&] { return popup.isShowing(); })) << "the popup opens on hover";
        EXPECT_EQ (view.hoveredBand, 2u);
        EXPECT_EQ (popup.frequencyParameter, band.frequencyParameter);
        EXPECT_LT (popup.getScreenBounds().getBottom(), handle.y) << "above the handle";
        const auto popupShot = grabAfterRepaint (shown.area);
        save (popupShot, "area-eq-popup" + suffix);
        const auto plate = popup.getBoundsInParent().reduced (juce::roundToInt (12 * scale));
        EXPECT_GT (countPixelsNear (popupShot, plate.withHeight (plate.getHeight() / 2), juce::Colour (0xff1a1a1d), 6),
                   plate.getWidth() * plate.getHeight() / 6)
            << "the popup's plate is on the screen";

        // Dragged to 3 kHz and +6 dB: the band follows the pointer, and the audio path runs the new response.
        const auto gridIndex = SpectrumComponentV2::gridIndexOf (3000.0f, EqDataModel::gridSize - 1);
        // The curves the view draws come from the design the audio thread runs.
        const auto responseAt3k = [&] { return view.model.getBandResponses()[2][gridIndex]; };
        EXPECT_TRUE (pumpUntil ([&] { return std::abs (responseAt3k()) < 0.1f; })) << "flat before the drag";

        const auto target =
            view.localPointToGlobal (juce::Point<float> { view.frequencyToX (3000.0f),
                                                          PureSpectrumComponent::levelToY (6.0f, view.eqDbRange,
                                                                                           (float) view.getHeight()) })
                .roundToInt();
        ASSERT_TRUE (XDisplayAccess::dragPointer (handle.x, handle.y, target.x, target.y, 24));
        ASSERT_TRUE (pumpUntil ([&] { return ! view.draggedBand && std::abs (band.getGain() - 6.0f) < 0.2f; }))
            << "gain " << band.getGain();

        const auto pixelInHz = 3000.0f * std::log (22000.0f / 18.5f) / (float) view.getWidth();
        EXPECT_NEAR (band.getFrequency(), 3000.0f, pixelInHz);
        EXPECT_NEAR (band.getGain(), 6.0f, 0.1f / (float) scale);
        EXPECT_TRUE (pumpUntil ([&] { return std::abs (responseAt3k() - 6.0f) < 0.3f; }))
            << "the audio path's response at 3 kHz: " << responseAt3k();
        EXPECT_TRUE (popup.isShowing()) << "the popup followed the drag";
        EXPECT_NEAR (popup.getScreenBounds().getCentreX(), target.x, 2.0f);
        save (grabAfterRepaint (shown.area), "area-eq-dragged" + suffix);

        // Away from the handle the popup closes.
        const auto away = view.localPointToGlobal (juce::Point<int> { 4, view.getHeight() - 4 });
        ASSERT_TRUE (XDisplayAccess::movePointer (away.x, away.y));
        EXPECT_TRUE (pumpUntil ([&] { return ! popup.isVisible(); }));
    }

    audio.stop();
    EXPECT_GT (audio.blocks(), 100);
    EXPECT_EQ (audio.locks, 0u) << "locks on the audio thread";
    EXPECT_EQ (audio.allocations, 0u) << "heap operations on the audio thread";
}
TEST (AudioAnalyzerComponentWindow, TheSourceAndRangeMenusChosenWithThePointer)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    auto processor = makeProcessorWithEverySource();
    AudioRunner audio (*processor);
    const auto session = [&processor] (const char* key) { return processor->getSessionMetadata (key); };
    auto* clipperStatus = processor->getHostParameter (140);

    for (const auto scale : scales)
    {
        SCOPED_TRACE (scale);
        ShownArea shown (*processor, scale);
        auto& area = shown.area;
        auto& view = area.spectrumView;
        shown.showSource (1);
        const auto suffix = "-" + juce::String (scale, 2);
        const auto tick = [&area] (std::function<bool()> shows)
        {
            return pumpUntil (
                [&]
                {
                    area.timerCallback();
                    return shows();
                });
        };
        const auto clickCentreOf = [] (juce::Component& c)
        {
            const auto centre = c.getScreenBounds().getCentre();
            return XDisplayAccess::clickPointer (centre.x, centre.y);
        };

        // The source menu, under its button, lists the six sources; "Gate" shows the gate's history.
        ASSERT_TRUE (clickCentreOf (area.sourceButton));
        auto* menu = openedMenu();
        ASSERT_NE (menu, nullptr) << "the source menu is up";
        EXPECT_GE (menu->getScreenBounds().getY(), area.sourceButton.getScreenBounds().getY());
        for (const auto* text : { "EQ 1", "EQ 2", "EQ 3", "Limiter", "Clipper", "Gate" })
            EXPECT_NE (menuItem (*menu, text), nullptr) << text;
        shootWithMenu (area, *menu, "area-source-menu" + suffix);
        ASSERT_TRUE (chooseWithPointer (*menu, "Gate"));
        EXPECT_TRUE (tick ([&] { return area.waveformView.isShowing() && ! view.isVisible(); }));
        EXPECT_EQ (area.sourceBox.getSelectedId(), 6);
        EXPECT_EQ (area.sourceLabel.getText(), "Gate");
        EXPECT_EQ (session ("ShowSpectrum"), false);
        EXPECT_EQ (session ("WaveformViewIsGate"), true);
        EXPECT_EQ (session ("WaveformViewIsLimiter"), false);

        // A source whose module is off is offered but cannot be chosen: a click on it leaves the menu open and
        // the choice as it was.
        clipperStatus->setValueNotifyingHost (0.0f);
        processor->flushParameterChanges();
        EXPECT_TRUE (tick ([&] { return ! area.isSourceAvailable (5); }));
        ASSERT_TRUE (clickCentreOf (area.sourceButton));
        menu = openedMenu();
        ASSERT_NE (menu, nullptr);
        if (auto* clipper = menuItem (*menu, "Clipper"))
        {
            const auto centre = clipper->getScreenBounds().getCentre();
            ASSERT_TRUE (XDisplayAccess::clickPointer (centre.x, centre.y));
            juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
        }
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), menu) << "the menu stays up";
        EXPECT_EQ (area.sourceBox.getSelectedId(), 6);

        // From the same menu, "EQ 2": the spectrum with the second EQ's bands.
        ASSERT_TRUE (chooseWithPointer (*menu, "EQ 2"));
        EXPECT_TRUE (tick ([&] { return view.isShowing() && view.model.getEqType() == 1; }));
        EXPECT_EQ (area.sourceLabel.getText(), "EQ 2");
        EXPECT_EQ (session ("ShowSpectrum"), true);
        EXPECT_EQ (session ("AnalyzerEqControlIsMaster"), 1);
        clipperStatus->setValueNotifyingHost (1.0f);
        processor->flushParameterChanges();

        // The range menu, under its button; "6 dB" animates the scale to ±6 dB from the button's middle.
        ASSERT_TRUE (clickCentreOf (view.rangeButton));
        menu = openedMenu();
        ASSERT_NE (menu, nullptr) << "the range menu is up";
        for (const auto* text : { "3 dB", "6 dB", "10 dB", "15 dB" })
            EXPECT_NE (menuItem (*menu, text), nullptr) << text;
        shootWithMenu (area, *menu, "area-range-menu" + suffix);
        ASSERT_TRUE (chooseWithPointer (*menu, "6 dB"));
        const auto target = SpectrumComponentV2::scaleFor (2, (float) view.getHeight(),
                                                           view.rangeButton.getY() + view.rangeButton.getHeight() / 2);
        EXPECT_TRUE (pumpUntil ([&] { return std::abs (view.eqDbRange.maximum - target.maximum) < 0.01f; }))
            << view.eqDbRange.maximum << " against " << target.maximum;
        EXPECT_EQ (view.rangeBox.getSelectedId(), 2);
        EXPECT_EQ (view.userRangeId, 2) << "the user's choice";
        EXPECT_EQ (view.rangeLabel.getText(), "6 dB");
        EXPECT_FLOAT_EQ (view.eqDbRange.step, target.step);
        const auto chosen = grabAfterRepaint (area);
        save (chosen, "area-range-6db" + suffix);
        EXPECT_GT (countBandColour (chosen, eqBandColours[1]), 8) << "the bands drawn on the new scale";
    }

    audio.stop();
    EXPECT_EQ (audio.locks, 0u) << "locks on the audio thread";
    EXPECT_EQ (audio.allocations, 0u) << "heap operations on the audio thread";
}
} // namespace
