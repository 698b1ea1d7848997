// The cassette and lo-fi panels' live displays, stepped by hand with seeded models, and the lo-fi noise type.

#include "EditorFixture.h"

#include "editor/panels/effects/ModuleCassette.h"
#include "editor/panels/effects/ModuleLoFi.h"
#include "models/character/CassetteModulationModel.h"
#include "models/character/LofiModulationModel.h"

#include <set>

namespace
{
using namespace kestrune::test;

// Sets parameters, advances the display components one frame at a time and checks the buffers and
// column heights they produce. Each display gets a model with a fixed seed before its first frame,
// so the random parts repeat from run to run. Parameter changes reach a display only through the
// next advanceFrame, which is why one follows each group of writes. The last test covers the noise
// type selector, whose choice is stored in a parameter and read back by refreshState.
void set (KestruneProfilerAudioProcessor& processor, int index, float value)
{
    processor.getParameters()[index]->setValueNotifyingHost (value);
}

/** The display's level (-1..1) of each column, from its height. */
std::vector<float> levels (const std::vector<float>& heights, float h)
{
    std::vector<float> result;
    // Undoes the drawing scale, in which level 1 lies at y = 1 and level -1 at y = h - 1. For h =
    // 82, y = 41 gives (41 - 81) / -40 - 1 = 0.
    for (const auto y : heights)
        result.push_back ((y - (h - 1.0f)) / ((2.0f - h) * 0.5f) - 1.0f);
    return result;
}

TEST (ModuleCassetteAnalyzerComponent, FlatLineClippedDriveWarbleDecayAndNoiseHold)
{
    auto processor = makePreparedProcessor();
    ModuleCassetteAnalyzerComponent display (*processor);
    display.warbleModel = std::make_unique<Sorvik::CassetteModulationModel> (7u);
    display.warbleModel->setSampleRate (48000.0);
    display.warbleModel->holdLength = 2000;

    // With these at 0 the seeded model adds no movement, so the heights can be compared exactly.
    for (const auto index : { 219, 221, 222, 223 })
        set (*processor, index, 0.0f);
    display.advanceFrame();
    for (const auto y : display.getColumnHeights())
        EXPECT_FLOAT_EQ (y, 41.0f) << "no drive, wow or flutter: a flat line at mid height";

    set (*processor, 219, 1.0f);
    set (*processor, 221, 1.0f);
    display.advanceFrame();
    // 82 is the display's starting height, in line with the flat line at 41 above.
    const auto clipped = levels (display.getColumnHeights(), 82.0f);
    EXPECT_NEAR (*std::max_element (clipped.begin(), clipped.end()), 1.0f, 1e-4f) << "drive clips at +1";
    EXPECT_NEAR (*std::min_element (clipped.begin(), clipped.end()), -1.0f, 1e-4f);

    // Warble on, then off: the offset decays instead of stopping at once.
    set (*processor, 223, 1.0f);
    // Enough frames for the smoothed offset to build up, so there is something left to decay.
    for (int i = 0; i < 40; ++i)
        display.advanceFrame();
    set (*processor, 223, 0.0f);
    display.advanceFrame();
    // Taken one frame after the switch-off, so the next frame has to be smaller but not yet 0, and
    // the display must still count the warble as on.
    const auto afterOne = std::abs (display.warbleSmoothed);
    display.advanceFrame();
    EXPECT_TRUE (display.warbleWasOn);
    EXPECT_LT (std::abs (display.warbleSmoothed), afterOne);
    EXPECT_GT (std::abs (display.warbleSmoothed), 0.0f);

    // After 209 regenerations the next frame keeps the noise.
    display.frameCount = 209;
    // A copy is needed because the frames below may regenerate the buffer in place. The kept frame
    // also takes the counter from 209 back to 0, and the frame after it makes new noise.
    const auto noise = display.noise;
    display.advanceFrame();
    EXPECT_EQ (display.noise, noise);
    EXPECT_EQ (display.frameCount, 0u);
    display.advanceFrame();
    EXPECT_NE (display.noise, noise);

    // Wider than the buffer: every column reads inside it.
    display.setSize (520, 164);
    display.advanceFrame();
    // There is one column per pixel of width, whatever the size of the noise buffer behind them.
    EXPECT_EQ (display.getColumnHeights().size(), 520u);
}

TEST (ModuleLoFiAnalyzerComponent, StaircasesForBitsAndQualityNoiseAndInterpolation)
{
    auto processor = makePreparedProcessor();
    ModuleLoFiAnalyzerComponent display (*processor);
    display.model = std::make_unique<Sorvik::LofiModulationModel> (3u);

    set (*processor, 212, 1.0f);
    set (*processor, 214, 0.0f); // 2 bits
    set (*processor, 215, 0.0f);
    set (*processor, 216, 0.0f);
    display.advanceFrame();
    // Two bits leave steps of 0.5 between -1 and 1. The extra brackets keep the commas inside the
    // braces from splitting the macro's arguments.
    EXPECT_EQ ((std::set<float> (display.values.begin(), display.values.end())),
               (std::set<float> { -1.0f, -0.5f, 0.0f, 0.5f, 1.0f }));

    set (*processor, 212, 0.0f); // hold 20: 11 steps
    set (*processor, 214, 1.0f);
    display.advanceFrame();
    // Integer division finds the start of each held run: i = 37 gives 37 / 20 * 20 = 20, so value
    // 37 must equal value 20.
    for (int i = 0; i < ModuleLoFiAnalyzerComponent::numValues; ++i)
        EXPECT_EQ (display.values[(size_t) i], display.values[(size_t) (i / 20 * 20)]) << i;

    // Resolution with 2 bits: each frame a different staircase.
    set (*processor, 212, 1.0f);
    set (*processor, 214, 0.0f);
    set (*processor, 215, 1.0f);
    display.advanceFrame();
    const auto first = display.values;
    display.advanceFrame();
    EXPECT_NE (display.values, first);

    // Past 208 pixels the last columns head for 0.
    set (*processor, 215, 0.0f);
    set (*processor, 214, 1.0f);
    display.setSize (416, 164);
    display.advanceFrame();
    // At twice 208 pixels the last column falls half a step past the last value, halfway to 0, so
    // its level is half of that value.
    const auto last = levels (display.getColumnHeights(), 164.0f).back();
    EXPECT_NEAR (last, 0.5f * display.values.back(), 1e-3f);
}

TEST (ModuleLoFi, NoiseTypeIsStoredAsHalfItsIndexAndShownFromTheParameter)
{
    auto processor = makePreparedProcessor();
    ModuleLoFi panel (*processor, false, "ModuleLoFi");
    auto* type = processor->getParameters()[216];

    struct Case
    {
        int index;
        float stored;
        const char* text;
    };
    for (const auto& c :
         { Case { 0, 0.0f, "Rectangular" }, Case { 1, 0.5f, "Triangular" }, Case { 2, 1.0f, "Gaussian" } })
    {
        panel.typeSelector.setSelectedItemIndex (c.index, juce::sendNotificationSync);
        EXPECT_FLOAT_EQ (type->getValue(), c.stored) << c.text;
        EXPECT_EQ (type->getText (type->getValue(), 32), c.text);
    }

    // A preset load shows its own type at the next refresh.
    type->setValueNotifyingHost (0.5f);
    // The loop left the selector on Gaussian, so the button can show Triangular only by reading
    // the parameter again.
    panel.refreshState();
    EXPECT_EQ (panel.typeButton.getButtonText(), "Triangular");

    ModuleLoFi preview (*processor, true, "ModuleLoFi");
    // The parameter still holds 0.5 for Triangular, so a preview shows its own default and not the
    // processor's state.
    EXPECT_EQ (preview.typeButton.getButtonText(), "Rectangular");
    EXPECT_FALSE (preview.onOffButton.getToggleState());
}
} // namespace
