/*
 * Draws a live spectrum with peak lines over a frequency and level grid. On a timer tick that
 * finds the component showing and a snapshot ready, processFrame turns the samples into smoothed
 * and peak levels at fixed frequency points, rebuildCurves turns those into paths, and paint lays
 * them between a cached background and a cached grid. reloadSettings derives the transform size,
 * hop, window, fall rate and timer period from the session and the sample rate. fftLock guards the
 * transform's setup and displayLock the level arrays; processFrame holds both.
 */
#include "PureSpectrumComponent.h"

#include "PluginProcessor.h"
#include "SpectrumFeed.h"
#include "extensions/juce/AudioApplicationEditor.h"

#include <juce_dsp/juce_dsp.h>

#include <algorithm>
#include <cmath>

namespace
{
int readInteger (const KestruneProfilerAudioProcessor& processor, const char* key, int fallback)
{
    const auto& value = processor.getSessionMetadata (key);
    return value.is_number_integer() ? value.get<int>() : fallback;
}

juce::Colour withAlphaByte (juce::Colour colour, float alpha)
{
    const auto byte = alpha <= 0.0f ? 0 : alpha >= 1.0f ? 255 : juce::roundToInt (alpha * 255.0f);
    return colour.withAlpha (static_cast<juce::uint8> (byte));
}

/** Each channel 255 − (255 − c) / 1.4, truncated: the brighter colour of the decade lines. */
juce::Colour brighterByFourTenths (juce::Colour colour)
{
    const auto lift = [] (juce::uint8 c) { return static_cast<juce::uint8> (255 - (255 - c) / 1.4f); };
    return juce::Colour (lift (colour.getRed()), lift (colour.getGreen()), lift (colour.getBlue()), colour.getAlpha());
}
} // namespace

PureSpectrumComponent::PureSpectrumComponent (KestruneProfilerAudioProcessor& p)
    : processor (p)
    , feed (p.getSpectrumFeed())
{
    const juce::uint32 table[] = { 0xff212122, 0xff121212, 0xff3b3a3d, 0xff956a53, 0xff808082, 0xff808082, 0xff302f30,
                                   0xff302f30, 0xff1a1a1a, 0xff1a1a1a, 0x00000000, 0xffffffff, 0xe5b4b4b4 };

    for (std::size_t i = 0; i < colours.size(); ++i)
        colours[i] = juce::Colour (table[i]);

    // These buffers get their largest size once, so a change of window size does not reallocate
    // them. A real transform of N samples yields N / 2 + 1 bins, hence the extra element.
    window.reserve (std::size_t { 1 } << maximumOrder);
    frame.resize (std::size_t { 1 } << maximumOrder);
    spectrumRe.resize ((std::size_t { 1 } << (maximumOrder - 1)) + 1);
    spectrumIm.resize (spectrumRe.size());
    magnitudes.resize (spectrumRe.size());

    for (auto& curve : curves)
    {
        // A juce::Path stores three floats per point. The extra 7 are the start point and the last
        // corner, 3 each, and 1 for closing the area.
        curve.area.preallocateSpace (3 * 2 * 1280 + 7);
        curve.peaks.preallocateSpace (3 * 2 * 1280 + 7);
    }

    setOpaque (true);
    setNumPoints (100);
    reloadSettings();
}

PureSpectrumComponent::~PureSpectrumComponent()
{
    // The timer stops first, so that no tick can report the component as showing again.
    stopTimer();
    feed.setShowing (false);
}

//==============================================================================
int PureSpectrumComponent::baseOrderFor (int windowSize) noexcept
{
    // Exponent of the window size, 2048 being 2 to the 11th; a size not listed gets 10, that is
    // 1024 samples.
    switch (windowSize)
    {
        case 2048:
            return 11;
        case 4096:
            return 12;
        case 8192:
            return 13;
        case 16384:
            return 14;
        default:
            return 10;
    }
}

// Counts the whole multiples of 55000 Hz in the rate, plus one: 48000 gives 1, 96000 gives 2 and
// 192000 gives 4.
int PureSpectrumComponent::rateStepFor (float rate) noexcept
{
    return static_cast<int> (std::floor (std::trunc (static_cast<double> (rate)) / 55000.0)) + 1;
}

// Longer transforms at high rates keep the bins about equally wide: a window of 2048 has order 11
// at 48000 Hz and 12 at 96000 Hz, 23.4 Hz per bin both times. maximumOrder caps it, as the buffers
// are no larger.
int PureSpectrumComponent::orderFor (int windowSize, float rate) noexcept
{
    return std::min (baseOrderFor (windowSize) + rateStepFor (rate) / 2, maximumOrder);
}

std::uint64_t PureSpectrumComponent::hopSizeFor (float rate) noexcept
{
    return 512 * static_cast<std::uint64_t> (rateStepFor (rate));
}

// Share of the way to the new level taken in one frame. With 500 ms at 48000 Hz, 0.5 * 48000 /
// 4096 = 5.86 and the result is about 0.16; with 1 ms it is practically 1, so the curve follows
// without smoothing.
float PureSpectrumComponent::averagingCoeffFor (int averagingMs, float rate) noexcept
{
    const auto framesPerTime = (averagingMs / 1000.0f) * rate / 4096.0f / static_cast<float> (rateStepFor (rate));
    return 1.0f - std::exp (-1.0f / framesPerTime);
}

// Decibels added to a peak per frame, a negative number. With 1000 ms at 48000 Hz and a hop of 512
// there are 93.75 frames, which gives about -0.093 dB each and 8.7 dB over the whole time.
float PureSpectrumComponent::peakFallDbFor (int peakHoldMs, float rate, std::uint64_t hop) noexcept
{
    const auto framesPerTime = (peakHoldMs / 1000.0f) * rate / static_cast<float> (hop);
    return 20.0f * std::log10 (std::exp (-1.0f / framesPerTime));
}

void PureSpectrumComponent::fillWindow (float* samples, std::size_t size, int windowType)
{
    using Method = juce::dsp::WindowingFunction<float>;
    auto method = Method::rectangular;

    switch (windowType)
    {
        case 2:
            method = Method::hann;
            break;
        case 3:
            method = Method::hamming;
            break;
        case 4:
            method = Method::blackman;
            break;
        case 5:
            method = Method::blackmanHarris;
            break;
        case 6:
            method = Method::kaiser;
            break;
        default:
            break;
    }

    std::fill (samples, samples + size, 0.0f);
    Method::fillWindowingTables (samples, size, method, true, 0.0f);
}

PureSpectrumComponent::Settings PureSpectrumComponent::readSettings() const
{
    const Settings defaults;
    return { readInteger (processor, "AnalyzerWindowSize", defaults.windowSize),
             readInteger (processor, "AnalyzerWindowType", defaults.windowType),
             readInteger (processor, "AnalyzerPeakHoldTime", defaults.peakHoldMs),
             readInteger (processor, "AnalyzerAveragingTime", defaults.averagingMs),
             readInteger (processor, "AnalyzerStereoMode", defaults.stereoMode),
             readInteger (processor, "AnalyzerRefreshRate", defaults.refreshRate) };
}

//==============================================================================
void PureSpectrumComponent::reloadSettings()
{
    const auto settings = readSettings();
    // processFrame uses the size, window and transform together, so they change under its lock and
    // not halfway through a frame.
    std::lock_guard lock (fftLock);

    const auto order = orderFor (settings.windowSize, sampleRate);
    const auto size = std::size_t { 1 } << order;
    fftSize.store (size);
    hopSize.store (hopSizeFor (sampleRate));
    feed.setRingLength (size);
    feed.setSnapshotPeriod (hopSize.load());

    window.resize (size);
    fillWindow (window.data(), size, settings.windowType);
    fft.setSize (size);

    averagingCoeff = averagingCoeffFor (settings.averagingMs, sampleRate);
    peakFallDb = peakFallDbFor (settings.peakHoldMs, sampleRate, hopSize.load());

    const auto combine = settings.stereoMode == 1 ? 1 : 0;
    const auto combineChanged = combine != combineChannels;
    combineChannels = combine;

    if (settings.refreshRate <= 0)
    {
        timerPeriodMs = 0;
        stopTimer();
    }
    else
    {
        // Whole milliseconds: 30 Hz gives 33 and 120 Hz gives 8; the lower bound keeps rates above
        // 1000 from giving 0.
        timerPeriodMs = std::max (1, 1000 / settings.refreshRate);
        startTimer (timerPeriodMs);
    }

    // Switching between one averaged curve and one per channel shows at once, from the levels
    // already held, without waiting for a new frame.
    if (combineChanged)
    {
        rebuildCurves();
        repaint();
    }
}

void PureSpectrumComponent::setSampleRate (float rate)
{
    // A zero or non-finite rate would spoil the division in processFrame and the coefficients, so
    // the last good one stays.
    if (! std::isfinite (rate) || rate <= 0.0f)
        return;

    sampleRate = rate;
    reloadSettings();
}

void PureSpectrumComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    reloadSettings();
}

void PureSpectrumComponent::setNumPoints (std::size_t n)
{
    {
        // The arrays get their common length under the lock that processFrame holds while it walks
        // them.
        std::lock_guard lock (displayLock);
        numPoints = n;
        pointFrequencies.resize (n);

        for (auto* levels :
             { &smoothedDb[0], &smoothedDb[1], &peakDb[0], &peakDb[1], &combinedSmoothedDb, &combinedPeakDb })
            levels->assign (n, -120.0f);

        const auto logMin = std::log10 (minFrequency);
        // Points are spaced evenly in log frequency; a single point would divide by 0, so it sits
        // at minFrequency.
        const auto logStep = n > 1 ? std::log10 (maxFrequency / minFrequency) / static_cast<float> (n - 1) : 0.0f;

        for (std::size_t i = 0; i < n; ++i)
            pointFrequencies[i] = std::pow (10.0f, logMin + static_cast<float> (i) * logStep);

        for (auto& curve : curves)
        {
            curve.area.preallocateSpace (static_cast<int> (3 * n + 7));
            curve.peaks.preallocateSpace (static_cast<int> (3 * n + 7));
        }
    }

    rebuildCurves();
}

// Inverse of frequencyToX: 0 gives minFrequency and the full width maxFrequency. The component's
// width must not be 0.
float PureSpectrumComponent::xToFrequency (float x) const
{
    return minFrequency
           * std::pow (2.0f, std::log2 (maxFrequency / minFrequency) * x / static_cast<float> (getWidth()));
}

float PureSpectrumComponent::frequencyToX (float frequency) const
{
    return std::log2 (frequency / minFrequency) / std::log2 (maxFrequency / minFrequency)
           * static_cast<float> (getWidth());
}

// Only stores the range. The grid is a cached image, so its lines move at the next
// rebuildStaticLayers, and only with useGridDbRange set.
void PureSpectrumComponent::setGridDbRange (float minimum, float maximum, float step)
{
    gridDbRange = { minimum, maximum, step };
}

//==============================================================================
void PureSpectrumComponent::followShowing()
{
    feed.setShowing (isShowing());
}

void PureSpectrumComponent::timerCallback()
{
    // Asked once a frame, and of the window system at most once an editor tick (see isShowingOnThisTick).
    const auto showing = Sorvik::juce_ext::AudioApplicationEditor::isShowingOnThisTick (*this);
    feed.setShowing (showing);

    if (! showing)
        return;

    // The snapshot is read in place, so it is released only after processFrame; the curves then
    // need only the component's own levels.
    if (feed.isSnapshotReady() && ! frameInProgress)
    {
        frameInProgress = true;
        processFrame();
        feed.releaseSnapshot();
        frameInProgress = false;
        rebuildCurves();
        repaint();
    }
}

void PureSpectrumComponent::processFrame()
{
    std::scoped_lock lock (fftLock, displayLock);

    const auto size = static_cast<std::size_t> (fftSize.load());
    const auto bins = size / 2;
    const auto channels = static_cast<int> (std::min<std::uint64_t> (feed.getChannelCount(), 2));
    numChannels = static_cast<std::uint64_t> (channels);

    // Level of a magnitude equal to the transform size, subtracted below: 66.2 dB for 2048
    // samples.
    const auto reference = size == 0 ? -100.0f : std::max (20.0f * std::log10 (static_cast<float> (size)), -100.0f);
    const auto binsPerHz = static_cast<float> (size) / sampleRate;

    // |X[k]| for k up to N; the negative frequencies mirror the positive ones, and beyond N the frame is zero.
    const auto magnitudeAt = [this, size, bins] (std::size_t k)
    {
        if (k <= bins)
            return magnitudes[k];

        return k < size ? magnitudes[size - k] : 0.0f;
    };

    for (int c = 0; c < channels; ++c)
    {
        const auto* snapshot = feed.getSnapshot (c);
        const auto windowed = std::min (window.size(), size);

        juce::FloatVectorOperations::multiply (frame.data(), snapshot, window.data(), static_cast<int> (windowed));
        std::copy (snapshot + windowed, snapshot + size, frame.data() + windowed);

        fft.forward (frame.data(), spectrumRe.data(), spectrumIm.data());

        for (std::size_t k = 0; k <= bins; ++k)
            magnitudes[k] = std::sqrt (spectrumRe[k] * spectrumRe[k] + spectrumIm[k] * spectrumIm[k]);

        auto& smoothed = smoothedDb[(std::size_t) c];
        auto& peaks = peakDb[(std::size_t) c];

        for (std::size_t j = 0; j < numPoints; ++j)
        {
            // Points fall between bins, so the magnitude is interpolated. With 2048 samples at
            // 48000 Hz, 1000 Hz is position 42.67: bin 42 plus 0.67 of the step to bin 43.
            const auto position = pointFrequencies[j] * binsPerHz;
            const auto i0 = static_cast<std::size_t> (position);
            const auto a = magnitudeAt (i0);
            const auto v = a + (position - static_cast<float> (i0)) * (magnitudeAt (i0 + 1) - a);
            // A magnitude of 0 is held at -100 dB before the scaling, as its logarithm is not
            // finite. With 2048 samples a magnitude of 1024 reads 60.2 - 66.2 + 6.0, about 0 dB.
            const auto level = (v > 0.0f ? std::max (20.0f * std::log10 (v), -100.0f) : -100.0f) - reference + 6.0f;

            smoothed[j] += (level - smoothed[j]) * averagingCoeff;
            // The peak sinks by the fall rate until the smoothed level meets it: with -0.09 dB per
            // frame, a peak at -20 dB over a level of -40 goes to -20.09, while a level of -10
            // lifts it to -10.
            peaks[j] = std::max (smoothed[j], peaks[j] + peakFallDb);
        }
    }

    for (std::size_t j = 0; j < numPoints; ++j)
    {
        // The mean is taken of decibels, not of power: -20 and -40 give -30.
        combinedSmoothedDb[j] = (smoothedDb[0][j] + smoothedDb[1][j]) * 0.5f;
        combinedPeakDb[j] = (peakDb[0][j] + peakDb[1][j]) * 0.5f;
    }
}

// From -120 dB the next frame lifts a peak to any higher smoothed level, so the hold starts
// afresh.
void PureSpectrumComponent::resetPeaks()
{
    for (auto& peaks : peakDb)
        std::fill (peaks.begin(), peaks.end(), -120.0f);

    rebuildCurves();
    repaint();
}

void PureSpectrumComponent::mouseUp (const juce::MouseEvent&)
{
    resetPeaks();
}

void PureSpectrumComponent::visibilityChanged()
{
    followShowing();
    resetPeaks();
}

void PureSpectrumComponent::parentHierarchyChanged()
{
    followShowing();
}

//==============================================================================
void PureSpectrumComponent::resized()
{
    // Two points per pixel: a width of 1154 gives 2308.
    setNumPoints (static_cast<std::size_t> (2 * std::max (0, getWidth())));
    rebuildStaticLayers();
}

void PureSpectrumComponent::rebuildCurves()
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    const auto drawOne = [&] (CurvePaths& curve, const std::vector<float>& levels, const std::vector<float>& peaks)
    {
        // The area starts and ends on the bottom edge so that it closes into a fillable shape;
        // with fewer than two points it is flat and encloses nothing.
        curve.area.clear();
        curve.area.startNewSubPath (0.0f, height);

        if (numPoints >= 2)
            for (std::size_t j = 0; j < numPoints; ++j)
                curve.area.lineTo (frequencyToX (pointFrequencies[j]), levelToY (levels[j], spectrumDbRange, height));

        curve.area.lineTo (width, height);
        curve.area.closeSubPath();

        curve.peaks.clear();

        for (std::size_t j = 1; j < numPoints; ++j)
        {
            if (curve.peaks.isEmpty())
                curve.peaks.startNewSubPath (frequencyToX (pointFrequencies[j - 1]),
                                             levelToY (peaks[j - 1], spectrumDbRange, height));

            curve.peaks.lineTo (frequencyToX (pointFrequencies[j]), levelToY (peaks[j], spectrumDbRange, height));
        }
    };

    // paint tests the same condition to pick its colours, so the two must change together.
    if (numChannels >= 2 && combineChannels == 1)
    {
        drawOne (curves[0], combinedSmoothedDb, combinedPeakDb);
        curvesDrawn = 1;
    }
    else
    {
        curvesDrawn = static_cast<int> (std::min<std::uint64_t> (numChannels, 2));

        for (int c = 0; c < curvesDrawn; ++c)
            drawOne (curves[(std::size_t) c], smoothedDb[(std::size_t) c], peakDb[(std::size_t) c]);
    }
}

const std::vector<PureSpectrumComponent::GridLine>& PureSpectrumComponent::gridLines()
{
    static const auto lines = []
    {
        std::vector<GridLine> result;

        const auto add = [&result] (int f)
        {
            // Lines fade towards both ends: 10 Hz has 0.1, 50 Hz about 0.23, 100 to 10000 Hz 0.4
            // and 15000 Hz 0.25.
            const auto alpha = f < 100      ? 0.1f + 0.3f * static_cast<float> (f - 10) / 90.0f
                               : f <= 10000 ? 0.4f
                                            : 0.4f - 0.3f * static_cast<float> (f - 10000) / 10000.0f;
            result.push_back ({ f, alpha });
        };

        for (int f = 10; f <= 90; f += 10)
            add (f);
        for (int f = 100; f <= 900; f += 100)
            add (f);
        for (int f = 1000; f <= 20000; f += 1000)
            add (f);

        return result;
    }();
    return lines;
}

void PureSpectrumComponent::horizontalGridLevels (const DbRange& range, float height, std::vector<float>& levels)
{
    levels.clear();

    // With a step of 0 the loop below would not end. The negated tests also turn away NaN.
    if (! (range.step > 0.0f) || ! (range.maximum > range.minimum))
        return;

    const auto y0 = levelToY (0.0f, range, height);

    // Starts one step low and lets the test drop what lies outside. For -60 to 12 in steps of 12
    // it runs from -72; -48, -36, -24 and -12 are kept, and 0 goes because it is within one pixel
    // of the 0 dB height.
    for (auto level = (std::round (range.minimum / range.step) - 1.0f) * range.step; level < range.maximum;
         level += range.step)
    {
        const auto y = levelToY (level, range, height);

        if (level > range.minimum && (y < y0 - 1.0f || y > y0 + 1.0f))
            levels.push_back (level);
    }
}

void PureSpectrumComponent::paintBackground (juce::Graphics& g) const
{
    const auto height = static_cast<float> (getHeight());
    g.setGradientFill (
        juce::ColourGradient (colours[backgroundTop], 0.0f, 0.0f, colours[backgroundBottom], 0.0f, height, false));
    g.fillAll();
}

void PureSpectrumComponent::paintGrid (juce::Graphics& g) const
{
    const auto width = static_cast<float> (getWidth());
    const auto height = static_cast<float> (getHeight());
    const auto grid = colours[gridLine];

    for (const auto& line : gridLines())
    {
        const auto f = static_cast<float> (line.frequency);

        if (! (f > minFrequency && f < maxFrequency))
            continue;

        const auto x = frequencyToX (f);
        const auto decade = line.frequency == 100 || line.frequency == 1000 || line.frequency == 10000;
        const auto colour = decade ? brighterByFourTenths (grid).withAlpha (static_cast<juce::uint8> (0xb2))
                                   : withAlphaByte (grid, line.alpha);

        // Full colour down to 80 percent of the height, then fading to nothing at the bottom,
        // where the frequency labels stand.
        g.setGradientFill (juce::ColourGradient (colour, 0.0f, 0.8f * height,
                                                 colour.withAlpha (static_cast<juce::uint8> (0)), 0.0f, height, false));
        g.drawLine (x, 0.0f, x, height, 0.001678082f * height);
    }

    g.setColour (colours[label]);
    g.setFont (juce::Font (0.029223744f * height));

    for (const auto& entry : frequencyLabels)
    {
        const auto x = frequencyToX (static_cast<float> (entry.frequency));
        g.drawText (entry.text,
                    juce::Rectangle<float> (x - 0.0105f * width, 0.954f * height, 0.021f * width, 0.066f * height),
                    juce::Justification::centred, true);
    }

    const auto& range = useGridDbRange ? gridDbRange : spectrumDbRange;
    juce::ColourGradient fill (grid.withAlpha (static_cast<juce::uint8> (0)), 0.0f, 0.0f,
                               grid.withAlpha (static_cast<juce::uint8> (0)), width, 0.0f, false);
    fill.addColour (0.08, grid.withAlpha (static_cast<juce::uint8> (0x4c)));
    fill.addColour (0.5, grid.withAlpha (static_cast<juce::uint8> (0x66)));
    fill.addColour (0.9, grid.withAlpha (static_cast<juce::uint8> (0x4c)));
    g.setGradientFill (fill);

    std::vector<float> levels;
    horizontalGridLevels (range, height, levels);

    for (const auto level : levels)
    {
        const auto y = levelToY (level, range, height);
        g.drawLine (0.0f, y, width, y, std::max (1.0f, 0.001678082f * height));
    }
}

void PureSpectrumComponent::rebuildStaticLayers()
{
    const auto width = getWidth(), height = getHeight();

    // An image needs at least one pixel each way; without the images paint falls back to drawing
    // both layers directly.
    if (width < 1 || height < 1)
    {
        backgroundImage = {};
        gridImage = {};
        return;
    }

    // Left uncleared, since the gradient fills it. The grid image must start transparent, because
    // it is laid over the curves.
    backgroundImage = juce::Image (juce::Image::RGB, width, height, false);
    {
        juce::Graphics g (backgroundImage);
        paintBackground (g);
    }

    gridImage = juce::Image (juce::Image::ARGB, width, height, true);
    {
        juce::Graphics g (gridImage);
        paintGrid (g);
    }
}

void PureSpectrumComponent::paint (juce::Graphics& g)
{
    if (backgroundImage.isValid())
        g.drawImageAt (backgroundImage, 0, 0);
    else
        paintBackground (g);

    const auto height = static_cast<float> (getHeight());
    const auto combined = numChannels >= 2 && combineChannels == 1;
    const auto stroke =
        juce::PathStrokeType (0.0023972602f * height, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);

    for (int c = 0; c < curvesDrawn; ++c)
    {
        // The second channel takes the colour entry after the first channel's; the averaged curve
        // uses the first.
        const auto colourOffset = combined ? 0 : c;
        const auto& curve = curves[(std::size_t) c];

        g.setGradientFill (juce::ColourGradient (colours[(std::size_t) (areaTop + colourOffset)], 0.0f, 0.0f,
                                                 colours[(std::size_t) (areaBottom + colourOffset)], 0.0f, height,
                                                 false));
        g.fillPath (curve.area);

        g.setColour (colours[(std::size_t) (peakLine + colourOffset)].withBrightness (0.4f));
        g.strokePath (curve.peaks, stroke);
    }

    // Drawn last, so the grid and its labels stay visible over the filled areas.
    if (gridImage.isValid())
        g.drawImageAt (gridImage, 0, 0);
    else
        paintGrid (g);
}
