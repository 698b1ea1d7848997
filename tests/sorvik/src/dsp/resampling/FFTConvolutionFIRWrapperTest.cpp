#include "dsp/resampling/FFTConvolutionFIROversamplerWrapper.h"
#include "dsp/resampling/FFTConvolutionFIRUndersamplerWrapper.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <memory>
#include <numbers>
#include <random>
#include <vector>

namespace
{
using Sorvik::DefaultFIRFilterSettings;

constexpr double pi = std::numbers::pi;

/**
    A wrapped processor that shows what the wrapper does to it: it reports the rate it was given, counts every
    sample it is handed per entry, and computes out = gain × in (the right output of the one-to-two and stereo
    entries is negated, so the routes can be told apart), plus an optional sine of its own at a frequency given
    in cycles per processing-rate sample.
*/
template <typename T>
class Probe : public Sorvik::SpecializedAudioProcessor<T>
{
public:
    Probe (T gainToUse, int inputs, int outputs)
        : Sorvik::SpecializedAudioProcessor<T> (44100.0f)
        , gain (gainToUse)
    {
        this->numInputChannels = inputs;
        this->numOutputChannels = outputs;
    }

    float getProcessingLatency() override
    {
        return latency;
    }

    T gain;
    double generatorFrequency = 0.0;
    float latency = 0.0f;
    int delay = 0; // processing-rate samples the mono entry delays by
    float rateSeen = 0.0f;
    long monoSamples = 0;
    long monoToStereoSamples = 0;
    long stereoSamples = 0;
    int longestCall = 0;
    int resets = 0;
    float tempoSeen = 0.0f;
    std::vector<float> ratesPrepared;

protected:
    using Sorvik::AudioProcessor::processMono;
    using Sorvik::AudioProcessor::processMonoToStereo;
    using Sorvik::AudioProcessor::processStereo;

    void resetState() override
    {
        ++resets;
    }
    void tempoChanged (float bpm) override
    {
        tempoSeen = bpm;
    }
    void sampleRateChanged (float rate) override
    {
        ratesPrepared.push_back (rate);
    }

    T generated()
    {
        if (generatorFrequency == 0.0)
            return T (0);

        return static_cast<T> (std::sin (2.0 * pi * generatorFrequency * static_cast<double> (phase++)));
    }

    void note (long& counter, int n)
    {
        rateSeen = this->getSampleRate();
        counter += n;
        longestCall = std::max (longestCall, n);
    }

    void processMono (const T* in, T* out, int n) override
    {
        note (monoSamples, n);

        for (int i = 0; i < n; ++i)
        {
            auto x = in[i];

            if (delay > 0) // a line of `delay` samples, as a processor with that latency would hold
            {
                line.insert (line.begin(), x);
                x = line.size() > (std::size_t) delay ? line.back() : T (0);
                line.resize (std::min (line.size(), (std::size_t) delay));
            }

            out[i] = gain * x + generated();
        }
    }

    void processMonoToStereo (const T* in, T* outL, T* outR, int n) override
    {
        note (monoToStereoSamples, n);

        for (int i = 0; i < n; ++i)
        {
            const auto x = in[i];
            outL[i] = gain * x;
            outR[i] = -gain * x;
        }
    }

    void processStereo (const T* inL, const T* inR, T* outL, T* outR, int n) override
    {
        note (stereoSamples, n);

        for (int i = 0; i < n; ++i)
        {
            const auto l = inL[i], r = inR[i];
            outL[i] = gain * l;
            outR[i] = -gain * r;
        }
    }

private:
    long phase = 0;
    std::vector<T> line;
};

//==============================================================================
struct Oversampler
{
    using Wrapper = Sorvik::FFTConvolutionFIROversamplerWrapper;
    using T = double;
    static constexpr double hostRate = 48000.0;
    static constexpr int firLatency = 64;

    static std::unique_ptr<Wrapper> make()
    {
        return std::make_unique<Wrapper> (DefaultFIRFilterSettings, 96000.0f);
    }
    static double processingRate (double rate, int factor)
    {
        return rate * factor;
    }
    static int processingBlock (int n, int factor)
    {
        return n * factor;
    }
    static float latency (float processorLatency, int factor)
    {
        return (factor == 1 ? 0.0f : 64.0f) + processorLatency / static_cast<float> (factor);
    }
};

struct Undersampler
{
    using Wrapper = Sorvik::FFTConvolutionFIRUndersamplerWrapper;
    using T = float;
    static constexpr double hostRate = 96000.0;
    static constexpr int firLatency = 128;

    static std::unique_ptr<Wrapper> make()
    {
        return std::make_unique<Wrapper>();
    }
    static double processingRate (double rate, int factor)
    {
        return rate / factor;
    }
    static int processingBlock (int n, int factor)
    {
        return n / factor;
    }
    static float latency (float processorLatency, int factor)
    {
        return static_cast<float> (factor) * processorLatency + (factor == 1 ? 0.0f : 128.0f);
    }
};

/** A wrapper prepared the way its owners do it: install, select the routes, choose the factor, then rate and
    block size. The probes stay owned by the wrapper. */
template <typename Kind>
struct Rig
{
    using T = typename Kind::T;

    Rig (int factor, int blockSize, int inputs = 1, int outputs = 1, bool second = false)
        : wrapper (Kind::make())
        , block (blockSize)
    {
        probe = new Probe<T> (T (1), inputs, outputs);
        wrapper->getProcessors().clear();
        wrapper->getProcessors().add (probe);

        if (second)
        {
            secondProbe = new Probe<T> (T (0.5), inputs, outputs);
            wrapper->getProcessors().add (secondProbe);
        }

        wrapper->selectRoutes (*probe);
        wrapper->setFactor (factor);
        wrapper->setSampleRate (static_cast<float> (Kind::hostRate));
        wrapper->setMaximumBlockSize (blockSize);
    }

    std::unique_ptr<typename Kind::Wrapper> wrapper;
    Probe<T>* probe = nullptr;
    Probe<T>* secondProbe = nullptr;
    int block;
};

/** Runs a mono signal through runMono of sample type S, in blocks. */
template <typename S, typename Wrapper>
std::vector<double> renderMono (Wrapper& wrapper, const std::vector<double>& input, int block)
{
    std::vector<S> buffer (input.begin(), input.end());

    for (std::size_t start = 0; start < buffer.size(); start += (std::size_t) block)
    {
        const auto count = (int) std::min<std::size_t> ((std::size_t) block, buffer.size() - start);
        wrapper.runMono (buffer.data() + start, buffer.data() + start, count); // in place
    }

    return { buffer.begin(), buffer.end() };
}

std::vector<double> sine (double cyclesPerSample, std::size_t length, double phase = 0.0)
{
    std::vector<double> x (length);

    for (std::size_t n = 0; n < length; ++n)
        x[n] = std::sin (2.0 * pi * cyclesPerSample * static_cast<double> (n) + phase);

    return x;
}

/** Amplitude of the component at DFT bin `bin` of the last `length` samples. Every frequency used with it is a
    whole bin of that length, so other components of the signal leak nothing into it. */
double binAmplitude (const std::vector<double>& x, int bin, int length)
{
    std::complex<double> sum;
    const auto first = x.size() - (std::size_t) length;

    for (int n = 0; n < length; ++n)
        sum += x[first + (std::size_t) n] * std::polar (1.0, -2.0 * pi * bin * n / length);

    return 2.0 * std::abs (sum) / length;
}

/** Magnitude response of a 129-tap half-band windowed with a Kaiser window of beta = 3 pi, evaluated here from
    the textbook definition (the library's Bessel function), at a frequency in cycles per sample. */
double kaiserHalfbandResponse (double cyclesPerSample)
{
    constexpr int length = 129;
    constexpr double centre = 64.0;
    const double beta = 3.0 * pi;
    std::complex<double> sum;

    for (int i = 0; i < length; ++i)
    {
        const double d = i - centre;
        const double ideal = d == 0.0 ? 0.5 : std::sin (pi / 2.0 * d) / (pi * d);
        const double t = d / centre;
        const double window = std::cyl_bessel_i (0.0, beta * std::sqrt (1.0 - t * t)) / std::cyl_bessel_i (0.0, beta);
        sum += ideal * window * std::polar (1.0, -2.0 * pi * cyclesPerSample * i);
    }

    return std::abs (sum);
}

double toDb (double gain)
{
    return 20.0 * std::log10 (gain);
}

template <typename Kind>
class FIRWrappers : public ::testing::Test
{
};

using WrapperKinds = ::testing::Types<Oversampler, Undersampler>;
TYPED_TEST_SUITE (FIRWrappers, WrapperKinds);

//==============================================================================
TYPED_TEST (FIRWrappers, ReportTheFilterDelayPlusTheScaledProcessorLatency)
{
    struct Case
    {
        int factor;
        float processorLatency;
    };

    const Case cases[] = { { 2, 0.0f }, { 2, 10.0f }, { 2, 7.0f }, { 1, 10.0f }, { 1, 0.0f } };

    for (const auto& c : cases)
    {
        Rig<TypeParam> rig (c.factor, 128);
        rig.probe->latency = c.processorLatency;
        EXPECT_EQ (rig.wrapper->getFIRLatency(), TypeParam::firLatency);
        EXPECT_FLOAT_EQ (rig.wrapper->getLatency(), TypeParam::latency (c.processorLatency, c.factor))
            << c.factor << " " << c.processorLatency;
    }

    auto empty = TypeParam::make();
    EXPECT_EQ (empty->getLatency(), static_cast<float> (TypeParam::firLatency));
}

/** A processor latency that is not a multiple of the factor is padded at the processing rate to a whole number of
    host samples, and the output comes out delayed by exactly the whole latency reported. */
TEST (FIROversampler, MakesAnOddProcessorLatencyWhole)
{
    const struct
    {
        int processorDelay;
        int pad;
        float latency;
    } cases[] = { { 0, 0, 64.0f }, { 7, 1, 68.0f }, { 8, 0, 68.0f }, { 909, 1, 519.0f } };
    constexpr int block = 512;
    constexpr std::size_t length = 8192;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.processorDelay);
        Rig<Oversampler> rig (2, block);
        rig.probe->latency = static_cast<float> (c.processorDelay);
        rig.probe->delay = c.processorDelay;
        // The pad follows the latency the processor has when the wrapper is prepared.
        rig.wrapper->setFactor (1);
        rig.wrapper->setFactor (2);
        EXPECT_EQ (rig.wrapper->getWholeSamplePad(), c.pad);
        EXPECT_EQ (rig.wrapper->getLatency(), c.latency);

        // Near the top of the band, where half a sample shows most.
        const auto input = sine (0.4, length, 0.3);
        const auto output = renderMono<double> (*rig.wrapper, input, block);
        const auto delay = static_cast<std::size_t> (c.latency);
        double worst = 0.0;
        for (std::size_t n = length / 2; n < length; ++n)
            worst = std::max (worst, std::abs (output[n] - input[n - delay]));
        EXPECT_LT (worst, 2e-3);
    }

    // At factor 1 every latency is whole already.
    Rig<Oversampler> plain (1, block);
    plain.probe->latency = 7.0f;
    plain.wrapper->setMaximumBlockSize (2 * block);
    EXPECT_EQ (plain.wrapper->getWholeSamplePad(), 0);
    EXPECT_EQ (plain.wrapper->getLatency(), 7.0f);
}

/** Sines (and DC) well inside the new band come out at unity gain (±0.1 dB) and delayed by exactly the reported
    latency, for calls of either sample type. */
TYPED_TEST (FIRWrappers, PassTheBandDelayedByTheirLatency)
{
    // Cycles per host sample; the undersampler's band ends at 0.25.
    const double frequencies[] = { 0.0, 0.01, 0.1, 0.2, std::is_same_v<TypeParam, Oversampler> ? 0.42 : 0.21 };
    constexpr int block = 512;
    constexpr std::size_t length = 8192;

    for (const double frequency : frequencies)
    {
        for (const bool nativeType : { true, false })
        {
            SCOPED_TRACE (testing::Message() << "frequency " << frequency << " native " << nativeType);
            Rig<TypeParam> rig (2, block);
            const auto input = frequency == 0.0 ? std::vector<double> (length, 1.0) : sine (frequency, length, 0.3);
            using T = typename TypeParam::T;
            using Other = typename Sorvik::SpecializedAudioProcessor<T>::OtherSampleType;
            const auto output = nativeType ? renderMono<T> (*rig.wrapper, input, block)
                                           : renderMono<Other> (*rig.wrapper, input, block);

            const auto delay = (std::size_t) rig.wrapper->getLatency();
            ASSERT_EQ (delay, (std::size_t) TypeParam::firLatency);
            double worst = 0.0;

            for (std::size_t n = length / 2; n < length; ++n)
                worst = std::max (worst, std::abs (output[n] - input[n - delay]));

            // 0.1 dB of a unit sine is 0.0116; the filters' ripple is far below it.
            EXPECT_LT (worst, 2e-3);
        }
    }
}

/** What each filter must remove, with real sines, against the response of a 129-tap Kaiser (beta = 3 pi)
    half-band computed independently: the interpolator's image of the input and the decimator's alias of content
    above the lower rate's Nyquist frequency. Frequencies are whole bins of the analysis length. */
TYPED_TEST (FIRWrappers, RejectWhatLiesAboveTheLowerNyquistFrequency)
{
    constexpr bool over = std::is_same_v<TypeParam, Oversampler>;
    constexpr int analysis = 4096; // host samples
    constexpr int block = 512;
    constexpr std::size_t length = 5 * analysis;

    struct Case
    {
        const char* what;
        int inputBin;            // host-rate input sine, or 0
        int generatorHighBin;    // sine made by the processor, in bins of 2 × analysis at the higher rate, or 0
        int measuredBin;         // where the rejected component lands at the host rate
        double predictedAtHigh1; // the one or two filter frequencies (cycles per higher-rate sample) it passes
        double predictedAtHigh2;
    };

    // The higher rate is the processing rate for the oversampler and the host rate for the undersampler; a
    // higher-rate frequency is bin / (2 × analysis) for the oversampler and bin / analysis for the undersampler.
    std::vector<Case> cases;

    if (over)
    {
        // Image of an input sine at host bin b: the processor sees it at bin analysis - b of 2 × analysis.
        cases.push_back ({ "interpolator image", 819, 0, 0, (4096.0 - 819.0) / 8192.0, -1.0 });
        cases.push_back ({ "interpolator image", 1802, 0, 0, (4096.0 - 1802.0) / 8192.0, -1.0 });
        // A processor sine above the host Nyquist frequency (bin g of 2 × analysis) aliases to host bin analysis - g.
        cases.push_back ({ "decimator alias", 0, 2458, 4096 - 2458, 2458.0 / 8192.0, -1.0 });
        cases.push_back ({ "decimator alias", 0, 2867, 4096 - 2867, 2867.0 / 8192.0, -1.0 });
        cases.push_back ({ "decimator alias", 0, 3277, 4096 - 3277, 3277.0 / 8192.0, -1.0 });
    }
    else
    {
        // An input at host bin b above analysis / 4 aliases to analysis / 2 - b and passes the interpolator there.
        cases.push_back ({ "decimator alias", 1434, 0, 2048 - 1434, 1434.0 / 4096.0, (2048.0 - 1434.0) / 4096.0 });
        cases.push_back ({ "decimator alias", 1229, 0, 2048 - 1229, 1229.0 / 4096.0, (2048.0 - 1229.0) / 4096.0 });
        // A processor sine at processing bin g (of analysis / 2) images to host bin analysis / 2 - g.
        cases.push_back ({ "interpolator image", 0, 410, 2048 - 410, (2048.0 - 410.0) / 4096.0, -1.0 });
        cases.push_back ({ "interpolator image", 0, 819, 2048 - 819, (2048.0 - 819.0) / 4096.0, -1.0 });
    }

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.what << " " << c.inputBin << " " << c.generatorHighBin);
        Rig<TypeParam> rig (2, block);
        std::vector<double> input (length, 0.0);

        if (c.inputBin != 0)
            input = sine (double (c.inputBin) / analysis, length);

        if (c.generatorHighBin != 0)
            rig.probe->generatorFrequency = double (c.generatorHighBin) / (over ? 2.0 * analysis : analysis / 2.0);

        double measured = 0.0;
        double predicted = kaiserHalfbandResponse (c.predictedAtHigh1);

        if (c.predictedAtHigh2 >= 0.0)
            predicted *= kaiserHalfbandResponse (c.predictedAtHigh2);

        bool measuredInside = false;

        if constexpr (over)
        {
            if (c.inputBin != 0)
            {
                // The image is inside the wrapper: look at what the processor is given, with a recording probe.
                struct Recorder : Probe<double>
                {
                    Recorder()
                        : Probe<double> (1.0, 1, 1)
                    {
                    }
                    std::vector<double> seen;

                protected:
                    void processMono (const double* in, double* out, int n) override
                    {
                        seen.insert (seen.end(), in, in + n);
                        std::copy_n (in, n, out);
                    }
                };

                auto* recorder = new Recorder();
                recorder->seen.reserve (2 * length);
                rig.wrapper->getProcessors().set (0, recorder);
                renderMono<double> (*rig.wrapper, input, block);
                measured = binAmplitude (recorder->seen, analysis - c.inputBin, 2 * analysis);
                EXPECT_NEAR (binAmplitude (recorder->seen, c.inputBin, 2 * analysis), 1.0, 1e-3); // the wanted part
                measuredInside = true;
            }
        }

        if (! measuredInside)
        {
            const auto output = renderMono<typename TypeParam::T> (*rig.wrapper, input, block);
            measured = binAmplitude (output, c.measuredBin, analysis);
        }

        const auto predictedDb = toDb (predicted);
        const auto measuredDb = toDb (measured);
        ASSERT_LT (predictedDb, -95.0); // these are all stop-band frequencies of the design

        // Double precision follows the design to a few thousandths of a dB. Single precision (the undersampler)
        // rounds its taps, which moves a -110 dB stop band by a few tenths of a dB, and has its own floor near
        // -130 dB: deeper than that it only has to stay below -125 dB.
        if (over)
            EXPECT_NEAR (measuredDb, predictedDb, 0.05);
        else if (predictedDb > -115.0)
            EXPECT_NEAR (measuredDb, predictedDb, 1.0);
        else
            EXPECT_LT (measuredDb, -125.0);
    }
}

TYPED_TEST (FIRWrappers, UndersamplerRemovesASineAtPoint35OfTheHostRate)
{
    if constexpr (std::is_same_v<TypeParam, Undersampler>)
    {
        Rig<TypeParam> rig (2, 256);
        const auto input = sine (0.35, 16384);
        const auto output = renderMono<float> (*rig.wrapper, input, 256);
        double peak = 0.0;

        for (std::size_t n = 8192; n < output.size(); ++n)
            peak = std::max (peak, std::abs (output[n]));

        EXPECT_LT (toDb (peak), -100.0);
    }
}

//==============================================================================
/** The wrapped processor runs at the processing rate on processing-rate blocks, and factor 1 hands it the host
    blocks directly. */
TYPED_TEST (FIRWrappers, RunTheirProcessorsAtTheProcessingRate)
{
    constexpr int block = 256;
    constexpr int numBlocks = 12;

    for (const int factor : { 2, 1 })
    {
        SCOPED_TRACE (factor);
        Rig<TypeParam> rig (factor, block);
        auto& probe = *rig.probe;
        EXPECT_FLOAT_EQ (probe.getSampleRate(), (float) TypeParam::processingRate (TypeParam::hostRate, factor));
        EXPECT_EQ (probe.getMaximumBlockSize(), TypeParam::processingBlock (block, factor));

        renderMono<typename TypeParam::T> (*rig.wrapper, std::vector<double> (block * numBlocks, 0.5), block);
        EXPECT_FLOAT_EQ (probe.rateSeen, (float) TypeParam::processingRate (TypeParam::hostRate, factor));
        EXPECT_EQ (probe.monoSamples, (long) TypeParam::processingBlock (block, factor) * numBlocks);
        EXPECT_EQ (probe.longestCall, TypeParam::processingBlock (block, factor));

        rig.wrapper->setSampleRate (44100.0f);
        rig.wrapper->setTempo (133.0f);
        EXPECT_FLOAT_EQ (probe.getSampleRate(), (float) TypeParam::processingRate (44100.0, factor));
        EXPECT_EQ (probe.tempoSeen, 133.0f);
    }
}

TYPED_TEST (FIRWrappers, FactorOneIsTheProcessorItself)
{
    using T = typename TypeParam::T;
    constexpr int n = 300;
    Rig<TypeParam> rig (1, n);
    rig.probe->gain = T (-0.75);

    const auto input = sine (0.37, n); // far outside any pass band: nothing is filtered
    std::vector<T> buffer (input.begin(), input.end());
    rig.wrapper->runMono (buffer.data(), buffer.data(), n);

    for (std::size_t k = 0; k < (std::size_t) n; ++k)
        ASSERT_EQ (buffer[k], T (-0.75) * static_cast<T> (input[k]));
}

TYPED_TEST (FIRWrappers, SetFactorPreparesTheProcessorsAndResetsOnlyOnAChange)
{
    Rig<TypeParam> rig (2, 128);
    auto& probe = *rig.probe;
    const auto resetsBefore = probe.resets;

    struct Step
    {
        int factor;
        int expectedFactor;
        bool resets;
    };

    const Step steps[] = { { 2, 2, false }, { 3, 2, false }, { 0, 2, false },
                           { 1, 1, true },  { 1, 1, false }, { 2, 2, true } };
    int expectedResets = resetsBefore;

    for (const auto& step : steps)
    {
        rig.wrapper->setFactor (step.factor);
        expectedResets += step.resets ? 1 : 0;
        EXPECT_EQ (rig.wrapper->getFactor(), step.expectedFactor) << step.factor;
        EXPECT_EQ (probe.resets, expectedResets) << step.factor;
        EXPECT_EQ (probe.getMaximumBlockSize(), TypeParam::processingBlock (128, step.expectedFactor));
    }

    const auto capacity = rig.wrapper->getWorkCapacity();
    rig.wrapper->growWorkBuffers (capacity / 2);
    EXPECT_EQ (rig.wrapper->getWorkCapacity(), capacity);
    rig.wrapper->growWorkBuffers (capacity + 1);
    EXPECT_EQ (rig.wrapper->getWorkCapacity(), capacity + 1);
}

/** A host rate change that also changes the factor (48 kHz to 96 kHz and back, as the capture host's oversampler
    and the matching EQ's undersampler see them) prepares the processors once, at the new processing rate: never
    at the old host rate times the new factor, which is what a factor change followed by a rate change did. */
TYPED_TEST (FIRWrappers, AFactorAndRateChangeInOneStepPreparesTheProcessorsOnlyAtTheNewRate)
{
    Rig<TypeParam> rig (2, 128);
    auto& probe = *rig.probe;

    struct Step
    {
        int factor;
        double hostRate;
    };

    for (const auto& step : { Step { 1, 2.0 * TypeParam::hostRate }, Step { 2, TypeParam::hostRate },
                              Step { 2, 2.0 * TypeParam::hostRate }, Step { 7, TypeParam::hostRate } })
    {
        probe.ratesPrepared.clear();
        const auto expectedFactor = step.factor == 7 ? 2 : step.factor;
        rig.wrapper->setFactorAndSampleRate (step.factor, static_cast<float> (step.hostRate));

        EXPECT_EQ (rig.wrapper->getFactor(), expectedFactor);
        EXPECT_EQ (rig.wrapper->getSampleRate(), static_cast<float> (step.hostRate));
        EXPECT_EQ (probe.ratesPrepared, std::vector<float> { static_cast<float> (
                                            TypeParam::processingRate (step.hostRate, expectedFactor)) })
            << step.factor << " at " << step.hostRate;
        EXPECT_EQ (probe.getMaximumBlockSize(), TypeParam::processingBlock (128, expectedFactor));
    }
}

//==============================================================================
/** Every route, at factor 2 (filtered: delayed copies within the pass band) and factor 1 (exact), in place, and
    without touching the heap. */
TYPED_TEST (FIRWrappers, RouteOneToTwoAndStereoCallsByTheProcessorsChannels)
{
    using T = typename TypeParam::T;
    constexpr int block = 256;
    constexpr std::size_t length = 4096;

    struct Case
    {
        int inputs;
        int outputs;
        bool stereoCall;
        double expectedGainL;
        double expectedGainR;
        bool usesSecondProcessor;
    };

    // Probe 0 has gain 1, probe 1 gain 0.5; the one-to-two and stereo entries of a probe negate the right side.
    const Case cases[] = {
        { 1, 1, false, 1.0, 1.0, false },  // monoThenCopy
        { 1, 2, false, 1.0, -1.0, false }, // trueMonoToStereo
        { 1, 1, true, 1.0, 0.5, true },    // dualMono
        { 1, 2, true, 1.0, 0.5, true },    // dualMono: one input is not enough for a stereo call
        { 2, 2, true, 1.0, -1.0, false },  // trueStereo
    };

    const auto inputL = sine (0.013, length), inputR = sine (0.031, length, 1.0);

    for (const int factor : { 2, 1 })
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE (testing::Message() << "factor " << factor << " in " << c.inputs << " out " << c.outputs
                                             << " stereo " << c.stereoCall);
            Rig<TypeParam> rig (factor, block, c.inputs, c.outputs, true);
            std::vector<T> left (inputL.begin(), inputL.end()), right (inputR.begin(), inputR.end());

            {
                kestrune::test::AllocationCounter counter;

                for (std::size_t start = 0; start < length; start += block)
                {
                    if (c.stereoCall)
                        rig.wrapper->runStereo (left.data() + start, right.data() + start, left.data() + start,
                                                right.data() + start, block);
                    else
                        rig.wrapper->runMonoToStereo (left.data() + start, left.data() + start, right.data() + start,
                                                      block);
                }

                EXPECT_EQ (counter.total(), 0u);
            }

            const auto delay = (std::size_t) rig.wrapper->getLatency();
            const auto& sourceR = c.stereoCall ? inputR : inputL;
            const double tolerance = factor == 1 ? 1e-6 : 2e-3;
            double worstL = 0.0, worstR = 0.0;

            for (std::size_t n = length / 2; n < length; ++n)
            {
                worstL = std::max (worstL, std::abs (left[n] - c.expectedGainL * inputL[n - delay]));
                worstR = std::max (worstR, std::abs (right[n] - c.expectedGainR * sourceR[n - delay]));
            }

            EXPECT_LT (worstL, tolerance);
            EXPECT_LT (worstR, tolerance);
            EXPECT_EQ (rig.secondProbe->monoSamples > 0, c.usesSecondProcessor);
        }
    }
}

/** A reset drops the samples the four filters have gathered since their last block boundary. Right after the
    filters were sized, that is all they hold, so silence after the reset comes out as exact zeros, on both
    channels; a wrapper left running plays the filtered end of the sine instead. The filters' block is the host
    block size, and the oversampler feeds them two samples per host sample. */
TYPED_TEST (FIRWrappers, AResetDropsWhatTheFiltersHaveGatheredOfTheCurrentBlock)
{
    using T = typename TypeParam::T;
    constexpr int block = 256;
    constexpr std::size_t silence = 5 * block; // well beyond the filters' delay and length

    struct Case
    {
        int callLength, callsBeforeReset;
        bool stereo;
    };

    const Case cases[] = { { 32, 3, false }, { 126, 1, false }, { 2, 1, false }, { 32, 3, true }, { 100, 1, true } };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.callsBeforeReset << " calls of " << c.callLength
                                         << (c.stereo ? ", stereo" : ", mono"));
        const int channels = c.stereo ? 2 : 1;
        Rig<TypeParam> reset (2, block, channels, channels), running (2, block, channels, channels);
        const auto input = sine (0.05, (std::size_t) (c.callLength * c.callsBeforeReset), 0.3);
        std::vector<double> quietest (2, 0.0), loudest (2, 0.0);

        for (auto* rig : { &reset, &running })
        {
            std::vector<T> left (input.begin(), input.end()), right (left);
            auto run = [&] (std::vector<T>& l, std::vector<T>& r, std::size_t start)
            {
                if (c.stereo)
                    rig->wrapper->runStereo (l.data() + start, r.data() + start, l.data() + start, r.data() + start,
                                             c.callLength);
                else
                    rig->wrapper->runMono (l.data() + start, l.data() + start, c.callLength);
            };

            for (std::size_t start = 0; start < input.size(); start += (std::size_t) c.callLength)
                run (left, right, start);

            std::vector<T> silentL (silence / (std::size_t) c.callLength * (std::size_t) c.callLength, T (0));
            std::vector<T> silentR (silentL);
            kestrune::test::AllocationCounter counter;

            if (rig == &reset)
                rig->wrapper->reset();

            for (std::size_t start = 0; start < silentL.size(); start += (std::size_t) c.callLength)
                run (silentL, silentR, start);

            EXPECT_EQ (counter.total(), 0u);

            for (std::size_t channel = 0; channel < (std::size_t) channels; ++channel)
            {
                const auto& out = channel == 0 ? silentL : silentR;
                double peak = 0.0;

                for (const auto sample : out)
                    peak = std::max (peak, std::abs ((double) sample));

                (rig == &reset ? quietest : loudest)[channel] = peak;
            }
        }

        for (std::size_t channel = 0; channel < (std::size_t) channels; ++channel)
        {
            EXPECT_EQ (quietest[channel], 0.0) << "channel " << channel;
            EXPECT_GT (loudest[channel], 1e-2) << "channel " << channel;
        }
    }
}

/** Seeded test signals at the host rate: two sines, a logarithmic sweep over the whole band and white noise. */
std::vector<std::vector<double>> referenceSignals (std::size_t length)
{
    std::vector<double> sines (length), sweep (length), noise (length);
    std::mt19937 random (20261216);
    std::uniform_real_distribution<double> uniform (-1.0, 1.0);

    for (std::size_t n = 0; n < length; ++n)
    {
        const double t = (double) n / (double) length;
        sines[n] = 0.6 * std::sin (2.0 * pi * 0.0123 * (double) n) + 0.3 * std::sin (2.0 * pi * 0.3711 * (double) n);
        sweep[n] = 0.9 * std::sin (2.0 * pi * 0.001 * (double) length * (std::pow (490.0, t) - 1.0) / std::log (490.0));
        noise[n] = uniform (random);
    }

    return { sines, sweep, noise };
}

/** The direct polyphase filters stand in for the FFT convolvers: side by side on the same signals, through every
    route, with blocks of 1 (3 for the undersampler), 7, 64 and 512 samples (odd blocks shift the
    undersampler's stuffed samples), a reset
    in the middle of a block and a new block size halfway, both vector widths. They agree within 2e-6 of the
    signal's peak in float and 1e-12 in double: on seeded noise through the undersampler, each path lies within
    5e-7 of the peak from the same filtering done in double precision, the convolvers' long transforms (2048
    points at block 515) rounding as much as the direct sums, so their difference reaches twice that. */
TYPED_TEST (FIRWrappers, DirectFiltersGiveTheConvolversOutputs)
{
    using T = typename TypeParam::T;
    const double tolerance = sizeof (T) == sizeof (float) ? 2e-6 : 1e-12;
    constexpr std::size_t length = 6000;
    const auto signals = referenceSignals (length);

    struct Route
    {
        int inputs, outputs;
        bool second, stereoCall;
    };

    const Route routes[] = {
        { 1, 1, false, false }, { 2, 2, false, true }, { 1, 1, true, true }, { 1, 2, false, false }
    };

    for (const bool wide : { true, false })
    {
        // The undersampler turns a block of 1 into silence (no sample for its processors); 3 is its odd block.
        for (const int block : { std::is_same_v<TypeParam, Oversampler> ? 1 : 3, 7, 64, 512 })
        {
            for (const auto& route : routes)
            {
                for (std::size_t s = 0; s < signals.size(); ++s)
                {
                    SCOPED_TRACE (testing::Message()
                                  << "block " << block << ", route " << route.inputs << "x" << route.outputs
                                  << (route.second ? " dual" : "") << ", signal " << s << (wide ? ", wide" : ", SSE2"));
                    Rig<TypeParam> direct (2, block, route.inputs, route.outputs, route.second);
                    Rig<TypeParam> reference (2, block, route.inputs, route.outputs, route.second);
                    reference.wrapper->setUsesReferenceFilters (true);
                    direct.wrapper->setUsesWideVectors (wide);
                    ASSERT_FALSE (direct.wrapper->usesReferenceFilters());

                    std::vector<std::vector<double>> outputs;

                    for (auto* rig : { &direct, &reference })
                    {
                        std::vector<T> inL (signals[s].begin(), signals[s].end()), inR (inL.rbegin(), inL.rend());
                        std::vector<T> outL (length), outR (length);
                        std::size_t start = 0;
                        int calls = 0;

                        while (start < length)
                        {
                            const int n = (int) std::min<std::size_t> ((std::size_t) block, length - start);

                            if (++calls == 11)
                                rig->wrapper->reset();

                            if (start >= length / 2 && start < length / 2 + (std::size_t) block)
                                rig->wrapper->setMaximumBlockSize (block + 3);

                            if (route.stereoCall)
                                rig->wrapper->runStereo (inL.data() + start, inR.data() + start, outL.data() + start,
                                                         outR.data() + start, n);
                            else if (route.outputs == 2)
                                rig->wrapper->runMonoToStereo (inL.data() + start, outL.data() + start,
                                                               outR.data() + start, n);
                            else
                                rig->wrapper->runMono (inL.data() + start, outL.data() + start, n);

                            start += (std::size_t) n;
                        }

                        outputs.emplace_back (outL.begin(), outL.end());
                        outputs.back().insert (outputs.back().end(), outR.begin(), outR.end());
                    }

                    double peak = 0.0, worst = 0.0;

                    for (std::size_t n = 0; n < outputs[1].size(); ++n)
                    {
                        peak = std::max (peak, std::abs (outputs[1][n]));
                        worst = std::max (worst, std::abs (outputs[0][n] - outputs[1][n]));
                    }

                    EXPECT_GT (peak, 0.2);
                    EXPECT_LE (worst, tolerance * peak);
                }
            }
        }
    }
}

/** The direct filters compute every output with the same operations wherever a call boundary falls, so any
    split of a run gives the bits of one long call (the undersampler's blocks stay even: an odd block restarts
    its decimation phase by design). */
TYPED_TEST (FIRWrappers, DirectFiltersGiveTheSameBitsWhateverTheBlocks)
{
    using T = typename TypeParam::T;
    constexpr int longest = 4096;
    const auto input = referenceSignals ((std::size_t) longest)[2];
    const bool over = std::is_same_v<TypeParam, Oversampler>;
    std::vector<std::vector<T>> outputs;

    for (const int block : { longest, over ? 1 : 2, over ? 7 : 8, 64, 512 })
    {
        Rig<TypeParam> rig (2, longest);
        std::vector<T> buffer (input.begin(), input.end());

        for (int start = 0; start < longest; start += block)
            rig.wrapper->runMono (buffer.data() + start, buffer.data() + start, std::min (block, longest - start));

        outputs.push_back (buffer);
    }

    for (std::size_t k = 1; k < outputs.size(); ++k)
        EXPECT_TRUE (outputs[k] == outputs[0]) << "split " << k;
}

/** The undersampler's host-rate staging array has to follow the factor: after 1 → 2 the processing-rate arrays
    are long enough already, yet a later, longer block needs more host-rate room; and a block that is not a
    multiple of the factor must stay inside the arrays. Run under a memory checker to see the difference. */
TEST (FIRUndersampler, KeepsLongerBlocksInsideItsArraysAfterAFactorChange)
{
    Rig<Undersampler> rig (1, 128);
    rig.wrapper->setFactor (2);
    rig.wrapper->setMaximumBlockSize (255);
    EXPECT_EQ (rig.probe->getMaximumBlockSize(), 127);

    const auto input = sine (0.01, 255 * 40);
    const auto output = renderMono<float> (*rig.wrapper, input, 254);
    EXPECT_EQ (rig.probe->longestCall, 127);

    double worst = 0.0;

    for (std::size_t n = output.size() / 2; n < output.size(); ++n)
        worst = std::max (worst, std::abs (output[n] - input[n - 128]));

    EXPECT_LT (worst, 2e-3);

    renderMono<float> (*rig.wrapper, input, 255); // odd blocks: the processor gets 127 samples each time
    EXPECT_EQ (rig.probe->longestCall, 127);
}
} // namespace
