#pragma once

#include "EqControlBand.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <memory>
#include <vector>

class KestruneProfilerAudioProcessor;

/**
    The shown EQ under the editor's layers: its five bands bound to the processor's host parameters, a fixed
    logarithmic frequency grid of 900 points, each band's response on the grid and the sum of the bands that are
    on. The curves come from the running EQ itself (`StudioEqModel::getResponseCurve`, which reads the design the
    audio thread runs from its own hand-over), so the picture is what the audio path does.

    EQ types: 0 EQ 1, 1 EQ 2, 2 EQ 3; any other value is the no-EQ state (no bands).

    Message thread only, but for the bands' listener callbacks (see `EqControlBand`).
*/
class EqDataModel : public juce::ChangeBroadcaster
{
public:
    static constexpr int gridSize = 900;
    static constexpr int numBands = 5;

    explicit EqDataModel (KestruneProfilerAudioProcessor& processor);
    ~EqDataModel() override;

    /** Builds the bands of a type 0 to 2 and recomputes; the current type does nothing; any other value empties. */
    void setEqType (int type);
    void createBands();
    /** Recomputes every band's curve and the sum, then announces the change. */
    void updateResponse();
    /** Posts one recomputation to the message thread. */
    void triggerResponseUpdate();

    /** Turns changes the bands heard off the message thread, and a design the running EQ took since the curves
        were read, into one recomputation; the editor's tick calls it. */
    void takeOffThreadChanges();

    int getEqType() const noexcept
    {
        return eqType;
    }
    const std::vector<std::unique_ptr<EqControlBand>>& getBands() const noexcept
    {
        return bands;
    }
    const std::vector<float>& getFrequencies() const noexcept
    {
        return frequencies;
    }
    const std::vector<std::vector<float>>& getBandResponses() const noexcept
    {
        return bandResponses;
    }
    const std::vector<float>& getSummedResponse() const noexcept
    {
        return summedResponse;
    }

    /** The level of a band's handle in dB: its control-point gain, or, for a band shaped as a low- or high-pass,
        its own curve at the grid point nearest its frequency. */
    float getControlPointLevel (std::size_t index) const;

    /** How many times the curves were recomputed; for tests and benchmarks. */
    int getResponseUpdateCount() const noexcept
    {
        return responseUpdates;
    }

    /** The host parameter indices of one band of one EQ type: status, solo, frequency, bandwidth or slope, then
        for bands 1 to 3 gain, shape and slope. */
    static std::vector<int> parameterIndices (int type, int band);

    KestruneProfilerAudioProcessor& processor;

private:
    void createBandsOf (int type);
    void destroyBands();

    int eqType = -1;
    std::vector<std::unique_ptr<EqControlBand>> bands;
    std::vector<float> frequencies;
    std::vector<std::vector<float>> bandResponses;
    std::vector<float> summedResponse;
    int responseUpdates = 0;
    std::uint64_t drawnDesignCount = 0; // the running EQ's design count when the curves were last read

    JUCE_DECLARE_WEAK_REFERENCEABLE (EqDataModel)
};
