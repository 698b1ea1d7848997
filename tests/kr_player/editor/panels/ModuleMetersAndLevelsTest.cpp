// The meters strip: ranges and layout with the global controls hidden and shown, readouts and resets, clip
// lights, the channel columns per routing, balance texts and which balance knob shows.

#include "EditorFixture.h"

#include "editor/panels/ModuleMetersAndLevels.h"

#include <atomic>
#include <thread>

namespace
{
using namespace kestrune::test;

// Feeds sine blocks through a prepared processor and checks what the meters strip shows after
// refreshMeters, next to its layout after refreshState and its balance texts. Signal levels travel
// from processBlock on the audio side to the processor's meters, and from there to the strip when
// it is refreshed, so a block has to run before a refresh can show anything new. Resets go the
// other way: a click leaves a request that the next block carries out. The last test runs the two
// sides on separate threads to check that handover.
void runBlocks (KestruneProfilerAudioProcessor& processor, float left, float right, int blocks = 8)
{
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    for (int b = 0; b < blocks; ++b)
    {
        // The buffer is refilled for each block because processBlock works in place. The sine
        // restarts at 0 each time and runs through 512 * 0.05 = 25.6 radians, about four cycles,
        // so each block comes very close to the full amplitude.
        for (int i = 0; i < 512; ++i)
        {
            const auto phase = std::sin (0.05f * (float) i);
            buffer.setSample (0, i, left * phase);
            buffer.setSample (1, i, right * phase);
        }
        processor.processBlock (buffer, midi);
    }
}

TEST (ModuleMetersAndLevels, BalanceTextsAcrossTheKnob)
{
    struct Case
    {
        float value;
        const char* stereo;
        const char* midSide;
    };
    const Case cases[] = {
        { 0.0f, "100% L | 0% R", "100% M | 0% S" },     { 0.25f, "100% L | 50% R", "100% M | 50% S" },
        { 0.5f, "100% L | 100% R", "100% M | 100% S" }, { 0.75f, "50% L | 100% R", "50% M | 100% S" },
        { 1.0f, "0% L | 100% R", "0% M | 100% S" },
    };

    // One side stays at 100% while the other rises or falls at twice the knob's rate: 0.25 gives
    // the right side 2 * 0.25 = 50%, and 0.75 gives the left side 2 * (1 - 0.75) = 50%.
    for (const auto& c : cases)
    {
        EXPECT_EQ (ModuleMetersAndLevels::balanceText (c.value, "L", "R"), c.stereo) << c.value;
        EXPECT_EQ (ModuleMetersAndLevels::balanceText (c.value, "M", "S"), c.midSide) << c.value;
    }
}

TEST (ModuleMetersAndLevels, GlobalControlsChangeRangeHeightsAndWhichBalanceKnobShows)
{
    auto processor = makePreparedProcessor();
    ModuleMetersAndLevels strip (*processor, "ModuleMetersAndLevels");
    auto* midSide = processor->getParameters()[120];

    struct Case
    {
        bool shown;
        float midSide;
        float range;
        int meterHeight, faderHeight;
        bool stereoKnob, midSideKnob;
        const char* switchText;
    };
    // Showing the global controls takes height from meters and faders and narrows the range from
    // 72 to 48. The mid/side parameter counts as on from 0.5, and its switch text follows it even
    // while both balance knobs are hidden.
    const Case cases[] = {
        { false, 0.0f, 72.0f, 340, 376, false, false, "L / R" },
        { true, 0.0f, 48.0f, 248, 262, true, false, "L / R" },
        { true, 0.5f, 48.0f, 248, 262, false, true, "M / S" },
        { false, 1.0f, 72.0f, 340, 376, false, false, "M / S" },
    };

    for (const auto& c : cases)
    {
        midSide->setValueNotifyingHost (c.midSide);
        processor->setSessionMetadata ("ShowGlobalControls", c.shown); // as a restored session would
        // Neither write above is expected to change the layout by itself; the refresh reads both
        // and lays the strip out again.
        strip.refreshState();
        EXPECT_EQ (strip.meterRange, c.range) << c.shown;
        EXPECT_EQ (strip.showGlobalControlsButton.getToggleState(), c.shown);
        EXPECT_EQ (strip.meters[0].getHeight(), c.meterHeight) << c.shown;
        EXPECT_EQ (strip.inputFader.getHeight(), c.faderHeight) << c.shown;
        EXPECT_EQ (strip.stereoBalanceKnob.isVisible(), c.stereoKnob) << c.shown << c.midSide;
        EXPECT_EQ (strip.midSideBalanceKnob.isVisible(), c.midSideKnob) << c.shown << c.midSide;
        EXPECT_EQ (strip.mixKnob.isVisible(), c.shown);
        EXPECT_EQ (strip.stereoLinkLabel.isVisible(), c.shown);
        EXPECT_EQ (strip.midSideSwitch.getButtonText(), c.switchText);
    }

    // The button writes the session value itself; a non-boolean reads as hidden.
    strip.showGlobalControlsButton.triggerClick();
    // triggerClick only posts a message, so the loop has to run before the click has any effect.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    EXPECT_EQ (processor->getSessionMetadata ("ShowGlobalControls"), nlohmann::json (true));
    processor->setSessionMetadata ("ShowGlobalControls", "yes");
    strip.refreshState();
    EXPECT_FALSE (strip.showGlobalControlsButton.getToggleState());
    EXPECT_EQ (strip.meterRange, 72.0f);
}

TEST (ModuleMetersAndLevels, ReadoutsResetOnSilenceAndClipLightsLatchAndClearInPairs)
{
    auto processor = makePreparedProcessor();
    ModuleMetersAndLevels strip (*processor, "ModuleMetersAndLevels");

    // The left peak of 2.0 lies above full scale and the right peak of 0.5 below it, so only one
    // input light may come on.
    runBlocks (*processor, 2.0f, 0.5f, 200); // a hot left channel: above 0 dBFS
    strip.refreshMeters();
    EXPECT_TRUE (strip.clipLights[ModuleMetersAndLevels::input1].lit);
    EXPECT_FALSE (strip.clipLights[ModuleMetersAndLevels::input2].lit);
    // A sine of amplitude 2 has an RMS of 2 / 1.414, about 1.41, which is still above full scale.
    EXPECT_GT (strip.meters[ModuleMetersAndLevels::input1].getLevel(), 1.0f) << "RMS above 0 dBFS draws red";
    // The peak is 20 * log10 (2) = 6.02 dB, shown with one decimal.
    EXPECT_EQ (strip.peakReadouts[ModuleMetersAndLevels::input1].getButtonText(),
               juce::String (20 * std::log10 (2.0f), 1));

    // The light stays lit after the signal falls, and one click puts out both of its side.
    runBlocks (*processor, 0.0f, 0.0f, 200);
    strip.refreshMeters();
    EXPECT_TRUE (strip.clipLights[ModuleMetersAndLevels::input1].lit);
    strip.clipLights[ModuleMetersAndLevels::input1].lit = true;
    // Lit by hand along with its neighbour and an output light, so the click can show that it
    // clears its own pair and nothing on the output side.
    strip.clipLights[ModuleMetersAndLevels::input2].lit = true;
    strip.clipLights[ModuleMetersAndLevels::output1].lit = true;
    // The event is built by hand and handed straight to mouseUp, so this click takes effect at
    // once, without the message loop.
    strip.clipLights[ModuleMetersAndLevels::input2].mouseUp ({ juce::Desktop::getInstance().getMainMouseSource(),
                                                               {},
                                                               {},
                                                               0,
                                                               0,
                                                               0,
                                                               0,
                                                               0,
                                                               &strip.clipLights[ModuleMetersAndLevels::input2],
                                                               &strip.clipLights[ModuleMetersAndLevels::input2],
                                                               juce::Time(),
                                                               {},
                                                               juce::Time(),
                                                               1,
                                                               false });
    EXPECT_FALSE (strip.clipLights[ModuleMetersAndLevels::input1].lit);
    EXPECT_FALSE (strip.clipLights[ModuleMetersAndLevels::input2].lit);
    EXPECT_TRUE (strip.clipLights[ModuleMetersAndLevels::output1].lit);

    // A click on input 2's peak readout resets both input peaks at the next block; RMS on silence as well.
    strip.peakReadouts[ModuleMetersAndLevels::input2].triggerClick();
    strip.rmsReadouts[ModuleMetersAndLevels::input1].triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    // A single silent block carries out the posted resets. Without it the old peak would still be
    // shown.
    runBlocks (*processor, 0.0f, 0.0f, 1);
    strip.refreshMeters();
    // Built by the same conversion as the readouts, so the test does not depend on how the library
    // spells minus infinity.
    const auto minusInfinity = juce::String (20.0f * std::log10 (0.0f), 1);
    EXPECT_EQ (strip.peakReadouts[ModuleMetersAndLevels::input1].getButtonText(), minusInfinity);
    EXPECT_EQ (strip.peakReadouts[ModuleMetersAndLevels::input2].getButtonText(), minusInfinity);
    // The output peak was not clicked and keeps its old value, which shows that the reset stays on
    // the input side.
    EXPECT_NE (strip.peakReadouts[ModuleMetersAndLevels::output1].getButtonText(), minusInfinity);
    EXPECT_EQ (strip.rmsReadouts[ModuleMetersAndLevels::input1].getButtonText(), minusInfinity);
    EXPECT_EQ (strip.rmsReadouts[ModuleMetersAndLevels::input2].getButtonText(), minusInfinity);
    EXPECT_LE (strip.meters[ModuleMetersAndLevels::input1].getLevel(), 0.0f) << "an empty bar";
}

TEST (ModuleMetersAndLevels, ColumnsFollowTheRouting)
{
    auto processor = makePreparedProcessor();
    ModuleMetersAndLevels strip (*processor, "ModuleMetersAndLevels");

    struct Case
    {
        const char* routing;
        bool ownInput2, ownOutput2;
    };
    for (const auto& c :
         { Case { "Mono", false, false }, Case { "Mono/Stereo", false, true }, Case { "Stereo", true, true } })
    {
        processor->setProgramAttribute ("Routing", c.routing);
        // The two channels are far apart in level, so equal readouts can only mean that the second
        // column repeats the first.
        runBlocks (*processor, 0.9f, 0.05f);
        strip.refreshMeters();
        // Compares the displayed RMS texts of two columns by their position in the strip.
        const auto same = [&] (int a, int b)
        { return strip.rmsReadouts[(size_t) a].getButtonText() == strip.rmsReadouts[(size_t) b].getButtonText(); };
        // A column with its own signal must not match its neighbour, so sameness has to be the
        // opposite of the expected flag.
        EXPECT_NE (same (0, 1), c.ownInput2) << c.routing;
        EXPECT_NE (same (2, 3), c.ownOutput2) << c.routing;
    }
}

// The audio thread carries the resets out, so none is lost to a block in flight.
TEST (ModuleMetersAndLevels, AThousandResetsWhileBlocksRunAreNeverLost)
{
    // Short blocks follow each other quickly, which gives the clicks many chances to land in the
    // middle of one.
    auto processor = makePreparedProcessor (48000.0, 64);
    ModuleMetersAndLevels strip (*processor, "ModuleMetersAndLevels");
    std::atomic<bool> running { true };
    std::atomic<int> blocks { 0 };

    std::thread audio (
        [&]
        {
            juce::AudioBuffer<float> buffer (2, 64);
            juce::MidiBuffer midi;
            while (running.load())
            {
                // Refilled for each block, since processBlock writes its output into the same
                // buffer.
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 64; ++i)
                        buffer.setSample (c, i, 0.5f);
                processor->processBlock (buffer, midi);
                // Counted only after processBlock returns, so the counter gives the number of
                // finished blocks.
                blocks.fetch_add (1);
            }
        });

    for (int i = 0; i < 1000; ++i)
    {
        strip.peakReadouts[ModuleMetersAndLevels::output1].triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
        // Wait for the next block to start after the click: then the request must have been taken.
        const auto seen = blocks.load();
        // One more block is not enough, because it may have started before the click. With 10
        // finished, block 11 can be in flight, but block 12 starts after block 11 ends and so has
        // to see the request.
        while (blocks.load() < seen + 2)
            std::this_thread::yield();
        ASSERT_FALSE (processor->outputMeterLeft.peakResetRequested.load()) << i;
        // Only the first output readout was clicked, yet the request goes to both sides, so both
        // flags must have been taken.
        ASSERT_FALSE (processor->outputMeterRight.peakResetRequested.load()) << i;
    }

    // The thread uses the processor and the counters by reference, so it has to be stopped and
    // joined before they go out of scope.
    running = false;
    audio.join();
}
} // namespace
