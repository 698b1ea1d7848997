#pragma once

#include "dsp/fft/SimdRealFFT.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

class KestruneProfilerAudioProcessor;
class SpectrumFeed;

/**
    The live spectrum of the plug-in's output. The processor's audio body keeps the latest samples in its
    `SpectrumFeed` and publishes a snapshot of them every `hopSize` samples while this view shows; on its timer
    the view windows and transforms the snapshot, reads the magnitudes at logarithmically spaced display
    frequencies, smooths them, lets a peak per frequency fall slowly, hands the snapshot back and repaints.

    Threads. Everything here runs on the message thread. The audio thread only sees the feed (ring length,
    period and showing flag as atomics, the snapshot behind its ready flag), so closing the editor mid-block is
    safe and the audio thread never waits for the view. `fftLock` and `displayLock` guard the analysis and the
    display arrays against re-entry from the message thread alone.

    Drawing. The background and the grid with its labels are drawn into two images on layout (and when the
    grid's range changes); the curves' paths are rebuilt when a frame is analysed, so `paint` only composes
    prepared images and paths.
*/
class PureSpectrumComponent : public juce::Component, public juce::ChangeListener, public juce::Timer
{
public:
    static constexpr int maximumOrder = 16;

    /** The dB range a curve or grid maps onto the height, and the grid's step. */
    struct DbRange
    {
        float minimum, maximum, step;
    };

    /** What the analysis is built from: the six session settings, each read as an integer. */
    struct Settings
    {
        int windowSize = 2048;
        int windowType = 1;
        int peakHoldMs = 1000;
        int averagingMs = 500;
        int stereoMode = 1;
        int refreshRate = 30;
    };

    explicit PureSpectrumComponent (KestruneProfilerAudioProcessor& processor);
    ~PureSpectrumComponent() override;

    //==============================================================================
    /** Reads the settings from the session and rebuilds FFT, window, coefficients and timer rate. */
    void reloadSettings();

    /** Stores a finite rate above 0 and rebuilds the analysis; any other value leaves the last good rate. */
    void setSampleRate (float rate);
    float getSampleRate() const noexcept
    {
        return sampleRate;
    }

    void setNumPoints (std::size_t n);

    virtual float xToFrequency (float x) const;
    virtual float frequencyToX (float frequency) const;

    /** Stores the horizontal grid's own range; it neither turns it on nor repaints. */
    virtual void setGridDbRange (float minimum, float maximum, float step);

    /** Analyses a waiting snapshot and repaints. */
    void timerCallback() override;
    void changeListenerCallback (juce::ChangeBroadcaster*) override;

    /** Windows, transforms, converts to dB, smooths and holds peaks for every channel of the current snapshot. */
    void processFrame();

    void paint (juce::Graphics& g) override;
    void resized() override;
    void mouseUp (const juce::MouseEvent&) override;
    void visibilityChanged() override;
    void parentHierarchyChanged() override;

    /** Every peak of both channels falls to -120 dB, below the visible range. */
    void resetPeaks();

    //==============================================================================
    // What the settings turn into; pure functions of their inputs, so the tables can be checked.

    /** The base order of a window size: 2048 → 11 … 16384 → 14, anything else 10. */
    static int baseOrderFor (int windowSize) noexcept;
    /** ⌊trunc (rate) / 55000⌋ + 1. */
    static int rateStepFor (float sampleRate) noexcept;
    static int orderFor (int windowSize, float sampleRate) noexcept;
    static std::uint64_t hopSizeFor (float sampleRate) noexcept;
    static float averagingCoeffFor (int averagingMs, float sampleRate) noexcept;
    static float peakFallDbFor (int peakHoldMs, float sampleRate, std::uint64_t hopSize) noexcept;
    /** Fills the window of the session's type T (2 Hann … 6 Kaiser, else rectangular), normalised to a sum of N. */
    static void fillWindow (float* window, std::size_t size, int windowType);

    /** Reads the six settings; a value that is not an integer reads as its key's default. */
    Settings readSettings() const;

    //==============================================================================
    // State the derived spectrum and the tests read.
    KestruneProfilerAudioProcessor& processor;
    SpectrumFeed& feed;

    const float minFrequency = 18.5f, maxFrequency = 22000.0f;
    std::vector<float> pointFrequencies;
    std::array<std::vector<float>, 2> smoothedDb, peakDb;
    std::vector<float> combinedSmoothedDb, combinedPeakDb;

    std::atomic<std::uint64_t> fftSize { 0 }, hopSize { 0 };
    float averagingCoeff = 1.0f;
    float peakFallDb = 0.0f;
    float sampleRate = 44100.0f;
    std::size_t numPoints = 0;
    std::uint64_t numChannels = 1;
    int combineChannels = 1;
    int timerPeriodMs = 0; // 0: stopped

    DbRange spectrumDbRange { -96.0f, 0.0f, 12.0f };
    DbRange gridDbRange { -18.0f, 18.0f, 3.0f };
    bool useGridDbRange = false;

    enum ColourId
    {
        backgroundTop = 0,
        backgroundBottom = 1,
        gridLine = 2,
        label = 3,
        peakLine = 4,
        areaTop = 6,
        areaBottom = 8,
        controlPoint = 11,
        eqPlot = 12
    };
    std::array<juce::Colour, 13> colours;

    /** The grid frequencies and their line alphas, 10 Hz to 20 kHz. */
    struct GridLine
    {
        int frequency;
        float alpha;
    };
    static const std::vector<GridLine>& gridLines();

    struct FrequencyLabel
    {
        int frequency;
        const char* text;
    };
    static constexpr std::array<FrequencyLabel, 10> frequencyLabels { { { 20, "20" },
                                                                        { 50, "50" },
                                                                        { 100, "100" },
                                                                        { 200, "200" },
                                                                        { 500, "500" },
                                                                        { 1000, "1k" },
                                                                        { 2000, "2k" },
                                                                        { 5000, "5k" },
                                                                        { 10000, "10k" },
                                                                        { 20000, "20k" } } };

    /** The y of a level in a range, for a height. */
    static float levelToY (float level, const DbRange& range, float height) noexcept
    {
        return (1.0f - (level - range.minimum) / (range.maximum - range.minimum)) * height;
    }

    /** The horizontal grid's levels for a range (none on or next to the 0 dB line); for tests and the layers. */
    static void horizontalGridLevels (const DbRange& range, float height, std::vector<float>& levels);

protected:
    /** Draws background, grid and labels again into their images: on layout, and when the grid's range moves. */
    void rebuildStaticLayers();

    /** Builds the curves' paths from the display arrays. */
    void rebuildCurves();

private:
    void paintBackground (juce::Graphics& g) const;
    void paintGrid (juce::Graphics& g) const;
    void followShowing();

    std::vector<float> window;
    Sorvik::SimdRealFFT<float> fft;
    std::vector<float> frame, spectrumRe, spectrumIm, magnitudes;
    bool frameInProgress = false;

    std::mutex fftLock, displayLock;

    // Prepared drawing: filled area and peak line per drawn curve (one combined, or one per channel).
    struct CurvePaths
    {
        juce::Path area, peaks;
    };
    std::array<CurvePaths, 2> curves;
    int curvesDrawn = 0;
    juce::Image backgroundImage, gridImage;
    std::vector<float> gridLevels;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PureSpectrumComponent)
};
