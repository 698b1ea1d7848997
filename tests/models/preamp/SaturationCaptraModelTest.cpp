#include "models/preamp/SaturationCaptraModel.h"
#include "models/chain/KestruneModuleKeys.h"
#include "models/preamp/ModelRateAdapter.h"

#include "core/application/ProcessingMode.h"

#include "runtime/WaveNetDelay.h"
#include "runtime/WaveNetModel.h"
#include "runtime/WaveNetModelReader.h"

#include "AllocationCounter.h"
#include "ModelDocuments.h"
#include "MutexLockCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace
{
using nlohmann::json;
using Sorvik::ModelRateAdapter;
using Sorvik::SaturationCaptraModel;

constexpr double pi = std::numbers::pi;

//==============================================================================
// Documents made by our own builder (tests/ml_lib/runtime/support).

/**
    A captured model that is a pure delay of `delay` model-rate samples (one layer of two taps, one of them 1e-3,
    read back through a head weight of 1000), followed by the runtime's 15 Hz high-pass. Its tanh sees arguments
    below 1e-3, where the runtime's rational tanh is linear to float precision, so the network is the identity up
    to float rounding.
*/
json delayDocument (std::uint64_t delay, double sampleRate = 48000.0, std::optional<double> compensation = {})
{
    kestrune::test::ModelConfig config;
    config.arrays.push_back ({ 1, 1, 1, 1, 2, { std::max<std::uint64_t> (delay, 1) }, false });
    const double a = 1e-3;
    const std::vector<double> weights {
        1.0, delay > 0 ? a : 0.0, delay > 0 ? 0.0 : a, 0.0, 0.0, 0.0, 0.0, 1.0 / a, 1.0
    };
    auto document = kestrune::test::makeDocument (config, weights, sampleRate);

    if (compensation)
        document["delay_compensation"] = *compensation;

    return document;
}

/** The example configuration with seeded weights: a nonlinear model of 20 layers. */
json exampleDocument (double sampleRate = 48000.0, std::optional<double> compensation = {})
{
    const auto config = kestrune::test::exampleConfig();
    auto document = kestrune::test::makeDocument (config, kestrune::test::seededWeights (config, 11), sampleRate);

    if (compensation)
        document["delay_compensation"] = *compensation;

    return document;
}

/** The "SaturationModel" value that carries a document: the document's JSON text as a JSON string. */
json description (const json& document)
{
    return json (document.dump());
}

//==============================================================================
struct HostSetup
{
    float hostRate;
    int maximumBlockSize;
};

std::unique_ptr<SaturationCaptraModel> makeModel (const HostSetup& setup, const json& value)
{
    auto model = std::make_unique<SaturationCaptraModel>();
    model->setSampleRate (setup.hostRate);
    model->setMaximumBlockSize (setup.maximumBlockSize);
    model->setMetadataValue (Sorvik::KestruneModuleKeys::SaturationModel, value);
    model->waitForModel();
    return model;
}

/** Runs the input through the model in calls of the given sizes (cycled), returning the output. */
std::vector<double> run (SaturationCaptraModel& model, const std::vector<double>& input,
                         const std::vector<int>& callSizes)
{
    std::vector<double> output (input.size());
    std::size_t call = 0;

    for (std::size_t done = 0; done < input.size();)
    {
        const auto n = std::min<std::size_t> (static_cast<std::size_t> (callSizes[call++ % callSizes.size()]),
                                              input.size() - done);
        model.runMono (input.data() + done, output.data() + done, static_cast<int> (n));
        done += n;
    }

    return output;
}

std::vector<double> run (SaturationCaptraModel& model, const std::vector<double>& input, int block)
{
    return run (model, input, std::vector<int> { block });
}

std::vector<double> sine (double frequency, double rate, double seconds, double amplitude)
{
    std::vector<double> signal (static_cast<std::size_t> (seconds * rate));

    for (std::size_t i = 0; i < signal.size(); ++i)
        signal[i] = amplitude * std::sin (2.0 * pi * frequency * static_cast<double> (i) / rate);

    return signal;
}

/** The complex amplitude of the component at frequency in samples [from, from + length): for A sin(w i + phi),
    A e^(j phi). */
std::complex<double> component (const std::vector<double>& signal, double frequency, double rate, std::size_t from,
                                std::size_t length)
{
    const double w = 2.0 * pi * frequency / rate;
    std::complex<double> sum;

    for (std::size_t i = from; i < from + length; ++i)
        sum += signal[i] * std::polar (1.0, -w * static_cast<double> (i));

    return sum * std::complex<double> (0.0, 2.0 / static_cast<double> (length));
}

/** The delay of a sine by its phase, in samples, taken as the value nearest to `near` (the phase gives it only up
    to whole periods). */
double phaseDelay (std::complex<double> output, std::complex<double> input, double frequency, double rate, double near)
{
    const double period = rate / frequency;
    const double delay = -std::arg (output / input) / (2.0 * pi) * period;
    return delay + std::round ((near - delay) / period) * period;
}

/** The phase delay of the runtime's 15 Hz high-pass at frequency, in model-rate samples (negative: it leads). */
double highPassDelay (const json& document, double frequency)
{
    const auto model = loadWaveNetModel (document);
    const auto& c = model->highPass;
    const double w = 2.0 * pi * frequency / model->getSampleRate();
    const auto z1 = std::polar (1.0, -w), z2 = std::polar (1.0, -2.0 * w);
    const auto response = (c.b0 + c.b1 * z1 + c.b2 * z2) / (1.0 + c.a1 * z1 + c.a2 * z2);
    return -std::arg (response) / w;
}

double decibels (double gain)
{
    return 20.0 * std::log10 (gain);
}

//==============================================================================
TEST (SaturationCaptraModel, ParametersSetTheGainsAndTheEq)
{
    SaturationCaptraModel model;
    EXPECT_EQ (model.getComponentName(), "Captra Preamp");
    EXPECT_EQ (model.getSampleRate(), 96000.0f);

    for (const int index : { 1, 7 })
    {
        EXPECT_EQ (model.getParameterRange (index).min, -36.0f);
        EXPECT_EQ (model.getParameterRange (index).max, 36.0f);
    }

    EXPECT_EQ (model.getDriveGain(), 1.0);
    EXPECT_EQ (model.getLevelGain(), 1.0);

    struct Case
    {
        float normalised;
        double decibels;
    };

    const Case cases[] = { { 0.0f, -36.0 }, { 0.25f, -18.0 }, { 0.5f, 0.0 }, { 0.75f, 18.0 }, { 1.0f, 36.0 } };

    for (const auto& c : cases)
    {
        model.setParameterValue (1, c.normalised);
        model.setParameterValue (7, 1.0f - c.normalised);
        EXPECT_NEAR (decibels (model.getDriveGain()), c.decibels, 1e-5) << c.normalised;
        EXPECT_NEAR (decibels (model.getLevelGain()), -c.decibels, 1e-5) << c.normalised;
    }

    // Bass and treble reach the EQ, whose level stays at 0.5; mids and the mixes reach nothing.
    model.setParameterValue (2, 0.9f);
    model.setParameterValue (4, 0.2f);
    EXPECT_EQ (model.getPreampEq().getParameter (Sorvik::PreampEqFilter::bass), 0.9f);
    EXPECT_EQ (model.getPreampEq().getParameter (Sorvik::PreampEqFilter::treble), 0.2f);
    EXPECT_EQ (model.getPreampEq().getParameter (Sorvik::PreampEqFilter::level), 0.5f);

    const double b0 = model.getPreampEq().b[0];

    for (const int index : { 3, 5, 6 })
        model.setParameterValue (index, 0.05f);

    EXPECT_EQ (model.getPreampEq().b[0], b0);
}

TEST (SaturationCaptraModel, WithoutAModelTheEqAlonePlays)
{
    const HostSetup setup { 44100.0f, 256 };
    auto model = makeModel (setup, json (""));
    EXPECT_FALSE (model->hasModel());
    EXPECT_EQ (model->getModelRate(), 44100.0);
    EXPECT_EQ (model->getLatency(), 0.0f);

    model->setParameterValue (2, 1.0f);
    const auto input = sine (100.0, 44100.0, 0.5, 0.25);
    const auto output = run (*model, input, 256);

    Sorvik::PreampEqFilter eq;
    eq.setSampleRate (44100.0f);
    eq.setParameter (Sorvik::PreampEqFilter::bass, true, 1.0f);
    std::vector<double> expected (input.size());
    eq.processBlock (input.data(), expected.data(), static_cast<int> (input.size()));
    EXPECT_EQ (output, expected);
}

TEST (SaturationCaptraModel, LatencyWithAndWithoutDelayCompensation)
{
    // Equal rates: the model's own delay, unrounded. Different rates: (C + 1 + 10) + lround((D + 1 + delay) *
    // host / model), C and D the resamplers' priming counts (14 plus the rate ratio, truncated). Without
    // "delay_compensation" the delay is measured; the pure-delay models measure as their delay.
    struct Case
    {
        const char* name;
        float hostRate;
        json document;
        double delay;
        float latency;
    };

    const Case cases[] = {
        { "equal rates, given", 48000.0f, delayDocument (5, 48000.0, 7.0), 7.0, 7.0f },
        { "equal rates, fractional", 48000.0f, delayDocument (5, 48000.0, 2.75), 2.75, 2.75f },
        { "equal rates, negative", 48000.0f, delayDocument (0, 48000.0, -3.0), -3.0, -3.0f },
        { "equal rates, measured", 48000.0f, delayDocument (5), 5.0, 5.0f },
        { "equal rates, measured 0", 48000.0f, delayDocument (0), 0.0, 0.0f },
        // 25 + lround(21 * 44100 / 48000 = 19.29)
        { "44.1 kHz host, measured", 44100.0f, delayDocument (5), 5.0, 44.0f },
        // 25 + lround(18.5 * 0.91875 = 16.997)
        { "44.1 kHz host, fractional", 44100.0f, delayDocument (5, 48000.0, 2.5), 2.5, 42.0f },
        // 25 + lround(13 * 0.91875 = 11.94)
        { "44.1 kHz host, negative", 44100.0f, delayDocument (5, 48000.0, -3.0), -3.0, 37.0f },
        // C = 16, D = 14: 27 + lround((15 + 4) * 2)
        { "96 kHz host", 96000.0f, delayDocument (4), 4.0, 65.0f },
        // A 44.1 kHz model under a 48 kHz host: C = 15, D = 14: 26 + lround((15 + 6) * 48000 / 44100 = 22.86)
        { "44.1 kHz model", 48000.0f, delayDocument (6, 44100.0), 6.0, 49.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto model = makeModel ({ c.hostRate, 512 }, description (c.document));
        ASSERT_TRUE (model->hasModel());
        EXPECT_EQ (model->getDelayCompensation(), c.delay);
        EXPECT_EQ (model->getLatency(), c.latency);
        EXPECT_EQ (waveNetDelayCompensation (c.document), c.delay);

        // The bypass reports none.
        model->setParameterValue (0, 0.0f);
        EXPECT_EQ (model->getProcessingMode(), Sorvik::ProcessingMode::Bypass);
        EXPECT_EQ (model->getLatency(), 0.0f);
        model->setParameterValue (0, 1.0f);
        EXPECT_EQ (model->getLatency(), c.latency);
    }
}

TEST (SaturationCaptraModel, ReportedLatencyIsTheDelayOfTheSignal)
{
    // A 1 kHz sine through a pure-delay model: its phase delay is the exact latency (C + 11) + (D + 1 + delay) *
    // host / model (unrounded), plus the lead of the model's high-pass, within 0.001 samples; the reported latency
    // is that value rounded.
    struct Case
    {
        float hostRate;
        double modelRate;
        std::uint64_t delay;
        int inputPriming, outputPriming;
    };

    const Case cases[] = {
        { 44100.0f, 48000.0, 5, 14, 15 },  { 48000.0f, 44100.0, 3, 15, 14 }, { 96000.0f, 48000.0, 0, 16, 14 },
        { 32000.0f, 96000.0, 12, 14, 17 }, { 48000.0f, 48000.0, 5, 0, 0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "host " << c.hostRate << ", model " << c.modelRate);
        const auto document = delayDocument (c.delay, c.modelRate, static_cast<double> (c.delay));
        auto model = makeModel ({ c.hostRate, 300 }, description (document));

        const double ratio = c.hostRate / c.modelRate;
        const bool resampling = c.hostRate != c.modelRate;
        const double exact = resampling ? (c.inputPriming + 11) + (c.outputPriming + 1 + c.delay) * ratio
                                        : static_cast<double> (c.delay);
        const double expected = exact + highPassDelay (document, 1000.0) * ratio;

        const auto input = sine (1000.0, c.hostRate, 1.0, 0.5);
        const auto output = run (*model, input, 300);
        const auto from = input.size() / 2, length = input.size() / 2;
        const auto in = component (input, 1000.0, c.hostRate, from, length);
        const auto out = component (output, 1000.0, c.hostRate, from, length);

        EXPECT_NEAR (phaseDelay (out, in, 1000.0, c.hostRate, expected), expected, 0.001);
        EXPECT_NEAR (decibels (std::abs (out) / std::abs (in)), 0.0, 0.01);
        EXPECT_NEAR (model->getLatency(), exact, 0.5);
        EXPECT_EQ (model->getLatency(),
                   resampling ? (float) ((c.inputPriming + 11) + std::lround (exact - (c.inputPriming + 11)))
                              : (float) c.delay);
    }
}

TEST (SaturationCaptraModel, ResampledHostMatchesTheModelsOwnRate)
{
    // The nonlinear example model captured at 48 kHz, played by a 44.1 kHz host through the resamplers and by a
    // 48 kHz host directly: the fundamental and the low harmonics come out at the same levels (within 0.01 dB), and
    // the only difference in timing is the resamplers' own (C + 11) + (D + 1) * 44100 / 48000 = 39.7 host samples
    // (within 0.001 samples).
    const auto document = exampleDocument();
    auto resampled = makeModel ({ 44100.0f, 512 }, description (document));
    auto direct = makeModel ({ 48000.0f, 512 }, description (document));
    ASSERT_EQ (resampled->getDelayCompensation(), direct->getDelayCompensation());

    const double resamplerDelay = (14 + 11) + (15 + 1) * 44100.0 / 48000.0;

    struct Case
    {
        double frequency;
        int harmonics;
    };

    const Case cases[] = { { 200.0, 3 }, { 1000.0, 3 }, { 4000.0, 1 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.frequency << " Hz");
        resampled->reset();
        direct->reset();

        // 1.5 s: the fades and the high-pass settle in the first half second, the last second is measured.
        const auto input44 = sine (c.frequency, 44100.0, 1.5, 0.25);
        const auto input48 = sine (c.frequency, 48000.0, 1.5, 0.25);
        const auto output44 = run (*resampled, input44, 512);
        const auto output48 = run (*direct, input48, 512);

        for (int k = 1; k <= c.harmonics; ++k)
        {
            SCOPED_TRACE (testing::Message() << "harmonic " << k);
            const double f = c.frequency * k;
            const auto y44 = component (output44, f, 44100.0, 22050, 44100);
            const auto y48 = component (output48, f, 48000.0, 24000, 48000);
            ASSERT_GT (std::abs (y48), 1e-4);
            EXPECT_NEAR (decibels (std::abs (y44)), decibels (std::abs (y48)), 0.01);
        }

        const auto x44 = component (input44, c.frequency, 44100.0, 22050, 44100);
        const auto x48 = component (input48, c.frequency, 48000.0, 24000, 48000);
        const auto y44 = component (output44, c.frequency, 44100.0, 22050, 44100);
        const auto y48 = component (output48, c.frequency, 48000.0, 24000, 48000);
        const double delay48 = phaseDelay (y48, x48, c.frequency, 48000.0, 0.0);
        const double delay44 =
            phaseDelay (y44, x44, c.frequency, 44100.0, resamplerDelay + delay48 * 44100.0 / 48000.0);
        EXPECT_NEAR (delay44 - delay48 * 44100.0 / 48000.0, resamplerDelay, 0.001);
    }
}

TEST (SaturationCaptraModel, AnEmptyDescriptionRemovesTheModel)
{
    for (const float hostRate : { 48000.0f, 44100.0f })
    {
        SCOPED_TRACE (hostRate);
        auto model = makeModel ({ hostRate, 128 }, description (delayDocument (5, 48000.0, 5.0)));
        ASSERT_TRUE (model->hasModel());
        ASSERT_GT (model->getLatency(), 0.0f);
        const auto input = sine (440.0, hostRate, 0.1, 0.5);
        run (*model, input, 128);

        model->setMetadataValue (Sorvik::KestruneModuleKeys::SaturationModel, json (""));
        model->waitForModel();
        EXPECT_FALSE (model->hasModel());
        EXPECT_EQ (model->getModelRate(), (double) hostRate);
        EXPECT_EQ (model->getDelayCompensation(), 0.0);
        EXPECT_EQ (model->getLatency(), 0.0f);

        // From the next block on, the flat EQ alone: the input itself.
        EXPECT_EQ (run (*model, input, 128), input);
    }
}

TEST (SaturationCaptraModel, InvalidJsonLeavesTheModelPlaying)
{
    // The model keeps playing exactly as if nothing had arrived: same latency, same output sample for sample.
    const std::string texts[] = { "{",           "not json", "{\"version\":\"0.5.1\",", "[1, 2", "\"unterminated",
                                  std::string (100000, '[') + std::string (100000, ']') };
    const auto document = delayDocument (5, 48000.0, 5.0);

    for (const auto& text : texts)
    {
        SCOPED_TRACE (text);
        auto model = makeModel ({ 44100.0f, 128 }, description (document));
        auto untouched = makeModel ({ 44100.0f, 128 }, description (document));
        const auto input = sine (440.0, 44100.0, 0.2, 0.5);
        ASSERT_EQ (run (*model, input, 128), run (*untouched, input, 128));

        model->setMetadataValue (Sorvik::KestruneModuleKeys::SaturationModel, json (text));
        model->waitForModel();
        EXPECT_TRUE (model->hasModel());
        EXPECT_EQ (model->getLatency(), untouched->getLatency());
        EXPECT_EQ (run (*model, input, 128), run (*untouched, input, 128));
    }
}

TEST (SaturationCaptraModel, ADescriptionTheRuntimeRejectsRemovesTheModel)
{
    auto rejectedVersion = delayDocument (5);
    rejectedVersion["version"] = "0.5.2";
    auto textRate = delayDocument (5);
    textRate["samplerate"] = "fast";
    auto textDelay = delayDocument (5);
    textDelay["delay_compensation"] = "late";

    struct Case
    {
        const char* name;
        json value;
    };

    const Case cases[] = {
        { "a number", json (5) },
        { "an object", delayDocument (5) },
        { "a document without a version", json ("{\"model\":1}") },
        { "an unsupported version", description (rejectedVersion) },
        { "a text sample rate", description (textRate) },
        { "a text delay", description (textDelay) },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto model = makeModel ({ 48000.0f, 128 }, description (delayDocument (5, 48000.0, 5.0)));
        ASSERT_TRUE (model->hasModel());

        EXPECT_TRUE (model->setMetadataValue (Sorvik::KestruneModuleKeys::SaturationModel, c.value).succeeded);
        model->waitForModel();
        EXPECT_FALSE (model->hasModel());
        EXPECT_EQ (model->getLatency(), 0.0f);
        const auto input = sine (440.0, 48000.0, 0.05, 0.5);
        EXPECT_EQ (run (*model, input, 128), input);
    }
}

TEST (SaturationCaptraModel, OnlyTheSaturationModelKeyLoads)
{
    SaturationCaptraModel model;
    model.setSampleRate (48000.0f);
    model.setProperty ("SaturationModel ", description (delayDocument (5, 48000.0, 5.0)));
    model.setProperty ("CaptraSaturationDescription", description (delayDocument (5, 48000.0, 5.0)));
    model.waitForModel();
    EXPECT_FALSE (model.hasModel());
    model.setProperty ("SaturationModel", description (delayDocument (5, 48000.0, 5.0)));
    model.waitForModel();
    EXPECT_TRUE (model.hasModel());
}

// Loading and measuring used to run inside the metadata setter, on the host's thread, once per instance.
TEST (SaturationCaptraModel, ModelsLoadOnTheLoaderThreadAndEachDocumentIsMeasuredOnce)
{
    SaturationCaptraModel first, second;
    std::thread::id loadedOn[2];
    first.setModelChangedCallback ([&] { loadedOn[0] = std::this_thread::get_id(); });
    second.setModelChangedCallback ([&] { loadedOn[1] = std::this_thread::get_id(); });

    const auto measuredBefore = SaturationCaptraModel::getDelayMeasurementCount();
    const auto document = description (delayDocument (9, 44100.0));

    for (auto* model : { &first, &second })
        model->setMetadataValue (Sorvik::KestruneModuleKeys::SaturationModel, document);

    first.waitForModel();
    second.waitForModel();

    EXPECT_EQ (SaturationCaptraModel::getDelayMeasurementCount(), measuredBefore + 1);
    EXPECT_EQ (first.getDelayCompensation(), 9.0);
    EXPECT_EQ (second.getDelayCompensation(), 9.0);
    EXPECT_NE (loadedOn[0], std::thread::id());
    EXPECT_NE (loadedOn[0], std::this_thread::get_id());
    EXPECT_EQ (loadedOn[1], loadedOn[0]);

    // Another document is measured again; of several changes queued at once only the last is loaded.
    first.setMetadataValue (Sorvik::KestruneModuleKeys::SaturationModel, description (delayDocument (11, 44100.0)));
    first.setMetadataValue (Sorvik::KestruneModuleKeys::SaturationModel, description (delayDocument (3, 44100.0)));
    first.waitForModel();
    EXPECT_EQ (first.getDelayCompensation(), 3.0);
    EXPECT_LE (SaturationCaptraModel::getDelayMeasurementCount(), measuredBefore + 3);
}

TEST (SaturationCaptraModel, ASwappedModelStartsWithTheStartUpFade)
{
    // After a swap the instance plays exactly what a fresh instance loaded with the new model plays: the new model
    // fades in from -60 dB on its input and again on its output over 50 ms, after the resamplers' and FIFO's
    // priming silence when resampling. Nothing of the old model reaches the output once the new one is adopted.
    struct Case
    {
        const char* name;
        float hostRate;
    };

    const Case cases[] = { { "48 kHz host, direct", 48000.0f }, { "44.1 kHz host, resampled", 44100.0f } };
    const auto before = delayDocument (3, 48000.0, 3.0);
    const auto after = delayDocument (0, 48000.0, 0.0);

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto model = makeModel ({ c.hostRate, 256 }, description (before));
        const auto input = sine (1000.0, c.hostRate, 0.5, 0.5);
        run (*model, input, 256);

        model->setMetadataValue (Sorvik::KestruneModuleKeys::SaturationModel, description (after));
        model->waitForModel();
        auto fresh = makeModel ({ c.hostRate, 256 }, description (after));
        const auto swapped = run (*model, input, 256);
        EXPECT_EQ (swapped, run (*fresh, input, 256));

        // 5 ms into the fade both gains are at most 0.001 * 1000^(0.1) = -54 dB: below -100 dB together.
        const auto latency = static_cast<std::size_t> (model->getLatency());
        const auto fiveMs = static_cast<std::size_t> (c.hostRate / 200.0f);
        double early = 0.0;

        for (std::size_t i = 0; i < latency + fiveMs; ++i)
            early = std::max (early, std::abs (swapped[i]));

        EXPECT_LT (early, 0.5 * 1e-5);

        if (c.hostRate != 48000.0f)
            continue;

        // At the model's rate the course of the fade is analytic: y = HP(g(j)^2 x), g(j) = 0.001 * 1000^((j + 1) /
        // 2400) until it lands on 1 at sample 2399, HP the model's output high-pass.
        const auto runtime = loadWaveNetModel (after);
        const auto& hp = runtime->highPass;
        double w1 = 0.0, w2 = 0.0, largest = 0.0;

        for (std::size_t j = 0; j < 4800; ++j)
        {
            const double g = j < 2399 ? 0.001 * std::pow (1000.0, (j + 1.0) / 2400.0) : 1.0;
            const double w = g * g * input[j] - hp.a1 * w1 - hp.a2 * w2;
            const double expected = hp.b0 * w + hp.b1 * w1 + hp.b2 * w2;
            w2 = w1;
            w1 = w;
            largest = std::max (largest, std::abs (swapped[j] - expected));
        }

        EXPECT_LT (largest, 0.5 * 5e-4);
    }
}

TEST (SaturationCaptraModel, BlockSizesDoNotChangeTheOutput)
{
    // Any maximum block size, any call sizes up to it, and calls beyond it (served in steps of the maximum) give the
    // same samples as one large block: the resamplers, the model and the FIFO are all sample by sample. (Only the
    // resamplers' phase, a difference of positions taken from where the ring's write index stands, may round
    // differently, by about 1e-13 of a sample.) At 44.1 kHz a block of 1 or 2 samples may yield 2 or 3 model samples;
    // the model buffer must take them all, or the input resampler's backlog would grow and the FIFO run dry.
    struct Case
    {
        int maximumBlockSize;
        std::vector<int> calls;
    };

    const Case cases[] = {
        { 1, { 1 } },       { 2, { 2, 1 } },         { 3, { 3 } },
        { 7, { 7, 5, 1 } }, { 64, { 64, 13, 130 } }, { 512, { 512, 511, 1, 2000 } },
    };

    for (const float hostRate : { 44100.0f, 96000.0f, 48000.0f })
    {
        const auto document = exampleDocument (48000.0, 30.0);
        const auto input = sine (700.0, hostRate, 0.25, 0.3);
        auto reference = makeModel ({ hostRate, 4096 }, description (document));
        const auto expected = run (*reference, input, 4096);

        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "host " << hostRate << ", maximum " << c.maximumBlockSize);
            auto model = makeModel ({ hostRate, c.maximumBlockSize }, description (document));
            EXPECT_EQ (model->getLatency(), reference->getLatency());
            const auto output = run (*model, input, c.calls);
            ASSERT_EQ (output.size(), expected.size());

            for (std::size_t i = 0; i < output.size(); ++i)
                ASSERT_NEAR (output[i], expected[i], 1e-12) << i;
        }
    }
}

TEST (SaturationCaptraModel, ModelBufferLengthHasHeadroom)
{
    struct Case
    {
        double host, model;
        int block;
        std::size_t length;
    };

    const Case cases[] = {
        { 44100.0, 48000.0, 512, 668 }, // floor(557.3 * 1.2)
        { 48000.0, 44100.0, 512, 564 }, // floor(470.4 * 1.2)
        { 96000.0, 48000.0, 256, 153 }, // floor(128 * 1.2)
        { 44100.0, 48000.0, 1, 3 },     // ceil(1.09) + 1
        { 44100.0, 48000.0, 2, 4 },     // ceil(2.18) + 1
        { 44100.0, 48000.0, 8, 10 },    // floor(10.4) = 10 = ceil(8.7) + 1
        { 44100.0, 48000.0, 16, 20 },   // floor(20.9)
    };

    for (const auto& c : cases)
        EXPECT_EQ (ModelRateAdapter::modelBufferLength (c.host, c.model, c.block), c.length)
            << c.host << " to " << c.model << ", " << c.block;
}

TEST (SaturationCaptraModel, ResetClearsOnlyTheEq)
{
    // With a flat EQ a reset changes nothing at all: the model's histories and the resamplers run on. With the
    // bass raised the EQ restarts from silence, and the difference is the EQ's own.
    const auto document = delayDocument (5, 48000.0, 5.0);
    const auto input = sine (300.0, 44100.0, 0.2, 0.5);
    const std::vector<double> firstHalf (input.begin(), input.begin() + 4410);
    const std::vector<double> secondHalf (input.begin() + 4410, input.end());

    auto withReset = makeModel ({ 44100.0f, 441 }, description (document));
    auto without = makeModel ({ 44100.0f, 441 }, description (document));
    EXPECT_EQ (run (*withReset, firstHalf, 441), run (*without, firstHalf, 441));
    withReset->reset();
    EXPECT_EQ (run (*withReset, secondHalf, 441), run (*without, secondHalf, 441));

    auto eqOnly = makeModel ({ 44100.0f, 441 }, json (""));
    eqOnly->setParameterValue (2, 1.0f);
    run (*eqOnly, firstHalf, 441);
    eqOnly->reset();

    Sorvik::PreampEqFilter fresh;
    fresh.setSampleRate (44100.0f);
    fresh.setParameter (Sorvik::PreampEqFilter::bass, true, 1.0f);
    std::vector<double> expected (secondHalf.size());
    fresh.processBlock (secondHalf.data(), expected.data(), static_cast<int> (secondHalf.size()));
    EXPECT_EQ (run (*eqOnly, secondHalf, 441), expected);
}

TEST (SaturationCaptraModel, AFractionalModelRateIsTruncatedForTheResamplers)
{
    // 44100.5 Hz differs from a 44.1 kHz host, so both resamplers are built, each with its line for 44100.5, and
    // both convert 1:1: C = D = 15, latency 26 + lround((16 + 2) * 44100 / 44100.5) = 44.
    testing::internal::CaptureStderr();
    auto model = makeModel ({ 44100.0f, 256 }, description (delayDocument (2, 44100.5, 2.0)));
    const std::string line = "Expected long-like sample rate; got 44100.5 instead! Truncating...\n";
    EXPECT_EQ (testing::internal::GetCapturedStderr(), line + line);
    EXPECT_EQ (model->getModelRate(), 44100.5);
    EXPECT_EQ (model->getLatency(), 44.0f);
}

TEST (SaturationCaptraModel, RateAndBlockSizeChangesKeepTheModelAndRecomputeTheLatency)
{
    auto model = makeModel ({ 44100.0f, 256 }, description (delayDocument (5, 48000.0, 5.0)));
    EXPECT_EQ (model->getLatency(), 44.0f);

    model->setSampleRate (48000.0f);
    EXPECT_TRUE (model->hasModel());
    EXPECT_EQ (model->getModelRate(), 48000.0);
    EXPECT_EQ (model->getLatency(), 5.0f);

    model->setSampleRate (96000.0f);
    EXPECT_EQ (model->getLatency(), 27.0f + 2.0f * (15.0f + 5.0f));

    model->setMaximumBlockSize (1024);
    EXPECT_EQ (model->getLatency(), 67.0f);
    const auto input = sine (1000.0, 96000.0, 0.1, 0.5);
    const auto output = run (*model, input, 1024);

    for (const auto v : output)
        ASSERT_TRUE (std::isfinite (v));
}

//==============================================================================
TEST (SaturationCaptraModel, TheAudioThreadNeitherAllocatesNorLocks)
{
    // Blocks before a swap, the block that adopts the new model, and blocks after it; each at equal and at different
    // rates. Loading happens outside the counted calls, as it would on the message thread.
    for (const float hostRate : { 48000.0f, 44100.0f })
    {
        SCOPED_TRACE (hostRate);
        auto model = makeModel ({ hostRate, 256 }, description (exampleDocument (48000.0, 30.0)));
        const auto input = sine (1000.0, hostRate, 0.05, 0.5);
        std::vector<double> output (input.size());

        const auto countedRun = [&]
        {
            kestrune::test::AllocationCounter allocations;
            kestrune::test::MutexLockCounter locks;

            for (std::size_t done = 0; done + 256 <= input.size(); done += 256)
                model->runMono (input.data() + done, output.data() + done, 256);

            // A call longer than announced runs in steps, still without allocating.
            model->runMono (input.data(), output.data(), 700);
            return std::make_pair (allocations.total(), locks.locks());
        };

        EXPECT_EQ (countedRun(), std::make_pair (std::size_t (0), std::size_t (0)));

        model->setMetadataValue (Sorvik::KestruneModuleKeys::SaturationModel,
                                 description (delayDocument (3, 48000.0, 3.0)));
        model->waitForModel();
        EXPECT_EQ (countedRun(), std::make_pair (std::size_t (0), std::size_t (0)));

        model->setMaximumBlockSize (256);
        model->setMetadataValue (Sorvik::KestruneModuleKeys::SaturationModel, json (""));
        model->waitForModel();
        EXPECT_EQ (countedRun(), std::make_pair (std::size_t (0), std::size_t (0)));
    }
}

TEST (SaturationCaptraModel, LatencyReadsNeverWaitForALoad)
{
    // Parameter changes ask for the latency while a load may hold the model lock for its whole parse and
    // measurement: a read that takes no lock cannot wait for it.
    auto model = makeModel ({ 44100.0f, 256 }, description (delayDocument (5, 48000.0, 5.0)));
    const kestrune::test::MutexLockCounter locks;

    EXPECT_EQ (model->getLatency(), 44.0f);
    EXPECT_EQ (locks.locks(), 0u);
}

TEST (SaturationCaptraModel, ModelsSwapOnAnotherThreadWhileAudioRuns)
{
    // A loader thread replaces, removes and fails to replace the model while the audio thread plays a sine. The
    // models are pure delays, so whatever the moment of a swap, every output sample is the sine, delayed, faded or
    // silent: finite and never above its amplitude (the high-pass's overshoot stays within 2 %). The audio thread
    // neither allocates nor takes a lock (ThreadSanitizer builds check the hand-over for races instead).
    const json values[] = { description (delayDocument (0, 48000.0, 0.0)),
                            description (delayDocument (7, 48000.0, 7.0)), json (""), json ("{broken"),
                            description (delayDocument (2, 44100.0, 2.0)) };

    for (const float hostRate : { 48000.0f, 44100.0f })
    {
        SCOPED_TRACE (hostRate);
        auto model = makeModel ({ hostRate, 128 }, values[0]);
        const double amplitude = 0.5;
        const double w = 2.0 * pi * 997.0 / hostRate;
        std::vector<double> input (128), output (128);

        std::atomic<bool> loaderDone { false };
        std::thread loader (
            [&]
            {
                for (int i = 0; i < 30; ++i)
                {
                    model->setMetadataValue (Sorvik::KestruneModuleKeys::SaturationModel, values[i % 5]);
                    (void) model->getLatency();
                }

                loaderDone.store (true, std::memory_order_release);
            });

        long blocks = 0, badBlock = -1;
        std::size_t allocations = 0, locks = 0;

        {
            kestrune::test::AllocationCounter allocationCounter;
            kestrune::test::MutexLockCounter lockCounter;
            int blocksAfterLoader = 0;

            while (blocksAfterLoader < 50)
            {
                if (loaderDone.load (std::memory_order_acquire))
                    ++blocksAfterLoader;

                // The sine runs on without a seam: a jump in it would ring in the resamplers.
                for (std::size_t i = 0; i < input.size(); ++i)
                    input[i] = amplitude * std::sin (w * static_cast<double> (blocks * 128 + (long) i));

                model->runMono (input.data(), output.data(), 128);

                for (const auto v : output)
                    if (badBlock < 0 && ! (std::abs (v) <= 1.02 * amplitude))
                        badBlock = blocks;

                ++blocks;
            }

            allocations = allocationCounter.total();
            locks = lockCounter.locks();
        }

        loader.join();
        model->waitForModel();
        EXPECT_EQ (badBlock, -1);
        EXPECT_EQ (allocations, 0u);
        EXPECT_EQ (locks, 0u);

        // The last value loaded was the 44.1 kHz model; once faded in it plays the sine at its level.
        EXPECT_TRUE (model->hasModel());
        EXPECT_EQ (model->getModelRate(), 44100.0);
        const auto settled = run (*model, sine (997.0, hostRate, 0.5, amplitude), 128);
        const auto level = std::abs (component (settled, 997.0, hostRate, settled.size() / 2, settled.size() / 2));
        EXPECT_NEAR (decibels (level / amplitude), 0.0, 0.01);
    }
}
} // namespace
