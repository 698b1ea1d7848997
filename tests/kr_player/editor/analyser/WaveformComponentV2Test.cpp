// The waveform history: how columns come in from the feed, how the page wraps, the markers and scroll speeds, and
// what the drawers put where.

#include "AnalyserTestSupport.h"

#include "editor/analyser/WaveformComponentV2.h"

#include <cmath>

namespace
{
using namespace kestrune::test;

/** A view at a width, its clocks in the test's hands. */
struct History
{
    explicit History (int width = 1154, int height = 438, double rate = 48000.0)
        : processor (makeViewProcessor (rate))
    {
        buildView (width, height);
    }

    /** A view of its own on the processor, as a newly opened editor builds one. */
    void buildView (int width = 1154, int height = 438)
    {
        view.reset();
        view = std::make_unique<WaveformComponentV2> (*processor);
        view->stopTimer(); // ticks are given by hand
        view->highResolutionMs = [this] { return nowMs; };
        view->millisecondCounter = [this] { return (std::uint32_t) nowMs; };
        view->setSize (width, height);
    }

    WaveformFeed& feed()
    {
        return processor->getWaveformFeed();
    }

    /** Output columns of constant value, each spc samples, pushed in blocks of the given size. */
    void pushSamples (std::uint64_t samples, float value = 0.5f, int block = 512)
    {
        std::vector<float> buffer ((std::size_t) block, value);
        const float* channels[] = { buffer.data(), buffer.data() };

        for (std::uint64_t done = 0; done < samples;)
        {
            const auto n = (int) std::min<std::uint64_t> ((std::uint64_t) block, samples - done);
            feed().pushOutputBlock (channels, channels, 1, n);
            done += (std::uint64_t) n;
        }
    }

    void pushColumns (int count, float firstValue = 0.0f, float step = 0.0f)
    {
        for (int i = 0; i < count; ++i)
            pushSamples (view->samplesPerColumn, firstValue + step * (float) i);
    }

    /** Limiter columns with a linear gain; the feed takes them only while it believes the view shows. */
    void pushLimiterColumns (int count, double gain, float level = 0.5f)
    {
        const auto n = (int) view->samplesPerColumn;
        std::vector<float> output ((std::size_t) n, level);
        std::vector<double> gains ((std::size_t) n, gain);
        const float* out[] = { output.data(), output.data() };
        const double* g[] = { gains.data(), gains.data() };
        feed().setShowing (true);

        for (int i = 0; i < count; ++i)
            feed().pushLimiterBlock (out, g, 1, n);
    }

    void tick()
    {
        view->timerCallback();
    }

    double nowMs = 1000.0;
    std::unique_ptr<KestruneProfilerAudioProcessor> processor;
    std::unique_ptr<WaveformComponentV2> view;
};

TEST (WaveformComponentV2, ColumnsTakenPerTickAtSeveralRatesAndBlockSizes)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
        for (const auto block : { 64, 512, 4096 })
        {
            History history (1154, 438, rate);
            auto& view = *history.view;
            view.setSampleRate ((float) rate);
            const auto spc = (std::uint64_t) (10.0 * rate / 1154.0);
            ASSERT_EQ (view.samplesPerColumn, spc) << rate;

            const std::uint64_t samples = 37 * spc + spc / 2;
            history.pushSamples (samples, 0.25f, block);
            history.tick();
            EXPECT_EQ (view.writeColumn, 37u) << rate << " Hz in blocks of " << block;

            history.pushSamples (spc - spc / 2, 0.25f, block); // the half column finishes
            history.tick();
            EXPECT_EQ (view.writeColumn, 38u) << rate << " Hz in blocks of " << block;
            EXPECT_FLOAT_EQ (view.historyOutputRange[0][37].maximum, 0.25f);
        }
}

TEST (WaveformComponentV2, TheSessionKeysChooseTheMode)
{
    using Mode = WaveformComponentV2::Mode;
    struct Case
    {
        nlohmann::json limiter, clipper, gate;
        Mode mode;
    };
    const Case cases[] = { { true, false, false, Mode::limiter },  { false, false, true, Mode::gate },
                           { false, true, false, Mode::waveform }, { false, false, false, Mode::waveform },
                           { true, false, true, Mode::limiter },   { 1, false, true, Mode::gate },
                           { "yes", 0, 1, Mode::waveform } };
    History history;

    for (const auto& c : cases)
    {
        history.processor->setSessionMetadata ("WaveformViewIsLimiter", c.limiter);
        history.processor->setSessionMetadata ("WaveformViewIsClipper", c.clipper);
        history.processor->setSessionMetadata ("WaveformViewIsGate", c.gate);
        EXPECT_EQ (history.view->readMode(), c.mode) << c.limiter << c.clipper << c.gate;
        paintComponent (*history.view); // any mode paints
    }
}

TEST (WaveformComponentV2, ScrollSpeedsSetTheHistoryAndTheSession)
{
    struct Case
    {
        int id;
        std::uint64_t historySamples, samplesPerColumn;
        const char* label;
    };
    const Case cases[] = { { 2, 960000, 831, "1/2x" }, { 3, 1920000, 1663, "1/4x" }, { 1, 480000, 415, "1x" } };

    History history;
    auto& view = *history.view;
    view.setSampleRate (48000.0f);
    EXPECT_EQ (view.historySamples, 480000u);
    EXPECT_EQ (view.samplesPerColumn, 415u);

    for (const auto& c : cases)
    {
        const auto before = view.writeColumn;
        history.pushColumns (3);
        history.tick();
        ASSERT_EQ (view.writeColumn, before + 3);

        view.scrollModeBox.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (view.historySamples, c.historySamples) << c.label;
        EXPECT_EQ (view.samplesPerColumn, c.samplesPerColumn) << c.label;
        EXPECT_EQ (view.writeColumn, 0u) << "the page restarts";
        EXPECT_EQ (history.processor->getSessionMetadata ("WaveformViewScrollMode"), c.id);
        EXPECT_EQ (view.scrollLabel.getText(), c.label);

        history.pushColumns (2);
        history.tick();
        view.scrollModeBox.setSelectedId (c.id, juce::sendNotificationSync);
        EXPECT_EQ (view.writeColumn, 2u) << "the same speed again changes nothing";
    }

    // A stored mode the list does not hold leaves the label as it was.
    for (const int stored : { 0, 4 })
    {
        history.processor->setSessionMetadata ("WaveformViewScrollMode", stored);
        history.tick();
        EXPECT_EQ (view.scrollLabel.getText(), "1x");
    }

    history.processor->setSessionMetadata ("WaveformViewScrollMode", 4);
    WaveformComponentV2 built (*history.processor);
    EXPECT_EQ (built.scrollLabel.getText(), "1x");
    EXPECT_FLOAT_EQ (built.scrollMultiplier, 2.0f);
}

TEST (WaveformComponentV2, ColumnCountFollowsTheWidthWithinItsLimits)
{
    const std::pair<int, std::uint64_t> cases[] = {
        { 100, 256 }, { 256, 256 }, { 257, 257 }, { 1154, 1154 }, { 2000, 1280 }
    };

    for (const auto& [width, columns] : cases)
    {
        History history (width);
        EXPECT_EQ (history.view->columnCount, columns) << width;
        EXPECT_EQ (history.view->historyLevelDb[0].size(), columns);
        EXPECT_EQ (history.view->snapshotImage.getWidth(), width);
    }

    auto processor = makeViewProcessor();
    WaveformComponentV2 unlaidOut (*processor);
    EXPECT_EQ (unlaidOut.columnCount, 5u) << "until the first layout";
    EXPECT_FALSE (unlaidOut.snapshotImage.isValid());
}

TEST (WaveformComponentV2, AWrapKeepsTheNewestFifthAndMovesTheMarkers)
{
    const std::pair<int, std::uint64_t> cases[] = { { 256, 52 }, { 1280, 257 } };

    for (const auto& [width, keep] : cases)
    {
        History history (width);
        auto& view = *history.view;
        const auto columns = (int) view.columnCount;
        const auto shift = view.columnCount - keep;
        view.peakMarkers = { { -3.0, shift - 1, 0, 1000 }, { -4.0, shift + 5, 1, 1000 } };

        history.pushColumns (columns, 0.001f, 0.0005f);
        history.tick();

        EXPECT_EQ (view.writeColumn, keep) << width;
        EXPECT_TRUE (view.isSliding);
        for (std::uint64_t i = 0; i < keep; ++i)
            ASSERT_FLOAT_EQ (view.historyOutputRange[0][i].maximum, 0.001f + 0.0005f * (float) (shift + i)) << i;
        EXPECT_EQ (view.historyOutputRange[0][keep], WaveformColumn::emptyRange);
        EXPECT_EQ (view.historyOutputRange[0].back(), WaveformColumn::emptyRange);

        ASSERT_EQ (view.peakMarkers.size(), 1u) << "the marker left of the shift goes";
        EXPECT_EQ (view.peakMarkers[0].column, 5u);
    }
}

TEST (WaveformComponentV2, ChangingTheColumnCountOrLengthWhileAudioRunsLosesOrRepeatsNoColumn)
{
    History history;
    auto& view = *history.view;
    view.setSampleRate (48000.0f);

    history.pushColumns (10, 0.01f, 0.01f);
    history.tick();
    ASSERT_EQ (view.writeColumn, 10u);

    history.pushColumns (3, 0.2f, 0.01f);                  // waiting in the ring when the length changes
    history.pushSamples (view.samplesPerColumn / 2, 0.9f); // and a column under way
    view.scrollModeBox.setSelectedId (3, juce::sendNotificationSync);
    history.pushColumns (2, 0.5f, 0.01f);
    history.tick();

    // The three waiting columns and the two new ones, each once, in order; the half column is dropped.
    ASSERT_EQ (view.writeColumn, 5u);
    const float expected[] = { 0.2f, 0.21f, 0.22f, 0.5f, 0.51f };
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ (view.historyOutputRange[0][i].maximum, expected[i]) << i;

    // A new width: the count changes, the page restarts, nothing waiting is lost.
    history.pushColumns (4, 0.3f, 0.01f);
    view.setSize (900, 438);
    history.tick();
    EXPECT_EQ (view.columnCount, 900u);
    EXPECT_EQ (view.writeColumn, 4u);
    EXPECT_FLOAT_EQ (view.historyOutputRange[0][3].maximum, 0.33f);
}

// The feed outlives the views: a view built while audio plays (the editor opened again, the clipper chosen) starts
// its page on its own columns, not on the limiter columns an earlier view left untaken, which the waveform mode
// would draw as a flat line.
TEST (WaveformComponentV2, ANewViewStartsOnItsOwnColumnsNotOnThoseAnEarlierViewLeftWaiting)
{
    History history;
    history.pushLimiterColumns (300, 0.5);
    history.pushSamples (history.view->samplesPerColumn / 2, 0.9f); // and a column under way
    ASSERT_EQ (history.feed().getNumReady(), 300);

    history.processor->setSessionMetadata ("WaveformViewIsLimiter", false);
    history.processor->setSessionMetadata ("WaveformViewIsClipper", true);
    history.buildView();
    auto& view = *history.view;
    history.pushColumns (5, 0.25f, 0.1f);
    history.tick();

    ASSERT_EQ (view.writeColumn, 5u);
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_FLOAT_EQ (view.historyOutputRange[0][i].maximum, 0.25f + 0.1f * (float) i) << i;
}

TEST (WaveformComponentV2, MarkersTakeTheDeepestGainOfEachSecondBelowMinusOneDecibel)
{
    struct Case
    {
        double gainDb;
        bool marker;
    };
    const Case cases[] = { { -1.0, false }, { -1.01, true }, { -6.0, true }, { 0.0, false } };

    for (const auto& c : cases)
    {
        History history;
        auto& view = *history.view;
        view.setSampleRate (48000.0f);
        const auto perWindow = (int) (48000 / view.samplesPerColumn) + 1;

        history.pushLimiterColumns (perWindow / 2, 1.0);
        history.pushLimiterColumns (1, std::pow (10.0, c.gainDb / 20.0));
        history.pushLimiterColumns (perWindow, 1.0);
        history.tick();

        ASSERT_EQ (view.peakMarkers.size(), c.marker ? 1u : 0u) << c.gainDb;
        if (c.marker)
        {
            EXPECT_NEAR (view.peakMarkers[0].valueDb, c.gainDb, 1e-4);
            EXPECT_EQ (view.peakMarkers[0].column, (std::uint64_t) (perWindow / 2));
        }
    }
}

TEST (WaveformComponentV2, AMarkerLivesFifteenSeconds)
{
    History history;
    auto& view = *history.view;
    view.peakMarkers = { { -3.0, 4, 0, 1000 } };

    history.nowMs = 1000.0 + 15000.0;
    history.tick();
    EXPECT_EQ (view.peakMarkers.size(), 1u) << "exactly 15000 ms old";

    history.nowMs += 1.0;
    history.tick();
    EXPECT_TRUE (view.peakMarkers.empty()) << "15001 ms old";
}

TEST (WaveformComponentV2, ABadSampleRateLeavesTheTimingAsItWas)
{
    History history;
    auto& view = *history.view;
    view.setSampleRate (96000.0f);
    const auto spc = view.samplesPerColumn;

    for (const auto bad : { 0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN() })
    {
        view.setSampleRate (bad);
        EXPECT_EQ (view.samplesPerColumn, spc);
        EXPECT_DOUBLE_EQ (view.sampleRate, 96000.0);
        EXPECT_EQ (view.markerWindowSamples, 96000u);
    }
}

TEST (WaveformComponentV2, TheIntakeAllocatesNothingAtASteadySize)
{
    History history;
    history.pushColumns (40, 0.1f, 0.01f);
    history.tick(); // the first wrap-free drain

    history.pushColumns (40, 0.1f, 0.01f);
    AllocationCounter counter;
    history.tick();
    EXPECT_EQ (counter.total(), 0u);
}

//==============================================================================
TEST (WaveformComponentV2Drawing, TheDecibelScale)
{
    History history (1154, 438);
    const std::pair<float, float> cases[] = { { -3.0f, 153.7f },    { -6.0f, 215.7f },  { -12.0f, 284.3f },
                                              { -24.0f, 356.8f },   { -48.0f, 431.4f }, { -51.0f, 438.0f },
                                              { 0.0f, 0.0f },       { 6.0f, 0.0f },     { -200.0f, 438.0f },
                                              { -INFINITY, 438.0f } };

    for (const auto& [db, y] : cases)
        EXPECT_NEAR (history.view->decibelToY (db), y, 0.05f) << db;
}

/** Paints the view's background, grid and labels, then the mode's drawer: what paint does for a view that shows. */
juce::Image paintWithTraces (WaveformComponentV2& view)
{
    auto image = paintComponent (view);
    juce::Graphics g (image);

    switch (view.readMode())
    {
        case WaveformComponentV2::Mode::limiter:
            view.drawLimiterTraces (g);
            break;
        case WaveformComponentV2::Mode::gate:
            view.drawGateTraces (g);
            break;
        case WaveformComponentV2::Mode::waveform:
            break;
    }

    return image;
}

TEST (WaveformComponentV2Drawing, LimiterGridLevelsAndGain)
{
    History history (1154, 438);
    auto& view = *history.view;
    const auto silent = paintComponent (view);

    // Grid lines where decibelToY puts them, brighter than the rows between.
    for (const auto db : { -3.0f, -6.0f, -12.0f, -24.0f, -48.0f })
    {
        const auto y = (int) view.decibelToY (db);
        EXPECT_GT (std::max (brightness (silent.getPixelAt (577, y)), brightness (silent.getPixelAt (577, y + 1))),
                   brightness (silent.getPixelAt (577, y + 8)))
            << db;
    }

    // Columns 0..99 at 0 dB level with a gain of -inf (no limiter data), 100..199 silent with a gain of -12 dB.
    view.writeColumn = 200;
    for (std::size_t i = 0; i < 200; ++i)
    {
        view.historyLevelDb[0][i] = { -200.0f, i < 100 ? 3.0f : -200.0f };
        view.historyGainDb[0][i] = { -INFINITY, i < 100 ? -INFINITY : -12.0f };
    }

    const auto image = paintWithTraces (view);
    const auto cw = 1154.0f / (float) view.columnCount;
    const auto gainColour = view.colourTable[7];

    int orangeOnTop = 0;
    for (int x = (int) (20 * cw); x < (int) (80 * cw); ++x)
    {
        const auto pixel = image.getPixelAt (x, 0);
        orangeOnTop += pixel.getRed() - pixel.getBlue() > 40 ? 1 : 0;
    }
    EXPECT_GT (orangeOnTop, 40) << "a gain of -inf lies on the 0 dB line";
    EXPECT_GT (countPixelsNear (image, { (int) (150 * cw), (int) view.decibelToY (-12.0f) - 1, 20, 3 }, gainColour, 40),
               5)
        << "the gain curve at -12 dB";
    EXPECT_GT (brightness (image.getPixelAt ((int) (50 * cw), 5)), brightness (silent.getPixelAt ((int) (50 * cw), 5)))
        << "a level above 0 dB fills from the top edge";
    EXPECT_EQ (image.getPixelAt ((int) (150 * cw), 300), silent.getPixelAt ((int) (150 * cw), 300))
        << "silence leaves the area empty down to the bottom edge";
}

TEST (WaveformComponentV2Drawing, MarkerBoxesArePushedInside)
{
    struct Case
    {
        int height;
        double valueDb;
        bool atRight;
        juce::Point<int> boxTopLeft;
    };

    for (const auto& c : { Case { 438, -6.0, false, { 1, 206 } }, Case { 438, -6.0, true, { 1154 - 46, 206 } },
                           Case { 40, -1.05, false, { 1, 0 } }, Case { 20, -40.0, false, { 1, 4 } } })
    {
        History history (1154, c.height);
        auto& view = *history.view;
        view.writeColumn = view.columnCount;
        const auto column = c.atRight ? view.columnCount - 1 : 0;
        view.peakMarkers = { { c.valueDb, column, 0, 1000 } };
        const auto image = paintWithTraces (view);

        const auto y =
            juce::roundToInt (std::clamp (view.decibelToY ((float) c.valueDb) - 9.6f, 0.0f, (float) c.height - 16.0f));
        EXPECT_EQ (y, c.boxTopLeft.y) << c.height;
        // The outline's left edge, and the box's dark fill inside it, above the text.
        int edge = 0;
        for (int y = c.boxTopLeft.y + 4; y < c.boxTopLeft.y + 12; ++y)
            edge += brightness (image.getPixelAt (c.boxTopLeft.x, y)) >= 0x26 ? 1 : 0;
        EXPECT_GT (edge, 4) << "box at " << c.boxTopLeft.toString() << ", height " << c.height;
        EXPECT_GT (
            countPixelsNear (image, { c.boxTopLeft.x + 3, c.boxTopLeft.y + 2, 39, 1 }, juce::Colour (0xff080808), 6),
            30)
            << "box at " << c.boxTopLeft.toString() << ", height " << c.height;
    }
}

TEST (WaveformComponentV2Drawing, TheLabelsStayInPlaceThroughTheSlide)
{
    History history (1154, 438);
    auto& view = *history.view;
    // The -24 dB label: below the gain curve of the columns pushed, inside the level area.
    const auto labelBox =
        juce::Rectangle<int> ((int) (0.981f * 1154), (int) (view.decibelToY (-24.0f) - 10.5f), 20, 21);
    const auto labelPixels = [&]
    { return countPixelsNear (paintComponent (view), labelBox, view.colourTable[13], 40); };

    ASSERT_GT (labelPixels(), 5);

    history.pushLimiterColumns ((int) view.columnCount, 0.5);
    history.tick();
    ASSERT_TRUE (view.isSliding);
    EXPECT_GT (labelPixels(), 5) << "as the slide starts";

    history.nowMs += 100.0;
    history.tick();
    EXPECT_TRUE (view.isSliding);
    EXPECT_GT (labelPixels(), 5) << "halfway, the page half moved under the label";

    history.nowMs += 99.0;
    history.tick();
    EXPECT_TRUE (view.isSliding);
    EXPECT_GT (labelPixels(), 5) << "at its end";

    history.nowMs += 1.0;
    history.tick();
    EXPECT_FALSE (view.isSliding);
    EXPECT_GT (labelPixels(), 5);
}

TEST (WaveformComponentV2Drawing, AModeSwitchRedrawsTheSameColumns)
{
    History history (1154, 438);
    auto& view = *history.view;
    history.pushLimiterColumns (300, 0.5, 0.25f);
    history.tick();
    ASSERT_EQ (view.writeColumn, 300u);

    const auto limiter = paintWithTraces (view);
    history.processor->setSessionMetadata ("WaveformViewIsLimiter", false);
    history.processor->setSessionMetadata ("WaveformViewIsGate", true);
    const auto gate = paintWithTraces (view);

    EXPECT_EQ (view.writeColumn, 300u);
    const auto outputTop = (int) view.decibelToY (juce::Decibels::gainToDecibels (0.25f)) + 3;
    EXPECT_NE (limiter.getPixelAt (100, outputTop), gate.getPixelAt (100, outputTop)) << "drawn anew in gate colours";
    int orange = 0;
    for (int y = outputTop; y < outputTop + 100; ++y)
        for (int x = 50; x < 250; ++x)
            orange += gate.getPixelAt (x, y).getRed() - gate.getPixelAt (x, y).getBlue() > 40 ? 1 : 0;
    EXPECT_GT (orange, 100 * 200 / 2) << "the gate's output area over the same columns";
}
} // namespace
