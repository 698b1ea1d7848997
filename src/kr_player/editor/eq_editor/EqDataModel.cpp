/*
 * Keeps the response curves of one chosen EQ up to date and announces each recomputation. Choosing
 * a type builds its bands, sizes one curve per band and then fills the curves by asking each
 * band's response function, summing those that are on. A band and its curve share an index, so
 * both lists are rebuilt together. Changes noticed by the tick are not computed on the spot but
 * posted, and run later through the same recomputation.
 */
#include "EqDataModel.h"

#include "EqBandColours.h"
#include "PluginProcessor.h"
#include "models/eq/StudioEqModel.h"

#include <cmath>

namespace
{
// Host parameter indices per EQ type and band: status, solo, frequency, bandwidth or slope, then for the three
// bands between the pass bands gain, shape and slope.
const int bandParameterTable[3][5][7] = {
    { { 13, 14, 15, 16 },
      { 17, 18, 19, 21, 20, 193, 199 },
      { 22, 23, 24, 26, 25, 194, 200 },
      { 27, 28, 29, 31, 30, 195, 201 },
      { 32, 33, 34, 35 } },
    { { 68, 69, 70, 71 },
      { 72, 73, 74, 76, 75, 196, 202 },
      { 77, 78, 79, 81, 80, 197, 203 },
      { 82, 83, 84, 86, 85, 198, 204 },
      { 87, 88, 89, 90 } },
    { { 145, 146, 147, 148 },
      { 149, 150, 151, 153, 152, 205, 208 },
      { 154, 155, 156, 158, 157, 206, 209 },
      { 159, 160, 161, 163, 162, 207, 210 },
      { 164, 165, 166, 167 } },
};

Sorvik::StudioEqModel& eqModelOf (KestruneProfilerAudioProcessor& processor, int type)
{
    auto& core = processor.getCaptureHost().getCore();
    auto& pair = type == 0 ? core.eq1 : type == 1 ? core.eq2 : core.eq3;
    // The cast is unchecked: the left model of each of these pairs must really be a StudioEqModel.
    return static_cast<Sorvik::StudioEqModel&> (pair.getLeft());
}
} // namespace

EqDataModel::EqDataModel (KestruneProfilerAudioProcessor& p)
    : processor (p)
{
    // Single precision throughout, as the grid is specified: 10^(i·s + o).
    const auto o = std::log10 (18.5f);
    // There are 899 steps between 900 points, so the grid runs from 18.5 Hz to 22000 Hz with both
    // ends included, each point about 0.8 % above the one before.
    const auto s = (std::log10 (22000.0f) - std::log10 (18.5f)) / (float) (gridSize - 1);
    frequencies.resize (gridSize);

    for (int i = 0; i < gridSize; ++i)
        frequencies[(std::size_t) i] = std::pow (10.0f, (float) i * s + o);

    summedResponse.assign (gridSize, 0.0f);

    const auto& stored = processor.getSessionMetadata ("AnalyzerEqControlIsMaster");
    setEqType (stored.is_number_integer() ? stored.get<int>() : -1);
}

EqDataModel::~EqDataModel()
{
    destroyBands();
}

std::vector<int> EqDataModel::parameterIndices (int type, int band)
{
    const auto& row = bandParameterTable[type][band];
    // The rows of the pass bands hold four indices and are padded with zeros. Copying all seven
    // would turn the padding into parameter index 0, and createBandsOf tells the two band kinds
    // apart by this length. Type 1, band 4 gives 87, 88, 89, 90.
    return { row, row + (band == 0 || band == numBands - 1 ? 4 : 7) };
}

void EqDataModel::destroyBands()
{
    while (! bands.empty())
        bands.pop_back();

    bandResponses.clear();
}

void EqDataModel::setEqType (int type)
{
    if (type >= 0 && type <= 2)
    {
        if (type == eqType)
            return;

        // The order matters: createBands reads the new type, and the update needs the bands and
        // their curve buffers. The update also sends the change message.
        eqType = type;
        createBands();
        updateResponse();
        return;
    }

    eqType = -1;
    destroyBands();
    sendChangeMessage();
}

void EqDataModel::createBands()
{
    destroyBands();

    if (eqType >= 0)
        createBandsOf (eqType);

    bandResponses.assign (bands.size(), std::vector<float> (gridSize, 0.0f));
}

void EqDataModel::createBandsOf (int type)
{
    auto& eq = eqModelOf (processor, type);

    for (int band = 0; band < numBands; ++band)
    {
        const auto indices = parameterIndices (type, band);
        const auto parameter = [&] (std::size_t i) -> juce::AudioProcessorParameter*
        { return processor.getHostParameter (indices[i]); };
        // The band number is copied because the function outlives the loop; the EQ is held by
        // reference and must outlive the bands.
        auto response = [&eq, band] (const std::vector<float>& grid, std::vector<float>& out)
        { eq.getResponseCurve ((unsigned) band, grid, out); };
        const auto colour = eqBandColours[(std::size_t) band];

        // Four indices mean a pass band; of those two, band 4 is the low-pass and band 0 the
        // high-pass.
        if (indices.size() == 4)
            bands.push_back (std::make_unique<PassFilterControlBand> (parameter (0), parameter (1), parameter (2),
                                                                      parameter (3), colour, std::move (response),
                                                                      *this, band == numBands - 1));
        else
            bands.push_back (std::make_unique<BandFilterControlBand> (
                parameter (0), parameter (1), parameter (2), parameter (3), parameter (4), parameter (5), parameter (6),
                colour, std::move (response), *this));
    }
}

void EqDataModel::updateResponse()
{
    std::fill (summedResponse.begin(), summedResponse.end(), 0.0f);

    if (eqType < 0)
    {
        for (auto& response : bandResponses)
            std::fill (response.begin(), response.end(), 0.0f);
    }
    else
    {
        // Counted before the curves are read: a design published meanwhile draws them again at the next tick.
        drawnDesignCount = eqModelOf (processor, eqType).getDesignCount();

        for (std::size_t i = 0; i < bands.size(); ++i)
        {
            auto& band = *bands[i];
            auto& response = bandResponses[i];
            band.responseFunction (frequencies, response);

            // A band that is off still gets its curve, which getControlPointLevel may read, but
            // stays out of the sum. Decibels add where gains multiply: +6 and -2 dB at one point
            // give +4 dB.
            if (band.isOn())
                for (std::size_t j = 0; j < summedResponse.size() && j < response.size(); ++j)
                    summedResponse[j] += response[j];
        }
    }

    ++responseUpdates;
    sendChangeMessage();
}

void EqDataModel::triggerResponseUpdate()
{
    // The model may be destroyed before the message runs; the weak reference then yields null and
    // the update is dropped.
    juce::WeakReference<EqDataModel> self (this);
    juce::MessageManager::callAsync (
        [self]
        {
            if (auto* model = self.get())
                model->updateResponse();
        });
}

void EqDataModel::takeOffThreadChanges()
{
    auto changed = false;

    // The call stands left of the `||` so that it runs for every band and clears every flag. The
    // other way round, the first raised flag would leave later ones standing and cause another
    // recomputation at the next tick.
    for (auto& band : bands)
        changed = band->takeOffThreadChange() || changed;

    // The audio thread takes a new design a block after the change that asked for it, possibly after the curves
    // were read: they are read again once it has.
    if (eqType >= 0 && eqModelOf (processor, eqType).getDesignCount() != drawnDesignCount)
    {
        // Noting the count now keeps a further tick from posting again for the same design before
        // the posted update has run.
        drawnDesignCount = eqModelOf (processor, eqType).getDesignCount();
        changed = true;
    }

    if (changed)
        triggerResponseUpdate();
}

float EqDataModel::getControlPointLevel (std::size_t index) const
{
    if (index >= bands.size())
        return 0.0f;

    const auto& band = *bands[index];
    const auto shape = band.getShape();

    // Only a middle band shaped as a low- or high-pass goes on to read its curve; all others place
    // their handle by their own control-point gain.
    if (band.isPassFilter() || (shape != LowPass && shape != HighPass))
        return band.getControlPointGain();

    if (index >= bandResponses.size() || bandResponses[index].size() < frequencies.size())
        return 0.0f;

    // The first grid point nearest the band's frequency; the scan stops once the points only get farther.
    const auto f = band.getFrequency();
    std::size_t best = 0;
    auto bestDistance = std::abs (frequencies[0] - f);

    for (std::size_t j = 1; j < frequencies.size(); ++j)
    {
        const auto distance = std::abs (frequencies[j] - f);

        if (distance < bestDistance)
        {
            best = j;
            bestDistance = distance;
        }
        else if (frequencies[j] > f)
        {
            // For 1000 Hz the grid offers about 995.6, 1003.4 and 1011.4 Hz. The second is nearer
            // than the first and is kept; the third lies above the frequency and is farther, so
            // the scan ends.
            break;
        }
    }

    return bandResponses[index][best];
}
