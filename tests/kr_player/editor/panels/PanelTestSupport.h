#pragma once

#include "EditorFixture.h"
#include "editor/ModulePanelFactory.h"

#include <cmath>
#include <memory>

namespace kestrune::test
{
/** A routing and an output channel count, and whether a panel's second meter then repeats its first: it shows the
    right channel only with two output channels and a routing other than "Mono". */
struct MeterChannels
{
    const char* routing;
    int count;
    bool repeated;
};
inline constexpr MeterChannels meterChannelCases[] = { { "Stereo", 2, false },
                                                       { "Mono", 2, true },
                                                       { "Stereo", 1, true } };

/** A prepared processor (stereo unless told another channel count) and one full panel of the type, at its design
    size. */
template <typename Panel>
struct PanelFixture
{
    explicit PanelFixture (ModuleType type, bool preview = false, int channels = 2)
        : processor (makePreparedProcessor (48000.0, 512, channels))
        , owned (createModulePanel (type, *processor, preview))
        , panel (dynamic_cast<Panel&> (*owned))
    {
    }

    juce::AudioProcessorParameter& parameter (int index)
    {
        return *processor->getParameters()[index];
    }
    float value (int index)
    {
        return parameter (index).getValue();
    }
    /** As a host or preset would: the attachments show it at once on the message thread. */
    void set (int index, float v)
    {
        parameter (index).setValueNotifyingHost (v);
        processor->flushParameterChanges();
    }
    bool flag (const char* key)
    {
        const auto& v = processor->getSessionMetadata (key);
        return v.is_boolean() && v.get<bool>();
    }
    void setView (bool spectrum, bool limiter, bool clipper, bool gate)
    {
        processor->setSessionMetadata ("ShowSpectrum", spectrum);
        processor->setSessionMetadata ("WaveformViewIsLimiter", limiter);
        processor->setSessionMetadata ("WaveformViewIsClipper", clipper);
        processor->setSessionMetadata ("WaveformViewIsGate", gate);
    }
    std::string view()
    {
        std::string text;
        for (const auto* key :
             { "ShowSpectrum", "WaveformViewIsLimiter", "WaveformViewIsClipper", "WaveformViewIsGate" })
            text += flag (key) ? '1' : '0';
        return text;
    }
    /** Blocks of a sine at this peak through the whole processor. */
    void play (float peak, int blocks = 40, float frequency = 1000.0f)
    {
        juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < 512; ++i)
                    buffer.setSample (ch, i,
                                      peak
                                          * std::sin (2.0f * juce::MathConstants<float>::pi * frequency
                                                      * (float) (b * 512 + i) / 48000.0f));
            processor->processBlock (buffer, midi);
        }
    }
    /** Blocks of one sine at a different peak per channel, so stereo and mono meters tell apart (a processor of
        one channel plays the left peak only). */
    void playUnequal (float leftPeak, float rightPeak, int blocks = 40)
    {
        juce::AudioBuffer<float> buffer (processor->getTotalNumOutputChannels(), 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i)
            {
                const auto s = std::sin (0.13f * (float) (b * 512 + i));
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    buffer.setSample (ch, i, (ch == 0 ? leftPeak : rightPeak) * s);
            }
            processor->processBlock (buffer, midi);
        }
    }
    juce::MouseEvent mouse (juce::Point<int> at, juce::int64 timeMs, juce::int64 pressMs = 0)
    {
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 at.toFloat(),
                 {},
                 juce::MouseInputSource::defaultPressure,
                 0.0f,
                 0.0f,
                 0.0f,
                 0.0f,
                 &panel,
                 &panel,
                 juce::Time (timeMs),
                 at.toFloat(),
                 juce::Time (pressMs),
                 1,
                 false };
    }
    /** A quick click at the centre of the component's bounds in the panel. */
    void clickAt (juce::Component& component)
    {
        const auto at = component.getBounds().getCentre();
        panel.mouseDown (mouse (at, 1000, 1000));
        panel.mouseUp (mouse (at, 1050, 1000));
    }

    std::unique_ptr<KestruneProfilerAudioProcessor> processor;
    std::unique_ptr<IdentifiableModule> owned;
    Panel& panel;
};
} // namespace kestrune::test
