// A second-order section and an eighth-order Butterworth cascade on a 512-sample block, beside JUCE's
// dsp::IIR::Filter (float and double) and a plain direct form I loop. Source and destination differ and the
// source is noise, so repeated runs neither decay into denormals nor feed back into themselves.

#include "dsp/filters/ButterworthFilter.h"
#include "dsp/filters/IIRFilter.h"

#include "MonoBlock.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace
{
using kestrune::bench::MonoBlock;
using kestrune::bench::processJuceCascade;

constexpr int blockSize = 512;
constexpr unsigned noiseSeed = 0x4b52;
constexpr double sampleRate = 48000.0;
constexpr double cutoff = 1000.0;
constexpr int cascadeOrder = 8;
constexpr int cascadeSections = cascadeOrder / 2;

using Section = Sorvik::IIRFilter<double, 2, Sorvik::DFI, Sorvik::ZTransformMethod::BilinearTransform>;
using TransposedSection = Sorvik::IIRFilter<double, 2, Sorvik::TDFII, Sorvik::ZTransformMethod::BilinearTransform>;

/** Butterworth section k of the cascade as coefficient pairs (b, a), from the framework's own design so every
    contender runs identical numbers. */
std::array<std::array<double, 6>, cascadeSections> cascadeCoefficients()
{
    // The template argument 4 is a literal equal to cascadeSections and does not follow
    // cascadeOrder. sorvikButterworthCascade repeats these arguments; the two must stay alike for
    // the cascades to run the same numbers.
    Sorvik::ButterworthFilter<4> design ((float) sampleRate, cascadeOrder, Sorvik::ButterworthType::LowPass,
                                         cascadeSections, cascadeSections, (float) cutoff);
    design.updateSections();
    std::array<std::array<double, 6>, cascadeSections> result {};

    for (int k = 0; k < cascadeSections; ++k)
    {
        const auto& s = design.sections[k];
        // The a coefficients start at index 3. plainSection skips that entry and so takes a0 as 1,
        // while JUCE's six-argument constructor divides the others by it.
        result[(size_t) k] = { s.b[0], s.b[1], s.b[2], s.a[0], s.a[1], s.a[2] };
    }

    return result;
}

// Sets up H(s) = w^2 / (s^2 + sqrt2 w s + w^2), stored from the constant term up, and transforms
// it into the filter's a and b. At 1000 Hz w is about 6283.2, so the constant terms are about
// 3.948e7 and the middle one about 8885.8. Equal constant terms give unity gain at DC. The
// filter's sample rate must be set before the call, because the transform reads it.
template <typename Filter>
void designLowPass (Filter& filter)
{
    const double w = 2.0 * std::numbers::pi * cutoff;
    filter.analogDenominator[0] = w * w;
    filter.analogDenominator[1] = w * std::numbers::sqrt2;
    filter.analogDenominator[2] = 1.0;
    // Only the constant term is written. A low-pass needs the s and s^2 terms at zero, so the
    // filter has to arrive with them cleared.
    filter.analogNumerator[0] = w * w;
    Sorvik::bilinearTransform (filter.analogDenominator, filter.analogNumerator, filter.a, filter.b,
                               (double) filter.getSampleRate());
}

template <typename Filter>
void sorvikBiquad (benchmark::State& state)
{
    Filter filter;
    filter.setSampleRate ((float) sampleRate);
    designLowPass (filter);
    MonoBlock<double> block (blockSize, noiseSeed);

    block.run (state, [&] { filter.processBlock (block.input.data(), block.output.data(), blockSize); });
}

template <typename T>
void juceBiquad (benchmark::State& state)
{
    // The Q of sqrt2 / 2, about 0.7071, is the Butterworth value and matches the sqrt2 w damping
    // term in designLowPass.
    juce::dsp::IIR::Filter<T> filter (
        juce::dsp::IIR::Coefficients<T>::makeLowPass (sampleRate, (T) cutoff, (T) std::numbers::sqrt2 / 2));
    filter.prepare ({ sampleRate, (juce::uint32) blockSize, 1 });
    MonoBlock<T> block (blockSize, noiseSeed);

    block.run (state,
               [&] { filter.process (juce::dsp::ProcessContextNonReplacing<T> (block.source, block.destination)); });
}

/** y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 with the state in locals: the floor any section is read against. */
void plainSection (const double* c, double* state, const double* input, double* output, int n)
{
    // Locals can stay in registers. Through the pointer, a write to output might alias state and
    // force the values back to memory for each sample.
    double x1 = state[0], x2 = state[1], y1 = state[2], y2 = state[3];

    for (int i = 0; i < n; ++i)
    {
        // The sample is read before output[i] is written, so input and output may be the same
        // buffer, as they are for the later sections of plainButterworthCascade.
        const double x = input[i];
        const double y = c[0] * x + c[1] * x1 + c[2] * x2 - c[4] * y1 - c[5] * y2;
        // The older value moves first, or x1 would be overwritten before x2 received it. From zero
        // state, the input 1, 0 gives b0 and then b1 - a1 b0.
        x2 = x1;
        x1 = x;
        y2 = y1;
        y1 = y;
        output[i] = y;
    }

    state[0] = x1;
    state[1] = x2;
    state[2] = y1;
    state[3] = y2;
}

void plainBiquad (benchmark::State& state)
{
    Section design;
    design.setSampleRate ((float) sampleRate);
    designLowPass (design);
    // The 1.0 fills the a0 slot, so the indices match those of cascadeCoefficients.
    const double c[6] = { design.b[0], design.b[1], design.b[2], 1.0, design.a[1], design.a[2] };
    double memory[4] = {};
    MonoBlock<double> block (blockSize, noiseSeed);

    block.run (state, [&] { plainSection (c, memory, block.input.data(), block.output.data(), blockSize); });
}

//==============================================================================
void sorvikButterworthCascade (benchmark::State& state)
{
    Sorvik::ButterworthFilter<4> filter ((float) sampleRate, cascadeOrder, Sorvik::ButterworthType::LowPass,
                                         cascadeSections, cascadeSections, (float) cutoff);
    filter.updateSections();
    MonoBlock<double> block (blockSize, noiseSeed);

    block.run (state, [&] { filter.runBlock (block.input.data(), block.output.data(), blockSize); });
}

template <typename T>
void juceButterworthCascade (benchmark::State& state)
{
    std::vector<juce::dsp::IIR::Filter<T>> filters (cascadeSections);
    const auto coefficients = cascadeCoefficients();

    for (int k = 0; k < cascadeSections; ++k)
    {
        const auto& c = coefficients[(size_t) k];
        // The coefficients pointer is reference counted and takes ownership of the new object. It
        // is set before prepare, whose reset sizes the state for the filter's order, so that
        // happens ahead of block.run.
        filters[(size_t) k].coefficients =
            new juce::dsp::IIR::Coefficients<T> ((T) c[0], (T) c[1], (T) c[2], (T) c[3], (T) c[4], (T) c[5]);
        filters[(size_t) k].prepare ({ sampleRate, (juce::uint32) blockSize, 1 });
    }

    MonoBlock<T> block (blockSize, noiseSeed);

    block.run (state, [&] { processJuceCascade (filters, block); });
}

void plainButterworthCascade (benchmark::State& state)
{
    const auto coefficients = cascadeCoefficients();
    double memory[cascadeSections][4] = {};
    MonoBlock<double> block (blockSize, noiseSeed);

    block.run (state,
               [&]
               {
                   // The first section reads the noise and writes the output buffer; the others
                   // then work in place on that buffer. The input stays intact for the next call,
                   // and each section keeps its own row of memory.
                   plainSection (coefficients[0].data(), memory[0], block.input.data(), block.output.data(), blockSize);

                   for (int k = 1; k < cascadeSections; ++k)
                       plainSection (coefficients[(size_t) k].data(), memory[k], block.output.data(),
                                     block.output.data(), blockSize);
               });
}
} // namespace

BENCHMARK (plainBiquad);
BENCHMARK (sorvikBiquad<Section>)->Name ("sorvikBiquadDFI");
BENCHMARK (sorvikBiquad<TransposedSection>)->Name ("sorvikBiquadTDFII");
BENCHMARK (juceBiquad<float>)->Name ("juceBiquadFloat");
BENCHMARK (juceBiquad<double>)->Name ("juceBiquadDouble");

BENCHMARK (plainButterworthCascade);
BENCHMARK (sorvikButterworthCascade);
BENCHMARK (juceButterworthCascade<float>)->Name ("juceButterworthCascadeFloat");
BENCHMARK (juceButterworthCascade<double>)->Name ("juceButterworthCascadeDouble");
