// The spectrum and waveform views in a real window on the X display (Xvfb with a window manager, started by
// scripts/run-tests.sh) while the plug-in's processor plays sines and noise on its own thread. Each view is shot
// from the screen at the smallest, default and largest scale into the build folder, and the shots are checked
// where the views place grids and curves. The audio thread meanwhile takes no lock and allocates nothing.
// A second case runs both views beside the audio thread for the stress seconds (the sanitizer script's thread run).
// Its own executable, run alone: another test's window must not cover the shots.

#include "AnalyserTestSupport.h"

#include "editor/analyser/WaveformComponentV2.h"
#include "kr_player/editor/WindowTestSupport.h"

#include <cstdlib>

namespace
{
using namespace kestrune::test;

int countBrightAbove (const juce::Image& image, int x, int yTop, int yBottom, int threshold)
{
    int count = 0;
    for (int y = std::max (0, yTop); y < std::min (image.getHeight(), yBottom); ++y)
        count += brightness (image.getPixelAt (x, y)) >= threshold ? 1 : 0;
    return count;
}

/** The mean brightness of one row: grid rows stand out from the rows beside them. */
double rowBrightness (const juce::Image& image, int y)
{
    double sum = 0.0;
    for (int x = image.getWidth() / 10; x < image.getWidth() * 9 / 10; ++x)
        sum += brightness (image.getPixelAt (x, y));
    return sum / (image.getWidth() * 0.8);
}

TEST (AnalyserViewsInWindow, TheViewsDrawLiveAudioAtEveryScaleWhileTheAudioThreadTakesNoLock)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    auto processor = makeViewProcessor();
    processor->insertModuleInChain (9, processor->getLastModulePosition() + 1, true, false);  // the clipper
    processor->insertModuleInChain (14, processor->getLastModulePosition() + 1, true, false); // the gate
    processor->getHostParameter (12)->setValueNotifyingHost (1.0f);                           // the limiter on
    processor->setSessionMetadata ("AnalyzerRefreshRate", 120);
    processor->setSessionMetadata ("AnalyzerWindowType", 2);

    AudioRunner audio (*processor);

    for (const auto scale : scales)
    {
        const auto suffix = "-" + juce::String (scale, 2);

        for (const int stereoMode : { 1, 2 })
        {
            processor->setSessionMetadata ("AnalyzerStereoMode", stereoMode);
            PureSpectrumComponent view (*processor);
            view.setSampleRate (48000.0f);
            Shown shown (view, scale);

            const auto height = (float) view.getHeight();
            const auto xOf = [&] (float f) { return juce::roundToInt (view.frequencyToX (f)); };
            const auto yOf = [&] (float level)
            { return juce::roundToInt (PureSpectrumComponent::levelToY (level, view.spectrumDbRange, height)); };
            juce::Image image;

            // Frames at the timer's 120 Hz until both sines stand out and the screen shows them.
            ASSERT_TRUE (pumpUntil (
                [&]
                {
                    image = grab (view.getScreenBounds());
                    return image.isValid() && countBrightAbove (image, xOf (1500.0f), 0, yOf (-40.0f), 64) > 0;
                }))
                << "the spectrum shows the 1.5 kHz sine at scale " << scale;

            const auto name = juce::String (stereoMode == 1 ? "spectrum-average" : "spectrum-separate") + suffix;
            save (image, name);
            EXPECT_EQ (image.getWidth(), juce::roundToInt (designWidth * scale)) << name;
            EXPECT_EQ (image.getHeight(), juce::roundToInt (designHeight * scale)) << name;
            EXPECT_EQ (view.numChannels, 2u);

            // The right channel's 6.5 kHz sine: its own curve when the channels are apart, the mean with the left
            // channel's floor when averaged. Then the grid's -48 dB row and a frequency label.
            const auto around = [&] (float f, float top, float bottom)
            {
                int count = 0;
                for (int x = xOf (f) - 3; x <= xOf (f) + 3; ++x)
                    count += countBrightAbove (image, x, yOf (top), yOf (bottom), 64);
                return count;
            };
            EXPECT_EQ (around (6500.0f, 0.0f, -50.0f) > 0, stereoMode == 2) << name << ": 6.5 kHz";
            if (stereoMode == 1)
            {
                EXPECT_GT (around (6500.0f, -50.0f, -85.0f), 0) << name << ": 6.5 kHz, averaged";
            }
            const auto grid = yOf (-48.0f);
            EXPECT_GT (std::max (rowBrightness (image, grid), rowBrightness (image, grid - 1)),
                       rowBrightness (image, grid + 4))
                << name << ": grid";
            EXPECT_GT (countPixelsNear (image,
                                        { xOf (100.0f) - 10, (int) (0.954f * height), 20, (int) (0.046f * height) },
                                        view.colours[PureSpectrumComponent::label], 60),
                       2)
                << name << ": labels";
        }

        const std::pair<const char*, std::array<bool, 3>> modes[] = { { "waveform-limiter", { true, false, false } },
                                                                      { "waveform-clipper", { false, true, false } },
                                                                      { "waveform-gate", { false, false, true } } };

        for (const auto& [modeName, keys] : modes)
        {
            processor->setSessionMetadata ("WaveformViewIsLimiter", keys[0]);
            processor->setSessionMetadata ("WaveformViewIsClipper", keys[1]);
            processor->setSessionMetadata ("WaveformViewIsGate", keys[2]);
            WaveformComponentV2 view (*processor);
            view.setSampleRate (48000.0f);
            Shown shown (view, scale);
            juce::Image image;

            // What the mode draws over the written columns, against the least count it must reach: the gain curve
            // hanging from the 0 dB line on the top edge; the output's envelope out to half the bursts' height on
            // both sides of the middle line, in the columns of the bursts (about every other one); the output
            // area, of which only part is filled as the bursts come and go.
            const auto historyCount = [&view, limiter = keys[0], clipper = keys[1]] (const juce::Image& shot,
                                                                                    int paintedColumns)
            {
                const auto written =
                    juce::roundToInt ((double) paintedColumns * shot.getWidth() / (double) view.columnCount);
                const auto h = shot.getHeight();
                if (limiter)
                    return std::pair { countOrange (shot, { 0, 0, written, 3 }), written / 2 };
                if (clipper)
                    return std::pair { countEnvelopeColumns (shot, written, view.colourTable[3]), written / 4 };
                return std::pair { countOrange (shot, { 0, 0, written, h }), written / 4 };
            };

            // A quarter of the page, then the picture on the screen. The columns are counted when the view has just
            // painted them: it takes in new ones on the message thread only, so the screen shows at least these
            // when it is grabbed a little later, however far the painting lagged the intake before. A loaded
            // machine can bring the bursts to a freshly made view late, leaving its first columns empty, so the
            // picture is taken again as the page fills until it shows the history (or the wait ends and the
            // checks below report it).
            int painted = 0;
            ASSERT_TRUE (pumpUntil (
                [&]
                {
                    if (view.writeColumn < view.columnCount / 4 || view.isSliding)
                        return false;
                    view.repaint();
                    if (auto* peer = view.getPeer())
                        peer->performAnyPendingRepaintsNow();
                    painted = view.writeColumn;
                    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
                    image = grab (view.getScreenBounds());
                    if (! image.isValid() || view.isSliding)
                        return false;
                    const auto [count, least] = historyCount (image, painted);
                    return count > least;
                }))
                << modeName << " at scale " << scale;

            const auto name = juce::String (modeName) + suffix;
            save (image, name);
            EXPECT_EQ (image.getWidth(), juce::roundToInt (designWidth * scale)) << name;
            EXPECT_EQ (image.getHeight(), juce::roundToInt (designHeight * scale)) << name;

            const auto h = image.getHeight();
            const auto [count, least] = historyCount (image, painted);

            if (keys[0])
            {
                const auto line = (int) view.decibelToY (-12.0f);
                EXPECT_GT (std::max (rowBrightness (image, line), rowBrightness (image, line + 1)),
                           rowBrightness (image, line + 6))
                    << name << ": the -12 dB line";
                EXPECT_GT (count, least) << name << ": the gain curve";
            }
            else if (keys[1])
            {
                EXPECT_GT (std::max (rowBrightness (image, h / 4), rowBrightness (image, h / 4 - 1)),
                           rowBrightness (image, h / 4 + 6))
                    << name << ": the 0.5 line";
                EXPECT_GT (count, least) << name << ": the envelopes";
            }
            else
            {
                EXPECT_GT (count, least) << name << ": the output area";
            }
        }
    }

    audio.stop();
    EXPECT_GT (audio.blocks(), 100);
    EXPECT_EQ (audio.locks, 0u) << "locks on the audio thread";
    EXPECT_EQ (audio.allocations, 0u) << "heap operations on the audio thread";
}

/** Seconds the views run beside the audio thread: KESTRUNE_STRESS_SECONDS (the sanitizer script asks for 30), else
    2. */
double stressSeconds()
{
    if (const char* text = std::getenv ("KESTRUNE_STRESS_SECONDS"))
        if (const auto seconds = std::atof (text); seconds > 0.0)
            return seconds;

    return 2.0;
}

TEST (AnalyserViewsInWindow, BothViewsTakeTheAudioThreadsFramesAt120PerSecondForTheStressSeconds)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    auto processor = makeViewProcessor();
    processor->getHostParameter (12)->setValueNotifyingHost (1.0f); // the limiter on
    processor->setSessionMetadata ("AnalyzerRefreshRate", 120);
    processor->setSessionMetadata ("AnalyzerStereoMode", 2);
    processor->setSessionMetadata ("WaveformViewIsLimiter", true);

    AudioRunner audio (*processor);
    PureSpectrumComponent spectrum (*processor);
    WaveformComponentV2 waveform (*processor);
    spectrum.setSampleRate (48000.0f);
    waveform.setSampleRate (48000.0f);
    Shown shownSpectrum (spectrum, 0.5);
    Shown shownWaveform (waveform, 0.5);
    shownWaveform.window.setTopLeftPosition (0, 260);

    // One frame of each view per 120th of a second of the run, while the audio thread plays at least a block per
    // frame: both views read what the audio thread hands over, and paint it.
    for (int frame = 0, frames = (int) (120.0 * stressSeconds()); frame < frames; ++frame)
    {
        audio.runBlocks (1);
        spectrum.timerCallback();
        waveform.timerCallback();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (1);
    }

    audio.stop();
    EXPECT_EQ (spectrum.numChannels, 2u) << "the spectrum analysed frames";
    EXPECT_GT (waveform.writeColumn, 0u) << "the waveform took columns";
    EXPECT_EQ (audio.locks, 0u) << "locks on the audio thread";
    EXPECT_EQ (audio.allocations, 0u) << "heap operations on the audio thread";
}
} // namespace

namespace
{
TEST (AnalyserViewsInWindow, TheScaleLabelsShowInThirtyConsecutiveFramesAtEveryScale)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    auto processor = makeViewProcessor();
    processor->getHostParameter (12)->setValueNotifyingHost (1.0f); // the limiter on
    AudioRunner audio (*processor);

    // The dB scale of the limiter's view and the amplitude scale of the clipper's.
    const std::pair<const char*, bool> modes[] = { { "limiter", true }, { "clipper", false } };

    for (const auto scale : scales)
        for (const auto& [modeName, limiter] : modes)
        {
            SCOPED_TRACE (juce::String (modeName) + " at " + juce::String (scale));
            processor->setSessionMetadata ("WaveformViewIsLimiter", limiter);
            processor->setSessionMetadata ("WaveformViewIsClipper", ! limiter);
            processor->setSessionMetadata ("WaveformViewIsGate", false);
            WaveformComponentV2 view (*processor);
            view.setSampleRate (48000.0f);
            Shown shown (view, scale);
            // Shortly before the page wraps, so that its slide falls among the frames.
            ASSERT_TRUE (
                pumpUntil ([&] { return ! view.isSliding && view.writeColumn * 100 > view.columnCount * 94; }));

            // Thirty frames of the editor's timer in a row, the page's wrap and slide among them: each shows the
            // numbers of the scale at the right edge.
            int framesWithLabels = 0, slides = 0;
            for (int frame = 0; frame < 30; ++frame)
            {
                juce::MessageManager::getInstance()->runDispatchLoopUntil (33);
                slides += view.isSliding ? 1 : 0;
                const auto image = grabAfterRepaint (view);
                const auto column =
                    juce::Rectangle<int> ((int) (0.965f * image.getWidth()), 0,
                                          image.getWidth() - (int) (0.965f * image.getWidth()), image.getHeight());
                // The numbers' ink shrinks with the square of the scale, and at the smallest its edges blend in.
                const auto labelled = countPixelsNear (image, column, view.colourTable[13], scale < 0.6f ? 70 : 40)
                                      > std::max (2, (int) (20 * scale * scale));
                framesWithLabels += labelled ? 1 : 0;
                if (! labelled)
                    save (image, "waveform-labels-missing-" + juce::String (modeName) + "-" + juce::String (scale, 2));
            }

            EXPECT_GT (slides, 0) << "the page slid meanwhile";
            EXPECT_EQ (framesWithLabels, 30) << slides << " frames caught the page sliding";
            save (grabAfterRepaint (view),
                  "waveform-labels-" + juce::String (modeName) + "-" + juce::String (scale, 2));
        }

    audio.stop();
    EXPECT_EQ (audio.locks, 0u) << "locks on the audio thread";
    EXPECT_EQ (audio.allocations, 0u) << "heap operations on the audio thread";
}
} // namespace
