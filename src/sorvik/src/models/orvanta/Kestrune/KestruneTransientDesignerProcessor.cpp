/*
 * Reshapes attacks and sustain by turning two envelope signals, taken from the input, into one
 * gain per sample, followed by an optional limiter. Parameter changes go into a working copy of
 * the settings, which is published whole and adopted at the start of a block or after a rate
 * change. The engine holds the running envelopes, detector filter and limiters; a block works on a
 * local copy of the detector and writes its state back at the end. The filter shapes what the
 * detector hears, not the audio that is output.
 */
#include "KestruneTransientDesignerProcessor.h"

#include "KestruneModuleHelpers.h"
#include "MatchedBiquad.h"
#include "dsp/EnvelopeShaper.h"
#include "dsp/Limiter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace Sorvik
{
namespace
{
constexpr float constructionRate = 96000.0f;
constexpr double designRate = 44100.0;

namespace Index
{
constexpr int status = 0;
constexpr int outputGain = 1;
constexpr int attack = 2;
constexpr int sustain = 3;
constexpr int sidechainFilter = 4;
constexpr int sidechainFrequency = 5;
constexpr int limiter = 6;
constexpr int bandpass = 7;
} // namespace Index

// 10^(dB/20) as e^(dB · ln10/20): one exponential per sample instead of a general power.
constexpr double dbToNepers = std::numbers::ln10 / 20.0;

// The filtered detector is raised by 6 dB, so a narrow band still drives the envelopes as hard as the full signal.
constexpr double sidechainGain = 1.9952623149688797;

constexpr double limiterReleaseMs = 100.0;
constexpr double limiterThresholdDb = -1.2;
// The inverse of the threshold plus 3.75 dB: +4.95 dB in all.
const double limiterPostGain = std::pow (10.0, 1.2 / 20.0) * 1.539926526059492;

inline double sanitised (double x) noexcept
{
    // A non-finite sample would stay in every envelope for good; it is taken as silence.
    return std::isfinite (x) ? x : 0.0;
}
} // namespace

struct KestruneTransientDesignerProcessor::TransientDesignerEngine
{
    TransientDesignerEngine()
    {
        sustainShaper.fastAttack = 1.0;
        sustainShaper.fastRelease = 719.58;
        sustainShaper.slowAttack = 0.1;
        sustainShaper.slowRelease = 136.83;
        sustainShaper.smoothingTime = 0.01;
        sustainShaper.highPassCutoff = 0.0;

        for (auto& l : limiters)
        {
            l.threshold = limiterThresholdDb;
            l.release = limiterReleaseMs;
            l.second.setThreshold (limiterThresholdDb);
            l.second.setAttackRelease (0.001, limiterReleaseMs);
            l.outputGain = limiterPostGain;
        }

        // A starting rate, the same one the filter design is given at construction;
        // sampleRateChanged later moves both to the real rate.
        setSampleRate (designRate);
    }

    void setSampleRate (double rate)
    {
        attackShaper.setSampleRate (rate);
        sustainShaper.setSampleRate (rate);

        for (auto& l : limiters)
            l.setSampleRate (static_cast<float> (rate));
    }

    void reset()
    {
        attackShaper.reset();
        sustainShaper.reset();
        // Cleared field by field so that the coefficients survive; they come from the settings and
        // would otherwise be missing until the next publish.
        filter.x1 = filter.x2 = filter.y1 = filter.y2 = 0.0;

        for (auto& l : limiters)
            l.reset();
    }

    /** Everything gainFor carries from sample to sample, taken into locals for a block: as fields of the engine
        they would be stored and reloaded around every sample, since the output arrays hold doubles too. */
    struct Detector
    {
        EnvelopeShaper<double> attack;
        EnvelopeShaper<double> sustain;
        MatchedBiquad filter;

        // Values decaying towards zero would otherwise reach the denormal range, where arithmetic
        // is slow on many processors.
        void flushTinyState() noexcept
        {
            for (auto* shaper : { &attack, &sustain })
                flushTinyValues (shaper->smoothed, shaper->fastEnvelope, shaper->slowEnvelope, shaper->highPassOutput);

            flushTinyValues (filter.y1);
        }

        /** The gain for one detector sample. */
        double gainFor (double detector, const Settings& s) noexcept
        {
            auto d = detector;

            // While the side-chain filter is off it is not run, and its memory stays as it was.
            if (s.sidechainOn)
                d = tickMatchedBiquad (filter, d) * sidechainGain;

            // Negative envelope results count as zero, so the direction of the change comes from
            // the sign of the amounts alone. With an attack amount of 60, a = 0.1 and no sustain,
            // the result is 6 dB, a factor of about 2.
            const auto a = std::max (0.0, attack.process (d));
            const auto b = std::max (0.0, sustain.process (d));
            const auto db = s.attackAmount * a + s.sustainAmount * b;

            // Per sample, so that where the flush happens never depends on how the blocks are cut.
            flushTinyState();
            // Zero is common: both amounts are 0 at their centre settings. The exponential would
            // give 1 there, so skipping it changes nothing.
            return db == 0.0 ? s.outputGain : std::exp (db * dbToNepers) * s.outputGain;
        }
    };

    // A block that takes the detector has to hand it back through keepDetector, or the envelopes
    // and filter fall back to their state before the block.
    Detector takeDetector() const noexcept
    {
        return { attackShaper, sustainShaper, filter };
    }

    void keepDetector (const Detector& d) noexcept
    {
        copyEnvelopeState (d.attack, attackShaper);
        copyEnvelopeState (d.sustain, sustainShaper);
        // The filter is copied back with its coefficients, which is harmless only as long as
        // adoptSettings does not run between taking and keeping.
        filter = d.filter;
    }

    static void copyEnvelopeState (const EnvelopeShaper<double>& from, EnvelopeShaper<double>& to) noexcept
    {
        // Only running state is copied; times and coefficients stay with the engine. A new state
        // field in the shaper has to be added here too, or it is lost at the end of every block.
        to.smoothed = from.smoothed;
        to.fastEnvelope = from.fastEnvelope;
        to.slowEnvelope = from.slowEnvelope;
        to.highPassOutput = from.highPassOutput;
    }

    EnvelopeShaper<double> attackShaper; // as built: 1.0978/11.95 ms against 3/11.95 ms, high-pass 4.5 Hz
    EnvelopeShaper<double> sustainShaper;
    Limiter<double> limiters[2];
    // The running detector filter: its state is the audio thread's, its coefficients come from the settings.
    MatchedBiquad filter;
};

KestruneTransientDesignerProcessor::KestruneTransientDesignerProcessor()
    : ProgrammableSpecializedAudioProcessor<double> (constructionRate, "Transient Shaper", numParameters)
    , engine (std::make_unique<TransientDesignerEngine>())
{
    // A complete design has to exist before the defaults arrive, because frequency and type come
    // in as separate parameters and each triggers a redesign. The frequency matches the default of
    // slot 5: 30 + 4970 * 0.11468813 is about 600 Hz.
    filterDesign.type = MatchedBiquadType::BandPass;
    filterDesign.frequency = 600.0f;
    filterDesign.q = 2.0f;
    filterDesign.sampleRate = static_cast<float> (designRate);
    redesignFilter();

    addParameter (0, "Status", Range {}, 1.0f);
    addParameter (1, "Output Gain", Range {}, 0.5f);
    addParameter (2, "Attack", Range {}, 0.5f);
    addParameter (3, "Sustain", Range {}, 0.5f);
    addParameter (4, "Sidechain Filter", Range {}, 0.0f);
    addParameter (5, "Sidechain Filter Frequency", Range {}, 0.11468813f);
    addParameter (6, "Limiter", Range {}, 1.0f);
    addParameter (7, "Bandpass", Range {}, 1.0f);

    notifyAll();

    // Nothing runs yet, so the defaults can be taken now rather than at the first block.
    adoptSettings();
}

KestruneTransientDesignerProcessor::~KestruneTransientDesignerProcessor() = default;

void KestruneTransientDesignerProcessor::parameterChanged (int index, float normalisedValue)
{
    const auto v = static_cast<double> (normalisedValue);

    switch (index)
    {
        case Index::status:
            applyModuleStatus (*this, normalisedValue);
            // The mode lives in the processor, not in the settings, so publishing is skipped.
            return;
        case Index::outputGain:
            // Spans -20 to +20 dB: 0 gives a factor of 0.1, 0.5 gives 1 and 1 gives 10.
            working.outputGain = std::pow (10.0, (-20.0 + 40.0 * v) / 20.0);
            break;
        case Index::attack:
            // Decibels per unit of envelope, from -120 to 120, with no effect at 0.5. Below the
            // centre attacks are softened, above it they are raised.
            working.attackAmount = (2.0 * v - 1.0) * 120.0;
            break;
        case Index::sustain:
            // The same centred scale with a smaller span, about -42.7 to 42.7.
            working.sustainAmount = (2.0 * v - 1.0) * 192.0 / 4.5;
            break;
        case Index::sidechainFilter:
            working.sidechainOn = normalisedValue >= 0.5f;
            break;
        case Index::sidechainFrequency:
            filterDesign.frequency = static_cast<float> (30.0 + (5000.0 - 30.0) * v);
            redesignFilter();
            break;
        case Index::limiter:
            working.limiterOn = normalisedValue >= 0.5f;
            break;
        case Index::bandpass:
            // Frequency and Q stay as they are, so switching the type keeps the corner the user
            // has set.
            filterDesign.type = normalisedValue >= 0.5f ? MatchedBiquadType::BandPass : MatchedBiquadType::HighPass;
            redesignFilter();
            break;
        default:
            return;
    }

    publish();
}

void KestruneTransientDesignerProcessor::redesignFilter()
{
    // The design runs on the parameter side; the results are carried as plain numbers, so the
    // running filter is not touched here.
    computeMatchedBiquad (filterDesign);
    working.filterB0 = filterDesign.b0;
    working.filterB1 = filterDesign.b1;
    working.filterB2 = filterDesign.b2;
    working.filterA1 = filterDesign.a1;
    working.filterA2 = filterDesign.a2;
}

void KestruneTransientDesignerProcessor::publish()
{
    settings.publish (working);
}

void KestruneTransientDesignerProcessor::adoptSettings() noexcept
{
    if (! settings.update())
        return;

    // The filter needs its coefficients in place, while the other values are read from the
    // settings directly. Its past samples are left alone, so the detector carries on through a
    // change.
    const auto& s = settings.getCurrent();
    auto& f = engine->filter;
    f.b0 = s.filterB0;
    f.b1 = s.filterB1;
    f.b2 = s.filterB2;
    f.a1 = s.filterA1;
    f.a2 = s.filterA2;
}

void KestruneTransientDesignerProcessor::sampleRateChanged (float newSampleRate)
{
    engine->setSampleRate (newSampleRate);
    filterDesign.sampleRate = newSampleRate;
    // The coefficients depend on the rate, so the same frequency needs a new design.
    redesignFilter();
    publish();

    // Called while no block runs.
    adoptSettings();
}

void KestruneTransientDesignerProcessor::maximumBlockSizeChanged (int)
{
}

void KestruneTransientDesignerProcessor::resetState()
{
    engine->reset();
}

void KestruneTransientDesignerProcessor::processMono (const double* in, double* out, int numSamples)
{
    // Comes before takeDetector: a detector copied earlier would run with the old coefficients,
    // and keepDetector would then write them over the new ones.
    adoptSettings();
    // A copy, so the values stay fixed for the whole block.
    const auto s = settings.getCurrent();
    auto& e = *engine;
    auto detector = e.takeDetector();

    for (int i = 0; i < numSamples; ++i)
    {
        // The cleaned sample feeds both detector and output, so a non-finite input reaches
        // neither.
        const auto x = sanitised (in[i]);
        const auto y = x * detector.gainFor (x, s);
        out[i] = s.limiterOn ? e.limiters[0].process (y) : y;
    }

    e.keepDetector (detector);
}

void KestruneTransientDesignerProcessor::processStereo (const double* inL, const double* inR, double* outL,
                                                        double* outR, int numSamples)
{
    adoptSettings();
    const auto s = settings.getCurrent();
    auto& e = *engine;
    auto detector = e.takeDetector();

    for (int i = 0; i < numSamples; ++i)
    {
        const auto l = sanitised (inL[i]);
        const auto r = sanitised (inR[i]);
        // One gain from the average of both channels is applied to left and right alike, which
        // keeps their balance. With l = 0.8 and r = 0.2 the detector sees 0.5.
        const auto g = detector.gainFor ((l + r) * 0.5, s);
        const auto yl = l * g;
        const auto yr = r * g;
        // The limiters are separate per channel, so unlike the shaping gain their reduction may
        // differ between left and right.
        outL[i] = s.limiterOn ? e.limiters[0].process (yl) : yl;
        outR[i] = s.limiterOn ? e.limiters[1].process (yr) : yr;
    }

    e.keepDetector (detector);
}
} // namespace Sorvik
