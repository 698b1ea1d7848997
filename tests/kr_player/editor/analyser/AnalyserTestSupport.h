#pragma once

#include "AllocationCounter.h"
#include "EditorFixture.h"
#include "editor/analyser/PureSpectrumComponent.h"
#include "editor/analyser/SpectrumComponentV2.h"

#include <cmath>
#include <memory>

namespace kestrune::test
{
/** A processor whose editor counts as open, so its audio body feeds the views. */
inline std::unique_ptr<KestruneProfilerAudioProcessor> makeViewProcessor (double rate = 48000.0, int block = 512)
{
    auto processor = makePreparedProcessor (rate, block);
    processor->editorOpen = true;
    return processor;
}

/** The spectrum with its drawing preparation reachable. */
class TestableSpectrum : public PureSpectrumComponent
{
public:
    using PureSpectrumComponent::PureSpectrumComponent;
    using PureSpectrumComponent::rebuildCurves;

    void rebuildGrid()
    {
        rebuildStaticLayers();
    }
};

/** The spectrum with the EQ layer on EQ 1 (on, and in the chain by default), laid out, its timer stopped: the
    tests tick it. */
struct Spectrum
{
    explicit Spectrum (int width = 1154, int height = 438, int eq = 0)
    {
        processor->setSessionMetadata ("AnalyzerEqControlIsMaster", eq);
        processor->getHostParameter (1)->setValueNotifyingHost (1.0f); // EQ 1 on (and in the chain by default)
        view = std::make_unique<SpectrumComponentV2> (*processor);
        view->stopTimer();
        view->setSize (width, height);
    }

    void tick (int count = 1)
    {
        for (int i = 0; i < count; ++i)
            view->timerCallback();
    }

    std::unique_ptr<KestruneProfilerAudioProcessor> processor = makeViewProcessor();
    std::unique_ptr<SpectrumComponentV2> view;
};

inline juce::Image paintComponent (juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, std::max (1, component.getWidth()), std::max (1, component.getHeight()), true,
                       juce::SoftwareImageType());
    juce::Graphics g (image);
    component.paintEntireComponent (g, true);
    return image;
}

inline int brightness (juce::Colour c)
{
    return (c.getRed() + c.getGreen() + c.getBlue()) / 3;
}

inline bool isNear (juce::Colour a, juce::Colour b, int tolerance)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

inline int countPixelsNear (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            count += isNear (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;

    return count;
}

/** Columns left of width in which the waveform view's envelope, in colour, reaches out to +0.375 and to -0.375
    (rows between the grid lines): the columns of loud audio. A flat history, its middle line alone, has none. */
inline int countEnvelopeColumns (const juce::Image& image, int width, juce::Colour colour)
{
    const auto above = juce::roundToInt (0.3125 * image.getHeight());
    const auto below = juce::roundToInt (0.6875 * image.getHeight());
    int count = 0;

    for (int x = 0; x < std::min (width, image.getWidth()); ++x)
        count +=
            isNear (image.getPixelAt (x, above), colour, 6) && isNear (image.getPixelAt (x, below), colour, 6) ? 1 : 0;

    return count;
}

/** Whether the spectrum's peak line (its grey at brightness 0.4, far above the dark fills and grid) crosses
    column x within 2 px of y. */
inline bool hasPeakLineNear (const juce::Image& image, int x, float y)
{
    const auto row = juce::roundToInt (y);

    for (int r = row - 2; r <= row + 2; ++r)
        if (brightness (image.getPixelAt (x, r)) >= 64)
            return true;

    return false;
}
} // namespace kestrune::test
