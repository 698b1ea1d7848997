/*
 * Runs a preamp whose input is driven and equalised once, then split into a tape path (three
 * biquads, a soft clipper and a one-pole low-pass) and a tube path of two triode stages in series,
 * each solved per sample as a nonlinear circuit. The tape path writes the output and the tube path
 * is added to it, so the tape path must run first. Parameter changes edit a working copy that is
 * published whole; each processing call adopts the latest copy before its first sample. The stereo
 * entry point does the same work for two models at once in vector lanes, loading their states and
 * storing them back.
 */
#include "TubeAndTapePreampModel.h"

#include "models/chain/KestruneModuleHelpers.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <type_traits>

#if defined(__SSE2__)
#include "TriodeStageLanes.h"
#endif

namespace Sorvik
{
// The pieces must meet at the 5 V knee in value and slope: 2 × 0.000215215 × 5 gives the slope
// 0.00215215, and 0.000215215 × 25 gives the current 0.00538037. Changing one number means
// deriving the others again, or the Newton solve meets a jump.
const TriodeGridCurrentLaw triodeGridCurrentLaw { 0.0002152147111422227, 5.0, 0.002152147111422227,
                                                  0.005380367778555568 };
const TriodePlateCurrentLaw triodePlateCurrentLaw { 79.334984, 2.202666576e-07, 0.42, 1.6743249000000001e-06, 14.645 };
const TriodeElectrodeValues triodeElectrodeValues { 2.4e-12 };
const TriodeParameters triodeParameters { triodeGridCurrentLaw, triodePlateCurrentLaw, triodeElectrodeValues };

namespace
{
constexpr double twoPi = 2.0 * std::numbers::pi;
constexpr double eqLevelSetting = 0.4;
constexpr double tapeCorner = 20000.0;
constexpr double interStageGain = 0.0468;
constexpr double tubeOutputGain = 0.021363;

// The last four numbers are the resting voltages and must agree with the resistors: (180 -
// 135.196) / 82000 and 1.20205 / 2200 both give about 0.546 mA, so plate and cathode currents
// balance with no signal. After changing a component they have to be found again, or every reset
// starts with a transient.
const TriodeStage::Circuit stage1Circuit { 180.0,
                                           10000.0,
                                           82000.0,
                                           2200.0,
                                           492000.0,
                                           2.2e-8,
                                           2.2e-5,
                                           -1.4599441080032998e-17,
                                           135.19624961621994,
                                           1.2020518395636954,
                                           2.41292043168204e-11 };
const TriodeStage::Circuit stage2Circuit { 180.0,
                                           10000.0,
                                           68000.0,
                                           1500.0,
                                           224700.0,
                                           4.7e-8,
                                           2.2e-5,
                                           1.1267053208930122e-12,
                                           132.1817198131193,
                                           1.0548150041232556,
                                           -2.6940842691634094e-11 };

namespace Index
{
// These indices must match the numbers passed to addParameter in the constructor, since
// parameterChanged switches on them.
constexpr int status = 0;
constexpr int drive = 1;
constexpr int bass = 2;
constexpr int mids = 3;
constexpr int treble = 4;
constexpr int tubeMix = 5;
constexpr int tapeMix = 6;
constexpr int level = 7;
} // namespace Index

/**
    Solves the stage's Newton step j · x = f in place (f becomes x). The Jacobian has the nodal structure of the
    circuit: the output node couples to the plate only (row 3 is 0, j31, 0, j33) and the grid and cathode rows do
    not reach the output, so the output is eliminated first and the remaining 3 × 3 system solved by Cramer's rule:
    a fraction of the work of a general elimination with pivoting, in the loop that runs most.
*/
void solveNodal (const double j[4][4], double toOutput, double f[4]) noexcept
{
    // `toOutput` must equal j[1][3] / j[3][3]. Subtracting that multiple of row 3 from row 1
    // clears the output column, and it is the only way j[1][3] enters the solve, as that entry is
    // never read here.
    const auto b11 = j[1][1] - toOutput * j[3][1];
    const auto f1 = f[1] - toOutput * f[3];

    // Cofactors of the first row, shared by the determinant and the solutions. The determinant is
    // not tested for zero: a division that fails gives non-finite voltages, which finishSolve
    // turns into a reset.
    const auto c0 = b11 * j[2][2] - j[1][2] * j[2][1];
    const auto c1 = j[1][0] * j[2][2] - j[1][2] * j[2][0];
    const auto c2 = j[1][0] * j[2][1] - b11 * j[2][0];
    const auto inverse = 1.0 / (j[0][0] * c0 - j[0][1] * c1 + j[0][2] * c2);

    const auto d0 = f1 * j[2][2] - j[1][2] * f[2];
    const auto d1 = f1 * j[2][1] - b11 * f[2];
    const auto d2 = j[1][0] * f[2] - f1 * j[2][0];
    const auto x0 = (f[0] * c0 - j[0][1] * d0 + j[0][2] * d1) * inverse;
    const auto x1 = (j[0][0] * d0 - f[0] * c1 + j[0][2] * d2) * inverse;
    const auto x2 = (j[0][0] * (b11 * f[2] - f1 * j[2][1]) - j[0][1] * d2 + f[0] * c2) * inverse;

    f[0] = x0;
    f[1] = x1;
    f[2] = x2;
    // f[3] still holds its original value here, because only the first three entries were
    // overwritten. Row 3 then gives the output step directly from the plate step.
    f[3] = (f[3] - j[3][1] * x1) / j[3][3];
}
} // namespace

//==============================================================================
TriodeCurrent triodeGridCurrent (const TriodeGridCurrentLaw& law, double vgk) noexcept
{
    // No grid current flows at or below zero volts. The square law above starts with zero value
    // and zero slope, so the join is smooth.
    if (vgk <= 0.0)
        return { 0.0, 0.0 };

    if (vgk < law.kneeVoltage)
        return { law.coefficient * vgk * vgk, 2.0 * law.coefficient * vgk };

    // Past the knee the current goes on as a straight line, so the slope handed to the Newton step
    // stays bounded however far the grid is driven.
    return { law.currentAtKnee + law.slopeAboveKnee * (vgk - law.kneeVoltage), law.slopeAboveKnee };
}

// Returns the current with its two partial derivatives, each taken with the other voltage held
// fixed. The Jacobian in iterate relies on these being the slopes of this very formula, so a
// change to the current needs the same change in both slopes.
TriodePlateCurrent triodePlateCurrent (const TriodePlateCurrentLaw& law, double vgk, double vpk) noexcept
{
    const auto x = law.mu * vgk + vpk + law.offsetVoltage;

    // Cut-off: nothing flows and both slopes are zero. The early return also keeps a negative
    // number out of the square root.
    if (x <= 0.0)
        return { 0.0, 0.0, 0.0 };

    // X^(3/2) as X · √X: one square root serves the current and both slopes.
    const auto root = std::sqrt (x);
    const auto power = x * root;
    const auto knee = vpk + law.plateKneeVoltage;
    const auto plateFactor = vpk / knee;
    // The derivative of vpk / (vpk + K) with respect to vpk is K / (vpk + K)².
    const auto plateFactorSlope = law.plateKneeVoltage / (knee * knee);
    const auto gridFactor = law.perveancePerGridVolt * vgk + law.perveance;

    // Product rule: the grid voltage acts through the grid factor and, scaled by mu, through the
    // 3/2 power; the plate voltage acts through the plate factor and the power.
    return { plateFactor * gridFactor * power,
             plateFactor * (law.perveancePerGridVolt * power + gridFactor * 1.5 * root * law.mu),
             plateFactorSlope * gridFactor * power + plateFactor * gridFactor * 1.5 * root };
}

TriodeStage::TriodeStage (const Circuit& c, double sampleRate)
    : circuit (c)
{
    // The conductances come before setSampleRate, which needs gRl for the output elimination
    // factor.
    gRg = 1.0 / c.rg;
    gRp = 1.0 / c.rp;
    gRk = 1.0 / c.rk;
    gRl = 1.0 / c.rl;
    setSampleRate (sampleRate);
    reset();
}

// By the trapezoidal rule a capacitor becomes a conductance of 2 · fs · C plus a history current;
// 22 nF at 48 kHz gives 2 × 48000 × 2.2e-8 = 0.002112 S. Voltages and history currents are left as
// they are, so a clean start needs a reset() as well.
void TriodeStage::setSampleRate (double rate) noexcept
{
    fs = rate;
    gCgp = 2.0 * fs * tube.electrodes.gridPlateCapacitance;
    gCk = 2.0 * fs * circuit.ck;
    gCc = 2.0 * fs * circuit.cc;
    // The output row's elimination factor depends on the rate alone: one division per rate, not per step.
    outputElimination = gCc / (-gCc - gRl);
}

// At rest no current flows through the capacitors, hence the zero history. Setting `previous`
// equal to `last` makes the first extrapolation land on the rest point itself.
void TriodeStage::reset() noexcept
{
    const double rest[4] { circuit.restVg, circuit.restVp, circuit.restVk, circuit.restVo };
    std::copy (rest, rest + 4, last);
    std::copy (rest, rest + 4, previous);
    iCgp = iCk = iCc = 0.0;
}

// Solves one sample on its own. The begin, iterate and finish steps are separate so that a caller
// can interleave the solves of two stages; only finishSolve changes the stage.
double TriodeStage::process (double u) noexcept
{
    Solve solve;
    beginSolve (solve, u);

    do
        iterate (solve);
    while (! solve.done);

    return finishSolve (solve);
}

void TriodeStage::beginSolve (Solve& solve, double u) const noexcept
{
    solve.u = u;
    solve.iterations = 0;
    solve.done = false;

    // The first guess continues the line through the last two solutions: 135 V followed by 136 V
    // starts the search at 137 V. A close guess saves iterations.
    for (int n = 0; n < 4; ++n)
        solve.v[n] = 2.0 * last[n] - previous[n];
}

// One Newton step on the four node voltages: grid, plate, cathode, output. It reads the stage's
// history but writes only to `solve`, so it can be repeated freely before finishSolve commits the
// result.
void TriodeStage::iterate (Solve& solve) const noexcept
{
    auto& v = solve.v;
    const auto u = solve.u;
    const auto& [lg, lp, lk, lo] = last;
    const auto [vg, vp, vk, vo] = v;
    const auto grid = triodeGridCurrent (tube.gridCurrent, vg - vk);
    const auto plate = triodePlateCurrent (tube.plateCurrent, vg - vk, vp - vk);

    // The trapezoidal capacitor currents: conductance times the change in voltage across the part
    // since the last sample, minus the current it carried then.
    const auto newCgp = gCgp * ((vg - lg) - (vp - lp)) - iCgp;
    const auto newCk = gCk * (vk - lk) - iCk;
    const auto newCc = gCc * ((vp - lp) - (vo - lo)) - iCc;

    // The current sums at the nodes, all zero at the solution. The grid, plate and output rows
    // count current flowing in, the cathode row current flowing out; the Jacobian rows below
    // follow the same signs.
    double f[4] { (u - vg) * gRg - grid.current - newCgp, (circuit.supply - vp) * gRp + newCgp - plate.current - newCc,
                  vk * gRk + newCk - plate.current - grid.current, newCc - vo * gRl };

    const auto gm = plate.slopeGrid, gp = plate.slopePlate, gi = grid.slope;
    // Row n holds the derivatives of f[n] by vg, vp, vk and vo. The zeros are structural and
    // solveNodal depends on them, so a new coupling between nodes needs a new solver too.
    const double j[4][4] { { -gRg - gi - gCgp, gCgp, gi, 0.0 },
                           { gCgp - gm, -gRp - gCgp - gp - gCc, gm + gp, gCc },
                           { -gm - gi, -gp, gRk + gCk + gm + gp + gi, 0.0 },
                           { 0.0, gCc, 0.0, -gCc - gRl } };

    solveNodal (j, outputElimination, f);
    double largestStep = 0.0;

    for (int n = 0; n < 4; ++n)
    {
        v[n] -= f[n];
        // std::max keeps its first argument when the second is NaN, so a NaN step never raises
        // `largestStep`. The loop still ends, and finishSolve deals with the voltages.
        largestStep = std::max (largestStep, std::abs (f[n]));
    }

    ++solve.iterations;
    // Stops when no voltage moved by more than the tolerance, or at the iteration limit. In the
    // latter case the last estimate is used as it stands, which bounds the cost of a sample.
    solve.done = ! (largestStep > tolerance && solve.iterations < maximumIterations);
}

// Commits a solve to the stage, once per sample and in sample order, since the next sample's guess
// and capacitor currents build on it.
double TriodeStage::finishSolve (Solve& solve) noexcept
{
    const auto& v = solve.v;
    const auto iterations = solve.iterations;
    const auto& [lg, lp, lk, lo] = last;

    if (! (std::isfinite (v[0]) && std::isfinite (v[1]) && std::isfinite (v[2]) && std::isfinite (v[3])))
    {
        // A solution that left the finite numbers would stay there: the stage settles back to its rest state.
        reset();
        // reset() leaves the counters alone. A failed solve is recorded here but stays out of the
        // total and the maximum.
        lastIterations = iterations;
        return last[3];
    }

    // The history currents of the final voltages.
    iCgp = gCgp * ((v[0] - lg) - (v[1] - lp)) - iCgp;
    // Each history current is updated from its own old value and from `last`, so these lines must
    // run before `last` is overwritten.
    iCk = gCk * (v[2] - lk) - iCk;
    iCc = gCc * ((v[1] - lp) - (v[3] - lo)) - iCc;

    // `previous` has to take the old `last` before `last` takes the new voltages; swapped, both
    // would be equal and the extrapolation would be flat.
    std::copy (last, last + 4, previous);
    std::copy (v, v + 4, last);

    lastIterations = iterations;
    totalIterations += static_cast<std::uint64_t> (iterations);
    mostIterations = std::max (mostIterations, iterations);
    return v[3];
}

//==============================================================================
TubeAndTapePreampModel::TubeAndTapePreampModel (float maximumSampleRate)
    : KestrunePreampModel ("Tube and Tape Preamp", maximumSampleRate)
    , tube1 (stage1Circuit, maximumSampleRate)
    , tube2 (stage2Circuit, maximumSampleRate)
{
    // `eqDesign` is where parameters and sample rate turn into coefficients; `eq` is the filter
    // that processes audio and later receives only those coefficients. Both get the same fixed
    // level setting.
    for (auto* filter : { &eqDesign, &eq })
    {
        filter->setSampleRate (maximumSampleRate);
        filter->setParameter (PreampEqFilter::level, true, static_cast<float> (eqLevelSetting));
    }

    struct Section
    {
        MatchedBiquadType type;
        float frequency, q, gain, outputGain;
    };

    const Section sections[3] { { MatchedBiquadType::HighPass, 22.0f, 1.4f, 1.0f, 1.5488166f },
                                { MatchedBiquadType::Peak, 75.0f, 1.2f, 0.94406086f, 1.0f },
                                { MatchedBiquadType::Peak, 22.0f, 1.0f, 1.0471286f, 1.0f } };

    for (int s = 0; s < 3; ++s)
    {
        auto& section = tapeSections[s];
        section.type = sections[s].type;
        section.frequency = sections[s].frequency;
        section.q = sections[s].q;
        section.gain = sections[s].gain;
        section.outputGain = sections[s].outputGain;
        section.sampleRate = maximumSampleRate;
        computeMatchedBiquad (section);
    }

    // One-pole coefficient for the 20 kHz corner: at 48 kHz w is 2.618 and alpha 2.618 / 3.618 =
    // 0.7236.
    const auto w = twoPi * tapeCorner / static_cast<double> (maximumSampleRate);
    lowPassAlpha = w / (w + 1.0);
    lowPassRate = maximumSampleRate;

    const Range unit;
    const Range decibels { -36.0f, 36.0f };

    addParameter (0, "Status", unit, 1.0f);
    addParameter (1, "Drive", decibels, 0.5f);
    addParameter (2, "Bass", unit, 0.5f);
    addParameter (3, "Mids", unit, 0.5f);
    addParameter (4, "Treble", unit, 0.5f);
    addParameter (5, "Tube Mix", unit, 0.5f);
    addParameter (6, "Tape Mix", unit, 0.5f);
    addParameter (7, "Level", decibels, 0.5f);

    notifyAll();

    // Nothing runs yet, so the defaults can be taken now rather than at the first block.
    adoptSettings();
}

TubeAndTapePreampModel::~TubeAndTapePreampModel() = default;

double TubeAndTapePreampModel::saturate (double d) noexcept
{
    if (d < -0.805)
        return (d + 0.648025) / (-d - 0.61);

    if (d > 0.8)
        return (d - 0.64) / (d - 0.6);

    return d;
}

// Edits only `working` and the design filter, never what the audio loops read. Cases that break
// publish the whole working copy; those that return publish nothing.
void TubeAndTapePreampModel::parameterChanged (int index, float normalisedValue)
{
    switch (index)
    {
        case Index::status:
            applyModuleStatus (*this, normalisedValue);
            return;
        case Index::drive:
            // Decibels to linear gain: the range of ±36 dB spans factors from about 0.016 to 63.
            working.drive = std::pow (10.0f, getParameterPlainValue (Index::drive) / 20.0f);
            break;
        case Index::bass:
            eqDesign.setParameter (PreampEqFilter::bass, true, normalisedValue);
            takeEqDesign();
            break;
        case Index::treble:
            eqDesign.setParameter (PreampEqFilter::treble, true, normalisedValue);
            takeEqDesign();
            break;
        case Index::tubeMix:
            working.tubeMix = normalisedValue;
            break;
        case Index::tapeMix:
            working.tapeMix = normalisedValue;
            break;
        case Index::level:
            working.level = std::pow (10.0f, getParameterPlainValue (Index::level) / 20.0f);
            break;
        case Index::mids:
        default:
            return;
    }

    publish();
}

void TubeAndTapePreampModel::takeEqDesign()
{
    std::copy (eqDesign.a, eqDesign.a + 3, working.eqA);
    std::copy (eqDesign.b, eqDesign.b + 3, working.eqB);
}

void TubeAndTapePreampModel::publish()
{
    settings.publish (working);
}

void TubeAndTapePreampModel::adoptSettings() noexcept
{
    // With nothing new published, the active settings and the filter stay as they are. Otherwise
    // only coefficients are copied into `eq`, so its state carries on through a parameter change.
    if (! settings.update())
        return;

    active = settings.getCurrent();
    std::copy (active.eqA, active.eqA + 3, eq.a);
    std::copy (active.eqB, active.eqB + 3, eq.b);
}

//==============================================================================
void TubeAndTapePreampModel::sampleRateChanged (float newSampleRate)
{
    // Remaps the EQ's analog design at the new rate (nothing when the rate is unchanged).
    eqDesign.setSampleRate (newSampleRate);
    takeEqDesign();
    publish();

    tube1.setSampleRate (newSampleRate);
    tube2.setSampleRate (newSampleRate);

    for (auto& section : tapeSections)
    {
        section.sampleRate = newSampleRate;
        computeMatchedBiquad (section);
    }

    // The low-pass keeps its corner: recovered from the coefficient at the old rate, designed at the new one.
    const auto a = lowPassAlpha < 1.0 ? lowPassAlpha : 0.999999;
    // Inverts alpha = w / (w + 1): 0.7236 / 0.2764 gives w = 2.618, which at 48 kHz is 20 kHz
    // again; at 96 kHz the new alpha is then 0.5669. It needs the old `lowPassRate`, so that is
    // overwritten last.
    const auto corner = static_cast<float> (a / ((1.0 - a) * twoPi / static_cast<double> (lowPassRate)));
    const auto w = twoPi * static_cast<double> (corner) / static_cast<double> (newSampleRate);
    lowPassAlpha = w / (w + 1.0);
    lowPassRate = newSampleRate;

    // Called while no block runs.
    adoptSettings();
}

void TubeAndTapePreampModel::maximumBlockSizeChanged (int)
{
    // Both paths run sample by sample, so the model needs no scratch memory.
}

// Clears signal history only; coefficients, settings and sample rate stay.
void TubeAndTapePreampModel::resetState()
{
    eq.reset();
    tube1.reset();
    tube2.reset();

    for (auto& section : tapeSections)
        section.x1 = section.x2 = section.y1 = section.y2 = 0.0;

    lowPassState = 0.0;
}

// Needs at least one sample, because the first and last are handled outside the loop. The callers'
// run loops never pass an empty run.
void TubeAndTapePreampModel::processTubeStages (const double* driven, double* out, int numSamples) noexcept
{
#if defined(__SSE2__)
    // The first stage runs one sample ahead of the second, both in the lanes of one vector (see runStagePairs).
    TriodeStage* const stages[2] { &tube1, &tube2 };
    runStagePairs<TwoLanes> (stages, &driven, &out, interStageGain, numSamples);
#else
    // The first stage runs one sample ahead of the second, so each step holds two independent solves: sample i in
    // the first stage beside sample i - 1 in the second. Each stage still sees its samples in order, with the same
    // arithmetic, so the output is that of running them one after the other.
    TriodeStage::Solve first, second;
    // With three samples the order is: first stage 0; first 1 with second 0; first 2 with second
    // 1; second 2.
    auto ahead = tube1.process (driven[0]);

    for (int i = 1; i < numSamples; ++i)
    {
        tube1.beginSolve (first, driven[i]);
        // Uses the first stage's previous output, so it must come before `ahead` is replaced
        // below.
        tube2.beginSolve (second, ahead * interStageGain);

        // Once either solve is done, the other finishes alone. Iterating a finished solve again
        // would change its result and break the match with process().
        while (! first.done && ! second.done)
        {
            tube1.iterate (first);
            tube2.iterate (second);
        }

        while (! first.done)
            tube1.iterate (first);

        while (! second.done)
            tube2.iterate (second);

        ahead = tube1.finishSolve (first);
        out[i - 1] = tube2.finishSolve (second);
    }

    out[numSamples - 1] = tube2.process (ahead * interStageGain);
#endif
}

// Overwrites `out` with the tape signal and leaves the equalised signal in `driven` for the tube
// stages.
void TubeAndTapePreampModel::runTapePath (const double* in, double* out, double* driven, int numSamples) noexcept
{
    const auto tapeGain = active.level * active.tapeMix;
    const auto alpha = lowPassAlpha;
    const auto oneMinusAlpha = 1.0 - alpha;

    for (int i = 0; i < numSamples; ++i)
    {
        // A non-finite sample would stay in every stage's state; it is taken as silence.
        const auto x = std::isfinite (in[i]) ? in[i] : 0.0;
        driven[i] = eq.processSample (x * active.drive);

        auto tape = driven[i];

        for (auto& section : tapeSections)
            tape = tickMatchedBiquad (section, tape);

        lowPassState = alpha * saturate (tape) + oneMinusAlpha * lowPassState;
        out[i] = lowPassState * tapeGain;
        // Per sample, so that where the flush happens never depends on how the blocks are cut.
        flushTinyValues (lowPassState, tapeSections[0].y1, tapeSections[1].y1, tapeSections[2].y1);
    }
}

#if defined(__SSE2__)
TubeAndTapePreampModel::TapePathPair::TapePathPair (TubeAndTapePreampModel& leftModel,
                                                    TubeAndTapePreampModel& rightModel, const double* inLeft,
                                                    const double* inRight, double* outLeft, double* outRight) noexcept
    : left (leftModel)
    , right (rightModel)
    , inL (inLeft)
    , inR (inRight)
    , outL (outLeft)
    , outR (outRight)
{
    // _mm_set_pd takes the high lane first, so the swapped order puts left in the low lane and
    // right in the high one. finish() and the callers' low and high stores rely on this.
    const auto pair = [] (double l, double r) { return _mm_set_pd (r, l); };

    drive = pair (left.active.drive, right.active.drive);
    eqB0 = pair (left.eq.b[0], right.eq.b[0]);
    eqB1 = pair (left.eq.b[1], right.eq.b[1]);
    eqB2 = pair (left.eq.b[2], right.eq.b[2]);
    eqA1 = pair (left.eq.a[1], right.eq.a[1]);
    eqA2 = pair (left.eq.a[2], right.eq.a[2]);
    eqS1 = pair (left.eq.getState()[0], right.eq.getState()[0]);
    eqS2 = pair (left.eq.getState()[1], right.eq.getState()[1]);

    static_assert (sectionCount == static_cast<int> (std::extent_v<decltype (tapeSections)>));

    for (int s = 0; s < sectionCount; ++s)
    {
        const auto& l = left.tapeSections[s];
        const auto& r = right.tapeSections[s];
        b0[s] = pair (l.b0, r.b0);
        b1[s] = pair (l.b1, r.b1);
        b2[s] = pair (l.b2, r.b2);
        a1[s] = pair (l.a1, r.a1);
        a2[s] = pair (l.a2, r.a2);
        x1[s] = pair (l.x1, r.x1);
        x2[s] = pair (l.x2, r.x2);
        y1[s] = pair (l.y1, r.y1);
        y2[s] = pair (l.y2, r.y2);
    }

    tapeGain = pair (left.active.level * left.active.tapeMix, right.active.level * right.active.tapeMix);
    alpha = pair (left.lowPassAlpha, right.lowPassAlpha);
    oneMinusAlpha = pair (1.0 - left.lowPassAlpha, 1.0 - right.lowPassAlpha);
    lowPass = pair (left.lowPassState, right.lowPassState);
    // The factors are multiplied in the same order as in addTubePath, so the gain rounds to the
    // same value.
    tubeGain = pair (left.active.level * tubeOutputGain * left.active.tubeMix,
                     right.active.level * tubeOutputGain * right.active.tubeMix);
}

// Stores the filter states back into the two models; coefficients were only read. It must follow
// the last step of each run, because the next run builds a new object from the models and would
// otherwise start from stale state.
void TubeAndTapePreampModel::TapePathPair::finish() noexcept
{
    for (int s = 0; s < sectionCount; ++s)
    {
        auto& l = left.tapeSections[s];
        auto& r = right.tapeSections[s];
        _mm_storel_pd (&l.x1, x1[s]);
        _mm_storeh_pd (&r.x1, x1[s]);
        _mm_storel_pd (&l.x2, x2[s]);
        _mm_storeh_pd (&r.x2, x2[s]);
        _mm_storel_pd (&l.y1, y1[s]);
        _mm_storeh_pd (&r.y1, y1[s]);
        _mm_storel_pd (&l.y2, y2[s]);
        _mm_storeh_pd (&r.y2, y2[s]);
    }

    _mm_storel_pd (left.eq.getState(), eqS1);
    _mm_storeh_pd (right.eq.getState(), eqS1);
    _mm_storel_pd (left.eq.getState() + 1, eqS2);
    _mm_storeh_pd (right.eq.getState() + 1, eqS2);
    _mm_storel_pd (&left.lowPassState, lowPass);
    _mm_storeh_pd (&right.lowPassState, lowPass);
}

void TubeAndTapePreampModel::runTapePathPair (TubeAndTapePreampModel& left, TubeAndTapePreampModel& right,
                                              const double* inL, const double* inR, double* outL, double* outR,
                                              double* drivenL, double* drivenR, int numSamples) noexcept
{
    TapePathPair tape (left, right, inL, inR, outL, outR);

    for (int i = 0; i < numSamples; ++i)
    {
        const auto driven = tape.step (i);
        _mm_storel_pd (drivenL + i, driven);
        _mm_storeh_pd (drivenR + i, driven);
    }

    tape.finish();
}
#endif

// Adds to what the tape path has already written, so it must run after it.
void TubeAndTapePreampModel::addTubePath (const double* tube, double* out, int numSamples) const noexcept
{
    const auto tubeGain = active.level * tubeOutputGain * active.tubeMix;

    for (int i = 0; i < numSamples; ++i)
        out[i] += tube[i] * tubeGain;
}

void TubeAndTapePreampModel::processMono (const double* in, double* out, int numSamples)
{
    adoptSettings();

    // The tube path runs over runs of samples held on the stack (see processTubeStages).
    double driven[runLength];
    double tube[runLength];

    // The last run may be shorter, and a block of zero samples only adopts the settings. Each run
    // finishes both paths before the next begins, with all state kept in the members.
    for (int start = 0; start < numSamples; start += runLength)
    {
        const auto count = std::min (runLength, numSamples - start);
        runTapePath (in + start, out + start, driven, count);
        processTubeStages (driven, tube, count);
        addTubePath (tube, out + start, count);
    }
}

bool TubeAndTapePreampModel::cpuHasWideVectors() noexcept
{
#if defined(__SSE2__)
    // The processor is asked once, at the first call, and the answer kept.
    static const bool hasAvx2 = __builtin_cpu_supports ("avx2");
    return hasAvx2;
#else
    return false;
#endif
}

bool TubeAndTapePreampModel::cpuHasFusedMultiplyAdd() noexcept
{
#if defined(__SSE2__)
    // Both features are required, as the kernel this guards is compiled for AVX2 and FMA together.
    static const bool hasFma = __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma");
    return hasFma;
#else
    return false;
#endif
}

// The kernel is not checked against the processor here: the caller must ask for `exactWide` only
// if cpuHasWideVectors() holds, and for `reformulatedWide` only if cpuHasFusedMultiplyAdd() does.
void TubeAndTapePreampModel::processStereoPair (TubeAndTapePreampModel& left, TubeAndTapePreampModel& right,
                                                const double* inL, const double* inR, double* outL, double* outR,
                                                int numSamples, StageKernel kernel) noexcept
{
#if defined(__SSE2__)
    left.adoptSettings();
    right.adoptSettings();

    const auto run = kernel == StageKernel::exactWide ? &runTriodeStagePairsAvx2 : &runStagePairs<FourLanesInPairs>;

    double driven[2][runLength];
    double tube[2][runLength];
    // Each channel's first stage is followed by its second. The fused kernel takes the tube output
    // from lanes 1 and 3, so this order must not change.
    TriodeStage* const stages[4] { &left.tube1, &left.tube2, &right.tube1, &right.tube2 };
    const double* const drivenRuns[2] { driven[0], driven[1] };
    double* const tubeRuns[2] { tube[0], tube[1] };

    for (int start = 0; start < numSamples; start += runLength)
    {
        const auto count = std::min (runLength, numSamples - start);

        // Each channel reads a sample of input before writing the same sample of output, so in place is fine.
        if (kernel == StageKernel::reformulatedWide)
        {
            // The tape path's samples are taken into the stages' loop, where the core has room for them, and so
            // is the sum of the two paths.
            TapePathPair tape (left, right, inL + start, inR + start, outL + start, outR + start);
            // This path leaves the `driven` and `tube` buffers untouched: samples pass between
            // `tape` and the stages inside the loop.
            runTriodeStagePairsWithTapeFma (stages, tape, interStageGain, count);
            tape.finish();
            continue;
        }

        runTapePathPair (left, right, inL + start, inR + start, outL + start, outR + start, driven[0], driven[1],
                         count);
        run (stages, drivenRuns, tubeRuns, interStageGain, count);
        left.addTubePath (tube[0], outL + start, count);
        right.addTubePath (tube[1], outR + start, count);
    }
#else
    // Without SSE2 there is a single implementation, so the kernel choice has no effect and the
    // channels run one after the other.
    static_cast<void> (kernel);
    left.processMono (inL, outL, numSamples);
    right.processMono (inR, outR, numSamples);
#endif
}
} // namespace Sorvik
