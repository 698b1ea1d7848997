#pragma once

#include "WaveformColumn.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AutoResizableLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripToggleButton.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <vector>

class KestruneProfilerAudioProcessor;
class WaveformFeed;

/**
    The scrolling history of the analyser area: the output level with the limiter's gain, the gate's input and
    output levels, or the input and output sample envelopes of the clipper (or of the output), whichever the
    session's three "WaveformView..." keys choose.

    The audio body condenses every `samplesPerColumn` samples into one `WaveformColumn` in the processor's
    `WaveformFeed`; the timer drains the feed's ring into the per-column history, writing left to right. When the
    newest column reaches the right edge the newest fifth is kept at the left edge and writing goes on after it,
    while a picture of the full page slides 80 % of the width away over 200 ms. In limiter mode a boxed marker
    shows the deepest gain reduction of each second for 15 seconds.

    Threads. Everything but the feed's producer runs on the message thread; the view only sets the feed's
    atomics (samples per column, column count, showing, restart) and reads its ring. `dataLock` and `markerLock`
    guard the history and the markers against the message thread's own re-entry (painting inside the timer's
    snapshot drawing) and a sample rate set from another thread.
*/
class WaveformComponentV2 : public juce::Component, public juce::Timer, public juce::ChangeListener
{
public:
    static constexpr int ringCapacity = 2048;
    static constexpr std::uint64_t maximumColumns = 1280;

    explicit WaveformComponentV2 (KestruneProfilerAudioProcessor& processor);
    ~WaveformComponentV2() override;

    /** The history's base length becomes 5 seconds at the rate; the rate itself only when above 0. */
    void setSampleRate (float rate);
    /** Resizes the history to the column count, restarts the page and the producer's column. */
    void setHistoryLength (std::uint64_t baseSamples);

    void resized() override;
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;
    void paint (juce::Graphics& g) override;

    void refreshScrollModeLabel();
    float decibelToY (float decibels) const noexcept;

    void drawAmplitudeGrid (juce::Graphics& g);
    void drawDecibelGrid (juce::Graphics& g);
    void drawTraces (juce::Graphics& g);
    void drawWaveformTraces (juce::Graphics& g);
    void drawGateTraces (juce::Graphics& g);
    void drawLimiterTraces (juce::Graphics& g);

    enum class Mode
    {
        limiter,
        gate,
        waveform
    };
    /** The mode the session keys choose; keys that are not booleans read as false (the waveform mode). */
    Mode readMode() const;

    /** Clocks, replaceable by tests: high-resolution milliseconds for the slide, the millisecond counter for the
        markers' ages. */
    std::function<double()> highResolutionMs = [] { return juce::Time::getMillisecondCounterHiRes(); };
    std::function<std::uint32_t()> millisecondCounter = [] { return juce::Time::getMillisecondCounter(); };

    //==============================================================================
    struct PeakMarker
    {
        double valueDb;
        std::uint64_t column;
        std::uint32_t sequence;
        std::uint32_t timeMs;
    };

    KestruneProfilerAudioProcessor& processor;
    WaveformFeed& feed;

    std::array<std::vector<MinMaxPair>, 2> historyLevelDb, historyGateInputDb, historyGainDb, historyInputRange,
        historyOutputRange;

    std::uint64_t columnCount = 5;
    std::uint64_t writeColumn = 0;
    std::uint64_t samplesPerColumn = 1;
    std::uint64_t historyBaseSamples = 0;
    std::uint64_t historySamples = 0;
    float scrollMultiplier = 2.0f;
    double sampleRate = 0.0;

    std::vector<PeakMarker> peakMarkers;
    std::uint32_t markerSequence = 0;
    double markerWindowSeconds = 1.0;
    std::uint64_t markerWindowSamples = 48000;
    std::uint64_t markerSampleCounter = 0;
    float pendingPeakDb = 0.0f;
    std::uint64_t pendingPeakColumn = 0;
    bool hasPendingPeak = false;

    const float scaleMinDb = -51.0f, scaleMaxDb = 0.0f;
    float scaleLogMin = 0.0f, scaleLogMax = 0.0f, scaleFactor = 1.0f, scaleHeight = 0.0f;

    juce::Image snapshotImage;
    std::atomic<bool> isSliding { false };
    float slideProgress = 0.0f;
    double slideStartMs = 0.0;
    float slideDurationMs = 200.0f;

    int channelCount = 1;
    int channelCombineCode = 3;

    float gainSmoothing = 0.9f;
    std::array<juce::Colour, 14> colourTable;

    juce::CriticalSection dataLock, markerLock;

    Sorvik::juce_ext::FilmStripToggleButton scrollButton;
    Sorvik::juce_ext::AutoResizableLabel scrollLabel;
    juce::ComboBox scrollModeBox;

    static constexpr std::array<float, 7> decibelGrid { -3.0f, -6.0f, -12.0f, -24.0f, -48.0f, -60.0f, -72.0f };

private:
    void refreshDecibelScale();
    void intake (const WaveformColumn& column);
    void wrapPage();
    void drawSnapshot();
    void drawScaleLabels (juce::Graphics& g, Mode mode);
    void drawMarkers (juce::Graphics& g, float columnWidth);
    void drawCursor (juce::Graphics& g, float columnWidth);
    void drawGrid (juce::Graphics& g, Mode mode);
    void fillBackground (juce::Graphics& g, float height) const;
    void scrollModeChosen();
    void followShowing();
    bool hasPaintArea (const juce::Graphics& g) const;
    float columnWidth() const noexcept;
    /** The columns written so far that the history holds: the ones the drawers draw. */
    std::size_t drawnColumns() const noexcept;

    std::vector<WaveformColumn> incoming;
    int shownScrollMode = 0;

    // Kept between paints so drawing reuses their storage.
    juce::Path inputPath, outputPath, outputArea, gainCurve, gainArea;
    std::vector<float> smoothedGain;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WaveformComponentV2)
};
