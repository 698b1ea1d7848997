#include "models/chain/KestruneCaptra.h"

#include "AllocationCounter.h"
#include "ModelDocuments.h"
#include "MutexLockCounter.h"
#include "core/diagnostics/TimingRegistry.h"
#include "models/chain/KestruneCoreLayout.h"
#include "models/dynamics/CompressorTrace.h"
#include "../resources/ArchiveFixtures.h"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace
{
using nlohmann::json;
using Sorvik::KestruneCaptra;
using Sorvik::KestruneCaptraLayout;
using Sorvik::KestruneChainOrder;
using Sorvik::KestruneCoreLayout;
using Sorvik::ProcessingMode;
using Layout = KestruneCaptraLayout;
using Order = KestruneChainOrder;

constexpr double pi = 3.14159265358979323846;

using Signal = std::vector<double>;

struct Stereo
{
    Signal left;
    Signal right;
};

Signal sine (int length, double rate, double frequency, double amplitude)
{
    Signal s ((std::size_t) length);

    for (int i = 0; i < length; ++i)
        s[(std::size_t) i] = amplitude * std::sin (2.0 * pi * frequency * i / rate);

    return s;
}

Signal noise (int length, double amplitude, unsigned seed)
{
    std::mt19937 random (seed);
    std::uniform_real_distribution<double> value (-amplitude, amplitude);
    Signal s ((std::size_t) length);

    for (auto& x : s)
        x = value (random);

    return s;
}

Signal delayed (const Signal& x, int delay, double gain = 1.0)
{
    Signal y (x.size(), 0.0);

    for (std::size_t i = (std::size_t) delay; i < x.size(); ++i)
        y[i] = gain * x[i - (std::size_t) delay];

    return y;
}

double maxDifference (const Signal& a, const Signal& b, std::size_t from = 0)
{
    double worst = 0.0;

    for (std::size_t i = from; i < std::min (a.size(), b.size()); ++i)
        worst = std::max (worst, std::abs (a[i] - b[i]));

    return worst;
}

double peak (const Signal& x, std::size_t from = 0)
{
    double p = 0.0;

    for (std::size_t i = from; i < x.size(); ++i)
        p = std::max (p, std::abs (x[i]));

    return p;
}

/** A capture host at the given rate and block size, its chain left as built. */
std::unique_ptr<KestruneCaptra> makeHost (float rate = 48000.0f, int blockSize = 256)
{
    auto host = std::make_unique<KestruneCaptra>();
    host->setSampleRate (rate);
    host->setMaximumBlockSize (blockSize);
    return host;
}

void setMetadata (KestruneCaptra& host, const std::string& key, const json& value)
{
    const auto result = host.setMetadataValue (key, value);
    ASSERT_TRUE (result.succeeded) << key << ": " << result.message;
}

/** Takes every module out of the chain: what is left is the compensation delay, the matching EQ and the
    chain's limiter bypass, a linear chain that treats both channels alike. */
void emptyTheChain (KestruneCaptra& host)
{
    for (int module = 0; module < Order::numModules; ++module)
        setMetadata (host, KestruneCoreLayout::positionKey (module), 0);
}

Stereo runStereo (KestruneCaptra& host, const Stereo& in, int blockSize)
{
    Stereo out { Signal (in.left.size()), Signal (in.right.size()) };

    for (std::size_t i = 0; i < in.left.size(); i += (std::size_t) blockSize)
    {
        const auto n = (int) std::min ((std::size_t) blockSize, in.left.size() - i);
        host.runStereo (in.left.data() + i, in.right.data() + i, out.left.data() + i, out.right.data() + i, n);
    }

    return out;
}

/** What the chain alone (inside its oversampler) makes of a signal, block for block. */
Stereo runChainOnly (KestruneCaptra& host, const Stereo& in, int blockSize)
{
    Stereo out { Signal (in.left.size()), Signal (in.right.size()) };

    for (std::size_t i = 0; i < in.left.size(); i += (std::size_t) blockSize)
    {
        const auto n = (int) std::min ((std::size_t) blockSize, in.left.size() - i);
        host.getChainOversampler().runStereo (in.left.data() + i, in.right.data() + i, out.left.data() + i,
                                              out.right.data() + i, n);
    }

    return out;
}

Stereo testSignal (int length, double rate)
{
    auto left = sine (length, rate, 440.0, 0.3);
    auto right = noise (length, 0.2, 7);

    for (std::size_t i = 0; i < left.size(); ++i)
        left[i] += 0.05 * right[(left.size() - 1 - i)];

    return { left, right };
}

//==============================================================================
TEST (KestruneCaptraLayoutTest, ParametersMetadataAndBindingsMatchTheChain)
{
    KestruneCaptra host;
    auto& core = host.getCore();

    ASSERT_EQ (host.getNumParameters(), 228);
    EXPECT_EQ (host.getParameter (7).name, "Parameter 7");

    int registered = 0;

    for (int i = 0; i < host.getNumParameters(); ++i)
        if (host.getParameter (i).name != "Parameter " + std::to_string (i))
            ++registered;

    EXPECT_EQ (registered, Layout::numParameters);

    Sorvik::ParameterBinder binder;
    Layout::bind (binder);
    EXPECT_EQ (binder.getNumBoundIndices(), Layout::numBoundIndices);
    EXPECT_EQ (binder.getNumBoundNames(), Layout::numBoundNames);

    std::set<int> unbound;

    for (int i = 0; i < host.getNumParameters(); ++i)
    {
        if (! binder.isBound (i))
        {
            unbound.insert (i);
            continue;
        }

        const int c = binder.getBoundIndex (i);
        SCOPED_TRACE (host.getParameter (i).name);
        EXPECT_EQ (host.getParameter (i).name, core.getParameter (c).name);
        EXPECT_EQ (host.getParameterDefault (i), core.getParameterDefault (c));
        EXPECT_EQ (host.getParameterRange (i).min, core.getParameterRange (c).min);
        EXPECT_EQ (host.getParameterRange (i).max, core.getParameterRange (c).max);
    }

    const std::set<int> handledByTheHost { 0,   7,   10,  108, 109, 110, 111, 112, 113,
                                           114, 115, 116, 117, 118, 119, 120, 121, 122 };
    EXPECT_EQ (unbound, handledByTheHost);

    // The host's own parameters, and rows whose defaults differ from the common rule.
    const struct
    {
        int index;
        const char* name;
        float defaultValue;
        float min;
    } rows[] = {
        { 0, "Status", 1.0f, 0.0f },
        { 10, "Limiter Status", 1.0f, 0.0f },
        { 107, "PreLimiter OutputLevel", 0.5f, -18.0f },
        { 108, "Limiter Threshold", 0.5f, 0.0f },
        { 110, "Limiter LookAhead", 0.0f, 0.0f },
        { 111, "Limiter Ceiling", 0.5f, 0.0f },
        { 112, "Matching Region Start", 0.0f, 0.0f },
        { 113, "Matching Region Current PlayHead", 0.0f, 0.0f },
        { 114, "Matching Region End", 1.0f, 0.0f },
        { 115, "Reference Level", 0.5f, -18.0f },
        { 116, "Direct Input Level", 0.5f, -18.0f },
        { 117, "Direct Output Level", 0.5f, -18.0f },
        { 118, "Mix Level", 1.0f, 0.0f },
        { 119, "Stereo Balance", 0.5f, 0.0f },
        { 120, "Stereo Link", 0.0f, 0.0f },
        { 121, "MidSide Balance", 0.5f, 0.0f },
        { 122, "MidSide Processing", 0.0f, 0.0f },
        { 38, "Preamp TubeMix", 0.5f, 0.0f },
        { 51, "Compressor AutoMakeupOffset", 1.0f, 0.0f },
        { 57, "TransientDesigner SidechainFreq", 0.11468813f, 0.0f },
        { 63, "Deesser Frequency", 0.3617021f, 0.0f },
        { 69, "PostEq HPFrequency", 0.5f, 0.0f },
        { 127, "CompressorCaptra SideChainFilt", 0.0f, 0.0f },
        { 133, "CompressorTraceModel SideChainF", 0.0f, 0.0f },
        { 138, "Clipper OutputGain", 0.25f, 0.0f },
        { 176, "Compressor2Captra Ratio", 0.5f, 0.0f },
        { 200, "Eq3 Band1Shape", 1.0f, 0.0f },
        { 216, "Cassette Wow", 0.0f, 0.0f },
        { 219, "Cassette Age", 1.0f, 0.0f },
        { 223, "Gate Hold", 0.0562249f, 0.0f },
        { 224, "Gate Release", 0.049998097f, 0.0f },
        { 227, "Gate In Sidechain HP Cutoff", 0.0f, 0.0f },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.index);
        EXPECT_EQ (host.getParameter (row.index).name, row.name);
        EXPECT_EQ (host.getParameterDefault (row.index), row.defaultValue);
        EXPECT_EQ (host.getParameterValue (row.index), row.defaultValue);
        EXPECT_EQ (host.getParameterRange (row.index).min, row.min);
        EXPECT_EQ (host.getParameterRange (row.index).max, row.min < 0.0f ? 18.0f : 1.0f);
    }

    const std::vector<std::pair<std::string, json>> metadata {
        { "CompressorModel", "1176" },
        { "Compressor2Model", "1176" },
        { "SaturationModel", "Default" },
        { "DelayModel", "Default/Reflection/Studio Tape.wav" },
        { "ReverbModel", "Heaven/Chamber 1/Short.wav" },
        { "MatchingEq", "" },
        { "CaptraCompressorDescription", "" },
        { "CaptraCompressor2Description", "" },
        { "CaptraSaturationDescription", "" },
        { "AudioDirect", "" },
        { "AudioReference", "" },
        { "OutputMode", "Stream" },
        { "MatchingEqIRSize", 16384 },
        { "ModulePositionEq1", 1 },
        { "ModulePositionColor", 2 },
        { "ModulePositionTransientShaper", 3 },
        { "ModulePositionCompressor", 4 },
        { "ModulePositionDeesser", 5 },
        { "ModulePositionEq2", 6 },
        { "ModulePositionDelay", 7 },
        { "ModulePositionReverb", 8 },
        { "ModulePositionLimiter", 9 },
        { "ModulePositionClipper", 0 },
        { "ModulePositionEq3", 0 },
        { "ModulePositionCompressor2", 0 },
        { "ModulePositionLofi", 0 },
        { "ModulePositionCassette", 0 },
        { "ModulePositionGate", 0 },
    };

    EXPECT_EQ ((int) host.getMetadata().size(), Layout::numMetadataEntries);

    for (const auto& [key, value] : metadata)
    {
        EXPECT_EQ (host.getMetadataValue (key), value) << key;

        if (key != "MatchingEqIRSize" && key != "ModulePositionLimiter" && key.rfind ("Module", 0) == 0)
        {
            EXPECT_TRUE (binder.isNameBound (key)) << key;
        }
    }

    // The defaults reached the chain: its models and its positions.
    EXPECT_EQ (core.selectedCompressorModel.load(), 0);
    EXPECT_EQ (core.selectedPreampModel.load(), 0);
    EXPECT_EQ (core.getMetadataValue ("ModulePositionLimiter"), 9);
    EXPECT_TRUE (core.isLimiterLast());
    EXPECT_EQ (host.getOutputMode(), KestruneCaptra::stream);
}

//==============================================================================
TEST (KestruneCaptraTest, OversamplingFactorFollowsTheRateAndReprepares)
{
    const struct
    {
        float rate;
        int factor;
    } rows[] = {
        { 32000.0f, 2 }, { 44100.0f, 2 }, { 48000.0f, 2 }, { 88200.0f, 1 }, { 96000.0f, 1 }, { 192000.0f, 1 },
    };

    auto host = makeHost (48000.0f, 128);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.rate);
        host->setSampleRate (row.rate);
        EXPECT_EQ (host->getChainOversampler().getFactor(), row.factor);
        EXPECT_EQ (host->getCore().getSampleRate(), row.rate * (float) row.factor);
        EXPECT_EQ (host->getCore().getMaximumBlockSize(), 128 * row.factor);
        EXPECT_EQ (host->getFinalLimiter().getSampleRate(), row.rate);

        // The host latency is the oversampler's (filters only when oversampling, and the chain's latency made a
        // whole number of host samples) plus the final limiter's.
        const float filters = row.factor == 2 ? (float) host->getChainOversampler().getFIRLatency() : 0.0f;
        const float chain = std::ceil (host->getCore().getLatency() / (float) row.factor);
        EXPECT_FLOAT_EQ (host->getLatency(), filters + chain + host->getFinalLimiter().getLatency());
        EXPECT_EQ (host->getLatency(), std::floor (host->getLatency())) << "whole samples";
        EXPECT_FLOAT_EQ (host->getFinalLimiter().getLatency(), std::nearbyint (0.005f * row.rate));
    }

    // The tempo reaches the chain.
    host->setTempo (97.0f);
    EXPECT_EQ (host->getCore().getTempo(), 97.0f);
}

//==============================================================================
// Mix and balance: every output is out * w + dry * (1 - w), where dry is the input delayed by the host latency
// in whole samples and out the processed signal of a run at full mix.
TEST (KestruneCaptraTest, MixAndStereoBalanceBlendTheLatencyAlignedDry)
{
    constexpr int length = 4096, block = 256;
    const auto in = testSignal (length, 48000.0);

    auto wetHost = makeHost (48000.0f, block);
    const auto wet = runStereo (*wetHost, in, block);
    const int latency = (int) wetHost->getLatency();
    const Stereo dry { delayed (in.left, latency), delayed (in.right, latency) };

    const struct
    {
        float mix;
        float balance;
        double wetLeft;
        double wetRight;
    } rows[] = {
        { 0.0f, 0.5f, 0.0, 0.0 },  { 1.0f, 0.0f, 1.0, 0.0 },  { 1.0f, 1.0f, 0.0, 1.0 },
        { 1.0f, 0.25f, 1.0, 0.5 }, { 1.0f, 0.75f, 0.5, 1.0 }, { 0.5f, 0.25f, 0.5, 0.25 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << "mix " << row.mix << " balance " << row.balance);
        auto host = makeHost (48000.0f, block);
        host->setParameterValue (Layout::Index::mixLevel, row.mix);
        host->setParameterValue (Layout::Index::stereoBalance, row.balance);
        const auto out = runStereo (*host, in, block);

        Signal expectedLeft (length), expectedRight (length);

        for (int i = 0; i < length; ++i)
        {
            const auto k = (std::size_t) i;
            expectedLeft[k] = wet.left[k] * row.wetLeft + dry.left[k] * (1.0 - row.wetLeft);
            expectedRight[k] = wet.right[k] * row.wetRight + dry.right[k] * (1.0 - row.wetRight);
        }

        EXPECT_LT (maxDifference (out.left, expectedLeft), 1e-12);
        EXPECT_LT (maxDifference (out.right, expectedRight), 1e-12);
    }
}

// Oversampled, the chain's own latency (909 samples at 96 kHz with the lo-fi's one) is not a whole number of host
// samples; the host's is. The processed signal comes out exactly that many samples late, and half of it blended
// with the dry signal (delayed by the same whole samples) loses nothing at the top of the band.
TEST (KestruneCaptraTest, TheProcessedSignalLinesUpWithTheWholeLatency)
{
    constexpr int length = 16384, block = 256;
    auto host = makeHost (48000.0f, block);
    emptyTheChain (*host);
    ASSERT_EQ (host->getChainOversampler().getFactor(), 2);
    const float latency = host->getLatency();
    EXPECT_EQ (latency, std::floor (latency));
    EXPECT_EQ (host->getChainOversampler().getWholeSamplePad(), (int) host->getCore().getLatency() % 2);

    // A sine at 0.4 of the rate: half a sample would turn it by 72 degrees.
    const auto tone = sine (length, 48000.0, 19200.0, 0.3);
    const Stereo in { tone, tone };
    for (const float mix : { 1.0f, 0.5f })
    {
        SCOPED_TRACE (mix);
        host->reset();
        host->setParameterValue (Layout::Index::mixLevel, mix);
        const auto out = runStereo (*host, in, block);
        // The matching EQ convolves in single precision and the filters ripple: far below a turn of the phase.
        EXPECT_LT (maxDifference (out.left, delayed (in.left, (int) latency), length / 2), 2e-3);
    }
}

// Mid/side coding scales by 2 * 10^(-3/10) = 1.002374 round trip: the dry path alone shows it exactly, and a
// linear chain that treats both channels alike shows it at full mix.
TEST (KestruneCaptraTest, MidSideCodingScalesTheRoundTripBy1Point002374)
{
    constexpr int length = 4096, block = 512;
    const auto in = testSignal (length, 96000.0);
    const double roundTrip = 2.0 * KestruneCaptra::midSideGain * KestruneCaptra::midSideGain;
    EXPECT_NEAR (roundTrip, 1.002374, 5e-7);

    for (const float mix : { 0.0f, 1.0f, 0.3f })
    {
        SCOPED_TRACE (mix);
        auto plain = makeHost (96000.0f, block);
        auto coded = makeHost (96000.0f, block);

        for (auto* host : { plain.get(), coded.get() })
        {
            emptyTheChain (*host);
            host->setParameterValue (Layout::Index::mixLevel, mix);
        }

        coded->setParameterValue (Layout::Index::midSideProcessing, 1.0f);
        const auto reference = runStereo (*plain, in, block);
        const auto out = runStereo (*coded, in, block);

        Signal scaledLeft (length), scaledRight (length);

        for (std::size_t i = 0; i < (std::size_t) length; ++i)
        {
            scaledLeft[i] = reference.left[i] * roundTrip;
            scaledRight[i] = reference.right[i] * roundTrip;
        }

        // The matching EQ convolves in single precision, so the chain is linear to about 1e-7 of full scale.
        EXPECT_LT (maxDifference (out.left, scaledLeft), 1e-6);
        EXPECT_LT (maxDifference (out.right, scaledRight), 1e-6);

        if (mix == 0.0f)
        {
            EXPECT_LT (maxDifference (out.left, delayed (in.left, (int) coded->getLatency(), roundTrip)), 1e-12);
        }
    }
}

//==============================================================================
// After the chain comes the final limiter when the limiter is the chain's last module, a pure delay of its latency
// otherwise; a listening module ends the block right after the chain.
TEST (KestruneCaptraTest, FinalStageIsTheLimiterOrItsDelayAndListeningSkipsIt)
{
    constexpr int length = 4096, block = 256;
    const auto quiet = testSignal (length, 48000.0);
    Stereo loud { sine (length, 48000.0, 220.0, 4.0), sine (length, 48000.0, 330.0, 4.0) };

    const struct
    {
        const char* description;
        bool limiterLast;
        bool listen;
    } rows[] = {
        { "limiter last", true, false },
        { "limiter not last", false, false },
        { "EQ band listening", true, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.description);
        auto host = makeHost (48000.0f, block);
        auto twin = makeHost (48000.0f, block);

        for (auto* h : { host.get(), twin.get() })
        {
            // The host scales the chain's input and output by the direct levels, which cancel only for a linear
            // chain; the stock preamp saturates, so it stays out here.
            h->setParameterValue (h->getCurrentProgram().indexOf ("Preamp Status"), 0.0f);
            h->setParameterValue (Layout::Index::mixLevel, 0.0f); // the dry path must not show

            if (! row.limiterLast)
                setMetadata (*h, "ModulePositionLimiter", 0);

            if (row.listen)
                h->setParameterValue (16, 1.0f); // "PreEq Band1Solo"
        }

        EXPECT_EQ (host->isListenActive(), row.listen);
        EXPECT_EQ (host->getCore().isLimiterLast(), row.limiterLast);

        for (const auto& in : { quiet, loud })
        {
            const auto out = runStereo (*host, in, block);
            auto chain = runChainOnly (*twin, in, block);

            if (row.listen)
            {
                EXPECT_EQ (out.left, chain.left);
                EXPECT_EQ (out.right, chain.right);
                continue;
            }

            // At Mix 0 the processed signal does not show: the block was mixed.
            const int latency = (int) host->getLatency();
            EXPECT_LT (maxDifference (out.left, delayed (in.left, latency), (std::size_t) latency), 1e-12);
        }

        // At full mix the output is the final stage's output of the chain's.
        for (auto* h : { host.get(), twin.get() })
        {
            h->reset();
            h->setParameterValue (Layout::Index::mixLevel, 1.0f);
        }

        if (row.listen)
            continue;

        const auto out = runStereo (*host, loud, block);
        auto chain = runChainOnly (*twin, loud, block);

        if (row.limiterLast)
        {
            for (std::size_t i = 0; i < (std::size_t) length; i += (std::size_t) block)
                twin->getFinalLimiter().runStereo (chain.left.data() + i, chain.right.data() + i, chain.left.data() + i,
                                                   chain.right.data() + i, block);

            EXPECT_LT (maxDifference (out.left, chain.left), 1e-12);
            EXPECT_LT (peak (out.left), 1.0);
        }
        else
        {
            const int limiterLatency = (int) host->getFinalLimiter().getLatency();
            EXPECT_LT (maxDifference (out.left, delayed (chain.left, limiterLatency)), 1e-12);
            EXPECT_LT (maxDifference (out.right, delayed (chain.right, limiterLatency)), 1e-12);
        }
    }
}

// Listening: a soloed band of a placed EQ, or the placed de-esser switched on and listening.
TEST (KestruneCaptraTest, ListeningFollowsEqSolosAndTheDeesser)
{
    const struct
    {
        const char* description;
        std::vector<std::pair<int, float>> parameters;
        std::vector<std::pair<const char*, int>> positions;
        bool listening;
    } rows[] = {
        { "nothing", {}, {}, false },
        { "pre-EQ band 2 solo", { { 21, 1.0f } }, {}, true },
        { "post-EQ low-pass solo", { { 87, 1.0f } }, {}, true },
        { "post-EQ solo, post-EQ out of the chain", { { 87, 1.0f } }, { { "ModulePositionEq2", 0 } }, false },
        { "third EQ low-pass solo, not placed", { { 160, 1.0f } }, {}, false },
        { "third EQ low-pass solo, placed", { { 160, 1.0f } }, { { "ModulePositionEq3", 10 } }, true },
        { "de-esser listening and on", { { 5, 1.0f }, { 64, 1.0f } }, {}, true },
        { "de-esser on and listening, not placed",
          { { 5, 1.0f }, { 64, 1.0f } },
          { { "ModulePositionDeesser", 0 } },
          false },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.description);
        KestruneCaptra host;

        for (const auto& [key, position] : row.positions)
            setMetadata (host, key, position);

        for (const auto& [index, value] : row.parameters)
            host.setParameterValue (index, value);

        EXPECT_EQ (host.isListenActive(), row.listening);
    }
}

// The clipper as the chain's last module clamps live output to its ceiling plus output gain; c = 10^(-18/20) for
// a ceiling of 0.5 and an output gain of 0.25.
TEST (KestruneCaptraTest, SafetyClipFollowsTheClipperWhenItIsLast)
{
    constexpr int length = 4096, block = 256;
    const Stereo loud { sine (length, 48000.0, 220.0, 4.0), sine (length, 48000.0, 330.0, 4.0) };

    const struct
    {
        float ceiling;
        float outputGain;
        int clipperPosition;
        double bound; // 0: no clip expected
    } rows[] = {
        { 0.5f, 0.25f, 20, std::pow (10.0, -18.0 / 20.0) },
        { 1.0f, 0.25f, 20, 1.0 },
        { 0.5f, 0.5f, 20, std::pow (10.0, -6.0 / 20.0) },
        { 0.5f, 0.25f, 1, 0.0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.ceiling << " " << row.outputGain << " at " << row.clipperPosition);
        auto host = makeHost (48000.0f, block);
        emptyTheChain (*host);
        setMetadata (*host, "ModulePositionEq1", 2);
        setMetadata (*host, "ModulePositionClipper", row.clipperPosition);
        host->setParameterValue (Layout::Index::clipperStatus, 1.0f);
        host->setParameterValue (Layout::Index::clipperCeiling, row.ceiling);
        host->setParameterValue (Layout::Index::clipperOutputGain, row.outputGain);
        EXPECT_EQ (host->isClipperLast(), row.bound > 0.0);

        const auto out = runStereo (*host, loud, block);
        const auto settled = (std::size_t) host->getLatency() + 512;

        if (row.bound > 0.0)
        {
            EXPECT_LE (peak (out.left), row.bound);
            EXPECT_NEAR (peak (out.left, settled), row.bound, 1e-12);
        }
    }

    // Switched off, the clipper is not last whatever its place.
    auto host = makeHost (48000.0f, block);
    setMetadata (*host, "ModulePositionClipper", 20);
    EXPECT_FALSE (host->isClipperLast());
}

// An empty block writes nothing and moves no delay line; a block longer than the maximum is served in pieces of the
// maximum, exactly as the caller could have split it.
TEST (KestruneCaptraTest, EmptyAndOversizedBlocksAreServedAsSplitBlocks)
{
    constexpr int length = 1024, block = 64;
    const auto in = testSignal (length, 48000.0);

    auto split = makeHost (48000.0f, block);
    const auto expected = runStereo (*split, in, block);

    auto host = makeHost (48000.0f, block);
    Stereo out { Signal (length, 7.0), Signal (length, 7.0) };
    host->runStereo (in.left.data(), in.right.data(), out.left.data(), out.right.data(), 0);
    EXPECT_EQ (out.left[0], 7.0);

    host->runStereo (in.left.data(), in.right.data(), out.left.data(), out.right.data(), 192);
    host->runStereo (in.left.data() + 192, in.right.data() + 192, out.left.data() + 192, out.right.data() + 192,
                     length - 192);
    EXPECT_LT (maxDifference (out.left, expected.left), 1e-12);
    EXPECT_LT (maxDifference (out.right, expected.right), 1e-12);
}

//==============================================================================
TEST (KestruneCaptraTest, StereoStreamBlocksRecordTheirStagesInTheTimingRegistry)
{
    // On a thread of its own, whose records start empty.
    std::thread (
        []
        {
            constexpr int block = 128;
            auto host = makeHost (48000.0f, block);
            const auto in = testSignal (block, 48000.0);
            Stereo out { Signal (block), Signal (block) };

            const auto run = [&]
            { host->runStereo (in.left.data(), in.right.data(), out.left.data(), out.right.data(), block); };
            run();

            const char* const labels[] = { "samples",       "p1dryBufferCopy",   "p2latencyCompensationDelay",
                                           "p3oversampler", "p4noLimDelayOrLim", "p9mixProc" };
            const auto counts = [&]
            {
                std::vector<std::uint64_t> c;

                for (const auto* label : labels)
                    c.push_back (Sorvik::findThreadEntry (label).count.load());

                return c;
            };

            auto before = counts();
            run();
            auto after = counts();

            for (std::size_t i = 0; i < std::size (labels); ++i)
                EXPECT_EQ (after[i], before[i] + 1) << labels[i];

            EXPECT_EQ (Sorvik::findThreadEntry ("samples").maximum.load(), (double) block);
            EXPECT_EQ (Sorvik::findThreadEntry ("samples").mean(), (double) block);
            EXPECT_GT (Sorvik::findThreadEntry ("p3oversampler").maximum.load(), 0.0);

            // Mid/side blocks and mono blocks record nothing; a listening block stops after the oversampler.
            host->setParameterValue (Layout::Index::midSideProcessing, 1.0f);
            before = counts();
            run();
            host->runMono (in.left.data(), out.left.data(), block);
            EXPECT_EQ (counts(), before);

            host->setParameterValue (Layout::Index::midSideProcessing, 0.0f);
            host->setParameterValue (16, 1.0f);
            before = counts();
            run();
            after = counts();
            EXPECT_EQ (after[3], before[3] + 1);
            EXPECT_EQ (after[4], before[4]);
            EXPECT_EQ (after[5], before[5]);
        })
        .join();
}

//==============================================================================
TEST (KestruneCaptraTest, ModelTextsSelectTheChainsModels)
{
    KestruneCaptra host;
    auto& core = host.getCore();

    const struct
    {
        const char* key;
        const char* text;
        int expected; // -1: unchanged
    } rows[] = {
        { "CompressorModel", "SSL", 1 },          { "CompressorModel", "Captra", 2 },
        { "CompressorModel", "Ref|Pack|One", 3 }, { "CompressorModel", "1176 ", -1 },
        { "CompressorModel", "ssl", -1 },         { "CompressorModel", "1176", 0 },
        { "Compressor2Model", "Captra", 2 },      { "Compressor2Model", "Ref|", 3 },
        { "Compressor2Model", "x Ref|", -1 },     { "SaturationModel", "Captra", 1 },
        { "SaturationModel", "Ref|Pack|Amp", 2 }, { "SaturationModel", "default", -1 },
        { "SaturationModel", "Default", 0 },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.key << " = '" << row.text << "'");
        auto& selection = std::string (row.key) == "CompressorModel"    ? core.selectedCompressorModel
                          : std::string (row.key) == "Compressor2Model" ? core.selectedCompressor2Model
                                                                        : core.selectedPreampModel;
        const auto before = selection.load();
        setMetadata (host, row.key, row.text);
        EXPECT_EQ (selection.load(), row.expected < 0 ? before : row.expected);
    }
}

TEST (KestruneCaptraTest, CompressorDescriptionsAndLimiterSettingsReachTheChain)
{
    KestruneCaptra host;
    auto& core = host.getCore();

    Sorvik::CompressorTraceValues fitted;
    fitted.invRatioAttackFF = 0.25f;
    fitted.invRatioAttackFB = 0.125f;
    fitted.invRatioReleaseFF = 0.5f;
    fitted.invRatioReleaseFB = 0.0625f;
    fitted.smoothing = 0.75f;
    const auto trace = Sorvik::makeRawCompressorTrace (fitted);

    setMetadata (host, "CaptraCompressorDescription", trace);
    EXPECT_EQ (core.getParameterValue (88), 0.25f);
    EXPECT_EQ (core.getParameterValue (89), 0.125f);
    EXPECT_EQ (core.getParameterValue (90), 0.5f);
    EXPECT_EQ (core.getParameterValue (91), 0.0625f);
    EXPECT_EQ (core.getParameterValue (87), 0.75f);

    setMetadata (host, "CaptraCompressor2Description", trace);
    EXPECT_EQ (core.getParameterValue (173), 0.25f);
    EXPECT_EQ (core.getParameterValue (176), 0.0625f);
    EXPECT_EQ (core.getParameterValue (172), 0.75f);

    // A reference text is resolved elsewhere; unresolved it gives the defaults.
    setMetadata (host, "CaptraCompressorDescription", "Ref|Bank|Preset");
    EXPECT_EQ (core.getParameterValue (88), 1.0f);
    EXPECT_EQ (core.getParameterValue (87), 0.0f);

    // Limiter settings reach the final limiter (1 to 5) and the chain's limiter (125 to 129), the link both
    // compressors too.
    host.setParameterValue (108, 0.1f);
    host.setParameterValue (111, 0.4f);
    host.setParameterValue (Layout::Index::stereoLink, 0.7f);
    EXPECT_EQ (host.getFinalLimiter().getParameterValue (1), 0.1f);
    EXPECT_EQ (host.getFinalLimiter().getParameterValue (4), 0.4f);
    EXPECT_EQ (host.getFinalLimiter().getParameterValue (5), 0.7f);
    EXPECT_EQ (core.getParameterValue (125), 0.1f);
    EXPECT_EQ (core.getParameterValue (128), 0.4f);

    for (const int linked : { 49, 171, 129 })
        EXPECT_EQ (core.getParameterValue (linked), 0.7f) << linked;

    // "Limiter Status" and the limiter's position decide the final limiter's mode together.
    const struct
    {
        float status;
        int position;
        int mode;
    } modes[] = {
        { 1.0f, 0, ProcessingMode::Bypass },
        { 1.0f, 3, ProcessingMode::Process },
        { 0.0f, 3, ProcessingMode::Bypass },
        { 1.0f, 9, ProcessingMode::Process },
    };

    for (const auto& row : modes)
    {
        SCOPED_TRACE (testing::Message() << row.status << " at " << row.position);
        host.setParameterValue (Layout::Index::limiterStatus, row.status);
        setMetadata (host, "ModulePositionLimiter", row.position);
        EXPECT_EQ (host.getFinalLimiter().getSecondaryMode(), row.mode);
        EXPECT_EQ (core.getParameterValue (124), row.status);
        EXPECT_EQ (core.getMetadataValue ("ModulePositionLimiter"), row.position);
    }

    // "Status" bypasses the whole host; unknown indices and the size entry change nothing.
    host.setParameterValue (Layout::Index::status, 0.0f);
    EXPECT_EQ (host.getSecondaryMode(), ProcessingMode::Bypass);
    host.setParameterValue (Layout::Index::status, 1.0f);
    EXPECT_EQ (host.getSecondaryMode(), ProcessingMode::Process);

    const auto coreValues = core.getCurrentProgram().getNumParameters();
    host.parameterChanged (7, 0.9f);
    host.parameterChanged (300, 0.9f);
    setMetadata (host, "MatchingEqIRSize", 4096);
    EXPECT_EQ (core.getCurrentProgram().getNumParameters(), coreValues);
    EXPECT_EQ (core.getMetadata().count ("MatchingEqIRSize"), 0u);
}

TEST (KestruneCaptraTest, RefusesWhatItCannotUseWithClearTexts)
{
    KestruneCaptra host;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);

    const struct
    {
        const char* key;
        json value;
        const char* message;
    } rows[] = {
        { "AudioDirect", "/nonexistent/recording.wav", "Error loading the file" },
        { "AudioReference", "", "Error loading the file" },
        { "AudioDirect", folder.getFullPathName().toStdString(), "Error loading the file" },
        { "AudioDirect", 3, "type must be string, but is number" },
        { "CompressorModel", 1176, "type must be string, but is number" },
        { "OutputMode", nullptr, "type must be string, but is null" },
        { "ModulePositionLimiter", "3", "Module position not valid: \"3\"" },
        { "ModulePositionClipper", 1.5, "Module position not valid: 1.5" },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.key);
        const auto before = host.getMetadataValue (row.key);
        const auto result = host.setMetadataValue (row.key, row.value);
        EXPECT_FALSE (result.succeeded);
        EXPECT_EQ (result.message, row.message);
        EXPECT_EQ (host.getMetadataValue (row.key), before);
    }

    EXPECT_EQ (host.validateMetadataChange ("SomethingElse", 1).message, "OK");
    EXPECT_EQ (host.validateMetadataChange ("OutputMode", "loopdirect").message, "OK");
}

//==============================================================================
TEST (KestruneCaptraTest, ProcessingNeitherAllocatesNorLocks)
{
    constexpr int block = 512;
    const struct
    {
        const char* description;
        bool everyModule;
        bool midSide;
        bool listen;
    } rows[] = {
        { "defaults", false, false, false },
        { "every module placed and on", true, false, false },
        { "every module, mid/side", true, true, false },
        { "listening", false, false, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.description);
        auto host = makeHost (48000.0f, block);

        if (row.everyModule)
        {
            for (int module = 0; module < Order::numModules; ++module)
                setMetadata (*host, KestruneCoreLayout::positionKey (module), module + 1);

            for (const int status : { 1, 2, 3, 4, 5, 6, 8, 9, 10, 135, 139, 163, 206, 213, 221 })
                host->setParameterValue (status, 1.0f);
        }

        host->setParameterValue (Layout::Index::midSideProcessing, row.midSide ? 1.0f : 0.0f);
        host->setParameterValue (16, row.listen ? 1.0f : 0.0f);

        const auto in = testSignal (block, 48000.0);
        Stereo out { Signal (block), Signal (block) };
        const auto runAll = [&]
        {
            host->runStereo (in.left.data(), in.right.data(), out.left.data(), out.right.data(), block);
            host->runMono (in.left.data(), out.left.data(), block);
            host->runMonoToStereo (in.left.data(), out.left.data(), out.right.data(), block);
        };

        runAll(); // a thread's first timing of a label registers it

        const kestrune::test::AllocationCounter allocations;
        const kestrune::test::MutexLockCounter locks;

        for (int i = 0; i < 8; ++i)
            runAll();

        EXPECT_EQ (allocations.total(), 0u);
        EXPECT_EQ (locks.locks(), 0u);
    }
}
//==============================================================================
// Recordings, players and the matching region.

/** Writes channels of samples as a 32-bit float file (WAV or AIFF) and returns its path. */
std::string writeRecording (const juce::File& folder, const std::string& name, const std::vector<Signal>& channels,
                            int rate, int format = SF_FORMAT_WAV)
{
    const auto file = folder.getChildFile (name);
    SF_INFO info {};
    info.samplerate = rate;
    info.channels = (int) channels.size();
    info.format = format | SF_FORMAT_FLOAT;
    SNDFILE* handle = sf_open (file.getFullPathName().toRawUTF8(), SFM_WRITE, &info);
    EXPECT_NE (handle, nullptr) << sf_strerror (nullptr);

    if (handle == nullptr)
        return {};

    const auto frames = channels[0].size();
    std::vector<float> interleaved (frames * channels.size());

    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < channels.size(); ++c)
            interleaved[i * channels.size() + c] = (float) channels[c][i];

    sf_writef_float (handle, interleaved.data(), (sf_count_t) frames);
    sf_close (handle);
    return file.getFullPathName().toStdString();
}

/** A ramp whose every sample names its index: (i + 1) times the step, exact in single precision. */
Signal ramp (int length, double step)
{
    Signal s ((std::size_t) length);

    for (int i = 0; i < length; ++i)
        s[(std::size_t) i] = (i + 1) * step;

    return s;
}

Signal slice (const Signal& x, std::size_t from, std::size_t count)
{
    return Signal (x.begin() + (std::ptrdiff_t) from, x.begin() + (std::ptrdiff_t) (from + count));
}

/** Runs n samples of silence in, returning what the host plays. */
Stereo play (KestruneCaptra& host, int n)
{
    Stereo in { Signal ((std::size_t) n), Signal ((std::size_t) n) };
    return runStereo (host, in, n);
}

class KestruneCaptraRecordingsTest : public ::testing::Test
{
protected:
    ArchiveFixtures::TemporaryFolder folder;
};

TEST_F (KestruneCaptraRecordingsTest, RecordingsShareOneLengthAndLoopInStep)
{
    auto host = makeHost (48000.0f, 512);
    const auto direct = ramp (96000, 1.0 / 262144.0);
    const auto reference = ramp (144000, -1.0 / 262144.0);
    setMetadata (*host, "AudioDirect", writeRecording (folder.get(), "direct.wav", { direct, direct }, 48000));
    setMetadata (*host, "AudioReference",
                 writeRecording (folder.get(), "reference.aiff", { reference }, 48000, SF_FORMAT_AIFF));

    // Both players 3 s long; the 2 s direct recording is followed by 1 s of silence inside the loop.
    const auto& directLeft = host->getDirectPlayer().getActiveLeft();
    EXPECT_EQ (directLeft.getLength(), 144000);
    EXPECT_EQ (host->getReferencePlayer().getActiveLeft().getLength(), 144000);
    EXPECT_EQ (directLeft.getData()[95999], direct.back());
    EXPECT_EQ (*std::max_element (directLeft.getData() + 96000, directLeft.getData() + 144000), 0.0);
    EXPECT_EQ (host->getProcessingMode(), ProcessingMode::Process);

    // The mono reference plays on both channels, exactly, whatever the chain and the mix.
    host->setParameterValue (Layout::Index::mixLevel, 0.3f);
    host->setParameterValue (Layout::Index::midSideProcessing, 1.0f);
    setMetadata (*host, "OutputMode", "LoopReference");
    const auto out = play (*host, 1024);
    EXPECT_EQ (out.left, slice (reference, 0, 1024));
    EXPECT_EQ (out.right, out.left);

    // Stream leaves the players where they are.
    setMetadata (*host, "OutputMode", "Stream");
    (void) play (*host, 512);
    EXPECT_EQ (host->getReferencePlayer().getActiveLeft().getPosition(), 1024);
}

TEST_F (KestruneCaptraRecordingsTest, RegionParametersReachBothPlayersAtTheNextLoopBlock)
{
    const struct
    {
        int length;
        float start;
        float end;
        int loopStart;
        int loopEnd;
    } rows[] = {
        { 100, 0.25f, 0.75f, 25, 75 },
        { 100, 0.0f, 1.0f, 0, 99 },
        { 1000, 0.1f, 1.0f, 101, 999 },
        { 100, 0.8f, 0.3f, 80, 80 }, // a start above the end raises the end: a one-sample loop
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (testing::Message() << row.length << ": " << row.start << " to " << row.end);
        auto host = makeHost (48000.0f, 64);
        const auto reference = ramp (row.length, 1.0 / 4096.0);
        setMetadata (*host, "AudioReference", writeRecording (folder.get(), "r.wav", { reference }, 48000));
        setMetadata (*host, "AudioDirect", writeRecording (folder.get(), "d.wav", { reference }, 48000));

        host->setParameterValue (Layout::Index::matchingRegionStart, row.start);
        host->setParameterValue (Layout::Index::matchingRegionEnd, row.end);
        (void) play (*host, 64);
        EXPECT_EQ (host->getReferencePlayer().getActiveLeft().getStart(), 0) << "not in Stream";

        setMetadata (*host, "OutputMode", "LoopReference");
        (void) play (*host, 1);

        for (const auto* player : { &host->getDirectPlayer(), &host->getReferencePlayer() })
        {
            EXPECT_EQ (player->getActiveLeft().getStart(), row.loopStart);
            EXPECT_EQ (player->getActiveRight().getEnd(), row.loopEnd);
        }

        // From the loop start, through the loop end, back to the start.
        host->reset();
        const int span = row.loopEnd - row.loopStart + 1;
        const auto out = play (*host, span + 3);

        for (int i = 0; i < span + 3; ++i)
            ASSERT_EQ (out.left[(std::size_t) i], reference[(std::size_t) (row.loopStart + i % span)]) << i;
    }
}

TEST_F (KestruneCaptraRecordingsTest, SwitchingSourcesContinuesAtTheSamePosition)
{
    auto host = makeHost (48000.0f, 50);
    const auto direct = ramp (1000, 1.0 / 4096.0);
    const auto reference = ramp (1000, -1.0 / 4096.0);
    setMetadata (*host, "AudioDirect", writeRecording (folder.get(), "d.wav", { direct }, 48000));
    setMetadata (*host, "AudioReference", writeRecording (folder.get(), "r.wav", { reference }, 48000));

    setMetadata (*host, "OutputMode", "LoopReference");
    EXPECT_EQ (play (*host, 100).left, slice (reference, 0, 100));

    setMetadata (*host, "OutputMode", "LoopDirect");
    (void) play (*host, 150);
    EXPECT_EQ (host->getReferencePlayer().getActiveLeft().getPosition(), 250);

    // Spelt in lower case, the mode is not taken.
    setMetadata (*host, "OutputMode", "loopreference");
    EXPECT_EQ (host->getOutputMode(), KestruneCaptra::loopDirect);

    setMetadata (*host, "OutputMode", "LoopReference");
    EXPECT_EQ (play (*host, 50).left, slice (reference, 250, 50));

    // The play head, published on the message thread, is the direct player's position over its length.
    host->handleAsyncUpdate();
    EXPECT_FLOAT_EQ (host->getParameterValue (Layout::Index::matchingRegionCurrentPlayHead), 0.3f);

    // Clamped to the region.
    host->setParameterValue (Layout::Index::matchingRegionStart, 0.5f);
    host->setParameterValue (Layout::Index::matchingRegionEnd, 0.6f);
    host->handleAsyncUpdate();
    EXPECT_FLOAT_EQ (host->getParameterValue (Layout::Index::matchingRegionCurrentPlayHead), 0.5f);
}

TEST_F (KestruneCaptraRecordingsTest, LevelsScaleTheRecordingsByTheirDecibelLaw)
{
    const struct
    {
        float normalised;
        double decibels;
    } rows[] = { { 0.5f, 0.0 }, { 1.0f, 18.0 }, { 0.0f, -18.0 }, { 0.75f, 9.0 } };

    const auto recording = sine (4096, 48000.0, 440.0, 0.25);
    const auto path = writeRecording (folder.get(), "r.wav", { recording }, 48000);

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.decibels);
        const double gain = std::pow (10.0, row.decibels / 20.0); // 1, 7.943, 0.1259, 2.818
        auto host = makeHost (48000.0f, 256);
        setMetadata (*host, "AudioReference", path);
        setMetadata (*host, "AudioDirect", path);

        host->setParameterValue (Layout::Index::referenceLevel, row.normalised);
        setMetadata (*host, "OutputMode", "LoopReference");
        const auto reference = play (*host, 4096);

        for (std::size_t i = 0; i < 4096; i += 97)
            ASSERT_NEAR (reference.left[i], (float) recording[i] * gain, 1e-6 * gain) << i;

        if (row.decibels == 0.0)
        {
            EXPECT_EQ (reference.left[100], (double) (float) recording[100]);
        }

        // The direct recording at Mix 0 is its dry path: input level, the host latency, output level.
        auto direct = makeHost (48000.0f, 256);
        setMetadata (*direct, "AudioDirect", path);
        direct->setParameterValue (Layout::Index::directInputLevel, row.normalised);
        direct->setParameterValue (Layout::Index::directOutputLevel, 1.0f);
        direct->setParameterValue (Layout::Index::mixLevel, 0.0f);
        setMetadata (*direct, "OutputMode", "LoopDirect");
        const auto out = play (*direct, 4096);
        const int latency = (int) direct->getLatency();

        for (std::size_t i = (std::size_t) latency; i < 4096; i += 97)
            ASSERT_NEAR (out.right[i],
                         (float) recording[i - (std::size_t) latency] * gain * std::pow (10.0, 18.0 / 20.0),
                         1e-5 * gain)
                << i;
    }
}

// The safety clip guards live output only: the direct recording leaves the chain unclamped.
TEST_F (KestruneCaptraRecordingsTest, LoopDirectIsNotClipped)
{
    constexpr int length = 4096, block = 256;
    const auto loud = sine (length, 48000.0, 220.0, 0.9);
    const auto path = writeRecording (folder.get(), "d.wav", { loud }, 48000);
    auto host = makeHost (48000.0f, block);
    auto twin = makeHost (48000.0f, block);

    for (auto* h : { host.get(), twin.get() })
    {
        emptyTheChain (*h);
        setMetadata (*h, "ModulePositionEq1", 2);
        setMetadata (*h, "ModulePositionClipper", 20);
        h->setParameterValue (Layout::Index::clipperStatus, 1.0f);
        h->setParameterValue (Layout::Index::clipperCeiling, 0.5f);
        h->setParameterValue (Layout::Index::clipperOutputGain, 0.25f);
    }

    setMetadata (*host, "AudioDirect", path);
    setMetadata (*host, "OutputMode", "LoopDirect");
    ASSERT_TRUE (host->isClipperLast());
    const auto out = play (*host, length);

    Signal played ((std::size_t) length);
    std::transform (loud.begin(), loud.end(), played.begin(), [] (double x) { return (double) (float) x; });
    const auto chain = runChainOnly (*twin, { played, played }, block);
    const int limiterLatency = (int) host->getFinalLimiter().getLatency();
    EXPECT_LT (maxDifference (out.left, delayed (chain.left, limiterLatency)), 1e-12);

    // Live input through the same chain is clamped to 10^(-18/20).
    setMetadata (*host, "OutputMode", "Stream");
    EXPECT_LE (peak (runStereo (*host, { loud, loud }, block).left), std::pow (10.0, -18.0 / 20.0));
}

TEST_F (KestruneCaptraRecordingsTest, RefusesRecordingsItCannotPlay)
{
    using ArchiveFixtures::makeWav;
    ArchiveFixtures::writeBytes (folder.get().getChildFile ("rate0.wav"),
                                 makeWav (1, 16, 1, 0, ArchiveFixtures::patternBytes (64, 1)));
    ArchiveFixtures::writeBytes (folder.get().getChildFile ("empty.wav"),
                                 makeWav (1, 16, 1, 48000, juce::MemoryBlock()));
    ArchiveFixtures::writeBytes (folder.get().getChildFile ("text.wav"), ArchiveFixtures::bytesOf ("not audio"));

    // An AIFF file written at 48000 Hz whose header is then made to state a rate of 0.
    writeRecording (folder.get(), "rate0.aiff", { Signal (64, 0.25) }, 48000, SF_FORMAT_AIFF);
    juce::MemoryBlock aiff;
    folder.get().getChildFile ("rate0.aiff").loadFileAsData (aiff);
    auto* bytes = static_cast<char*> (aiff.getData());
    const auto* comm = std::search (bytes, bytes + aiff.getSize(), "COMM", "COMM" + 4);
    ASSERT_NE (comm, bytes + aiff.getSize());
    std::fill_n (const_cast<char*> (comm) + 16, 10, 0);
    ArchiveFixtures::writeBytes (folder.get().getChildFile ("rate0.aiff"), aiff);

    // 3601 frames at 1 Hz: a second over the hour the players can hold at any rate.
    writeRecording (folder.get(), "hour.wav", { Signal (3601, 0.25) }, 1);

    const struct
    {
        const char* name;
        const char* message;
    } rows[] = {
        { "rate0.wav", "Error loading the file: the sample rate is 0" },
        { "rate0.aiff", "Error loading the file: the sample rate is 0" },
        { "empty.wav", "Error loading the file: the file holds no samples" },
        { "text.wav", "Error loading the file" },
        { "hour.wav", "Error loading the file: the recording is longer than an hour" },
        { "missing.wav", "Error loading the file" },
    };

    auto host = makeHost();

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        const auto path = folder.get().getChildFile (row.name).getFullPathName().toStdString();
        const auto result = host->setMetadataValue ("AudioDirect", path);
        EXPECT_FALSE (result.succeeded);
        EXPECT_EQ (result.message, row.message);
        EXPECT_EQ (host->getDirectPlayer().getActiveLeft().getLength(), 0);
    }

    // A player without a recording plays silence and the play head shows the region start.
    setMetadata (*host, "OutputMode", "LoopDirect");
    EXPECT_EQ (peak (play (*host, 256).left), 0.0);
    host->setParameterValue (Layout::Index::matchingRegionStart, 0.2f);
    host->handleAsyncUpdate();
    EXPECT_EQ (host->getParameterValue (Layout::Index::matchingRegionCurrentPlayHead), 0.2f);
}

//==============================================================================
// The audio thread runs every source and layout while another thread loads recordings and a captured model and
// changes the mode and the limiter's place, and the host's parameters are automated, either on that other thread
// or, as hosts do, on the audio thread between blocks. Once every configuration has run (a thread's first block
// under a new chain label registers it with the timing registry), the audio thread never allocates, frees or
// locks, automation included, and (under ThreadSanitizer) nothing races.
TEST_F (KestruneCaptraRecordingsTest, AudioRunsLockFreeWhileParametersRecordingsAndModelsChange)
{
    constexpr int block = 256;
    const auto first = writeRecording (folder.get(), "a.wav", { sine (2400, 48000.0, 440.0, 0.5) }, 48000);
    const auto second = writeRecording (folder.get(), "b.wav", { noise (4800, 0.5, 3), noise (4800, 0.5, 4) }, 44100);
    const auto config = kestrune::test::tinyConfig();
    const json model (kestrune::test::makeDocument (config, kestrune::test::seededWeights (config, 5)).dump());
    const char* const modes[] = { "Stream", "LoopDirect", "LoopReference" };

    for (const bool automationOnAudioThread : { false, true })
    {
        SCOPED_TRACE (automationOnAudioThread ? "automation on the audio thread" : "automation on the loading thread");
        auto host = makeHost (48000.0f, block);

        for (int module = 0; module < Order::numModules; ++module)
            setMetadata (*host, KestruneCoreLayout::positionKey (module), module + 1);

        setMetadata (*host, "AudioDirect", first);
        setMetadata (*host, "AudioReference", second);
        host->setParameterValue (135, 1.0f); // the clipper on

        // Parameters a host automates: the host's own and modules' settings, no module switch.
        const auto automate = [&host] (int step)
        {
            host->setParameterValue (Layout::Index::midSideProcessing, (float) (step % 2));
            host->setParameterValue (Layout::Index::mixLevel, (float) (step % 5) / 4.0f);
            host->setParameterValue (Layout::Index::stereoBalance, (float) (step % 3) / 2.0f);
            host->setParameterValue (Layout::Index::matchingRegionStart, (float) (step % 4) / 10.0f);
            host->setParameterValue (Layout::Index::matchingRegionEnd, 1.0f - (float) (step % 3) / 10.0f);
            host->setParameterValue (Layout::Index::referenceLevel, (float) (step % 7) / 6.0f);
            host->setParameterValue (Layout::Index::limiterThreshold, (float) (step % 6) / 5.0f);
            host->setParameterValue (16, step % 6 == 0 ? 1.0f : 0.0f); // an EQ band listens now and then
            host->setParameterValue (21, (float) (step % 9) / 8.0f);   // "PreEq Band2Frequency"
        };

        std::atomic<bool> changing { true };
        std::atomic<bool> counting { false };
        std::atomic<int> audioBlocks { 0 };
        std::size_t audioAllocations = 0, audioLocks = 0;
        bool finite = true;

        std::thread audio (
            [&]
            {
                const auto in = testSignal (block, 48000.0);
                Stereo out { Signal (block), Signal (block) };
                std::optional<kestrune::test::AllocationCounter> allocations;
                std::optional<kestrune::test::MutexLockCounter> locks;

                for (int step = 0; changing.load() || step < 50; ++step)
                {
                    if (counting.load() && ! allocations)
                    {
                        allocations.emplace();
                        locks.emplace();
                    }

                    if (automationOnAudioThread)
                        automate (step);

                    host->runStereo (in.left.data(), in.right.data(), out.left.data(), out.right.data(), block);
                    host->runMono (in.left.data(), out.left.data(), block);
                    host->runMonoToStereo (in.left.data(), out.left.data(), out.right.data(), block);
                    audioBlocks.fetch_add (1);

                    for (std::size_t i = 0; i < (std::size_t) block; ++i)
                        finite = finite && std::isfinite (out.left[i]) && std::isfinite (out.right[i]);
                }

                audioAllocations = allocations ? allocations->total() : 1;
                audioLocks = locks ? locks->locks() : 1;
            });

        const auto runRounds = [&]
        {
            for (int round = 0; round < 24; ++round)
            {
                host->setMetadataValue ("OutputMode", modes[round % 3]);

                // Parameters come from one thread at a time: a program's values and its modified flag are plain
                // fields, and a module switch reads the chain's positions, which this thread writes.
                if (! automationOnAudioThread)
                {
                    automate (round);
                    host->setParameterValue (Layout::Index::limiterStatus, (float) ((round / 2) % 2));
                }

                host->setMetadataValue ("ModulePositionLimiter", round % 4 == 0 ? 0 : 20);
                host->setMetadataValue (round % 2 == 0 ? "AudioDirect" : "AudioReference",
                                        round % 3 == 0 ? first : second);

                if (round % 8 == 0)
                {
                    host->setMetadataValue ("CaptraSaturationDescription", round % 16 == 0 ? model : json (""));
                    host->setMetadataValue ("SaturationModel", round % 16 == 0 ? "Captra" : "Default");
                }

                // The audio thread runs a few blocks with these settings before the next round.
                const int target = audioBlocks.load() + 2;

                while (audioBlocks.load() < target)
                    std::this_thread::yield();
            }
        };

        runRounds();
        counting = true;
        runRounds();
        changing = false;
        audio.join();

        EXPECT_TRUE (finite);
        EXPECT_EQ (audioAllocations, 0u);
        EXPECT_EQ (audioLocks, 0u);
    }
}

//==============================================================================
// Host automation and the host's tempo reach the capture host on the audio thread: a change of any parameter, the
// host's own or a module's through the chain, and of the tempo neither allocates nor locks. Two exceptions lie in
// modules: the reverb's decay retunes under the reverb's own lock, and with the captured preamp selected "Preamp
// Status" makes the chain read that preamp's latency under its model lock.
TEST (KestruneCaptraTest, ParameterChangesNeitherAllocateNorLock)
{
    for (const char* preamp : { "Default", "Captra" })
    {
        SCOPED_TRACE (preamp);
        auto host = makeHost (48000.0f, 256);
        setMetadata (*host, "SaturationModel", preamp);

        for (int i = 0; i < host->getNumParameters(); ++i)
        {
            if (i == 102 || (i == 2 && std::string (preamp) == "Captra"))
                continue;

            host->setParameterValue (i, 0.3f);
            const kestrune::test::AllocationCounter allocations;
            const kestrune::test::MutexLockCounter locks;
            host->setParameterValue (i, 0.7f);
            EXPECT_EQ (allocations.total(), 0u) << host->getParameter (i).name;
            EXPECT_EQ (locks.locks(), 0u) << host->getParameter (i).name;
        }

        // The host's tempo, which arrives with its audio, likewise.
        const kestrune::test::AllocationCounter allocations;
        const kestrune::test::MutexLockCounter locks;
        host->setTempo (133.0f);
        EXPECT_EQ (allocations.total(), 0u);
        EXPECT_EQ (locks.locks(), 0u);
    }
}
} // namespace
