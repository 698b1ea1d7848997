#pragma once

// What the real-window tests share: the processor playing on its own thread while the counters watch it, the X
// screen's pixels, screenshots in the build folder, and a top-level window for a view at one of the three scales.

#include "AudioThreadWitness.h"
#include "EditorFixture.h"
#include "ScreenImage.h"
#include "XDisplayAccess.h"

#include <cmath>

namespace kestrune::test
{
constexpr int designWidth = 1154, designHeight = 438;
constexpr double scales[] = { 0.5, 0.75, 1.0 };

/** The processor playing on its own thread: a 1.5 kHz sine in both channels (half as loud on the right) and a
    6.5 kHz sine on the right, in bursts of a quarter second over quiet noise. Both lie off the grid's brighter
    decade lines, so a bright pixel in their column is the curve's. */
class AudioRunner : public AudioThreadWitness
{
public:
    explicit AudioRunner (KestruneProfilerAudioProcessor& p)
        : AudioThreadWitness (p, 512, burstsOverNoise())
    {
    }

private:
    static Signal burstsOverNoise()
    {
        return [seed = std::uint32_t { 1 }] (juce::AudioBuffer<float>& buffer, std::uint64_t sample) mutable
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i, ++sample)
            {
                const auto t = (double) sample / 48000.0;
                const auto burst = (sample / 12000) % 2 == 0 ? 1.0 : 0.05;
                seed = seed * 1664525u + 1013904223u;
                const auto noise = 0.02 * ((double) (seed >> 8) / 16777216.0 - 0.5);
                const auto low = std::sin (2.0 * juce::MathConstants<double>::pi * 1500.0 * t);
                const auto high = std::sin (2.0 * juce::MathConstants<double>::pi * 6500.0 * t);
                buffer.setSample (0, i, (float) (burst * 0.9 * low + noise));
                buffer.setSample (1, i, (float) (burst * (0.45 * low + 0.45 * high) + noise));
            }
        };
    }
};

inline juce::Image grab (juce::Rectangle<int> area)
{
    return grabScreenImage (area);
}

/** Pixels of the area that differ from its most common colour: what was drawn over the background. */
inline int drawnPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    return countNonBackgroundPixels (image, area);
}

inline void save (const juce::Image& image, const juce::String& name)
{
    const auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("analyser-screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)) << file.getFullPathName();
}

/** Orange pixels in an area: the waveform views' gain curves and output areas. */
inline int countOrange (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            count += c.getRed() - c.getBlue() > 40 ? 1 : 0;
        }
    return count;
}

/** Runs the message loop in short slices until the condition holds, at most about ten seconds. */
template <typename Condition>
bool pumpUntil (Condition condition)
{
    for (int slice = 0; slice < 1000; ++slice)
    {
        if (condition())
            return true;

        juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    }

    return condition();
}

/** A top-level window (the window manager may stretch it) with the view at its top-left at the scale. */
struct Shown
{
    Shown (juce::Component& view, double scale)
    {
        window.setBounds (0, 0, 1200, 500);
        window.setOpaque (true);
        window.addAndMakeVisible (view);
        view.setBounds (0, 0, juce::roundToInt (designWidth * scale), juce::roundToInt (designHeight * scale));
        window.addToDesktop (0);
        window.setVisible (true);
    }

    ~Shown()
    {
        window.removeAllChildren();
        window.removeFromDesktop();
    }

    juce::Component window;
};

/** The component as the screen shows it once every pending repaint of its window has been drawn and delivered. */
inline juce::Image grabAfterRepaint (juce::Component& component)
{
    component.repaint();

    if (auto* peer = component.getPeer())
        peer->performAnyPendingRepaintsNow();

    juce::MessageManager::getInstance()->runDispatchLoopUntil (30);
    return grab (component.getScreenBounds());
}
} // namespace kestrune::test
