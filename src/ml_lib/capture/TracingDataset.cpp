/*
 * Builds the test signal for measuring a compressor and reads a recording of it back into level
 * measurements. buildStaticCurveData has to run first: it stores the signals, the section offsets
 * and the evaluation points in a TracingDataset. setRecording then copies a recording in and hands
 * over to computeLagFromCrossCorrelation, which checks its level, filters it, finds its delay and
 * cuts out the static and dynamic sections at those offsets. The measured levels line up element
 * by element with the input levels.
 */
#include "capture/TracingDataset.h"

#include "dsp/fft/SpectralFunctions.h"

#include <nlohmann/json.hpp>
#include <xtensor/xview.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <limits>

namespace Sorvik
{
namespace
{
constexpr float twoPi = 6.2831855f;

// One stretch of the dynamic signal, held at a constant level.
struct DynamicSegment
{
    float seconds;
    float levelDb;
};

// Level jumps that drive the compressor's attack and release from several depths.
constexpr DynamicSegment dynamicSegments[] = {
    { 0.5f, -0.5f }, { 1.5f, -12.0f }, { 0.5f, -0.5f }, { 1.5f, -36.0f },
    { 0.5f, -6.0f }, { 1.5f, -9.0f },  { 0.5f, -0.5f }, { 1.5f, -14.0f },
};

// Progress is optional; a null pointer turns the reports off.
void setProgress (double* progress, double value)
{
    if (progress != nullptr)
        *progress = value;
}

// A whole number of test periods per step: the step's duration in seconds.
float stepDuration (const StaticCurveSettings& s)
{
    // 960 Hz for 0.5 s is 480 periods and stays 0.5 s. Whole periods let every burst start at
    // phase 0 without a jump in the waveform.
    const float periods = std::round (s.freqToTest * s.minTimePerLevel);
    return periods / s.freqToTest;
}

capture::FloatArray concatenate (std::initializer_list<const capture::FloatArray*> parts)
{
    std::size_t total = 0;
    // The total is summed first so that the result is allocated once. The same array may be listed
    // several times.
    for (const auto* part : parts)
        total += part->size();

    capture::FloatArray result = xt::zeros<float> ({ total });
    std::size_t at = 0;
    for (const auto* part : parts)
    {
        std::copy (part->begin(), part->end(), result.begin() + static_cast<std::ptrdiff_t> (at));
        at += part->size();
    }
    return result;
}

capture::FloatArray silence (std::size_t samples)
{
    return xt::zeros<float> ({ samples });
}

// The array library's range rules: negative bounds count from the end, bounds clamp to the array.
std::pair<std::size_t, std::size_t> clampedRange (std::int64_t start, std::int64_t end, std::size_t length)
{
    const auto n = static_cast<std::int64_t> (length);
    if (start < 0)
        start += n;
    if (end < 0)
        end += n;
    start = std::clamp<std::int64_t> (start, 0, n);
    end = std::clamp<std::int64_t> (end, 0, n);
    // Reversed bounds give an empty range: -5 to 10 in 100 elements becomes 95 to 10, then 95 to
    // 95.
    if (end < start)
        end = start;
    return { static_cast<std::size_t> (start), static_cast<std::size_t> (end) };
}

std::int32_t roundToInt32 (float value)
{
    return static_cast<std::int32_t> (std::round (value));
}

// Falls back when props is not an object, the key is absent or its value is not a number. T
// follows the fallback's type, so an integer default makes the profile's value an integer too.
template <typename T>
T profileValue (const nlohmann::json& props, const char* key, T fallback)
{
    if (! props.is_object())
        return fallback;
    const auto found = props.find (key);
    if (found == props.end() || ! found->is_number())
        return fallback;
    return found->get<T>();
}
} // namespace

// Filters x in place through two identical second-order band-pass sections with a Q of 10. The
// gain at the centre frequency is 1, so the test tone keeps its level once the filter has settled,
// while hum, noise and harmonics are reduced.
void bandPassTwice (capture::FloatArray& x, float frequency, float sampleRate)
{
    // The tangent compensates for the frequency warping of the digital filter, so that the pass
    // band is centred exactly on the wanted frequency.
    const auto k =
        static_cast<float> (std::tan (static_cast<double> (frequency) * M_PI / static_cast<double> (sampleRate)));
    const float d = (k * k * 10.0f + k) + 10.0f;
    const float b0 = k / d;
    const float b1 = 0.0f;
    const float b2 = -b0;
    const float a1 = ((k * k) - 1.0f) * 20.0f / d;
    const float a2 = ((k * k * 10.0f) - k + 10.0f) / d;

    for (int section = 0; section < 2; ++section)
    {
        // Each section starts from rest; state carried over from the end of the first pass would
        // disturb the start of the second.
        float z1 = 0.0f, z2 = 0.0f;
        for (auto& sample : x)
        {
            // w is the one stored signal both halves of the filter share, so it must be computed
            // before the output and before z1 and z2 move on.
            const float w = (sample - a1 * z1) - a2 * z2;
            const float y = z2 * b2 + b0 * w + b1 * z1;
            z2 = z1;
            z1 = w;
            sample = y;
        }
    }
}

nlohmann::json defaultStaticCurveDataProps()
{
    return { { "num_points", 31 },
             { "scaling_constant_min_dB", -60.0 },
             { "scaling_constant_max_dB", 0.0 },
             { "min_time_per_level", 0.5 },
             { "freq_to_test", 960.0 } };
}

StaticCurveSettings StaticCurveSettings::fromProfile (const nlohmann::json& props, float sampleRate)
{
    // Each key falls back separately, so a profile may override just one of them.
    const auto defaults = defaultStaticCurveDataProps();
    StaticCurveSettings s;
    s.sampleRate = sampleRate;
    s.numPoints = profileValue (props, "num_points", defaults["num_points"].get<std::int32_t>());
    s.scalingConstantMinDb =
        profileValue (props, "scaling_constant_min_dB", defaults["scaling_constant_min_dB"].get<float>());
    s.scalingConstantMaxDb =
        profileValue (props, "scaling_constant_max_dB", defaults["scaling_constant_max_dB"].get<float>());
    s.minTimePerLevel = profileValue (props, "min_time_per_level", defaults["min_time_per_level"].get<float>());
    s.freqToTest = profileValue (props, "freq_to_test", defaults["freq_to_test"].get<float>());
    return s;
}

StaticCurveSettings StaticCurveSettings::defaults (float sampleRate)
{
    return fromProfile (defaultStaticCurveDataProps(), sampleRate);
}

capture::FloatArray staticStepLevels (const StaticCurveSettings& s)
{
    const auto n = static_cast<std::size_t> (std::max (s.numPoints, 0));
    capture::FloatArray levels = xt::zeros<float> ({ n });
    // The default 31 points from -60 to 0 dB are 2 dB apart. The lower limit of 1 avoids dividing
    // by zero for a single point, which then sits at the minimum level.
    const double step = static_cast<double> (s.scalingConstantMaxDb - s.scalingConstantMinDb)
                        / static_cast<double> (std::max (s.numPoints - 1, 1));
    for (std::size_t k = 0; k < n; ++k)
        levels[k] = static_cast<float> (static_cast<double> (k) * step + static_cast<double> (s.scalingConstantMinDb));
    // Sets the top level exactly, free of any rounding from the multiplication above.
    if (n >= 2)
        levels[n - 1] = s.scalingConstantMaxDb;
    return levels;
}

TracingDataset buildStaticCurveData (const StaticCurveSettings& settings)
{
    TracingDataset data;
    data.settings = settings;

    const float sr = settings.sampleRate;
    const float f = settings.freqToTest;
    const float invSr = 1.0f / sr;
    const float omega = twoPi * f;

    // Static curve: one burst of whole periods per level step, starting at phase 0.
    {
        const auto levels = staticStepLevels (settings);
        // Rounded up so that a fractional sample count does not cut the last period short.
        const auto stepSamples = static_cast<std::size_t> (std::ceil (stepDuration (settings) / invSr));
        capture::FloatArray burst = xt::arange<float> (static_cast<float> (stepSamples));
        burst = xt::sin (omega * (burst * invSr));

        data.staticTestSignal = xt::zeros<float> ({ levels.size() * stepSamples });
        for (std::size_t k = 0; k < levels.size(); ++k)
        {
            const float g = std::pow (10.0f, levels[k] / 20.0f);
            // A view writes straight into the signal. Each step fills its own half-open range, so
            // steps neither overlap nor leave gaps.
            auto step = xt::view (data.staticTestSignal, xt::range (k * stepSamples, (k + 1) * stepSamples));
            step = burst * g;
        }
    }

    // Dynamic signal: one continuous sine whose level jumps between segments.
    {
        // The signal opens with one silent sample at time 0, so it is one sample longer than its
        // segments together.
        std::vector<float> t { 0.0f };
        std::vector<float> g { 0.0f };
        for (const auto& segment : dynamicSegments)
        {
            const auto count = static_cast<std::size_t> (std::ceil (segment.seconds / invSr));
            // Time continues from the previous segment rather than restarting, so the sine keeps
            // its phase and only the level jumps.
            const float origin = t.back() + invSr;
            const float gain = ::exp10f (segment.levelDb / 20.0f);
            for (std::size_t j = 0; j < count; ++j)
            {
                t.push_back (static_cast<float> (j) * invSr + origin);
                g.push_back (gain);
            }
        }
        // The adaptors refer to t and g without copying; the product is computed in the assignment
        // below, while both vectors still exist.
        const auto times = xt::adapt (t, std::array<std::size_t, 1> { t.size() });
        const auto gains = xt::adapt (g, std::array<std::size_t, 1> { g.size() });
        data.dynamicTestSignal = gains * xt::sin (omega * times);
    }

    // Reference signal as the test file holds it: silences, a marker click, the static and dynamic sections.
    {
        const auto s = static_cast<std::int32_t> (sr);
        const auto t3 = static_cast<std::size_t> (3 * s);
        const auto t5 = static_cast<std::size_t> (5 * s);
        capture::FloatArray click = xt::zeros<float> ({ std::size_t { 1 } });
        click[0] = 0.8f * 1.0f;
        const auto s3 = silence (t3);
        const auto s5 = silence (t5);
        data.referenceSignal =
            concatenate ({ &s3, &click, &s3, &data.staticTestSignal, &s5, &data.dynamicTestSignal, &s3 });
        // These offsets mirror the order of the parts above and must change with it. Two 3 s
        // silences and the one-sample click come before the static section: 288001 at 48 kHz. The
        // dynamic one follows the static section and 5 s more.
        data.staticStart = 6 * s + 1;
        data.dynamicStart = 11 * s + 1 + static_cast<std::int32_t> (data.staticTestSignal.size());
    }

    // Evaluation points a quarter period (plus a sample) into every period of the dynamic signal: its peaks.
    {
        const float period = sr / f;
        const auto length = static_cast<float> (data.dynamicTestSignal.size());

        // At 48 kHz and 960 Hz a period is 50 samples, so 12.5 + 1 is cut to 13 and the indices
        // run 13, 63, 113 and so on. The count keeps them below the signal's length.
        const auto s0 = static_cast<std::uint64_t> (0.25f * period + 1.0f);
        const auto count = static_cast<std::int64_t> (std::ceil ((length - static_cast<float> (s0)) / period));
        for (std::int64_t k = 0; k < count; ++k)
            data.evaluationIndices.push_back (
                static_cast<std::uint64_t> (static_cast<float> (k) * period + static_cast<float> (s0)));

        // The same points as fractions of the signal's length, with the start kept at 13.5 instead
        // of being cut to a whole sample.
        const float u = 0.25f * period + 1.0f;
        const auto positions = static_cast<std::int64_t> (std::ceil ((length - u) / period));
        for (std::int64_t k = 0; k < positions; ++k)
            data.evaluationPositions.push_back ((static_cast<float> (k) * period + u) / length);
    }

    return data;
}

bool TracingDataset::setRecording (const float* samples, std::size_t count)
{
    setProgress (progress, 0.0);
    // The dataset works on its own copy, because the filter later overwrites the samples.
    recording = xt::zeros<float> ({ count });
    std::copy (samples, samples + count, recording.begin());
    return computeLagFromCrossCorrelation();
}

// Peak and clipping are taken from the raw samples, so they must come before the band-pass changes
// them. On a false return the headroom, the clipping flag and the delay are already new, but the
// sections and levels have not been updated.
bool TracingDataset::computeLagFromCrossCorrelation()
{
    const float sr = settings.sampleRate;
    const float f = settings.freqToTest;
    const auto n = recording.size();

    setProgress (progress, 0.1);

    float peak = 0.0f;
    for (const float sample : recording)
        peak = std::max (peak, std::fabs (sample));
    // A peak of 0.5 leaves about 6 dB; a silent recording gives infinity.
    headroomDb = -20.0 * static_cast<double> (std::log10 (peak));

    clipped = false;
    // Clipping needs two neighbouring samples beyond 0.96 on the same side, so a single high peak
    // does not count. The search stops at the first such pair.
    for (std::size_t i = 1; i < n && ! clipped; ++i)
        clipped =
            (recording[i - 1] > 0.96f && recording[i] > 0.96f) || (recording[i - 1] < -0.96f && recording[i] < -0.96f);

    setProgress (progress, 0.2);

    bandPassTwice (recording, f, sr);

    setProgress (progress, 0.3);

    {
        // Magnitudes are compared, so a recording with inverted polarity lines up just as well.
        const capture::FloatArray a = xt::abs (recording);
        const capture::FloatArray b = xt::abs (referenceSignal);
        const auto started = std::chrono::steady_clock::now();
        delay = crossCorrelateFFT (a.data(), static_cast<int> (a.size()), b.data(), static_cast<int> (b.size()));
        const auto took =
            std::chrono::duration_cast<std::chrono::milliseconds> (std::chrono::steady_clock::now() - started);
        std::cout << "TIMING: "
                  << "computeLagFromCrossCorrelation"
                  << ": took " << took.count() << "ms\n";
        std::cout << "Loaded file delay: " << delay << " samples\n";
    }

    setProgress (progress, 0.8);

    const auto length = static_cast<std::int32_t> (n);
    const std::int32_t s1 = delay + staticStart;
    const std::int32_t e1 = s1 + static_cast<std::int32_t> (staticTestSignal.size());
    const std::int32_t s2 = delay + dynamicStart;
    const std::int32_t e2 = s2 + static_cast<std::int32_t> (dynamicTestSignal.size());
    // Ends are exclusive. A negative delay is accepted as long as both sections still start inside
    // the recording.
    if (! (e1 < length && e2 < length && s1 >= 0 && s2 >= 0))
        return false;

    recordedStatic = xt::view (recording, xt::range (s1, e1));
    recordedDynamic = xt::view (recording, xt::range (s2, e2));

    // Cleared so that loading another recording replaces the envelope instead of extending it. The
    // indices fit, since this section is as long as the dynamic test signal they were made for.
    recordedEnvelope.clear();
    recordedEnvelope.reserve (evaluationIndices.size());
    for (const auto index : evaluationIndices)
        recordedEnvelope.push_back (std::fabs (recordedDynamic[static_cast<std::size_t> (index)]));

    // Each step is measured over the ten periods that end ten periods before the step does: settled, not yet moving.
    const float stepSeconds = stepDuration (settings);
    const auto points = static_cast<std::size_t> (std::max (settings.numPoints, 0));
    measuredLevels = xt::zeros<float> ({ points });
    for (std::size_t k = 0; k < points; ++k)
    {
        // For the first step at 48 kHz, 960 Hz and 0.5 s, the window runs from sample 23000 to
        // 23500 of 24000.
        const float tEnd = static_cast<float> (k + 1) * stepSeconds - 10.0f / f;
        const auto end = roundToInt32 (tEnd * sr);
        const auto start = roundToInt32 ((tEnd - 10.0f / f) * sr);
        const auto [from, to] = clampedRange (start, end, recordedStatic.size());

        float largest = std::numeric_limits<float>::lowest();
        for (std::size_t i = from; i < to; ++i)
            largest = std::max (largest, std::fabs (recordedStatic[i]));
        // The peak magnitude in decibels, not an average: 0.5 reads about -6 dB.
        measuredLevels[k] = 20.0f * std::log10 (largest);
    }

    inputLevels = staticStepLevels (settings);

    setProgress (progress, 1.0);
    return true;
}
} // namespace Sorvik
