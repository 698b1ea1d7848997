// The EQ panel: slope encoding both ways, section switches from the user's turns only, the title click that
// points the analyser at the EQ, and the preview.

#include "EditorFixture.h"

#include "editor/panels/ModuleCommonEq.h"

namespace
{
using namespace kestrune::test;

// Drives EQ panels on a prepared processor and checks what they write to parameters and session
// metadata, and what they show after reading these back. Changes go in two ways: through a control
// with synchronous notification, as a user's turn, or straight into the parameter, as a host or
// preset would. Where a display depends on stored state, refreshState has to run between the write
// and the check. Parameters are addressed by fixed positions in the processor's list, so
// reordering that list breaks these tests.
float value (KestruneProfilerAudioProcessor& processor, int index)
{
    return processor.getParameters()[index]->getValue();
}

TEST (ModuleCommonEq, SlopeChoicesAreWrittenAtTheirCentresAndReadBackForBothSelectors)
{
    struct Case
    {
        float stored;
        int index;
    };
    // (index + 0.5) / 9 written; trunc (9 v) read, 9 taken back to 8.
    const Case cases[] = { { 0.0f, 0 },        { 0.0555556f, 0 }, { 1.5f / 9.0f, 1 }, { 3.5f / 9.0f, 3 },
                           { 8.5f / 9.0f, 8 }, { 0.999f, 8 },     { 1.0f, 8 } };

    // 0.999 gives 9 * 0.999 = 8.991, cut to 8, while 1.0 gives exactly 9, one past the last slope,
    // and has to come back to 8.
    for (const auto& c : cases)
        EXPECT_EQ (ModuleCommonEq::slopeIndexForValue (c.stored), c.index) << c.stored;

    // Writing the centre of a slope's range keeps rounding from tipping it into a neighbour: index
    // 3 is stored as 3.5 / 9 = 0.3889, which reads back as 3.5 and is cut to 3.
    for (int index = 0; index < ModuleCommonEq::numSlopes; ++index)
        EXPECT_EQ (ModuleCommonEq::slopeIndexForValue (ModuleCommonEq::slopeValueForIndex (index)), index);
    EXPECT_NEAR (ModuleCommonEq::slopeValueForIndex (3), 0.3889f, 1e-4f);

    auto processor = makePreparedProcessor();
    ModuleCommonEq panel (*processor, false, "Module PreEq Default", ModuleCommonEq::EqParamsAndMetadata::forEq (0));
    // The button starts with a text of its own and takes the stored slope only at refreshState,
    // where the untouched parameter reads as index 0.
    EXPECT_EQ (panel.hpSlopeButton.getButtonText(), "12 dB") << "before the first refresh";
    panel.refreshState();
    EXPECT_EQ (panel.hpSlopeButton.getButtonText(), "6 dB");
    EXPECT_EQ (panel.lpSlopeButton.getButtonText(), "6 dB");

    for (auto [selector, slot] : { std::pair { &panel.hpSlopeSelector, 16 }, std::pair { &panel.lpSlopeSelector, 35 } })
    {
        // Each index differs from the one before it, starting from the 0 just refreshed, because a
        // combo box sends no change when its current item is selected again.
        for (const int index : { 3, 0, 8 })
        {
            selector->setSelectedItemIndex (index, juce::sendNotificationSync);
            EXPECT_FLOAT_EQ (value (*processor, slot), (index + 0.5f) / 9.0f) << slot;
            panel.refreshState();
            EXPECT_EQ (selector->getSelectedItemIndex(), index) << slot;
        }

        // A host can store the very top of the range, which no selector choice writes; it must
        // still show the last slope.
        processor->getParameters()[slot]->setValueNotifyingHost (1.0f);
        panel.refreshState();
        EXPECT_EQ (selector->getText(), "96 dB");
    }
}

TEST (ModuleCommonEq, UserTurnsSwitchSectionsOnButAutomationAndPresetLoadsNever)
{
    auto processor = makePreparedProcessor();
    ModuleCommonEq panel (*processor, false, "Module PostEq Default", ModuleCommonEq::EqParamsAndMetadata::forEq (1));
    // The EQ has to be on for the analyser checks below, since a turn on a switched-off EQ leaves
    // the metadata alone.
    processor->getParameters()[7]->setValueNotifyingHost (1.0f); // EQ2 on

    struct Case
    {
        ModuleCommonEq::Knob knob;
        int status; // the section switch, -1 for knobs that switch nothing
        const char* kind;
    };
    const Case cases[] = {
        { ModuleCommonEq::hpFrequency, 68, "HP frequency" },
        { ModuleCommonEq::lpFrequency, 87, "LP frequency" },
        { ModuleCommonEq::band1Gain, 72, "band 1 gain" },
        { ModuleCommonEq::band2Gain, 77, "band 2 gain" },
        { ModuleCommonEq::band3Gain, 82, "band 3 gain" },
        { ModuleCommonEq::band1Frequency, 72, "band frequency" },
        { ModuleCommonEq::band2Q, 77, "band Q" },
    };

    for (const auto& c : cases)
    {
        // The frequency and Q rows name the switch of their own band, so the test can see that it
        // stays off.
        const auto switches = c.knob != ModuleCommonEq::band1Frequency && c.knob != ModuleCommonEq::band2Q;
        auto* status = processor->getParameters()[c.status];
        // The inner number is a position in the panel's own index table, which in turn gives the
        // position in the processor's list; the high-pass frequency, for example, sits at table
        // position 3.
        auto* parameter = dynamic_cast<juce::AudioProcessorParameter*> (
            processor->getParameters()[panel.params.parameterIndices[c.knob == ModuleCommonEq::hpFrequency      ? 3
                                                                     : c.knob == ModuleCommonEq::lpFrequency    ? 22
                                                                     : c.knob == ModuleCommonEq::band1Gain      ? 8
                                                                     : c.knob == ModuleCommonEq::band2Gain      ? 13
                                                                     : c.knob == ModuleCommonEq::band3Gain      ? 18
                                                                     : c.knob == ModuleCommonEq::band1Frequency ? 7
                                                                                                                : 14]]);
        // Several rows share a switch, such as 72 for both the gain and the frequency of band 1,
        // so what an earlier row switched on has to be cleared first.
        status->setValueNotifyingHost (0.0f);

        // Automation, a preset load or undo: the change arrives through the attachment.
        parameter->setValueNotifyingHost (0.31f);
        EXPECT_EQ (status->getValue(), 0.0f) << c.kind;

        // The user's turn.
        processor->setSessionMetadata ("AnalyzerEqControlIsMaster", 0);
        // The slider must move away from the value just automated, as an unchanged value would
        // send no notification.
        panel.knobs[c.knob]->setValue (0.62, juce::sendNotificationSync);
        EXPECT_EQ (status->getValue(), switches ? 1.0f : 0.0f) << c.kind;
        EXPECT_EQ (processor->getSessionMetadata ("AnalyzerEqControlIsMaster"), nlohmann::json (1)) << c.kind;
    }

    // A switched-off EQ points nothing at itself.
    processor->getParameters()[7]->setValueNotifyingHost (0.0f);
    // Set back to 0 because the turns above left it at 1, which would hide whether this turn
    // writes it.
    processor->setSessionMetadata ("AnalyzerEqControlIsMaster", 0);
    panel.knobs[ModuleCommonEq::band1Q]->setValue (0.1, juce::sendNotificationSync);
    EXPECT_EQ (processor->getSessionMetadata ("AnalyzerEqControlIsMaster"), nlohmann::json (0));
}

TEST (ModuleCommonEq, TitleClickPointsTheAnalyserAtThisEqAndColoursTheTitle)
{
    auto processor = makePreparedProcessor();
    ModuleCommonEq panel (*processor, false, "Module PostEq Default", ModuleCommonEq::EqParamsAndMetadata::forEq (1));
    processor->getParameters()[7]->setValueNotifyingHost (1.0f);
    // All three values start opposite to what the click should leave, so each write shows.
    processor->setSessionMetadata ("AnalyzerEqControlIsMaster", 0);
    processor->setSessionMetadata ("ShowSpectrum", false);
    processor->setSessionMetadata ("AnalyzerShowEqControl", false);

    panel.titleClicked();
    EXPECT_EQ (processor->getSessionMetadata ("ShowSpectrum"), nlohmann::json (true));
    EXPECT_EQ (processor->getSessionMetadata ("AnalyzerEqControlIsMaster"), nlohmann::json (1));
    EXPECT_EQ (processor->getSessionMetadata ("AnalyzerShowEqControl"), nlohmann::json (true));
    // No refreshState comes in between, so the click itself has to recolour the title.
    EXPECT_EQ (panel.title.findColour (juce::Label::textColourId), juce::Colour (0xfff7953a));

    // Again: only the spectrum is asked for.
    processor->setSessionMetadata ("AnalyzerShowEqControl", false);
    // The analyser already points at this EQ, so the second click may raise the spectrum flag but
    // must leave the control flag at the false set here.
    processor->setSessionMetadata ("ShowSpectrum", false);
    panel.titleClicked();
    EXPECT_EQ (processor->getSessionMetadata ("ShowSpectrum"), nlohmann::json (true));
    EXPECT_EQ (processor->getSessionMetadata ("AnalyzerShowEqControl"), nlohmann::json (false));

    // Wrong-typed values read as their defaults (EQ 2, spectrum shown).
    processor->setSessionMetadata ("AnalyzerEqControlIsMaster", "two");
    processor->setSessionMetadata ("ShowSpectrum", 3);
    panel.refreshState();
    EXPECT_EQ (panel.title.findColour (juce::Label::textColourId), juce::Colour (0xfff7953a));

    // A preview shows its module off and writes nothing.
    ModuleCommonEq preview (*processor, true, "Module PreEq Default", ModuleCommonEq::EqParamsAndMetadata::forEq (0));
    // This preview stands for EQ index 0, so a click that did write would turn the 1 into 0.
    processor->setSessionMetadata ("AnalyzerEqControlIsMaster", 1);
    EXPECT_FALSE (preview.switches[ModuleCommonEq::moduleSwitch]->getToggleState());
    preview.titleClicked();
    EXPECT_EQ (processor->getSessionMetadata ("AnalyzerEqControlIsMaster"), nlohmann::json (1));
}
} // namespace
