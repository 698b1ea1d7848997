// One cookbook section and an eighth-order cookbook Butterworth cascade (four sections) on a 512-sample block,
// beside JUCE's dsp::IIR::Filter (float and double) loaded with the very same coefficients and a plain transposed
// direct form II loop. The source is noise and differs from the destination, so repeated runs neither decay into
// denormals nor feed back into themselves.

#include "dsp/filters/RBJFilter.h"
#include "dsp/filters/RBJFilterCascade.h"

#include "MonoBlock.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <array>
#include <vector>

namespace
{
using kestrune::bench::MonoBlock;
using kestrune::bench::processJuceCascade;

// Compares one section and a four-stage cascade across the plain loop, the framework and JUCE.
// designCascade sets up the framework's cascade, and cascadeCoefficients reads the stage values
// back out of it for plainCascade and juceCascade. Those two take the number of stages as an
// argument, so their single-section and cascade benchmarks are the same code called with 1 or
// cascadeStages. Design and allocation come before block.run, and the lambdas passed to it only
// filter.
constexpr int blockSize = 512;
constexpr unsigned noiseSeed = 0x4b54;
constexpr float sampleRate = 48000.0f;
constexpr double frequency = 1000.0;
constexpr int cascadeStages = 4;

using Section = Sorvik::RBJFilter<double, Sorvik::TDFII>;
using Coefficients = std::array<double, 5>; // b0, b1, b2, a1, a2

// The order is 2 * 4 = 8, two per stage, so order and numStages have to change together. The
// sample rate is set last, once the other parameters are in place, and callers read the stages or
// process straight afterwards with no further update call.
void designCascade (Sorvik::RBJFilterCascade& cascade)
{
    cascade.type = (int) Sorvik::RBJType::LowPass;
    cascade.order = 2 * cascadeStages;
    cascade.numStages = cascadeStages;
    cascade.frequency = frequency;
    cascade.setSampleRate (sampleRate);
}

/** The stages' coefficients, so every contender runs identical numbers. */
std::vector<Coefficients> cascadeCoefficients (int numStages)
{
    Sorvik::RBJFilterCascade cascade;
    designCascade (cascade);
    std::vector<Coefficients> result;

    // The cascade is designed with its four stages whatever numStages is, and the first numStages
    // of them are copied: 1 yields stage 0 alone. A value above cascadeStages would go past the
    // stages that were set up.
    for (int k = 0; k < numStages; ++k)
    {
        const auto& c = cascade.stages[k].coefficients;
        // a0 is left out, so the plain loop takes it as 1 and a1 and a2 sit at indices 3 and 4.
        result.push_back ({ c.b[0], c.b[1], c.b[2], c.a[1], c.a[2] });
    }

    return result;
}

void plainSection (const Coefficients& c, double* state, const double* input, double* output, int n)
{
    double s1 = state[0], s2 = state[1];

    for (int i = 0; i < n; ++i)
    {
        // Reading the sample into x before output[i] is written lets the later stages run in
        // place.
        const double x = input[i];
        const double y = c[0] * x + s1;
        // s1 has to be updated first, since it needs s2 from the previous sample. From zero state,
        // an input of 1 gives y = b0 and leaves s1 = b1 - a1 b0, which is the next output if the
        // following input is 0.
        s1 = c[1] * x + s2 - c[3] * y;
        s2 = c[2] * x - c[4] * y;
        output[i] = y;
    }

    state[0] = s1;
    state[1] = s2;
}

void plainCascade (benchmark::State& state, int numStages)
{
    const auto coefficients = cascadeCoefficients (numStages);
    // The arrays are value-initialised, so both state values of each stage start at zero.
    std::vector<std::array<double, 2>> memory ((size_t) numStages);
    MonoBlock<double> block (blockSize, noiseSeed);

    block.run (state,
               [&]
               {
                   // Stage 0 runs outside the loop because it alone reads the noise, so numStages
                   // must be at least 1. With 1 the loop below is skipped.
                   plainSection (coefficients[0], memory[0].data(), block.input.data(), block.output.data(), blockSize);

                   for (int k = 1; k < numStages; ++k)
                       plainSection (coefficients[(size_t) k], memory[(size_t) k].data(), block.output.data(),
                                     block.output.data(), blockSize);
               });
}

template <typename T>
void juceCascade (benchmark::State& state, int numStages)
{
    const auto coefficients = cascadeCoefficients (numStages);
    std::vector<juce::dsp::IIR::Filter<T>> filters ((size_t) numStages);

    for (int k = 0; k < numStages; ++k)
    {
        const auto& c = coefficients[(size_t) k];
        // The (T) 1 puts back the a0 that the five-value layout omits. For float, the values are
        // rounded from the double design.
        filters[(size_t) k].coefficients =
            new juce::dsp::IIR::Coefficients<T> ((T) c[0], (T) c[1], (T) c[2], (T) 1, (T) c[3], (T) c[4]);
        filters[(size_t) k].prepare ({ (double) sampleRate, (juce::uint32) blockSize, 1 });
    }

    MonoBlock<T> block (blockSize, noiseSeed);

    block.run (state, [&] { processJuceCascade (filters, block); });
}

//==============================================================================
void plainBiquad (benchmark::State& state)
{
    plainCascade (state, 1);
}

void sorvikBiquad (benchmark::State& state)
{
    Section section;
    section.setSampleRate (sampleRate);
    section.frequency = frequency;
    // Rate and frequency are assigned first, so the coefficients are computed from both.
    section.updateCoefficients();
    MonoBlock<double> block (blockSize, noiseSeed);

    block.run (state, [&] { section.processBlock (block.input.data(), block.output.data(), blockSize); });
}

template <typename T>
void juceBiquad (benchmark::State& state)
{
    juceCascade<T> (state, 1);
}

void plainButterworthCascade (benchmark::State& state)
{
    plainCascade (state, cascadeStages);
}

void sorvikButterworthCascade (benchmark::State& state)
{
    Sorvik::RBJFilterCascade cascade;
    designCascade (cascade);
    MonoBlock<double> block (blockSize, noiseSeed);

    block.run (state, [&] { cascade.process (block.input.data(), block.output.data(), blockSize); });
}

template <typename T>
void juceButterworthCascade (benchmark::State& state)
{
    juceCascade<T> (state, cascadeStages);
}
} // namespace

// Several of these functions share their names with those in IIRBench.cpp; the RBJ in the reported
// names keeps the two sets of results apart.
BENCHMARK (plainBiquad)->Name ("plainRBJBiquad");
BENCHMARK (sorvikBiquad)->Name ("sorvikRBJBiquad");
BENCHMARK (juceBiquad<float>)->Name ("juceRBJBiquadFloat");
BENCHMARK (juceBiquad<double>)->Name ("juceRBJBiquadDouble");

BENCHMARK (plainButterworthCascade)->Name ("plainRBJCascade");
BENCHMARK (sorvikButterworthCascade)->Name ("sorvikRBJCascade");
BENCHMARK (juceButterworthCascade<float>)->Name ("juceRBJCascadeFloat");
BENCHMARK (juceButterworthCascade<double>)->Name ("juceRBJCascadeDouble");
