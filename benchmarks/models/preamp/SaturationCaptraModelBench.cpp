// The captured saturation model per host block, beside the bare runtime it wraps.
//
// - captraPreamp/host/block: SaturationCaptraModel playing the example captured model (8 and 4 channels, 20 layers,
//   captured at 48 kHz) on mono blocks of 64 or 512 host samples: at a 44.1 kHz host through both resamplers and
//   the FIFO, at 48 kHz directly. In the same loop, a bare WaveNetModel built from the same document runs
//   processBlock on as many 48 kHz samples as the host block stands for (64 host samples at 44.1 kHz are 69.66 model
//   samples: 69 or 70 by turns). Every call is timed on its own; the counters give the mean and worst time per block
//   of both, and ours over the bare model's ("ratio_mean", "ratio_worst"; above 1 is the price of the EQ, the
//   resamplers and the hand-over). Source and destination differ, so runs never feed back.

#include "models/chain/KestruneModuleKeys.h"
#include "models/preamp/SaturationCaptraModel.h"

#include "runtime/WaveNetModel.h"
#include "runtime/WaveNetModelReader.h"

#include "ModelDocuments.h"

#include "BlockTimer.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>
#include <vector>

namespace
{
using kestrune::bench::BlockTimer;

constexpr double modelRate = 48000.0;

void captraPreamp (benchmark::State& state)
{
    const auto hostRate = static_cast<double> (state.range (0));
    const auto block = static_cast<int> (state.range (1));

    const auto config = kestrune::test::exampleConfig();
    auto document = kestrune::test::makeDocument (config, kestrune::test::seededWeights (config, 11), modelRate);
    document["delay_compensation"] = 30;

    Sorvik::SaturationCaptraModel preamp;
    preamp.setSampleRate (static_cast<float> (hostRate));
    preamp.setMaximumBlockSize (block);
    preamp.setMetadataValue (Sorvik::KestruneModuleKeys::SaturationModel, nlohmann::json (document.dump()));

    auto bare = loadWaveNetModel (document);
    const auto modelBlock = static_cast<std::size_t> (std::ceil (block * modelRate / hostRate)) + 1;
    bare->setMaximumBlockSize (modelBlock);
    bare->setGainTargets (1.0f, 1.0f);

    // Ten seconds of a sine sweep at -12 dBFS, at both rates, played round and round.
    const auto hostLength = static_cast<std::size_t> (10.0 * hostRate);
    const auto modelLength = static_cast<std::size_t> (10.0 * modelRate);
    std::vector<double> hostInput (hostLength);
    std::vector<float> modelInput (modelLength);
    double phase = 0.0;

    for (std::size_t i = 0; i < hostLength; ++i)
    {
        hostInput[i] = 0.25 * std::sin (phase);
        phase += 2.0 * std::numbers::pi * (50.0 + 5000.0 * double (i) / double (hostLength)) / hostRate;
    }

    phase = 0.0;

    for (std::size_t i = 0; i < modelLength; ++i)
    {
        modelInput[i] = static_cast<float> (0.25 * std::sin (phase));
        phase += 2.0 * std::numbers::pi * (50.0 + 5000.0 * double (i) / double (modelLength)) / modelRate;
    }

    std::vector<double> hostOutput (static_cast<std::size_t> (block));
    std::vector<float> modelOutput (modelBlock);
    BlockTimer ours, reference;
    std::size_t hostPosition = 0, modelPosition = 0;
    double modelSamplesOwed = 0.0;

    for (auto _ : state)
    {
        if (hostPosition + static_cast<std::size_t> (block) > hostLength)
            hostPosition = 0;

        ours.time ([&] { preamp.runMono (hostInput.data() + hostPosition, hostOutput.data(), block); });
        benchmark::DoNotOptimize (hostOutput.data());
        hostPosition += static_cast<std::size_t> (block);

        modelSamplesOwed += block * modelRate / hostRate;
        const auto m = static_cast<std::size_t> (modelSamplesOwed);
        modelSamplesOwed -= static_cast<double> (m);

        if (modelPosition + m > modelLength)
            modelPosition = 0;

        reference.time ([&]
                        { bare->processBlock (modelInput.data() + modelPosition, nullptr, modelOutput.data(), m); });
        benchmark::DoNotOptimize (modelOutput.data());
        modelPosition += m;
    }

    state.counters["ours_us_mean"] = ours.mean() / 1000.0;
    state.counters["ours_us_worst"] = ours.worst / 1000.0;
    state.counters["bare_us_mean"] = reference.mean() / 1000.0;
    state.counters["bare_us_worst"] = reference.worst / 1000.0;
    state.counters["ratio_mean"] = ours.mean() / reference.mean();
    state.counters["ratio_worst"] = ours.worst / reference.worst;
    state.SetItemsProcessed (state.iterations() * block);
}
} // namespace

// (host rate, host block)
BENCHMARK (captraPreamp)
    ->ArgNames ({ "host", "block" })
    ->Args ({ 44100, 64 })
    ->Args ({ 44100, 512 })
    ->Args ({ 48000, 64 })
    ->Args ({ 48000, 512 })
    ->Unit (benchmark::kMicrosecond);
