#pragma once

// Known gear, short tones and tiny trainings for the capture back end's tests.

#include "capture/CompressorModelRunner.h"
#include "capture/TestTones.h"
#include "capture/TracingDataset.h"
#include "models/preamp/TubeAndTapePreampModel.h"
#include "tracing/TracingManager.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <random>
#include <vector>

namespace kestrune::test
{
inline nlohmann::json tinyLayerArray (int inputSize, int conditionSize, int headSize, int channels,
                                      std::vector<int> dilations, bool headBias)
{
    return { { "input_size", inputSize }, { "condition_size", conditionSize },
             { "head_size", headSize },   { "channels", channels },
             { "kernel_size", 3 },        { "dilations", dilations },
             { "activation", "Tanh" },    { "gated", false },
             { "head_bias", headBias } };
}

/** A training of two epochs of a network of four and two channels with two dilations each. */
inline nlohmann::json tinyTraining (bool modelOnly, int epochs = 2)
{
    const int in = modelOnly ? 1 : 2;
    return { { "samplerate", 48000 },
             { "override_stopping_criteria", { { "minimum_epochs", epochs }, { "maximum_epochs", epochs } } },
             { "config",
               { { "layers",
                   { tinyLayerArray (in, in, 2, 4, { 1, 2 }, false), tinyLayerArray (4, in, 1, 2, { 4, 8 }, true) } },
                 { "head_scale", 0.02 },
                 { "head", nullptr } } } };
}

/** The first seconds of the training tone: the second of silence and the sweeps at three levels. */
inline const std::vector<float>& shortTrainingTone()
{
    static const std::vector<float> tone = []
    {
        auto t = Sorvik::renderTrainingTone();
        t.resize (14 * 48000);
        return t;
    }();
    return tone;
}

inline Sorvik::DecodedAudio stereoAt48k (const std::vector<float>& samples)
{
    Sorvik::DecodedAudio a;
    a.sampleRate = 48000;
    a.samples.assign (2, samples);
    return a;
}

/** A manager that captures in seconds: the short tone, the tiny training, few generations, no pauses. */
inline void makeQuick (Sorvik::TracingManager& manager, int dynamicGenerations = 12, int epochs = 2)
{
    // The network's start values come from rand(), which libraries loaded into the process also draw from, a
    // varying number of times: without a fixed start a quick capture's quality would change from run to run.
    std::srand (11);
    manager.mOptions.loadTestTone = [] (Sorvik::DecodedAudio& tone)
    {
        tone = stereoAt48k (shortTrainingTone());
        return true;
    };
    manager.mOptions.trainingConfiguration = [epochs] (bool modelOnly) { return tinyTraining (modelOnly, epochs); };
    manager.mOptions.staticGenerations = 200;
    manager.mOptions.dynamicGenerations = dynamicGenerations;
    manager.mOptions.fitSeed = 5;
    manager.mOptions.pollMilliseconds = 1;
    manager.mOptions.settleMilliseconds = 0;
}

/** What the user plays, with the short tone: the tone, 5 s, the reference signal at the rate. */
inline std::vector<float> shortTestSignal (unsigned rate)
{
    auto tone = Sorvik::resampleAudioFile (stereoAt48k (shortTrainingTone()), rate).samples[0];
    const auto data = Sorvik::buildStaticCurveData (Sorvik::StaticCurveSettings::defaults (static_cast<float> (rate)));
    tone.resize (tone.size() + 5 * rate, 0.0f);
    tone.insert (tone.end(), data.referenceSignal.begin(), data.referenceSignal.end());
    tone.resize (tone.size() + rate, 0.0f);
    return tone;
}

/** Writes channels as a 32-bit float WAV file. */
inline bool writeWav (const juce::File& file, const std::vector<std::vector<float>>& channels, double rate)
{
    file.deleteFile();
    juce::WavAudioFormat format;
    std::unique_ptr<juce::OutputStream> stream (file.createOutputStream());
    if (stream == nullptr)
        return false;
    std::unique_ptr<juce::AudioFormatWriter> writer (
        format.createWriterFor (stream.get(), rate, static_cast<unsigned> (channels.size()), 32, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    std::vector<const float*> pointers;
    for (const auto& c : channels)
        pointers.push_back (c.data());
    return writer->writeFromFloatArrays (pointers.data(), static_cast<int> (pointers.size()),
                                         static_cast<int> (channels[0].size()));
}

/** The stock tube-and-tape preamp at its defaults: known gear of the captures with a model. */
inline std::vector<float> throughPreamp (const std::vector<float>& x, float rate)
{
    Sorvik::TubeAndTapePreampModel preamp (rate);
    preamp.setSampleRate (rate);
    preamp.setMaximumBlockSize (4096);
    std::vector<double> in (4096), out (4096);
    std::vector<float> y (x.size());
    for (std::size_t start = 0; start < x.size(); start += 4096)
    {
        const auto n = std::min<std::size_t> (4096, x.size() - start);
        std::copy_n (x.data() + start, n, in.data());
        preamp.runMono (in.data(), out.data(), static_cast<int> (n));
        std::transform (out.data(), out.data() + n, y.data() + start, [] (double v) { return static_cast<float> (v); });
    }
    return y;
}

/** A static saturator, 0.7 tanh(2x): gear without memory. */
inline std::vector<float> throughSaturator (const std::vector<float>& x, float)
{
    std::vector<float> y (x.size());
    std::transform (x.begin(), x.end(), y.begin(), [] (float v) { return 0.7f * std::tanh (2.0f * v); });
    return y;
}

/** A one-pole low-pass at 4 kHz driving an asymmetric diode-like clipper (soft at +0.6, an exponential knee to
    -0.3): gear with memory and even harmonics. */
inline std::vector<float> throughDiodeClipper (const std::vector<float>& x, float rate)
{
    const double a = std::exp (-2.0 * M_PI * 4000.0 / rate);
    double low = 0.0;
    std::vector<float> y (x.size());
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        low = (1.0 - a) * x[i] + a * low;
        const double v = 2.0 * low;
        y[i] = static_cast<float> (v >= 0.0 ? 0.6 * std::tanh (v / 0.6) : -0.3 * (1.0 - std::exp (v / 0.3)));
    }
    return y;
}

/** Latency-only gear: the signal a whole number of samples later. */
inline std::vector<float> delayedBy (const std::vector<float>& x, std::size_t samples)
{
    std::vector<float> y (std::min (samples, x.size()), 0.0f);
    y.insert (y.end(), x.begin(), x.end() - static_cast<std::ptrdiff_t> (y.size()));
    return y;
}

inline Sorvik::CompressorFitParameters knownCompressor()
{
    Sorvik::CompressorFitParameters p;
    p.threshold = -20.0f;
    p.ratio = 4.0f;
    p.knee = 6.0f;
    p.outGain = 2.0f;
    p.attackFb = p.attackFf = 3.0f;
    p.releaseFb = p.releaseFf = 80.0f;
    p.tau = 20.0f;
    return p;
}

inline std::vector<float> throughCompressor (const std::vector<float>& x, const Sorvik::CompressorFitParameters& p,
                                             float rate)
{
    auto record = std::make_unique<Sorvik::CompressorModelCoefficients> (
        Sorvik::CompressorModelCoefficients::fromParameters (p, rate, p.outGain));
    std::vector<float> y, gain;
    Sorvik::runCompressorModel (record, x, y, gain);
    return y;
}

inline std::vector<float> seededMaterial (std::size_t n, unsigned seed, float level = 0.3f)
{
    std::mt19937 random (seed);
    std::normal_distribution<float> gauss (0.0f, 1.0f);
    std::vector<float> x (n);
    float low = 0.0f, envelope = 1.0f;
    for (std::size_t i = 0; i < n; ++i)
    {
        if (i % 4800 == 0)
            envelope = std::exp2 (-3.0f * std::abs (gauss (random)));
        low = 0.9f * low + 0.1f * gauss (random);
        x[i] = level * envelope * std::tanh (low * 2.0f);
    }
    return x;
}

/** Error-to-signal ratio in dB. */
inline double esrDb (const std::vector<float>& model, const std::vector<float>& gear, std::size_t from = 0)
{
    double e = 0.0, s = 0.0;
    for (std::size_t i = from; i < std::min (model.size(), gear.size()); ++i)
    {
        e += (double (model[i]) - gear[i]) * (double (model[i]) - gear[i]);
        s += double (gear[i]) * gear[i];
    }
    return 10.0 * std::log10 (e / s);
}
} // namespace kestrune::test
