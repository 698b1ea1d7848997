// The panels beside running audio: the meters strip refreshing, its readouts being reset and impulse responses
// and preamp models being chosen take no lock and allocate nothing on the audio thread.

#include "EditorFixture.h"

#include "AudioThreadWitness.h"
#include "panels/ModuleDelayDefaultComponent.h"
#include "panels/ModuleMetersAndLevels.h"
#include "panels/ModulePreamps.h"
#include "panels/ModuleReverbDefaultComponent.h"

namespace
{
using namespace kestrune::test;

TEST (ModulePanelsRealTime, MetersResetsAndModelChoicesTakeNoLockOnTheAudioThread)
{
    constexpr int blockSize = 256;
    juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getParentDirectory().setAsCurrentWorkingDirectory();
    auto processor = makePreparedProcessor (48000.0, blockSize);
    ModuleMetersAndLevels strip (*processor, "ModuleMetersAndLevels");
    ModulePreamps preamp (*processor, false, "ModulePreamps");
    ModuleDelayDefaultComponent delay (*processor, false, "Modules");
    ModuleReverbDefaultComponent reverb (*processor, false, "Modules");

    // Declared after the processor and panels, so it is destroyed before them.
    AudioThreadWitness audio (*processor, blockSize, 0.75f);

    for (int cycle = 0; cycle < 60; ++cycle)
    {
        strip.refreshMeters();
        strip.refreshState();
        // The two indexes stay one apart: cycle 3 clicks peak readout 3 and RMS readout 0.
        strip.peakReadouts[(size_t) (cycle % 4)].triggerClick();
        strip.rmsReadouts[(size_t) ((cycle + 1) % 4)].triggerClick();
        preamp.chooseItem (ModulePreamps::defaultItem);
        // Steps of two and three repeat every six cycles, so both delay actions meet both reverb
        // actions.
        cycle % 2 == 0 ? delay.nextType() : delay.nextUnit();
        cycle % 3 == 0 ? reverb.stepModelVariant (true) : reverb.stepType (true);
        // Lets messages posted by the clicks and choices run before the next cycle.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    }

    // Runs after the last choice, so its effect also meets the audio thread.
    audio.runBlocks (16);
    audio.stop();

    // More than the 16 blocks above means audio also ran beside the panel changes.
    EXPECT_GT (audio.blocks(), 16);
    EXPECT_EQ (audio.locks, 0u) << "locks taken on the audio thread";
    EXPECT_EQ (audio.allocations, 0u) << "heap operations on the audio thread";
}
} // namespace
