// The compressor fit of a capture: the ten static-curve runs on the 31 measured steps (SciPy's
// differential_evolution runs beside it through compare_scipy.py), the dynamic objective's evaluations per second
// on one thread and on every core, and both fits of a standard capture end to end.

#include "capture/CompressorModelRunner.h"
#include "capture/DifferentialEvolution.h"
#include "capture/TracingDataset.h"
#include "tracing/CompressorFit.h"
#include "tracing/TracingManager.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>

#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

using namespace Sorvik;

namespace
{
/** A recording of a soft-knee compressor through the reference signal at 48 kHz, aligned and measured. */
const TracingDataset& recordedDataset()
{
    static const TracingDataset data = []
    {
        auto d = buildStaticCurveData (StaticCurveSettings::defaults (48000.0f));
        CompressorFitParameters gear;
        gear.threshold = -18.0f;
        gear.ratio = 3.0f;
        gear.knee = 10.0f;
        gear.outGain = -2.0f;
        gear.attackFb = gear.attackFf = 2.0f;
        gear.releaseFb = gear.releaseFf = 60.0f;
        gear.tau = 20.0f;
        const std::vector<float> reference (d.referenceSignal.begin(), d.referenceSignal.end());
        auto record = std::make_unique<CompressorModelCoefficients> (
            CompressorModelCoefficients::fromParameters (gear, 48000.0f, gear.outGain));
        std::vector<float> processed, gain;
        runCompressorModel (record, reference, processed, gain);
        processed.insert (processed.begin(), 1000, 0.0f);
        processed.resize (processed.size() + 48000, 0.0f);
        if (! d.setRecording (processed.data(), processed.size()))
            std::abort();
        return d;
    }();
    return data;
}

void staticFit (benchmark::State& state)
{
    const auto& data = recordedDataset();
    if (const char* path = std::getenv ("KESTRUNE_STATIC_POINTS"))
        std::ofstream (path) << nlohmann::json {
            { "input", std::vector<float> (data.inputLevels.begin(), data.inputLevels.end()) },
            { "measured", std::vector<float> (data.measuredLevels.begin(), data.measuredLevels.end()) }
        };
    for (auto _ : state)
    {
        TracingManager manager;
        manager.mOptions.fitSeed = 1;
        std::cout.setstate (std::ios::failbit);
        fitStaticCurve (manager, data);
        std::cout.clear();
        benchmark::DoNotOptimize (manager.mParameters.threshold);
    }
    state.SetItemsProcessed (state.iterations() * 10);
    state.SetLabel ("ten runs of 200 x 1000 on " + std::to_string (data.inputLevels.size()) + " points");
}
BENCHMARK (staticFit)->Unit (benchmark::kMillisecond)->Iterations (3);

/** Three generations of the dynamic run (225 + 75 evaluations), serially or on every core. */
void dynamicObjective (benchmark::State& state)
{
    const auto& data = recordedDataset();
    TracingManager manager;
    manager.mParameters.threshold = -15.0f;
    manager.mParameters.ratio = 3.0f;
    manager.mParameters.knee = 10.0f;
    manager.mParameters.outGain = -2.0f;
    float rate = 48000.0f;
    DynamicFitData fitData { &data.dynamicTestSignal, &data.recordedDynamic, &manager, &rate, &data.evaluationIndices };

    DifferentialEvolutionSettings s;
    s.lowerBounds = capture::FloatArray ({ 0.005f, 0.01f, 0.005f, 0.01f, 0.0001f, 1.0f });
    s.upperBounds = capture::FloatArray ({ 100000.0f, 100000.0f, 100000.0f, 100000.0f, 1000.0f, 1.9f });
    s.populationSize = 75;
    s.generations = 3;
    s.parallel = state.range (0) != 0;
    s.seed = 3;
    const auto objective = [] (const capture::FloatArray& x, capture::FloatArray*, void* d)
    {
        const auto& f = *static_cast<const DynamicFitData*> (d);
        return dynamicResponseObjective ({ x[0], x[1], x[2], x[3], x[4], x[5], *f.sampleRate }, f);
    };
    for (auto _ : state)
        benchmark::DoNotOptimize (minimiseByDifferentialEvolution (objective, &fitData, s).value);
    state.SetItemsProcessed (state.iterations() * 75 * 4);
    state.SetLabel (s.parallel ? std::to_string (std::thread::hardware_concurrency()) + " threads" : "1 thread");
}
BENCHMARK (dynamicObjective)->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond)->UseRealTime();

/** Both fits of a standard capture as the capture job runs them (static, then both dynamic runs). */
void bothFits (benchmark::State& state)
{
    const auto& data = recordedDataset();
    for (auto _ : state)
    {
        TracingManager manager;
        std::cout.setstate (std::ios::failbit);
        fitStaticCurve (manager, data);
        const auto result = fitDynamicResponse (data.dynamicTestSignal, data.recordedDynamic, data.evaluationIndices,
                                                manager, manager.mProgress, 48000.0f);
        std::cout.clear();
        benchmark::DoNotOptimize (result[0]);
    }
}
BENCHMARK (bothFits)->Unit (benchmark::kSecond)->Iterations (1)->UseRealTime();
} // namespace
