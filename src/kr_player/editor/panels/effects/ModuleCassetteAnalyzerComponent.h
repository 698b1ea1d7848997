#pragma once

#include "editor/panels/LiveDisplayComponent.h"

#include <array>
#include <cstdint>
#include <memory>

namespace Sorvik
{
class CassetteModulationModel;
}

/**
    The cassette panel's live picture: one cycle of a wave wobbling as the current wow, flutter, drive and
    warble would make it, over pink noise (a ten-row Voss-McCartney generator on a fixed sequence). Repaints
    every 33 ms; each repaint advances its own warble model (never the audio thread's). The noise is drawn anew
    for 209 repaints, then held for one. Message thread.
*/
class ModuleCassetteAnalyzerComponent final : public LiveDisplayComponent
{
public:
    static constexpr int noiseLength = 208;

    explicit ModuleCassetteAnalyzerComponent (KestruneProfilerAudioProcessor& processor);
    ~ModuleCassetteAnalyzerComponent() override;

    /** Reads the parameters, advances the noise and the warble, and rebuilds the lines. */
    void advanceFrame() override;

    float wowDepth = 0.0f, wowRate = 0.0f, flutterDepth = 0.0f, flutterRate = 0.0f;
    bool warbleOn = false;
    std::unique_ptr<Sorvik::CassetteModulationModel> warbleModel;
    bool warbleWasOn = false;
    float warbleSmoothed = 0.0f;
    const float warbleSmoothing = 0.995f;
    const float warbleDecay = 0.9995f;
    std::array<float, 10> noiseRows {};
    int noiseCounter = 0;
    float noiseScale = 0.5f, noiseOffset = 0.0f;
    std::uint32_t noiseSeed = 1;
    float noiseAmount = 1.0f, noiseShift = 0.0f;
    std::array<float, noiseLength> noise {};
    std::uint64_t frameCount = 0;

private:
    float nextNoiseRow();
    void regenerateNoise();
};
