// The studio EQ at 48 kHz on stereo blocks of 64 and 512 samples, as the chain runs it (StudioEqStereoPair: two mono
// models run side by side), beside JUCE's dsp::IIR::Filter<double> cascade of the same shape run on the same blocks in
// the same loop: Butterworth high- and low-pass from JUCE's FilterDesign and its cookbook shelves and peak. Two
// settings: a typical one (second-order high- and low-pass, a low shelf, a peak and a high shelf: five sections per
// channel) and the steepest (96 dB per octave on both sides around three peaks: nineteen sections per channel). Every
// call is timed on its own; the counters give the mean in ns per stereo sample frame for ours and JUCE's, and our time
// over JUCE's ("ratio_mean", "ratio_worst"; below 1 is faster). Source and destination differ, so runs never feed back.
// Allocations per call are checked by StudioEqModelTest (zero), not here.

#include "models/eq/StudioEqModel.h"
#include "models/eq/StudioEqStereoPair.h"

#include "dsp/processors/SpecializedAudioProcessorStereoWrapper.h"

#include "ReferenceRuns.h"
#include "StereoBlocks.h"

#include <juce_dsp/juce_dsp.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
using kestrune::bench::runBesideJuce;
using kestrune::bench::StereoBlocks;
using Coefficients = juce::dsp::IIR::Coefficients<double>;

constexpr double sampleRate = 48000.0;

struct Setting
{
    int filterOrder;
    bool shelves; // low shelf, peak, high shelf; otherwise three peaks
};

// Normalised values in the middle of a step of the stepped switches.
float slopeFor (int order)
{
    const int orders[] { 1, 2, 3, 4, 5, 6, 8, 12, 16 };
    const auto i = std::find (std::begin (orders), std::end (orders), order) - std::begin (orders);
    return ((float) i + 0.5f) / 9.0f;
}

float shapeFor (int shape)
{
    return ((float) shape + 0.5f) / 7.0f;
}

constexpr int lowShelf = 4, highShelf = 5, peak = 6;

void configure (Sorvik::ProgrammableSpecializedAudioProcessor<double>& eq, const Setting& setting)
{
    const int shapes[] { setting.shelves ? lowShelf : peak, peak, setting.shelves ? highShelf : peak };
    const float frequencies[] { 120.0f, 1000.0f, 8000.0f };
    const float gains[] { 3.0f, -4.0f, 2.0f };

    eq.setParameterPlainValue (3, 80.0f);
    eq.setParameterValue (4, slopeFor (setting.filterOrder));
    eq.setParameterPlainValue (22, 18000.0f);
    eq.setParameterValue (23, slopeFor (setting.filterOrder));

    for (int band = 0; band < 3; ++band)
    {
        eq.setParameterValue (24 + band, shapeFor (shapes[band]));
        eq.setParameterPlainValue (7 + 5 * band, frequencies[band]);
        eq.setParameterPlainValue (8 + 5 * band, gains[band]);
        eq.setParameterPlainValue (9 + 5 * band, 1.4f);
    }
}

/** JUCE's cascade of the same shape, one chain of filters per channel. */
std::vector<juce::dsp::IIR::Filter<double>> juceCascade (const Setting& setting, int blockSize)
{
    using Design = juce::dsp::FilterDesign<double>;
    std::vector<Coefficients::Ptr> sections;

    for (auto& c : Design::designIIRHighpassHighOrderButterworthMethod (80.0f, sampleRate, setting.filterOrder))
        sections.push_back (c);

    const double q = 1.4;
    sections.push_back (setting.shelves
                            ? Coefficients::makeLowShelf (sampleRate, 120.0, q, std::pow (10.0, 3.0 / 20.0))
                            : Coefficients::makePeakFilter (sampleRate, 120.0, q, std::pow (10.0, 3.0 / 20.0)));
    sections.push_back (Coefficients::makePeakFilter (sampleRate, 1000.0, q, std::pow (10.0, -4.0 / 20.0)));
    sections.push_back (setting.shelves
                            ? Coefficients::makeHighShelf (sampleRate, 8000.0, q, std::pow (10.0, 2.0 / 20.0))
                            : Coefficients::makePeakFilter (sampleRate, 8000.0, q, std::pow (10.0, 2.0 / 20.0)));

    for (auto& c : Design::designIIRLowpassHighOrderButterworthMethod (18000.0f, sampleRate, setting.filterOrder))
        sections.push_back (c);

    std::vector<juce::dsp::IIR::Filter<double>> filters (sections.size());

    for (std::size_t k = 0; k < sections.size(); ++k)
    {
        filters[k].coefficients = sections[k];
        filters[k].prepare ({ sampleRate, (juce::uint32) blockSize, 1 });
    }

    return filters;
}

void runJuce (std::vector<juce::dsp::IIR::Filter<double>>& filters, const double* in, double* out, int blockSize)
{
    const double* inputs[] { in };
    double* outputs[] { out };
    juce::dsp::AudioBlock<const double> source (inputs, 1, (size_t) blockSize);
    juce::dsp::AudioBlock<double> destination (outputs, 1, (size_t) blockSize);

    filters[0].process (juce::dsp::ProcessContextNonReplacing<double> (source, destination));

    for (std::size_t k = 1; k < filters.size(); ++k)
        filters[k].process (juce::dsp::ProcessContextReplacing<double> (destination));
}

void eqBesideJuce (benchmark::State& state, Setting setting)
{
    const auto blockSize = (int) state.range (0);

    Sorvik::StudioEqStereoPair eq;
    eq.setSampleRate ((float) sampleRate);
    eq.setMaximumBlockSize (blockSize);
    configure (eq, setting);

    auto juceLeft = juceCascade (setting, blockSize);
    auto juceRight = juceCascade (setting, blockSize);

    StereoBlocks blocks (blockSize, sampleRate, 0.5, 0.2);
    runBesideJuce (
        state, blocks,
        [&] { eq.runStereo (blocks.inL.data(), blocks.inR.data(), blocks.outL.data(), blocks.outR.data(), blockSize); },
        [&]
        {
            runJuce (juceLeft, blocks.inL.data(), blocks.outL.data(), blockSize);
            runJuce (juceRight, blocks.inR.data(), blocks.outR.data(), blockSize);
        });
}

BENCHMARK_CAPTURE (eqBesideJuce, typical, Setting { 2, true })->Arg (64)->Arg (512);
BENCHMARK_CAPTURE (eqBesideJuce, steepest, Setting { 16, false })->Arg (64)->Arg (512);

/** The chain's stereo EQ (both channels side by side, sections fused) beside a plain stereo wrapper of two models on
    the section-by-section reference road, and JUCE's cascade: three contenders in one loop. */
void eqBesideReference (benchmark::State& state, Setting setting)
{
    const auto blockSize = (int) state.range (0);

    const auto prepare = [&] (auto& eq)
    {
        eq->setSampleRate ((float) sampleRate);
        eq->setMaximumBlockSize (blockSize);
        configure (*eq, setting);
    };

    auto ours = std::make_unique<Sorvik::StudioEqStereoPair>();
    auto left = std::make_unique<Sorvik::StudioEqModel>();
    auto right = std::make_unique<Sorvik::StudioEqModel>();
    left->setUsesReferenceKernels (true);
    right->setUsesReferenceKernels (true);
    auto reference =
        std::make_unique<Sorvik::SpecializedAudioProcessorStereoWrapper<double>> (std::move (left), std::move (right));
    prepare (ours);
    prepare (reference);

    auto juceLeft = juceCascade (setting, blockSize);
    auto juceRight = juceCascade (setting, blockSize);

    StereoBlocks blocks (blockSize, sampleRate, 0.5, 0.2);
    const auto run = [&] (auto& eq)
    { eq->runStereo (blocks.inL.data(), blocks.inR.data(), blocks.outL.data(), blocks.outR.data(), blockSize); };

    kestrune::bench::runBesideReference (
        state, blocks, [&] { run (ours); }, [&] { run (reference); },
        [&]
        {
            runJuce (juceLeft, blocks.inL.data(), blocks.outL.data(), blockSize);
            runJuce (juceRight, blocks.inR.data(), blocks.outR.data(), blockSize);
        });
}

BENCHMARK_CAPTURE (eqBesideReference, typical, Setting { 2, true })->Arg (64)->Arg (512)->Repetitions (3);
BENCHMARK_CAPTURE (eqBesideReference, steepest, Setting { 16, false })->Arg (64)->Arg (512)->Repetitions (3);
BENCHMARK_CAPTURE (eqBesideReference, defaults, Setting { 1, true })->Arg (64)->Repetitions (3);

/** The EQ as it is built (first-order high- and low-pass, three bands at 0 dB), as in every chain that leaves its
    bands flat: the chain's stereo EQ passing the flat bands beside the same pair running them (the fused road it
    had before), and JUCE's cascade of the same shape with gains. */
void eqFlatBandsBesideRunningThem (benchmark::State& state)
{
    const auto blockSize = (int) state.range (0);
    Sorvik::StudioEqStereoPair passing, running;

    for (auto* eq : { &passing, &running })
    {
        eq->setSampleRate ((float) sampleRate);
        eq->setMaximumBlockSize (blockSize);

        for (auto* side : { &eq->getLeft(), &eq->getRight() })
            static_cast<Sorvik::StudioEqModel*> (side)->setPassesFlatBands (eq == &passing);
    }

    auto juceLeft = juceCascade (Setting { 1, false }, blockSize);
    auto juceRight = juceCascade (Setting { 1, false }, blockSize);

    StereoBlocks blocks (blockSize, sampleRate, 0.5, 0.2);
    const auto run = [&] (auto& eq)
    { eq.runStereo (blocks.inL.data(), blocks.inR.data(), blocks.outL.data(), blocks.outR.data(), blockSize); };

    kestrune::bench::runBesideReference (
        state, blocks, [&] { run (passing); }, [&] { run (running); },
        [&]
        {
            runJuce (juceLeft, blocks.inL.data(), blocks.outL.data(), blockSize);
            runJuce (juceRight, blocks.inR.data(), blocks.outR.data(), blockSize);
        });
}

BENCHMARK (eqFlatBandsBesideRunningThem)->Arg (64)->Arg (512)->Repetitions (3);

/** The chain's stereo EQ with its direct-form sections on the shorter feedback chain, beside the same pair in the
    section-by-section road's order, and JUCE's cascade. "defaults" is the EQ as built (flat bands passed). */
void eqShortFeedbackBesideLongFeedback (benchmark::State& state, Setting setting, bool asBuilt)
{
    const auto blockSize = (int) state.range (0);
    Sorvik::StudioEqStereoPair shortChain, longChain;

    for (auto* eq : { &shortChain, &longChain })
    {
        eq->setSampleRate ((float) sampleRate);
        eq->setMaximumBlockSize (blockSize);

        if (! asBuilt)
            configure (*eq, setting);

        for (auto* side : { &eq->getLeft(), &eq->getRight() })
            static_cast<Sorvik::StudioEqModel*> (side)->setShortensFeedback (eq == &shortChain);
    }

    auto juceLeft = juceCascade (setting, blockSize);
    auto juceRight = juceCascade (setting, blockSize);

    StereoBlocks blocks (blockSize, sampleRate, 0.5, 0.2);
    const auto run = [&] (auto& eq)
    { eq.runStereo (blocks.inL.data(), blocks.inR.data(), blocks.outL.data(), blocks.outR.data(), blockSize); };

    kestrune::bench::runBesideReference (
        state, blocks, [&] { run (shortChain); }, [&] { run (longChain); },
        [&]
        {
            runJuce (juceLeft, blocks.inL.data(), blocks.outL.data(), blockSize);
            runJuce (juceRight, blocks.inR.data(), blocks.outR.data(), blockSize);
        });
}

BENCHMARK_CAPTURE (eqShortFeedbackBesideLongFeedback, defaults, Setting { 1, false }, true)
    ->Arg (64)
    ->Arg (512)
    ->Repetitions (3);
BENCHMARK_CAPTURE (eqShortFeedbackBesideLongFeedback, typical, Setting { 2, true }, false)
    ->Arg (64)
    ->Arg (512)
    ->Repetitions (3);
BENCHMARK_CAPTURE (eqShortFeedbackBesideLongFeedback, steepest, Setting { 16, false }, false)
    ->Arg (64)
    ->Arg (512)
    ->Repetitions (3);
} // namespace
