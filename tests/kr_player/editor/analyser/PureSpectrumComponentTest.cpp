// The spectrum view: what its settings turn into, what it reads of real signals, and what it draws.

#include "AnalyserTestSupport.h"

#include "editor/analyser/PureSpectrumComponent.h"

#include <cmath>

namespace
{
using namespace kestrune::test;

TEST (PureSpectrumComponent, OrderAndHopForEveryWindowSizeAndRate)
{
    struct Case
    {
        float rate;
        int addedOrder;
        std::uint64_t hop;
    };
    // The hop is 512 · k with k = floor (rate / 55000) + 1, and the added order is k rounded up to
    // a power of two. At 384000 Hz k is 7, which gives a hop of 3584 and three more orders; at
    // 192000 Hz k is 4, which gives 2048 and two.
    const Case rates[] = { { 44100.0f, 0, 512 },
                           { 48000.0f, 0, 512 },
                           { 96000.0f, 1, 1024 },
                           { 192000.0f, 2, 2048 },
                           { 384000.0f, 3, 3584 } };
    // Each size goes with its power of two. 3000 is in no list and falls back to order 10, not to
    // the nearest size.
    const std::pair<int, int> sizes[] = { { 1024, 10 }, { 2048, 11 },  { 4096, 12 },
                                          { 8192, 13 }, { 16384, 14 }, { 3000, 10 } };

    auto processor = makeViewProcessor();
    PureSpectrumComponent view (*processor);

    for (const auto& [size, baseOrder] : sizes)
        for (const auto& r : rates)
        {
            // No reloadSettings() follows, so the new size must be in effect once setSampleRate()
            // returns, even on the first pass, where the rate is the 44100 the view starts with.
            processor->setSessionMetadata ("AnalyzerWindowSize", size);
            view.setSampleRate (r.rate);
            // The order stops at 16: 16384 points at 384000 Hz would need order 17 but stay at
            // 65536.
            const auto order = std::min (baseOrder + r.addedOrder, 16);
            EXPECT_EQ (view.fftSize.load(), std::uint64_t { 1 } << order) << size << " at " << r.rate;
            EXPECT_EQ (view.hopSize.load(), r.hop) << r.rate;
            // A snapshot from the feed is analysed as one FFT frame, so a change to either length
            // calculation has to keep the two equal.
            EXPECT_EQ (SpectrumFeed::ringLengthFor (size, r.rate), view.fftSize.load()) << "the feed's ring agrees";
        }
}

TEST (PureSpectrumComponent, WindowsSumToTheirSizeAndKaiserAtBetaZeroIsRectangular)
{
    constexpr std::size_t n = 2048;
    std::vector<float> window (n), rectangular (n);
    PureSpectrumComponent::fillWindow (rectangular.data(), n, 1);

    // Runs one past each end of the listed types 1 to 6, so 0 and 7 show that an unknown type
    // falls back to the rectangular window.
    for (int type = 0; type <= 7; ++type)
    {
        PureSpectrumComponent::fillWindow (window.data(), n, type);
        double sum = 0.0;
        for (auto w : window)
            sum += w;
        // A window that sums to its size has an average weight of 1. This is what lets a sine read
        // the same level whichever window is chosen.
        EXPECT_NEAR (sum, (double) n, 1e-2) << "type " << type;

        if (type < 2 || type > 5)
            EXPECT_EQ (window, rectangular) << "type " << type << " is rectangular";
    }

    // Hann at its centre is 1 before normalisation, so N / sum of the raw window after it.
    PureSpectrumComponent::fillWindow (window.data(), n, 2);
    // The raw window divides by n - 1, so both its ends are 0 and its sum is (n - 1) / 2, here
    // 1023.5.
    double rawSum = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        rawSum += 0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * (double) i / (double) (n - 1));
    // With an even n the centre falls between two samples, so index 1024 lies half a sample past
    // it. Its raw value is just under 1, and scaled by 2048 / 1023.5 it comes to about 2.001.
    EXPECT_NEAR (window[n / 2],
                 (0.5 - 0.5 * std::cos (juce::MathConstants<double>::pi * (double) n / (double) (n - 1))) * (double) n
                     / rawSum,
                 1e-4);
}

TEST (PureSpectrumComponent, AveragingAndPeakFallForEveryListedTimeAtTwoRates)
{
    // The anchors the settings' lists promise at 48 kHz with hop 512.
    EXPECT_FLOAT_EQ (PureSpectrumComponent::averagingCoeffFor (1, 48000.0f), 1.0f);
    EXPECT_NEAR (PureSpectrumComponent::averagingCoeffFor (500, 48000.0f), 0.1569, 1e-4);
    // One second holds 48000 / 512 = 93.75 frames, and a decay by a factor e over that time is
    // 8.686 dB, which makes 0.0926 dB a frame.
    EXPECT_NEAR (PureSpectrumComponent::peakFallDbFor (1000, 48000.0f, 512), -0.0926, 1e-4);
    EXPECT_NEAR (PureSpectrumComponent::peakFallDbFor (999999, 48000.0f, 512), -0.0000926, 1e-7);
    EXPECT_NEAR (PureSpectrumComponent::peakFallDbFor (1, 48000.0f, 512), -92.6, 0.05);

    for (const auto rate : { 48000.0, 96000.0 })
    {
        // k grows with the rate and cancels it: 96000 Hz gives k = 2 and a hop of 1024, so there
        // are still 93.75 frames a second and both functions return the same values as at 48000
        // Hz.
        const auto k = std::floor (rate / 55000.0) + 1.0;
        const auto hop = 512.0 * k;

        for (const int a : { 1, 200, 300, 500, 1000, 2000, 5000, 10000 })
            EXPECT_NEAR (PureSpectrumComponent::averagingCoeffFor (a, (float) rate),
                         1.0 - std::exp (-1.0 / ((a / 1000.0) * rate / 4096.0 / k)), 1e-5)
                << a << " ms at " << rate;

        for (const int p : { 1, 200, 300, 500, 1000, 2000, 5000, 999999 })
        {
            const auto expected = 20.0 * std::log10 (std::exp (-1.0 / ((p / 1000.0) * rate / hop)));
            // The expected falls run from about -93 dB down to -0.00009 dB a frame, so the
            // tolerance is a share of the value; one fixed tolerance would be too loose at one end
            // or too tight at the other.
            EXPECT_NEAR (PureSpectrumComponent::peakFallDbFor (p, (float) rate, (std::uint64_t) hop), expected,
                         std::abs (expected) * 1e-3 + 1e-9)
                << p << " ms at " << rate;
        }
    }
}

TEST (PureSpectrumComponent, DisplayPointsRunLogarithmicallyFrom18Point5HzTo22kHz)
{
    auto processor = makeViewProcessor();
    PureSpectrumComponent view (*processor);

    for (const std::size_t n : { 2u, 100u, 1730u })
    {
        view.setNumPoints (n);
        ASSERT_EQ (view.pointFrequencies.size(), n);
        EXPECT_NEAR (view.pointFrequencies.front(), 18.5f, 1e-4f);
        EXPECT_NEAR (view.pointFrequencies.back(), 22000.0f, 0.05f);

        // Equal steps on a logarithmic axis mean a constant ratio between neighbours. For 100
        // points it is 1189.2 to the power 1 / 99, about 1.074; for 2 points it is the whole span
        // in one step.
        const auto ratio = std::pow (22000.0 / 18.5, 1.0 / (double) (n - 1));
        for (std::size_t i = 1; i < n; ++i)
            EXPECT_NEAR (view.pointFrequencies[i] / view.pointFrequencies[i - 1], ratio, ratio * 1e-5) << i;

        // A new point count also resets the levels to the -120 dB floor, since old levels would
        // belong to other frequencies.
        EXPECT_EQ (view.smoothedDb[1], std::vector<float> (n, -120.0f));
    }

    view.setSize (0, 200);
    EXPECT_EQ (view.numPoints, 0u) << "a width of 0 leaves no display points";
}

/** Reads a steady sine through the feed: the level at a display point placed on the sine's bin. */
float readSine (PureSpectrumComponent& view, SpectrumFeed& feed, int windowType, float amplitude)
{
    auto& processor = view.processor;
    processor.setSessionMetadata ("AnalyzerWindowType", windowType);
    processor.setSessionMetadata ("AnalyzerAveragingTime", 1); // no smoothing: one frame reads the level
    view.reloadSettings();

    const auto n = (int) view.fftSize.load();
    // A whole bin number means a whole number of cycles in n samples, so the sine doesn't leak
    // through the rectangular window. With n = 2048 at 48000 Hz this is bin 259, or 6070.3 Hz.
    const auto bin = n / 8 + 3;
    const auto frequency = (float) bin * view.getSampleRate() / (float) n;
    // Setting the point count rebuilds the frequencies, so the middle one can only be overwritten
    // afterwards. Three points leave index 1 clear of both ends.
    view.setNumPoints (3);
    view.pointFrequencies[1] = frequency;

    std::vector<float> block ((std::size_t) n);
    // Runs on across the blocks, so the sine has no jump in phase where one block meets the next.
    int sample = 0;
    const auto feedSine = [&]
    {
        for (auto& s : block)
            s = amplitude * (float) std::sin (2.0 * juce::MathConstants<double>::pi * bin * (sample++) / n);
        const float* channels[] = { block.data(), block.data() };
        // One channel is announced although two pointers are given, so the level is read from
        // channel 0.
        feed.pushSpectrumBlock (channels, 1, n);
    };

    feedSine();
    feed.releaseSnapshot(); // the first snapshot holds the zeros the ring started with
    // Filling the ring with sine alone matters here: zeros left in the frame would lower the level
    // that is read.
    feedSine();
    feedSine();
    EXPECT_TRUE (feed.isSnapshotReady());
    // processFrame() leaves the snapshot taken, so the caller releases it; otherwise the next call
    // of this helper would still find this frame waiting.
    view.processFrame();
    feed.releaseSnapshot();
    return view.smoothedDb[0][1];
}

TEST (PureSpectrumComponent, ASineCentredOnABinReadsItsLevelWithEveryWindow)
{
    auto processor = makeViewProcessor();
    PureSpectrumComponent view (*processor);
    auto& feed = processor->getSpectrumFeed();
    view.setSampleRate (48000.0f);

    // The view and feed are reused for all types. That works because the 1 ms averaging keeps
    // nothing of the level read before.
    for (int type = 1; type <= 6; ++type)
        EXPECT_NEAR (readSine (view, feed, type, 1.0f), 0.0f, 0.2f) << "full scale, window type " << type;

    for (const auto level : { -6.0f, -24.0f })
        for (int type : { 1, 2, 5 })
            EXPECT_NEAR (readSine (view, feed, type, juce::Decibels::decibelsToGain (level)), level, 0.2f)
                << level << " dBFS, window type " << type;
}

TEST (PureSpectrumComponent, ABadSampleRateLeavesTheAnalysisAtThePreviousRate)
{
    auto processor = makeViewProcessor();
    PureSpectrumComponent view (*processor);
    EXPECT_FLOAT_EQ (view.getSampleRate(), 44100.0f) << "before any rate";

    view.setSampleRate (96000.0f);
    const auto size = view.fftSize.load();
    // Size and coefficient are derived from the rate, so they are compared too: a bad rate must be
    // turned away before anything is recalculated from it.
    const auto coeff = view.averagingCoeff;

    for (const auto bad :
         { 0.0f, -48000.0f, std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity() })
    {
        view.setSampleRate (bad);
        EXPECT_FLOAT_EQ (view.getSampleRate(), 96000.0f);
        EXPECT_EQ (view.fftSize.load(), size);
        EXPECT_FLOAT_EQ (view.averagingCoeff, coeff);
    }
}

TEST (PureSpectrumComponent, SettingsOfAnotherTypeReadAsTheirDefaults)
{
    auto processor = makeViewProcessor();
    PureSpectrumComponent view (*processor);

    // None of these is converted: the string is not parsed as 16384, and 2.5 is not cut to 2. Each
    // setting falls back to its own default.
    processor->setSessionMetadata ("AnalyzerWindowSize", "16384");
    processor->setSessionMetadata ("AnalyzerRefreshRate", 2.5);
    processor->setSessionMetadata ("AnalyzerStereoMode", nlohmann::json::array());
    const auto settings = view.readSettings();
    EXPECT_EQ (settings.windowSize, 2048);
    EXPECT_EQ (settings.refreshRate, 30);
    EXPECT_EQ (settings.stereoMode, 1);

    processor->setSessionMetadata ("AnalyzerRefreshRate", 120);
    view.reloadSettings();
    // 1000 / 120 is 8.33, cut to whole milliseconds. A rate of 0 has no period at all, so below it
    // must stop the timer instead.
    EXPECT_EQ (view.timerPeriodMs, 8);
    processor->setSessionMetadata ("AnalyzerRefreshRate", 0);
    view.reloadSettings();
    EXPECT_FALSE (view.isTimerRunning());
}

TEST (PureSpectrumComponent, HorizontalGridLevelsSkipZeroAndTheRangeEnds)
{
    std::vector<float> levels;
    // The range is given as minimum, maximum and step. Multiples of 3 from -18 to 18 would include
    // both ends and 0, and those three are dropped.
    PureSpectrumComponent::horizontalGridLevels ({ -18.0f, 18.0f, 3.0f }, 438.0f, levels);
    EXPECT_EQ (levels, (std::vector<float> { -15, -12, -9, -6, -3, 3, 6, 9, 12, 15 }));

    // The same vector is passed in again, so the function must empty it first; otherwise the ten
    // levels above would still be in front.
    PureSpectrumComponent::horizontalGridLevels ({ -96.0f, 0.0f, 12.0f }, 438.0f, levels);
    EXPECT_EQ (levels, (std::vector<float> { -84, -72, -60, -48, -36, -24, -12 }));
}

/** A view at the analyser's size in the editor's default scale, painted into an image. */
struct PaintedSpectrum
{
    PaintedSpectrum()
    {
        view.setVisible (true);
        // The size decides how many display points there are, so it has to be set before
        // setLevels() has anything to fill.
        view.setSize (865, 328);
    }

    juce::Image paint()
    {
        return paintComponent (view);
    }

    /** Levels straight into the display arrays: channel 0 at a, channel 1 at b, as after a stereo frame. */
    void setLevels (float a, float b)
    {
        for (std::size_t j = 0; j < view.numPoints; ++j)
        {
            view.smoothedDb[0][j] = view.peakDb[0][j] = a;
            view.smoothedDb[1][j] = view.peakDb[1][j] = b;
            // The combined curve is the mean in dB, so -22 and -58 give -40. These writes don't
            // touch the drawn curves; rebuildCurves() has to follow.
            view.combinedSmoothedDb[j] = view.combinedPeakDb[j] = 0.5f * (a + b);
        }
    }

    float yOf (float level) const
    {
        return PureSpectrumComponent::levelToY (level, view.spectrumDbRange, (float) view.getHeight());
    }

    // Must stay above view, which takes a reference to it while being constructed.
    std::unique_ptr<KestruneProfilerAudioProcessor> processor = makeViewProcessor();
    TestableSpectrum view { *processor };
};

TEST (PureSpectrumComponentDrawing, GridLabelsAndNoTenHertzLine)
{
    PaintedSpectrum painted;
    auto& view = painted.view;
    const auto image = painted.paint();
    const auto h = view.getHeight();

    // Horizontal lines at -84 … -12 dB, none at 0 dB (the top edge).
    for (int level = -84; level <= -12; level += 12)
    {
        // Each line is compared with a pixel a little below it in the same column, so the check
        // holds whatever the exact colours are.
        const auto y = juce::roundToInt (painted.yOf ((float) level));
        EXPECT_GT (brightness (image.getPixelAt (view.getWidth() / 2, y)),
                   brightness (image.getPixelAt (view.getWidth() / 2, y + 6)))
            << level << " dB line";
    }

    // Every vertical line in range is drawn; 10 Hz lies left of the view.
    EXPECT_LT (view.frequencyToX (10.0f), 0.0f);
    for (const int f : { 20, 100, 1000, 10000, 20000 })
    {
        // The position is cut to a whole pixel and a line may fall between two, so the brighter of
        // x and x + 1 counts. The pixel at x + 4 serves as background.
        const auto x = (int) view.frequencyToX ((float) f);
        EXPECT_GT (std::max (brightness (image.getPixelAt (x, h / 3)), brightness (image.getPixelAt (x + 1, h / 3))),
                   brightness (image.getPixelAt (x + 4, h / 3)))
            << f << " Hz line";
    }

    // All ten labels, each in its box.
    for (const auto& label : PureSpectrumComponent::frequencyLabels)
    {
        // The box is centred on the line and sits on the bottom edge: 0.954 + 0.046 is the full
        // height. At a width of 865 it is about 18 pixels wide. The intersection keeps boxes near
        // the sides inside the image.
        const auto x = view.frequencyToX ((float) label.frequency);
        const auto box = juce::Rectangle<float> (x - 0.0105f * (float) view.getWidth(), 0.954f * (float) h,
                                                 0.021f * (float) view.getWidth(), 0.046f * (float) h)
                             .getSmallestIntegerContainer()
                             .getIntersection (image.getBounds());
        EXPECT_GT (countPixelsNear (image, box, view.colours[PureSpectrumComponent::label], 60), 3) << label.text;
    }

    // With its own grid range the view draws lines at -15 … 15 dB.
    view.useGridDbRange = true;
    // The flag is set directly on the field, so the grid has to be rebuilt by hand before the
    // picture shows the other range.
    view.rebuildGrid();
    const auto withGrid = painted.paint();
    for (const int level : { -15, -3, 3, 15 })
    {
        const auto y = juce::roundToInt (
            PureSpectrumComponent::levelToY ((float) level, view.gridDbRange, (float) view.getHeight()));
        EXPECT_GT (brightness (withGrid.getPixelAt (view.getWidth() / 2, y)),
                   brightness (withGrid.getPixelAt (view.getWidth() / 2, y + 5)))
            << level << " dB line";
    }
    const auto y0 = juce::roundToInt (PureSpectrumComponent::levelToY (0.0f, view.gridDbRange, (float) h));
    EXPECT_LE (brightness (withGrid.getPixelAt (view.getWidth() / 2, y0)),
               brightness (withGrid.getPixelAt (view.getWidth() / 2, y0 + 5)) + 1)
        << "no line at 0 dB";
}

TEST (PureSpectrumComponentDrawing, OneCurveOrTwoByStereoModeAndChannelCount)
{
    struct Case
    {
        int stereoMode;
        std::uint64_t channels;
        std::vector<float> linesAt; // peak lines drawn
        std::vector<float> noLineAt;
    };
    // Two channels give one line at their mean of -40 dB in mode 1 and a line each in mode 2. With
    // a single channel the mode makes no difference and channel 0 is drawn alone.
    const Case cases[] = { { 1, 2, { -40.0f }, { -22.0f, -58.0f } },
                           { 2, 2, { -22.0f, -58.0f }, { -40.0f } },
                           { 1, 1, { -22.0f }, { -40.0f, -58.0f } },
                           { 2, 1, { -22.0f }, { -40.0f, -58.0f } } };

    for (const auto& c : cases)
    {
        PaintedSpectrum painted;
        auto& view = painted.view;
        painted.processor->setSessionMetadata ("AnalyzerStereoMode", c.stereoMode);
        view.reloadSettings();
        // No frame is analysed here, so the channel count is set by hand. Since all arrays hold
        // levels, a line that is absent was left out by choice and not for lack of data.
        view.numChannels = c.channels;
        painted.setLevels (-22.0f, -58.0f);
        view.rebuildCurves();
        const auto image = painted.paint();
        const auto x = juce::roundToInt (0.37f * (float) view.getWidth());

        for (const auto level : c.linesAt)
            EXPECT_TRUE (hasPeakLineNear (image, x, painted.yOf (level)))
                << "mode " << c.stereoMode << ", " << c.channels << " channels: line at " << level;
        for (const auto level : c.noLineAt)
            EXPECT_FALSE (hasPeakLineNear (image, x, painted.yOf (level)))
                << "mode " << c.stereoMode << ", " << c.channels << " channels: no line at " << level;
    }
}

TEST (PureSpectrumComponentDrawing, AMouseReleaseOrAVisibilityChangeDropsThePeaks)
{
    for (int trigger = 0; trigger < 2; ++trigger)
    {
        PaintedSpectrum painted;
        auto& view = painted.view;
        view.numChannels = 1;
        painted.setLevels (-30.0f, -30.0f);
        view.rebuildCurves();
        // Proves the peak line was there to begin with, so that its loss below means something.
        ASSERT_TRUE (hasPeakLineNear (painted.paint(), 300, painted.yOf (-30.0f)));

        if (trigger == 0)
            view.mouseUp ({ juce::Desktop::getInstance().getMainMouseSource(),
                            {},
                            {},
                            0.0f,
                            0.0f,
                            0.0f,
                            0.0f,
                            0.0f,
                            &view,
                            &view,
                            juce::Time(),
                            {},
                            juce::Time(),
                            1,
                            false });
        else
            view.setVisible (false);

        // Comparing whole vectors checks each display point and also that the arrays kept their
        // length.
        EXPECT_EQ (view.peakDb[0], std::vector<float> (view.numPoints, -120.0f));
        EXPECT_EQ (view.peakDb[1], std::vector<float> (view.numPoints, -120.0f));
        // Shown again before the levels are read, so neither hiding nor showing may clear them;
        // only the peaks start over.
        view.setVisible (true);
        EXPECT_EQ (view.smoothedDb[0][10], -30.0f) << "levels stay";
    }
}

TEST (PureSpectrumComponentDrawing, AWidthOfZeroDrawsNoCurveAndDoesNotFail)
{
    PaintedSpectrum painted;
    auto& view = painted.view;
    view.setSize (0, 328);
    view.numChannels = 2;
    view.rebuildCurves();
    // The image is 1 pixel wide because an image can't have a width of 0; the view itself stays at
    // 0.
    juce::Image image (juce::Image::ARGB, 1, 328, true);
    juce::Graphics g (image);
    view.paintEntireComponent (g, true);
    EXPECT_EQ (view.numPoints, 0u);
}

TEST (PureSpectrumComponent, AnalysisAllocatesNothingAndTheFrameReturnsToTheFeed)
{
    auto processor = makeViewProcessor();
    PureSpectrumComponent view (*processor);
    // The display arrays get their size here, before the counter starts, so processFrame() finds
    // them ready.
    view.setSize (865, 328);
    auto& feed = processor->getSpectrumFeed();
    std::vector<float> noise (4096);
    // The fixed seed gives the same noise on each run.
    juce::Random random (3);
    for (auto& s : noise)
        s = random.nextFloat() - 0.5f;
    const float* channels[] = { noise.data(), noise.data() };
    feed.pushSpectrumBlock (channels, 2, 4096);
    ASSERT_TRUE (feed.isSnapshotReady());

    {
        // Counts only while this block is open, so the allocations of the setup and of the checks
        // after it stay out of the total.
        AllocationCounter counter;
        view.processFrame();
        EXPECT_EQ (counter.total(), 0u) << "analysis";
    }

    feed.releaseSnapshot();
    // The count comes from the block that was pushed, not from a setting.
    EXPECT_EQ (view.numChannels, 2u);
    EXPECT_GT (view.smoothedDb[0][500], -120.0f);
}
} // namespace
