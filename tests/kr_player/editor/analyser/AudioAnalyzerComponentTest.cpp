// The analyser area: which source it shows as modules come and go, what its selector reads, and the keys it
// writes, in order; menu choices; the sample rate it hands to its views.

#include "kr_player/editor/EditorFixture.h"

#include "editor/analyser/AudioAnalyzerComponent.h"

namespace
{
using namespace kestrune::test;

/** Records every session key written, in order. */
struct Area
{
    // With build false the area stays null, so a test can prepare positions and session keys first
    // and then create the area itself.
    explicit Area (bool build = true)
    {
        if (build)
            area = std::make_unique<AudioAnalyzerComponent> (*processor, "PresetInfo");
    }

    /** Switches a source (1 EQ 1 … 6 Gate) on and into the chain, or off. */
    void setAvailable (int id, bool available)
    {
        // Each row pairs a host parameter index with the attribute holding the chain position, and
        // id picks row id - 1. Nothing checks the range, so ids must stay within 1 to 6.
        const std::pair<int, const char*> sources[] = {
            { 1, "ModulePositionEq1" },      { 7, "ModulePositionEq2" },       { 144, "ModulePositionEq3" },
            { 12, "ModulePositionLimiter" }, { 140, "ModulePositionClipper" }, { 226, "ModulePositionGate" }
        };
        const auto& [status, position] = sources[id - 1];
        // Switching off touches the parameter alone, so a source that goes off keeps its place in
        // the chain.
        processor->getHostParameter (status)->setValueNotifyingHost (available ? 1.0f : 0.0f);
        // Position 0 stands for out of the chain. A source without a place gets 20 + id, so
        // sources placed here never collide: EQ 1 goes to 21, the gate to 26. A place already held
        // is kept.
        if (available && processor->getProgramAttribute (position).get<int>() == 0)
            processor->setProgramAttribute (position, 20 + id);
    }

    // Packs the five keys into one line, so a single comparison covers them and a failure prints
    // them together.
    std::string keys() const
    {
        const auto b = [this] (const char* key)
        {
            const auto& v = processor->getSessionMetadata (key);
            // A value that is not a boolean shows as ?, so a key stored as the number 1 can't pass
            // for true.
            return v.is_boolean() ? (v.get<bool>() ? "1" : "0") : "?";
        };
        return std::string ("spectrum ") + b ("ShowSpectrum") + " eq "
               + processor->getSessionMetadata ("AnalyzerEqControlIsMaster").dump() + " L" + b ("WaveformViewIsLimiter")
               + " C" + b ("WaveformViewIsClipper") + " G" + b ("WaveformViewIsGate");
    }

    // Must stay above area: members are destroyed in reverse order, and the area is built on a
    // reference to this processor.
    std::unique_ptr<KestruneProfilerAudioProcessor> processor = makePreparedProcessor();
    std::unique_ptr<AudioAnalyzerComponent> area;
};

TEST (AudioAnalyzerComponent, SourceSelectionFollowsTheChain)
{
    struct Case
    {
        const char* what;
        std::vector<int> availableAtOpen;   // sources on and in the chain when the area is built
        nlohmann::json showSpectrum, eq;    // the session before
        std::vector<int> changeToAvailable; // then these become the available ones, and a tick runs
        std::string label;
        bool labelAvailable;
        std::string keys;
    };

    // The stored EQ number is zero-based, so EQ 2 on screen is eq 1 here. In the last case, with
    // nothing available, the session's eq 3 and spectrum choice come back unchanged.
    const Case cases[] = {
        { "EQ 1 available opens on EQ 1 whatever the session held",
          { 1, 4 },
          true,
          1,
          { 1, 4 },
          "EQ 1",
          true,
          "spectrum 1 eq 0 L1 C0 G0" },
        { "only EQ 3", { 3 }, true, 1, { 3 }, "EQ 3", true, "spectrum 1 eq 2 L1 C0 G0" },
        { "an EQ switched on comes up", { 4 }, false, 0, { 2, 4 }, "EQ 2", true, "spectrum 1 eq 1 L1 C0 G0" },
        { "the shown EQ 1 leaves, EQ 3 takes over",
          { 1, 3, 4 },
          true,
          0,
          { 3, 4 },
          "EQ 3",
          true,
          "spectrum 1 eq 2 L1 C0 G0" },
        { "no EQ left: the limiter's history", { 1, 4 }, true, 0, { 4 }, "Limiter", true, "spectrum 0 eq 0 L1 C0 G0" },
        { "the limiter off: the clipper", { 4, 5 }, false, 0, { 5 }, "Clipper", true, "spectrum 0 eq 0 L0 C1 G0" },
        { "the limiter off, no clipper: the gate",
          { 4, 6 },
          false,
          0,
          { 6 },
          "Gate",
          true,
          "spectrum 0 eq 0 L0 C0 G1" },
        { "nothing available: VIEW, grey", {}, true, 3, {}, "VIEW", false, "spectrum 1 eq 3 L1 C0 G0" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        Area a (false);
        // Takes all six out of the chain first, so that only the sources a case names are
        // available when the area opens, whatever places a new processor gives them.
        for (const auto* position : { "ModulePositionEq1", "ModulePositionEq2", "ModulePositionEq3",
                                      "ModulePositionLimiter", "ModulePositionClipper", "ModulePositionGate" })
            a.processor->setProgramAttribute (position, 0);
        a.processor->setSessionMetadata ("ShowSpectrum", c.showSpectrum);
        a.processor->setSessionMetadata ("AnalyzerEqControlIsMaster", c.eq);
        for (const auto id : c.availableAtOpen)
            a.setAvailable (id, true);
        a.area = std::make_unique<AudioAnalyzerComponent> (*a.processor, "PresetInfo");

        // Sets all six on or off, so that a source available at opening but missing from the new
        // list really leaves.
        for (int id = 1; id <= 6; ++id)
            a.setAvailable (id, std::find (c.changeToAvailable.begin(), c.changeToAvailable.end(), id)
                                    != c.changeToAvailable.end());
        a.area->refreshState();

        EXPECT_EQ (a.area->sourceLabel.getText().toStdString(), c.label);
        EXPECT_EQ (a.area->sourceButton.getToggleState(), c.labelAvailable);
        EXPECT_EQ (a.area->sourceLabel.findColour (juce::Label::textColourId),
                   juce::Colour (c.labelAvailable ? 0xff956a53 : 0xff9f9fa2));
        EXPECT_EQ (a.keys(), c.keys);
        EXPECT_EQ (a.area->spectrumView.isVisible(), a.processor->getSessionMetadata ("ShowSpectrum") == true);
        EXPECT_EQ (a.area->waveformView.isVisible(), a.processor->getSessionMetadata ("ShowSpectrum") == false);
    }
}

TEST (AudioAnalyzerComponent, AMenuChoiceWritesItsKeysInOrder)
{
    Area a;
    a.setAvailable (5, true);
    a.area->refreshState();
    // The synchronous notification runs the box's change handler before this call returns, so the
    // keys can be read straight after it.
    a.area->sourceBox.setSelectedId (5, juce::sendNotificationSync);
    EXPECT_EQ (a.keys().substr (0, 9), "spectrum ");
    EXPECT_EQ (a.processor->getSessionMetadata ("ShowSpectrum"), false);
    EXPECT_EQ (a.processor->getSessionMetadata ("WaveformViewIsClipper"), true);
    EXPECT_EQ (a.processor->getSessionMetadata ("WaveformViewIsLimiter"), false);
    EXPECT_EQ (a.processor->getSessionMetadata ("WaveformViewIsGate"), false);
    EXPECT_EQ (a.area->sourceLabel.getText(), "Clipper");
}

TEST (AudioAnalyzerComponent, OnlyARealSampleRateReachesTheViewsAtTheNextTick)
{
    Area a;
    // The area only holds the rate here; refreshState() passes it on, which is why the view still
    // has its initial 44100 below.
    a.area->setSampleRate (96000.0f);
    EXPECT_FLOAT_EQ (a.area->spectrumView.getSampleRate(), 44100.0f) << "not before the tick";
    a.area->refreshState();
    EXPECT_FLOAT_EQ (a.area->spectrumView.getSampleRate(), 96000.0f);
    EXPECT_DOUBLE_EQ (a.area->waveformView.sampleRate, 96000.0);

    // Each bad rate must be dropped, leaving the 96000 from above in place. NaN matters as its own
    // case because a check such as rate <= 0 is false for it and would let it through.
    for (const auto bad : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        a.area->setSampleRate (bad);
        a.area->refreshState();
        EXPECT_FLOAT_EQ (a.area->spectrumView.getSampleRate(), 96000.0f);
    }
}
} // namespace
