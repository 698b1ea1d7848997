// The spectrum-matching pass of the tracing manager.

#include "TracingManager.h"

#include "capture/CompressorModelRunner.h"
#include "capture/TracingDataset.h"
#include "core/codecs/Base64.h"
#include "dsp/buffers/SpectrumAccumulator.h"
#include "dsp/fft/SpectralFunctions.h"
#include "dsp/processors/SpecializedAudioProcessorStereoWrapper.h"
#include "dsp/resampling/FFTConvolutionFIROversamplerWrapper.h"
#include "models/preamp/TubeAndTapePreampModel.h"
#include "runtime/WaveNetModelReader.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <limits>

namespace Sorvik
{
namespace
{
constexpr int frameLength = SpectrumAccumulator<float>::frameLength;
constexpr int spectrumLength = SpectrumAccumulator<float>::resultLength;
constexpr int modelBlock = 4096;
constexpr int preampBlock = 4096;
constexpr const char* missingDataText = "Imported audio file is missing data";

/** Runs channel 0 (or both) of the tone through two stock tube-and-tape preamps, oversampled up to 88.2 kHz. */
void runStockPreamp (DecodedAudio& tone, bool stereo, unsigned int rate)
{
    // One oversampler serves the whole tone, so its state carries on from block to block. The
    // result is written back over the tone's samples.
    FFTConvolutionFIROversamplerWrapper oversampler (DefaultFIRFilterSettings, 44100.0f);
    auto pair = std::make_unique<SpecializedAudioProcessorStereoWrapper<double>> (
        std::make_unique<TubeAndTapePreampModel> (44100.0f), std::make_unique<TubeAndTapePreampModel> (44100.0f));
    // Gives 2 at 44100 and 48000 Hz and 1 from 88200 Hz upwards. Lower rates are capped at 2:
    // 22050 Hz would otherwise need 4.
    const int factor = std::min (static_cast<int> (std::ceil (2.0 * 44100.0 / static_cast<double> (rate))), 2);
    pair->setSampleRate (static_cast<float> (factor) * static_cast<float> (rate));
    // The rate and the routes have to be set up while pair still holds the wrapper; release()
    // below leaves it null.
    oversampler.selectRoutes (*pair);
    oversampler.getProcessors().clear();
    oversampler.getProcessors().addLast (pair.release());
    oversampler.setFactor (factor);
    oversampler.setMaximumBlockSize (preampBlock);
    oversampler.setSampleRate (static_cast<float> (rate));

    const bool both = stereo && tone.samples.size() >= 2;
    const std::size_t length = tone.samples[0].size();
    std::vector<double> in0 (preampBlock), in1 (preampBlock), out0 (preampBlock), out1 (preampBlock);
    for (std::size_t start = 0; start < length; start += preampBlock)
    {
        // The last block may be shorter: 10000 samples run as 4096, 4096 and 1808.
        const auto n = static_cast<int> (std::min<std::size_t> (preampBlock, length - start));
        std::copy_n (tone.samples[0].data() + start, n, in0.data());
        if (both)
        {
            std::copy_n (tone.samples[1].data() + start, n, in1.data());
            oversampler.runStereo (in0.data(), in1.data(), out0.data(), out1.data(), n);
            std::transform (out1.data(), out1.data() + n, tone.samples[1].data() + start,
                            [] (double v) { return static_cast<float> (v); });
        }
        else
            oversampler.runMono (in0.data(), out0.data(), n);
        std::transform (out0.data(), out0.data() + n, tone.samples[0].data() + start,
                        [] (double v) { return static_cast<float> (v); });
    }
}

/** The mean magnitude spectrum of n samples from an offset; false when they complete no frame. */
bool averageSpectrum (const std::vector<float>& channel, std::int32_t offset, std::int32_t n, std::vector<float>& out)
{
    // The caller must keep offset + n within the channel. A zero or negative n feeds nothing, so
    // no frame completes, and out is left unchanged on that path.
    SpectrumAccumulator<float> accumulator;
    accumulator.reset();
    if (n > 0)
        accumulator.process (channel.data() + offset, n);
    if (accumulator.getFrameCount() == 0)
        return false;
    out.resize (spectrumLength);
    float* result = out.data();
    accumulator.getResult (result);
    return true;
}

// Encodes the floats' raw bytes, four for each value, in the byte order of the machine that ran
// the capture.
std::string encodeResponse (const std::vector<float>& stored)
{
    return Base64::encode (reinterpret_cast<const unsigned char*> (stored.data()), stored.size() * sizeof (float));
}
} // namespace

// Divides the target spectrum by the tone spectrum bin by bin and turns the quotient into a short
// filter. Both inputs hold spectrumLength floats as interleaved real and imaginary parts.
std::vector<float> makeMatchingResponse (const std::vector<float>& target, const std::vector<float>& tone,
                                         unsigned int rate)
{
    std::vector<float> h (spectrumLength, 0.0f);
    std::vector<bool> unbounded (spectrumLength / 2, false);
    float largest = 0.0f;
    for (int k = 0; k < spectrumLength / 2; ++k)
    {
        const float ar = target[2 * k], ai = target[2 * k + 1], br = tone[2 * k], bi = tone[2 * k + 1];
        const float power = br * br + bi * bi;
        // A bin that is silent in both spectra keeps a response of zero instead of becoming 0 / 0.
        if (ar == 0.0f && ai == 0.0f && br == 0.0f && bi == 0.0f)
            continue;
        // Complex division, target times the conjugate of tone over the tone's power. A target of
        // 2 over a tone of 0.5 gives 1 / 0.25 = 4.
        const float re = (ar * br + ai * bi) / power;
        const float im = (ai * br - ar * bi) / power;
        // Reached when the tone has no energy in a bin where the target has some. The bin is only
        // marked here, since its substitute is the largest finite gain, known once all bins are
        // done.
        if (! std::isfinite (re) || ! std::isfinite (im))
        {
            unbounded[static_cast<std::size_t> (k)] = true;
            continue;
        }
        h[2 * k] = re;
        h[2 * k + 1] = im;
        largest = std::max (largest, std::hypot (re, im));
    }
    for (int k = 0; k < spectrumLength / 2; ++k)
        if (unbounded[static_cast<std::size_t> (k)])
            h[2 * k] = largest;

    // Works in place: from here on h is read as the filter's samples and no longer as real and
    // imaginary pairs.
    makeMinimumPhaseResponse (h.data(), frameLength);

    // Keeps the same duration at any rate, about 54 ms: 2400 samples at 44100 Hz and 2612 at 48000
    // Hz, limited to frameLength.
    const int kept = std::min (static_cast<int> (static_cast<double> (rate) / 44100.0 * 2400.0), frameLength);
    // Layout: the sample rate at index 0, the kept samples from index 1, then zeros up to a fixed
    // length.
    std::vector<float> stored (frameLength + 1, 0.0f);
    stored[0] = static_cast<float> (rate);
    std::copy_n (h.data(), kept, stored.data() + 1);
    static constexpr float fade[] = { 0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f, 0.1f };
    // Fades the last nine kept samples so that the cut does not end in a step. Because of the
    // leading rate entry they sit at kept - 8 to kept: for 2400, index 2392 is scaled by 0.9 and
    // index 2400 by 0.1. The index test keeps the fade away from the rate at index 0.
    for (int i = 0; i < 9 && kept - 8 + i >= 1; ++i)
        stored[static_cast<std::size_t> (kept - 8 + i)] *= fade[i];
    return stored;
}

// Sends the test tone through the modelled chain, lines it up with the recording and stores the
// filter that brings the tone's average spectrum to the recording's. Without training the chain is
// stock preamp then compressor; after training it is compressor then network, or the network alone
// with modelOnly.
juce::String TracingManager::matchSpectrum (bool stereo, const DecodedAudio& recording, unsigned int sampleRate,
                                            TracingDataset& dataset, bool afterTraining, bool modelOnly)
{
    mStep = 3;

    DecodedAudio tone;
    if (! loadTestTone (tone))
        return toneErrorText;

    // The compressor runs without make-up gain, so any level difference ends up in the matching
    // response. The zero stays in mParameters and is what writeCaptureIntoProgram() later stores.
    mParameters.outGain = 0.0f;

    nlohmann::json model;
    unsigned int rate = sampleRate;
    // A trained network may name its own sample rate, and everything below then runs at that rate.
    // The description must hold valid JSON by now, as parse() throws otherwise.
    if (afterTraining)
    {
        model = nlohmann::json::parse (mSaturationDescription);
        if (model.is_object() && model.contains ("samplerate"))
            rate = model["samplerate"].get<unsigned int>();
    }

    // Both signals need one common rate, or their bins and the lag measured below would not
    // correspond.
    tone = resampleAudioFile (tone, rate);
    const DecodedAudio target = resampleAudioFile (recording, rate);
    // A mono tone is doubled so that the stereo path can index samples[1].
    if (tone.samples.size() < 2)
        tone.samples.resize (2, tone.samples[0]);
    if (target.samples.empty() || (stereo && target.samples.size() < 2))
        return missingDataText;

    if (! afterTraining)
        runStockPreamp (tone, stereo, rate);

    // These stay empty when the compressor is skipped, and the network then receives a null gain
    // pointer.
    std::vector<float> gain0, gain1;
    if (! modelOnly)
    {
        auto record = std::make_unique<CompressorModelCoefficients> (
            CompressorModelCoefficients::fromParameters (mParameters, static_cast<float> (rate), mParameters.outGain));
        std::vector<float> compressed;
        runCompressorModel (record, tone.samples[0], compressed, gain0);
        tone.samples[0] = std::move (compressed);
        if (stereo)
        {
            // The second channel continues from the states the first one ended with.
            runCompressorModel (record, tone.samples[1], compressed, gain1);
            tone.samples[1] = std::move (compressed);
        }
    }

    if (afterTraining)
    {
        // Drops the incomplete last block, since the network is fed whole blocks: 10000 samples
        // become 8192. A tone shorter than one block becomes empty and ends in the missing-data
        // text.
        const auto length = tone.samples[0].size() / modelBlock * modelBlock;
        for (auto& channel : tone.samples)
            channel.resize (length, 0.0f);
        const int channels = stereo ? 2 : 1;
        for (int c = 0; c < channels; ++c)
        {
            // Loaded anew for each channel so that the second one starts from a fresh state,
            // unlike the compressor above.
            auto network = loadWaveNetModel (model);
            auto& samples = tone.samples[static_cast<std::size_t> (c)];
            const auto& gain = c == 0 ? gain0 : gain1;
            for (std::size_t s = 0; s < length; s += modelBlock)
                network->process (samples.data() + s, gain.empty() ? nullptr : gain.data() + s, samples.data() + s);
        }
    }

    const auto& tone0 = tone.samples[0];
    const auto& target0 = target.samples[0];
    // Measured on the processed tone, so a delay added by the chain is part of the lag.
    const int lag = crossCorrelateFFT (target0.data(), static_cast<int> (target0.size()), tone0.data(),
                                       static_cast<int> (tone0.size()));
    // Printed for diagnosis; the alignment uses lag alone.
    std::cout << "Timings: " << lag << ", "
              << static_cast<std::uint32_t> (dataset.delay - 5 * static_cast<std::int64_t> (rate)
                                             - static_cast<std::int64_t> (tone0.size()))
              << " should be equal-ish! \n";

    // A positive lag skips the start of the target, a negative one the start of the tone: -30
    // gives a tone offset of 30 and a target offset of 0.
    const std::int32_t toneOffset = std::max (-lag, 0);
    const std::int32_t targetOffset = std::max (lag, 0);
    // The length both signals share after their offsets. With a tone of 1000, a target of 1200 and
    // a lag of 100, it is min (1000, 1100) = 1000.
    const std::int32_t n = std::min (static_cast<std::int32_t> (tone0.size()) - toneOffset,
                                     static_cast<std::int32_t> (target0.size()) - targetOffset);

    std::vector<float> a, b;
    if (! averageSpectrum (target0, targetOffset, n, a) || ! averageSpectrum (tone0, toneOffset, n, b))
        return missingDataText;
    if (mCancelRequested)
        return cancelledText;

    const auto left = makeMatchingResponse (a, b, rate);
    if (mCancelRequested)
        return cancelledText;

    if (! stereo)
    {
        mMatchingEqDescription = encodeResponse (left);
        return {};
    }

    // The second channel reuses the offsets and length found on the first, so both are cut at the
    // same instant.
    averageSpectrum (target.samples[1], targetOffset, n, a);
    averageSpectrum (tone.samples[1], toneOffset, n, b);
    if (mCancelRequested)
        return cancelledText;
    const auto right = makeMatchingResponse (a, b, rate);
    // The separator is not a Base64 character, so the two halves can be split again without
    // ambiguity.
    mMatchingEqDescription = encodeResponse (left) + "|" + encodeResponse (right);
    return {};
}
} // namespace Sorvik
