#include "models/dynamics/KestruneClipperProcessor.h"
#include "models/dynamics/KestruneClipperStereoPair.h"

#include "core/application/ProcessingMode.h"

#include "LevelFollowerFields.h"
#include "../ModuleBlockRuns.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
using Sorvik::KestruneClipperProcessor;
using Sorvik::ProcessingMode;

double fromDb (double db)
{
    return std::pow (10.0, db / 20.0);
}

void prepare (KestruneClipperProcessor& clipper, float rate, int blockSize)
{
    clipper.setSampleRate (rate);
    clipper.setMaximumBlockSize (blockSize);
    clipper.reset();
}

void setLaw (KestruneClipperProcessor& clipper, float ceiling, float softness, float outputGain)
{
    clipper.setParameterValue (1, ceiling);
    clipper.setParameterValue (2, softness);
    clipper.setParameterValue (3, outputGain);
}

//==============================================================================
TEST (KestruneClipperProcessor, SoftKneeLawAtItsWorkedValues)
{
    struct Case
    {
        const char* label;
        float ceiling, softness, outputGain; // normalised
        double input;
        double expected;
    };

    const Case cases[] = {
        // Defaults: 0 dB ceiling, no knee, 0 dB output gain.
        { "defaults, half scale", 1.0f, 0.0f, 0.25f, 0.5, 0.5 },
        { "defaults, full scale", 1.0f, 0.0f, 0.25f, 1.0, 1.0 },
        { "defaults, +6 dB", 1.0f, 0.0f, 0.25f, 2.0, 1.0 },
        { "defaults, -6 dB below zero", 1.0f, 0.0f, 0.25f, -2.0, -1.0 },
        // -6 dB ceiling (5/6), hard.
        { "-6 dB, full scale", 5.0f / 6.0f, 0.0f, 0.25f, 1.0, fromDb (-6.0) },
        { "-6 dB, below", 5.0f / 6.0f, 0.0f, 0.25f, 0.25, 0.25 },
        // -12 dB ceiling (2/3) with softness 1: a 24 dB knee from -24 to 0 dB.
        { "knee foot", 2.0f / 3.0f, 1.0f, 0.25f, fromDb (-24.0), fromDb (-24.0) },
        { "knee middle, 3 dB less", 2.0f / 3.0f, 1.0f, 0.25f, fromDb (-12.0), fromDb (-15.0) },
        { "knee top, held at the ceiling", 2.0f / 3.0f, 1.0f, 0.25f, 1.0, fromDb (-12.0) },
        { "above the knee", 2.0f / 3.0f, 1.0f, 0.25f, 4.0, fromDb (-12.0) },
        // A 0 dB ceiling has no knee whatever the softness.
        { "0 dB ceiling, softness 1, below", 1.0f, 1.0f, 0.25f, 0.9, 0.9 },
        { "0 dB ceiling, softness 1, above", 1.0f, 1.0f, 0.25f, 1.5, 1.0 },
        // The output gain follows the clipping, so the output may exceed the ceiling.
        { "+12 dB after a -6 dB ceiling", 5.0f / 6.0f, 0.0f, 0.5f, 1.0, fromDb (6.0) },
        { "-12 dB output gain", 1.0f, 0.0f, 0.0f, 0.5, 0.5 * fromDb (-12.0) },
    };

    for (const auto& c : cases)
    {
        KestruneClipperProcessor clipper;
        prepare (clipper, 96000.0f, 64);
        setLaw (clipper, c.ceiling, c.softness, c.outputGain);

        double sample = c.input;
        clipper.runMono (&sample, &sample, 1);
        EXPECT_NEAR (sample, c.expected, 1.0e-6 * std::abs (c.expected)) << c.label;

        // The clipped buffer is the input times the gain, before the output gain.
        const auto outputFactor = fromDb (48.0 * c.outputGain - 12.0);
        EXPECT_NEAR (clipper.getClippedBuffer()[0], c.expected / outputFactor, 1.0e-6 * std::abs (c.expected))
            << c.label;
        EXPECT_EQ (clipper.getDryBuffer()[0], c.input) << c.label;
        EXPECT_EQ (clipper.getClippedBuffer()[0], c.input * clipper.getGainBuffer()[0]) << c.label;
    }
}

TEST (KestruneClipperProcessor, FullScaleSineIsFlattenedAtTheCeiling)
{
    KestruneClipperProcessor clipper;
    prepare (clipper, 48000.0f, 480);
    setLaw (clipper, 5.0f / 6.0f, 0.0f, 0.25f);

    std::vector<double> sine (480);
    for (std::size_t i = 0; i < sine.size(); ++i)
        sine[i] = std::sin (2.0 * 3.14159265358979 * 100.0 * (double) i / 48000.0);

    auto out = sine;
    clipper.runMono (out.data(), out.data(), (int) out.size());

    const auto ceiling = fromDb (-6.0);
    double largest = 0.0;

    for (std::size_t i = 0; i < out.size(); ++i)
    {
        largest = std::max (largest, std::abs (out[i]));

        if (std::abs (sine[i]) < ceiling * 0.999)
            ASSERT_EQ (out[i], sine[i]) << i;
        else
            ASSERT_NEAR (std::abs (out[i]), ceiling, 1.0e-6) << i;
    }

    EXPECT_NEAR (largest, 0.501187, 1.0e-6);
}

TEST (KestruneClipperProcessor, FollowersAndDisplayBuffersOfABlockAndOfBypass)
{
    KestruneClipperProcessor clipper;
    prepare (clipper, 96000.0f, 64);

    std::vector<double> block { 0.5, 2.0, -0.25, 1.0 };
    const auto input = block;
    clipper.runMono (block.data(), block.data(), 4);

    EXPECT_EQ (std::vector<double> (clipper.getDryBuffer(), clipper.getDryBuffer() + 4), input);
    EXPECT_EQ (clipper.getGainBuffer()[0], 1.0);
    EXPECT_NEAR (clipper.getGainBuffer()[1], 0.5, 1.0e-7);
    EXPECT_EQ (clipper.getGainBuffer()[2], 1.0);
    EXPECT_EQ (clipper.getGainBuffer()[3], 1.0);
    EXPECT_NEAR (clipper.getClippedBuffer()[1], 1.0, 1.0e-7);
    EXPECT_NEAR (block[1], 1.0, 1.0e-6);

    // The gain-reduction follower took 0, 6.02, 0, 0 dB; its smoothed peak jumps and then releases over 300 ms.
    const auto reduction = 20.0 * std::log10 (2.0);
    const auto release = 1.0 - std::exp (-1000.0 / (300.0 * 96000.0));
    const auto& gr = clipper.getGainReductionFollower();
    EXPECT_NEAR (gr.peak, reduction, 1.0e-5);
    EXPECT_NEAR (gr.smoothedPeak, reduction * (1.0 - release) * (1.0 - release), 1.0e-5);
    EXPECT_EQ (gr.sampleCount, 4);
    EXPECT_EQ (gr.holdSamples, 28800);
    EXPECT_EQ (clipper.getGainReductionLevel(), gr.smoothedPeak);

    // The output follower sees the output samples: peak 1 at the clipped sample.
    const auto& output = clipper.getOutputFollower();
    EXPECT_NEAR (output.peak, 1.0, 1.0e-6);
    EXPECT_EQ (output.sampleCount, 4);
    EXPECT_EQ (output.holdSamples, 19200);
    EXPECT_EQ (clipper.getOutputLevel(), output.smoothedPeak);

    // A rate change re-times both followers.
    clipper.setSampleRate (48000.0f);
    EXPECT_EQ (gr.holdSamples, 14400);
    EXPECT_EQ (output.holdSamples, 9600);

    // In bypass the gain buffer reads 1 and the signal passes; followers and dry buffer keep the last block.
    clipper.setParameterValue (0, 0.0f);
    EXPECT_EQ (clipper.getSecondaryMode(), ProcessingMode::Bypass);
    std::vector<double> loud { 3.0, -3.0, 3.0, -3.0 };
    auto bypassed = loud;
    clipper.runMono (bypassed.data(), bypassed.data(), 4);
    EXPECT_EQ (bypassed, loud);
    EXPECT_EQ (std::vector<double> (clipper.getGainBuffer(), clipper.getGainBuffer() + 4),
               std::vector<double> (4, 1.0));
    EXPECT_EQ (std::vector<double> (clipper.getDryBuffer(), clipper.getDryBuffer() + 4), input);
    EXPECT_EQ (gr.sampleCount, 4);
    EXPECT_EQ (output.sampleCount, 4);
}

// However the host cuts its audio the output and the meters are the same, the processing calls neither allocate
// nor lock, and an impulse comes out where the reported latency (0) says.
// The chain's stereo clipper runs its two models together and gives, bit for bit, what a plain stereo wrapper of two
// models gives: samples, each model's followers and display buffers; and with one side switched off by its own
// status it takes the plain road. Loud sines that clip through the knee, in place, in blocks of 1, 7, 64 and 512.
TEST (KestruneClipperProcessor, StereoPairMatchesThePlainWrapperBitForBit)
{
    using Wrapper = Sorvik::SpecializedAudioProcessorStereoWrapper<double>;
    const int length = 5000;
    std::vector<double> left ((size_t) length), right ((size_t) length);

    for (int n = 0; n < length; ++n)
    {
        left[(size_t) n] = 1.6 * std::sin (0.031 * n) * (n % 1700 < 900 ? 1.0 : 0.2);
        right[(size_t) n] = 0.9 * std::sin (0.0071 * n + 1.0);
    }

    for (const bool rightSwitchedOff : { false, true })
    {
        for (const int blockSize : { 1, 7, 64, 512 })
        {
            Sorvik::KestruneClipperStereoPair pair;
            Wrapper plain (std::make_unique<KestruneClipperProcessor>(), std::make_unique<KestruneClipperProcessor>());
            std::vector<double> outs[2][2];

            for (auto* clipper : { static_cast<Wrapper*> (&pair), &plain })
            {
                clipper->setSampleRate (48000.0f);
                clipper->setMaximumBlockSize (blockSize);
                clipper->setParameterValue (1, 0.3f);
                clipper->setParameterValue (2, 0.6f);
                clipper->setParameterValue (3, 0.7f);

                if (rightSwitchedOff)
                    clipper->getRight().setParameterValue (0, 0.0f);

                auto& out = outs[clipper == &pair ? 0 : 1];
                out[0] = left;
                out[1] = right;

                for (int start = 0; start < length; start += blockSize)
                {
                    const int n = std::min (blockSize, length - start);
                    clipper->runStereo (out[0].data() + start, out[1].data() + start, out[0].data() + start,
                                        out[1].data() + start, n);
                }
            }

            const auto context =
                std::string (rightSwitchedOff ? "right off" : "both on") + ", blocks of " + std::to_string (blockSize);
            EXPECT_EQ (outs[0][0], outs[1][0]) << context;
            EXPECT_EQ (outs[0][1], outs[1][1]) << context;

            for (const auto side : { 0, 1 })
            {
                auto& a = static_cast<KestruneClipperProcessor&> (side == 0 ? pair.getLeft() : pair.getRight());
                auto& b = static_cast<KestruneClipperProcessor&> (side == 0 ? plain.getLeft() : plain.getRight());

                for (const auto& [x, y] : { std::pair { &a.getGainReductionFollower(), &b.getGainReductionFollower() },
                                            std::pair { &a.getOutputFollower(), &b.getOutputFollower() } })
                {
                    EXPECT_EQ (x->smoothedPeak, y->smoothedPeak) << context;
                    EXPECT_EQ (x->heldPeak, y->heldPeak) << context;
                    EXPECT_EQ (x->meanSquare, y->meanSquare) << context;
                    EXPECT_EQ (x->holdCounter, y->holdCounter) << context;
                }

                const int shown = std::min (blockSize, length - (length - 1) / blockSize * blockSize);
                EXPECT_TRUE (std::equal (a.getGainBuffer(), a.getGainBuffer() + shown, b.getGainBuffer())) << context;
            }
        }
    }
}

// While nothing is reduced the pair leaves its reduction meters' steps out; the plain wrapper runs them. Both must
// give the same bits: samples and every field of every meter, on a side that rests, clips and rests again (its
// reduction meter then decays but never reaches zero), and on a side that never clips, with ±0 samples, in blocks
// of 1, 7, 64 and 512.
TEST (KestruneClipperProcessor, RestingReductionMetersMatchTheirStepsBitForBit)
{
    using Wrapper = Sorvik::SpecializedAudioProcessorStereoWrapper<double>;
    const int length = 6000;
    std::vector<double> left ((size_t) length), right ((size_t) length);

    for (int n = 0; n < length; ++n)
    {
        left[(size_t) n] = (n >= 3000 && n < 3500 ? 1.5 : 0.5) * std::sin (0.031 * n);
        right[(size_t) n] = n % 97 == 0 ? -0.0 : 0.3 * std::sin (0.0071 * n + 1.0);
    }

    const auto fields = kestrune::test::levelFollowerFields;

    const auto same = [&] (const Sorvik::LevelFollower& x, const Sorvik::LevelFollower& y)
    {
        const auto fx = fields (x), fy = fields (y);
        return std::memcmp (fx.data(), fy.data(), fx.size() * sizeof (double)) == 0;
    };

    for (const int blockSize : { 1, 7, 64, 512 })
    {
        SCOPED_TRACE ("blocks of " + std::to_string (blockSize));
        Sorvik::KestruneClipperStereoPair pair;
        Wrapper plain (std::make_unique<KestruneClipperProcessor>(), std::make_unique<KestruneClipperProcessor>());
        Wrapper* clippers[] = { &pair, &plain };
        std::vector<double> outs[2][2] = { { left, right }, { left, right } };

        for (auto* clipper : clippers)
        {
            clipper->setSampleRate (48000.0f);
            clipper->setMaximumBlockSize (blockSize);
        }

        for (int start = 0; start < length; start += blockSize)
        {
            const int n = std::min (blockSize, length - start);

            for (int k = 0; k < 2; ++k)
                clippers[k]->runStereo (outs[k][0].data() + start, outs[k][1].data() + start, outs[k][0].data() + start,
                                        outs[k][1].data() + start, n);

            for (const auto side : { 0, 1 })
            {
                auto& a = static_cast<KestruneClipperProcessor&> (side == 0 ? pair.getLeft() : pair.getRight());
                auto& b = static_cast<KestruneClipperProcessor&> (side == 0 ? plain.getLeft() : plain.getRight());
                ASSERT_TRUE (same (a.getGainReductionFollower(), b.getGainReductionFollower())
                             && same (a.getOutputFollower(), b.getOutputFollower()))
                    << "side " << side << " at " << start;
            }
        }

        EXPECT_EQ (outs[0][0], outs[1][0]);
        EXPECT_EQ (outs[0][1], outs[1][1]);
    }
}

// Pairs of samples below the knee take a shortcut; every sample of the reference road takes the per-sample law.
// Both must give the same bits (output, display buffers, meters) on signals that cross into the knee and out, on
// seeded noise, and on the values at the border: the untouched magnitude itself and its neighbours (as doubles
// whose float rounding lands on either side), -0, NaN and infinities, in blocks of 1, 7, 64 and 512.
TEST (KestruneClipperProcessor, UntouchedPairsGiveTheBitsOfThePerSampleLaw)
{
    struct Law
    {
        float ceiling, softness, outputGain;
    };
    const Law laws[] = { { 1.0f, 0.0f, 0.25f }, { 0.3f, 0.6f, 0.7f }, { 0.8f, 1.0f, 0.0f }, { 0.05f, 0.2f, 1.0f } };

    constexpr int length = 3000;
    std::vector<double> signal (length);
    std::mt19937 random (5);
    std::uniform_real_distribution<double> noise (-1.2, 1.2);

    for (int n = 0; n < length; ++n)
        signal[(std::size_t) n] = n < 1500 ? 1.3 * std::sin (0.02 * n) * n / 1500.0 : noise (random);

    for (const auto& law : laws)
    {
        const auto untouched =
            KestruneClipperProcessor::settingsFor (law.ceiling, law.softness, law.outputGain).untouchedMagnitude;
        const auto below = (double) std::nextafter (untouched, 0.0f);
        const auto above = (double) std::nextafter (untouched, 2.0f);
        const double border[] = { (double) untouched,
                                  -(double) untouched,
                                  below,
                                  -below,
                                  above,
                                  (below + untouched) / 2.0 * (1.0 + 1e-12),
                                  0.5 * below,
                                  -0.0,
                                  std::nan (""),
                                  0.1,
                                  INFINITY,
                                  -INFINITY,
                                  0.2,
                                  -0.3 };
        auto input = signal;
        std::copy (std::begin (border), std::end (border), input.begin() + 700);
        std::copy (std::begin (border), std::end (border), input.begin() + 2001);

        for (const int blockSize : { 1, 7, 64, 512 })
        {
            SCOPED_TRACE (testing::Message() << law.ceiling << "/" << law.softness << ", blocks of " << blockSize);
            KestruneClipperProcessor shortcut, reference;
            reference.setUsesReferenceKernels (true);
            std::vector<double> outs[2] = { input, input };

            for (auto* clipper : { &shortcut, &reference })
            {
                prepare (*clipper, 48000.0f, blockSize);
                setLaw (*clipper, law.ceiling, law.softness, law.outputGain);
                auto& out = outs[clipper == &shortcut ? 0 : 1];

                for (int start = 0; start < length; start += blockSize)
                {
                    const int n = std::min (blockSize, length - start);
                    clipper->runMono (out.data() + start, out.data() + start, n);
                }
            }

            const auto sameBits = [] (const double* a, const double* b, int n)
            { return std::memcmp (a, b, sizeof (double) * (std::size_t) n) == 0; };
            const int shown = length - (length - 1) / blockSize * blockSize;
            EXPECT_TRUE (sameBits (outs[0].data(), outs[1].data(), length));
            EXPECT_TRUE (sameBits (shortcut.getGainBuffer(), reference.getGainBuffer(), shown));
            EXPECT_TRUE (sameBits (shortcut.getDryBuffer(), reference.getDryBuffer(), shown));
            EXPECT_TRUE (sameBits (shortcut.getClippedBuffer(), reference.getClippedBuffer(), shown));

            for (const auto& [a, b] :
                 { std::pair { &shortcut.getGainReductionFollower(), &reference.getGainReductionFollower() },
                   std::pair { &shortcut.getOutputFollower(), &reference.getOutputFollower() } })
            {
                EXPECT_TRUE (sameBits (&a->heldPeak, &b->heldPeak, 1));
                EXPECT_TRUE (sameBits (&a->meanSquare, &b->meanSquare, 1));
                EXPECT_TRUE (sameBits (&a->smoothedPeak, &b->smoothedPeak, 1));
            }
        }
    }
}

TEST (KestruneClipperProcessor, BlocksOfAnySizeEqualOneLongBlockWithoutAllocatingOrLocking)
{
    constexpr int length = 6000;
    const auto signal = kestrune::test::sineAndNoise (length, 96000.0, 220.0, 1.5, 0.3);

    for (const bool stereo : { false, true })
    {
        SCOPED_TRACE (stereo ? "stereo" : "mono");
        KestruneClipperProcessor whole, parts;
        prepare (whole, 96000.0f, length);
        prepare (parts, 96000.0f, 512);

        for (auto* clipper : { &whole, &parts })
            setLaw (*clipper, 5.0f / 6.0f, 0.5f, 0.3f);

        const auto one = kestrune::test::runInBlocks (whole, signal, { length }, stereo);
        const auto many = kestrune::test::runInBlocks (parts, signal, kestrune::test::mixedBlockSizes(), stereo);

        EXPECT_EQ (many.output.left, one.output.left);
        EXPECT_EQ (many.output.right, one.output.right);
        EXPECT_EQ (parts.getGainReductionFollower().smoothedPeak, whole.getGainReductionFollower().smoothedPeak);
        EXPECT_EQ (parts.getOutputFollower().heldPeak, whole.getOutputFollower().heldPeak);
        EXPECT_EQ (many.allocations, 0u);
        EXPECT_EQ (many.locks, 0u);
    }

    KestruneClipperProcessor clipper;
    prepare (clipper, 96000.0f, 512);
    std::vector<double> impulse (512, 0.0);
    impulse[100] = 0.5;
    clipper.runMono (impulse.data(), impulse.data(), 512);
    EXPECT_EQ (clipper.getLatency(), 0.0f);
    EXPECT_EQ (kestrune::test::peakIndex (impulse), 100);
}

// A parameter thread retuning the clipper while blocks run: each block is clipped by one whole law, the old or the
// new, never a mix of an old ceiling with a new knee. Run it under ThreadSanitizer too.
TEST (KestruneClipperProcessor, ParameterChangesOnAnotherThreadReachWholeBlocks)
{
    KestruneClipperProcessor clipper;
    prepare (clipper, 96000.0f, 64);

    // Law A: -12 dB ceiling, 24 dB knee; law B: -6 dB ceiling, hard; each parameter change publishes a whole law,
    // so the two in between (-12 dB hard, -6 dB with a 12 dB knee) occur as well. A sample at -12 dBFS comes out
    // at -15 dB under A and unchanged under the three others; a block may hold only one of them.
    const auto level = fromDb (-12.0);
    const double allowed[] = { fromDb (-15.0), level };

    std::atomic<bool> done { false };
    std::thread writer (
        [&]
        {
            for (int round = 0; round < 2000; ++round)
            {
                const bool a = round % 2 == 0;
                clipper.setParameterValue (1, a ? 2.0f / 3.0f : 5.0f / 6.0f);
                clipper.setParameterValue (2, a ? 1.0f : 0.0f);
            }

            done = true;
        });

    int mixedBlocks = 0, blocks = 0;
    std::vector<double> block (64);

    while (! done || blocks < 100)
    {
        std::fill (block.begin(), block.end(), level);
        clipper.runMono (block.data(), block.data(), 64);
        ++blocks;

        const bool whole = std::all_of (block.begin(), block.end(), [&] (double x) { return x == block[0]; });
        const bool known = std::any_of (std::begin (allowed), std::end (allowed),
                                        [&] (double y) { return std::abs (block[0] - y) < 1.0e-6; });

        if (! whole || ! known)
            ++mixedBlocks;
    }

    writer.join();
    EXPECT_EQ (mixedBlocks, 0) << blocks;
}
} // namespace
