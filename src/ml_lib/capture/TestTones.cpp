/*
 * Synthesises the training tone and the longer test signal, and writes samples to a WAV file. The
 * append functions grow a buffer of doubles by one section, while addPluck and addHit mix into
 * space that is already there, so silence has to be appended before them. One seeded Noise object
 * runs through the whole training tone, which means an extra draw in one section changes the
 * random material of those after it. renderTestSignal then adds a gap, the static-curve reference
 * signal and padding.
 */
#include "capture/TestTones.h"

#include "capture/TracingDataset.h"

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <numbers>

namespace Sorvik
{
namespace
{
// Converts every duration below into samples, so the section lengths and the file header agree.
constexpr double rate = testToneSampleRate;
constexpr double twoPi = 2.0 * std::numbers::pi;

/** A fixed-seed generator of its own, so the tone never depends on a library's random engine. */
class Noise
{
public:
    // The added 1 gives seed 0 a state of 1; a xorshift generator started from a zero state would
    // return the same value for ever.
    explicit Noise (std::uint64_t seed)
        : state (seed * 0x9E3779B97F4A7C15ull + 1)
    {
    }

    /** Uniform in [-1, 1). */
    double next()
    {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        // The top 53 bits fit a double exactly. Dividing by 2^52 maps them to [0, 2), and
        // subtracting 1 centres the range.
        return static_cast<double> (state >> 11) * (2.0 / 9007199254740992.0) - 1.0;
    }

    // Maps next() onto [lo, hi): with 50 and 250, a draw of 0 gives 150. Each call uses up one
    // draw.
    double between (double lo, double hi)
    {
        return lo + (hi - lo) * 0.5 * (next() + 1.0);
    }

private:
    std::uint64_t state;
};

// Amplitude decibels to a linear factor: -20 dB gives 0.1.
double fromDb (double db)
{
    return std::pow (10.0, db / 20.0);
}

/** The top step reads 0 dBFS but stays a tenth of a dB below it, so no 24-bit sample is clipped. */
double burstPeak (double peakDb)
{
    return fromDb (std::min (peakDb, -0.1));
}

std::size_t samplesOf (double seconds)
{
    return static_cast<std::size_t> (std::lround (seconds * rate));
}

void appendSilence (std::vector<double>& out, double seconds)
{
    out.resize (out.size() + samplesOf (seconds), 0.0);
}

/** Short raised-cosine fades, so no section starts or ends with a click of its own. */
void fadeEdges (double* x, std::size_t n)
{
    // The fade is 240 samples at each end. The n / 2 limit keeps the two ramps from overlapping in
    // a very short section. The gain at i = 0 is 0, so the first and last samples become exactly
    // zero.
    const std::size_t fade = std::min<std::size_t> (samplesOf (0.005), n / 2);
    for (std::size_t i = 0; i < fade; ++i)
    {
        const double g = 0.5 - 0.5 * std::cos (std::numbers::pi * static_cast<double> (i) / static_cast<double> (fade));
        x[i] *= g;
        x[n - 1 - i] *= g;
    }
}

void appendSweep (std::vector<double>& out, double seconds, double levelDb)
{
    const std::size_t n = samplesOf (seconds);
    const double f0 = 20.0, f1 = 20000.0, k = std::log (f1 / f0);
    const std::size_t start = out.size();
    out.resize (start + n);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        // The integral of a frequency that rises exponentially from f0 to f1, so each octave takes
        // equal time; halfway through, the sweep passes about 632 Hz. Using the momentary
        // frequency times t instead would give wrong pitches.
        const double phase = twoPi * f0 * seconds / k * (std::exp (t / seconds * k) - 1.0);
        out[start + i] = fromDb (levelDb) * std::sin (phase);
    }
    fadeEdges (out.data() + start, n);
}

void appendNoiseBurst (std::vector<double>& out, double seconds, double peakDb, Noise& noise)
{
    const std::size_t n = samplesOf (seconds);
    const std::size_t start = out.size();
    out.resize (start + n);
    // Gently pinked: a one-pole low-pass mixed with the white part.
    double low = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        const double white = noise.next();
        low = 0.97 * low + 0.03 * white;
        out[start + i] = 0.5 * white + 2.5 * low;
    }
    // The peak is measured on the finished noise and then scaled to the wanted level, because the
    // mix of white and filtered noise has no fixed peak of its own. Fading comes afterwards and
    // can only lower it.
    double peak = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (out[start + i]));
    for (std::size_t i = 0; i < n; ++i)
        out[start + i] *= burstPeak (peakDb) / peak;
    fadeEdges (out.data() + start, n);
}

void appendMultitone (std::vector<double>& out, double seconds, double peakDb, Noise& noise)
{
    constexpr int tones = 12;
    double frequency[tones], phase[tones];
    for (int t = 0; t < tones; ++t)
    {
        // Spreads the tones evenly over octaves from 40 Hz up to about 14.5 kHz, which stays below
        // half the sample rate.
        frequency[t] = 40.0 * std::pow (2.0, noise.between (0.0, 8.5));
        phase[t] = noise.between (0.0, twoPi);
    }
    const std::size_t n = samplesOf (seconds);
    const std::size_t start = out.size();
    out.resize (start + n);
    double peak = 0.0;
    for (std::size_t i = 0; i < n; ++i)
    {
        double sum = 0.0;
        for (int t = 0; t < tones; ++t)
            sum += std::sin (twoPi * frequency[t] * static_cast<double> (i) / rate + phase[t]);
        out[start + i] = sum;
        peak = std::max (peak, std::abs (sum));
    }
    for (std::size_t i = 0; i < n; ++i)
        out[start + i] *= burstPeak (peakDb) / peak;
    fadeEdges (out.data() + start, n);
}

/** A plucked string (Karplus-Strong), added into out at position. */
void addPluck (std::vector<double>& out, std::size_t position, double frequency, double peakDb, double seconds,
               Noise& noise)
{
    // The string is a loop of whole samples, so pitch is quantised: 440 Hz gives 109 samples,
    // about 440.4 Hz. At least two cells are needed for the averaging below to have a neighbour.
    const auto period = std::max<std::size_t> (2, static_cast<std::size_t> (rate / frequency));
    std::vector<double> line (period);
    for (auto& v : line)
        v = noise.next();
    // The inner min makes the remaining length 0 when position lies past the end, where a plain
    // unsigned subtraction would wrap round.
    const std::size_t n = std::min (samplesOf (seconds), out.size() - std::min (out.size(), position));
    const double gain = fromDb (peakDb);
    for (std::size_t i = 0; i < n; ++i)
    {
        const std::size_t j = i % period;
        const double v = line[j];
        // Averaging with the next cell dulls the sound on each pass, and 0.996 adds overall decay.
        // The old value was saved in v first, since it is what gets played.
        line[j] = 0.996 * 0.5 * (v + line[(j + 1) % period]);
        out[position + i] += gain * v;
    }
}

/** A percussive hit: a decaying noise burst with a pitched body. */
void addHit (std::vector<double>& out, std::size_t position, double peakDb, double decaySeconds, Noise& noise)
{
    // After six decay times the envelope is down to about 0.0025, or -52 dB, so cutting the hit
    // there leaves no audible step.
    const std::size_t n = std::min (samplesOf (decaySeconds * 6.0), out.size() - std::min (out.size(), position));
    const double body = noise.between (50.0, 250.0);
    const double gain = fromDb (peakDb);
    for (std::size_t i = 0; i < n; ++i)
    {
        const double t = static_cast<double> (i) / rate;
        const double envelope = std::exp (-t / decaySeconds);
        out[position + i] += gain * envelope * (0.6 * noise.next() + 0.4 * std::sin (twoPi * body * t));
    }
}

void normalisePeak (double* x, std::size_t n, double peakDb)
{
    double peak = 0.0;
    for (std::size_t i = 0; i < n; ++i)
        peak = std::max (peak, std::abs (x[i]));
    // A silent section is left as it is, which avoids dividing by zero.
    if (peak > 0.0)
        for (std::size_t i = 0; i < n; ++i)
            x[i] *= fromDb (peakDb) / peak;
}
} // namespace

std::vector<float> renderTrainingTone()
{
    std::vector<double> out;
    Noise noise (20240611);
    appendSilence (out, trainingToneLeadSeconds);

    // Sweeps at four levels: 4 × (6 s + 0.5 s).
    for (const double level : { -30.0, -18.0, -9.0, -1.0 })
    {
        appendSweep (out, 6.0, level);
        appendSilence (out, 0.5);
    }

    // Noise and multitone bursts stepping up from -40 to 0 dBFS: 2 × 11 × (1.6 s + 0.3 s).
    for (int step = 0; step <= 10; ++step)
    {
        appendNoiseBurst (out, 1.6, -40.0 + 4.0 * step, noise);
        appendSilence (out, 0.3);
    }
    for (int step = 0; step <= 10; ++step)
    {
        appendMultitone (out, 1.6, -40.0 + 4.0 * step, noise);
        appendSilence (out, 0.3);
    }

    // Plucked notes at random pitches and levels, overlapping: 30 s.
    {
        const std::size_t start = out.size();
        appendSilence (out, 30.0);
        // The last onset falls at least one second before the section's end; addPluck cuts off
        // whatever part of its 1.5 seconds would run over. Onsets are at most 0.6 s apart, so
        // notes overlap.
        for (std::size_t position = start; position < out.size() - samplesOf (1.0);
             position += samplesOf (noise.between (0.12, 0.6)))
            addPluck (out, position, 55.0 * std::pow (2.0, noise.between (0.0, 5.0)), noise.between (-36.0, -6.0), 1.5,
                      noise);
        // Overlapping notes add up to an unpredictable peak, so the whole section is scaled once
        // it is complete and before the gap is appended.
        normalisePeak (out.data() + start, out.size() - start, -2.0);
        appendSilence (out, 0.5);
    }

    // Percussive hits, sparse then dense: 25 s.
    {
        const std::size_t start = out.size();
        appendSilence (out, 25.0);
        // The longest hit lasts 6 × 0.12 = 0.72 s, more than the half second kept free here, so
        // addHit may shorten the last one.
        for (std::size_t position = start; position < out.size() - samplesOf (0.5);
             position += samplesOf (noise.between (0.05, 0.5)))
            addHit (out, position, noise.between (-30.0, -3.0), noise.between (0.01, 0.12), noise);
        normalisePeak (out.data() + start, out.size() - start, -1.0);
        appendSilence (out, 0.5);
    }

    // Program-like mixtures whose level drifts in slow steps: 3 × 10 s.
    for (const double peakDb : { -24.0, -12.0, -0.5 })
    {
        const std::size_t start = out.size();
        appendSilence (out, 10.0);
        for (std::size_t position = start; position < out.size() - samplesOf (1.0);
             position += samplesOf (noise.between (0.1, 0.4)))
        {
            addPluck (out, position, 80.0 * std::pow (2.0, noise.between (0.0, 4.0)), noise.between (-20.0, -6.0), 0.8,
                      noise);
            // next() is uniform in [-1, 1), so about 35 percent of the plucks get a hit on top.
            if (noise.next() > 0.3)
                addHit (out, position, noise.between (-24.0, -6.0), noise.between (0.02, 0.08), noise);
        }
        normalisePeak (out.data() + start, out.size() - start, peakDb);
        appendSilence (out, 0.5);
    }

    return { out.begin(), out.end() };
}

std::size_t testSignalReferenceOffset (std::size_t trainingToneLength)
{
    return trainingToneLength + samplesOf (testSignalGapSeconds);
}

std::vector<float> renderTestSignal()
{
    auto signal = renderTrainingTone();
    const auto data = buildStaticCurveData (StaticCurveSettings::defaults (static_cast<float> (rate)));
    // Growing to the offset creates the gap, so the reference signal begins exactly where
    // testSignalReferenceOffset says.
    signal.resize (testSignalReferenceOffset (signal.size()), 0.0f);
    signal.insert (signal.end(), data.referenceSignal.begin(), data.referenceSignal.end());
    // Taking the larger size means this only ever pads and cannot trim the reference signal.
    signal.resize (std::max (signal.size(), samplesOf (testSignalMinimumSeconds)), 0.0f);
    return signal;
}

std::string writeStereoToneFile (const std::string& path, const std::vector<float>& samples)
{
    struct Closer
    {
        void operator() (SNDFILE* file) const
        {
            sf_close (file);
        }
    };

    SF_INFO info {};
    info.samplerate = static_cast<int> (rate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    // The owner closes the file on every return path, including a failed write.
    std::unique_ptr<SNDFILE, Closer> file (sf_open (path.c_str(), SFM_WRITE, &info));
    if (file == nullptr)
        return std::string ("Cannot write the test tone: ") + sf_strerror (nullptr);

    std::vector<float> interleaved (samples.size() * 2);
    for (std::size_t i = 0; i < samples.size(); ++i)
        interleaved[2 * i] = interleaved[2 * i + 1] = samples[i];

    const auto frames = static_cast<sf_count_t> (samples.size());
    // The count is in frames, one left and right pair each, not in floats. A short write counts as
    // a failure.
    if (sf_writef_float (file.get(), interleaved.data(), frames) != frames)
        return std::string ("Cannot write the test tone: ") + sf_strerror (file.get());
    return {};
}
} // namespace Sorvik
