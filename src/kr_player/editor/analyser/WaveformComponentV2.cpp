#include "WaveformComponentV2.h"

#include "PluginProcessor.h"
#include "WaveformFeed.h"
#include "extensions/juce/AudioApplicationEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace
{
constexpr double fallbackSampleRate = 44100.0;
constexpr std::uint32_t markerLifetimeMs = 15000;

// Keys as strings made once: a key longer than the library's short-string buffer would allocate on every read.
const std::string limiterKey = "WaveformViewIsLimiter", gateKey = "WaveformViewIsGate",
                  scrollModeKey = "WaveformViewScrollMode", stereoModeKey = "AnalyzerStereoMode",
                  refreshRateKey = "AnalyzerRefreshRate";

bool readBool (const KestruneProfilerAudioProcessor& processor, const std::string& key)
{
    const auto& value = processor.getSessionMetadata (key);
    return value.is_boolean() && value.get<bool>();
}

int readInteger (const KestruneProfilerAudioProcessor& processor, const std::string& key, int fallback)
{
    const auto& value = processor.getSessionMetadata (key);
    return value.is_number_integer() ? value.get<int>() : fallback;
}

/** The nearest integer, ties to even. */
int nearest (double v)
{
    return static_cast<int> (std::nearbyint (v));
}

float multiplierForScrollMode (int mode)
{
    return mode == 3 ? 8.0f : mode == 2 ? 4.0f : 2.0f;
}

const char* scrollModeText (int mode)
{
    return mode == 3 ? "1/4x" : mode == 2 ? "1/2x" : mode == 1 ? "1x" : nullptr;
}

juce::Colour withAlphaByte (juce::Colour colour, int alpha)
{
    return colour.withAlpha (static_cast<juce::uint8> (alpha));
}

/** Starts the trace at its first column, or runs it on to the next. */
void extendTrace (juce::Path& path, std::size_t column, float x, float y)
{
    if (column == 0)
        path.startNewSubPath (x, y);
    else
        path.lineTo (x, y);
}

/** Closes a trace along a horizontal line from its last column back to the first. */
void closeAlong (juce::Path& path, float xLast, float y)
{
    path.lineTo (xLast, y);
    path.lineTo (0.0f, y);
    path.closeSubPath();
}

const juce::PathStrokeType& traceStroke()
{
    static const juce::PathStrokeType stroke (1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt);
    return stroke;
}
} // namespace

WaveformComponentV2::WaveformComponentV2 (KestruneProfilerAudioProcessor& p)
    : processor (p)
    , feed (p.getWaveformFeed())
    , scrollButton (Sorvik::juce_ext::CustomImageCache::getImage ("ButtonEQSelect.png"), false, {})
    , scrollLabel ({}, "SCROLL")
{
    const std::pair<int, juce::uint32> table[] = { { 0, 0xff212122 },  { 1, 0xff121212 },  { 3, 0xff302f30 },
                                                   { 4, 0xff302f30 },  { 7, 0xffc16d36 },  { 8, 0xffc16d36 },
                                                   { 9, 0xb2000000 },  { 10, 0xff4a484d }, { 11, 0xff8b8b8d },
                                                   { 12, 0xff3b3a3d }, { 13, 0xff956a53 } };

    for (const auto& [id, argb] : table)
        colourTable[(std::size_t) id] = juce::Colour (argb);

    incoming.resize (ringCapacity);
    peakMarkers.reserve (64);
    smoothedGain.reserve (maximumColumns);

    for (auto* path : { &inputPath, &outputPath, &outputArea, &gainCurve, &gainArea })
        path->preallocateSpace (3 * 2 * static_cast<int> (maximumColumns) + 16);

    scrollLabel.setInterceptsMouseClicks (false, false);
    scrollLabel.setJustificationType (juce::Justification::centred);
    scrollLabel.setFontWithHeightProportion (Sorvik::juce_ext::FontsLookAndFeel::getBoldFont(), 0.19f);
    scrollLabel.setMinimumHorizontalScale (1.0f);

    addAndMakeVisible (scrollButton);
    addAndMakeVisible (scrollLabel);
    scrollLabel.toFront (false);

    scrollModeBox.addItem ("1x Scroll", 1);
    scrollModeBox.addItem ("1/2x Scroll", 2);
    scrollModeBox.addItem ("1/4x Scroll", 3);

    const auto mode = readInteger (processor, scrollModeKey, 1);
    scrollModeBox.setSelectedId (mode, juce::dontSendNotification);
    shownScrollMode = mode;
    scrollLabel.setText (mode == 3 ? "1/4x" : mode == 2 ? "1/2x" : "1x", juce::dontSendNotification);
    scrollMultiplier = multiplierForScrollMode (mode);

    scrollLabel.setColour (juce::Label::textColourId, juce::Colour (0xff956a53));
    scrollModeBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff13161b));
    scrollModeBox.setAlpha (0.0f);

    scrollButton.setClickingTogglesState (false);
    scrollButton.setToggleState (true, juce::dontSendNotification);
    scrollButton.onClick = [this] { scrollModeBox.showPopup(); };
    addAndMakeVisible (scrollModeBox);
    scrollModeBox.onChange = [this] { scrollModeChosen(); };

    setOpaque (true);

    const auto rate = processor.getSampleRate();
    const auto usable = std::isfinite (rate) && rate > 0.0;
    {
        const juce::ScopedLock lock (dataLock);

        if (usable)
        {
            sampleRate = rate;
            markerWindowSamples = static_cast<std::uint64_t> (rate * markerWindowSeconds);
        }
    }
    setHistoryLength (static_cast<std::uint64_t> ((usable ? rate : fallbackSampleRate) * 5.0));

    // The feed outlives its views: what an earlier view (an editor closed since) left in the ring was made for
    // that view's page, at its column length and for whatever it followed then, so this page starts on columns
    // of its own.
    feed.dropWaitingColumns();

    changeListenerCallback (nullptr);

    if (const auto hz = readInteger (processor, refreshRateKey, 30); hz > 0)
        startTimerHz (hz);

    refreshScrollModeLabel();
    refreshDecibelScale();
}

WaveformComponentV2::~WaveformComponentV2()
{
    stopTimer();
    feed.setShowing (false);
    const juce::ScopedLock lock (markerLock);
    peakMarkers.clear();
}

//==============================================================================
void WaveformComponentV2::setSampleRate (float rate)
{
    // The host may pass 0 before it prepares, or any value from any thread: only a real rate changes the timing.
    if (! std::isfinite (rate) || rate <= 0.0f)
        return;

    setHistoryLength (static_cast<std::uint64_t> (5.0f * rate));

    const juce::ScopedLock lock (dataLock);
    sampleRate = rate;
    markerWindowSamples = static_cast<std::uint64_t> (rate * markerWindowSeconds);
}

void WaveformComponentV2::setHistoryLength (std::uint64_t baseSamples)
{
    const juce::ScopedLock lock (dataLock);

    historyBaseSamples = baseSamples;
    historySamples = static_cast<std::uint64_t> (scrollMultiplier * static_cast<float> (baseSamples));

    const auto count = static_cast<std::size_t> (columnCount);

    for (auto& channel : historyLevelDb)
        channel.resize (count, WaveformColumn::emptyLevel);
    for (auto& channel : historyGateInputDb)
        channel.resize (count, WaveformColumn::emptyLevel);
    for (auto& channel : historyGainDb)
        channel.resize (count, WaveformColumn::emptyGain);
    for (auto* ranges : { &historyInputRange, &historyOutputRange })
        for (auto& channel : *ranges)
            channel.resize (count, WaveformColumn::emptyRange);

    writeColumn = 0;
    samplesPerColumn = std::max<std::uint64_t> (
        1, static_cast<std::uint64_t> (static_cast<double> (historySamples) / static_cast<double> (columnCount)));

    pendingPeakDb = 0.0f;
    pendingPeakColumn = 0;
    hasPendingPeak = false;
    markerSampleCounter = 0;

    // The producer drops its column under construction itself, at its next push: it alone writes it.
    feed.setColumnCount (columnCount);
    feed.setSamplesPerColumn (samplesPerColumn);
    feed.restartColumn();

    isSliding = false;
    slideProgress = 0.0f;
}

//==============================================================================
void WaveformComponentV2::resized()
{
    const auto w = static_cast<double> (getWidth());
    const auto h = static_cast<double> (getHeight());
    const auto bw = 0.040727902 * w;
    const auto bh = 0.10730594 * h;

    scrollButton.setBounds (nearest (w - bw), nearest (-0.02283105 * h), nearest (bw), nearest (bh));
    scrollLabel.setBounds (scrollButton.getX() - 2, scrollButton.getY(), nearest (bw + 4), nearest (bh));
    scrollModeBox.setSize (nearest (bw), nearest (0.5 * bh));
    scrollModeBox.setTopLeftPosition (scrollButton.getX(),
                                      static_cast<int> (0.2 * (scrollButton.getY() + scrollButton.getHeight())));

    {
        const juce::ScopedLock lock (dataLock);
        auto n = getWidth() < 1
                     ? std::uint64_t { 256 }
                     : std::max<std::uint64_t> (
                         256, std::min<std::uint64_t> (static_cast<std::uint64_t> (getWidth()), maximumColumns));

        if (n != columnCount)
        {
            columnCount = n;
            setHistoryLength (static_cast<std::uint64_t> (static_cast<float> (historySamples) / scrollMultiplier));
        }
    }

    if (getWidth() >= 1 && getHeight() >= 1)
        snapshotImage = juce::Image (juce::Image::ARGB, getWidth(), getHeight(), true);
    else
        snapshotImage = {};

    refreshDecibelScale();
    isSliding = false;
    slideProgress = 0.0f;

    const juce::ScopedLock lock (markerLock);
    peakMarkers.clear();
}

void WaveformComponentV2::refreshDecibelScale()
{
    scaleHeight = static_cast<float> (getHeight());
    scaleLogMin = std::log10 (std::abs (scaleMinDb) + 1.0f);
    scaleLogMax = std::log10 (std::abs (scaleMaxDb) + 1.0f);
    scaleFactor = std::abs (scaleLogMax - scaleLogMin) < 1.0e-7f ? 0.0f : 1.0f / (scaleLogMax - scaleLogMin);
}

float WaveformComponentV2::decibelToY (float v) const noexcept
{
    const auto c = v < scaleMinDb ? scaleMinDb : std::min (v, scaleMaxDb);

    if (c >= 0.0f || scaleFactor == 0.0f)
        return 0.0f;

    const auto t = (std::log10 (std::abs (c) + 1.0f) - scaleLogMin) * scaleFactor;
    return scaleHeight * (t < 0.0f ? 1.0f : 1.0f - std::min (t, 1.0f));
}

//==============================================================================
void WaveformComponentV2::followShowing()
{
    feed.setShowing (isShowing());
}

void WaveformComponentV2::visibilityChanged()
{
    followShowing();
}

void WaveformComponentV2::parentHierarchyChanged()
{
    followShowing();
}

void WaveformComponentV2::timerCallback()
{
    // Asked once a frame, and of the window system at most once an editor tick (see isShowingOnThisTick).
    const auto showing = Sorvik::juce_ext::AudioApplicationEditor::isShowingOnThisTick (*this);
    feed.setShowing (showing);
    refreshScrollModeLabel();

    const auto read = feed.readColumns (incoming.data(), ringCapacity);

    for (int i = 0; i < read; ++i)
    {
        const juce::ScopedLock lock (dataLock);

        if (writeColumn < columnCount)
            intake (incoming[(std::size_t) i]);
    }

    if (isSliding)
    {
        slideProgress = static_cast<float> (
            std::min (1.0, (highResolutionMs() - slideStartMs) / static_cast<double> (slideDurationMs)));

        if (slideProgress >= 1.0f)
        {
            isSliding = false;
            slideProgress = 0.0f;
        }

        repaint();
    }
    else if (read > 0 && showing)
    {
        repaint();
    }

    const auto now = millisecondCounter();
    const juce::ScopedLock lock (markerLock);
    peakMarkers.erase (std::remove_if (peakMarkers.begin(), peakMarkers.end(),
                                       [now] (const PeakMarker& marker)
                                       { return static_cast<std::uint32_t> (now - marker.timeMs) > markerLifetimeMs; }),
                       peakMarkers.end());
}

void WaveformComponentV2::intake (const WaveformColumn& r)
{
    const auto at = static_cast<std::size_t> (writeColumn);

    for (std::size_t c = 0; c < 2; ++c)
    {
        if (r.isLimiterColumn)
        {
            historyLevelDb[c][at] = r.levelDb[c];
            historyGainDb[c][at] = r.gainDb[c];
            historyInputRange[c][at] = WaveformColumn::emptyRange;
            historyOutputRange[c][at] = WaveformColumn::emptyRange;
        }
        else if (r.isGateColumn)
        {
            historyGateInputDb[c][at] = r.gateInputDb[c];
            historyLevelDb[c][at] = r.levelDb[c];
            historyInputRange[c][at] = WaveformColumn::emptyRange;
            historyOutputRange[c][at] = WaveformColumn::emptyRange;
        }
        else
        {
            historyInputRange[c][at] = r.inputRange[c];
            historyOutputRange[c][at] = r.outputRange[c];
            historyLevelDb[c][at] = WaveformColumn::emptyLevel;
            historyGainDb[c][at] = WaveformColumn::emptyGain;
        }
    }

    if (r.isLimiterColumn)
    {
        const auto g = channelCount > 1 ? std::min (r.gainDb[0].maximum, r.gainDb[1].maximum) : r.gainDb[0].maximum;

        if (g < pendingPeakDb && g < -1.0f)
        {
            pendingPeakDb = g;
            pendingPeakColumn = writeColumn;
            hasPendingPeak = true;
        }
    }

    markerSampleCounter += samplesPerColumn;

    if (markerSampleCounter >= markerWindowSamples)
    {
        if (hasPendingPeak && pendingPeakDb < -1.0f)
        {
            const juce::ScopedLock lock (markerLock);
            peakMarkers.push_back ({ pendingPeakDb, pendingPeakColumn, markerSequence++, millisecondCounter() });
        }

        markerSampleCounter -= markerWindowSamples;
        hasPendingPeak = false;
        pendingPeakDb = 0.0f;
    }

    if (writeColumn + 1 < columnCount)
        ++writeColumn;
    else
        wrapPage();
}

void WaveformComponentV2::wrapPage()
{
    const auto keep = static_cast<std::uint64_t> (0.2 * static_cast<double> (columnCount)) + 1;
    const auto shift = keep > columnCount ? 0 : columnCount - keep;

    if (! isSliding)
    {
        {
            const juce::ScopedLock lock (markerLock);
            peakMarkers.erase (std::remove_if (peakMarkers.begin(), peakMarkers.end(),
                                               [shift] (const PeakMarker& marker) { return marker.column < shift; }),
                               peakMarkers.end());

            for (auto& marker : peakMarkers)
                marker.column -= shift;
        }

        if (hasPendingPeak && pendingPeakColumn >= shift)
        {
            pendingPeakColumn -= shift;
        }
        else
        {
            hasPendingPeak = false;
            pendingPeakDb = 0.0f;
        }

        if (snapshotImage.isValid() && getWidth() > 0 && getHeight() > 0 && columnCount > 1)
            drawSnapshot();

        isSliding = true;
        slideProgress = 0.0f;
        slideStartMs = highResolutionMs();
    }

    const auto count = static_cast<std::size_t> (columnCount);
    const auto rotateAndClear = [&] (std::vector<MinMaxPair>& history, MinMaxPair empty)
    {
        if (keep < columnCount && shift < columnCount && history.size() == count)
            std::rotate (history.begin(), history.begin() + static_cast<std::ptrdiff_t> (shift), history.end());

        if (keep < history.size())
            std::fill (history.begin() + static_cast<std::ptrdiff_t> (keep), history.end(), empty);
    };

    for (std::size_t c = 0; c < 2; ++c)
    {
        rotateAndClear (historyLevelDb[c], WaveformColumn::emptyLevel);
        rotateAndClear (historyGateInputDb[c], WaveformColumn::emptyLevel);
        rotateAndClear (historyGainDb[c], WaveformColumn::emptyGain);
        rotateAndClear (historyInputRange[c], WaveformColumn::emptyRange);
        rotateAndClear (historyOutputRange[c], WaveformColumn::emptyRange);
    }

    writeColumn = std::min (keep, columnCount - 1);
}

//==============================================================================
void WaveformComponentV2::refreshScrollModeLabel()
{
    const auto& value = processor.getSessionMetadata (scrollModeKey);

    if (! value.is_number_integer())
        return;

    const auto mode = value.get<int>();

    // Compared first: a label's text is set from a new string, which the steady tick should not make.
    if (const auto* text = scrollModeText (mode); text != nullptr && scrollLabel.getText() != text)
        scrollLabel.setText (text, juce::dontSendNotification);

    scrollButton.setToggleState (true, juce::dontSendNotification);

    // The box's own getter allocates; the id it was last given is kept instead.
    if (shownScrollMode != mode)
    {
        scrollModeBox.setSelectedId (mode, juce::dontSendNotification);
        shownScrollMode = mode;
    }
}

void WaveformComponentV2::scrollModeChosen()
{
    const auto id = scrollModeBox.getSelectedId();

    if (id == 0)
        return;

    shownScrollMode = id;

    scrollMultiplier = multiplierForScrollMode (id);

    if (historyBaseSamples != 0)
        setHistoryLength (historyBaseSamples);

    processor.setSessionMetadata (scrollModeKey, id);
    refreshScrollModeLabel();
}

void WaveformComponentV2::changeListenerCallback (juce::ChangeBroadcaster*)
{
    channelCombineCode = readInteger (processor, stereoModeKey, 1) == 1 ? 3 : 0;
}

WaveformComponentV2::Mode WaveformComponentV2::readMode() const
{
    if (readBool (processor, limiterKey))
        return Mode::limiter;

    return readBool (processor, gateKey) ? Mode::gate : Mode::waveform;
}

//==============================================================================
void WaveformComponentV2::fillBackground (juce::Graphics& g, float height) const
{
    g.setGradientFill (juce::ColourGradient (colourTable[0], 0.0f, 0.0f, colourTable[1], 0.0f, height, false));
    g.fillAll();
}

bool WaveformComponentV2::hasPaintArea (const juce::Graphics& g) const
{
    return ! g.getClipBounds().isEmpty();
}

void WaveformComponentV2::drawGrid (juce::Graphics& g, Mode mode)
{
    if (mode == Mode::waveform)
        drawAmplitudeGrid (g);
    else
        drawDecibelGrid (g);
}

namespace
{
void setGridFill (juce::Graphics& g, juce::Colour grid, float width)
{
    juce::ColourGradient fill (withAlphaByte (grid, 0), 0.0f, 0.0f, withAlphaByte (grid, 0), width, 0.0f, false);
    fill.addColour (0.08, withAlphaByte (grid, 0x4c));
    fill.addColour (0.5, withAlphaByte (grid, 0x66));
    fill.addColour (0.9, withAlphaByte (grid, 0x4c));
    g.setGradientFill (fill);
}
} // namespace

void WaveformComponentV2::drawAmplitudeGrid (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    setGridFill (g, colourTable[12], w);

    for (const auto proportion : { 0.875f, 0.75f, 0.5f, 0.25f, 0.125f })
    {
        const auto y = h < 1.0f ? 0.0f : proportion * h;
        g.drawLine (0.0f, y, w, y, std::max (1.0f, 0.001678082f * h));
    }
}

void WaveformComponentV2::drawDecibelGrid (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    setGridFill (g, colourTable[12], w);

    for (const auto v : decibelGrid)
        if (v >= scaleMinDb && v <= scaleMaxDb)
        {
            const auto y = decibelToY (v);
            g.drawLine (0.0f, y, w, y, std::max (1.0f, 0.001678082f * h));
        }
}

void WaveformComponentV2::drawScaleLabels (juce::Graphics& g, Mode mode)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const auto boxHeight = 0.047945205f * h;
    g.setColour (colourTable[13]);
    g.setFont (0.029223744f * h);

    if (mode == Mode::waveform)
    {
        static const std::pair<float, const char*> labels[] = {
            { 0.125f, "0.8" }, { 0.25f, "0.5" }, { 0.5f, "0.0" }, { 0.75f, "-0.5" }, { 0.875f, "-0.8" }
        };

        for (const auto& [proportion, text] : labels)
        {
            const auto y = h < 1.0f ? 0.0f : proportion * h;
            g.drawText (text, juce::Rectangle<float> (0.97f * w, y - 0.5f * boxHeight, 0.025f * w, boxHeight),
                        juce::Justification::centredRight, false);
        }

        return;
    }

    for (const auto v : decibelGrid)
        if (v >= scaleMinDb && v <= scaleMaxDb)
            g.drawText (juce::String (static_cast<int> (v)),
                        juce::Rectangle<float> (0.981f * w, decibelToY (v) - 0.023972603f * h, 0.017f * w, boxHeight),
                        juce::Justification::centredRight, true);
}

void WaveformComponentV2::paint (juce::Graphics& g)
{
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    const auto mode = readMode();

    fillBackground (g, h);
    drawGrid (g, mode);

    if (! isSliding)
    {
        drawTraces (g);
        drawScaleLabels (g, mode);
        return;
    }

    if (snapshotImage.isValid())
    {
        if (hasPaintArea (g))
            g.drawImageAt (snapshotImage, -nearest (0.8 * w * slideProgress), 0);

        if (writeColumn != 0 && w > 0.0f)
        {
            const auto x0 = nearest (0.2 * w);
            juce::Graphics::ScopedSaveState state (g);
            g.reduceClipRegion (x0, 0, getWidth() - x0, getHeight());
            drawTraces (g);
        }
    }

    // The scale stays put while the page slides under it: left out, its numbers would blink at every wrap.
    drawScaleLabels (g, mode);
}

void WaveformComponentV2::drawTraces (juce::Graphics& g)
{
    const juce::ScopedLock lock (dataLock);

    if (columnCount <= 1 || getWidth() <= 0 || ! Sorvik::juce_ext::AudioApplicationEditor::isShowingOnThisTick (*this))
        return;

    switch (readMode())
    {
        case Mode::limiter:
            drawLimiterTraces (g);
            break;
        case Mode::gate:
            drawGateTraces (g);
            break;
        case Mode::waveform:
            drawWaveformTraces (g);
            break;
    }
}

void WaveformComponentV2::drawCursor (juce::Graphics& g, float columnWidth)
{
    const auto x = static_cast<float> (writeColumn) * columnWidth;
    g.setColour (juce::Colours::white.withAlpha (static_cast<juce::uint8> (0x40)));
    g.drawLine (x, 0.0f, x, static_cast<float> (getHeight()), 1.0f);
}

void WaveformComponentV2::drawWaveformTraces (juce::Graphics& g)
{
    const juce::ScopedLock lock (dataLock);
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());

    if (columnCount < 2 || w < 1.0f || h < 1.0f
        || ! Sorvik::juce_ext::AudioApplicationEditor::isShowingOnThisTick (*this))
        return;

    const auto cw = w / static_cast<float> (columnCount);
    const auto y = [h] (float v) { return h * (1.0f - std::clamp (v, -1.0f, 1.0f)) / 2.0f; };
    const auto columns = std::min<std::size_t> (
        { static_cast<std::size_t> (writeColumn), historyInputRange[0].size(), historyOutputRange[0].size() });

    const auto envelope = [&] (juce::Path& path, const std::vector<MinMaxPair>& history)
    {
        path.clear();

        if (columns == 0)
            return;

        path.startNewSubPath (0.0f, y (history[0].maximum));

        for (std::size_t i = 1; i < columns; ++i)
            path.lineTo (static_cast<float> (i) * cw, y (history[i].maximum));

        for (auto i = columns; i-- > 0;)
            path.lineTo (static_cast<float> (i) * cw, y (history[i].minimum));

        path.lineTo (0.0f, y (history[0].minimum));
        path.closeSubPath();
    };

    envelope (inputPath, historyInputRange[0]);
    envelope (outputPath, historyOutputRange[0]);

    if (hasPaintArea (g))
    {
        if (! inputPath.isEmpty())
        {
            g.setColour (colourTable[7]);
            g.fillPath (inputPath);
        }

        if (! outputPath.isEmpty())
        {
            g.setColour (colourTable[3]);
            g.fillPath (outputPath);
            g.strokePath (outputPath, traceStroke());
        }
    }

    drawCursor (g, cw);
}

float WaveformComponentV2::columnWidth() const noexcept
{
    return static_cast<float> (getWidth()) / static_cast<float> (columnCount);
}

std::size_t WaveformComponentV2::drawnColumns() const noexcept
{
    return std::min<std::size_t> (static_cast<std::size_t> (writeColumn), historyLevelDb[0].size());
}

void WaveformComponentV2::drawGateTraces (juce::Graphics& g)
{
    const auto cw = columnWidth();
    const auto columns = drawnColumns();
    const auto yBase = 2.0f * decibelToY (scaleMinDb);

    inputPath.clear();
    outputPath.clear();
    outputArea.clear();

    for (std::size_t i = 0; i < columns; ++i)
    {
        const auto x = static_cast<float> (i) * cw;
        const auto in = decibelToY (historyGateInputDb[0][i].maximum);
        extendTrace (inputPath, i, x, in);
        extendTrace (outputPath, i, x, decibelToY (historyLevelDb[0][i].maximum) + 1.0f);
    }

    if (columns > 0)
    {
        const auto xLast = static_cast<float> (columns - 1) * cw;
        closeAlong (inputPath, xLast, yBase);
        closeAlong (outputPath, xLast, yBase);
        outputArea = outputPath;
        closeAlong (outputArea, xLast, yBase);
    }

    if (hasPaintArea (g) && ! outputPath.isEmpty())
    {
        if (isSliding)
        {
            g.setColour (colourTable[1]);
            g.fillPath (outputArea);
        }

        g.setColour (withAlphaByte (colourTable[7], 0x80));
        g.fillPath (outputArea);

        if (inputPath.getBounds().getHeight() > 1.0f)
        {
            g.setColour (withAlphaByte (colourTable[3], 0xbf));
            g.fillPath (inputPath);
            g.setColour (colourTable[7]);
            g.strokePath (outputPath, traceStroke());
        }
    }

    drawCursor (g, cw);
}

void WaveformComponentV2::drawLimiterTraces (juce::Graphics& g)
{
    const auto cw = columnWidth();
    const auto columns = drawnColumns();
    const auto y0 = decibelToY (std::clamp (0.0f, scaleMinDb, scaleMaxDb));
    const auto yBottom = decibelToY (scaleMinDb);

    inputPath.clear(); // the level area
    gainCurve.clear();
    gainArea.clear();

    auto smoothed = 0.0f;

    for (std::size_t i = 0; i < columns; ++i)
    {
        const auto x = static_cast<float> (i) * cw;
        const auto level = decibelToY (historyLevelDb[0][i].maximum);
        const auto gain = historyGainDb[0][i].maximum;
        const auto q = std::isinf (gain) && gain < 0.0f ? y0 : decibelToY (gain);
        smoothed = i == 0 ? q : gainSmoothing * q + (1.0f - gainSmoothing) * smoothed;
        extendTrace (inputPath, i, x, level);
        extendTrace (gainCurve, i, x, std::max (smoothed, y0));
    }

    if (columns > 0)
    {
        const auto xLast = static_cast<float> (columns - 1) * cw;
        closeAlong (inputPath, xLast, yBottom);
        gainArea = gainCurve;
        closeAlong (gainArea, xLast, y0);
    }

    if (hasPaintArea (g) && columns > 0)
    {
        if (inputPath.getBounds().getHeight() > 1.0f)
        {
            g.setColour (withAlphaByte (colourTable[3], 0xbf));
            g.fillPath (inputPath);
        }

        if (isSliding)
        {
            g.setColour (colourTable[1]);
            g.fillPath (gainArea);
        }

        g.setColour (withAlphaByte (colourTable[7], 0x40));
        g.fillPath (gainArea);

        if (! gainCurve.isEmpty())
        {
            g.setColour (colourTable[7]);
            g.strokePath (gainCurve, traceStroke());
        }
    }

    drawCursor (g, cw);

    if (! isSliding)
        drawMarkers (g, cw);
}

void WaveformComponentV2::drawMarkers (juce::Graphics& g, float columnWidth)
{
    const juce::ScopedLock lock (markerLock);
    const auto w = static_cast<float> (getWidth());
    const auto h = static_cast<float> (getHeight());
    g.setFont (9.0f);

    for (const auto& marker : peakMarkers)
    {
        if (marker.column >= writeColumn)
            continue;

        const auto top = decibelToY (static_cast<float> (marker.valueDb)) - 9.6f;
        const auto left = static_cast<float> (marker.column) * columnWidth - 22.5f;
        const auto x = left < 1.0f ? 1.0f : std::min (left, w - 46.0f);
        const auto y = top < 0.0f ? 0.0f : std::min (top, h - 16.0f);
        const juce::Rectangle<float> box (x, y, 45.0f, 16.0f);

        g.setColour (colourTable[9]);
        g.fillRoundedRectangle (box, 3.0f);
        g.setColour (colourTable[10]);
        g.drawRoundedRectangle (box, 3.0f, 1.0f);

        char text[32];
        std::snprintf (text, sizeof (text), "%.1f dB", marker.valueDb);
        g.setColour (colourTable[11]);
        g.drawText (text, box, juce::Justification::centred, false);
    }
}

void WaveformComponentV2::drawSnapshot()
{
    juce::Graphics g (snapshotImage);
    const auto mode = readMode();
    fillBackground (g, static_cast<float> (getHeight()));
    drawGrid (g, mode);

    const auto written = writeColumn;
    writeColumn = columnCount;

    switch (mode)
    {
        case Mode::limiter:
            drawLimiterTraces (g);
            break;
        case Mode::gate:
            drawGateTraces (g);
            break;
        case Mode::waveform:
            drawWaveformTraces (g);
            break;
    }

    writeColumn = written;
}
