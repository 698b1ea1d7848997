// The compressor family: the shared road (status, levels, makeup, dry/wet, stereo link, block-size independence,
// no allocation) for the three models, then each gain computer against closed forms of its own equations.
//
// Most level steps use a cosine at Nyquist, x = A·(-1)^n: its magnitude is constant, so a detector without
// averaging sees one level, and the side-chain high-pass at 10 Hz passes it with a gain of 1 within 1e-9 (its
// start-up transient stays below 1e-3 relative, 0.009 dB). Gains are read per sample as out / in.

#include "models/dynamics/Compressor1176Kernels.h"
#include "models/dynamics/Compressor1176Model.h"
#include "models/dynamics/CompressorCaptraModel.h"
#include "models/dynamics/CompressorSSLModel.h"
#include "models/dynamics/MatchedBiquad.h"

#include "core/application/ProcessingMode.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Model = Sorvik::KestruneCompressorModel;
using Signal = std::vector<double>;

constexpr float rate = 48000.0f;
constexpr int blockSize = 512;

enum class Kind
{
    fet,
    bus,
    captured
};

const char* nameOf (Kind kind)
{
    return kind == Kind::fet ? "FET" : kind == Kind::bus ? "bus" : "captured";
}

std::unique_ptr<Model> make (Kind kind, float sampleRate = rate)
{
    std::unique_ptr<Model> model;

    if (kind == Kind::fet)
        model = std::make_unique<Sorvik::Compressor1176Model>();
    else if (kind == Kind::bus)
        model = std::make_unique<Sorvik::CompressorSSLModel>();
    else
        model = std::make_unique<Sorvik::CompressorCaptraModel>();

    model->setSampleRate (sampleRate);
    model->setMaximumBlockSize (blockSize);
    return model;
}

Signal nyquist (double amplitude, int length, int phase = 0)
{
    Signal signal ((std::size_t) length);

    for (int n = 0; n < length; ++n)
        signal[(std::size_t) n] = (n + phase) % 2 == 0 ? amplitude : -amplitude;

    return signal;
}

Signal sine (double amplitude, double frequency, int length, float sampleRate = rate)
{
    Signal signal ((std::size_t) length);

    for (int n = 0; n < length; ++n)
        signal[(std::size_t) n] = amplitude * std::sin (2.0 * std::numbers::pi * frequency * n / sampleRate);

    return signal;
}

Signal concat (std::initializer_list<Signal> parts)
{
    Signal all;

    for (const auto& part : parts)
        all.insert (all.end(), part.begin(), part.end());

    return all;
}

double fromDb (double decibels)
{
    return std::pow (10.0, decibels / 20.0);
}

/** Runs a signal through in place, mono, in blocks of the given size. */
void runMono (Model& model, Signal& signal, int size = blockSize)
{
    for (std::size_t start = 0; start < signal.size(); start += (std::size_t) size)
        model.runMono (signal.data() + start, signal.data() + start,
                       (int) std::min<std::size_t> ((std::size_t) size, signal.size() - start));
}

void runStereo (Model& model, Signal& left, Signal& right, int size = blockSize)
{
    for (std::size_t start = 0; start < left.size(); start += (std::size_t) size)
    {
        const auto n = (int) std::min<std::size_t> ((std::size_t) size, left.size() - start);
        model.runStereo (left.data() + start, right.data() + start, left.data() + start, right.data() + start, n);
    }
}

/** The gain a sample got, in dB: the gain stage multiplies the float-rounded sample. */
double gainDbAt (const Signal& out, const Signal& in, std::size_t n)
{
    return 20.0 * std::log10 (out[n] / (double) (float) in[n]);
}

/** A mono run of a signal through a fresh copy of its input; the gain in dB of every sample. */
std::vector<double> gainsDb (Model& model, const Signal& input)
{
    Signal output (input);
    runMono (model, output);
    std::vector<double> gains (input.size());

    for (std::size_t n = 0; n < input.size(); ++n)
        gains[n] = gainDbAt (output, input, n);

    return gains;
}

void setPlain (Model& model, int index, float plain)
{
    model.setParameterPlainValue (index, plain);
}

double plain (const Model& model, int index)
{
    return model.getParameterPlainValue (index);
}

/** The side-chain high-pass the models design, for the one coefficient a first-sample check needs. */
Sorvik::MatchedBiquad sidechainFilter (float sampleRate, float frequency = 10.0f)
{
    Sorvik::MatchedBiquad filter;
    filter.type = Sorvik::MatchedBiquadType::HighPass;
    filter.sampleRate = sampleRate;
    filter.frequency = frequency;
    filter.q = 0.70710677f;
    Sorvik::computeMatchedBiquad (filter);
    return filter;
}

/** The auto-makeup law, in double throughout. */
double autoMakeup (double thresholdDb, double ratio, double offsetDb)
{
    const double base = thresholdDb > -0.01 ? 0.01 : -thresholdDb;
    return std::pow (base, 0.287 * std::pow (ratio, -0.195261)) * (0.927 * std::log (ratio) + 1.63127)
           * fromDb (offsetDb);
}

//==============================================================================
// Shared road

const Kind allKinds[] = { Kind::fet, Kind::bus, Kind::captured };

/** Settings under which every model compresses a 0 dBFS signal by several dB within a few ms. */
void compressHard (Model& model, Kind kind)
{
    setPlain (model, 2, -30.0f);
    setPlain (model, 4, 0.5f);

    if (kind == Kind::fet)
        setPlain (model, 5, 50.0f);
    else
        setPlain (model, 5, 20.0f);

    if (kind == Kind::bus)
        model.setParameterValue (8, 0.0f); // manual attack and release
}

TEST (KestruneCompressorModel, BypassCopiesTheInputAndProcessingResumesWhereItStopped)
{
    for (const auto kind : allKinds)
    {
        SCOPED_TRACE (nameOf (kind));
        auto model = make (kind);
        auto twin = make (kind);
        compressHard (*model, kind);
        compressHard (*twin, kind);

        const auto loud = nyquist (1.0, 4800);
        const auto more = sine (0.8, 997.0, 4800);
        auto a = loud, b = loud;
        runMono (*model, a);
        runMono (*twin, b);
        const double gainBefore = model->getGainLeft();
        ASSERT_LT (gainBefore, fromDb (-3.0));

        model->setParameterValue (0, 0.49f);
        EXPECT_EQ (model->getProcessingMode(), Sorvik::ProcessingMode::Bypass);
        auto bypassed = sine (0.9, 440.0, 3000);
        const auto original = bypassed;
        runMono (*model, bypassed);
        EXPECT_EQ (bypassed, original);
        EXPECT_EQ (model->getGainLeft(), gainBefore);

        // Back on, the model carries on exactly as its twin that never stopped.
        model->setParameterValue (0, 0.5f);
        a = more;
        b = more;
        runMono (*model, a);
        runMono (*twin, b);
        EXPECT_EQ (a, b);
    }
}

TEST (KestruneCompressorModel, DryOneWetZeroReturnsTheRawInput)
{
    for (const auto kind : allKinds)
    {
        SCOPED_TRACE (nameOf (kind));
        auto model = make (kind);
        compressHard (*model, kind);
        setPlain (*model, 1, 18.0f);
        model->setParameterValue (Model::dryLevelIndex, 1.0f);
        model->setParameterValue (Model::wetLevelIndex, 0.0f);

        const auto input = concat ({ nyquist (1.0, 2000), sine (0.7, 1000.0, 2000) });
        auto left = input, right = input;
        runStereo (*model, left, right);
        EXPECT_EQ (left, input);
        EXPECT_EQ (right, input);
        EXPECT_LT (model->getGainLeft(), 0.5); // the wet path still compresses, unheard
    }
}

// Under the threshold the gain computers give unity, so out = float(in · input gain) · makeup · wet + dry · in.
TEST (KestruneCompressorModel, InputLevelMakeupAndDryWetMixBelowTheThreshold)
{
    struct Case
    {
        Kind kind;
        float inputDb, outputDb, dry, wet;
    };

    const Case cases[] = {
        { Kind::fet, 6.0f, -3.0f, 0.25f, 0.75f },      { Kind::bus, -12.0f, 9.0f, 0.5f, 0.5f },
        { Kind::captured, 18.0f, -18.0f, 0.1f, 0.9f }, { Kind::captured, 0.0f, 0.0f, 1.0f, 1.0f },
        { Kind::captured, -6.0f, 4.5f, 0.0f, 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (nameOf (c.kind)) + " in " + std::to_string (c.inputDb));
        auto model = make (c.kind);
        setPlain (*model, 1, c.inputDb);
        setPlain (*model, 9, c.outputDb);
        model->setParameterValue (Model::dryLevelIndex, c.dry);
        model->setParameterValue (Model::wetLevelIndex, c.wet);

        const auto input = sine (0.01, 1000.0, 4800); // -40 dBFS, far below the 0 dB threshold even at +18 dB
        auto output = input;
        runMono (*model, output);

        const double inputGain = fromDb (plain (*model, 1));
        const double makeupAndWet = fromDb (plain (*model, 9)) * (double) c.wet;

        for (std::size_t n = 0; n < input.size(); ++n)
        {
            const double wet = (double) (float) (input[n] * inputGain);
            ASSERT_NEAR (output[n], wet * makeupAndWet + (double) c.dry * input[n], 1e-15) << n;
        }

        EXPECT_EQ (model->getGainLeft(), 1.0);
    }
}

// Auto makeup B^(0.287·R^-0.195261)·(0.927·ln R + 1.63127)·10^(offset/20), B = -threshold (0.01 at 0 dB); measured on
// a signal below the threshold, where the only gain is the makeup. "Output Level" is ignored while it is on.
TEST (KestruneCompressorModel, AutoMakeupFollowsItsLawAndIgnoresTheOutputLevel)
{
    struct Case
    {
        Kind kind;
        float thresholdDb;
        float ratioValue; // normalised
        float offsetDb;
        double makeupRatio; // R as the model takes it
    };

    const Case cases[] = {
        { Kind::fet, -20.0f, 0.5f, 0.0f, 3.35 },
        { Kind::fet, -40.0f, 1.0f, -6.0f, 20.0 },
        { Kind::fet, 0.0f, 0.0f, -18.0f, 1.5 },
        { Kind::bus, -30.0f, 0.25f, 0.0f, 2.0 },
        { Kind::bus, 0.0f, 0.5f, -3.0f, 1.0 / (1.0 - 2.0 * (double) 0.49f) },
        { Kind::bus, -20.0f, 0.75f, 0.0f, 50.0 }, // -2:1 borrows the makeup of 50:1
        { Kind::captured, -10.0f, 0.0f, -9.0f, 1.0 },
        { Kind::captured, -40.0f, 1.0f, 0.0f, 50.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (nameOf (c.kind)) + " threshold " + std::to_string (c.thresholdDb) + " ratio "
                      + std::to_string (c.ratioValue));
        auto model = make (c.kind);
        setPlain (*model, 2, c.thresholdDb);
        model->setParameterValue (3, c.ratioValue);
        setPlain (*model, 14, c.offsetDb);
        setPlain (*model, 9, 12.0f);
        model->setParameterValue (13, 0.5f);

        const auto input = sine (fromDb (-50.0), 1000.0, 2400);
        auto output = input;
        runMono (*model, output);

        const double expected = autoMakeup (plain (*model, 2), c.makeupRatio, plain (*model, 14));
        EXPECT_TRUE (std::isfinite (expected));

        for (std::size_t n = 1; n < input.size(); n += 97)
            ASSERT_NEAR (output[n] / (double) (float) input[n], expected, 1e-6 * expected) << n;

        // Off again, "Output Level" is back.
        model->setParameterValue (13, 0.49f);
        output = input;
        runMono (*model, output);
        EXPECT_NEAR (output[100] / (double) (float) input[100], fromDb (plain (*model, 9)), 1e-9);
    }
}

// Link k: each detector hears (1 - k/2) of its own side chain and k/2 of the other. Steady state of the bus model
// (mean square over 18.7 ms) on two in-phase Nyquist cosines: gain = S · (threshold - 20·log10 |detector|).
TEST (KestruneCompressorModel, StereoLinkMixesTheDetectors)
{
    struct Case
    {
        float link;
        double leftDetector, rightDetector;
    };

    const double left = 1.0, right = 0.25;
    const Case cases[] = { { 0.0f, left, right },
                           { 0.5f, 0.75 * left + 0.25 * right, 0.75 * right + 0.25 * left },
                           { 1.0f, 0.5 * (left + right), 0.5 * (left + right) } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.link);
        auto model = make (Kind::bus);
        setPlain (*model, 2, -40.0f);
        model->setParameterValue (3, 0.25f); // 2:1
        model->setParameterValue (12, c.link);

        auto l = nyquist (left, 48000), r = nyquist (right, 48000);
        const auto inL = l, inR = r;
        runStereo (*model, l, r);

        const auto n = l.size() - 1;
        EXPECT_NEAR (gainDbAt (l, inL, n), 0.5 * (-40.0 - 20.0 * std::log10 (c.leftDetector)), 0.01);
        EXPECT_NEAR (gainDbAt (r, inR, n), 0.5 * (-40.0 - 20.0 * std::log10 (c.rightDetector)), 0.01);

        if (c.link == 1.0f)
        {
            EXPECT_EQ (model->getGainLeft(), model->getGainRight());
        }
    }
}

TEST (KestruneCompressorModel, MonoBlocksKeepTheRightMeterOfTheLastStereoBlock)
{
    for (const auto kind : allKinds)
    {
        SCOPED_TRACE (nameOf (kind));
        auto model = make (kind);
        compressHard (*model, kind);
        auto l = nyquist (1.0, 4800), r = nyquist (0.5, 4800);
        runStereo (*model, l, r);
        const double right = model->getGainRight();
        ASSERT_LT (right, 1.0);

        auto mono = nyquist (0.01, 4800);
        runMono (*model, mono);
        EXPECT_EQ (model->getGainRight(), right);
        EXPECT_NE (model->getGainLeft(), model->getGainRight());
    }
}

// The same signal in blocks of 1, 7, 64 and 512 samples and in one long block (longer than the prepared size)
// gives the same samples and meters, and no processing call touches the heap. Settings change between blocks too.
TEST (KestruneCompressorModel, OutputDoesNotDependOnTheBlockSizeAndNothingIsAllocated)
{
    const auto left = concat ({ nyquist (0.05, 3000), sine (1.0, 1000.0, 9000), nyquist (0.8, 4000),
                                sine (0.01, 300.0, 9000), sine (0.5, 5000.0, 4000) });
    const auto right = concat ({ sine (0.7, 200.0, 9000), nyquist (0.02, 9000), sine (0.9, 3000.0, 11000) });
    const int switchAt = 14000;

    auto configure = [] (Model& model, Kind kind)
    {
        setPlain (model, 1, 6.0f);
        setPlain (model, 2, -24.0f);
        model.setParameterValue (3, 0.3f);
        setPlain (model, 4, 3.0f);
        setPlain (model, 5, 80.0f);
        setPlain (model, 6, 6.0f);
        setPlain (model, 7, 120.0f);
        model.setParameterValue (12, 0.4f);
        model.setParameterValue (13, 1.0f);
        model.setParameterValue (Model::dryLevelIndex, 0.2f);
        model.setParameterValue (Model::wetLevelIndex, 0.8f);

        if (kind == Kind::fet)
            model.setParameterValue (8, 1.0f);
        if (kind == Kind::bus)
            model.setParameterValue (8, 0.3f);
        if (kind == Kind::captured)
        {
            setPlain (model, 15, 12.0f);
            model.setParameterValue (16, 0.7f);
            model.setParameterValue (17, 0.2f);
            model.setParameterValue (18, 0.5f);
            model.setParameterValue (19, 0.05f);
        }
    };

    // A change of threshold and side-chain corner at a block boundary that every block size shares.
    auto change = [] (Model& model)
    {
        setPlain (model, 2, -12.0f);
        setPlain (model, 7, 40.0f);
    };

    for (const auto kind : allKinds)
    {
        for (const bool stereo : { false, true })
        {
            Signal referenceL, referenceR;
            double referenceMeters[2] = {};

            for (const int size : { (int) left.size(), 1, 7, 64, 512 })
            {
                SCOPED_TRACE (std::string (nameOf (kind)) + (stereo ? " stereo " : " mono ") + std::to_string (size));
                auto model = make (kind);
                configure (*model, kind);
                Signal l = left, r = right;
                std::size_t heap = 0;

                for (int start = 0; start < (int) l.size();)
                {
                    if (start == switchAt)
                        change (*model);

                    const int end = std::min ({ start + size, (int) l.size(), start < switchAt ? switchAt : INT_MAX });
                    auto* pl = l.data() + start;
                    auto* pr = r.data() + start;
                    const kestrune::test::AllocationCounter counter;

                    if (stereo)
                        model->runStereo (pl, pr, pl, pr, end - start);
                    else
                        model->runMono (pl, pl, end - start);

                    heap += counter.total();
                    start = end;
                }

                EXPECT_EQ (heap, 0u);

                if (referenceL.empty())
                {
                    referenceL = l;
                    referenceR = r;
                    referenceMeters[0] = model->getGainLeft();
                    referenceMeters[1] = model->getGainRight();
                    ASSERT_LT (referenceMeters[0], 1.0);
                    continue;
                }

                EXPECT_EQ (l, referenceL);

                if (stereo)
                {
                    EXPECT_EQ (r, referenceR);
                }

                EXPECT_EQ (model->getGainLeft(), referenceMeters[0]);
                EXPECT_EQ (model->getGainRight(), referenceMeters[1]);
            }
        }
    }
}

// Unlinked, a stereo block gives each channel exactly what a mono model gives it alone: the pair-run side-chain
// filters and a model's stereo gain computer (the FET's runs both channels in one loop) change no sample. Hard
// compression with auto release, so both envelopes and the gain feedback work; blocks of 1, 7, 64 and 512.
TEST (KestruneCompressorModel, UnlinkedStereoMatchesTwoMonoModelsBitForBit)
{
    const auto left = concat ({ sine (1.0, 1000.0, 6000), nyquist (0.3, 2000), sine (0.05, 300.0, 4000) });
    const auto right = concat ({ sine (0.7, 200.0, 5000), sine (0.9, 3000.0, 7000) });

    for (const auto kind : allKinds)
    {
        for (const int size : { 1, 7, 64, 512 })
        {
            auto stereo = make (kind), monoL = make (kind), monoR = make (kind);

            for (auto* model : { stereo.get(), monoL.get(), monoR.get() })
            {
                compressHard (*model, kind);
                setPlain (*model, 7, 150.0f);
                model->setParameterValue (12, 0.0f);

                if (kind == Kind::fet)
                    model->setParameterValue (8, 1.0f);
            }

            auto stereoL = left, stereoR = right, expectedL = left, expectedR = right;
            runStereo (*stereo, stereoL, stereoR, size);
            runMono (*monoL, expectedL, size);
            runMono (*monoR, expectedR, size);

            EXPECT_EQ (stereoL, expectedL) << nameOf (kind) << ", blocks of " << size;
            EXPECT_EQ (stereoR, expectedR) << nameOf (kind) << ", blocks of " << size;
        }
    }
}

// The FET reuses the power of a repeated exponent (the envelope at rest below the threshold, or held at its lowest
// gain); the plain gain law raises it on every sample. Both must give the same samples and meters: silence, a tone
// under the threshold, hard bursts that attack and release back to rest, and seeded noise, mono and stereo.
TEST (Compressor1176Model, ReusedPowersMatchThePlainGainLawBitForBit)
{
    std::mt19937 random (1176);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    Signal noise (6000);

    for (auto& sample : noise)
        sample = 0.6 * uniform (random);

    const auto left = concat ({ Signal (3000, 0.0), sine (0.2, 440.0, 5000), sine (1.0, 1000.0, 4000),
                                Signal (20000, 0.0), noise, nyquist (1.0e6, 300), Signal (9000, 0.0) });
    const auto right = concat ({ noise, Signal (5000, 0.0), sine (0.9, 3000.0, 7000), sine (0.01, 200.0, 9000),
                                 nyquist (0.5, 2000), Signal (18300, 0.0) });

    // Default settings never compress, so the gain stays at exactly 1; the hard ones swing it and bring it back.
    for (const bool hard : { false, true })
    {
        for (const bool stereo : { false, true })
        {
            for (const int size : { 1, 7, 64, 512 })
            {
                SCOPED_TRACE (std::string (hard ? "hard" : "default") + (stereo ? " stereo " : " mono ")
                              + std::to_string (size));
                auto reused = make (Kind::fet), reference = make (Kind::fet);
                static_cast<Sorvik::Compressor1176Model&> (*reused).setUsesFusedMultiplyAdd (false);
                static_cast<Sorvik::Compressor1176Model&> (*reference).setUsesReferenceKernels (true);

                for (auto* model : { reused.get(), reference.get() })
                {
                    if (hard)
                    {
                        compressHard (*model, Kind::fet);
                        model->setParameterValue (8, 1.0f);
                    }
                }

                auto reusedL = left, reusedR = right, expectedL = left, expectedR = right;

                if (stereo)
                {
                    runStereo (*reused, reusedL, reusedR, size);
                    runStereo (*reference, expectedL, expectedR, size);
                    EXPECT_EQ (reusedR, expectedR);
                }
                else
                {
                    runMono (*reused, reusedL, size);
                    runMono (*reference, expectedL, size);
                }

                EXPECT_EQ (reusedL, expectedL);
                EXPECT_EQ (reused->getGainLeft(), reference->getGainLeft());
                EXPECT_EQ (reused->getGainRight(), reference->getGainRight());

                if (! hard)
                {
                    EXPECT_EQ (reused->getGainLeft(), 1.0);
                }
            }
        }
    }
}

// The fused law's power of two against the library's exp2f, every 61st float of its domain [-126, 0] (the whole
// exponent range, subnormals included) and the edges: within 1 ulp, NaN for NaN.
TEST (Compressor1176Model, FusedPowerOfTwoIsWithinAnUlpOfTheLibrary)
{
    if (! Sorvik::Compressor1176Kernels::cpuHasFma())
        GTEST_SKIP() << "no FMA on this CPU";

    const auto ulps = [] (float y)
    {
        const auto ours = std::bit_cast<std::int32_t> (Sorvik::Compressor1176Kernels::fusedPowerOfTwo (y));
        const auto library = std::bit_cast<std::int32_t> (std::exp2 (y));
        return std::abs (ours - library);
    };

    const auto lowest = std::bit_cast<std::uint32_t> (-126.0f);
    int worst = 0;

    for (std::uint32_t bits = std::bit_cast<std::uint32_t> (-0.0f); bits <= lowest; bits += 61)
        worst = std::max (worst, ulps (std::bit_cast<float> (bits)));

    for (const float y : { 0.0f, -0.0f, -126.0f, -36.0f * Sorvik::Compressor1176Kernels::log2OfTen, -0.5f, -1.5f,
                           -119.5f, std::nextafter (-0.5f, 0.0f), std::nextafter (-0.5f, -1.0f), -1.0e-45f,
                           -std::numeric_limits<float>::min(), -1.0e-30f })
        worst = std::max (worst, ulps (y));

    EXPECT_LE (worst, 1);
    EXPECT_EQ (Sorvik::Compressor1176Kernels::fusedPowerOfTwo (0.0f), 1.0f);
    EXPECT_EQ (Sorvik::Compressor1176Kernels::fusedPowerOfTwo (-0.0f), 1.0f);
    EXPECT_TRUE (std::isnan (Sorvik::Compressor1176Kernels::fusedPowerOfTwo (std::numeric_limits<float>::quiet_NaN())));
}

// The fused law (fused steps, inline power of two) beside the plain one, on sines, a sweep, seeded noise and bursts
// that release back to silence, over the extremes of threshold, attack, release and auto release, mono and stereo, in
// blocks of 1, 7, 64 and 512: every sample within 1e-6 of the plain output's peak, and both meters too.
TEST (Compressor1176Model, FusedGainLawStaysWithinAMillionthOfThePeakOfThePlainLaw)
{
    if (! Sorvik::Compressor1176Kernels::cpuHasFma())
        GTEST_SKIP() << "no FMA on this CPU";

    std::mt19937 random (11760);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    Signal noise (12000), sweep (24000);

    for (auto& sample : noise)
        sample = 0.8 * uniform (random);

    // 20 Hz to 20 kHz, exponentially, at 0 dBFS.
    for (std::size_t n = 0; n < sweep.size(); ++n)
    {
        const double t = (double) n / rate, length = (double) sweep.size() / rate, k = std::log (1000.0) / length;
        sweep[n] = std::sin (2.0 * std::numbers::pi * 20.0 * (std::exp (k * t) - 1.0) / k);
    }

    const auto left = concat ({ sine (1.0, 100.0, 6000), sweep, Signal (4000, 0.0), noise, nyquist (4.0, 600),
                                Signal (6000, 0.0), sine (0.3, 2000.0, 4000) });
    const auto right = concat (
        { noise, sine (0.05, 300.0, 5000), sweep, nyquist (1.0e3, 200), Signal (9400, 0.0), sine (2.0, 60.0, 6000) });
    ASSERT_EQ (left.size(), right.size());

    struct Setting
    {
        float threshold, attackMs, releaseMs;
        bool autoRelease;
    };

    const Setting settings[] = { { -40.0f, 0.5f, 1.0f, false },
                                 { -40.0f, 400.0f, 2000.0f, true },
                                 { -20.0f, 0.5f, 2000.0f, true },
                                 { -10.0f, 20.0f, 1.0f, false },
                                 { -30.0f, 3.0f, 80.0f, false } };

    for (const auto& setting : settings)
    {
        for (const bool stereo : { false, true })
        {
            for (const int size : { 1, 7, 64, 512 })
            {
                SCOPED_TRACE (std::to_string (setting.threshold) + " dB, " + std::to_string (setting.attackMs) + "/"
                              + std::to_string (setting.releaseMs) + " ms" + (setting.autoRelease ? " auto" : "")
                              + (stereo ? ", stereo " : ", mono ") + std::to_string (size));
                auto fused = make (Kind::fet), reference = make (Kind::fet);
                static_cast<Sorvik::Compressor1176Model&> (*reference).setUsesReferenceKernels (true);

                for (auto* model : { fused.get(), reference.get() })
                {
                    setPlain (*model, 2, setting.threshold);
                    model->setParameterValue (3, 0.8f);
                    setPlain (*model, 4, setting.attackMs);
                    setPlain (*model, 5, setting.releaseMs);
                    model->setParameterValue (8, setting.autoRelease ? 1.0f : 0.0f);
                }

                auto fusedL = left, fusedR = right, expectedL = left, expectedR = right;

                if (stereo)
                {
                    runStereo (*fused, fusedL, fusedR, size);
                    runStereo (*reference, expectedL, expectedR, size);
                }
                else
                {
                    runMono (*fused, fusedL, size);
                    runMono (*reference, expectedL, size);
                }

                for (const auto* pair : { &fusedL, &fusedR })
                {
                    const auto& ours = *pair;
                    const auto& expected = pair == &fusedL ? expectedL : expectedR;
                    double peak = 0.0, worst = 0.0;

                    for (std::size_t n = 0; n < ours.size(); ++n)
                    {
                        peak = std::max (peak, std::abs (expected[n]));
                        worst = std::max (worst, std::abs (ours[n] - expected[n]));
                    }

                    EXPECT_LE (worst, 1.0e-6 * peak);
                }

                EXPECT_NEAR (fused->getGainLeft(), reference->getGainLeft(), 1.0e-6);
                EXPECT_NEAR (fused->getGainRight(), reference->getGainRight(), 1.0e-6);
            }
        }
    }
}

// The fused law takes a run of samples where a channel rests (envelopes at 0, gain 1, side chain at or under the
// threshold) without its steps; it must leave what the steps leave. Side chains under, exactly at and one float over
// the threshold, bursts that compress and release back to rest, subnormal, NaN and infinite side-chain samples, and
// envelopes resting at -0, with and without the slow envelope, mono and stereo (the channels leaving rest at
// different samples), in blocks of 1, 7, 64 and 512: samples and states bit for bit against every step taken.
TEST (Compressor1176Model, RestingRunsMatchTheStepsBitForBit)
{
    namespace Kernels = Sorvik::Compressor1176Kernels;

    if (! Kernels::cpuHasFma())
        GTEST_SKIP() << "no FMA on this CPU";

    const float threshold = 0.1f;
    auto left = concat ({ sine (0.05, 440.0, 3000), sine (0.6, 1000.0, 500), Signal (3000, 0.0), sine (0.09, 90.0, 900),
                          sine (0.3, 2000.0, 100), Signal (2500, 0.0) });
    auto right = concat ({ nyquist (0.02, 3700), sine (0.5, 300.0, 300), Signal (4000, 0.0), nyquist (0.08, 2000) });
    right.resize (left.size(), 0.0);
    left[100] = (double) threshold;
    left[200] = (double) std::nextafter (threshold, 1.0f);
    left[300] = std::numeric_limits<double>::quiet_NaN();
    right[400] = 1.0e-310;
    right[9990] = -std::numeric_limits<double>::infinity(); // poisons the envelopes for good: late
    right[8000] = std::nextafter ((double) threshold, 1.0); // rounds to the threshold in float: still at rest

    struct Case
    {
        Kernels::Coefficients c;
        Kernels::ChannelState start;
    };

    const Case cases[] = { { { threshold, -7.1f, 0.04f, 0.05f, 0.0f, 0.0f, 0.0f }, {} },
                           { { threshold, -7.1f, 0.04f, 0.05f, 0.003f, 0.006f, 0.002f }, { -0.0f, -0.0f, 1.0f } },
                           { { threshold, -2.5f, 0.5f, 0.2f, 0.03f, 0.01f, 0.01f }, { 0.0f, -0.0f, 1.0f } } };

    const auto sameBits = [] (const Kernels::ChannelState& a, const Kernels::ChannelState& b)
    {
        return std::bit_cast<std::uint32_t> (a.fast) == std::bit_cast<std::uint32_t> (b.fast)
               && std::bit_cast<std::uint32_t> (a.slow) == std::bit_cast<std::uint32_t> (b.slow)
               && std::bit_cast<std::uint32_t> (a.gain) == std::bit_cast<std::uint32_t> (b.gain);
    };

    const auto sameSamples = [] (const Signal& a, const Signal& b)
    { return a.size() == b.size() && std::memcmp (a.data(), b.data(), a.size() * sizeof (double)) == 0; };

    for (const auto& testCase : cases)
    {
        const auto& c = testCase.c;
        const auto& start = testCase.start;

        for (const int size : { 1, 7, 64, 512 })
        {
            SCOPED_TRACE ("slope " + std::to_string (c.slope) + ", blocks of " + std::to_string (size));
            Signal outs[2][2] = { { left, right }, { left, right } }, monos[2] = { left, left };
            Kernels::ChannelState states[2][2] = { { start, start }, { start, start } },
                                  monoStates[2] = { start, start };

            for (std::size_t at = 0; at < left.size(); at += (std::size_t) size)
            {
                const int n = std::min (size, (int) (left.size() - at));
                const double* detectors[] = { left.data() + at, right.data() + at };

                for (int k = 0; k < 2; ++k)
                {
                    double* signals[] = { outs[k][0].data() + at, outs[k][1].data() + at };
                    Kernels::runFusedStereo (c, states[k][0], states[k][1], detectors, signals, n, k == 0);
                    Kernels::runFusedChannel (c, monoStates[k], detectors[0], monos[k].data() + at, n, k == 0);
                }

                ASSERT_TRUE (sameBits (states[0][0], states[1][0]) && sameBits (states[0][1], states[1][1])
                             && sameBits (monoStates[0], monoStates[1]))
                    << "at " << at;
            }

            EXPECT_TRUE (sameSamples (outs[0][0], outs[1][0]));
            EXPECT_TRUE (sameSamples (outs[0][1], outs[1][1]));
            EXPECT_TRUE (sameSamples (monos[0], monos[1]));
            EXPECT_TRUE (sameSamples (monos[0], outs[0][0])); // a lone channel as in the pair

            if (c.slowDecay == 0.0f) // released back to rest after the bursts, so later runs were taken as rest
            {
                EXPECT_TRUE (sameBits (states[0][0], { 0.0f, 0.0f, 1.0f }));
            }
        }
    }
}

// The fused law with the side chains' high-pass sections in its own loop, beside the sections' pass over the block
// followed by the law stepping through every sample: a 0 dBFS sweep and seeded noise that compress, silence, a NaN
// and an infinity, two corners, with and without the slow envelope, in blocks of 1, 7, 64 and 512: samples, states
// and sections bit for bit.
TEST (Compressor1176Model, SidechainFilteredInTheGainLoopMatchesTheSeparatePassesBitForBit)
{
    namespace Kernels = Sorvik::Compressor1176Kernels;

    if (! Kernels::cpuHasFma())
        GTEST_SKIP() << "no FMA on this CPU";

    std::mt19937 random (1176);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);
    Signal noise (5000), sweep (8000);

    for (auto& sample : noise)
        sample = 0.9 * uniform (random);

    for (std::size_t n = 0; n < sweep.size(); ++n)
        sweep[n] = std::sin (2.0 * std::numbers::pi * 20.0 * std::pow (1000.0, (double) n / (double) sweep.size())
                             * (double) n / rate);

    auto left = concat ({ sweep, Signal (1500, 0.0), noise });
    auto right = concat ({ noise, sine (0.7, 200.0, 3000), Signal (1500, 0.0), sweep });
    right.resize (left.size(), 0.0);
    left[2222] = std::numeric_limits<double>::quiet_NaN();
    right[14000] = std::numeric_limits<double>::infinity();

    const Kernels::Coefficients settings[] = { { 0.1f, -7.1f, 0.04f, 0.002f, 0.0f, 0.0f, 0.0f },
                                               { 0.03f, -2.5f, 0.3f, 0.01f, 0.003f, 0.006f, 0.0005f } };

    const auto sameBits = [] (const void* a, const void* b, std::size_t bytes)
    { return std::memcmp (a, b, bytes) == 0; };

    for (const auto& c : settings)
    {
        for (const float corner : { 10.0f, 500.0f })
        {
            for (const int size : { 1, 7, 64, 512 })
            {
                SCOPED_TRACE (std::to_string (corner) + " Hz, slope " + std::to_string (c.slope) + ", blocks of "
                              + std::to_string (size));
                Sorvik::MatchedBiquad sections[2][2];

                for (auto& pair : sections)
                {
                    for (auto& section : pair)
                    {
                        section.type = Sorvik::MatchedBiquadType::HighPass;
                        section.sampleRate = rate;
                        section.frequency = corner;
                        Sorvik::computeMatchedBiquad (section);
                    }
                }

                Signal outs[2][2] = { { left, right }, { left, right } };
                Kernels::ChannelState states[2][2];
                Signal detectors[2] = { Signal ((std::size_t) size), Signal ((std::size_t) size) };

                for (std::size_t at = 0; at < left.size(); at += (std::size_t) size)
                {
                    const int n = std::min (size, (int) (left.size() - at));
                    double* separate[] = { outs[0][0].data() + at, outs[0][1].data() + at };
                    double* fused[] = { outs[1][0].data() + at, outs[1][1].data() + at };
                    const double* detected[] = { detectors[0].data(), detectors[1].data() };

                    Sorvik::runMatchedBiquadMixedPair (sections[0][0], separate[0], detectors[0].data(), sections[0][1],
                                                       separate[1], detectors[1].data(), n);
                    Kernels::runFusedStereo (c, states[0][0], states[0][1], detected, separate, n, false);
                    Kernels::runFusedStereoFiltering (c, states[1][0], states[1][1], sections[1][0], sections[1][1],
                                                      fused, n);

                    ASSERT_TRUE (sameBits (states[0], states[1], sizeof (states[0]))
                                 && sameBits (separate[0], fused[0], sizeof (double) * (std::size_t) n)
                                 && sameBits (separate[1], fused[1], sizeof (double) * (std::size_t) n))
                        << "at " << at;

                    for (int k = 0; k < 2; ++k)
                        ASSERT_TRUE (sameBits (&sections[0][k].x1, &sections[1][k].x1, sizeof (double))
                                     && sameBits (&sections[0][k].x2, &sections[1][k].x2, sizeof (double))
                                     && sameBits (&sections[0][k].y1, &sections[1][k].y1, sizeof (double))
                                     && sameBits (&sections[0][k].y2, &sections[1][k].y2, sizeof (double)))
                            << "section " << k << " at " << at;
                }
            }
        }
    }
}

TEST (KestruneCompressorModel, ProcessingAllocatesNothing)
{
    for (const auto kind : allKinds)
    {
        SCOPED_TRACE (nameOf (kind));
        auto model = make (kind);
        compressHard (*model, kind);
        setPlain (*model, 7, 200.0f); // a new corner, designed inside the next block
        auto l = sine (1.0, 1000.0, 4 * blockSize), r = nyquist (0.5, 4 * blockSize);

        const kestrune::test::AllocationCounter counter;
        model->runStereo (l.data(), r.data(), l.data(), r.data(), blockSize);
        model->runMono (l.data(), l.data(), blockSize);
        model->runStereo (l.data(), r.data(), l.data(), r.data(), 2 * blockSize); // longer than prepared
        model->runMono (l.data(), l.data(), 0);
        EXPECT_EQ (counter.total(), 0u);
    }
}

TEST (KestruneCompressorModel, AnEmptyBlockChangesNothing)
{
    for (const auto kind : allKinds)
    {
        SCOPED_TRACE (nameOf (kind));
        auto model = make (kind);
        auto twin = make (kind);
        compressHard (*model, kind);
        compressHard (*twin, kind);

        auto a = nyquist (1.0, 1000), b = a;
        runMono (*model, a);
        runMono (*twin, b);
        model->runMono (a.data(), a.data(), 0);
        model->runStereo (a.data(), b.data(), a.data(), b.data(), 0);
        EXPECT_EQ (model->getGainLeft(), twin->getGainLeft());

        a = sine (0.6, 800.0, 1000);
        b = a;
        runMono (*model, a);
        runMono (*twin, b);
        EXPECT_EQ (a, b);
    }
}

// Parameter changes come from the message thread while the audio thread runs blocks; nothing may tear or stall.
// Run under ThreadSanitizer to see the hand-over; here it shows the output stays sane.
TEST (KestruneCompressorModel, ParameterChangesFromAnotherThreadWhileProcessing)
{
    for (const auto kind : allKinds)
    {
        SCOPED_TRACE (nameOf (kind));
        auto model = make (kind);
        std::atomic<bool> done { false };

        std::thread changer (
            [&]
            {
                for (int i = 0; ! done.load(); ++i)
                    for (int index = 1; index < Model::numParameters; ++index)
                        model->setParameterValue (index, (float) ((i * 7 + index * 3) % 11) / 10.0f);
            });

        auto l = sine (1.0, 1000.0, 48000), r = nyquist (0.5, 48000);
        runStereo (*model, l, r, 64);
        done = true;
        changer.join();

        for (std::size_t n = 0; n < l.size(); ++n)
            ASSERT_TRUE (std::isfinite (l[n]) && std::isfinite (r[n])) << n;

        EXPECT_GE (model->getGainLeft(), 0.0);
        EXPECT_LE (model->getGainLeft(), 1.0);
    }
}

TEST (KestruneCompressorModel, ControlsAModelDoesNotUseChangeNothing)
{
    struct Case
    {
        Kind kind;
        std::vector<int> unused;
    };

    const Case cases[] = { { Kind::fet, { 6, 15, 16, 17, 18, 19 } },
                           { Kind::bus, { 15, 16, 17, 18, 19 } },
                           { Kind::captured, { 8 } } };

    const auto input = concat ({ nyquist (1.0, 6000), sine (0.3, 1000.0, 6000), nyquist (0.001, 6000) });

    for (const auto& c : cases)
    {
        SCOPED_TRACE (nameOf (c.kind));
        auto reference = make (c.kind);
        compressHard (*reference, c.kind);
        auto expected = input;
        runMono (*reference, expected);

        auto model = make (c.kind);
        compressHard (*model, c.kind);

        for (const int index : c.unused)
            model->setParameterValue (index, model->getParameterValue (index) > 0.5f ? 0.13f : 0.87f);

        auto output = input;
        runMono (*model, output);
        EXPECT_EQ (output, expected);
    }
}

//==============================================================================
// FET model

struct FetCoefficients
{
    double linearThreshold, slope, attack, release, slowAttack, slowDecay;
};

FetCoefficients fetCoefficients (const Model& model, bool autoRelease, double sampleRate = rate)
{
    const double threshold = plain (model, 2), ratio = plain (model, 3);
    const double attackMs = plain (model, 4), releaseMs = plain (model, 5);
    const double linear = fromDb (threshold);
    const double w = (threshold - threshold / ratio) / 20.0;
    const double slope = threshold == 0.0 ? 1.0 : w / (std::pow (10.0, w) - linear);
    const double a = attackMs / 1000.0, t = (1.2 * attackMs + releaseMs) / 1000.0;

    if (! autoRelease)
        return { linear, slope, 1.0 / (a * sampleRate), 1.0 / (t * sampleRate), 0.0, 0.0 };

    return { linear,
             slope,
             1.0 / (a * sampleRate),
             1.0 / (t / 8.2 * sampleRate),
             1.0 / (14.5 * a * sampleRate),
             1.0 / (14.5 * t * sampleRate) };
}

TEST (Compressor1176Model, DefaultRatioIs3Point35AndADefaultThresholdNeverCompresses)
{
    auto model = make (Kind::fet);
    EXPECT_NEAR (plain (*model, 3), 3.35, 1e-6);
    EXPECT_EQ (plain (*model, 2), 0.0);

    setPlain (*model, 1, 18.0f);
    const auto input = nyquist (1.0, 4800);
    auto output = input;
    runMono (*model, output);

    for (std::size_t n = 0; n < input.size(); ++n)
        ASSERT_EQ (output[n], (double) (float) (input[n] * fromDb (plain (*model, 1)))) << n;

    EXPECT_EQ (model->getGainLeft(), 1.0);
}

// Steady state on a level A: the envelope rests at k·(A·g - T), k = cA / (cA + cR), so g solves
// g = 10^(e·k·(A·g - T)). With a fast attack and a short release k is nearly 1 and a 0 dBFS input lands on the ideal
// ratio line: gain = threshold · (1 - 1/ratio). (A fast attack overshoots the first peak by tens of dB, since the
// side chain still hears the uncompressed level; the overshoot then recovers at the release time, so the cases keep
// the release short enough to settle within the 2 s.)
TEST (Compressor1176Model, SteadyGainSolvesItsFeedbackEquation)
{
    struct Case
    {
        float thresholdDb, ratioValue, attackMs, releaseMs;
        double amplitude;
        double idealDb; // the ratio line at 0 dBFS, where the case has k close to 1; else NAN
    };

    const Case cases[] = {
        { -20.0f, 0.5f, 0.5f, 50.0f, 1.0, -20.0 * (1.0 - 1.0 / 3.35) },
        { -30.0f, 1.0f, 0.5f, 100.0f, 1.0, -30.0 * (1.0 - 1.0 / 20.0) },
        { -10.0f, 0.0f, 20.0f, 300.0f, 0.5, NAN },
        { -24.0f, 0.8f, 5.0f, 50.0f, 0.25, NAN },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.thresholdDb) + " dB, ratio value " + std::to_string (c.ratioValue));
        auto model = make (Kind::fet);
        setPlain (*model, 2, c.thresholdDb);
        model->setParameterValue (3, c.ratioValue);
        setPlain (*model, 4, c.attackMs);
        setPlain (*model, 5, c.releaseMs);

        const auto gains = gainsDb (*model, nyquist (c.amplitude, 96000));
        const auto k = fetCoefficients (*model, false);
        const double share = k.attack / (k.attack + k.release);

        double low = 1e-9, high = 1.0; // f(g) = 10^(e·share·(A·g - T)) - g falls through zero once
        for (int i = 0; i < 200; ++i)
        {
            const double g = 0.5 * (low + high);
            (std::pow (10.0, k.slope * share * (c.amplitude * g - k.linearThreshold)) > g ? low : high) = g;
        }

        EXPECT_NEAR (gains.back(), 20.0 * std::log10 (low), 0.01);

        if (! std::isnan (c.idealDb))
        {
            EXPECT_NEAR (gains.back(), c.idealDb, 0.05); // k within 1 % of 1
        }
    }
}

// Attack from rest: the first sample of a step moves the envelope by cA·(b0·A - T), b0 being the side-chain
// filter's first response; so the first gain is 10^(e·cA·(b0·A - T)) exactly, cA = 1 / (attack · rate).
TEST (Compressor1176Model, AStepFromRestAttacksWithOneOverTheAttackTime)
{
    struct Case
    {
        float sampleRate, attackMs;
        bool autoRelease;
    };

    const Case cases[] = {
        { 48000.0f, 0.5f, false }, { 44100.0f, 2.0f, false }, { 96000.0f, 0.5f, false }, { 48000.0f, 0.5f, true }
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.sampleRate) + " Hz, " + std::to_string (c.attackMs) + " ms");
        auto model = make (Kind::fet, c.sampleRate);
        setPlain (*model, 2, -20.0f);
        model->setParameterValue (3, 1.0f);
        setPlain (*model, 4, c.attackMs);
        model->setParameterValue (8, c.autoRelease ? 1.0f : 0.0f);

        const auto gains = gainsDb (*model, concat ({ Signal (100, 0.0), nyquist (1.0, 10) }));
        const auto k = fetCoefficients (*model, c.autoRelease, c.sampleRate);
        const double b0 = sidechainFilter (c.sampleRate).b0;

        EXPECT_NEAR (gains[100], 20.0 * k.slope * k.attack * (b0 - k.linearThreshold), 1e-4);
    }
}

// Release: once the level is under the threshold the envelope decays by (1 - cR) per sample, so the gain in dB
// decays exponentially with the time constant T = (1.2·attack + release), divided by 8.2 with "Auto Release" on. A
// change of the times clears the slow envelope, which makes both modes single exponentials here.
TEST (Compressor1176Model, ReleaseTimeConstantsInManualAndAutoModes)
{
    struct Case
    {
        float attackValue, releaseValue; // normalised: 0 and 1 are the range ends
        bool buildAuto, releaseAuto;
        double seconds;
    };

    const Case cases[] = {
        { 1.0f, 1.0f, false, false, 2.48 },      // 400 ms and 2000 ms
        { 1.0f, 1.0f, false, true, 2.48 / 8.2 }, // 0.3024 s
        { 0.0f, 0.0f, false, false, 0.0016 },    // 0.5 ms and 1 ms
        { 0.0f, 1.0f, true, false, 2.0006 },     // auto release switched off while reducing
        { 0.0f, 0.0f, false, true, 0.0016 / 8.2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.seconds) + " s");
        auto model = make (Kind::fet);
        setPlain (*model, 2, -20.0f);
        model->setParameterValue (4, c.attackValue);
        model->setParameterValue (5, c.releaseValue);
        model->setParameterValue (8, c.buildAuto ? 1.0f : 0.0f);

        auto loud = nyquist (1.0, 96000 * 2);
        runMono (*model, loud);

        model->setParameterValue (8, c.releaseAuto ? 1.0f : 0.0f);

        if (c.buildAuto == c.releaseAuto)
            model->setParameterValue (4, c.attackValue); // the same times again: only the slow envelope clears

        const auto samples = (int) std::ceil (c.seconds * rate);
        const auto gains = gainsDb (*model, nyquist (1.0e-4, samples * 2 + 1));
        ASSERT_LT (gains[0], -3.0);

        for (const int n : { samples / 4, samples, 2 * samples })
            EXPECT_NEAR (gains[(std::size_t) n] / gains[0], std::pow (1.0 - 1.0 / (c.seconds * rate), n), 0.005) << n;
    }
}

// Auto release from rest: one loud sample charges both envelopes (l = cA·o, m = cP·o); afterwards the fast
// envelope falls toward the slow one, which decays with 14.5·T:
// l(j) = C·q^j + (l - C)·p^j, p = 1 - cR, q = 1 - cS, C = cR·m / (cR - cS).
TEST (Compressor1176Model, AutoReleaseFallsTowardTheSlowEnvelope)
{
    auto model = make (Kind::fet);
    setPlain (*model, 2, -20.0f);
    model->setParameterValue (3, 1.0f);
    model->setParameterValue (4, 0.0f);
    model->setParameterValue (5, 1.0f);
    model->setParameterValue (8, 1.0f);

    const auto gains = gainsDb (*model, concat ({ Signal (1, 1.0), nyquist (1.0e-4, 480000, 1) }));
    const auto k = fetCoefficients (*model, true);
    const double excess = sidechainFilter (rate).b0 - k.linearThreshold;
    const double fast = k.attack * excess, slow = k.slowAttack * excess;
    const double p = 1.0 - k.release, q = 1.0 - k.slowDecay, c = k.release * slow / (k.release - k.slowDecay);

    for (const int j : { 0, 100, 1000, 10000, 50000, 200000, 480000 })
    {
        const double envelope = c * std::pow (q, j) + (fast - c) * std::pow (p, j);
        EXPECT_NEAR (gains[(std::size_t) j] / (20.0 * k.slope * envelope), 1.0, 2e-3) << j;
    }
}

//==============================================================================
// Bus and captured models

TEST (CompressorSSLModel, RatioControlRunsPastInfinityIntoNegativeRatios)
{
    struct Case
    {
        float value, ratio;
    };

    const Case cases[] = { { 0.0f, 1.0f },    { 0.25f, 2.0f },  { 0.375f, 4.0f },   { 0.49f, 50.0f },
                           { 0.495f, 50.0f }, { 0.5f, 50.0f },  { 0.505f, -50.0f }, { 0.5099f, -50.0f },
                           { 0.51f, -50.0f }, { 0.75f, -2.0f }, { 1.0f, -1.0f } };

    for (const auto& c : cases)
        EXPECT_NEAR (Sorvik::BusGainComputer::ratioFor (c.value), c.ratio, 1e-4 * std::abs (c.ratio)) << c.value;
}

// Steady state on a 1 kHz sine through the default detector (mean square over 18.7 ms): L = 20·log10 A - 3.01 dB and
// gain = S · (threshold - L), S = 1 - 1/ratio; in a knee of K dB around the threshold, -S·(L - threshold + K/2)² / 2K.
// Measured as the energy ratio of output and input over the last 100 ms.
TEST (CompressorSSLModel, RatioLawWithHardAndSoftKnee)
{
    struct Case
    {
        float thresholdDb, ratioValue, kneeDb;
        double levelDb; // mean-square level of the sine
        double expectedDb;
    };

    const Case cases[] = {
        { -20.0f, 0.25f, 0.0f, -9.0, 0.5 * (-20.0 + 9.0) },
        { -20.0f, 0.375f, 0.0f, -3.0, 0.75 * (-20.0 + 3.0) },
        { -30.0f, 0.5f, 0.0f, -12.0, (1.0 - 1.0 / 50.0) * (-30.0 + 12.0) },
        { -20.0f, 0.0f, 0.0f, -3.0, 0.0 },
        { -10.0f, 0.375f, 0.0f, -20.0, 0.0 },
        { -20.0f, 0.75f, 0.0f, -10.0, 1.5 * (-20.0 + 10.0) },   // -2:1
        { -20.0f, 1.0f, 0.0f, -12.0, 2.0 * (-20.0 + 12.0) },    // -1:1
        { -30.0f, 0.505f, 0.0f, -20.0, 1.02 * (-30.0 + 20.0) }, // -50:1
        { -20.0f, 0.25f, 10.0f, -18.0, -0.5 * 7.0 * 7.0 / 20.0 },
        { -20.0f, 0.25f, 10.0f, -15.5, -0.5 * 9.5 * 9.5 / 20.0 },
        { -20.0f, 0.25f, 10.0f, -12.0, 0.5 * (-20.0 + 12.0) }, // past the knee: the straight line
        { -20.0f, 0.25f, 10.0f, -26.0, 0.0 },                  // before it
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::to_string (c.thresholdDb) + " dB, ratio value " + std::to_string (c.ratioValue) + ", knee "
                      + std::to_string (c.kneeDb) + ", level " + std::to_string (c.levelDb));
        auto model = make (Kind::bus);
        setPlain (*model, 2, c.thresholdDb);
        model->setParameterValue (3, c.ratioValue);
        setPlain (*model, 6, c.kneeDb);

        const auto input = sine (fromDb (c.levelDb) * std::sqrt (2.0), 1000.0, 48000);
        auto output = input;
        runMono (*model, output);

        double in = 0.0, out = 0.0;
        for (std::size_t n = input.size() - 4800; n < input.size(); ++n)
        {
            in += (double) (float) input[n] * (double) (float) input[n];
            out += output[n] * output[n];
        }

        EXPECT_NEAR (10.0 * std::log10 (out / in), c.expectedDb, 0.03);
    }
}

/**
    Gain in dB while it moves toward a fixed target t by steps of r + c·u, u being its distance from the target
    (the slew and the proportional part), and lands on the target once it is less than one step away. Closed form
    of u(j+1) = (1 - c)·u(j) - r from u(0); the gain after sample j.
*/
double ballisticGain (double target, double u0, double r, double c, int j)
{
    auto distance = [&] (int k) { return c > 0.0 ? (u0 + r / c) * std::pow (1.0 - c, k) - r / c : u0 - k * r; };

    if (distance (j) * (1.0 - c) < r)
        return target;

    return target + distance (j + 1);
}

// A level step up and back down with no averaging (manual bus, captured with "SmoothingParam" 0): the gain falls by
// rA = 10 dB per attack time plus 1/τA of its distance per ms, and recovers by rR = 10 dB per release time plus
// 1/τR of its reduction per ms. The bus model fixes τA = 1 s and τR = 50 s; the captured model divides attack and
// release by its four fitted values (a divisor of 0: no such part).
TEST (KestruneCompressorModel, LevelStepMovesTheGainAtItsSlewRatesAndTimeConstants)
{
    struct Case
    {
        const char* label;
        Kind kind;
        float attackValue, releaseValue;
        float fitted[4]; // attack FF, attack FB, release FF, release FB (captured model only)
        // attack: ms per 10 dB and time constant, release the same; 0 for none
        double attackSlewMs, attackTauMs, releaseSlewMs, releaseTauMs;
    };

    const Case cases[] = {
        { "bus 400/2000", Kind::bus, 1.0f, 1.0f, {}, 400.0, 1000.0, 2000.0, 50000.0 },
        { "bus 0.5/1", Kind::bus, 0.0f, 0.0f, {}, 0.5, 1000.0, 1.0, 50000.0 },
        { "captured defaults", Kind::captured, 1.0f, 1.0f, { 1.0f, 0.0f, 1.0f, 0.0f }, 400.0, 0.0, 2000.0, 0.0 },
        { "captured both parts",
          Kind::captured,
          1.0f,
          1.0f,
          { 0.5f, 1.0f, 0.25f, 0.5f },
          800.0,
          400.0,
          8000.0,
          4000.0 },
        { "captured proportional only", Kind::captured, 1.0f, 0.0f, { 0.0f, 1.0f, 0.0f, 1.0f }, 0.0, 400.0, 0.0, 1.0 },
        { "captured frozen", Kind::captured, 1.0f, 1.0f, { 0.0f, 0.0f, 1.0f, 0.0f }, 0.0, 0.0, 2000.0, 0.0 },
    };

    auto perSample = [] (double amount, double ms) { return ms > 0.0 ? amount / (ms * rate) : 0.0; };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.label);
        auto model = make (c.kind);
        setPlain (*model, 2, -30.0f);
        model->setParameterValue (3, 0.375f); // 4:1
        model->setParameterValue (4, c.attackValue);
        model->setParameterValue (5, c.releaseValue);

        if (c.kind == Kind::bus)
            model->setParameterValue (8, 0.0f);
        else
            for (int i = 0; i < 4; ++i)
                model->setParameterValue (16 + i, c.fitted[i]);

        const int loud = 3 * 48000, quiet = 6 * 48000;
        const auto gains = gainsDb (*model, concat ({ nyquist (1.0, loud), nyquist (1.0e-5, quiet, loud) }));
        const double target = 0.75 * -30.0;

        // The gain is a float of some -20 dB moved by steps down to 1e-4 dB, which it adds to within 1 % of
        // themselves; hence 0.01 dB plus 1.5 % of the way gone.
        const double rA = perSample (10000.0, c.attackSlewMs), cA = perSample (1000.0, c.attackTauMs);
        for (int j = 0; j < loud; j += 499)
        {
            const double expected = ballisticGain (target, -target, rA, cA, j);
            ASSERT_NEAR (gains[(std::size_t) j], expected, 0.01 + 0.015 * std::abs (expected)) << j;
        }

        const double reduction = -gains[(std::size_t) loud - 1];
        const double rR = perSample (10000.0, c.releaseSlewMs), cR = perSample (1000.0, c.releaseTauMs);
        for (int j = 0; j < quiet; j += 499)
        {
            const double expected = -ballisticGain (0.0, reduction, rR, cR, j);
            ASSERT_NEAR (gains[(std::size_t) (loud + j)], expected, 0.01 + 0.015 * (expected + reduction)) << j;
        }
    }
}

// With averaging the gain follows the level of the mean square, ms(n) = A²·(1 - (1 - α)^(n+1)) after a step up and
// ms_end·(1 - α)^(j+1) after a step down, α = 1 - e^(-1000 / (rate · time)); target S · (threshold - L) above the
// threshold. Bus "Auto Release" positions: 37.4, 74.8, 18.7 ms; the captured model's "SmoothingParam" 18.7 ms gives
// the bus model's default averaging. Checked where the level moves slower than the gain can.
TEST (KestruneCompressorModel, DetectorAveragingTimes)
{
    struct Case
    {
        Kind kind;
        float selector;    // bus "Auto Release" value
        float smoothingMs; // captured
        double averagingMs;
    };

    const Case cases[] = { { Kind::bus, 0.25f, 0.0f, 37.4 },      { Kind::bus, 0.5f, 0.0f, 74.8 },
                           { Kind::bus, 0.75f, 0.0f, 18.7 },      { Kind::bus, 1.0f, 0.0f, 18.7 },
                           { Kind::captured, 0.0f, 18.7f, 18.7 }, { Kind::captured, 0.0f, 74.8f, 74.8 } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (std::string (nameOf (c.kind)) + " " + std::to_string (c.averagingMs) + " ms");
        auto model = make (c.kind);
        setPlain (*model, 2, -30.0f);
        model->setParameterValue (3, 0.375f); // 4:1

        if (c.kind == Kind::bus)
        {
            model->setParameterValue (8, c.selector);
        }
        else
        {
            setPlain (*model, 15, c.smoothingMs);
            model->setParameterValue (4, 0.0f); // fast enough to follow the averaged level
            model->setParameterValue (5, 0.0f);
            model->setParameterValue (17, 1.0f);
            model->setParameterValue (19, 1.0f);
        }

        const int loud = 48000, quiet = 48000;
        const auto gains = gainsDb (*model, concat ({ nyquist (1.0, loud), nyquist (1.0e-5, quiet, loud) }));
        const double alpha = 1.0 - std::exp (-1000.0 / (rate * c.averagingMs));

        auto expected = [] (double meanSquare)
        {
            const double level = 10.0 * std::log10 (std::max (meanSquare, 1e-10));
            return level > -30.0 ? 0.75 * (-30.0 - level) : 0.0;
        };

        for (int n = 1000; n < loud; n += 250)
            ASSERT_NEAR (gains[(std::size_t) n], expected (1.0 - std::pow (1.0 - alpha, n + 1)), 0.02) << n;

        const double end = 1.0 - std::pow (1.0 - alpha, loud);
        for (int j = 0; j < quiet; j += 250)
            ASSERT_NEAR (gains[(std::size_t) (loud + j)], expected (end * std::pow (1.0 - alpha, j + 1)), 0.02) << j;
    }
}
} // namespace
