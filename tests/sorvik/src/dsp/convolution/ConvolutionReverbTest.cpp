#include "dsp/convolution/ConvolutionReverb.h"

#include "AllocationCounter.h"
#include "sorvik/src/dsp/filters/FilterMeasurement.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <numbers>
#include <random>
#include <thread>
#include <vector>

namespace
{
using Reverb = Sorvik::ConvolutionReverb<float, Sorvik::InstructionSet::Vector128>;
using Sorvik::BiquadDesign;

constexpr double wetMakeUp = 100.0;

std::unique_ptr<Reverb> preparedReverb (float rate, int blockSize = 512)
{
    auto reverb = std::make_unique<Reverb>();
    reverb->setSampleRate (rate);
    reverb->setMaximumBlockSize (blockSize);
    reverb->reset();
    return reverb;
}

enum class Layout
{
    Mono,
    MonoToStereo,
    Stereo
};

const char* name (Layout layout)
{
    return layout == Layout::Mono ? "mono" : layout == Layout::MonoToStereo ? "mono to stereo" : "stereo";
}

struct Stereo
{
    std::vector<float> left, right;
};

/** Runs the inputs through the layout's entry in calls of `block` samples (a mono output lands in `left`);
    `between (call)` runs before each call, outside the count of heap operations made by the calls. */
Stereo render (Reverb& reverb, Layout layout, const std::vector<float>& inL, const std::vector<float>& inR, int block,
               const std::function<void (int)>& between = {}, std::size_t* heapOperations = nullptr)
{
    const auto length = (int) inL.size();
    Stereo out { std::vector<float> (inL.size()), std::vector<float> (inL.size()) };

    for (int start = 0, call = 0; start < length; start += block, ++call)
    {
        if (between)
            between (call);

        const auto n = std::min (block, length - start);
        const auto* l = inL.data() + start;
        const auto* r = inR.data() + start;
        auto* outL = out.left.data() + start;
        auto* outR = out.right.data() + start;

        kestrune::test::AllocationCounter counter;

        if (layout == Layout::Mono)
            reverb.runMono (l, outL, n);
        else if (layout == Layout::MonoToStereo)
            reverb.runMonoToStereo (l, outL, outR, n);
        else
            reverb.runStereo (l, r, outL, outR, n);

        if (heapOperations != nullptr)
            *heapOperations += counter.total();
    }

    return out;
}

std::vector<float> impulseAt (int position, int length, float height = 1.0f)
{
    std::vector<float> x ((std::size_t) length);
    x[(std::size_t) position] = height;
    return x;
}

/** Seeded noise with an exponential decay to −60 dB over the length: an impulse response of our own making. */
std::vector<float> decayingNoise (int length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    std::vector<float> x ((std::size_t) length);

    for (int i = 0; i < length; ++i)
        x[(std::size_t) i] = distribution (generator) * (float) std::exp (-6.9 * i / length);

    return x;
}

std::vector<float> noise (int length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-0.5f, 0.5f);
    std::vector<float> x ((std::size_t) length);

    for (auto& sample : x)
        sample = distribution (generator);

    return x;
}

std::vector<double> scaled (const std::vector<float>& x, double factor)
{
    std::vector<double> y (x.size());

    for (std::size_t i = 0; i < x.size(); ++i)
        y[i] = x[i] * factor;

    return y;
}

/** The default normalisation: every channel by 1 / (sum of the left channel's absolute values). */
double normalisation (const std::vector<float>& left)
{
    double sum = 0.0;

    for (auto sample : left)
        sum += std::abs ((double) sample);

    return 1.0 / sum;
}

/** y[n] = sum h[k] x[n − k] over the length of x. */
std::vector<double> convolve (const std::vector<double>& x, const std::vector<double>& h)
{
    std::vector<double> y (x.size());

    for (std::size_t k = 0; k < h.size(); ++k)
    {
        if (h[k] == 0.0)
            continue;

        for (std::size_t n = k; n < x.size(); ++n)
            y[n] += h[k] * x[n - k];
    }

    return y;
}

/** The wet path after the convolution: the two wet filters, the modulated delay (its line holds 45 samples at
    44100 Hz, carried to other rates as a duration, and reads one sample short of that) and the wet gain. */
std::vector<double> afterConvolution (const std::vector<double>& convolved, const Reverb& reverb, int channel,
                                      double wetGain)
{
    std::vector<double> y = convolved;

    for (const auto* design : { &reverb.getHighPassDesign (channel), &reverb.getLowPassDesign (channel) })
    {
        double x1 = 0, x2 = 0, y1 = 0, y2 = 0;

        for (auto& sample : y)
        {
            const double out =
                design->b0 * sample + design->b1 * x1 + design->b2 * x2 - design->a1 * y1 - design->a2 * y2;
            x2 = x1;
            x1 = sample;
            y2 = y1;
            y1 = out;
            sample = out;
        }
    }

    const int delay = Sorvik::DelayLine<float>::rescaledDelay (45, 44100.0f, reverb.getSampleRate()) - 1;
    std::vector<double> delayed (y.size());

    for (std::size_t n = (std::size_t) delay; n < y.size(); ++n)
        delayed[n] = y[n - (std::size_t) delay] * wetGain;

    return delayed;
}

/** Compares sample by sample, within a tolerance relative to the expected signal's peak. */
void expectMatches (const std::vector<float>& actual, const std::vector<double>& expected, double relativeTolerance,
                    const std::string& what)
{
    double peak = 0.0;

    for (auto sample : expected)
        peak = std::max (peak, std::abs (sample));

    const double tolerance = relativeTolerance * std::max (peak, 1.0e-3);
    int mismatches = 0;
    int first = -1;

    for (std::size_t n = 0; n < expected.size(); ++n)
    {
        if (std::abs ((double) actual[n] - expected[n]) > tolerance)
        {
            if (first < 0)
                first = (int) n;

            ++mismatches;
        }
    }

    EXPECT_EQ (mismatches, 0) << what << ": first at sample " << first << ", got "
                              << (first >= 0 ? actual[(std::size_t) first] : 0.0f) << ", expected "
                              << (first >= 0 ? expected[(std::size_t) first] : 0.0) << " (tolerance " << tolerance
                              << ")";
}

/** H(e^jw) of a biquad design. */
std::complex<double> response (const BiquadDesign& d, double w)
{
    const auto z1 = std::polar (1.0, -w);
    const auto z2 = z1 * z1;
    return (d.b0 + d.b1 * z1 + d.b2 * z2) / (1.0 + d.a1 * z1 + d.a2 * z2);
}

std::vector<float> sine (double frequency, double rate, int length)
{
    std::vector<float> x ((std::size_t) length);

    for (int n = 0; n < length; ++n)
        x[(std::size_t) n] = (float) std::sin (2.0 * std::numbers::pi * frequency / rate * n);

    return x;
}

//==============================================================================
TEST (ConvolutionReverb, DefaultImpulseResponseIsTheDryImpulseAndTheFilteredDelayedUnitKernel)
{
    // Defaults: dry 1, wet 0.5 × 100 on the unit kernel, which the normaliser leaves at 1; the wet impulse comes
    // through the 10 Hz high-pass and 22 kHz low-pass, 44 samples late at 44100 Hz (the modulated delay).
    struct Case
    {
        float rate;
        int wetDelay;
    };
    const Case cases[] = { { 44100.0f, 44 }, { 48000.0f, 48 }, { 96000.0f, 97 } };

    for (const auto& c : cases)
    {
        auto reverb = preparedReverb (c.rate);
        const auto input = impulseAt (0, 8192);
        const auto out = render (*reverb, Layout::Mono, input, input, 512).left;

        auto expected = afterConvolution (scaled (input, 1.0), *reverb, 0, 0.5 * wetMakeUp);
        expected[0] += 1.0;
        expectMatches (out, expected, 1e-5, "impulse response at " + std::to_string ((int) c.rate));

        EXPECT_FLOAT_EQ (out[0], 1.0f) << c.rate;

        for (int n = 1; n < c.wetDelay; ++n)
            ASSERT_EQ (out[(std::size_t) n], 0.0f) << c.rate << " Hz, sample " << n;

        const auto& hp = reverb->getHighPassDesign (0);
        const auto& lp = reverb->getLowPassDesign (0);
        EXPECT_NEAR (out[(std::size_t) c.wetDelay], 50.0 * hp.b0 * lp.b0, 1e-4) << c.rate;
    }
}

TEST (ConvolutionReverb, PreDelayChangeFadesLinearlyOverTenMilliseconds)
{
    // 100 ms to 200 ms on a 1125 Hz sine, dry off: the wet path before the convolution is (1 − w) of the old tap
    // plus w of the new, w rising linearly over the fade length; the rest of the path is linear and follows.
    struct Case
    {
        float rate;
        int expectedFadeLength;
    };
    const Case cases[] = { { 44100.0f, 441 }, { 48000.0f, 480 }, { 96000.0f, 960 } };

    for (const auto& c : cases)
    {
        constexpr int block = 256;
        auto reverb = preparedReverb (c.rate, block);
        reverb->setDryLevel (0.0f);
        reverb->setPreDelay (100.0f);

        const int changeCall = (int) (0.3 * c.rate) / block;
        const int changeAt = changeCall * block;
        const int length = changeAt + (int) (0.25 * c.rate);
        const auto input = sine (1125.0, c.rate, length);
        const auto out = render (*reverb, Layout::Mono, input, input, block,
                                 [&] (int call)
                                 {
                                     if (call == changeCall)
                                         reverb->setPreDelay (200.0f);
                                 })
                             .left;

        // The interpolated tap of a delay of D samples plays the sample D − 1 old. The first call fades in from
        // the constructed 1000 ms tap, which has nothing to play yet.
        const int initialTap = (int) std::lround (1.0 * c.rate) - 1;
        const int oldTap = (int) std::lround (0.1 * c.rate) - 1;
        const int newTap = (int) std::lround (0.2 * c.rate) - 1;
        auto tapped = [&] (int n, int tap) { return n - tap >= 0 ? (double) input[(std::size_t) (n - tap)] : 0.0; };
        std::vector<double> preDelayed ((std::size_t) length);

        for (int n = 0; n < length; ++n)
        {
            const bool secondFade = n >= changeAt;
            const int k = secondFade ? n - changeAt : n;
            const double w = std::min ((double) k / c.expectedFadeLength, 1.0);
            preDelayed[(std::size_t) n] = secondFade ? (1.0 - w) * tapped (n, oldTap) + w * tapped (n, newTap)
                                                     : (1.0 - w) * tapped (n, initialTap) + w * tapped (n, oldTap);
        }

        const auto expected = afterConvolution (preDelayed, *reverb, 0, 0.5 * wetMakeUp);
        expectMatches (out, expected, 1e-4, "pre-delay fade at " + std::to_string ((int) c.rate));

        // Antiphase taps: halfway through the fade the output passes through silence (apart from the 44-sample
        // lag and the filters' few samples of memory).
        const int wetDelay = Sorvik::DelayLine<float>::rescaledDelay (45, 44100.0f, c.rate) - 1;
        const auto halfway = (std::size_t) (changeAt + c.expectedFadeLength / 2 + wetDelay);
        EXPECT_LT (std::abs (out[halfway]), 0.5) << c.rate;
    }
}

TEST (ConvolutionReverb, ZeroPreDelaySwitchesTheDelayOffAtOnce)
{
    // 100 ms, then 0 from the eleventh call: from that call's first sample the wet path sees the input as it
    // comes, without a fade.
    constexpr int block = 512, offCall = 10;
    auto reverb = preparedReverb (44100.0f, block);
    reverb->setDryLevel (0.0f);
    const auto input = noise (20000, 3);
    const auto out = render (*reverb, Layout::Mono, input, input, block,
                             [&] (int call)
                             {
                                 if (call == 0)
                                     reverb->setPreDelay (100.0f);
                                 if (call == offCall)
                                     reverb->setPreDelay (0.0f);
                             })
                         .left;

    const int tap = 4410 - 1;
    std::vector<double> preDelayed (input.size());

    for (int n = 0; n < (int) input.size(); ++n)
        preDelayed[(std::size_t) n] = n >= offCall * block ? input[(std::size_t) n]
                                      : n >= tap           ? input[(std::size_t) (n - tap)]
                                                           : 0.0;

    expectMatches (out, afterConvolution (preDelayed, *reverb, 0, 0.5 * wetMakeUp), 1e-4, "pre-delay off");
}

TEST (ConvolutionReverb, WetFiltersAreThreeDecibelsDownAtTheirCorners)
{
    // Measured with sines through the whole reverb, dry off, against the wet gain of 50; the other filter's own
    // (tiny) effect at that frequency comes from its design.
    struct Case
    {
        bool highPass;
        float frequency;
    };
    const Case cases[] = { { true, 100.0f }, { true, 1000.0f }, { false, 1000.0f }, { false, 5000.0f } };
    const double rate = 48000.0;

    for (const auto& c : cases)
    {
        auto reverb = preparedReverb ((float) rate);
        reverb->setDryLevel (0.0f);

        if (c.highPass)
            reverb->setHighPassFrequency (c.frequency);
        else
            reverb->setLowPassFrequency (c.frequency);

        const auto& other = c.highPass ? reverb->getLowPassDesign (0) : reverb->getHighPassDesign (0);
        const double otherDb =
            kestrune::test::toDb (std::abs (response (other, 2.0 * std::numbers::pi * c.frequency / rate)));

        const double measured = kestrune::test::measureGainDb (
            [&] (const double* in, double* out, int n)
            {
                std::vector<float> x (in, in + n), y ((std::size_t) n);
                reverb->runMono (x.data(), y.data(), n);
                std::copy (y.begin(), y.end(), out);
            },
            c.frequency, rate);

        EXPECT_NEAR (measured - kestrune::test::toDb (50.0), -3.0103 + otherDb, 0.05)
            << (c.highPass ? "high-pass at " : "low-pass at ") << c.frequency;
    }
}

TEST (ConvolutionReverb, LevelsScaleTheDryAndWetPaths)
{
    // A 1 kHz sine; the output phasor is dry + input gain × output × wet × 100 × H(w) e^(−jw·44).
    struct Case
    {
        float inputGain, outputLevel, dryLevel, wetLevel;
    };
    const Case cases[] = {
        { 1.0f, 1.0f, 1.0f, 0.5f }, // defaults
        { 1.0f, 1.0f, 0.0f, 1.0f },   { 2.0f, 0.5f, 0.0f, 1.0f },  { 1.0f, 1.0f, 1.0f, 0.0f },
        { 0.5f, 2.0f, 0.25f, 0.25f }, { 1.0f, 0.0f, 0.75f, 1.0f },
    };
    const double rate = 44100.0, frequency = 1000.0;
    const double w = 2.0 * std::numbers::pi * frequency / rate;
    const auto input = sine (frequency, rate, (int) rate);

    for (const auto& c : cases)
    {
        auto reverb = preparedReverb ((float) rate);
        reverb->setInputGain (c.inputGain);
        reverb->setOutputLevel (c.outputLevel);
        reverb->setDryLevel (c.dryLevel);
        reverb->setWetLevel (c.wetLevel);

        const auto out = render (*reverb, Layout::Mono, input, input, 512).left;
        const std::vector<double> y (out.begin(), out.end());
        const auto filters = response (reverb->getHighPassDesign (0), w) * response (reverb->getLowPassDesign (0), w);
        const auto expected =
            (double) c.dryLevel
            + (double) c.inputGain * c.outputLevel * c.wetLevel * wetMakeUp * filters * std::polar (1.0, -w * 44.0);

        // Least-squares sine and cosine parts over the second half: y = Im (phasor e^jwn).
        const auto length = (int) y.size();
        double ss = 0, sc = 0, cc = 0, ys = 0, yc = 0;

        for (int n = length / 2; n < length; ++n)
        {
            const double s = std::sin (w * n), co = std::cos (w * n);
            ss += s * s;
            sc += s * co;
            cc += co * co;
            ys += y[(std::size_t) n] * s;
            yc += y[(std::size_t) n] * co;
        }

        const double determinant = ss * cc - sc * sc;
        const std::complex<double> measured ((ys * cc - yc * sc) / determinant, (yc * ss - ys * sc) / determinant);

        EXPECT_NEAR (std::abs (measured - expected), 0.0, 1e-4 * std::max (1.0, std::abs (expected)))
            << "input " << c.inputGain << ", output " << c.outputLevel << ", dry " << c.dryLevel << ", wet "
            << c.wetLevel << ": measured " << measured << ", expected " << expected;
    }
}

//==============================================================================
TEST (ConvolutionReverb, OnlyTheNewestKernelLoadedBeforeACallIsUsed)
{
    // Kernels are impulses (the normaliser makes each a unit one) at the listed positions, loaded between two
    // calls; the impulse sent in the next call comes back at the newest one's position, and from no other.
    struct Case
    {
        std::vector<int> loadedPositions;
        Layout layout;
    };
    const Case cases[] = {
        { { 100 }, Layout::Mono },         { { 100, 300 }, Layout::Mono },          { { 100, 300, 700 }, Layout::Mono },
        { { 5000, 200 }, Layout::Stereo }, { { 200, 9000 }, Layout::MonoToStereo },
    };

    for (const auto& c : cases)
    {
        constexpr int block = 256, warmUp = 4;
        auto reverb = preparedReverb (44100.0f, block);
        reverb->setDryLevel (0.0f);

        const int length = (warmUp + 60) * block;
        const auto input = impulseAt (warmUp * block, length);
        const auto out =
            render (*reverb, c.layout, input, input, block,
                    [&] (int call)
                    {
                        if (call != warmUp)
                            return;

                        for (int position : c.loadedPositions)
                        {
                            const auto kernel = impulseAt (position, position + 1, 3.0f);
                            reverb->loadKernel (kernel.data(), (int) kernel.size(), kernel.data(), (int) kernel.size());
                        }
                    });

        const auto newest = c.loadedPositions.back();
        const auto expected = afterConvolution (
            convolve (scaled (input, 1.0), scaled (impulseAt (newest, newest + 1), 1.0)), *reverb, 0, 0.5 * wetMakeUp);
        const auto what = std::string (name (c.layout)) + ", newest at " + std::to_string (newest);
        expectMatches (out.left, expected, 1e-5, what);

        if (c.layout != Layout::Mono)
            expectMatches (out.right, expected, 1e-5, what + ", right");
    }
}

TEST (ConvolutionReverb, EachChannelConvolvesWithItsOwnKernelAndMonoWithTheLeft)
{
    const Layout layouts[] = { Layout::Mono, Layout::MonoToStereo, Layout::Stereo };
    const auto left = decayingNoise (3000, 21);
    const auto right = decayingNoise (7000, 22);
    const auto inputL = noise (12000, 5);
    const auto inputR = noise (12000, 6);

    for (auto layout : layouts)
    {
        auto reverb = preparedReverb (44100.0f);
        reverb->setDryLevel (0.0f);
        reverb->loadKernel (left.data(), (int) left.size(), right.data(), (int) right.size());

        const auto out = render (*reverb, layout, inputL, inputR, 512);
        const double gain = normalisation (left); // the left channel's sum scales both
        const auto& inR = layout == Layout::Stereo ? inputR : inputL;

        expectMatches (
            out.left,
            afterConvolution (convolve (scaled (inputL, 1.0), scaled (left, gain)), *reverb, 0, 0.5 * wetMakeUp), 1e-4,
            std::string (name (layout)) + ", left");

        if (layout != Layout::Mono)
            expectMatches (
                out.right,
                afterConvolution (convolve (scaled (inR, 1.0), scaled (right, gain)), *reverb, 1, 0.5 * wetMakeUp),
                1e-4, std::string (name (layout)) + ", right");
    }
}

TEST (ConvolutionReverb, DefaultNormaliserScalesBothChannelsByTheLeftSum)
{
    struct Case
    {
        std::vector<float> left, right, expectedLeft, expectedRight;
    };
    const Case cases[] = {
        { { 1.0f, -1.0f, 2.0f }, { 4.0f }, { 0.25f, -0.25f, 0.5f }, { 1.0f } },
        { { 0.5f }, { 0.5f, -0.25f }, { 1.0f }, { 1.0f, -0.5f } },
        { { 0.0f, 0.0f }, { 3.0f }, { 0.0f, 0.0f }, { 3.0f } }, // a silent left channel: left as it is
        { {}, { 3.0f }, {}, { 3.0f } },
    };

    for (const auto& c : cases)
    {
        auto left = c.left;
        auto right = c.right;
        Reverb::DefaultKernelNormalizer().normalize (left.data(), (int) left.size(), right.data(), (int) right.size(),
                                                     44100.0f);
        EXPECT_EQ (left, c.expectedLeft);
        EXPECT_EQ (right, c.expectedRight);
    }
}

TEST (ConvolutionReverb, OwnersReplaceTheNormaliser)
{
    /** Doubles everything and notes the rate it was called with. */
    struct Doubling : Reverb::KernelNormalizer
    {
        explicit Doubling (float& rate)
            : seenRate (rate)
        {
        }
        void normalize (float* left, int leftLength, float* right, int rightLength, float sampleRate) override
        {
            seenRate = sampleRate;

            for (int i = 0; i < leftLength; ++i)
                left[i] *= 2.0f;

            for (int i = 0; i < rightLength; ++i)
                right[i] *= 2.0f;
        }
        float& seenRate;
    };

    struct Case
    {
        bool replace, withNull;
        double expectedKernelGain;
    };
    const Case cases[] = { { false, false, 1.0 }, { true, false, 6.0 }, { true, true, 3.0 } };

    for (const auto& c : cases)
    {
        float seenRate = 0.0f;
        auto reverb = preparedReverb (48000.0f);
        reverb->setDryLevel (0.0f);

        if (c.replace)
            reverb->setKernelNormalizer (c.withNull ? nullptr : std::make_unique<Doubling> (seenRate));

        const auto kernel = impulseAt (10, 11, 3.0f);
        reverb->loadKernel (kernel.data(), 11, kernel.data(), 11);

        const auto input = impulseAt (0, 2048);
        const auto out = render (*reverb, Layout::Mono, input, input, 512).left;
        const auto expected =
            afterConvolution (scaled (impulseAt (10, 2048), 1.0), *reverb, 0, 0.5 * wetMakeUp * c.expectedKernelGain);
        expectMatches (out, expected, 1e-5, "kernel gain " + std::to_string (c.expectedKernelGain));

        if (c.replace && ! c.withNull)
        {
            EXPECT_FLOAT_EQ (seenRate, 48000.0f);
        }
    }
}

TEST (ConvolutionReverb, EmptyOrSilentKernelsSilenceTheWetPath)
{
    // A silent left channel has no sum to normalise by; scaling by 1 / 0 would fill the kernel with NaNs.
    struct Case
    {
        const char* what;
        std::vector<float> left;
        int leftLength;
        bool nullLeft;
    };
    const Case cases[] = {
        { "null", {}, 100, true },
        { "negative length", { 1.0f }, -5, false },
        { "silent", std::vector<float> (100), 100, false },
        { "silent and long", std::vector<float> (10000), 10000, false },
    };

    for (const auto& c : cases)
    {
        auto reverb = preparedReverb (44100.0f);
        reverb->loadKernel (c.nullLeft ? nullptr : c.left.data(), c.leftLength, c.nullLeft ? nullptr : c.left.data(),
                            c.leftLength);

        const auto input = noise (8192, 9);
        const auto out = render (*reverb, Layout::Stereo, input, input, 512);
        expectMatches (out.left, scaled (input, 1.0), 1e-6, c.what);
        expectMatches (out.right, scaled (input, 1.0), 1e-6, std::string (c.what) + ", right");
    }
}

TEST (ConvolutionReverb, ModulatedDelayReadsWithinItsLineAtAnyDepth)
{
    // The tap moves between the line's delay D and D − (D − 1) × 2 × depth; past a depth of 0.5 it would pass
    // the sample just written and read outside the line, so it stops there.
    const float depths[] = { 0.25f, 0.5f, 1.0f, 3.0f, -1.0f };
    const auto input = noise (44100, 10);

    for (auto depth : depths)
    {
        auto reverb = preparedReverb (44100.0f);
        reverb->setDryLevel (0.0f);
        reverb->setModulationDepth (depth);
        reverb->setModulationRate (7.0f);
        const auto out = render (*reverb, Layout::Stereo, input, input, 512);

        for (const auto* channel : { &out.left, &out.right })
        {
            float loudest = 0.0f;

            for (auto sample : *channel)
                loudest = std::max (loudest, std::abs (sample));

            EXPECT_TRUE (std::isfinite (loudest)) << "depth " << depth;
            EXPECT_LT (loudest, 50.0f) << "depth " << depth; // 50 × the 0.5 peak of the input, less the filters
            EXPECT_GT (loudest, 5.0f) << "depth " << depth;
        }
    }
}

//==============================================================================
TEST (ConvolutionReverb, KernelSwapWhileRunningStopsTheOldReverberationAndTouchesNoHeap)
{
    // Stereo noise through kernel A, then B loaded between two calls. Before the switch the convolution is A's;
    // from the switch on it is B's of the input from the switch on: B starts with an empty history, so A's tail
    // stops there. Behind the convolution the wet filters and the modulated delay carry on, so what A had
    // already produced still plays out through them. B is long enough to have tail partitions, so the calls
    // after the switch reshape them.
    struct Case
    {
        int block;
        int switchCall;
    };
    const Case cases[] = { { 64, 150 }, { 256, 40 }, { 1000, 9 } };
    const auto aLeft = decayingNoise (3000, 31), aRight = decayingNoise (3000, 32);
    const auto bLeft = decayingNoise (9000, 33), bRight = decayingNoise (9000, 34);

    for (const auto& c : cases)
    {
        auto reverb = preparedReverb (44100.0f, c.block);
        reverb->setDryLevel (0.0f);
        reverb->loadKernel (aLeft.data(), (int) aLeft.size(), aRight.data(), (int) aRight.size());

        const int switchAt = c.switchCall * c.block;
        const int length = switchAt + 12000;
        const auto inL = noise (length, 41), inR = noise (length, 42);
        std::size_t heapOperations = 0;
        const auto out = render (
            *reverb, Layout::Stereo, inL, inR, c.block,
            [&] (int call)
            {
                if (call == c.switchCall)
                    reverb->loadKernel (bLeft.data(), (int) bLeft.size(), bRight.data(), (int) bRight.size());
            },
            &heapOperations);

        EXPECT_EQ (heapOperations, 0u) << "block " << c.block;

        const std::vector<const std::vector<float>*> kernels[] = { { &aLeft, &bLeft }, { &aRight, &bRight } };
        const std::vector<float>* inputs[] = { &inL, &inR };

        for (int channel = 0; channel < 2; ++channel)
        {
            const auto& in = *inputs[channel];
            const auto oldConvolution =
                convolve (scaled (in, 1.0), scaled (*kernels[channel][0], normalisation (aLeft)));
            std::vector<double> fromSwitch = scaled (in, 1.0);
            std::fill (fromSwitch.begin(), fromSwitch.begin() + switchAt, 0.0);
            const auto newConvolution = convolve (fromSwitch, scaled (*kernels[channel][1], normalisation (bLeft)));

            std::vector<double> convolution ((std::size_t) length);

            for (int n = 0; n < length; ++n)
                convolution[(std::size_t) n] =
                    n < switchAt ? oldConvolution[(std::size_t) n] : newConvolution[(std::size_t) n];

            expectMatches (channel == 0 ? out.left : out.right,
                           afterConvolution (convolution, *reverb, channel, 0.5 * wetMakeUp), 1e-4,
                           "block " + std::to_string (c.block) + ", channel " + std::to_string (channel));
        }
    }
}

/** The shaped kernel: e^(−k·i) and, up to m = fade end, 0.5 × c(i / m). */
std::vector<double> shapedKernel (const std::vector<float>& kernel, double gain, double k, int fadeEnd)
{
    auto curve = [] (double x)
    { return x < 0.5 ? 2.0 * x / (4.5 - 3.5 * 2.0 * x) : 4.5 * (2.0 * x - 1.0) / (3.5 * (2.0 * x - 1.0) + 1.0) + 1.0; };

    std::vector<double> shaped (kernel.size());

    for (std::size_t i = 0; i < kernel.size(); ++i)
    {
        double g = gain * std::exp (-k * (double) i);

        if (fadeEnd >= 1 && (int) i <= fadeEnd)
            g *= 0.5 * curve ((double) i / fadeEnd);

        shaped[i] = kernel[i] * g;
    }

    return shaped;
}

TEST (ConvolutionReverb, ReshapingAppliesTheDecayAndTheFadeIn)
{
    // Once every partition has been reshaped, the impulse response is the shaped kernel. The fade-in ends at
    // m = min (length, round (fraction × 250 ms)) − 1: 11024 at 44100 Hz for a whole 250 ms.
    struct Case
    {
        float rate;
        float decay, fadeIn;
        int length;
        int expectedFadeEnd;
    };
    const Case cases[] = {
        { 44100.0f, 0.0f, 0.0f, 9000, -1 },        { 44100.0f, 2.0e-4f, 0.0f, 9000, -1 },
        { 44100.0f, -5.0e-5f, 0.0f, 9000, -1 },    { 44100.0f, 0.0f, 1.0f, 12000, 11024 },
        { 44100.0f, 0.0f, 1.0f, 5000, 4999 },      { 48000.0f, 1.0e-4f, 0.5f, 9000, 5999 },
        { 48000.0f, 3.0e-5f, 0.25f, 40000, 2999 },
    };

    for (const auto& c : cases)
    {
        auto reverb = preparedReverb (c.rate, 256);
        reverb->setDryLevel (0.0f);
        const auto left = decayingNoise (c.length, 51), right = decayingNoise (c.length, 52);
        reverb->loadKernel (left.data(), c.length, right.data(), c.length);
        reverb->setDecay (c.decay);
        reverb->setFadeIn (c.fadeIn);

        const std::vector<float> silence (256);
        std::vector<float> scratchL (256), scratchR (256);

        for (int call = 0; call < 400; ++call)
        {
            reverb->runStereo (silence.data(), silence.data(), scratchL.data(), scratchR.data(), 256);

            if (reverb->getTailPartitionsToReshape (0) == 0 && reverb->getTailPartitionsToReshape (1) == 0)
                break;
        }

        ASSERT_EQ (reverb->getTailPartitionsToReshape (0), 0);
        reverb->reset();

        const int length = c.length + 1024;
        const auto input = impulseAt (0, length);
        const auto out = render (*reverb, Layout::Stereo, input, input, 256);
        const double gain = normalisation (left);
        const auto what = std::to_string ((int) c.rate) + " Hz, decay " + std::to_string (c.decay) + ", fade-in "
                          + std::to_string (c.fadeIn) + ", length " + std::to_string (c.length);

        auto expectedFor = [&] (const std::vector<float>& kernel, int channel)
        {
            auto shaped = shapedKernel (kernel, gain, c.decay, c.expectedFadeEnd);
            shaped.resize ((std::size_t) length);
            return afterConvolution (shaped, *reverb, channel, 0.5 * wetMakeUp);
        };

        expectMatches (out.left, expectedFor (left, 0), 1e-4, what + ", left");
        expectMatches (out.right, expectedFor (right, 1), 1e-4, what + ", right");
    }
}

TEST (ConvolutionReverb, TailPartitionsAreReshapedOnePerChannelPerUpdatePeriod)
{
    // A 6 s response at 44100 Hz: head 2048, first tail 2048, 128 tail partitions of 2048. The head changes
    // with the first call after setDecay; after call j (from 1) min (P, floor ((j − 1) n / period)) partitions
    // are done, the last one in the call after 8192 samples at 64 per call. A second request starts over.
    struct Case
    {
        float rate;
        int block;
        double leftSeconds, rightSeconds;
        int expectedPeriod;
        int expectedLeftPartitions, expectedRightPartitions;
        int restartCall; // 0: none
    };
    const Case cases[] = {
        { 44100.0f, 64, 6.0, 6.0, 64, 128, 128, 0 },  { 44100.0f, 128, 6.0, 6.0, 64, 128, 128, 0 },
        { 44100.0f, 1000, 6.0, 3.0, 64, 128, 63, 0 }, { 48000.0f, 64, 6.0, 6.0, 70, 139, 139, 0 },
        { 44100.0f, 64, 6.0, 6.0, 64, 128, 128, 40 },
    };

    for (const auto& c : cases)
    {
        auto reverb = preparedReverb (c.rate, c.block);
        ASSERT_EQ (reverb->getTailUpdatePeriod(), c.expectedPeriod);

        const auto left = decayingNoise ((int) (c.leftSeconds * c.rate), 61);
        const auto right = decayingNoise ((int) (c.rightSeconds * c.rate), 62);
        reverb->loadKernel (left.data(), (int) left.size(), right.data(), (int) right.size());

        std::vector<float> in ((std::size_t) c.block), outL ((std::size_t) c.block), outR ((std::size_t) c.block);
        reverb->runStereo (in.data(), in.data(), outL.data(), outR.data(), c.block); // takes the kernel
        reverb->setDecay (1.0e-5f);

        const int counts[] = { c.expectedLeftPartitions, c.expectedRightPartitions };
        int callsSinceRequest = 0;
        int lastCall = -1;

        for (int call = 1; call < 1000; ++call)
        {
            if (call == c.restartCall)
            {
                reverb->setDecay (2.0e-5f);
                callsSinceRequest = 0;
            }

            reverb->runStereo (in.data(), in.data(), outL.data(), outR.data(), c.block);
            ++callsSinceRequest;

            for (int channel = 0; channel < 2; ++channel)
            {
                const int done = std::min (counts[channel], (callsSinceRequest - 1) * c.block / c.expectedPeriod);
                ASSERT_EQ (reverb->getTailPartitionsToReshape (channel), counts[channel] - done)
                    << c.rate << " Hz, block " << c.block << ", call " << call << ", channel " << channel;
            }

            if (reverb->getTailPartitionsToReshape (0) == 0)
            {
                lastCall = callsSinceRequest;
                break;
            }
        }

        const int partitions = c.expectedLeftPartitions;
        EXPECT_EQ (lastCall, 1 + (partitions * c.expectedPeriod + c.block - 1) / c.block)
            << c.rate << " Hz, block " << c.block;
    }
}

TEST (ConvolutionReverb, TailUpdatePeriodIsADurationRoundedUp)
{
    struct Case
    {
        float rate;
        int expectedPeriod;
    };
    const Case cases[] = {
        { 22050.0f, 32 }, { 44100.0f, 64 }, { 48000.0f, 70 }, { 88200.0f, 128 }, { 96000.0f, 140 }, { 192000.0f, 279 },
    };

    for (const auto& c : cases)
        EXPECT_EQ (preparedReverb (c.rate)->getTailUpdatePeriod(), c.expectedPeriod) << c.rate;
}

//==============================================================================
TEST (ConvolutionReverb, LoopShiftsThePitchAndCouplesTheLeftChannelIntoTheRight)
{
    // A 2 kHz sine in the left channel only, dry off. The right output hears the left channel only through the
    // loop, whose pitch shifter reads its line at 1 − speed times the input rate: 4 kHz at speed −1 (an
    // octave), 6 kHz at −2 (an octave and a fifth). Measured in the stretch where one trip round the loop has
    // arrived and a second has not.
    struct Case
    {
        float speed, amount;
        double expectedRatio;
    };
    const Case cases[] = { { -1.0f, 0.005f, 2.0 }, { -2.0f, 0.005f, 3.0 }, { -1.0f, 0.0f, 2.0 } };
    const double rate = 44100.0, frequency = 2000.0;
    const int first = 30000, last = 38000;

    for (const auto& c : cases)
    {
        auto reverb = preparedReverb ((float) rate);
        reverb->setDryLevel (0.0f);
        reverb->setFeedbackAmount (c.amount);
        reverb->setPitchShiftSpeed (0, c.speed);
        reverb->setPitchShiftSpeed (1, c.speed);
        reverb->reset();

        const auto left = sine (frequency, rate, last);
        const std::vector<float> right ((std::size_t) last);
        const auto out = render (*reverb, Layout::Stereo, left, right, 512);
        const std::vector<double> y (out.right.begin(), out.right.end());

        auto amplitudeAt = [&] (double f)
        { return kestrune::test::fittedAmplitude (y, 2.0 * std::numbers::pi * f / rate, first, last); };

        const double shifted = amplitudeAt (c.expectedRatio * frequency);
        const double original = amplitudeAt (frequency);

        if (c.amount == 0.0f)
        {
            EXPECT_EQ (*std::max_element (out.right.begin(), out.right.end()), 0.0f);
            EXPECT_EQ (*std::min_element (out.right.begin(), out.right.end()), 0.0f);
            continue;
        }

        EXPECT_GT (shifted, 0.5) << "speed " << c.speed;
        EXPECT_LT (original, 0.01 * shifted) << "speed " << c.speed;
    }
}

TEST (ConvolutionReverb, ProcessingNeitherAllocatesNorFrees)
{
    // Every layout, with the loop, the pre-delay and feedback-delay fades, kernels swapped between calls and
    // reshaped partition by partition while the audio runs.
    const Layout layouts[] = { Layout::Mono, Layout::MonoToStereo, Layout::Stereo };
    const auto longKernel = decayingNoise (48000, 71), shortKernel = decayingNoise (2000, 72);
    const auto inL = noise (64 * 512, 73), inR = noise (64 * 512, 74);

    for (auto layout : layouts)
    {
        auto reverb = preparedReverb (48000.0f, 512);
        reverb->setFeedbackAmount (0.002f);
        reverb->setModulationDepth (0.4f);
        reverb->setModulationRate (3.0f);
        std::size_t heapOperations = 0;

        const auto out = render (
            *reverb, layout, inL, inR, 512,
            [&] (int call)
            {
                switch (call % 16)
                {
                    case 0:
                        reverb->loadKernel (longKernel.data(), 48000, longKernel.data(), 48000);
                        break;
                    case 3:
                        reverb->setPreDelay (10.0f + (float) call);
                        break;
                    case 5:
                        reverb->setFeedbackDelay (30.0f + (float) call);
                        break;
                    case 7:
                        reverb->setDecay (1.0e-5f * (float) (call % 3));
                        reverb->setFadeIn (0.1f);
                        break;
                    case 11:
                        reverb->loadKernel (shortKernel.data(), 2000, longKernel.data(), 48000);
                        break;
                    default:
                        break;
                }
            },
            &heapOperations);

        EXPECT_EQ (heapOperations, 0u) << name (layout);

        for (auto sample : out.left)
            ASSERT_TRUE (std::isfinite (sample)) << name (layout);
    }
}

TEST (ConvolutionReverb, KernelsLoadedOnAnotherThreadWhileTheAudioRuns)
{
    // A loader thread loads kernels and changes the shaping while this thread keeps processing. The audio
    // thread takes whole kernels only (the output stays finite and bounded), touches no heap, and once the
    // loader is done it plays the last kernel it loaded. ThreadSanitizer checks the hand-over itself.
    const std::vector<std::vector<float>> kernels = {
        impulseAt (10, 11),
        decayingNoise (3000, 81),
        decayingNoise (12000, 82),
        decayingNoise (30000, 83),
    };
    constexpr int loads = 40, block = 256;
    auto reverb = preparedReverb (48000.0f, block);
    reverb->setDryLevel (0.0f);

    std::atomic<bool> loaderDone { false };
    std::thread loader (
        [&]
        {
            for (int i = 0; i < loads; ++i)
            {
                const auto& kernel = kernels[(std::size_t) (i % (int) kernels.size())];
                reverb->loadKernel (kernel.data(), (int) kernel.size(), kernel.data(), (int) kernel.size());

                if (i % 3 == 0)
                    reverb->setDecay (1.0e-4f * (float) (i % 2));
            }

            reverb->setDecay (0.0f);
            loaderDone.store (true, std::memory_order_release);
        });

    const auto in = noise (block, 91);
    std::vector<float> outL ((std::size_t) block), outR ((std::size_t) block);
    std::size_t heapOperations = 0, calls = 0;
    float loudest = 0.0f;

    // Keep going until the loader is done, then one more call takes whatever it published last.
    for (bool done = false; ! done; ++calls)
    {
        done = loaderDone.load (std::memory_order_acquire);
        kestrune::test::AllocationCounter counter;
        reverb->runStereo (in.data(), in.data(), outL.data(), outR.data(), block);
        heapOperations += counter.total();

        for (std::size_t i = 0; i < outL.size(); ++i)
            loudest = std::max ({ loudest, std::abs (outL[i]), std::abs (outR[i]) });
    }

    loader.join();

    EXPECT_EQ (heapOperations, 0u);
    EXPECT_TRUE (std::isfinite (loudest));
    EXPECT_LT (loudest, 1000.0f);
    EXPECT_GT (calls, 0u);

    // Reshape to the end, then the impulse response is the last kernel's.
    const std::vector<float> silence ((std::size_t) block);

    while (reverb->getTailPartitionsToReshape (0) > 0 || reverb->getTailPartitionsToReshape (1) > 0)
        reverb->runStereo (silence.data(), silence.data(), outL.data(), outR.data(), block);

    reverb->reset();
    const auto& last = kernels[(std::size_t) ((loads - 1) % (int) kernels.size())];
    const auto input = impulseAt (0, (int) last.size() + 512);
    const auto out = render (*reverb, Layout::Stereo, input, input, block);
    auto expected = scaled (last, normalisation (last));
    expected.resize (input.size());
    expectMatches (out.left, afterConvolution (expected, *reverb, 0, 0.5 * wetMakeUp), 1e-4, "last kernel, left");
    expectMatches (out.right, afterConvolution (expected, *reverb, 1, 0.5 * wetMakeUp), 1e-4, "last kernel, right");
}
} // namespace

//==============================================================================
TEST (ConvolutionReverb, SkippedIdleStagesGiveEveryOutputSampleOfTheFullPath)
{
    // With no feedback and no modulation the shimmer loop and the modulated delays' oscillators cannot reach the
    // output: the skips give what every stage run gives, sample for sample, in every layout, through kernel swaps,
    // pre-delay fades and a modulation rate change. Modulation depth then turns on in both (still equal: the
    // oscillators kept their phase), and feedback turns on in both (the skipping loop starts from silence, the
    // full one from the wet signal it kept making, so only the samples before the loop's first trip agree).
    const Layout layouts[] = { Layout::Mono, Layout::MonoToStereo, Layout::Stereo };
    std::mt19937 generator (11);
    std::uniform_real_distribution<float> uniform (-0.5f, 0.5f);
    const int length = 44100;
    std::vector<float> inL ((std::size_t) length), inR ((std::size_t) length);
    for (int i = 0; i < length; ++i)
    {
        inL[(std::size_t) i] = uniform (generator);
        inR[(std::size_t) i] = uniform (generator);
    }

    std::vector<float> kernel (3000);
    for (std::size_t i = 0; i < kernel.size(); ++i)
        kernel[i] = uniform (generator) * std::exp (-0.002f * (float) i);

    for (const auto layout : layouts)
    {
        SCOPED_TRACE (name (layout));
        auto skipping = preparedReverb (44100.0f, 256);
        auto full = preparedReverb (44100.0f, 256);
        full->setSkipsIdleStages (false);

        const auto between = [&] (Reverb& reverb)
        {
            return [&reverb, &kernel] (int call)
            {
                if (call == 10)
                    reverb.loadKernel (kernel.data(), (int) kernel.size(), kernel.data(), 2000);
                if (call == 30)
                    reverb.setPreDelay (25.0f);
                if (call == 50)
                    reverb.setModulationRate (3.0f);
                if (call == 90)
                    reverb.setModulationDepth (0.3f);
                if (call == 130)
                    reverb.setFeedbackAmount (0.01f);
            };
        };

        const auto a = render (*skipping, layout, inL, inR, 256, between (*skipping));
        const auto b = render (*full, layout, inL, inR, 256, between (*full));

        // The feedback turns on before call 130; its loop's first trip takes at least one sub-block.
        const int agreeUntil = 130 * 256;

        for (int i = 0; i < agreeUntil; ++i)
        {
            ASSERT_EQ (a.left[(std::size_t) i], b.left[(std::size_t) i]) << i;
            ASSERT_EQ (a.right[(std::size_t) i], b.right[(std::size_t) i]) << i;
        }

        bool differs = false;
        for (int i = agreeUntil; i < length && ! differs; ++i)
            differs = a.left[(std::size_t) i] != b.left[(std::size_t) i];
        EXPECT_TRUE (differs) << "the full path's loop carries the wet signal of the idle stretch";
    }
}

TEST (ConvolutionReverb, GrowingPartitionsGiveTheTwoBlockSizeConvolversOutputWithinRounding)
{
    // The convolvers whose partitions grow along the response against the two-block-size ones the reverb used
    // before, through the whole reverb (pre-delay, shimmer loop, filters, modulated delay) in every layout and in
    // calls of 1, 7, 64 and 512 samples: within 1e-6 of the output's peak (single-precision transforms of other
    // sizes round otherwise). With a decay and fade-in to apply, the kernels are reshaped stretch by stretch at the
    // same pace in both, but a stretch reaches a long partition only when that partition's block in progress is
    // done, so the outputs are compared once every stretch is in place and the longest block has played out.
    const int rate = 48000;
    const auto kernelL = decayingNoise (rate, 71);
    const auto kernelR = decayingNoise (3 * rate / 4, 72);
    const int length = rate + rate / 2;
    auto inL = noise (length, 73);
    auto inR = noise (length, 74);

    for (int i = 0; i < length; ++i)
        inL[(std::size_t) i] += 0.5f * (float) std::sin (2.0 * std::numbers::pi * 440.0 * i / rate);

    inR[100] += 4.0f;

    struct Case
    {
        Layout layout;
        int block;
        bool reshape;
    };
    const Case cases[] = {
        { Layout::Stereo, 1, false },   { Layout::Stereo, 7, false },        { Layout::Stereo, 64, false },
        { Layout::Stereo, 512, false }, { Layout::Mono, 64, false },         { Layout::MonoToStereo, 7, false },
        { Layout::Stereo, 64, true },   { Layout::MonoToStereo, 512, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (::testing::Message()
                      << name (c.layout) << ", calls of " << c.block << (c.reshape ? ", reshaped" : ""));
        Stereo outputs[2];

        for (const bool reference : { false, true })
        {
            auto reverb = preparedReverb ((float) rate, c.block);
            reverb->setUsesReferenceConvolver (reference);
            reverb->loadKernel (kernelL.data(), (int) kernelL.size(), kernelR.data(), (int) kernelR.size());
            reverb->setPreDelay (12.0f);
            reverb->setFeedbackAmount (0.05f);
            reverb->setFeedbackDelay (30.0f);
            reverb->setModulationDepth (0.2f);
            reverb->setLowPassFrequency (9000.0f);

            if (c.reshape)
            {
                reverb->setDecay (2.0e-5f);
                reverb->setFadeIn (0.3f);
            }

            outputs[reference ? 1 : 0] = render (*reverb, c.layout, inL, inR, c.block);
        }

        const std::size_t from = c.reshape ? (std::size_t) rate / 2 : 0;

        for (const auto channel : { &Stereo::left, &Stereo::right })
        {
            if (c.layout == Layout::Mono && channel == &Stereo::right)
                continue;

            const auto& ours = outputs[0].*channel;
            const auto& reference = outputs[1].*channel;
            double peak = 0.0, difference = 0.0;

            for (std::size_t i = from; i < ours.size(); ++i)
            {
                peak = std::max (peak, (double) std::abs (reference[i]));
                difference = std::max (difference, (double) std::abs (ours[i] - reference[i]));
            }

            EXPECT_GT (peak, 0.0);
            EXPECT_LT (difference, 1.0e-6 * peak);
        }
    }
}

TEST (ConvolutionReverb, StereoChannelsGiveTheBitsOfMonoRuns)
{
    // Without feedback the channels share nothing, and the stereo path (both channels' filters side by side)
    // must give each channel exactly what the mono path gives it with that channel's kernel.
    const auto kernelL = decayingNoise (6000, 81);
    const auto kernelR = decayingNoise (5000, 82);
    const auto inL = noise (20000, 83);
    const auto inR = noise (20000, 84);

    for (const auto& [blockSize, modulationDepth] :
         { std::pair { 1, 0.25f }, std::pair { 7, 0.25f }, std::pair { 64, 0.25f }, std::pair { 512, 0.25f },
           std::pair { 7, 0.0f }, std::pair { 512, 0.0f } })
    {
        // Named copies: clang 14 cannot capture structured bindings.
        const auto block = blockSize;
        const auto depth = modulationDepth;
        SCOPED_TRACE (::testing::Message() << "calls of " << block << ", modulation " << depth);
        auto configure = [block, depth] (const std::vector<float>& left, const std::vector<float>& right)
        {
            auto reverb = preparedReverb (48000.0f, block);
            reverb->setKernelNormalizer (nullptr); // the default scales both channels by the left one's sum
            reverb->loadKernel (left.data(), (int) left.size(), right.data(), (int) right.size());
            reverb->setPreDelay (3.0f);
            reverb->setHighPassFrequency (150.0f);
            reverb->setLowPassFrequency (6000.0f);
            reverb->setModulationDepth (depth);
            return reverb;
        };

        auto stereo = configure (kernelL, kernelR);
        auto monoLeft = configure (kernelL, kernelR);
        auto monoRight = configure (kernelR, kernelL);
        const auto both = render (*stereo, Layout::Stereo, inL, inR, block);
        const auto left = render (*monoLeft, Layout::Mono, inL, inL, block);
        const auto right = render (*monoRight, Layout::Mono, inR, inR, block);

        EXPECT_EQ (both.left, left.left);
        EXPECT_EQ (both.right, right.left);

        // Idle, the oscillators still ran: their phase shows once the modulation comes back.
        for (auto* reverb : { stereo.get(), monoLeft.get(), monoRight.get() })
            reverb->setModulationDepth (0.25f);

        const auto bothAfter = render (*stereo, Layout::Stereo, inL, inR, block);
        EXPECT_EQ (bothAfter.left, render (*monoLeft, Layout::Mono, inL, inL, block).left);
        EXPECT_EQ (bothAfter.right, render (*monoRight, Layout::Mono, inR, inR, block).left);
    }
}
