// The clipper panel: meters, the analyser's view selection, value labels and the red over-range output.

#include "kr_player/editor/panels/PanelTestSupport.h"

#include "editor/panels/ModulePanelHelpers.h"
#include "editor/panels/dynamics/ModuleClipper.h"

#include <limits>

namespace
{
using namespace kestrune::test;

TEST (ModuleClipper, ReductionMetersStopAtFullAndOutputMetersGoOverRange)
{
    struct Case
    {
        double reductionDecibels;
        float level;
    };
    // The expected level is decibels / 30 held to 0..1, so 15 gives 0.5 and 45 stays at 1. A
    // negative or NaN reduction must read as an empty meter.
    for (const auto& c : { Case { 0.0, 0.0f }, Case { 15.0, 0.5f }, Case { 30.0, 1.0f }, Case { 45.0, 1.0f },
                           Case { -3.0, 0.0f }, Case { std::numeric_limits<double>::quiet_NaN(), 0.0f } })
        EXPECT_EQ (ModuleClipper::reductionMeterValue (c.reductionDecibels), c.level) << c.reductionDecibels;

    struct Output
    {
        double peak;
        float level;
    };
    // The level is 1 + dB / 30 with a floor at 0: a peak of 0.1 is -20 dB and gives 1/3, while
    // 0.01 is -40 dB and would give -1/3, so it rests at 0. There is no cap at the top, as the 1.5
    // below shows.
    for (const auto& c : { Output { 1.0, 1.0f }, Output { 0.1, 1.0f / 3.0f }, Output { 0.01, 0.0f } })
        EXPECT_NEAR (ModulePanelHelpers::levelMeterValue (c.peak), c.level, 1e-6) << c.peak;
    EXPECT_GT (ModulePanelHelpers::levelMeterValue (1.5), 1.0f);
}

TEST (ModuleClipper, AHotSineFillsTheOutputMetersRedAndMonoRepeatsChannelOne)
{
    for (const auto& channels : meterChannelCases)
    {
        SCOPED_TRACE (std::string (channels.routing) + " " + std::to_string (channels.count));
        PanelFixture<ModuleClipper> f (9, false, channels.count);
        f.processor->setProgramAttribute ("Routing", channels.routing);
        setChainPositions (*f.processor, { 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0 });
        f.set (ModuleClipper::statusParameter, 1.0f);
        f.set (ModuleClipper::ceilingParameter, 0.5f); // -18 dB
        f.set (ModuleClipper::outputParameter, 1.0f);  // +36 dB after the clip

        // Different levels per channel: left hot, right quiet.
        f.playUnequal (0.9f, 0.02f);
        auto& p = f.panel;
        p.refreshMeters();
        EXPECT_GT (p.meters[0].getLevel(), 0.1f);
        EXPECT_LE (p.meters[0].getLevel(), 1.0f);
        EXPECT_GT (p.meters[2].getLevel(), 1.0f) << "the output is not capped";
        // Checked in both directions: with repeated set the second meter must equal the first,
        // otherwise the unequal input must make them differ.
        EXPECT_EQ (p.meters[1].getLevel() == p.meters[0].getLevel(), channels.repeated);

        // The meter draws the whole bar red.
        p.meters[2].setSize (3, 207);
        const auto image = p.meters[2].createComponentSnapshot (p.meters[2].getLocalBounds());
        EXPECT_EQ (image.getPixelAt (1, 2), juce::Colours::red);
        EXPECT_EQ (image.getPixelAt (1, 200), juce::Colours::red);

        // No audio is played after switching off, so the zeros come from the refresh reading the
        // status, not from a signal fading out.
        f.set (ModuleClipper::statusParameter, 0.0f);
        p.refreshMeters();
        for (auto& meter : p.meters)
            EXPECT_EQ (meter.getLevel(), 0.0f);
    }
}

TEST (ModuleClipper, SwitchAndTitlePointTheAnalyserAtTheClipper)
{
    struct Case
    {
        const char* what;
        const char* before; // ShowSpectrum, Limiter, Clipper, Gate
        const char* action;
        const char* after;
    };
    // Switching on, or clicking the title of an enabled clipper, leaves only the clipper's digit
    // set. Switching off while followed adds the spectrum and keeps the clipper's digit; while the
    // limiter is followed it changes nothing.
    const Case cases[] = {
        { "on from the spectrum", "1100", "on", "0010" },
        { "off while followed", "0010", "off", "1010" },
        { "off while the limiter is followed", "0100", "off", "0100" },
        { "title from the limiter", "0100", "click", "0010" },
        { "title from the spectrum", "1000", "click", "0010" },
        { "title while followed", "0010", "click", "0010" },
        { "title while off", "1100", "click off", "1100" },
    };
    for (const auto& c : cases)
    {
        PanelFixture<ModuleClipper> f (9);
        const std::string action = c.action;
        // The button toggles, so "off" has to start from 1 and "on" from 0.
        f.set (ModuleClipper::statusParameter, action == "click" || action == "off" ? 1.0f : 0.0f);
        f.setView (c.before[0] == '1', c.before[1] == '1', c.before[2] == '1', c.before[3] == '1');
        if (action == "click" || action == "click off")
            f.clickAt (f.panel.title);
        else
            f.panel.statusButton.triggerClick();
        // triggerClick only posts a message, so without running the loop the view would still be
        // the old one.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        EXPECT_EQ (f.view(), c.after) << c.what;
    }
}

TEST (ModuleClipper, CeilingAndOutputLabelsStayAndTheSoftnessLabelHides)
{
    PanelFixture<ModuleClipper> f (9);
    auto& p = f.panel;
    for (const auto& [value, text] : { std::pair { 0.0f, "-36.0 dB" }, { 1.0f, "0.0 dB" } })
    {
        f.set (ModuleClipper::ceilingParameter, value);
        p.refreshState();
        EXPECT_EQ (p.ceilingValue.getText(), juce::String (text));
    }
    f.set (ModuleClipper::outputParameter, 0.25f);
    EXPECT_EQ (p.outputValue.getText(), "0.0 dB");

    EXPECT_TRUE (p.ceilingValue.isVisible());
    EXPECT_TRUE (p.outputValue.isVisible());
    EXPECT_FALSE (p.softnessValue.isVisible());
    const auto exit = f.mouse ({ 5, 5 }, 0);
    p.ceilingKnob.mouseExit (exit.getEventRelativeTo (&p.ceilingKnob));
    p.softnessKnob.mouseExit (exit.getEventRelativeTo (&p.softnessKnob));
    EXPECT_TRUE (p.ceilingValue.isVisible());
    EXPECT_FALSE (p.softnessValue.isVisible());

    // At twice the size the softness label keeps its pixels, centred at (114, 312) scaled.
    p.setSize (458, 830);
    // The doubled centre is (228, 624); taking off half of 60 x 24 gives (198, 612).
    EXPECT_EQ (p.softnessValue.getBounds(), juce::Rectangle<int> (198, 612, 60, 24));
}
} // namespace
