/*
 * Measures what the entry points of AudioProcessor cost on top of a trivial gain loop over stereo
 * blocks of 128 samples. BM_DirectProcessLoop runs that loop with no processor and gives the
 * baseline. The other two build a GainProcessor in the mode taken from the benchmark argument and
 * call it through a base reference, by runStereo with four channel pointers or by run with pointer
 * arrays and channel counts. Each reports sample frames as its items, so the rates can be compared
 * directly.
 */
#include "core/application/AudioProcessor.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace
{
using Mode = Sorvik::ProcessingMode;

constexpr int blockSize = 128;

// The trivial loop both sides run, kept out of line so that both run the very same code: the peer calls it
// directly, the processor reaches it through an entry, so the difference is the dispatch alone.
[[gnu::noinline]] void applyGain (const double* inL, const double* inR, double* outL, double* outR, int n)
{
    for (int k = 0; k < n; ++k)
    {
        outL[k] = 0.5 * inL[k];
        outR[k] = 0.5 * inR[k];
    }
}

class GainProcessor : public Sorvik::AudioProcessor
{
public:
    explicit GainProcessor (int mode)
        : AudioProcessor (48000.0f)
    {
        setChannelLayout (Sorvik::ChannelLayout::Stereo);
        // Pending equals the secondary mode, so MutedProcess and Tail keep counting and never switch away.
        modeTimerPeriod = 1 << 30;
        setProcessingMode (mode);
    }

protected:
    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int n) override
    {
        applyGain (inL, inR, outL, outR, n);
    }
};

// The pointer arrays are initialised from the vectors above them, so they must stay declared after
// them. A copied StereoBlock would still point into the buffers of the one it was copied from.
struct StereoBlock
{
    std::vector<double> inL = signal (0.25);
    std::vector<double> inR = signal (-0.5);
    std::vector<double> outL = std::vector<double> (blockSize);
    std::vector<double> outR = std::vector<double> (blockSize);
    const double* inputs[2] = { inL.data(), inR.data() };
    double* outputs[2] = { outL.data(), outR.data() };

    // Repeats a ramp of seven values: a step of 0.25 runs from -0.75 to 0.75, a step of -0.5 from
    // -0.75 to -3.75.
    static std::vector<double> signal (double step)
    {
        std::vector<double> samples (blockSize);

        for (int k = 0; k < blockSize; ++k)
            samples[static_cast<std::size_t> (k)] = step * (k % 7) - 0.75;

        return samples;
    }
};

void BM_DirectProcessLoop (benchmark::State& state)
{
    StereoBlock block;

    for (auto _ : state)
    {
        applyGain (block.inL.data(), block.inR.data(), block.outL.data(), block.outR.data(), blockSize);
        benchmark::DoNotOptimize (block.outL.data());
        benchmark::DoNotOptimize (block.outR.data());
        // Together with DoNotOptimize on the output pointers, this makes the compiler treat the
        // written samples as read, so no round can be dropped as unused.
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void BM_RunStereo (benchmark::State& state)
{
    GainProcessor concrete (static_cast<int> (state.range (0)));
    Sorvik::AudioProcessor& processor = concrete;
    StereoBlock block;

    for (auto _ : state)
    {
        processor.runStereo (block.inL.data(), block.inR.data(), block.outL.data(), block.outR.data(), blockSize);
        benchmark::DoNotOptimize (block.outL.data());
        benchmark::DoNotOptimize (block.outR.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

void BM_Run (benchmark::State& state)
{
    GainProcessor concrete (static_cast<int> (state.range (0)));
    Sorvik::AudioProcessor& processor = concrete;
    StereoBlock block;

    for (auto _ : state)
    {
        processor.run (block.inputs, block.outputs, 2, 2, blockSize);
        benchmark::DoNotOptimize (block.outL.data());
        benchmark::DoNotOptimize (block.outR.data());
        benchmark::ClobberMemory();
    }

    state.SetItemsProcessed (state.iterations() * blockSize);
}

// Registers one run per mode; the value given to Arg is what state.range (0) returns in the
// benchmark.
void everyMode (benchmark::internal::Benchmark* benchmark)
{
    benchmark->ArgName ("mode");

    for (const int mode : { Mode::Process, Mode::Bypass, Mode::Silence, Mode::MutedProcess, Mode::Tail })
        benchmark->Arg (mode);
}
} // namespace

BENCHMARK (BM_DirectProcessLoop);
BENCHMARK (BM_RunStereo)->Apply (everyMode);
BENCHMARK (BM_Run)->Apply (everyMode);
