// The limiter, gate, de-esser and transient shaper panels on the plug-in's own processor: meters, links,
// value texts, selectors, the analyser's view selection, the sidechain switch and the de-esser's veil.

#include "kr_player/editor/panels/PanelTestSupport.h"

#include "editor/panels/ModulePanelHelpers.h"
#include "editor/panels/dynamics/ModuleDeesser.h"
#include "editor/panels/dynamics/ModuleGate.h"
#include "editor/panels/dynamics/ModuleLimiterComponent.h"
#include "editor/panels/dynamics/ModuleTransientDesigner.h"

#include <limits>

namespace
{
using namespace kestrune::test;
using namespace ModulePanelHelpers;

// Feeds the helpers a value that compares false with everything, so a clamp written with
// comparisons alone could let it through. The expected answer is always a plain 0.
constexpr auto nan = std::numeric_limits<double>::quiet_NaN();

// The meters span 30 dB: level = (20 log10 x + 30) / 30, and reduction runs the other way. A gain
// of 0.1 is -20 dB, so the level is 10 / 30 and the reduction 20 / 30. The level stops at 0 below
// but passes 1 above, while the reduction stays between 0 and 1.
TEST (ModulePanelHelpers, MeterLevelsOverTheirRange)
{
    struct Case
    {
        double x;
        float level, reduction;
    };
    // The NaN row is the only one where both meters read 0. A reduction computed simply as 1 minus
    // the level would light the whole reduction meter there.
    const Case cases[] = {
        { 1.0, 1.0f, 0.0f },
        { std::pow (10.0, -15.0 / 20.0), 0.5f, 0.5f },
        { std::pow (10.0, -30.0 / 20.0), 0.0f, 1.0f },
        { 0.001, 0.0f, 1.0f },
        { 0.0, 0.0f, 1.0f },
        { 0.1, 1.0f / 3.0f, 2.0f / 3.0f },
        { 2.0, (float) ((20.0 * std::log10 (2.0) + 30.0) / 30.0), 0.0f }, // above 1: the meter turns red
        { nan, 0.0f, 0.0f },
    };
    for (const auto& c : cases)
    {
        EXPECT_NEAR (levelMeterValue (c.x), c.level, 1e-6) << c.x;
        EXPECT_NEAR (gainReductionMeterValue (c.x), c.reduction, 1e-6) << c.x;
    }
    EXPECT_GT (levelMeterValue (2.0), 1.0f);
}

// A selector writes the middle of its half, 0.25 or 0.75, but must read back whatever the host
// stores. The boundary 0.5 belongs to the second item, so 0.4999 still reads as index 0.
TEST (ModulePanelHelpers, TwoItemSelectorsWriteAQuarterAndThreeQuartersAndReadHalves)
{
    EXPECT_EQ (selectorValueForIndex (0), 0.25f);
    EXPECT_EQ (selectorValueForIndex (1), 0.75f);
    const std::pair<float, int> reads[] = { { 0.0f, 0 }, { 0.25f, 0 }, { 0.4999f, 0 },
                                            { 0.5f, 1 }, { 0.75f, 1 }, { 1.0f, 1 } };
    for (const auto& [value, index] : reads)
        EXPECT_EQ (selectorIndexForValue (value), index) << value;
}

TEST (ModulePanelHelpers, WrongTypedSettingsReadAsTheirDefaults)
{
    auto processor = makePreparedProcessor();
    // A number sits where a flag is expected. Asking with both defaults proves that the fallback
    // comes back: a conversion of 3 to true would pass the first check and fail the second.
    processor->setSessionMetadata ("ShowSpectrum", 3);
    EXPECT_TRUE (readSessionFlag (*processor, "ShowSpectrum", true));
    EXPECT_FALSE (readSessionFlag (*processor, "ShowSpectrum", false));
    processor->setProgramAttribute (ModuleLimiterComponent::linkKey, "linked");
    EXPECT_EQ (readAttributeNumber (*processor, ModuleLimiterComponent::linkKey, -2.0), -2.0);
}

//==============================================================================
TEST (ModuleLimiterComponent, LinkKeepsTheOffsetClampsAndUndoes)
{
    // The 8 is the module type, which is also the limiter's index in the position lists given to
    // setChainPositions.
    PanelFixture<ModuleLimiterComponent> f (8);
    auto& p = f.panel;
    auto& undo = f.processor->getUndoHandler();
    const auto offset = [&] { return f.processor->getProgramAttribute (ModuleLimiterComponent::linkKey); };

    // 108 is the threshold and 111 the ceiling. The link stores threshold minus ceiling, here 1.0
    // - 0.8 = 0.2.
    f.set (108, 1.0f);
    f.set (111, 0.8f);
    // Both values lie in 0 to 1, so a real difference lies in -1 to 1. That leaves -2 free to mean
    // "not linked".
    EXPECT_EQ (offset(), nlohmann::json (-2.0)) << "unlinked by default";
    p.refreshState();
    EXPECT_FALSE (p.linkButton.getToggleState());

    const auto steps = undo.getNumSteps();
    p.linkButton.triggerClick();
    // triggerClick posts its click as a message, so the loop has to run before the offset can be
    // checked.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_NEAR (offset().get<double>(), 0.2, 1e-6);
    EXPECT_TRUE (offset().is_number_float());
    // Linking has to be exactly one undo step, since the undo calls further down count on one step
    // per click.
    EXPECT_EQ (undo.getNumSteps(), steps + 1);
    p.refreshState();
    EXPECT_TRUE (p.linkButton.getToggleState());

    struct Move
    {
        int moved;
        float to;
        int other;
        float expected;
    };
    // The rows run in order on the same panel. 0.5 - 0.2 gives 0.3; 0.1 - 0.2 is clamped to 0; 0.9
    // + 0.2 is clamped to 1; 0.5 + 0.2 gives 0.7. The last row only works if the clamped rows
    // before it left the stored 0.2 alone instead of computing a new offset from the clamped pair.
    for (const auto& m : { Move { 108, 0.5f, 111, 0.3f }, Move { 108, 0.1f, 111, 0.0f }, Move { 111, 0.9f, 108, 1.0f },
                           Move { 111, 0.5f, 108, 0.7f } })
    {
        f.set (m.moved, m.to);
        EXPECT_NEAR (f.value (m.other), m.expected, 1e-6) << m.moved << " to " << m.to;
        EXPECT_NEAR (offset().get<double>(), 0.2, 1e-6) << "clamping leaves the offset";
    }

    p.linkButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (offset(), nlohmann::json (-2.0));
    // The ceiling was left at 0.5 by the last row above. With the link still active it would drop
    // to 0 here.
    f.set (108, 0.2f);
    EXPECT_NEAR (f.value (111), 0.5f, 1e-6) << "unlinked knobs move alone";

    // The first undo takes back the unlinking and the second the linking. The parameter moves made
    // in between must not need undo steps of their own, or two calls would not reach the start.
    ASSERT_TRUE (undo.undo());
    EXPECT_NEAR (offset().get<double>(), 0.2, 1e-6);
    ASSERT_TRUE (undo.undo());
    EXPECT_EQ (offset(), nlohmann::json (-2.0));

    // -1 is the sentinel edge: linked with offset -1.
    f.processor->setProgramAttribute (ModuleLimiterComponent::linkKey, -1.0);
    // The lowest real offset must still count as linked: 0.25 - (-1) = 1.25, clamped to 1. A test
    // for "any negative offset" as the unlinked state would leave the ceiling where it was.
    f.set (108, 0.25f);
    EXPECT_EQ (f.value (111), 1.0f);
}

TEST (ModuleLimiterComponent, ValueTextsAtTheEndsAndDefaultsAndThePreview)
{
    PanelFixture<ModuleLimiterComponent> f (8);
    auto& p = f.panel;
    // Threshold and ceiling read -30 + 30 n dB, the release 5 + 495 n ms. At n = 0.5 the release
    // is 252.5 ms, and the expected text is 252, not 253.
    const std::tuple<int, float, juce::Label*, const char*> cases[] = {
        { 108, 0.0f, &p.thresholdValue, "-30.0 dB" }, { 108, 1.0f, &p.thresholdValue, "0.0 dB" },
        { 111, 0.0f, &p.ceilingValue, "-30.0 dB" },   { 111, 1.0f, &p.ceilingValue, "0.0 dB" },
        { 109, 0.0f, &p.releaseValue, "5 ms" },       { 109, 1.0f, &p.releaseValue, "500 ms" },
        { 109, 0.5f, &p.releaseValue, "252 ms" },
    };
    for (const auto& [index, value, label, text] : cases)
    {
        f.set (index, value);
        p.refreshState();
        EXPECT_EQ (label->getText(), text) << index << " at " << value;
        EXPECT_TRUE (label->isVisible());
    }

    // The second argument builds the panel as a preview, which has to show these texts and a
    // switched-off status button without any parameter being set first.
    PanelFixture<ModuleLimiterComponent> shown (8, true);
    EXPECT_EQ (shown.panel.thresholdValue.getText(), "0.0 dB");
    EXPECT_EQ (shown.panel.ceilingValue.getText(), "0.0 dB");
    EXPECT_EQ (shown.panel.releaseValue.getText(), "252 ms");
    EXPECT_FALSE (shown.panel.statusButton.getToggleState());
}
} // namespace

namespace
{
//==============================================================================
TEST (DynamicsPanels, TitleClicksAndSwitchesPointTheAnalyserAtLimiterAndGate)
{
    // Views as "ShowSpectrum Limiter Clipper Gate".
    struct Case
    {
        // Printed with a failure, since the two view strings alone don't tell which situation was
        // tried.
        const char* what;
        ModuleType type;
        const char* before;
        const char* action; // "click", "on", "off", "click off"
        const char* after;
    };
    // A click on the title of a module that is on leaves that module as the only view; with the
    // module off, nothing changes. Switching on takes the view over in the same way. Switching off
    // depends on what is followed, not on which module is switched: with the gate followed the
    // spectrum is added (0001 to 1001), with the limiter followed the view stays at 0100.
    const Case cases[] = {
        { "limiter title from the spectrum", 8, "1100", "click", "0100" },
        { "limiter title from the gate", 8, "0001", "click", "0100" },
        { "limiter title while followed", 8, "0100", "click", "0100" },
        { "limiter title while off", 8, "1000", "click off", "1000" },
        { "limiter on", 8, "1001", "on", "0100" },
        { "limiter off while the gate is followed", 8, "0001", "off", "1001" },
        { "limiter off while followed", 8, "0100", "off", "0100" },
        { "gate title from the limiter", 14, "0100", "click", "0001" },
        { "gate title from the spectrum", 14, "1000", "click", "0001" },
        { "gate title while followed", 14, "0001", "click", "0001" },
        { "gate title while off", 14, "1100", "click off", "1100" },
        { "gate on", 14, "1100", "on", "0001" },
        { "gate off while followed", 14, "0001", "off", "1001" },
        { "gate off while the limiter is followed", 14, "0100", "off", "0100" },
    };

    for (const auto& c : cases)
    {
        auto processor = makePreparedProcessor();
        auto panel = createModulePanel (c.type, *processor, false);
        const auto status = c.type == 8 ? ModuleLimiterComponent::statusParameter : ModuleGate::statusParameter;
        const std::string action = c.action;
        // The button action is a toggle, so "off" has to start from on and "on" from off. The
        // title clicks name their state directly: "click" with the module on, "click off" with it
        // off.
        const auto startsOn = action == "click" || action == "off";
        processor->getParameters()[status]->setValueNotifyingHost (startsOn ? 1.0f : 0.0f);

        const auto bit = [&] (int i) { return c.before[i] == '1'; };
        // Written after the status parameter, so the case starts from exactly these four flags
        // even if setting the status has touched the view.
        for (const auto& [i, key] : { std::pair { 0, "ShowSpectrum" },
                                      { 1, "WaveformViewIsLimiter" },
                                      { 2, "WaveformViewIsClipper" },
                                      { 3, "WaveformViewIsGate" } })
            processor->setSessionMetadata (key, bit (i));

        juce::Component* title = nullptr;
        juce::Button* button = nullptr;
        if (auto* limiter = dynamic_cast<ModuleLimiterComponent*> (panel.get()))
            title = &limiter->title, button = &limiter->statusButton;
        else if (auto* gate = dynamic_cast<ModuleGate*> (panel.get()))
            title = &gate->title, button = &gate->statusButton;
        // Stops the test before a null title or button is used, which would happen if the factory
        // returned some other panel for the type.
        ASSERT_NE (title, nullptr);

        if (action == "click" || action == "click off")
        {
            const auto at = title->getBounds().getCentre();
            // The events go to the panel itself, with the title's centre in panel coordinates, so
            // the panel has to find out that the title was hit. Press and release share one
            // position and are 100 ms apart, with the dragged flag false, which makes them a plain
            // click.
            const auto event = [&] (juce::int64 t)
            {
                return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at.toFloat(), {}, 1.0f,
                                         0.0f, 0.0f, 0.0f, 0.0f, panel.get(), panel.get(), juce::Time (t), at.toFloat(),
                                         juce::Time (1000), 1, false);
            };
            panel->mouseDown (event (1000));
            panel->mouseUp (event (1100));
        }
        else
            button->triggerClick();
        // Needed for the button cases, whose click arrives as a message; the mouse events above
        // are direct calls.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

        std::string after;
        for (const auto* key :
             { "ShowSpectrum", "WaveformViewIsLimiter", "WaveformViewIsClipper", "WaveformViewIsGate" })
        {
            const auto& v = processor->getSessionMetadata (key);
            // A flag that is absent or not a boolean counts as 0, so reading the result back
            // cannot throw on a wrong type.
            after += v.is_boolean() && v.get<bool>() ? '1' : '0';
        }
        EXPECT_EQ (after, c.after) << c.what;
    }
}

// The refresh before the click settles the title in its plain colour while the limiter is
// followed. The test calls no refresh afterwards, so the new colour has to come from handling the
// click and not from the next timer round.
TEST (DynamicsPanels, AClickTurnsTheTitleOrangeAtOnce)
{
    PanelFixture<ModuleGate> f (14);
    f.set (ModuleGate::statusParameter, 1.0f);
    f.setView (false, true, false, false);
    f.panel.refreshState();
    EXPECT_EQ (f.panel.title.findColour (juce::Label::textColourId), juce::Colour (titleColour));
    f.clickAt (f.panel.title);
    EXPECT_EQ (f.view(), "0001");
    EXPECT_EQ (f.panel.title.findColour (juce::Label::textColourId), juce::Colour (followedTitleColour));
}

//==============================================================================
TEST (ModuleLimiterComponent, MetersShowTheFinalLimiterWhileTheLimiterIsLast)
{
    // The six meters come in left and right pairs: 0 and 1 input, 2 and 3 reduction, 4 and 5
    // output. Which limiter they read depends on the chain order, so the test moves the limiter
    // and compares with the matching model each time.
    PanelFixture<ModuleLimiterComponent> f (8);
    auto& p = f.panel;
    auto& host = f.processor->getCaptureHost();
    f.set (ModuleLimiterComponent::statusParameter, 1.0f);
    f.set (ModuleLimiterComponent::thresholdParameter, 0.3f); // -21 dB: a hot sine is reduced

    // Limiter last: the chain runs a delay in its place, the host's final limiter limits.
    setChainPositions (*f.processor, { 1, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0 });
    f.play (0.9f);
    // Asserted because the comparisons below only mean something for this order. It is checked
    // after audio has run with the new positions.
    ASSERT_TRUE (host.getCore().isLimiterLast());
    p.refreshMeters();
    auto& final = host.getFinalLimiter();
    // Exact equality is right here: no audio runs between the refresh and the check, and both
    // sides put the same model value through the same helper.
    EXPECT_EQ (p.meters[0].getLevel(), levelMeterValue (final.getInputLevelLeft()));
    EXPECT_EQ (p.meters[2].getLevel(), gainReductionMeterValue (final.getGainLeft()));
    EXPECT_EQ (p.meters[4].getLevel(), levelMeterValue (final.getOutputLevelLeft()));
    // Without these two lower bounds, a model that never ran would pass the comparisons as long as
    // the meters showed the same resting values.
    EXPECT_GT (p.meters[0].getLevel(), 0.5f);
    EXPECT_GT (p.meters[2].getLevel(), 0.1f);

    // A module behind it: back to the chain's limiter.
    setChainPositions (*f.processor, { 2, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0 });
    f.play (0.9f);
    ASSERT_FALSE (host.getCore().isLimiterLast());
    p.refreshMeters();
    auto& chain = host.getCore().limiter;
    // The right channel is compared here and the left one above, so both halves of each pair are
    // covered once.
    EXPECT_EQ (p.meters[1].getLevel(), levelMeterValue (chain.getInputLevelRight()));
    EXPECT_EQ (p.meters[3].getLevel(), gainReductionMeterValue (chain.getGainRight()));
    EXPECT_EQ (p.meters[5].getLevel(), levelMeterValue (chain.getOutputLevelRight()));
    EXPECT_GT (p.meters[2].getLevel(), 0.1f);

    // Off: all six at 0 whatever the model holds.
    f.set (ModuleLimiterComponent::statusParameter, 0.0f);
    p.refreshMeters();
    for (auto& meter : p.meters)
        EXPECT_EQ (meter.getLevel(), 0.0f);
}

/** On a hot signal the reduction meter lights what the limiter takes off: the last gain of a block lies near the
    block's deepest gain, and one segment is 30 / 48 dB. The analyser's waveform view draws the same reduction
    on a logarithmic dB scale, where a decibel takes far more room than one segment here. */
TEST (ModuleLimiterComponent, TheReductionMeterLightsTheReductionOfAHotSignal)
{
    struct Case
    {
        float peakDb;
        float threshold; // normalised: -30 + 30 n dB
    };
    // The thresholds are 0, 0, -12 and -21 dB, so the peaks lie 3.5, 9, 15.5 and 21 dB above them.
    // All are inside the meter's 30 dB.
    const Case cases[] = { { 3.5f, 1.0f }, { 9.0f, 1.0f }, { 3.5f, 0.6f }, { 0.0f, 0.3f } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.peakDb) + " dBFS, threshold " + juce::String (c.threshold));
        PanelFixture<ModuleLimiterComponent> f (8);
        f.set (ModuleLimiterComponent::statusParameter, 1.0f);
        f.set (ModuleLimiterComponent::thresholdParameter, c.threshold);
        f.play (juce::Decibels::decibelsToGain (c.peakDb), 60, 220.0f);
        f.panel.refreshMeters();

        auto& host = f.processor->getCaptureHost();
        // Picks the limiter by the same question the previous test checks for the meters.
        // Measuring the other one would compare the meter with a model it does not show.
        Sorvik::KestruneLimiterModel& limiter =
            host.getCore().isLimiterLast() ? static_cast<Sorvik::KestruneLimiterModel&> (host.getFinalLimiter())
                                           : host.getCore().limiter;
        // Gains are factors of at most 1 where the limiter works, so the smallest one is the
        // deepest reduction. A gain of 0.5 becomes about 6 dB.
        double deepest = 1.0;
        for (int i = 0; i < 512; ++i)
            deepest = std::min (deepest, limiter.getGainBufferLeft()[i]);
        const auto deepestDb = -20.0 * std::log10 (deepest);
        const auto shownDb = 30.0 * f.panel.meters[2].getLitProportion();

        EXPECT_GT (deepestDb, 0.5) << "the limiter reduces";
        // The meter lights whole segments of 30 / 48 = 0.625 dB, and a further 0.5 dB allows for
        // the last gain of the block being a little above the deepest. Together that is 1.125 dB.
        // Reductions beyond 30 dB can only fill the meter.
        EXPECT_NEAR (shownDb, std::min (deepestDb, 30.0), 30.0 / 48.0 + 0.5) << "deepest " << deepestDb;
        EXPECT_EQ (f.panel.meters[3].getLitProportion(), f.panel.meters[2].getLitProportion());
    }
}

/** Right meters follow the left ones under mono routing, for every metered panel of this family. */
TEST (DynamicsPanels, MonoRoutingOrOneChannelRepeatsTheLeftMeters)
{
    for (const auto& channels : meterChannelCases)
    {
        // Names the routing and channel count in each failure, as the checks below are the same
        // for every case.
        SCOPED_TRACE (std::string (channels.routing) + " " + std::to_string (channels.count));
        auto processor = makePreparedProcessor (48000.0, 512, channels.count);
        processor->setProgramAttribute ("Routing", channels.routing);
        for (const int status : { 12, 226, 5, 4 })
            processor->getParameters()[status]->setValueNotifyingHost (1.0f);
        processor->flushParameterChanges();
        setChainPositions (*processor, { 0, 0, 1, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 3 });

        auto limiter = createModulePanel (8, *processor, false);
        auto gate = createModulePanel (14, *processor, false);

        // Left loud, right quiet: a stereo pair of meters must differ.
        juce::AudioBuffer<float> buffer (channels.count, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < 40; ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                // The phase counts on across blocks, so the sine has no jump at a block's edge
                // that could disturb the levels.
                const auto s = std::sin (0.13f * (float) (b * 512 + i));
                // 0.8 against 0.05 is a factor of 16, about 24 dB, so stereo meters cannot match
                // by accident.
                for (int ch = 0; ch < channels.count; ++ch)
                    buffer.setSample (ch, i, (ch == 0 ? 0.8f : 0.05f) * s);
            }
            processor->processBlock (buffer, midi);
        }

        auto& l = dynamic_cast<ModuleLimiterComponent&> (*limiter);
        auto& g = dynamic_cast<ModuleGate&> (*gate);
        l.refreshMeters();
        g.refreshMeters();
        // Only the input and output pairs are compared. The reduction pair can be equal in stereo
        // too, for instance when neither side is reduced.
        for (const auto& [left, right] : { std::pair { 0, 1 }, { 4, 5 } })
            EXPECT_EQ (l.meters[(size_t) left].getLevel() == l.meters[(size_t) right].getLevel(), channels.repeated)
                << left;
        EXPECT_EQ (g.outputLeft.getLevel() == g.outputRight.getLevel(), channels.repeated);
        // Two silent meters are equal as well, so the repeated cases need proof that signal
        // reached the panel.
        EXPECT_GT (g.outputLeft.getLevel(), 0.5f);
    }
}

TEST (DynamicsPanels, DeesserAndShaperMetersFollowTheirModelsAndRestWhenOff)
{
    PanelFixture<ModuleDeesser> d (4);
    // Built on the de-esser fixture's processor, so one run of audio feeds both models and both
    // panels can be checked against the same core.
    auto shaperPanel = createModulePanel (2, *d.processor, false);
    auto& shaper = dynamic_cast<ModuleTransientDesigner&> (*shaperPanel);
    setChainPositions (*d.processor, { 0, 0, 1, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    d.set (ModuleDeesser::statusParameter, 1.0f);
    d.set (ModuleDeesser::thresholdParameter, 0.2f);
    d.set (ModuleTransientDesigner::statusParameter, 1.0f);
    d.set (ModuleTransientDesigner::attackParameter, 1.0f);

    d.play (0.7f, 40, 6000.0f);
    d.panel.refreshMeters();
    shaper.refreshMeters();
    const auto& core = d.processor->getCaptureHost().getCore();
    // The de-esser reports a single gain, which is why its right meter has to equal the left one.
    EXPECT_EQ (d.panel.reductionLeft.getLevel(), gainReductionMeterValue (core.deesser.getReportedGain()));
    EXPECT_EQ (d.panel.reductionRight.getLevel(), d.panel.reductionLeft.getLevel());
    EXPECT_GT (d.panel.reductionLeft.getLevel(), 0.0f);
    const auto gain = ModuleTransientDesigner::meteredGain (core.transientDesigner.getHeldAttackEnvelope(),
                                                            core.transientDesigner.getAttackAmount(),
                                                            core.transientDesigner.getSustainTerm());
    // Boost and cut have separate meters, each scaled to 20 dB: a gain of 7 lights 0.35 of the
    // boost pair and leaves the cut at 0, and a negative gain does the reverse.
    EXPECT_EQ (shaper.meters[0].getLevel(), gain > 0 ? gain / 20.0f : 0.0f);
    EXPECT_EQ (shaper.meters[1].getLevel(), shaper.meters[0].getLevel());
    EXPECT_EQ (shaper.meters[2].getLevel(), gain < 0 ? -gain / 20.0f : 0.0f);

    d.set (ModuleDeesser::statusParameter, 0.0f);
    d.set (ModuleTransientDesigner::statusParameter, 0.0f);
    d.panel.refreshMeters();
    shaper.refreshMeters();
    EXPECT_EQ (d.panel.reductionLeft.getLevel(), 0.0f);
    for (auto& meter : shaper.meters)
        EXPECT_EQ (meter.getLevel(), 0.0f);
}

// The gain is envelope x amount + sustain, held within 20 dB either way: 0.5 x 10 + 2 = 7, while 1
// x 30 is cut to 20 and 2 x -20 to -20. A NaN envelope gives 0, so it cannot reach the meters.
TEST (ModuleTransientDesigner, MeteredGainSplitsIntoBoostAndCut)
{
    struct Case
    {
        double envelope, amount, sustain;
        float gain;
    };
    for (const auto& c :
         { Case { 0.5, 10.0, 2.0, 7.0f }, Case { 1.0, 30.0, 0.0, 20.0f }, Case { 0.0, 5.0, -8.0, -8.0f },
           Case { 2.0, -20.0, 0.0, -20.0f }, Case { 0.0, 0.0, 0.0, 0.0f }, Case { nan, 1.0, 0.0, 0.0f } })
        EXPECT_EQ (ModuleTransientDesigner::meteredGain (c.envelope, c.amount, c.sustain), c.gain) << c.envelope;
}

//==============================================================================
TEST (DynamicsPanels, ValueTextsAtTheEndsAndDefaults)
{
    struct Case
    {
        ModuleType type;
        int parameter;
        float value;
        const char* text;
    };
    // Some scales are bent: parameter 232 ends at 500 Hz yet reads 50 Hz at its middle, where a
    // straight scale would be near 250. The middle rows catch a wrong curve that the end rows
    // would miss.
    const Case cases[] = {
        { 14, 227, 0.0f, "0.01 ms" },
        { 14, 227, 1.0f, "1000.00 ms" },
        { 14, 228, 0.0562249f, "14.62 ms" },
        { 14, 229, 0.0499981f, "234.38 ms" },
        { 14, 230, 0.9f, "-6.1 dB" },
        { 14, 230, 1.0f, "0.0 dB" },
        { 14, 231, 0.0f, "0.0 dB" },
        { 14, 231, 1.0f, "100.0 dB" },
        { 14, 232, 0.5f, "50 Hz" },
        { 14, 232, 0.25f, "18 Hz" },
        { 14, 232, 1.0f, "500 Hz" },
        { 4, 61, 0.5f, "0.0 dB" },
        { 4, 62, 1.0f, "0.0 dB" },
        { 4, 63, 1.0f, "100 %" },
        { 4, 63, 0.5f, "50 %" },
        { 4, 64, 0.361702f, "3978 Hz" },
        { 4, 64, 0.0f, "600 Hz" },
        { 4, 64, 1.0f, "10000 Hz" },
        { 2, 54, 0.0f, "-20.0 dB" },
        { 2, 55, 1.0f, "15.0 dB" },
        { 2, 56, 0.5f, "0.0 dB" },
        { 2, 58, 0.0f, "30 Hz" },
        { 2, 58, 1.0f, "5000 Hz" },
    };
    for (const auto& c : cases)
    {
        auto processor = makePreparedProcessor();
        auto panel = createModulePanel (c.type, *processor, false);
        // The knob bound to the parameter is the one a probe value moves.
        processor->getParameters()[c.parameter]->setValueNotifyingHost (0.123f);
        // Finding the knob by its movement tests the wiring from parameter to knob as well as the
        // text. It works as long as no other knob happens to stand at 0.123, since the last match
        // wins.
        Sorvik::juce_ext::FilmStripKnob* bound = nullptr;
        for (auto* child : panel->getChildren())
            if (auto* knob = dynamic_cast<Sorvik::juce_ext::FilmStripKnob*> (child))
                if (std::abs (knob->getValue() - 0.123) < 1e-6)
                    bound = knob;
        ASSERT_NE (bound, nullptr) << c.parameter;
        processor->getParameters()[c.parameter]->setValueNotifyingHost (c.value);
        // Read straight after the parameter is set, with no refresh or message loop here, so the
        // label has to follow the knob's change at once.
        const auto text = bound->getValueLabel()->getText();
        EXPECT_EQ (text, juce::String (c.text)) << c.type << " " << c.parameter << " at " << c.value;
    }
}
} // namespace

namespace
{
//==============================================================================
TEST (DynamicsPanels, SelectorsWriteTheirValuesReadThemBackAndKeepAPendingPick)
{
    PanelFixture<ModuleDeesser> f (4);
    auto shaperPanel = createModulePanel (2, *f.processor, false);
    auto& shaper = dynamic_cast<ModuleTransientDesigner&> (*shaperPanel);

    struct Selector
    {
        const char* what;
        // The box holds the choice and the button shows its text. Both are references into the two
        // panels, which therefore have to outlive this table.
        juce::ComboBox& box;
        Sorvik::juce_ext::ModuleTextButton& button;
        int parameter;
        const char* first;
        const char* second;
    };
    const Selector selectors[] = {
        { "de-esser filter", f.panel.filterSelector, f.panel.filterButton, 67, "HP", "BP" },
        { "de-esser mode", f.panel.modeSelector, f.panel.modeButton, 66, "Split", "Wideband" },
        { "shaper filter", shaper.filterSelector, shaper.filterButton, 60, "HP", "BP" },
    };
    const auto refresh = [&]
    {
        f.panel.refreshState();
        shaper.refreshState();
    };

    for (const auto& s : selectors)
    {
        // Read back from stored values.
        for (const auto& [stored, text] :
             { std::pair { 0.0f, s.first }, { 0.49f, s.first }, { 0.5f, s.second }, { 1.0f, s.second } })
        {
            f.set (s.parameter, stored);
            refresh();
            EXPECT_EQ (s.button.getButtonText(), juce::String (text)) << s.what << " " << stored;
        }

        // A pick: pending until the asynchronous change arrives; a refresh in between keeps it.
        f.set (s.parameter, 0.75f);
        refresh();
        // The parameter holds 0.75, the second item, while the box is set to the first and its
        // notification still waits in the queue. A refresh that copied the parameter into the box
        // now would throw the user's pick away before it was written.
        s.box.setSelectedId (1, juce::sendNotificationAsync);
        refresh();
        EXPECT_EQ (s.box.getSelectedId(), 1) << s.what;
        EXPECT_EQ (f.value (s.parameter), 0.75f) << s.what;
        // Delivers the waiting notification, and only then may the parameter change to 0.25.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
        EXPECT_EQ (f.value (s.parameter), 0.25f) << s.what;
        refresh();
        EXPECT_EQ (s.button.getButtonText(), juce::String (s.first)) << s.what;

        // The synchronous form has to write before the call returns, so no message loop is needed.
        s.box.setSelectedId (2, juce::sendNotificationSync);
        EXPECT_EQ (f.value (s.parameter), 0.75f) << s.what;
    }

    PanelFixture<ModuleDeesser> preview (4, true);
    // The preview spells the filter out, while the live panel shows the short "HP" for the same
    // item.
    EXPECT_EQ (preview.panel.filterButton.getButtonText(), "Highpass");
    EXPECT_EQ (preview.panel.modeButton.getButtonText(), "Split");
    EXPECT_FALSE (preview.panel.statusButton.getToggleState());
    auto shaperPreview = createModulePanel (2, *preview.processor, true);
    EXPECT_EQ (dynamic_cast<ModuleTransientDesigner&> (*shaperPreview).filterButton.getButtonText(), "Highpass");
}

TEST (ModuleTransientDesigner, OnlyTheUsersHandOnTheSidechainFrequencySwitchesTheSidechainOn)
{
    PanelFixture<ModuleTransientDesigner> f (2);
    auto& knob = f.panel.sidechainFrequencyKnob;
    const auto sidechain = ModuleTransientDesigner::sidechainOnParameter;

    // Counts gestures as well as values, because a host records a change made by hand between a
    // begin and an end. The empty value callback is there because the interface demands it.
    struct Gestures : juce::AudioProcessorParameter::Listener
    {
        void parameterValueChanged (int, float) override
        {
        }
        void parameterGestureChanged (int, bool starting) override
        {
            (starting ? begun : ended)++;
        }
        int begun = 0, ended = 0;
    } gestures;
    f.parameter (sidechain).addListener (&gestures);

    // Automation, a preset load and undo reach the knob through its attachment: the switch stays off.
    f.set (sidechain, 0.0f);
    f.set (ModuleTransientDesigner::sidechainFrequencyParameter, 0.7f);
    EXPECT_EQ (f.value (sidechain), 0.0f);
    // A copy of the current program that differs only in the sidechain frequency, so nothing else
    // in the preset can explain a change of the switch.
    Sorvik::Program preset (f.processor->getCurrentProgramObject());
    preset.setValue (ModuleTransientDesigner::sidechainFrequencyParameter, 0.2f);
    f.processor->loadProgram (preset);
    f.processor->flushParameterChanges();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    // Shows that the preset really reached the knob; otherwise the untouched switch would prove
    // nothing.
    EXPECT_NEAR (knob.getValue(), 0.2, 1e-6);
    EXPECT_EQ (f.value (sidechain), 0.0f);

    // A drag with the mouse: switched on, in one gesture.
    const auto at = juce::Point<float> (10.0f, 40.0f);
    // Positions are in the knob's own coordinates, and every event carries the same press position
    // and time, so the three calls form one drag of 60 pixels upwards.
    const auto event = [&] (juce::Point<float> p, juce::int64 t)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &knob, &knob, juce::Time (t), at, juce::Time (1000), 1, true);
    };
    knob.mouseDown (event (at, 1000));
    knob.mouseDrag (event (at.translated (0.0f, -60.0f), 1100));
    knob.mouseUp (event (at.translated (0.0f, -60.0f), 1200));
    EXPECT_EQ (f.value (sidechain), 1.0f);
    // The listener has been counting since before the automation part, so exactly one begin and
    // one end also proves that automation and the preset opened no gesture.
    EXPECT_EQ (gestures.begun, 1);
    EXPECT_EQ (gestures.ended, 1);

    // Typed into the value label: the user's too.
    f.set (sidechain, 0.0f);
    f.panel.sidechainFrequencyValue.showEditor();
    if (auto* editor = f.panel.sidechainFrequencyValue.getCurrentTextEditor())
        editor->setText ("1000", false);
    // The false keeps the typed text; true would discard it. If no editor had opened, the text
    // would stay unchanged and the check below would fail.
    f.panel.sidechainFrequencyValue.hideEditor (false);
    EXPECT_EQ (f.value (sidechain), 1.0f);

    // Already on: nothing more is written.
    const auto begun = gestures.begun;
    // The user's hand again, but with the switch already on. A second write would put a needless
    // gesture into the host's automation.
    knob.setValueFromUser (0.1);
    EXPECT_EQ (gestures.begun, begun);
    // The listener is a local object destroyed before the fixture, so the parameter must let go of
    // it first.
    f.parameter (sidechain).removeListener (&gestures);
}

//==============================================================================
TEST (ModuleDeesser, TheListenVeilDarkensAllButThreeWindowsAndFollowsResizes)
{
    PanelFixture<ModuleDeesser> f (4);
    auto& p = f.panel;

    // The panel's own width, twice that, and about three quarters. The height keeps the 415 to 229
    // ratio, so 172 gives 312.
    for (const auto width : { 229, 458, 172 })
    {
        p.setSize (width, (int) std::lround (width * 415.0 / 229.0));
        const auto& overlay = p.getListenOverlay();
        ASSERT_TRUE (overlay.isValid());
        // The veil is held at four times the panel's size, 916 x 1660 for 229 x 415, so panel
        // points are multiplied by 4 before its pixels are read.
        EXPECT_EQ (overlay.getWidth(), 4 * p.getWidth());
        EXPECT_EQ (overlay.getHeight(), 4 * p.getHeight());

        const auto windows = p.getOverlayWindows();
        EXPECT_TRUE (windows[0].contains (p.frequencyKnob.getBoundsInParent().getCentre()));
        EXPECT_TRUE (windows[0].contains (p.frequencyCaption.getBounds().getCentre()));
        EXPECT_TRUE (windows[1].contains (p.filterButton.getBounds().getCentre()));
        EXPECT_TRUE (windows[2].contains (p.listenButton.getBoundsInParent().getCentre()));

        // Veil at 0x99 outside, clear in a window's middle, fading at its edge.
        const auto alphaAt = [&] (juce::Point<int> panelPoint)
        { return overlay.getPixelAt (panelPoint.x * 4, panelPoint.y * 4).getAlpha(); };
        // 0x99 is 153, or 0.6 x 255. The mix and threshold knobs lie outside all three windows and
        // must get the full veil.
        EXPECT_EQ (alphaAt (p.mixKnob.getBoundsInParent().getCentre()), 0x99) << width;
        EXPECT_EQ (alphaAt (p.thresholdKnob.getBoundsInParent().getCentre()), 0x99) << width;
        for (const auto& w : windows)
        {
            // Clear in the middle when the window is wider than its two fades, lighter than the veil anyway.
            if (std::min (w.getWidth(), w.getHeight()) * 4 > 2 * 36 + 2)
                EXPECT_EQ (alphaAt (w.getCentre()), 0) << width;
            EXPECT_LT (alphaAt (w.getCentre()), 0x99) << width;
            // At the right edge (inside the panel for all three) the fade starts at the veil's own darkness and
            // halves its way in over 18 image pixels: (1 - 18 / 36) x 0.6 x 255 = 76.5, rounded.
            const auto right = w.getRight() * 4 - 1, y = w.getCentreY() * 4;
            EXPECT_EQ (overlay.getPixelAt (right, y).getAlpha(), 0x99) << width;
            EXPECT_EQ (overlay.getPixelAt (right - 18, y).getAlpha(), 77) << width;
            EXPECT_EQ (overlay.getPixelAt (right + 1, y).getAlpha(), 0x99) << width;
        }
    }

    // Drawn only while listening.
    p.setSize (229, 415);
    const auto probe = p.mixKnob.getBoundsInParent().getCentre();
    for (const auto listen : { false, true })
    {
        f.set (ModuleDeesser::listenParameter, listen ? 1.0f : 0.0f);
        // The snapshot contains the panel with its children and whatever is drawn over them, while
        // the plain image below comes from paint alone. At scale 1 both have the same pixel grid.
        const auto image = p.createComponentSnapshot (p.getLocalBounds(), true, 1.0f);
        const auto plain = [&]
        {
            juce::Image i (juce::Image::ARGB, 229, 415, true);
            juce::Graphics g (i);
            p.paint (g);
            return i;
        }();
        // The point is moved away from the knob's centre, because a child drawn there would appear
        // in the snapshot but not in the plain image and spoil the comparison.
        const auto drawn = image.getPixelAt (probe.x + 20, probe.y - 40);
        const auto under = plain.getPixelAt (probe.x + 20, probe.y - 40);
        // One check covers both directions: with listening off the pixel must not be darker than
        // the plain one, with it on it must be, by more than 0.01.
        EXPECT_EQ (drawn.getBrightness() < under.getBrightness() - 0.01f, listen) << listen;
    }
}
} // namespace
