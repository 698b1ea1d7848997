// Every capture mode end to end without the screens: a recording of known gear through the short test signal, the
// capture job with a tiny training, the program written and loaded, and the capture played against the gear on
// fresh seeded material.

#include "CaptureTestSupport.h"
#include "PluginProcessor.h"
#include "core/codecs/Base64.h"
#include "presets/KestruneProfilesManager.h"
#include "runtime/WaveNetModelReader.h"
#include "tracing/MyMatchJob.h"
#include "tracing/TracingManager.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdlib>
#include <cstring>
#include <iomanip>
#include <numeric>

using namespace Sorvik;
using namespace kestrune::test;
using nlohmann::json;

namespace
{
using Signal = std::vector<float>;

/** A studio EQ: +6 dB at 2 kHz (Q 1) and -4 dB at 150 Hz (Q 0.7), two peaking biquads. */
Signal throughStudioEq (const Signal& x, float rate)
{
    const auto peak = [rate] (double f, double q, double db)
    {
        const double a = std::pow (10.0, db / 40.0), w = 2.0 * M_PI * f / rate, alpha = std::sin (w) / (2.0 * q);
        const double a0 = 1.0 + alpha / a;
        return std::array<double, 5> { (1.0 + alpha * a) / a0, -2.0 * std::cos (w) / a0, (1.0 - alpha * a) / a0,
                                       -2.0 * std::cos (w) / a0, (1.0 - alpha / a) / a0 };
    };
    Signal y = x;
    for (const auto& c : { peak (2000.0, 1.0, 6.0), peak (150.0, 0.7, -4.0) })
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;
        for (auto& v : y)
        {
            const double out = c[0] * v + c[1] * x1 + c[2] * x2 - c[3] * y1 - c[4] * y2;
            x2 = x1;
            x1 = v;
            y2 = y1;
            y1 = out;
            v = static_cast<float> (out);
        }
    }
    return y;
}

constexpr std::size_t gearLatency = 37;

Signal delayed (const Signal& x, std::size_t samples)
{
    Signal y (samples, 0.0f);
    y.insert (y.end(), x.begin(), x.end() - static_cast<std::ptrdiff_t> (samples));
    return y;
}

struct Gear
{
    const char* name;
    int mode;
    unsigned rate;
    bool stereo;
    std::function<Signal (const Signal&, float)> process;
};

void PrintTo (const Gear& gear, std::ostream* os)
{
    *os << gear.name << ", mode " << gear.mode << ", " << gear.rate << " Hz";
}

Signal compressor (const Signal& x, float rate)
{
    return throughCompressor (x, knownCompressor(), rate);
}

const Gear gears[] = {
    { "compressor", 1, 48000, false, compressor },
    { "compressor", 1, 44100, true, compressor },
    { "preamp", 4, 48000, false, throughPreamp },
    { "preamp", 4, 44100, false, throughPreamp },
    { "delay", 4, 48000, false, [] (const Signal& x, float) { return delayed (x, gearLatency); } },
    { "preamp + compressor", 3, 48000, false,
      [] (const Signal& x, float rate) { return compressor (throughPreamp (x, rate), rate); } },
    { "preamp + compressor", 2, 48000, true,
      [] (const Signal& x, float rate) { return compressor (throughPreamp (x, rate), rate); } },
    { "studio EQ + compressor", 0, 48000, false,
      [] (const Signal& x, float rate) { return compressor (throughStudioEq (x, rate), rate); } },
};

std::vector<float> decodeResponse (const std::string& text)
{
    const auto bytes = Base64::decode (text.data(), text.size());
    std::vector<float> f (bytes.size() / sizeof (float));
    std::memcpy (f.data(), bytes.data(), f.size() * sizeof (float));
    return f;
}

Signal convolve (const Signal& x, const std::vector<float>& stored)
{
    Signal y (x.size(), 0.0f);
    std::size_t taps = stored.size() - 1;
    while (taps > 0 && stored[taps] == 0.0f)
        --taps;
    for (std::size_t i = 0; i < x.size(); ++i)
    {
        double sum = 0.0;
        for (std::size_t k = 0; k < taps && k <= i; ++k)
            sum += double (stored[k + 1]) * x[i - k];
        y[i] = static_cast<float> (sum);
    }
    return y;
}

Signal playModel (const json& document, const Signal& x, const Signal* gain)
{
    auto model = loadWaveNetModel (document);
    Signal y (x.size() / 4096 * 4096);
    for (std::size_t s = 0; s < y.size(); s += 4096)
        model->process (x.data() + s, gain != nullptr ? gain->data() + s : nullptr, y.data() + s);
    return y;
}

/** A system's gain at a frequency: the settled output's component at f over the input sine's amplitude. */
double gainAt (const std::function<Signal (const Signal&, float)>& system, double f, float rate, float level = 0.1f)
{
    const auto n = static_cast<std::size_t> (rate);
    Signal x (n);
    for (std::size_t i = 0; i < n; ++i)
        x[i] = level * static_cast<float> (std::sin (2.0 * M_PI * f * static_cast<double> (i) / rate));
    const auto y = system (x, rate);
    double c = 0.0, s = 0.0;
    for (std::size_t i = n / 2; i < n; ++i)
    {
        const double w = 2.0 * M_PI * f * static_cast<double> (i) / rate;
        c += y[i] * std::cos (w);
        s += y[i] * std::sin (w);
    }
    return 2.0 * std::hypot (c, s) / static_cast<double> (n - n / 2) / level;
}

/** The stored response's gain at a frequency (its first value is the rate, the taps follow). */
double storedGainAt (const std::vector<float>& stored, double f)
{
    std::complex<double> sum;
    for (std::size_t k = 1; k < stored.size(); ++k)
        sum += static_cast<double> (stored[k])
               * std::polar (1.0, -2.0 * M_PI * f * static_cast<double> (k - 1) / stored[0]);
    return std::abs (sum);
}

/** The input through the 9-tap filter (lags -4..4) that brings it closest to the target from a start on, by least
    squares. */
Signal fitThroughShortFilter (const Signal& input, const Signal& target, std::size_t from)
{
    constexpr int taps = 9, half = taps / 2;
    const auto at = [&input] (std::size_t i, int lag)
    {
        const auto j = static_cast<std::ptrdiff_t> (i) + lag;
        return j >= 0 && j < static_cast<std::ptrdiff_t> (input.size()) ? double (input[static_cast<std::size_t> (j)])
                                                                        : 0.0;
    };
    double a[taps][taps + 1] = {};
    for (std::size_t i = from; i < target.size(); ++i)
        for (int r = 0; r < taps; ++r)
        {
            for (int c = 0; c < taps; ++c)
                a[r][c] += at (i, r - half) * at (i, c - half);
            a[r][taps] += at (i, r - half) * target[i];
        }
    for (int p = 0; p < taps; ++p) // Gaussian elimination; the normal equations are positive definite
        for (int r = p + 1; r < taps; ++r)
        {
            const double f = a[r][p] / a[p][p];
            for (int c = p; c <= taps; ++c)
                a[r][c] -= f * a[p][c];
        }
    double h[taps] = {};
    for (int r = taps - 1; r >= 0; --r)
    {
        double sum = a[r][taps];
        for (int c = r + 1; c < taps; ++c)
            sum -= a[r][c] * h[c];
        h[r] = sum / a[r][r];
    }
    Signal y (target.size(), 0.0f);
    for (std::size_t i = 0; i < y.size(); ++i)
    {
        double sum = 0.0;
        for (int k = 0; k < taps; ++k)
            sum += h[k] * at (i, k - half);
        y[i] = static_cast<float> (sum);
    }
    return y;
}

/** The capture as the capture host plays it: compressor (0 dB when a model or EQ follows), model, matching EQ. */
Signal playCapture (const TracingManager& m, int mode, const Signal& x, float rate, std::int64_t& modelDelay)
{
    modelDelay = 0;
    Signal y = x;
    if (mode == 0)
        y = throughPreamp (y, rate);
    Signal gain;
    if (mode != 4)
    {
        auto p = m.mParameters;
        auto record = std::make_unique<CompressorModelCoefficients> (
            CompressorModelCoefficients::fromParameters (p, rate, mode == 1 ? p.outGain : 0.0f));
        Signal compressed;
        runCompressorModel (record, y, compressed, gain);
        y = compressed;
    }
    if (mode >= 2)
    {
        const auto model = json::parse (m.mSaturationDescription);
        modelDelay = model.value ("delay_compensation", std::int64_t { 0 });
        y = playModel (model, y, mode == 4 ? nullptr : &gain);
        if (mode == 3)
            for (auto& v : y)
                v *= std::pow (10.0f, m.mParameters.outGain / 20.0f);
    }
    if (mode == 0 || mode == 2)
    {
        const auto text = m.mMatchingEqDescription;
        y = convolve (y, decodeResponse (text.substr (0, text.find ('|'))));
    }
    return y;
}
} // namespace

struct Captured
{
    double esrDb = 0.0;
    std::int64_t modelDelay = 0;
    std::string matchingEq, model;
    std::unique_ptr<KestruneProfilerAudioProcessor> processor; // holding the capture as its current program
};

/** Records the gear, captures it with the tiny configuration, writes and checks the program, and plays the capture
    against the gear on fresh material. */
Captured captureGear (const Gear& gear, bool useGpu, int epochs = 40)
{
    // Named apart per capture: the suites run side by side and a shared name let one delete another's recording.
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("kestrune-capture-" + juce::String (gear.mode) + "-"
                                                        + juce::String (gear.rate) + (useGpu ? "-gpu" : "") + "-"
                                                        + juce::Uuid().toString(),
                                                    ".wav", false);
    const auto out = gear.process (shortTestSignal (gear.rate), static_cast<float> (gear.rate));
    EXPECT_TRUE (writeWav (file, std::vector<Signal> (gear.stereo ? 2 : 1, out), gear.rate));

    auto processor = std::make_unique<KestruneProfilerAudioProcessor>();
    auto& manager = processor->tracingManager;
    makeQuick (manager, 25, epochs);
    manager.mMode = gear.mode;
    manager.mImportedFilePath = file.getFullPathName();
    MyMatchJob job (&manager, gear.stereo, useGpu);
    testing::internal::CaptureStdout();
    const auto result = job.performCapture();
    testing::internal::GetCapturedStdout();
    file.deleteFile();
    EXPECT_EQ (result, "");
    if (result.isNotEmpty())
        return { 100.0, 0, {}, {}, nullptr };
    job.writeCaptureIntoProgram();

    const auto& program = processor->getCurrentProgramObject();
    EXPECT_EQ (program.getMetadataMap().at ("CaptraPresetType").value, gear.mode == 4       ? "ModelPreset"
                                                                       : gear.mode % 2 == 1 ? "CompressorPreset"
                                                                                            : "SignalChainPreset");

    // Fresh material, not the tone.
    const Signal x = seededMaterial (4 * gear.rate, 99 + static_cast<unsigned> (gear.mode));
    Captured c;
    const auto captured = playCapture (manager, gear.mode, x, static_cast<float> (gear.rate), c.modelDelay);
    const auto reference = std::strcmp (gear.name, "delay") == 0 ? x : gear.process (x, static_cast<float> (gear.rate));

    // The capture host delays the dry path by the model's delay: the captured path, moved back by it, lines up with
    // the gear's output (for latency-only gear: with the dry input). The first half second lets the models settle.
    const auto shift = static_cast<std::size_t> (std::max<std::int64_t> (c.modelDelay, 0));
    Signal aligned (reference.size(), 0.0f);
    for (std::size_t i = 0; i + shift < captured.size(); ++i)
        aligned[i] = captured[i + shift];
    c.esrDb = esrDb (aligned, reference, gear.rate / 2);
    c.matchingEq = manager.mMatchingEqDescription;
    c.model = manager.mSaturationDescription;
    c.processor = std::move (processor);
    std::cout << "mode " << gear.mode << ", " << gear.name << ", " << gear.rate << " Hz" << (useGpu ? ", WebGPU" : "")
              << ": ESR " << std::fixed << std::setprecision (1) << c.esrDb << " dB, model delay " << c.modelDelay
              << "\n";
    return c;
}

class CaptureModes : public testing::TestWithParam<Gear>
{
protected:
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::shared_ptr<KestruneProfilesManager> profiles = KestruneProfilesManager::getInstance();
};

TEST_P (CaptureModes, CapturesKnownGear)
{
    const auto& gear = GetParam();
    const auto c = captureGear (gear, false);
    EXPECT_LT (c.esrDb, gear.mode == 1 ? -15.0 : -3.0);
    if (gear.mode == 0)
    {
        // The matching EQ stands for what the stock preamp lacks of the gear's EQ: the studio EQ over the preamp's
        // own response, up to a level (the compressor's gain, which the EQ carries in this mode). The gear compresses
        // after its EQ, the capture before its matching EQ: the gear's compressor takes more off the boosted band,
        // so the EQ's peak at 2 kHz comes out about 2 dB lower; elsewhere it follows within a dB.
        const auto stored = decodeResponse (c.matchingEq.substr (0, c.matchingEq.find ('|')));
        const auto rate = static_cast<float> (gear.rate);
        std::vector<double> frequencies, differences;
        for (int k = 0; k <= 24; ++k)
            frequencies.push_back (50.0 * std::exp2 (k / 3.0));
        frequencies.push_back (15000.0);
        for (const auto f : frequencies)
        {
            const double wanted = gainAt (throughStudioEq, f, rate) / gainAt (throughPreamp, f, rate);
            differences.push_back (20.0 * std::log10 (storedGainAt (stored, f) / wanted));
        }
        const double level = std::accumulate (differences.begin(), differences.end(), 0.0) / differences.size();
        for (std::size_t i = 0; i < frequencies.size(); ++i)
            EXPECT_NEAR (differences[i], level, frequencies[i] > 1200.0 && frequencies[i] < 3500.0 ? 2.5 : 1.5)
                << frequencies[i] << " Hz";
        std::cout << "mode 0 matching EQ against EQ / preamp, 50 Hz to 15 kHz: level " << level << " dB, largest "
                  << "deviation " << std::fixed << std::setprecision (2)
                  << std::accumulate (differences.begin(), differences.end(), 0.0,
                                      [level] (double m, double d) { return std::max (m, std::abs (d - level)); })
                  << " dB\n";
    }
    if (std::strcmp (gear.name, "delay") == 0)
    {
        // The training aligns the recording's onset 7 samples after the tone's: the model carries those 7 samples
        // whatever the gear's own latency, and "delay_compensation" says so.
        EXPECT_NEAR (static_cast<double> (c.modelDelay), 7.0, 2.0);
    }
}

INSTANTIATE_TEST_SUITE_P (EveryMode, CaptureModes, testing::ValuesIn (gears),
                          [] (const testing::TestParamInfo<Gear>& info)
                          {
                              std::string name = "mode" + std::to_string (info.param.mode) + "_"
                                                 + std::to_string (info.param.rate) + "_" + info.param.name;
                              for (auto& ch : name)
                                  if (! std::isalnum (static_cast<unsigned char> (ch)))
                                      ch = '_';
                              return name;
                          });

// The capture played by the capture host itself, as a user hears it: the job's program loaded into a prepared
// processor with every other module switched off, against the runtime's own play of the same document (whose
// agreement with the training engine the training job's tests hold) and against the gear.
class CaptureHost : public testing::Test
{
protected:
    /** Prepares the processor for mono at the rate; every module but the ones named is switched off. */
    static void keepOnly (KestruneProfilerAudioProcessor& processor, unsigned rate, std::initializer_list<int> keptOn)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (juce::AudioChannelSet::mono());
        layout.outputBuses.add (juce::AudioChannelSet::mono());
        ASSERT_TRUE (processor.setBusesLayout (layout));
        processor.setRateAndBufferSizeDetails (rate, 512);
        processor.prepareToPlay (rate, 512);
        // Pre-EQ, preamp, compressor, transient designer, de-esser, master EQ, delay, reverb, limiter, clipper,
        // third EQ, second compressor, lo-fi, cassette.
        for (const int status : { 1, 2, 3, 4, 5, 7, 10, 11, 12, 140, 144, 168, 211, 218 })
            processor.getHostParameter (status)->setValueNotifyingHost (
                std::find (keptOn.begin(), keptOn.end(), status) != keptOn.end() ? 1.0f : 0.0f);
        processor.flushParameterChanges();
        processor.getCaptureHost().getCore().waitForModelLoads();
    }

    /** The processor's output for the signal, in blocks as a host sends them. */
    static Signal playThroughHost (KestruneProfilerAudioProcessor& processor, const Signal& x)
    {
        juce::AudioBuffer<float> buffer (1, static_cast<int> (x.size()));
        std::copy (x.begin(), x.end(), buffer.getWritePointer (0));
        juce::MidiBuffer midi;
        for (int start = 0; start < buffer.getNumSamples(); start += 512)
        {
            juce::AudioBuffer<float> block (buffer.getArrayOfWritePointers(), 1, start,
                                            std::min (512, buffer.getNumSamples() - start));
            processor.processBlock (block, midi);
        }
        return { buffer.getReadPointer (0), buffer.getReadPointer (0) + buffer.getNumSamples() };
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    std::shared_ptr<KestruneProfilesManager> profiles = KestruneProfilesManager::getInstance();
};

TEST_F (CaptureHost, PlaysTheCapturedModelAsTheRuntimeDoes)
{
    const auto& gear = gears[2]; // the preamp at 48 kHz, mode 4
    auto c = captureGear (gear, false);
    ASSERT_NE (c.processor, nullptr);
    auto& processor = *c.processor;
    keepOnly (processor, gear.rate, { 2 });

    const Signal x = seededMaterial (4 * gear.rate, 123);
    const auto played = playThroughHost (processor, x);
    ASSERT_TRUE (std::all_of (played.begin(), played.end(), [] (float v) { return std::isfinite (v); }));

    // The host reports its latency and holds the captured path to it.
    const auto latency = static_cast<std::size_t> (processor.getLatencySamples());
    const auto model = json::parse (c.model);
    const auto runtime = playModel (model, x, nullptr);
    const auto modelDelay = static_cast<std::size_t> (model.value ("delay_compensation", std::int64_t { 0 }));
    Signal hostAligned (runtime.size(), 0.0f);
    for (std::size_t i = 0; i + latency < played.size() && i < runtime.size(); ++i)
        hostAligned[i] = played[i + latency];
    const auto reference = gear.process (x, static_cast<float> (gear.rate));

    Signal runtimeAligned (runtime.size(), 0.0f);
    for (std::size_t i = 0; i + modelDelay < runtime.size(); ++i)
        runtimeAligned[i] = runtime[i + modelDelay];
    // The host plays the model inside its oversampler: its path is the runtime's moved by a fraction of a sample
    // and filtered near the top of the band. A short filter fitted by least squares takes both out; what it
    // leaves is what the host plays differently.
    const double againstRuntime =
        esrDb (fitThroughShortFilter (hostAligned, runtimeAligned, gear.rate / 2), runtimeAligned, gear.rate / 2);
    const double againstGear =
        esrDb (hostAligned, Signal (reference.begin(), reference.begin() + runtime.size()), gear.rate / 2);
    std::cout << "capture host: latency " << latency << ", ESR against the runtime " << againstRuntime
              << " dB, against the gear " << againstGear << " dB (the job's own figure " << c.esrDb << " dB)\n";
    // About -28 dB here: the chain runs inside a two-times oversampler, and the model is converted down to its own
    // rate and back inside it.
    EXPECT_LT (againstRuntime, -25.0);
    // Against the gear with the reported latency alone: the host's path differs from the job's only by its filters.
    EXPECT_NEAR (againstGear, c.esrDb, 2.0);
}

// The fitted compressor as the compressor module plays it, against the job's own compressor model with the fit
// and against the gear. Both references go through the same host with every module off, which takes the
// oversampler's filters and the host's latency out of the comparison.
TEST_F (CaptureHost, PlaysTheFittedCompressorAsTheJobDoes)
{
    const auto& gear = gears[0]; // the compressor at 48 kHz, mode 1
    auto c = captureGear (gear, false);
    ASSERT_NE (c.processor, nullptr);
    auto& processor = *c.processor;
    const auto rate = static_cast<float> (gear.rate);
    const Signal x = seededMaterial (4 * gear.rate, 123);
    std::int64_t modelDelay = 0;
    const auto byTheJob = playCapture (processor.tracingManager, gear.mode, x, rate, modelDelay);
    const auto byTheGear = gear.process (x, rate);

    keepOnly (processor, gear.rate, { 3 });
    const auto played = playThroughHost (processor, x);
    keepOnly (processor, gear.rate, {});
    const auto jobThroughHost = playThroughHost (processor, byTheJob);
    const auto gearThroughHost = playThroughHost (processor, byTheGear);

    const double againstJob = esrDb (played, jobThroughHost, gear.rate / 2);
    const double againstGear = esrDb (played, gearThroughHost, gear.rate / 2);
    const double jobAgainstGear = esrDb (byTheJob, byTheGear, gear.rate / 2);
    std::cout << "compressor module: ESR against the job's model " << againstJob << " dB, against the gear "
              << againstGear << " dB (the job's model against the gear " << jobAgainstGear << " dB)\n";
    // About -40 dB: the module runs at the doubled rate, the job's model at the recording's.
    EXPECT_LT (againstJob, -32.0);
    EXPECT_NEAR (againstGear, jobAgainstGear, 0.5);
}

// The whole capture on WebGPU beside the CPU, from the same start values: the captured models agree.
TEST (CaptureModesOnWebGpu, TrainsAsTheCpuDoes)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto profiles = KestruneProfilesManager::getInstance();
    const auto cpu = captureGear (gears[2], false, 2);
    const auto gpu = captureGear (gears[2], true, 2);
    EXPECT_NEAR (gpu.esrDb, cpu.esrDb, 0.1);
    EXPECT_EQ (gpu.modelDelay, cpu.modelDelay);
}
