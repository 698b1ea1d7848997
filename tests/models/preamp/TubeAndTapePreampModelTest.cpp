#include "models/preamp/TubeAndTapePreampModel.h"
#include "models/dynamics/MatchedBiquad.h"
#include "models/preamp/PreampEqFilter.h"
#include "models/preamp/TubeAndTapeStereoPair.h"

#include "../ModuleBlockChecks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <utility>
#include <vector>

namespace
{
using Sorvik::TriodeStage;
using Sorvik::TubeAndTapePreampModel;

namespace Index
{
constexpr int drive = 1, bass = 2, mids = 3, treble = 4, tubeMix = 5, tapeMix = 6, level = 7;
}

constexpr double rate = 96000.0;
constexpr double pi = 3.141592653589793;

TEST (TriodeParameters, LawsAtTheirKneesAndCutOff)
{
    const auto& grid = Sorvik::triodeGridCurrentLaw;
    EXPECT_EQ (grid.slopeAboveKnee, 2.0 * grid.coefficient * grid.kneeVoltage);
    EXPECT_EQ (grid.currentAtKnee, grid.coefficient * grid.kneeVoltage * grid.kneeVoltage);

    const auto atKnee = Sorvik::triodeGridCurrent (grid, 5.0);
    EXPECT_EQ (atKnee.current, 0.005380367778555568);
    EXPECT_EQ (atKnee.slope, 0.002152147111422227);
    const auto below = Sorvik::triodeGridCurrent (grid, std::nextafter (5.0, 0.0));
    EXPECT_LT (below.current, atKnee.current);
    EXPECT_NEAR (below.slope, atKnee.slope, 1.0e-15);

    for (const auto vgk : { 0.0, -1.0 })
    {
        const auto off = Sorvik::triodeGridCurrent (grid, vgk);
        EXPECT_EQ (off.current, 0.0);
        EXPECT_EQ (off.slope, 0.0);
    }

    const auto& plate = Sorvik::triodePlateCurrentLaw;
    EXPECT_EQ (plate.perveance, std::nextafter (1.6743249e-06, 1.0));
    EXPECT_EQ (Sorvik::triodePlateCurrent (plate, -1.0, 0.0).current, 0.0);                                 // Vpk = 0
    EXPECT_EQ (Sorvik::triodePlateCurrent (plate, -2.0, 100.0 - 14.645 + 158.669968 - 100.0).current, 0.0); // u = 0
    EXPECT_EQ (Sorvik::triodePlateCurrent (plate, -5.0, 100.0).current, 0.0);                               // u < 0

    // Both stages of a model carry the one tube, field by field.
    TubeAndTapePreampModel model (96000.0f);

    for (int s = 0; s < 2; ++s)
        EXPECT_EQ (
            std::memcmp (&model.getTubeStage (s).tube, &Sorvik::triodeParameters, sizeof (Sorvik::TriodeParameters)),
            0);
}

// The rest states are the stages' operating points: the plate current the law gives there is the current through
// the plate resistor and through the cathode resistor (stage 1: about 0.546 mA). The slopes of the plate current
// match finite differences of the current.
TEST (TriodeParameters, RestStatesAreOperatingPointsOfThePlateCurrentLaw)
{
    TubeAndTapePreampModel model (96000.0f);

    for (int s = 0; s < 2; ++s)
    {
        const auto& stage = model.getTubeStage (s);
        const auto& c = stage.circuit;
        const auto ip = Sorvik::triodePlateCurrent (stage.tube.plateCurrent, c.restVg - c.restVk, c.restVp - c.restVk);
        EXPECT_NEAR (ip.current, (c.supply - c.restVp) / c.rp, 1.0e-9) << s;
        EXPECT_NEAR (ip.current, c.restVk / c.rk, 1.0e-9) << s;

        if (s == 0)
        {
            EXPECT_NEAR (ip.current * 1000.0, 0.546, 0.001);
        }

        const double vgk = -1.0, vpk = 130.0, h = 1.0e-6;
        const auto centre = Sorvik::triodePlateCurrent (stage.tube.plateCurrent, vgk, vpk);
        const auto dg = (Sorvik::triodePlateCurrent (stage.tube.plateCurrent, vgk + h, vpk).current
                         - Sorvik::triodePlateCurrent (stage.tube.plateCurrent, vgk - h, vpk).current)
                        / (2.0 * h);
        const auto dp = (Sorvik::triodePlateCurrent (stage.tube.plateCurrent, vgk, vpk + h).current
                         - Sorvik::triodePlateCurrent (stage.tube.plateCurrent, vgk, vpk - h).current)
                        / (2.0 * h);
        EXPECT_NEAR (centre.slopeGrid, dg, 1.0e-9);
        EXPECT_NEAR (centre.slopePlate, dp, 1.0e-9);
    }
}

TEST (TubeAndTapePreamp, SaturationCurveAndLowPassCorner)
{
    EXPECT_DOUBLE_EQ (TubeAndTapePreampModel::saturate (1.0), 0.36 / 0.4);
    EXPECT_DOUBLE_EQ (TubeAndTapePreampModel::saturate (-1.0), -0.351975 / 0.39);
    EXPECT_EQ (TubeAndTapePreampModel::saturate (0.5), 0.5);
    EXPECT_EQ (TubeAndTapePreampModel::saturate (-0.805), -0.805);
    EXPECT_NEAR (TubeAndTapePreampModel::saturate (0.8 + 1.0e-9), 0.8, 1.0e-8);
    EXPECT_NEAR (TubeAndTapePreampModel::saturate (-0.805 - 1.0e-9), -0.805, 1.0e-8);
    EXPECT_GT (TubeAndTapePreampModel::saturate (1000.0), 0.99);
    EXPECT_LT (TubeAndTapePreampModel::saturate (-1000.0), -0.99);

    TubeAndTapePreampModel model (48000.0f);
    EXPECT_NEAR (model.getTapeLowPassCoefficient(), 0.7236037, 1.0e-7);
    model.setSampleRate (96000.0f);
    EXPECT_NEAR (model.getTapeLowPassCoefficient(), 0.5669115, 1.0e-7);
    model.setSampleRate (48000.0f);
    EXPECT_NEAR (model.getTapeLowPassCoefficient(), 0.7236037, 1.0e-6);
}

std::unique_ptr<TubeAndTapePreampModel> makePreamp (std::initializer_list<std::pair<int, float>> values)
{
    auto model = std::make_unique<TubeAndTapePreampModel> (96000.0f);
    model->setSampleRate (static_cast<float> (rate));
    model->setMaximumBlockSize (9600);

    for (const auto& [index, value] : values)
        model->setParameterValue (index, value);

    return model;
}

std::vector<double> sine (double frequency, double amplitude, int length)
{
    std::vector<double> signal (static_cast<std::size_t> (length));

    for (int i = 0; i < length; ++i)
        signal[static_cast<std::size_t> (i)] = amplitude * std::sin (2.0 * pi * frequency * i / rate);

    return signal;
}

/** Seeded Gaussian noise of the given standard deviation. */
std::vector<double> noise (double deviation, int length, unsigned seed)
{
    std::mt19937 random (seed);
    std::normal_distribution<double> gaussian;
    std::vector<double> signal (static_cast<std::size_t> (length));

    for (auto& x : signal)
        x = deviation * gaussian (random);

    return signal;
}

/** An exponential sweep from 20 Hz to 20 kHz over the length. */
std::vector<double> sweep (double amplitude, int length)
{
    std::vector<double> signal (static_cast<std::size_t> (length));
    const auto span = length / rate;

    for (int i = 0; i < length; ++i)
        signal[static_cast<std::size_t> (i)] =
            amplitude
            * std::sin (2.0 * pi * 20.0 * span / std::log (1000.0) * (std::pow (1000.0, i / rate / span) - 1.0));

    return signal;
}

// The two paths against their parts run in the test: "Tape Mix" 1 with "Tube Mix" 0 is the EQ, the three sections
// and the low-pass (the signal stays inside the curve's linear part); "Tape Mix" 0 is the two stages alone with
// their gains; "Mids" changes nothing.
TEST (TubeAndTapePreamp, PathsMatchTheirStages)
{
    const auto input = sine (440.0, 0.3, 9600);

    Sorvik::PreampEqFilter eq;
    eq.setSampleRate (static_cast<float> (rate));
    eq.setParameter (Sorvik::PreampEqFilter::level, true, 0.4f);
    Sorvik::MatchedBiquad sections[3];
    const Sorvik::MatchedBiquadType types[3] { Sorvik::MatchedBiquadType::HighPass, Sorvik::MatchedBiquadType::Peak,
                                               Sorvik::MatchedBiquadType::Peak };
    const float frequencies[3] { 22.0f, 75.0f, 22.0f }, qs[3] { 1.4f, 1.2f, 1.0f },
        gains[3] { 1.0f, 0.94406086f, 1.0471286f }, outputs[3] { 1.5488166f, 1.0f, 1.0f };

    for (int s = 0; s < 3; ++s)
    {
        sections[s].type = types[s];
        sections[s].frequency = frequencies[s];
        sections[s].q = qs[s];
        sections[s].gain = gains[s];
        sections[s].outputGain = outputs[s];
        sections[s].sampleRate = static_cast<float> (rate);
        Sorvik::computeMatchedBiquad (sections[s]);
    }

    const auto w = 2.0 * pi * 20000.0 / rate;
    const auto alpha = w / (w + 1.0);
    TubeAndTapePreampModel stages (96000.0f);
    auto stage1 = stages.getTubeStage (0);
    auto stage2 = stages.getTubeStage (1);

    auto tapeOnly = input;
    makePreamp ({ { Index::tubeMix, 0.0f }, { Index::tapeMix, 1.0f } })
        ->runMono (tapeOnly.data(), tapeOnly.data(), 9600);
    auto tubeOnly = input;
    makePreamp ({ { Index::tapeMix, 0.0f } })->runMono (tubeOnly.data(), tubeOnly.data(), 9600);
    double y = 0.0, largest = 0.0;

    for (std::size_t i = 0; i < input.size(); ++i)
    {
        const auto driven = eq.processSample (input[i]);
        auto tape = driven;

        for (auto& section : sections)
            tape = Sorvik::tickMatchedBiquad (section, tape);

        ASSERT_LT (std::abs (tape), 0.8);
        y = alpha * tape + (1.0 - alpha) * y;
        ASSERT_NEAR (tapeOnly[i], y, 1.0e-12) << i;

        const auto tube = stage2.process (stage1.process (driven) * 0.0468) * 0.021363 * 0.5;
        ASSERT_NEAR (tubeOnly[i], tube, 1.0e-12) << i;
        largest = std::max (largest, std::abs (tube));
    }

    // The tube path carries the signal (two inverting stages, in phase again).
    EXPECT_GT (largest, 0.05);

    auto midsLow = input, midsHigh = input;
    makePreamp ({ { Index::mids, 0.0f } })->runMono (midsLow.data(), midsLow.data(), 9600);
    makePreamp ({ { Index::mids, 1.0f } })->runMono (midsHigh.data(), midsHigh.data(), 9600);
    EXPECT_EQ (midsLow, midsHigh);

    // Silence keeps the tube path at rest: nothing but the rest states' picovolts comes out.
    std::vector<double> silence (9600, 0.0);
    makePreamp ({ { Index::tapeMix, 0.0f } })->runMono (silence.data(), silence.data(), 9600);

    for (const auto x : silence)
        ASSERT_LT (std::abs (x), 1.0e-9);
}

// At +36 dB drive the stages saturate hard, yet every sample converges within the iteration cap and stays finite;
// the harmonics rise with the drive.
TEST (TubeAndTapePreamp, HardDriveConvergesAndSaturates)
{
    auto thirdHarmonicRatio = [] (float drive)
    {
        auto model = makePreamp ({ { Index::drive, drive }, { Index::tapeMix, 0.0f }, { Index::tubeMix, 1.0f } });
        auto signal = sine (1000.0, 0.5, 9600);
        model->runMono (signal.data(), signal.data(), 9600);
        double fundamental[2] {}, third[2] {};

        for (std::size_t i = 4800; i < signal.size(); ++i)
        {
            EXPECT_TRUE (std::isfinite (signal[i]));
            const auto t = 2.0 * pi * static_cast<double> (i) / rate;
            fundamental[0] += signal[i] * std::cos (1000.0 * t);
            fundamental[1] += signal[i] * std::sin (1000.0 * t);
            third[0] += signal[i] * std::cos (3000.0 * t);
            third[1] += signal[i] * std::sin (3000.0 * t);
        }

        EXPECT_LT (model->getTubeStage (0).mostIterations, TriodeStage::maximumIterations);
        EXPECT_LT (model->getTubeStage (1).mostIterations, TriodeStage::maximumIterations);
        return std::hypot (third[0], third[1]) / std::hypot (fundamental[0], fundamental[1]);
    };

    const auto clean = thirdHarmonicRatio (0.3f);
    const auto driven = thirdHarmonicRatio (1.0f);
    EXPECT_LT (clean, 0.01);
    EXPECT_GT (driven, 0.05);
}

// The stages of a block run interleaved (the first one sample ahead of the second); blocks of one sample run them
// strictly one after the other, as a plain per-sample loop does. The arithmetic is the same, so the two orders must
// agree bit for bit on every signal, from quiet to +36 dB drive where the solves take the most steps.
TEST (TubeAndTapePreamp, InterleavedStagesEqualThePerSampleOrderExactly)
{
    constexpr int length = 6000;
    const std::vector<double> signals[] { sine (100.0, 0.05, length), sine (1000.0, 0.5, length),
                                          sine (5000.0, 2.0, length), sweep (0.8, length), noise (0.5, length, 1234) };

    for (const auto drive : { 0.5f, 0.75f, 1.0f })
    {
        for (std::size_t s = 0; s < std::size (signals); ++s)
        {
            const std::initializer_list<std::pair<int, float>> settings { { Index::drive, drive },
                                                                          { Index::tubeMix, 0.8f },
                                                                          { Index::tapeMix, 0.6f } };
            auto whole = signals[s], single = signals[s];
            auto wholeModel = makePreamp (settings), singleModel = makePreamp (settings);

            for (int start = 0; start < length; start += 512)
                wholeModel->runMono (whole.data() + start, whole.data() + start, std::min (512, length - start));

            for (int i = 0; i < length; ++i)
                singleModel->runMono (single.data() + i, single.data() + i, 1);

            for (int i = 0; i < length; ++i)
                ASSERT_EQ (whole[static_cast<std::size_t> (i)], single[static_cast<std::size_t> (i)])
                    << "drive " << drive << ", signal " << s << ", sample " << i;

            EXPECT_EQ (wholeModel->getTubeStage (0).totalIterations, singleModel->getTubeStage (0).totalIterations);
            EXPECT_EQ (wholeModel->getTubeStage (1).mostIterations, singleModel->getTubeStage (1).mostIterations);
        }
    }
}

// The model's stages run in vector lanes; each lane must do the plain `TriodeStage::process` arithmetic exactly. With
// "Tape Mix" 0, "Tube Mix" 1 and 0 dB drive and level the model's output is the plain chain's times the tube gain,
// so it is compared bit for bit, loud enough (the input itself up to +36 dB) for the solves to take their most steps.
TEST (TubeAndTapePreamp, StagesInTheModelEqualPlainPerSampleSolvesExactly)
{
    constexpr int length = 6000;
    for (const auto loudness : { 1.0, 8.0, 63.09573444801933 })
        for (const auto& signal : { sine (1000.0, 0.5, length), sine (90.0, 2.0, length), noise (0.5, length, 77) })
        {
            auto input = signal;

            for (auto& x : input)
                x *= loudness;

            auto model = makePreamp ({ { Index::tubeMix, 1.0f }, { Index::tapeMix, 0.0f } });
            auto output = input;
            model->runMono (output.data(), output.data(), length);

            Sorvik::PreampEqFilter eq;
            eq.setSampleRate (static_cast<float> (rate));
            eq.setParameter (Sorvik::PreampEqFilter::level, true, 0.4f);
            TubeAndTapePreampModel fresh (96000.0f);
            auto stage1 = fresh.getTubeStage (0);
            auto stage2 = fresh.getTubeStage (1);

            for (int i = 0; i < length; ++i)
            {
                const auto tube = stage2.process (stage1.process (eq.processSample (input[(std::size_t) i])) * 0.0468);
                ASSERT_EQ (output[(std::size_t) i], tube * 0.021363) << loudness << " " << i;
            }

            EXPECT_EQ (model->getTubeStage (0).totalIterations, stage1.totalIterations);
            EXPECT_EQ (model->getTubeStage (1).totalIterations, stage2.totalIterations);
            EXPECT_EQ (model->getTubeStage (1).mostIterations, stage2.mostIterations);
        }
}

std::unique_ptr<Sorvik::TubeAndTapeStereoPair> makeStereoPair (std::initializer_list<std::pair<int, float>> values,
                                                               bool wideVectors = true, bool referenceKernels = false)
{
    auto pair = std::make_unique<Sorvik::TubeAndTapeStereoPair> (96000.0f);
    pair->setSampleRate (static_cast<float> (rate));
    pair->setMaximumBlockSize (9600);
    pair->setUsesWideVectors (wideVectors);
    pair->setUsesReferenceKernels (referenceKernels);

    for (const auto& [index, value] : values)
        pair->setParameterValue (index, value);

    return pair;
}

const TubeAndTapePreampModel& sideOf (const Sorvik::TubeAndTapeStereoPair& pair, int channel)
{
    return static_cast<const TubeAndTapePreampModel&> (channel == 0 ? pair.getLeft() : pair.getRight());
}

// The stereo pair's exact kernels solve both channels' stages in the lanes of one vector (256-bit where the CPU has
// AVX2, two SSE2 vectors otherwise), and the pair runs both tape paths in the lanes of SSE2 registers; each lane does
// its channel's own arithmetic, so the pair must equal two mono models bit for bit, with different signals in the two
// channels (each lane converging in its own number of steps, saturating on its own side of the curve), blocks that cut
// the runs anywhere, the tape path heard alone, and signals small enough for the tape path's flush of tiny values.
TEST (TubeAndTapePreamp, StereoPairEqualsTwoMonoModelsExactly)
{
    constexpr int length = 4000;
    auto withGap = sweep (2.0, length);
    withGap[100] = std::numeric_limits<double>::quiet_NaN();
    withGap[101] = std::numeric_limits<double>::infinity();
    const std::vector<double> lefts[] { sweep (1.5, length), sine (1000.0, 0.5, length), sine (60.0, 3.0, length),
                                        sine (440.0, 1.0e-29, length), withGap };
    const std::vector<double> rights[] { noise (0.7, length, 99), sine (1000.0, 0.5, length),
                                         sine (7000.0, 0.02, length), noise (1.0e-31, length, 5),
                                         noise (2.0, length, 7) };
    struct Voicing
    {
        float tubeMix, tapeMix, bass, treble;
    };
    const Voicing voicings[] { { 0.9f, 0.4f, 0.5f, 0.5f }, { 0.0f, 1.0f, 0.8f, 0.3f } };

    for (const bool wide : { true, false })
        for (const auto drive : { 0.5f, 0.8f, 1.0f })
            for (const int blockSize : { 512, 64, 7, 1 })
                for (std::size_t s = 0; s < std::size (lefts); ++s)
                    for (const auto& [tubeMix, tapeMix, bass, treble] : voicings)
                    {
                        const std::initializer_list<std::pair<int, float>> settings { { Index::drive, drive },
                                                                                      { Index::tubeMix, tubeMix },
                                                                                      { Index::tapeMix, tapeMix },
                                                                                      { Index::bass, bass },
                                                                                      { Index::treble, treble } };
                        auto pair = makeStereoPair (settings, wide, true);
                        auto leftModel = makePreamp (settings), rightModel = makePreamp (settings);
                        auto left = lefts[s], right = rights[s], expectedLeft = lefts[s], expectedRight = rights[s];
                        const auto runInBlocks =
                            [&] (Sorvik::TubeAndTapeStereoPair& p, std::vector<double>& l, std::vector<double>& r)
                        {
                            for (int start = 0; start < length; start += blockSize)
                                p.runStereo (l.data() + start, r.data() + start, l.data() + start, r.data() + start,
                                             std::min (blockSize, length - start));
                        };

                        runInBlocks (*pair, left, right);
                        leftModel->runMono (expectedLeft.data(), expectedLeft.data(), length);
                        rightModel->runMono (expectedRight.data(), expectedRight.data(), length);
                        ASSERT_EQ (left, expectedLeft)
                            << wide << " " << drive << " " << blockSize << " " << s << " " << tapeMix;
                        ASSERT_EQ (right, expectedRight)
                            << wide << " " << drive << " " << blockSize << " " << s << " " << tapeMix;

                        // The reformulated stages' pair takes the tape path sample by sample into the stages' loop;
                        // heard alone, it is still each channel's own tape path, bit for bit.
                        if (wide && tubeMix == 0.0f && TubeAndTapePreampModel::cpuHasFusedMultiplyAdd())
                        {
                            auto reformulated = makeStereoPair (settings);
                            auto reformulatedLeft = lefts[s], reformulatedRight = rights[s];
                            runInBlocks (*reformulated, reformulatedLeft, reformulatedRight);
                            ASSERT_EQ (reformulatedLeft, expectedLeft) << drive << " " << blockSize << " " << s;
                            ASSERT_EQ (reformulatedRight, expectedRight) << drive << " " << blockSize << " " << s;
                        }

                        for (int stage = 0; stage < 2; ++stage)
                            for (const auto* model : { leftModel.get(), rightModel.get() })
                            {
                                const auto& expected = model->getTubeStage (stage);
                                const auto& ours =
                                    sideOf (*pair, model == leftModel.get() ? 0 : 1).getTubeStage (stage);
                                EXPECT_EQ (ours.totalIterations, expected.totalIterations);
                                EXPECT_EQ (ours.mostIterations, expected.mostIterations);
                                EXPECT_EQ (ours.lastIterations, expected.lastIterations);
                            }
                    }

    // Models that do not process (here bypassed by "Status") run through their own entries.
    auto bypassed = makeStereoPair ({ { 0, 0.0f }, { Index::drive, 1.0f } });
    auto left = lefts[0], right = rights[0];
    bypassed->runStereo (left.data(), right.data(), left.data(), right.data(), length);
    EXPECT_EQ (left, lefts[0]);
    EXPECT_EQ (right, rights[0]);
}

/** The pair's output over a whole signal pair, run in blocks of `blockSize`. */
std::pair<std::vector<double>, std::vector<double>>
runPair (Sorvik::TubeAndTapeStereoPair& pair, std::vector<double> left, std::vector<double> right, int blockSize)
{
    const auto length = static_cast<int> (left.size());

    for (int start = 0; start < length; start += blockSize)
        pair.runStereo (left.data() + start, right.data() + start, left.data() + start, right.data() + start,
                        std::min (blockSize, length - start));

    return { std::move (left), std::move (right) };
}

double largestDifference (const std::vector<double>& a, const std::vector<double>& b)
{
    double largest = 0.0;

    for (std::size_t i = 0; i < a.size(); ++i)
        largest = std::max (largest, std::abs (a[i] - b[i]));

    return largest;
}

double peakOf (const std::vector<double>& a)
{
    double peak = 0.0;

    for (const auto x : a)
        peak = std::max (peak, std::abs (x));

    return peak;
}

// The reformulated stage lanes (the default where the CPU has FMA) against the exact ones, side by side on the same
// signals. Where the solve is well-conditioned (sines, a sweep, noise at 0 and +18 dB; sines and the sweep at
// +36 dB) they agree within 1e-9 of the peak. Dense noise at +36 dB drives the stages where the equations have
// several solutions and the rounding of the start decides which one Newton lands on: there the exact solver itself
// moves by O(1) when one input sample moves by one ulp, and the reformulated one may differ from it by no more.
TEST (TubeAndTapePreamp, ReformulatedStagesMatchTheExactOnesWithinTheSolversAccuracy)
{
    if (! TubeAndTapePreampModel::cpuHasFusedMultiplyAdd())
        GTEST_SKIP() << "the reformulated lanes need AVX2 and FMA";

    constexpr int length = 6000;
    struct SignalPair
    {
        std::vector<double> left, right;
        bool denseNoise;
    };
    const SignalPair signals[] { { sine (1000.0, 0.5, length), sine (90.0, 2.0, length), false },
                                 { sweep (0.8, length), sine (5000.0, 1.5, length), false },
                                 { noise (0.5, length, 99), noise (0.3, length, 7), true } };

    for (const auto drive : { 0.5f, 0.75f, 1.0f })
        for (const auto& [left, right, denseNoise] : signals)
        {
            const std::initializer_list<std::pair<int, float>> settings { { Index::drive, drive },
                                                                          { Index::tubeMix, 1.0f },
                                                                          { Index::tapeMix, 0.0f } };
            const auto exact = runPair (*makeStereoPair (settings, true, true), left, right, 512);
            const auto peak = std::max (peakOf (exact.first), peakOf (exact.second));

            auto pair = makeStereoPair (settings);
            ASSERT_EQ (pair->getStageKernel(), TubeAndTapePreampModel::StageKernel::reformulatedWide);
            const auto ours = runPair (*pair, left, right, 512);

            for (const int blockSize : { 64, 7, 1 })
            {
                auto cut = makeStereoPair (settings);
                EXPECT_EQ (runPair (*cut, left, right, blockSize), ours) << drive << " " << blockSize;
            }

            const auto difference =
                std::max (largestDifference (ours.first, exact.first), largestDifference (ours.second, exact.second));

            const auto withinAccuracy = difference <= 1.0e-9 * peak;

            if (withinAccuracy || ! (denseNoise && drive == 1.0f))
            {
                EXPECT_TRUE (withinAccuracy) << "drive " << drive << ": " << difference / peak << " of the peak";
                continue;
            }

            // Where the two first part, the exact solver is itself that sensitive: moving one input sample of the
            // few before by one ulp changes its output by at least as much.
            int parting = 0;

            while (std::abs (ours.first[(std::size_t) parting] - exact.first[(std::size_t) parting]) <= 1.0e-9 * peak
                   && std::abs (ours.second[(std::size_t) parting] - exact.second[(std::size_t) parting])
                          <= 1.0e-9 * peak)
                ++parting;

            double sensitivity = 0.0;

            for (int at = std::max (0, parting - 40); at <= parting; ++at)
            {
                auto nudgedLeft = left, nudgedRight = right;
                nudgedLeft[(std::size_t) at] = std::nextafter (nudgedLeft[(std::size_t) at], 10.0);
                nudgedRight[(std::size_t) at] = std::nextafter (nudgedRight[(std::size_t) at], 10.0);
                const auto nudged = runPair (*makeStereoPair (settings, true, true), nudgedLeft, nudgedRight, 512);
                sensitivity = std::max ({ sensitivity, largestDifference (exact.first, nudged.first),
                                          largestDifference (exact.second, nudged.second) });
            }

            EXPECT_LE (difference, sensitivity) << "parting at sample " << parting;
        }
}

TEST (TubeAndTapePreamp, StereoPairsBlockSizeDoesNotChangeTheOutputAndProcessingNeitherAllocatesNorLocks)
{
    // The default kernel (reformulated where the CPU has FMA), the exact 256-bit one and the exact SSE2 one.
    for (const auto& [wide, reference] :
         { std::pair { true, false }, std::pair { true, true }, std::pair { false, true } })
        ModuleBlockChecks::expectBlockSizeIndependentAndRealTimeSafe (
            [wide = wide, reference = reference] {
                return makeStereoPair ({ { Index::drive, 0.9f }, { Index::bass, 0.7f } }, wide, reference);
            },
            ModuleBlockChecks::burstSignal (4000, rate));
}

TEST (TubeAndTapePreamp, BlockSizeDoesNotChangeTheOutputAndProcessingNeitherAllocatesNorLocks)
{
    ModuleBlockChecks::expectBlockSizeIndependentAndRealTimeSafe (
        [] {
            return makePreamp ({ { Index::drive, 0.8f }, { Index::bass, 0.7f }, { Index::treble, 0.2f } });
        },
        ModuleBlockChecks::burstSignal (4000, rate));
}
} // namespace

namespace
{
// A reset returns every stage to its rest state: what follows does not depend on what came before.
TEST (TubeAndTapePreamp, ResetForgetsThePast)
{
    const auto loud = sine (220.0, 4.0, 4096);
    auto used = makePreamp ({});
    auto history = sine (330.0, 2.0, 4096);
    used->runMono (history.data(), history.data(), 4096);
    used->reset();

    auto fresh = makePreamp ({});
    auto a = loud, b = loud;
    used->runMono (a.data(), a.data(), 4096);
    fresh->runMono (b.data(), b.data(), 4096);
    EXPECT_EQ (a, b);
}
} // namespace
