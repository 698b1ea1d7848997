#pragma once

#include "editor/panels/LiveDisplayComponent.h"

#include <array>
#include <memory>

namespace Sorvik
{
class LofiModulationModel;
}

/**
    The lo-fi panel's live picture: one sine cycle through the lo-fi quantiser with the current bits,
    resolution and noise type, held for as many steps as the quality asks. Repaints every 75 ms; its own
    quantiser (never the audio thread's) keeps its noise state between repaints, so noise shimmers.
    Message thread.
*/
class ModuleLoFiAnalyzerComponent final : public LiveDisplayComponent
{
public:
    static constexpr int numValues = 208;

    explicit ModuleLoFiAnalyzerComponent (KestruneProfilerAudioProcessor& processor);
    ~ModuleLoFiAnalyzerComponent() override;

    /** Reads the parameters, runs the cycle through the quantiser and rebuilds the lines. */
    void advanceFrame() override;

    std::unique_ptr<Sorvik::LofiModulationModel> model;
    float heldValue = 0.0f;
    std::array<float, numValues> values {};
};
