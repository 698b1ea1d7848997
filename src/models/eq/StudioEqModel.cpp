#include "StudioEqModel.h"

#include "core/parameters/ParameterCurve.h"
#include "models/chain/KestruneModuleHelpers.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <numbers>
#include <string>
#include <utility>

#include <emmintrin.h>
#include <immintrin.h>

namespace Sorvik
{
namespace
{
using Range = ProgrammableComponent::Range;

constexpr float constructionRate = 96000.0f;

// Frequencies and Q use the low-skewed curve v / (9 - 8v), which puts the middle of the knob near the middle
// of the audible decades rather than at 11 kHz.
const Range unit {};
const Range frequency { 20.0f, 22000.0f, ParameterCurve::SkewLow, 9.0f };
const Range gain { -15.0f, 15.0f };
const Range quality { 0.2f, 20.0f, ParameterCurve::SkewLow, 9.0f };

namespace Index
{
constexpr int status = 0;
constexpr int highPassStatus = 1;
constexpr int highPassSolo = 2;
constexpr int highPassFrequency = 3;
constexpr int highPassSlope = 4;
constexpr int firstBand = 5; // then Status, Solo, Freq, Gain, Q per band
constexpr int bandStride = 5;
constexpr int lowPassStatus = 20;
constexpr int lowPassSolo = 21;
constexpr int lowPassFrequency = 22;
constexpr int lowPassSlope = 23;
constexpr int firstShape = 24;
constexpr int firstOrder = 27;
constexpr int last = 29;

constexpr int bandSolo (int band)
{
    return firstBand + bandStride * band + 1;
}
} // namespace Index

// Element responses are asked for elements 0 (high-pass), 1-3 (bands) and 4 (low-pass); anything else reads
// as this floor.
constexpr float unknownElementLevel = -20.0f;
constexpr unsigned lastElement = 4;

// Keeps a response at an exact zero (a high-pass at DC) finite on the curve.
constexpr double smallestMagnitude = 1.0e-20;

// 6 to 96 dB per octave.
constexpr std::array<int, 9> filterOrders { 1, 2, 3, 4, 5, 6, 8, 12, 16 };
constexpr std::array<int, 6> bandOrders { 2, 4, 6, 8, 12, 16 };

// Per-stage Q of a Butterworth response of each band order built from two-pole stages: 1 / (2 cos ((2k - 1) pi /
// (2n))) for k = 1 .. n/2. Orders 12 and 16 must be these exact values too; any other set leaves the corner well
// below -3 dB (the 16-pole cascade would sit near -12 dB) and ripples the pass band.
constexpr float stageQ2[] { 0.7071f };
constexpr float stageQ4[] { 0.5412f, 1.3066f };
constexpr float stageQ6[] { 0.5176f, 0.7071f, 1.9319f };
constexpr float stageQ8[] { 0.5098f, 0.6013f, 0.9000f, 2.5628f };
constexpr float stageQ12[] { 0.5043f, 0.5412f, 0.6302f, 0.8213f, 1.3066f, 3.8306f };
constexpr float stageQ16[] { 0.5024f, 0.5225f, 0.5669f, 0.6468f, 0.7882f, 1.0607f, 1.7224f, 5.1011f };

const float* stageQRow (int order)
{
    switch (order)
    {
        case 4:
            return stageQ4;
        case 6:
            return stageQ6;
        case 8:
            return stageQ8;
        case 12:
            return stageQ12;
        case 16:
            return stageQ16;
        default:
            return stageQ2;
    }
}

enum BandType : int
{
    lowPassBand = 0,
    highPassBand = 1,
    bandPassBand = 2,
    notchBand = 3,
    lowShelfBand = 4,
    highShelfBand = 5,
    peakBand = 6
};

bool isShelfOrPeak (int type)
{
    return type >= lowShelfBand && type <= peakBand;
}

// A knob value v in [0, 1] picks one of `count` steps; the very top belongs to the last step.
int stepOf (float v, int count)
{
    const auto i = static_cast<int> (std::floor (static_cast<float> (count) * v));
    return std::clamp (i == count ? count - 1 : i, 0, count - 1);
}

// A design frequency at or past Nyquist would fold over (the bilinear prewarp turns negative, the cookbook
// bands go unstable). The chain runs at twice the host rate so this never bites there; it only guards a model
// run alone below 44.1 kHz.
float belowNyquist (float frequencyHz, float rate)
{
    return std::min (frequencyHz, 0.499f * rate);
}
} // namespace

StudioEqModel::StudioEqModel()
    : KestruneEqModel (constructionRate, "Studio Eq", numParameters)
    , highPass (constructionRate, 1, ButterworthType::HighPass, maxSections, 1, highPassCutoff)
    , lowPass (constructionRate, 1, ButterworthType::LowPass, maxSections, 1, lowPassCutoff)
    , soloHighPass (constructionRate, 16, ButterworthType::HighPass, maxSections, maxSections, soloHighPassCutoff)
    , soloLowPass (constructionRate, 16, ButterworthType::LowPass, maxSections, maxSections, soloLowPassCutoff)
{
    const double bandFrequencies[] { 40.0, 200.0, 1000.0 };

    for (int band = 0; band < 3; ++band)
    {
        bands[band].frequency = bandFrequencies[band];
        bands[band].sampleRate = constructionRate;
    }

    working.sampleRate = constructionRate;
    designButterworth (soloHighPass, soloHighPassCutoff, working.soloHighPass);
    designButterworth (soloLowPass, soloLowPassCutoff, working.soloLowPass);

    addParameter (0, "Status", unit, 1.0f);
    addParameter (1, "HPF Status", unit, 1.0f);
    addParameter (2, "HPF Solo", unit, 0.0f);
    addParameter (3, "HPF Freq", frequency, 0.0f);
    addParameter (4, "HPF Slope", unit, 0.0f);

    for (int band = 0; band < 3; ++band)
    {
        const auto first = 5 + 5 * band;
        const auto prefix = "Band " + std::to_string (band + 1) + " ";

        addParameter (first, prefix + "Status", unit, 1.0f);
        addParameter (first + 1, prefix + "Solo", unit, 0.0f);
        addParameter (first + 2, prefix + "Freq", frequency, 0.5f);
        addParameter (first + 3, prefix + "Gain", gain, 0.5f);
        addParameter (first + 4, prefix + "Q", quality, 0.5f);
    }

    addParameter (20, "LPF Status", unit, 1.0f);
    addParameter (21, "LPF Solo", unit, 0.0f);
    addParameter (22, "LPF Freq", frequency, 1.0f);
    addParameter (23, "LPF Slope", unit, 0.0f);

    for (int band = 0; band < 3; ++band)
    {
        addParameter (24 + band, "Band " + std::to_string (band + 1) + " Shape", unit, 1.0f);
        addParameter (27 + band, "Band " + std::to_string (band + 1) + " Order", unit, 0.0f);
    }

    notifyAll();
}

StudioEqModel::~StudioEqModel() = default;

//==============================================================================
void StudioEqModel::getResponseCurve (unsigned elementIndex, const std::vector<float>& frequencies,
                                      std::vector<float>& output)
{
    output.assign (frequencies.size(), unknownElementLevel);

    if (elementIndex > lastElement)
        return;

    curveDesigns.update();
    const auto& design = curveDesigns.getCurrent();

    const Cascade& cascade = elementIndex == 0             ? design.highPass
                             : elementIndex == lastElement ? design.lowPass
                                                           : design.bands[elementIndex - 1];

    // The switch of the high- and low-pass is not the curve's business (the view greys them out itself); a band
    // that is off does nothing to the signal, so it reads flat.
    const bool isBand = elementIndex != 0 && elementIndex != lastElement;
    const int count = isBand && ! cascade.active ? 0 : cascade.count;
    const double radiansPerHz = 2.0 * std::numbers::pi / static_cast<double> (design.sampleRate);

    for (std::size_t i = 0; i < frequencies.size(); ++i)
    {
        const auto z = std::polar (1.0, -radiansPerHz * static_cast<double> (frequencies[i]));
        const auto z2 = z * z;
        std::complex<double> response (1.0, 0.0);

        for (int k = 0; k < count; ++k)
        {
            const auto& s = cascade.sections[k];
            response *= (s.b0 + s.b1 * z + s.b2 * z2) / (1.0 + s.a1 * z + s.a2 * z2);
        }

        output[i] = static_cast<float> (20.0 * std::log10 (std::max (std::abs (response), smallestMagnitude)));
    }
}

bool StudioEqModel::isListening()
{
    return listening.load (std::memory_order_relaxed);
}

//==============================================================================
void StudioEqModel::parameterChanged (int index, float v)
{
    if (index < 0 || index > Index::last)
        return;

    const float plain = getParameterPlainValue (index);

    switch (index)
    {
        case Index::status:
        {
            // The model's own switch goes through the secondary mode; the chain switches the slot through the
            // wrapper's primary mode, so the two never overwrite each other.
            const auto mode = v >= 0.5f ? ProcessingMode::Process : ProcessingMode::Bypass;

            if (mode != getSecondaryMode())
                setSecondaryMode (mode);

            return;
        }

        case Index::highPassStatus:
            working.highPass.active = v >= 0.5f;
            break;

        case Index::lowPassStatus:
            working.lowPass.active = v >= 0.5f;
            break;

        case Index::highPassFrequency:
            highPassCutoff = plain;
            designButterworth (highPass, highPassCutoff, working.highPass);
            updateSoloFilters();
            break;

        case Index::lowPassFrequency:
            lowPassCutoff = plain;
            designButterworth (lowPass, lowPassCutoff, working.lowPass);
            updateSoloFilters();
            break;

        case Index::highPassSlope:
            setButterworthOrder (highPass, highPassCutoff, working.highPass, filterOrders[(std::size_t) stepOf (v, 9)]);
            break;

        case Index::lowPassSlope:
            setButterworthOrder (lowPass, lowPassCutoff, working.lowPass, filterOrders[(std::size_t) stepOf (v, 9)]);
            break;

        case Index::highPassSolo:
        case Index::lowPassSolo:
        case Index::bandSolo (0):
        case Index::bandSolo (1):
        case Index::bandSolo (2):
            ++working.soloRestarts;
            updateSoloFilters();
            break;

        default:
            bandParameterChanged (index, v, plain);
            break;
    }

    publish();
}

void StudioEqModel::bandParameterChanged (int index, float v, float plain)
{
    if (index >= Index::firstShape && index < Index::firstOrder)
    {
        const int bandIndex = index - Index::firstShape;
        auto& band = bands[bandIndex];
        band.type = stepOf (v, 7);

        if (isShelfOrPeak (band.type) && band.order != 2)
        {
            band.order = 2;
            band.stageCount = 1;
        }

        configureBand (bandIndex);
        updateSoloFilters();
        return;
    }

    if (index >= Index::firstOrder)
    {
        const int bandIndex = index - Index::firstOrder;
        auto& band = bands[bandIndex];
        const auto order = isShelfOrPeak (band.type) ? 2 : bandOrders[(std::size_t) stepOf (v, 6)];

        if (order != band.order)
        {
            band.order = order;
            band.stageCount = order / 2;
            configureBand (bandIndex);
        }

        return;
    }

    const int bandIndex = (index - Index::firstBand) / Index::bandStride;
    auto& band = bands[bandIndex];

    switch ((index - Index::firstBand) % Index::bandStride)
    {
        case 0: // Status
            band.enabled = v >= 0.5f;
            configureBand (bandIndex);
            break;

        case 2: // Freq
            band.frequency = plain;
            configureBand (bandIndex);
            updateSoloFilters();
            break;

        case 3: // Gain
            band.gain = plain;
            configureBand (bandIndex);
            break;

        case 4: // Q
            band.q = plain;

            // A Q touched while the band is a filter rather than a shelf or peak becomes the first stage's own, so
            // the knob adds resonance to a low- or high-pass instead of being ignored.
            if (! isShelfOrPeak (band.type))
            {
                band.ownQSet = true;
                band.ownQ = band.q;
            }

            configureBand (bandIndex);
            updateSoloFilters();
            break;

        default: // Solo: handled with the other solo switches
            break;
    }
}

void StudioEqModel::notifyAll()
{
    announcingAll = true;
    KestruneEqModel::notifyAll();
    announcingAll = false;
    publish();
}

//==============================================================================
void StudioEqModel::copySection (const double* a, const double* b, Section& section)
{
    section.b0 = b[0];
    section.b1 = b[1];
    section.b2 = b[2];
    section.a1 = a[1];
    section.a2 = a[2];
}

void StudioEqModel::designButterworth (ButterworthFilter<16>& filter, float cutoff, Cascade& destination)
{
    filter.cutoff = belowNyquist (cutoff, filter.sampleRate);
    filter.updateSections();

    for (int i = 0; i < filter.numSections; ++i)
        copySection (filter.sections[i].a, filter.sections[i].b, destination.sections[i]);

    destination.count = filter.numSections;
}

void StudioEqModel::setButterworthOrder (ButterworthFilter<16>& filter, float cutoff, Cascade& destination, int order)
{
    if (order == filter.order)
        return;

    filter.numSections = order - order / 2;
    filter.order = order;
    designButterworth (filter, cutoff, destination);
}

void StudioEqModel::configureBand (int bandIndex)
{
    auto& band = bands[bandIndex];
    auto& cascade = working.bands[bandIndex];
    const bool shelfOrPeak = isShelfOrPeak (band.type);
    const int activeStages = shelfOrPeak ? 1 : band.stageCount;
    const float* row = stageQRow (band.order);

    // Band-pass and notch stages are widened so that the cascade keeps the bandwidth of a single stage of Q.
    const double widening = std::sqrt (std::pow (2.0, 1.0 / activeStages));

    for (int k = 0; k < maxSections; ++k)
    {
        auto& stage = bands[bandIndex].stages[k];
        stage.type = band.type;
        stage.frequency = belowNyquist (static_cast<float> (band.frequency), band.sampleRate);
        stage.sampleRate = band.sampleRate;
        stage.enabled = band.enabled && k < activeStages;

        if (shelfOrPeak)
        {
            stage.gain = band.gain;
            stage.q = band.q;
        }
        else
        {
            // Low-pass, high-pass, band-pass and notch ignore the gain; it is spread over the stages anyway.
            stage.gain = band.gain / activeStages;

            if (k == 0 && band.ownQSet)
                stage.q = band.ownQ;
            else if (band.type == lowPassBand || band.type == highPassBand)
                stage.q = row[std::min (k, band.order / 2 - 1)];
            else
                stage.q = widening * band.q;
        }

        stage.updateCoefficients();

        if (k < activeStages)
            copySection (stage.coefficients.a.getData(), stage.coefficients.b.getData(), cascade.sections[k]);
    }

    cascade.count = activeStages;
    cascade.active = band.enabled && activeStages > 0;
}

void StudioEqModel::updateSoloFilters()
{
    constexpr float lowestEdge = 18.0f;
    constexpr float highestEdge = 21950.0f;

    if (getParameterValue (Index::lowPassSolo) >= 0.5f)
    {
        soloHighPassCutoff = getParameterPlainValue (Index::lowPassFrequency);
        designButterworth (soloHighPass, soloHighPassCutoff, working.soloHighPass);
        return;
    }

    for (int bandIndex = 0; bandIndex < 3; ++bandIndex)
    {
        if (getParameterValue (Index::bandSolo (bandIndex)) < 0.5f)
            continue;

        const int first = Index::firstBand + Index::bandStride * bandIndex;
        const float f = getParameterPlainValue (first + 2);
        const float q = getParameterPlainValue (first + 4);

        switch (stepOf (getParameterValue (Index::firstShape + bandIndex), 7))
        {
            case lowPassBand:
                soloHighPassCutoff = lowestEdge;
                soloLowPassCutoff = f;
                break;

            case highPassBand:
                soloHighPassCutoff = f;
                soloLowPassCutoff = highestEdge;
                break;

            case lowShelfBand:
                soloHighPassCutoff = lowestEdge;
                soloLowPassCutoff = std::min (2.0f * f, highestEdge);
                break;

            case highShelfBand:
                soloHighPassCutoff = std::max (f / 2.0f, lowestEdge);
                soloLowPassCutoff = highestEdge;
                break;

            default:
            {
                // The two edges of a band of centre f and bandwidth f / Q.
                const float w = std::sqrt (4.0f * q * q + 1.0f);
                soloHighPassCutoff = std::max ((w - 1.0f) * f / (2.0f * q), lowestEdge);
                soloLowPassCutoff = std::min ((w + 1.0f) * f / (2.0f * q), highestEdge);
                break;
            }
        }

        designButterworth (soloHighPass, soloHighPassCutoff, working.soloHighPass);
        designButterworth (soloLowPass, soloLowPassCutoff, working.soloLowPass);
        return;
    }

    if (getParameterValue (Index::highPassSolo) >= 0.5f)
    {
        soloLowPassCutoff = getParameterPlainValue (Index::highPassFrequency);
        designButterworth (soloLowPass, soloLowPassCutoff, working.soloLowPass);
    }
}

void StudioEqModel::updateSoloRoute()
{
    working.solo = SoloRoute::None;

    if (getParameterValue (Index::lowPassSolo) >= 0.5f)
    {
        working.solo = SoloRoute::AboveLowPass;
        return;
    }

    for (int bandIndex = 0; bandIndex < 3; ++bandIndex)
    {
        if (getParameterValue (Index::bandSolo (bandIndex)) < 0.5f)
            continue;

        const int shape = stepOf (getParameterValue (Index::firstShape + bandIndex), 7);
        working.solo = SoloRoute::Band;
        working.soloBand = bandIndex;
        working.soloBandUsesLowPass = shape != highPassBand && shape != highShelfBand;
        working.soloBandUsesHighPass = shape != lowPassBand && shape != lowShelfBand;
        return;
    }

    if (getParameterValue (Index::highPassSolo) >= 0.5f)
        working.solo = SoloRoute::BelowHighPass;
}

void StudioEqModel::publish()
{
    if (announcingAll)
        return;

    updateSoloRoute();
    listening.store (working.solo != SoloRoute::None, std::memory_order_relaxed);
    audioDesigns.publish (working);
    curveDesigns.publish (working);
    designCount.fetch_add (1, std::memory_order_release);
}

//==============================================================================
void StudioEqModel::sampleRateChanged (float newSampleRate)
{
    // Each cutoff is prewarped again for the new rate: remapping the old analogue design alone would move a
    // 22 kHz low-pass designed at 96 kHz down to about 16 kHz at 48 kHz.
    highPass.setSampleRate (newSampleRate);
    lowPass.setSampleRate (newSampleRate);
    soloHighPass.setSampleRate (newSampleRate);
    soloLowPass.setSampleRate (newSampleRate);
    designButterworth (highPass, highPassCutoff, working.highPass);
    designButterworth (lowPass, lowPassCutoff, working.lowPass);
    designButterworth (soloHighPass, soloHighPassCutoff, working.soloHighPass);
    designButterworth (soloLowPass, soloLowPassCutoff, working.soloLowPass);

    for (int band = 0; band < 3; ++band)
    {
        bands[band].sampleRate = newSampleRate;
        configureBand (band);
    }

    working.sampleRate = newSampleRate;
    publish();
}

void StudioEqModel::maximumBlockSizeChanged (int newMaximumBlockSize)
{
    inputCopy.assign ((std::size_t) std::max (newMaximumBlockSize, 0), 0.0);
}

void StudioEqModel::resetState()
{
    for (int k = 0; k < maxSections; ++k)
    {
        highPassState[k] = {};
        lowPassState[k] = {};
        soloHighPassState[k] = {};
        soloLowPassState[k] = {};

        for (auto& band : bandState)
            band[k] = {};
    }
}

//==============================================================================
void StudioEqModel::adoptLatestDesign() noexcept
{
    if (! audioDesigns.update())
        return;

    roadLength = unknownRoad;

    const auto& design = audioDesigns.getCurrent();

    // Sections that are not running start from silence when they run again, as a redesigned filter would.
    for (int k = design.highPass.count; k < maxSections; ++k)
        highPassState[k] = {};

    for (int k = design.lowPass.count; k < maxSections; ++k)
        lowPassState[k] = {};

    for (int band = 0; band < 3; ++band)
        for (int k = design.bands[band].count; k < maxSections; ++k)
            bandState[band][k] = {};

    if (design.soloRestarts != adoptedSoloRestarts)
    {
        adoptedSoloRestarts = design.soloRestarts;

        for (int k = 0; k < maxSections; ++k)
        {
            soloHighPassState[k] = {};
            soloLowPassState[k] = {};
        }
    }
}

void StudioEqModel::runButterworth (const Cascade& cascade, DirectFormState* state, const double* in, double* out,
                                    int numSamples) noexcept
{
    const double* source = in;

    for (int k = 0; k < cascade.count; ++k)
    {
        const auto& c = cascade.sections[k];
        auto& st = state[k];
        double x1 = st.x1, x2 = st.x2, y1 = st.y1, y2 = st.y2;

        for (int i = 0; i < numSamples; ++i)
        {
            const double x = source[i];
            const double y = c.b0 * x + c.b1 * x1 + c.b2 * x2 - c.a1 * y1 - c.a2 * y2;
            x2 = x1;
            x1 = x;
            y2 = y1;
            y1 = y;
            out[i] = y;
        }

        st = { x1, x2, y1, y2 };
        source = out;
    }

    if (source != out)
        passThrough (in, out, numSamples);
}

void StudioEqModel::runBand (const Cascade& cascade, TransposedState* state, const double* in, double* out,
                             int numSamples) noexcept
{
    if (! cascade.active)
    {
        passThrough (in, out, numSamples);
        return;
    }

    const double* source = in;

    for (int k = 0; k < cascade.count; ++k)
    {
        const auto& c = cascade.sections[k];
        double s1 = state[k].s1, s2 = state[k].s2;

        for (int i = 0; i < numSamples; ++i)
        {
            const double x = source[i];
            const double y = c.b0 * x + s1;
            s1 = c.b1 * x + s2 - c.a1 * y;
            s2 = c.b2 * x - c.a2 * y;
            out[i] = y;
        }

        state[k] = { s1, s2 };
        source = out;
    }
}

void StudioEqModel::processReference (const Design& design, const double* in, double* out, int numSamples) noexcept
{
    switch (design.solo)
    {
        case SoloRoute::AboveLowPass:
            runButterworth (design.soloHighPass, soloHighPassState, in, out, numSamples);
            return;

        case SoloRoute::BelowHighPass:
            runButterworth (design.soloLowPass, soloLowPassState, in, out, numSamples);
            return;

        case SoloRoute::Band:
        {
            const double* source = in;

            if (design.soloBandUsesHighPass)
            {
                runButterworth (design.soloHighPass, soloHighPassState, source, out, numSamples);
                source = out;
            }

            if (design.soloBandUsesLowPass)
            {
                runButterworth (design.soloLowPass, soloLowPassState, source, out, numSamples);
                source = out;
            }

            runBand (design.bands[design.soloBand], bandState[design.soloBand], source, out, numSamples);
            return;
        }

        case SoloRoute::None:
            break;
    }

    if (design.highPass.active)
        runButterworth (design.highPass, highPassState, in, out, numSamples);
    else
        passThrough (in, out, numSamples);

    for (int band = 0; band < 3; ++band)
        runBand (design.bands[band], bandState[band], out, out, numSamples);

    if (design.lowPass.active)
        runButterworth (design.lowPass, lowPassState, out, out, numSamples);
}

// Each section's recursion is a chain of dependent multiplies and adds, so one section alone keeps the FPU mostly
// waiting. Running up to four consecutive sections inside one sample loop lets their chains overlap; every section
// still does its own operations in its own order, so the samples are those of the section-by-section road.
namespace
{
constexpr int largestGroup = 4;

/** The order of a direct section's step in a stereo pair's group. The reference order takes the a1 term before the
    a2 term, as the section-by-section road does, so the previous output waits on a multiply and two subtractions,
    which bounds a group's sample loop. The short order takes the a2 term first: one multiply and one subtraction.
    Where every direct section of a road is first order (b2 = a2 = 0, the built high- and low-pass), the first-order
    order leaves those two zero terms out: the loop is then bound by how many operations it issues, not by its
    chains. Both round differently from the reference order, and leaving out a zero term can only change the sign
    of a zero or what infinity and NaN leave in the state; the section-by-section road keeps the reference order. */
enum FeedbackOrder : int
{
    referenceOrder,
    shortOrder,
    firstOrder,
};

template <int N, unsigned TransposedMask>
void runGroup (const auto* stages, const double* in, double* out, int numSamples) noexcept
{
    double b0[N], b1[N], b2[N], a1[N], a2[N];
    double p[N], q[N], r[N], u[N]; // x1, x2, y1, y2 of a direct section; s1, s2 of a transposed one

    for (int j = 0; j < N; ++j)
    {
        const auto& c = *stages[j].section;
        b0[j] = c.b0;
        b1[j] = c.b1;
        b2[j] = c.b2;
        a1[j] = c.a1;
        a2[j] = c.a2;

        if ((TransposedMask >> j) & 1u)
        {
            p[j] = stages[j].transposed->s1;
            q[j] = stages[j].transposed->s2;
            r[j] = u[j] = 0.0;
        }
        else
        {
            const auto& st = *stages[j].direct;
            p[j] = st.x1;
            q[j] = st.x2;
            r[j] = st.y1;
            u[j] = st.y2;
        }
    }

    for (int i = 0; i < numSamples; ++i)
    {
        double x = in[i];

        [&]<std::size_t... J> (std::index_sequence<J...>)
        {
            (
                [&]
                {
                    if constexpr (((TransposedMask >> J) & 1u) != 0)
                    {
                        const double y = b0[J] * x + p[J];
                        p[J] = b1[J] * x + q[J] - a1[J] * y;
                        q[J] = b2[J] * x - a2[J] * y;
                        x = y;
                    }
                    else
                    {
                        const double y = b0[J] * x + b1[J] * p[J] + b2[J] * q[J] - a1[J] * r[J] - a2[J] * u[J];
                        q[J] = p[J];
                        p[J] = x;
                        u[J] = r[J];
                        r[J] = y;
                        x = y;
                    }
                }(),
                ...);
        }
        (std::make_index_sequence<N> {});

        out[i] = x;
    }

    for (int j = 0; j < N; ++j)
    {
        if ((TransposedMask >> j) & 1u)
            *stages[j].transposed = { p[j], q[j] };
        else
            *stages[j].direct = { p[j], q[j], r[j], u[j] };
    }
}

template <typename Stage>
using GroupRunner = void (*) (const Stage*, const double*, double*, int) noexcept;

template <typename Stage, int N, unsigned... Masks>
constexpr std::array<GroupRunner<Stage>, 1u << largestGroup> groupRunners (std::integer_sequence<unsigned, Masks...>)
{
    return { &runGroup<N, Masks, Stage>... };
}

/** Whether a sample may pass a flat band (a transposed section with b0 = 1, b1 = a1, b2 = a2) at rest as it is:
    for every x below 1e300 in magnitude with a non-zero exponent, and for +0, the section gives x and keeps its state
    at +0, +0 bit for bit (each of its state updates is a product minus the same product). -0 would come out +0, a
    subnormal number +0 where the caller treats them as zero, and infinity or NaN would leave NaN in the state; such
    samples are refused. Accumulates, lane by lane, whether any sample was: a lane's refusal is any bit set. */
struct FlatBandCheck
{
    __m128i refused = _mm_setzero_si128();

    void take (__m128d x) noexcept
    {
        // Below the smallest normal magnitude (or taken as zero there) only +0 passes, and it alone has no bit set:
        // the sample's own bits refuse the rest. The ordered compare keeps NaN out of the small ones; the unordered
        // one counts it, and infinity, as too large.
        const __m128d magnitude = _mm_andnot_pd (_mm_set1_pd (-0.0), x);
        const __m128d tooLarge = _mm_cmpnlt_pd (magnitude, _mm_set1_pd (1.0e300));
        const __m128d small = _mm_cmplt_pd (magnitude, _mm_set1_pd (std::numeric_limits<double>::min()));
        refused = _mm_or_si128 (refused, _mm_castpd_si128 (_mm_or_pd (tooLarge, _mm_and_pd (small, x))));
    }

    bool passed() const noexcept
    {
        return _mm_movemask_epi8 (_mm_cmpeq_epi32 (refused, _mm_setzero_si128())) == 0xffff;
    }
};

/** f (std::integral_constant<int, j>) for j from 0 to N - 1. */
template <int N, typename Function>
[[gnu::always_inline]] inline void forEachIndex (Function&& f) noexcept
{
    [&]<int... J> (std::integer_sequence<int, J...>) __attribute__ ((always_inline))
    {
        (f (std::integral_constant<int, J> {}), ...);
    }
    (std::make_integer_sequence<int, N> {});
}

/** runGroup for two channels, one per lane: lane 0 runs `left`'s sections on inL, lane 1 `right`'s on inR. With
    CheckAt from 0 to N it also shows `check` what enters section CheckAt (N: what leaves the last one).
    Feedback (a FeedbackOrder) says how a direct section's step is ordered; see there. Where keepL is given, every
    input sample is also stored there (and in keepR) as it is read, so a block run in place keeps its input without
    a copying pass of its own. */
template <int N, unsigned TransposedMask, int CheckAt, int Feedback>
[[gnu::always_inline]] inline void runGroupPairSteps (const auto* left, const auto* right, const double* inL,
                                                      const double* inR, double* outL, double* outR, int numSamples,
                                                      FlatBandCheck* check, double* keepL, double* keepR) noexcept
{
    FlatBandCheck watch;
    const auto pair = [] (double low, double high) __attribute__ ((always_inline)) { return _mm_set_pd (high, low); };
    __m128d b0[N], b1[N], b2[N], a1[N], a2[N];
    __m128d p[N], q[N], r[N], u[N];

    // Sections are visited by constant index, also before and after the loop, so the compiler can keep every
    // state in a register; one runtime index would keep the arrays in memory and store them on every sample.
    forEachIndex<N> (
        [&] (auto index) __attribute__ ((always_inline))
        {
            constexpr int j = decltype (index)::value;
            const auto& cl = *left[j].section;
            const auto& cr = *right[j].section;
            b0[j] = pair (cl.b0, cr.b0);
            b1[j] = pair (cl.b1, cr.b1);
            b2[j] = pair (cl.b2, cr.b2);
            a1[j] = pair (cl.a1, cr.a1);
            a2[j] = pair (cl.a2, cr.a2);

            if constexpr (((TransposedMask >> j) & 1u) != 0)
            {
                p[j] = pair (left[j].transposed->s1, right[j].transposed->s1);
                q[j] = pair (left[j].transposed->s2, right[j].transposed->s2);
                r[j] = u[j] = _mm_setzero_pd();
            }
            else
            {
                const auto& sl = *left[j].direct;
                const auto& sr = *right[j].direct;
                p[j] = pair (sl.x1, sr.x1);
                q[j] = pair (sl.x2, sr.x2);
                r[j] = pair (sl.y1, sr.y1);
                u[j] = pair (sl.y2, sr.y2);
            }
        });

    for (int i = 0; i < numSamples; ++i)
    {
        __m128d x = _mm_loadh_pd (_mm_load_sd (inL + i), inR + i);

        if (keepL != nullptr)
        {
            _mm_storel_pd (keepL + i, x);
            _mm_storeh_pd (keepR + i, x);
        }

        [&]<std::size_t... J> (std::index_sequence<J...>) __attribute__ ((always_inline))
        {
            (
                [&]() __attribute__ ((always_inline))
                {
                    if constexpr (CheckAt == (int) J)
                        watch.take (x);

                    if constexpr (((TransposedMask >> J) & 1u) != 0)
                    {
                        const __m128d y = _mm_add_pd (_mm_mul_pd (b0[J], x), p[J]);
                        p[J] = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (b1[J], x), q[J]), _mm_mul_pd (a1[J], y));
                        q[J] = _mm_sub_pd (_mm_mul_pd (b2[J], x), _mm_mul_pd (a2[J], y));
                        x = y;
                    }
                    else
                    {
                        __m128d y;

                        if constexpr (Feedback == firstOrder)
                        {
                            y = _mm_sub_pd (_mm_add_pd (_mm_mul_pd (b0[J], x), _mm_mul_pd (b1[J], p[J])),
                                            _mm_mul_pd (a1[J], r[J]));
                        }
                        else
                        {
                            const __m128d feedForward = _mm_add_pd (
                                _mm_add_pd (_mm_mul_pd (b0[J], x), _mm_mul_pd (b1[J], p[J])), _mm_mul_pd (b2[J], q[J]));
                            const __m128d a1Term = _mm_mul_pd (a1[J], r[J]);
                            const __m128d a2Term = _mm_mul_pd (a2[J], u[J]);
                            y = Feedback == shortOrder ? _mm_sub_pd (_mm_sub_pd (feedForward, a2Term), a1Term)
                                                       : _mm_sub_pd (_mm_sub_pd (feedForward, a1Term), a2Term);
                        }

                        q[J] = p[J];
                        p[J] = x;
                        u[J] = r[J];
                        r[J] = y;
                        x = y;
                    }
                }(),
                ...);
        }
        (std::make_index_sequence<N> {});

        if constexpr (CheckAt == N)
            watch.take (x);

        _mm_storel_pd (outL + i, x);
        _mm_storeh_pd (outR + i, x);
    }

    const auto low = [] (__m128d v) __attribute__ ((always_inline)) { return _mm_cvtsd_f64 (v); };
    const auto high = [] (__m128d v) __attribute__ ((always_inline)) { return _mm_cvtsd_f64 (_mm_unpackhi_pd (v, v)); };

    forEachIndex<N> (
        [&] (auto index) __attribute__ ((always_inline))
        {
            constexpr int j = decltype (index)::value;

            if constexpr (((TransposedMask >> j) & 1u) != 0)
            {
                *left[j].transposed = { low (p[j]), low (q[j]) };
                *right[j].transposed = { high (p[j]), high (q[j]) };
            }
            else
            {
                *left[j].direct = { low (p[j]), low (q[j]), low (r[j]), low (u[j]) };
                *right[j].direct = { high (p[j]), high (q[j]), high (r[j]), high (u[j]) };
            }
        });

    if constexpr (CheckAt >= 0)
        check->refused = _mm_or_si128 (check->refused, watch.refused);
}

template <int N, unsigned TransposedMask, int CheckAt = -1, int Feedback = referenceOrder>
void runGroupPair (const auto* left, const auto* right, const double* inL, const double* inR, double* outL,
                   double* outR, int numSamples, FlatBandCheck* check, double* keepL, double* keepR) noexcept
{
    runGroupPairSteps<N, TransposedMask, CheckAt, Feedback> (left, right, inL, inR, outL, outR, numSamples, check,
                                                             keepL, keepR);
}

/** runGroupPair in VEX encoding, for CPUs with AVX: the same 16-byte operations in the same order (and no fused
    multiply-add), so the same bits, but with three operands the loop needs no register copies, which a group's
    loop otherwise spends a good part of its issue slots on. */
template <int N, unsigned TransposedMask, int CheckAt = -1, int Feedback = referenceOrder>
[[gnu::target ("avx")]] void runGroupPairVex (const auto* left, const auto* right, const double* inL,
                                              const double* inR, double* outL, double* outR, int numSamples,
                                              FlatBandCheck* check, double* keepL, double* keepR) noexcept
{
    runGroupPairSteps<N, TransposedMask, CheckAt, Feedback> (left, right, inL, inR, outL, outR, numSamples, check,
                                                             keepL, keepR);
    _mm256_zeroupper();
}

const bool cpuHasAvx = __builtin_cpu_supports ("avx");

template <typename Stage>
using GroupPairRunner = void (*) (const Stage*, const Stage*, const double*, const double*, double*, double*, int,
                                  FlatBandCheck*, double*, double*) noexcept;
template <typename Stage>
using GroupPairRunners = std::array<GroupPairRunner<Stage>, 1u << largestGroup>;

template <typename Stage, int N, int CheckAt, int Feedback, bool Vex, unsigned... Masks>
constexpr GroupPairRunners<Stage> groupPairRunners (std::integer_sequence<unsigned, Masks...>)
{
    if constexpr (Vex)
        return { &runGroupPairVex<N, Masks, CheckAt, Feedback, Stage, Stage>... };
    else
        return { &runGroupPair<N, Masks, CheckAt, Feedback, Stage, Stage>... };
}

template <typename Stage, int Feedback, bool Vex>
constexpr GroupPairRunners<Stage> pairRunners[largestGroup] {
    groupPairRunners<Stage, 1, -1, Feedback, Vex> (std::make_integer_sequence<unsigned, 2> {}),
    groupPairRunners<Stage, 2, -1, Feedback, Vex> (std::make_integer_sequence<unsigned, 4> {}),
    groupPairRunners<Stage, 3, -1, Feedback, Vex> (std::make_integer_sequence<unsigned, 8> {}),
    groupPairRunners<Stage, 4, -1, Feedback, Vex> (std::make_integer_sequence<unsigned, 16> {}),
};

/** The runners of groups of N that watch one place, by that place (0 to N). */
template <typename Stage, int N, int Feedback, bool Vex, int... CheckAt>
constexpr std::array<GroupPairRunners<Stage>, largestGroup + 1> watchingRunners (std::integer_sequence<int, CheckAt...>)
{
    return { groupPairRunners<Stage, N, CheckAt, Feedback, Vex> (std::make_integer_sequence<unsigned, 1u << N> {})... };
}

template <typename Stage, int Feedback, bool Vex>
constexpr std::array<GroupPairRunners<Stage>, largestGroup + 1> watchingPairRunners[largestGroup] {
    watchingRunners<Stage, 1, Feedback, Vex> (std::make_integer_sequence<int, 2> {}),
    watchingRunners<Stage, 2, Feedback, Vex> (std::make_integer_sequence<int, 3> {}),
    watchingRunners<Stage, 3, Feedback, Vex> (std::make_integer_sequence<int, 4> {}),
    watchingRunners<Stage, 4, Feedback, Vex> (std::make_integer_sequence<int, 5> {}),
};

/** How many sections each group of a road of `count` takes: as even as possible, at most largestGroup. A section
    left alone in a last group would wait on its own chain again. */
struct Grouping
{
    explicit Grouping (int count)
        : total (count)
        , groups ((count + largestGroup - 1) / largestGroup)
    {
    }

    int sizeOf (int group) const noexcept
    {
        return total / groups + (group < total % groups ? 1 : 0);
    }

    int total, groups;
};

template <typename Stage, int Feedback>
const GroupPairRunners<Stage>& runnersOf (int n, int checkAt) noexcept
{
    if (cpuHasAvx)
        return checkAt < 0 ? pairRunners<Stage, Feedback, true>[n - 1]
                           : watchingPairRunners<Stage, Feedback, true>[n - 1][(std::size_t) checkAt];

    return checkAt < 0 ? pairRunners<Stage, Feedback, false>[n - 1]
                       : watchingPairRunners<Stage, Feedback, false>[n - 1][(std::size_t) checkAt];
}

template <typename Stage>
bool directSectionsAreFirstOrder (const Stage* stages, int n) noexcept
{
    for (int j = 0; j < n; ++j)
        if (stages[j].direct != nullptr && (stages[j].section->b2 != 0.0 || stages[j].section->a2 != 0.0))
            return false;

    return true;
}

/** The runners for a group of n in the given FeedbackOrder, watching place checkAt (-1: none). */
template <typename Stage>
const GroupPairRunners<Stage>& pairRunnersFor (int feedback, int n, int checkAt) noexcept
{
    if (feedback == firstOrder)
        return runnersOf<Stage, firstOrder> (n, checkAt);

    if (feedback == shortOrder)
        return runnersOf<Stage, shortOrder> (n, checkAt);

    return runnersOf<Stage, referenceOrder> (n, checkAt);
}

template <typename Stage>
unsigned transposedMask (const Stage* stages, int n) noexcept
{
    unsigned mask = 0;

    for (int j = 0; j < n; ++j)
        if (stages[j].transposed != nullptr)
            mask |= 1u << j;

    return mask;
}
} // namespace

// The road only changes with the design, so it is collected once per adopted design rather than every block.
int StudioEqModel::currentRoad() noexcept
{
    if (roadLength == unknownRoad)
        roadLength = collectStages (audioDesigns.getCurrent(), road);

    return roadLength;
}

int StudioEqModel::collectStages (const Design& design, Stage* stages) noexcept
{
    int count = 0;

    const auto addDirect = [&] (const Cascade& cascade, DirectFormState* state)
    {
        for (int k = 0; k < cascade.count; ++k)
            stages[count++] = { &cascade.sections[k], &state[k], nullptr };
    };

    const auto addBand = [&] (int band)
    {
        const auto& cascade = design.bands[band];

        if (cascade.active)
            for (int k = 0; k < cascade.count; ++k)
                stages[count++] = { &cascade.sections[k], nullptr, &bandState[band][k] };
    };

    switch (design.solo)
    {
        case SoloRoute::AboveLowPass:
            addDirect (design.soloHighPass, soloHighPassState);
            return count;

        case SoloRoute::BelowHighPass:
            addDirect (design.soloLowPass, soloLowPassState);
            return count;

        case SoloRoute::Band:
            if (design.soloBandUsesHighPass)
                addDirect (design.soloHighPass, soloHighPassState);

            if (design.soloBandUsesLowPass)
                addDirect (design.soloLowPass, soloLowPassState);

            addBand (design.soloBand);
            return count;

        case SoloRoute::None:
            break;
    }

    if (design.highPass.active)
        addDirect (design.highPass, highPassState);

    for (int band = 0; band < 3; ++band)
        addBand (band);

    if (design.lowPass.active)
        addDirect (design.lowPass, lowPassState);

    return count;
}

void StudioEqModel::runStages (const Stage* stages, int count, const double* in, double* out, int numSamples) noexcept
{
    static constexpr std::array<GroupRunner<Stage>, 1u << largestGroup> runners[largestGroup] {
        groupRunners<Stage, 1> (std::make_integer_sequence<unsigned, 2> {}),
        groupRunners<Stage, 2> (std::make_integer_sequence<unsigned, 4> {}),
        groupRunners<Stage, 3> (std::make_integer_sequence<unsigned, 8> {}),
        groupRunners<Stage, 4> (std::make_integer_sequence<unsigned, 16> {}),
    };

    if (count == 0)
    {
        passThrough (in, out, numSamples);
        return;
    }

    const Grouping grouping (count);
    const double* source = in;

    for (int group = 0, first = 0; group < grouping.groups; ++group)
    {
        const int n = grouping.sizeOf (group);
        runners[n - 1][transposedMask (stages + first, n)](stages + first, source, out, numSamples);
        source = out;
        first += n;
    }
}

void StudioEqModel::runStagePairs (const Stage* left, const Stage* right, int count, const double* inL,
                                   const double* inR, double* outL, double* outR, int numSamples, int feedback) noexcept
{
    if (count == 0)
    {
        passThrough (inL, outL, numSamples);
        passThrough (inR, outR, numSamples);
        return;
    }

    const Grouping grouping (count);
    const double* sourceL = inL;
    const double* sourceR = inR;

    for (int group = 0, first = 0; group < grouping.groups; ++group)
    {
        const int n = grouping.sizeOf (group);
        const auto& runners = pairRunnersFor<Stage> (feedback, n, -1);
        runners[transposedMask (left + first, n)](left + first, right + first, sourceL, sourceR, outL, outR, numSamples,
                                                  nullptr, nullptr, nullptr);
        sourceL = outL;
        sourceR = outR;
        first += n;
    }
}

namespace
{
std::uint64_t bitsOf (double value) noexcept
{
    return std::bit_cast<std::uint64_t> (value);
}

/** A band at 0 dB at rest: its section gives back what it takes (see FlatBandCheck). */
template <typename Stage>
bool isFlatBandAtRest (const Stage& stage) noexcept
{
    if (stage.transposed == nullptr)
        return false;

    const auto& c = *stage.section;
    return c.b0 == 1.0 && bitsOf (c.b1) == bitsOf (c.a1) && bitsOf (c.b2) == bitsOf (c.a2) && std::abs (c.a1) <= 1.0e8
           && std::abs (c.a2) <= 1.0e8 && bitsOf (stage.transposed->s1) == 0 && bitsOf (stage.transposed->s2) == 0;
}
} // namespace

// A band left at 0 dB still costs a section per sample, and sections fused around it wait on its chain. Where the
// samples reaching the flat bands are ones they give back unchanged (checked in the fused loops), the other sections
// run fused without them; a block that shows anything else (-0, infinity, NaN) is run again from a copy of its input
// on the whole road, from the states it started with, so the result is that road's, bit for bit.
bool StudioEqModel::runStagePairsPassingFlatBands (const Stage* left, const Stage* right, int count, const double* inL,
                                                   const double* inR, double* outL, double* outR, int numSamples,
                                                   double* copyL, double* copyR, int feedback) noexcept
{
    Stage keptLeft[maxStages], keptRight[maxStages];
    bool checkBefore[maxStages + 1] {}; // flat bands were passed just before kept stage k (k == kept: at the end)
    int kept = 0;
    bool passesAny = false;

    for (int k = 0; k < count; ++k)
    {
        if (isFlatBandAtRest (left[k]) && isFlatBandAtRest (right[k]))
        {
            checkBefore[kept] = passesAny = true;
            continue;
        }

        keptLeft[kept] = left[k];
        keptRight[kept++] = right[k];
    }

    if (! passesAny)
        return false;

    // Each fused group can watch one place.
    const Grouping grouping (kept);
    int checkAt[maxStages] {};

    for (int group = 0, first = 0; group < grouping.groups; ++group)
    {
        const int n = grouping.sizeOf (group);
        const bool last = group == grouping.groups - 1;
        checkAt[group] = -1;

        for (int k = first; k < first + n + (last ? 1 : 0); ++k)
        {
            if (! checkBefore[k])
                continue;

            if (checkAt[group] >= 0)
                return false;

            checkAt[group] = k - first;
        }

        first += n;
    }

    // The kept sections' states as the block found them, for a block that has to run again.
    struct SavedState
    {
        unsigned char bytes[sizeof (DirectFormState)];
    };
    static_assert (sizeof (TransposedState) <= sizeof (DirectFormState));
    SavedState saved[2][maxStages];

    const auto stateOf = [] (const Stage& stage) -> std::pair<void*, std::size_t>
    {
        if (stage.transposed != nullptr)
            return { stage.transposed, sizeof (TransposedState) };

        return { stage.direct, sizeof (DirectFormState) };
    };

    for (int k = 0; k < kept; ++k)
    {
        for (int side = 0; side < 2; ++side)
        {
            const auto [state, size] = stateOf (side == 0 ? keptLeft[k] : keptRight[k]);
            std::memcpy (saved[side][k].bytes, state, size);
        }
    }

    FlatBandCheck check;

    if (kept == 0)
    {
        std::copy (inL, inL + numSamples, copyL);
        std::copy (inR, inR + numSamples, copyR);

        for (int i = 0; i < numSamples; ++i)
            check.take (_mm_loadh_pd (_mm_load_sd (copyL + i), copyR + i));

        passThrough (copyL, outL, numSamples);
        passThrough (copyR, outR, numSamples);
    }
    else
    {
        // The first group keeps the block's input in the copies as it reads it (the block may be run in place).
        const double* sourceL = inL;
        const double* sourceR = inR;

        for (int group = 0, first = 0; group < grouping.groups; ++group)
        {
            const int n = grouping.sizeOf (group);
            const auto& runners = pairRunnersFor<Stage> (feedback, n, checkAt[group]);
            runners[transposedMask (keptLeft + first, n)](keptLeft + first, keptRight + first, sourceL, sourceR, outL,
                                                          outR, numSamples, &check, group == 0 ? copyL : nullptr,
                                                          group == 0 ? copyR : nullptr);
            sourceL = outL;
            sourceR = outR;
            first += n;
        }
    }

    if (check.passed())
        return true;

    for (int k = 0; k < kept; ++k)
    {
        for (int side = 0; side < 2; ++side)
        {
            const auto [state, size] = stateOf (side == 0 ? keptLeft[k] : keptRight[k]);
            std::memcpy (state, saved[side][k].bytes, size);
        }
    }

    runStagePairs (left, right, count, copyL, copyR, outL, outR, numSamples, feedback);
    return true;
}

void StudioEqModel::processPair (StudioEqModel& left, StudioEqModel& right, const double* inL, const double* inR,
                                 double* outL, double* outR, int numSamples) noexcept
{
    if (left.usesReferenceKernels || right.usesReferenceKernels)
    {
        left.processMono (inL, outL, numSamples);
        right.processMono (inR, outR, numSamples);
        return;
    }

    left.adoptLatestDesign();
    right.adoptLatestDesign();

    const Stage* leftStages = left.road;
    const Stage* rightStages = right.road;
    const int count = left.currentRoad();
    const int rightCount = right.currentRoad();
    bool sameRoad = count == rightCount;

    for (int k = 0; sameRoad && k < count; ++k)
        sameRoad = (leftStages[k].transposed != nullptr) == (rightStages[k].transposed != nullptr);

    if (sameRoad)
    {
        const bool copies = numSamples <= (int) left.inputCopy.size() && numSamples <= (int) right.inputCopy.size();
        // One order for the whole road, so that passing flat bands and running them round alike.
        const int feedback =
            ! (left.shortensFeedback && right.shortensFeedback) ? referenceOrder
            : directSectionsAreFirstOrder (leftStages, count) && directSectionsAreFirstOrder (rightStages, count)
                ? firstOrder
                : shortOrder;

        if (! (left.passesFlatBands && right.passesFlatBands && copies
               && runStagePairsPassingFlatBands (leftStages, rightStages, count, inL, inR, outL, outR, numSamples,
                                                 left.inputCopy.data(), right.inputCopy.data(), feedback)))
            runStagePairs (leftStages, rightStages, count, inL, inR, outL, outR, numSamples, feedback);

        return;
    }

    runStages (leftStages, count, inL, outL, numSamples);
    runStages (rightStages, rightCount, inR, outR, numSamples);
}

void StudioEqModel::processMono (const double* in, double* out, int numSamples)
{
    adoptLatestDesign();
    const auto& design = audioDesigns.getCurrent();

    if (usesReferenceKernels)
    {
        processReference (design, in, out, numSamples);
        return;
    }

    runStages (road, currentRoad(), in, out, numSamples);
}

void StudioEqModel::processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples)
{
    passThrough (inL, outL, numSamples);
    passThrough (inR, outR, numSamples);
}
} // namespace Sorvik
