#include "KestruneTransientDesignerProcessor.h"

#include "MatchedBiquad.h"
#include "dsp/dynamics/EnvelopeShaper.h"
#include "dsp/dynamics/Limiter.h"
#include "models/chain/KestruneModuleHelpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

#include <emmintrin.h>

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

// The amounts are dB per unit of envelope, and a signal within full scale gives at most one unit: the gain's law
// means no more than both amounts at full range. Above full scale the envelope has no bound, and neither had the
// gain (1e52 from a hot preamp), which later float stages turned into infinity.
constexpr double largestGainDb = 120.0 + 192.0 / 4.5;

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
        filter.x1 = filter.x2 = filter.y1 = filter.y2 = 0.0;

        for (auto& l : limiters)
            l.reset();
    }

    /** Everything gainFor carries from sample to sample, taken into locals for a block: as fields of the engine
        they would be stored and reloaded around every sample, since the output arrays hold doubles too. */
    struct Detector
    {
        explicit Detector (const TransientDesignerEngine& e)
            : attack (e.attackShaper)
            , sustain (e.sustainShaper)
            , filter (e.filter)
        {
        }

        EnvelopeShaper<double> attack;
        EnvelopeShaper<double> sustain;
        MatchedBiquad filter;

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

            if (s.sidechainOn)
                d = tickMatchedBiquad (filter, d) * sidechainGain;

            const auto a = std::max (0.0, attack.process (d));
            const auto b = std::max (0.0, sustain.process (d));
            const auto db = s.attackAmount * a + s.sustainAmount * b;

            // Per sample, so that where the flush happens never depends on how the blocks are cut.
            flushTinyState();
            return db == 0.0 ? s.outputGain
                             : std::exp (std::clamp (db, -largestGainDb, largestGainDb) * dbToNepers) * s.outputGain;
        }
    };

    /** Detector's arithmetic with the two envelope shapers in the two lanes of SSE2 registers (lane 0 the attack
        shaper, lane 1 the sustain shaper): the same operations in the same order per lane, so the same gains bit
        for bit; the branches become masks that pick between results computed both ways. */
    struct PairedDetector
    {
        explicit PairedDetector (const TransientDesignerEngine& e) noexcept
            : keepShare (pair (1.0 - e.attackShaper.smoothingPole, 1.0 - e.sustainShaper.smoothingPole))
            , pole (pair (e.attackShaper.smoothingPole, e.sustainShaper.smoothingPole))
            , fastAttack (pair (e.attackShaper.fastAttackCoefficient, e.sustainShaper.fastAttackCoefficient))
            , fastRelease (pair (e.attackShaper.fastReleaseCoefficient, e.sustainShaper.fastReleaseCoefficient))
            , slowAttack (pair (e.attackShaper.slowAttackCoefficient, e.sustainShaper.slowAttackCoefficient))
            , slowRelease (pair (e.attackShaper.slowReleaseCoefficient, e.sustainShaper.slowReleaseCoefficient))
            , highPassB (pair (e.attackShaper.highPassB, e.sustainShaper.highPassB))
            , highPassA (pair (e.attackShaper.highPassA, e.sustainShaper.highPassA))
            , smoothed (pair (e.attackShaper.smoothed, e.sustainShaper.smoothed))
            , fast (pair (e.attackShaper.fastEnvelope, e.sustainShaper.fastEnvelope))
            , slow (pair (e.attackShaper.slowEnvelope, e.sustainShaper.slowEnvelope))
            , highPass (pair (e.attackShaper.highPassOutput, e.sustainShaper.highPassOutput))
            , filter (e.filter)
        {
        }

        static __m128d pair (double attackLane, double sustainLane) noexcept
        {
            return _mm_set_pd (sustainLane, attackLane);
        }

        static __m128d select (__m128d mask, __m128d ifTrue, __m128d ifFalse) noexcept
        {
            return _mm_or_pd (_mm_and_pd (mask, ifTrue), _mm_andnot_pd (mask, ifFalse));
        }

        /** The envelope rule of one envelope in both lanes: attack only while below the smoothed input, lose the
            release fraction every sample. */
        __m128d follow (__m128d e0, __m128d attack, __m128d release) const noexcept
        {
            const __m128d rising = _mm_add_pd (e0, _mm_mul_pd (_mm_sub_pd (smoothed, e0), attack));
            const __m128d e = select (_mm_cmplt_pd (e0, smoothed), rising, e0);
            return _mm_sub_pd (e, _mm_mul_pd (e0, release));
        }

        static __m128d flushTiny (__m128d v) noexcept
        {
            const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), v);
            return _mm_andnot_pd (_mm_cmplt_pd (magnitude, _mm_set1_pd (1.0e-30)), v);
        }

        double gainFor (double detector, const Settings& s) noexcept
        {
            return gainOf (dbFor (detector, s), s);
        }

        /** The gain in dB for one detector sample: everything of `gainFor` but the exponential. */
        [[gnu::always_inline]] double dbFor (double detector, const Settings& s) noexcept
        {
            auto d = detector;

            if (s.sidechainOn)
                d = tickMatchedBiquad (filter, d) * sidechainGain;

            const __m128d x = _mm_set1_pd (std::abs (d));
            smoothed = _mm_add_pd (_mm_mul_pd (keepShare, x), _mm_mul_pd (pole, smoothed));
            const __m128d f0 = fast, s0 = slow;
            fast = follow (f0, fastAttack, fastRelease);
            slow = follow (s0, slowAttack, slowRelease);
            highPass = _mm_sub_pd (_mm_mul_pd (_mm_sub_pd (_mm_sub_pd (fast, slow), _mm_sub_pd (f0, s0)), highPassB),
                                   _mm_mul_pd (highPass, highPassA));

            // max (0, v) is v > 0 ? v : 0, NaN included.
            const __m128d weighted =
                _mm_mul_pd (pair (s.attackAmount, s.sustainAmount), _mm_max_pd (highPass, _mm_setzero_pd()));
            const double db = _mm_cvtsd_f64 (weighted) + _mm_cvtsd_f64 (_mm_unpackhi_pd (weighted, weighted));

            // Per sample, so that where the flush happens never depends on how the blocks are cut.
            smoothed = flushTiny (smoothed);
            fast = flushTiny (fast);
            slow = flushTiny (slow);
            highPass = flushTiny (highPass);
            flushTinyValues (filter.y1);
            return db;
        }

        static double gainOf (double db, const Settings& s) noexcept
        {
            return db == 0.0 ? s.outputGain
                             : std::exp (std::clamp (db, -largestGainDb, largestGainDb) * dbToNepers) * s.outputGain;
        }

        const __m128d keepShare, pole, fastAttack, fastRelease, slowAttack, slowRelease, highPassB, highPassA;
        __m128d smoothed, fast, slow, highPass;
        MatchedBiquad filter;
    };

    void keepDetector (const PairedDetector& d) noexcept
    {
        const auto store = [] (__m128d v, double& attackLane, double& sustainLane)
        {
            _mm_storel_pd (&attackLane, v);
            _mm_storeh_pd (&sustainLane, v);
        };

        store (d.smoothed, attackShaper.smoothed, sustainShaper.smoothed);
        store (d.fast, attackShaper.fastEnvelope, sustainShaper.fastEnvelope);
        store (d.slow, attackShaper.slowEnvelope, sustainShaper.slowEnvelope);
        store (d.highPass, attackShaper.highPassOutput, sustainShaper.highPassOutput);
        filter = d.filter;
    }

    void keepDetector (const Detector& d) noexcept
    {
        copyEnvelopeState (d.attack, attackShaper);
        copyEnvelopeState (d.sustain, sustainShaper);
        filter = d.filter;
    }

    static void copyEnvelopeState (const EnvelopeShaper<double>& from, EnvelopeShaper<double>& to) noexcept
    {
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
            return;
        case Index::outputGain:
            working.outputGain = std::pow (10.0, (-20.0 + 40.0 * v) / 20.0);
            break;
        case Index::attack:
            working.attackAmount = (2.0 * v - 1.0) * 120.0;
            break;
        case Index::sustain:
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

template <typename Detector>
void KestruneTransientDesignerProcessor::run (const double* in, double* out, int numSamples) noexcept
{
    const auto s = settings.getCurrent();
    auto& e = *engine;
    Detector detector (e);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto x = sanitised (in[i]);
        const auto y = x * detector.gainFor (x, s);
        out[i] = s.limiterOn ? e.limiters[0].process (y) : y;
    }

    e.keepDetector (detector);
    reportGain (s);
}

template <typename Detector>
void KestruneTransientDesignerProcessor::run (const double* inL, const double* inR, double* outL, double* outR,
                                              int numSamples) noexcept
{
    const auto s = settings.getCurrent();
    auto& e = *engine;
    Detector detector (e);

    const auto emit = [&e, &s, inL, inR, outL, outR] (int i, double g)
    {
        const auto yl = sanitised (inL[i]) * g;
        const auto yr = sanitised (inR[i]) * g;
        outL[i] = s.limiterOn ? e.limiters[0].process (yl) : yl;
        outR[i] = s.limiterOn ? e.limiters[1].process (yr) : yr;
    };

    if constexpr (std::is_same_v<Detector, TransientDesignerEngine::PairedDetector>)
    {
        // The exponentials are calls to the library, around which the detector's state would be stored and loaded
        // again at every sample: a stretch's levels in dB are taken first, with the state in registers, then its
        // gains. Each sample gets the same operations as through `gainFor`.
        constexpr int stretch = 64;
        double dbs[stretch];

        for (int start = 0; start < numSamples; start += stretch)
        {
            const auto n = std::min (stretch, numSamples - start);

            for (int i = 0; i < n; ++i)
                dbs[i] = detector.dbFor ((sanitised (inL[start + i]) + sanitised (inR[start + i])) * 0.5, s);

            for (int i = 0; i < n; ++i)
                emit (start + i, Detector::gainOf (dbs[i], s));
        }
    }
    else
    {
        for (int i = 0; i < numSamples; ++i)
            emit (i, detector.gainFor ((sanitised (inL[i]) + sanitised (inR[i])) * 0.5, s));
    }

    e.keepDetector (detector);
    reportGain (s);
}

void KestruneTransientDesignerProcessor::reportGain (const Settings& s) noexcept
{
    // The shapers keep their last outputs; the detector clamps them at 0 the same way.
    const auto& e = *engine;
    reportedAttackEnvelope.store (std::max (0.0, e.attackShaper.highPassOutput), std::memory_order_relaxed);
    reportedAttackAmount.store (s.attackAmount, std::memory_order_relaxed);
    reportedSustainTerm.store (s.sustainAmount * std::max (0.0, e.sustainShaper.highPassOutput),
                               std::memory_order_relaxed);
}

void KestruneTransientDesignerProcessor::processMono (const double* in, double* out, int numSamples)
{
    adoptSettings();

    if (usesReferenceKernels)
        run<TransientDesignerEngine::Detector> (in, out, numSamples);
    else
        run<TransientDesignerEngine::PairedDetector> (in, out, numSamples);
}

void KestruneTransientDesignerProcessor::processStereo (const double* inL, const double* inR, double* outL,
                                                        double* outR, int numSamples)
{
    adoptSettings();

    if (usesReferenceKernels)
        run<TransientDesignerEngine::Detector> (inL, inR, outL, outR, numSamples);
    else
        run<TransientDesignerEngine::PairedDetector> (inL, inR, outL, outR, numSamples);
}
} // namespace Sorvik
