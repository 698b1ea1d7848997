// Where a capture's model sits in time, from the recording to the capture host: gear without latency and gear
// 37 samples late both come back with the model's output on the latency the host reports, to the sample.

#include "CaptureTestSupport.h"
#include "ModelDocuments.h"
#include "PluginProcessor.h"
#include "dsp/fft/SpectralFunctions.h"
#include "presets/KestruneProfilesManager.h"
#include "runtime/WaveNetModelReader.h"
#include "tracing/MyMatchJob.h"
#include "tracing/TracingManager.h"

#include <gtest/gtest.h>

using namespace Sorvik;
using namespace kestrune::test;
using nlohmann::json;

namespace
{
using Signal = std::vector<float>;

/** Where the second signal lines up with the first, to a fraction of a sample: the correlation's peak within a few
    samples of a guess, refined by a parabola through it and its neighbours. */
double fractionalLag (const Signal& played, const Signal& reference, std::ptrdiff_t guess, std::size_t from)
{
    constexpr int span = 4;
    double values[2 * span + 1] = {};
    for (int k = -span; k <= span; ++k)
        for (std::size_t i = from; i < reference.size(); ++i)
            if (const auto j = static_cast<std::ptrdiff_t> (i) + guess + k;
                j >= 0 && j < static_cast<std::ptrdiff_t> (played.size()))
                values[k + span] += double (played[static_cast<std::size_t> (j)]) * reference[i];
    int best = 1;
    for (int k = 1; k < 2 * span; ++k)
        if (values[k] > values[best])
            best = k;
    const double a = values[best - 1], b = values[best], c = values[best + 1];
    return static_cast<double> (guess + best - span) + 0.5 * (a - c) / (a - 2.0 * b + c);
}

/** A network that is a pure delay: one channel, one layer of kernel 2 whose older tap, `samples` back, passes
    through the tanh; the newer one is 0. */
json delayNetwork (std::uint64_t samples)
{
    ModelConfig config;
    config.arrays.push_back ({ 1, 1, 1, 1, 2, { samples }, false });
    // rechannel, taps (oldest first), bias, condition mix, 1x1 and its bias, head, head scale
    return makeDocument (config, { 1, 1, 0, 0, 0, 1, 0, 1, 1 });
}
} // namespace

TEST (CaptureAlignment, GearWithAndWithoutLatencyComesBackOnTheReportedLatency)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto profiles = KestruneProfilesManager::getInstance();
    for (const std::size_t gearLatency : { std::size_t { 0 }, std::size_t { 37 } })
    {
        SCOPED_TRACE ("gear latency " + std::to_string (gearLatency));

        // The alignment rule: whatever the gear's latency, the recording is placed 7 samples after the tone, so
        // the model that fits the material is the gear 7 samples late.
        const auto tone = stereoAt48k (shortTrainingTone());
        DecodedAudio recording = tone;
        recording.samples[0] = delayedBy (tone.samples[0], gearLatency);
        testing::internal::CaptureStdout();
        const auto data = TrainingData::load (tone, recording);
        testing::internal::GetCapturedStdout();
        ASSERT_TRUE (data->ok);
        const auto& pair = *data->training;
        const auto n = static_cast<int> (pair.input.size0);
        const std::vector<float> input (pair.input.data, pair.input.data + n);
        const std::vector<float> target (pair.target.data, pair.target.data + n);
        EXPECT_EQ (crossCorrelateFFT (target.data(), n, input.data(), n), 7);

        // The stored delay: the model that fits it, measured as the capture measures it.
        auto processor = std::make_unique<KestruneProfilerAudioProcessor>();
        auto& manager = processor->tracingManager;
        manager.mMode = 4;
        manager.mSaturationDescription = delayNetwork (7).dump();
        manager.measureModelDelay();
        const auto document = json::parse (manager.mSaturationDescription);
        EXPECT_EQ (document["delay_compensation"], 7);

        // The capture host: the model as a stored capture plays it, every other module off, against the runtime's
        // own play of the model moved back by its stored delay.
        MyMatchJob writer (&manager, false, false);
        writer.writeCaptureIntoProgram();
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::mono());
        ASSERT_TRUE (processor->setBusesLayout (layout));
        processor->setRateAndBufferSizeDetails (48000, 512);
        processor->prepareToPlay (48000, 512);
        for (const int status : { 1, 3, 4, 5, 7, 10, 11, 12, 140, 144, 168, 211, 218 })
            processor->getHostParameter (status)->setValueNotifyingHost (0.0f);
        processor->flushParameterChanges();
        processor->getCaptureHost().getCore().waitForModelLoads();

        const Signal x = seededMaterial (2 * 48000, 17, 0.05f);
        juce::AudioBuffer<float> buffer (1, static_cast<int> (x.size()));
        std::copy (x.begin(), x.end(), buffer.getWritePointer (0));
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 1, start,
                                            std::min (512, buffer.getNumSamples() - start));
            processor->processBlock (block, midi);
        }
        const Signal played (buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples());

        auto model = loadWaveNetModel (document);
        Signal runtime (x.size() / 4096 * 4096);
        for (std::size_t s = 0; s < runtime.size(); s += 4096)
            model->process (x.data() + s, nullptr, runtime.data() + s);
        const Signal reference (runtime.begin() + 7, runtime.end());

        const auto reported = processor->getLatencySamples();
        EXPECT_EQ (static_cast<float> (reported), processor->getCaptureHostLatency()) << "a whole latency";
        const double lag = fractionalLag (played, reference, reported, 24000);
        EXPECT_NEAR (lag, reported, 0.05);
        std::cout << "gear latency " << gearLatency << ": the host reports " << reported << ", the model lines up at "
                  << lag << "\n";
    }
}
