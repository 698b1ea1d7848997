// The panels beside running audio: the meters strip refreshing, its readouts being reset, impulse responses,
// preamp and compressor models being chosen, and the dynamics panels refreshing while their knobs are dragged
// take no lock and allocate nothing on the audio thread.

#include "EditorFixture.h"

#include "AudioThreadWitness.h"
#include "editor/panels/LabelledKnob.h"
#include "editor/panels/ModuleMetersAndLevels.h"
#include "editor/panels/ModulePreamps.h"
#include "editor/panels/dynamics/ModuleClipper.h"
#include "editor/panels/dynamics/ModuleCompressors.h"
#include "editor/panels/dynamics/ModuleDeesser.h"
#include "editor/panels/dynamics/ModuleGate.h"
#include "editor/panels/dynamics/ModuleLimiterComponent.h"
#include "editor/panels/dynamics/ModuleTransientDesigner.h"
#include "editor/panels/effects/ModuleDelayDefaultComponent.h"
#include "editor/panels/effects/ModuleReverbDefaultComponent.h"

namespace
{
using namespace kestrune::test;

/** Lets the audio run a little longer, stops it and checks what it counted. */
void expectNeitherLocksNorAllocations (AudioThreadWitness& audio)
{
    // These blocks run after the panels' last action, so its late effects on the audio thread are
    // counted too.
    audio.runBlocks (16);
    audio.stop();

    // Zero counts would prove nothing if no audio had run, so the number of processed blocks is
    // checked first.
    EXPECT_GT (audio.blocks(), 16);
    EXPECT_EQ (audio.locks, 0u) << "locks taken on the audio thread";
    EXPECT_EQ (audio.allocations, 0u) << "heap operations on the audio thread";
}

// The message thread works the panels while the witness plays the same processor on its own
// thread. Any lock or heap operation their actions cause there shows up in the final counts.
TEST (ModulePanelsRealTime, MetersResetsAndModelChoicesTakeNoLockOnTheAudioThread)
{
    constexpr int blockSize = 256;
    // Relative paths resolve from here on against the folder that holds the resource archives. The
    // setting applies to the whole process, so it is made before the processor and panels are
    // built.
    juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getParentDirectory().setAsCurrentWorkingDirectory();
    auto processor = makePreparedProcessor (48000.0, blockSize);
    ModuleMetersAndLevels strip (*processor, "ModuleMetersAndLevels");
    ModulePreamps preamp (*processor, false, "ModulePreamps");
    ModuleDelayDefaultComponent delay (*processor, false, "Modules");
    ModuleReverbDefaultComponent reverb (*processor, false, "Modules");

    // Created after the panels, so their construction is not part of the measured run, and
    // destroyed before them and the processor because it is declared last.
    AudioThreadWitness audio (*processor, blockSize, 0.75f);

    for (int cycle = 0; cycle < 60; ++cycle)
    {
        strip.refreshMeters();
        strip.refreshState();
        // The peak and RMS indices are one apart, so a cycle resets two different channels: cycle
        // 3 takes peak 3 and RMS 0. Over 60 cycles each of the four indices comes up 15 times in
        // both groups.
        strip.peakReadouts[(size_t) (cycle % 4)].triggerClick();
        strip.rmsReadouts[(size_t) ((cycle + 1) % 4)].triggerClick();
        preamp.chooseItem (ModulePreamps::defaultItem);
        // Even cycles step the delay's type and odd ones its unit. The reverb below steps its
        // variant in every third cycle and its type in the other two, so the combinations repeat
        // only after six cycles.
        cycle % 2 == 0 ? delay.nextType() : delay.nextUnit();
        cycle % 3 == 0 ? reverb.stepModelVariant (true) : reverb.stepType (true);
        // Gives pending messages about 5 ms to be delivered, and the audio thread time to overlap
        // with this cycle's changes.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    expectNeitherLocksNorAllocations (audio);
}

/** A vertical drag of the knob by the user's mouse, in one gesture. */
void dragKnob (juce::Slider& knob, float distance, juce::int64 time)
{
    const auto at = juce::Point<float> (10.0f, 40.0f);
    // Each event carries the same press point and press time, the left button and the moved flag,
    // so the slider sees one continuous gesture.
    const auto event = [&] (juce::Point<float> p, juce::int64 t)
    {
        return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), p,
                                 juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier), 1.0f, 0.0f, 0.0f, 0.0f,
                                 0.0f, &knob, &knob, juce::Time (t), at, juce::Time (time), 1, true);
    };
    knob.mouseDown (event (at, time));
    // Y grows downwards, so a positive distance drags up: 40 takes y from 40 to 20 and then 0,
    // while -40 takes it to 60 and then 80.
    knob.mouseDrag (event (at.translated (0.0f, -distance / 2), time + 20));
    knob.mouseDrag (event (at.translated (0.0f, -distance), time + 40));
    knob.mouseUp (event (at.translated (0.0f, -distance), time + 60));
}

/** A processor with these modules in the chain and switched on, playing on a counted audio thread. */
std::unique_ptr<KestruneProfilerAudioProcessor> chainOf (const std::vector<int>& positions,
                                                         std::initializer_list<int> switches)
{
    auto processor = makePreparedProcessor (48000.0, 256);
    // Each entry's index selects a module, its value is the place in the chain, and 0 leaves the
    // module out. The compressor test puts index 3 first, index 9 second and index 11 third.
    setChainPositions (*processor, positions);
    for (const auto index : switches)
        processor->getParameters()[index]->setValueNotifyingHost (1.0f);
    processor->flushParameterChanges();
    // No audio is running yet. Each caller builds its panels on the returned processor and then
    // starts an AudioThreadWitness.
    return processor;
}

TEST (ModulePanelsRealTime, CompressorViewsRefreshingAndModelChangesTakeNoLockOnTheAudioThread)
{
    // Both compressors and the clipper, squeezing a loud signal.
    auto processor = chainOf ({ 0, 0, 0, 1, 0, 0, 0, 0, 0, 2, 0, 3, 0, 0, 0 }, { 3, 140, 168 });
    // Parameter values are normalised, so 0 is the start of each threshold's range.
    for (const auto threshold : { 43, 170 })
        processor->getParameters()[threshold]->setValueNotifyingHost (0.0f);
    processor->setProgramAttribute ("CaptraCompressorDescription", "Raw|1|1|1|1|1");
    ModuleCompressors first (*processor, false, false, "ModuleCompressors");
    ModuleCompressors second (*processor, false, true, "ModuleCompressors");
    ModuleClipper clipper (*processor, false);
    juce::Component window;
    window.setSize (800, 500);
    for (auto* panel : std::initializer_list<juce::Component*> { &first, &second, &clipper })
        window.addAndMakeVisible (*panel);
    // Without a display the test still runs, but the panels then have no native window and do not
    // count as showing.
    if (hasDisplay())
        window.addToDesktop (0);

    AudioThreadWitness audio (*processor, 256, 0.9f);

    // The slot alternates every cycle and the model every three, so six cycles reach each pairing:
    // first VCA, second Captra, first FET, second VCA, first Captra, second FET. Sixty cycles
    // repeat that ten times.
    const int choices[] = { ModuleCompressors::vcaItem, ModuleCompressors::captraItem, ModuleCompressors::fetItem };
    for (int cycle = 0; cycle < 60; ++cycle)
    {
        for (auto* panel : { &first, &second })
        {
            panel->refreshState();
            panel->refreshMeters();
            // The three views are refreshed directly, whichever model is chosen, so the ones not
            // selected are exercised as well.
            for (auto* view :
                 std::initializer_list<ModuleCompressorView*> { &panel->fetView, &panel->vcaView, &panel->captraView })
                view->refreshMeters();
        }
        clipper.refreshMeters();
        clipper.refreshState();
        (cycle % 2 == 0 ? first : second).chooseItem (choices[cycle % 3]);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    expectNeitherLocksNorAllocations (audio);
    window.removeFromDesktop();
}

TEST (ModulePanelsRealTime, DynamicsPanelsRefreshingWhileTheirKnobsAreDraggedTakeNoLockOnTheAudioThread)
{
    // Shaper, de-esser, gate and limiter in the chain, all on.
    auto processor = chainOf ({ 0, 0, 1, 0, 2, 0, 0, 0, 4, 0, 0, 0, 0, 0, 3 }, { 4, 5, 12, 226 });
    ModuleLimiterComponent limiter (*processor, false, "Modules");
    ModuleGate gate (*processor, false, "ModuleGate");
    ModuleDeesser deesser (*processor, false, "ModuleDeesser");
    ModuleTransientDesigner shaper (*processor, false, "ModuleTransientShaper");
    const std::initializer_list<IdentifiableModule*> panels { &limiter, &gate, &deesser, &shaper };
    // Seven knobs against an alternating drag direction means each is dragged both ways: the first
    // goes up in cycle 0 and down in cycle 7.
    juce::Slider* knobs[] = { &limiter.thresholdKnob,        &limiter.ceilingKnob,   &gate.knobs[3]->knob,
                              &deesser.thresholdKnob,        &deesser.frequencyKnob, &shaper.attackKnob,
                              &shaper.sidechainFrequencyKnob };

    AudioThreadWitness audio (*processor, 256, 0.9f);

    for (int cycle = 0; cycle < 60; ++cycle)
    {
        for (auto* panel : panels)
        {
            panel->refreshMeters();
            panel->refreshState();
        }
        // A gesture spans 60 ms of event time and the next starts 100 ms after it, so they never
        // overlap: cycle 0 ends at 1060 and cycle 1 begins at 1100.
        dragKnob (*knobs[(size_t) cycle % std::size (knobs)], cycle % 2 == 0 ? 40.0f : -40.0f, 1000 + cycle * 100);
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    expectNeitherLocksNorAllocations (audio);
}
} // namespace
