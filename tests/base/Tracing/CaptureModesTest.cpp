// Every capture mode end to end without the screens: a recording of known gear through the short test signal, the
// capture job with a tiny training, the program written and loaded, and the capture played against the gear on
// fresh seeded material.

#include "CaptureTestSupport.h"
#include "KestruneProfilesManager.h"
#include "PluginProcessor.h"
#include "Tracing/MyMatchJob.h"
#include "Tracing/TracingManager.h"
#include "core/Base64.h"
#include "models/orvanta/Kestrune/TubeAndTapePreampModel.h"
#include "runtime/WaveNetModelReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iomanip>

using namespace Sorvik;
using namespace kestrune::test;
using nlohmann::json;

namespace
{
using Signal = std::vector<float>;

Signal throughPreamp (const Signal& x, float rate)
{
    TubeAndTapePreampModel preamp (rate);
    preamp.setSampleRate (rate);
    preamp.setMaximumBlockSize (4096);
    std::vector<double> in (4096), out (4096);
    Signal y (x.size());
    for (std::size_t start = 0; start < x.size(); start += 4096)
    {
        const auto n = std::min<std::size_t> (4096, x.size() - start);
        std::copy_n (x.data() + start, n, in.data());
        preamp.runMono (in.data(), out.data(), static_cast<int> (n));
        std::transform (out.data(), out.data() + n, y.data() + start, [] (double v) { return static_cast<float> (v); });
    }
    return y;
}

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
};

/** Records the gear, captures it with the tiny configuration, writes and checks the program, and plays the capture
    against the gear on fresh material. */
Captured captureGear (const Gear& gear, bool useGpu, int epochs = 40)
{
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getChildFile ("kestrune-capture-" + juce::String (gear.mode) + "-" + juce::String (gear.rate)
                                         + (useGpu ? "-gpu" : "") + ".wav");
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
        return { 100.0, 0 };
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

// WebGPU here runs on a software device (llvmpipe), where one epoch of even the tiny network takes minutes: the
// comparison runs on demand (--gtest_also_run_disabled_tests), not in every test run.
TEST (CaptureModesOnWebGpu, DISABLED_TrainsAsTheCpuDoes)
{
    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const auto profiles = KestruneProfilesManager::getInstance();
    const auto cpu = captureGear (gears[2], false, 2);
    const auto gpu = captureGear (gears[2], true, 2);
    EXPECT_NEAR (gpu.esrDb, cpu.esrDb, 1.5);
    EXPECT_EQ (gpu.modelDelay, cpu.modelDelay);
}
