// The analyser views' cost per frame on one core, with JUCE's software renderer: the spectrum's analysis of one
// snapshot plus a full paint at the analyser's size in the editor's default scale (865 × 328), at the default
// settings and with the largest window at 192 kHz, two channels drawn apart; beside it JUCE's
// FFT::performFrequencyOnlyForwardTransform on the same frame, and our transform alone. The waveform view's full
// paint at the same size with a page of limiter columns. Budget: a 30 Hz frame is 33.3 ms. And the EQ editor's
// recomputation of its five curves beside a plain loop over JUCE's IIR coefficients of the same cascade.

#include "EditorBenchSession.h"
#include "PluginProcessor.h"
#include "editor/analyser/PureSpectrumComponent.h"
#include "editor/analyser/SpectrumComponentV2.h"
#include "editor/analyser/WaveformComponentV2.h"
#include "editor/eq_editor/EqDataModel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

#include <benchmark/benchmark.h>
#include <juce_dsp/juce_dsp.h>

#include <cmath>

namespace
{
constexpr int viewWidth = 865, viewHeight = 328;

using kestrune::bench::editorBenchSession;

/** Noise with a few partials, both channels, long enough to fill the largest ring. */
void feedSignal (SpectrumFeed& feed, int samples)
{
    std::vector<float> left ((std::size_t) samples), right ((std::size_t) samples);
    juce::Random random (11);

    for (int i = 0; i < samples; ++i)
    {
        const auto tone = 0.3f * std::sin (0.05f * (float) i) + 0.1f * std::sin (0.31f * (float) i);
        left[(std::size_t) i] = tone + 0.05f * (random.nextFloat() - 0.5f);
        right[(std::size_t) i] = 0.5f * tone + 0.05f * (random.nextFloat() - 0.5f);
    }

    const float* channels[] = { left.data(), right.data() };
    feed.releaseSnapshot();
    feed.pushSpectrumBlock (channels, 2, samples);
    feed.releaseSnapshot();
    feed.pushSpectrumBlock (channels, 2, samples);
}

/** Window size 2048 at 48 kHz, averaged channels (default), or 16384 at 192 kHz with channels apart. */
void configure (PureSpectrumComponent& view, bool largest)
{
    auto& processor = view.processor;
    processor.setSessionMetadata ("AnalyzerWindowSize", largest ? 16384 : 2048);
    processor.setSessionMetadata ("AnalyzerStereoMode", largest ? 2 : 1);
    processor.setSessionMetadata ("AnalyzerWindowType", 2);
    view.setSampleRate (largest ? 192000.0f : 48000.0f);
    view.setSize (viewWidth, viewHeight);
    feedSignal (view.feed, 1 << 17);
}

void BM_SpectrumFrame (benchmark::State& state)
{
    auto& processor = editorBenchSession().processor;
    PureSpectrumComponent view (processor);
    view.stopTimer();
    configure (view, state.range (0) != 0);
    juce::Image image (juce::Image::RGB, viewWidth, viewHeight, false, juce::SoftwareImageType());

    for (auto _ : state)
    {
        view.processFrame();
        view.repaint(); // what the timer does; the paint itself below
        juce::Graphics g (image);
        view.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }

    state.counters["fftSize"] = (double) view.fftSize.load();
    processor.setSessionMetadata ("AnalyzerWindowSize", 2048);
    processor.setSessionMetadata ("AnalyzerStereoMode", 1);
    processor.setSessionMetadata ("AnalyzerWindowType", 1);
}

/** Our transform with its magnitudes, as processFrame computes them for one channel. */
void BM_SpectrumTransformOurs (benchmark::State& state)
{
    const auto n = (std::size_t) 1 << state.range (0);
    Sorvik::SimdRealFFT<float> fft;
    fft.setSize (n);
    std::vector<float> frame (n), re (n / 2 + 1), im (n / 2 + 1), magnitudes (n / 2 + 1);
    juce::Random random (5);
    for (auto& s : frame)
        s = random.nextFloat() - 0.5f;

    for (auto _ : state)
    {
        fft.forward (frame.data(), re.data(), im.data());
        for (std::size_t k = 0; k <= n / 2; ++k)
            magnitudes[k] = std::sqrt (re[k] * re[k] + im[k] * im[k]);
        benchmark::DoNotOptimize (magnitudes.data());
    }
}

/** JUCE's frequency-only transform of the same frame (it works in place, so the frame is copied in first, as the
    view's would be). */
void BM_SpectrumTransformJuce (benchmark::State& state)
{
    const auto order = (int) state.range (0);
    const auto n = (std::size_t) 1 << order;
    juce::dsp::FFT fft (order);
    std::vector<float> source (n), work (2 * n);
    juce::Random random (5);
    for (auto& s : source)
        s = random.nextFloat() - 0.5f;

    for (auto _ : state)
    {
        std::copy (source.begin(), source.end(), work.begin());
        fft.performFrequencyOnlyForwardTransform (work.data(), true);
        benchmark::DoNotOptimize (work.data());
    }
}

/** Our transform with the same copy in, for a like-for-like ratio. */
void BM_SpectrumTransformOursWithCopy (benchmark::State& state)
{
    const auto n = (std::size_t) 1 << state.range (0);
    Sorvik::SimdRealFFT<float> fft;
    fft.setSize (n);
    std::vector<float> source (n), frame (n), re (n / 2 + 1), im (n / 2 + 1), magnitudes (n / 2 + 1);
    juce::Random random (5);
    for (auto& s : source)
        s = random.nextFloat() - 0.5f;

    for (auto _ : state)
    {
        std::copy (source.begin(), source.end(), frame.begin());
        fft.forward (frame.data(), re.data(), im.data());
        for (std::size_t k = 0; k <= n / 2; ++k)
            magnitudes[k] = std::sqrt (re[k] * re[k] + im[k] * im[k]);
        benchmark::DoNotOptimize (magnitudes.data());
    }
}

void BM_WaveformPaint (benchmark::State& state)
{
    auto& processor = editorBenchSession().processor;
    const auto mode = state.range (0);
    processor.setSessionMetadata ("WaveformViewIsLimiter", mode == 0);
    processor.setSessionMetadata ("WaveformViewIsGate", mode == 1);

    WaveformComponentV2 view (processor);
    view.stopTimer();
    view.setSize (viewWidth, viewHeight);

    // The view draws its traces only while showing: it needs a window on a display.
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        state.SkipWithError ("needs a display");
        return;
    }

    view.addToDesktop (0);
    view.setVisible (true);

    // A page almost full of columns with movement in every trace.
    juce::Image image (juce::Image::RGB, viewWidth, viewHeight, false, juce::SoftwareImageType());
    view.writeColumn = view.columnCount - 1;

    for (std::size_t i = 0; i < view.columnCount; ++i)
    {
        const auto phase = (float) i * 0.05f;
        view.historyLevelDb[0][i] = { -200.0f, -12.0f + 9.0f * std::sin (phase) };
        view.historyGateInputDb[0][i] = { -200.0f, -6.0f + 5.0f * std::sin (phase * 1.3f) };
        view.historyGainDb[0][i] = { -INFINITY, std::min (0.0f, -3.0f + 4.0f * std::sin (phase * 0.7f)) };
        view.historyInputRange[0][i] = { -0.8f * std::abs (std::sin (phase)), 0.8f * std::abs (std::sin (phase)) };
        view.historyOutputRange[0][i] = { -0.6f * std::abs (std::sin (phase)), 0.6f * std::abs (std::sin (phase)) };
    }

    for (auto _ : state)
    {
        juce::Graphics g (image);
        view.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }

    view.removeFromDesktop();
    processor.setSessionMetadata ("WaveformViewIsLimiter", true);
    processor.setSessionMetadata ("WaveformViewIsGate", false);
}
/** The EQ editor's recomputation of all five curves (900 points each) and their sum, from the running EQ's
    design: both pass bands at 48 dB per octave (four sections each) and three bells. */
void BM_EqCurvesRecompute (benchmark::State& state)
{
    auto& processor = editorBenchSession().processor;
    processor.setSessionMetadata ("AnalyzerEqControlIsMaster", 0);
    EqDataModel model (processor);

    for (std::size_t i = 0; i < model.getBands().size(); ++i)
    {
        auto& band = *model.getBands()[i];
        band.statusParameter->setValueNotifyingHost (1.0f);

        if (band.isPassFilter())
            band.bandwidthOrSlopeParameter->setValueNotifyingHost (6.5f / 9.0f); // 48 dB per octave
        else
            band.getShapeParameter()->setValueNotifyingHost (6.5f / 7.0f);
    }

    processor.flushParameterChanges();

    for (auto _ : state)
    {
        model.updateResponse();
        benchmark::DoNotOptimize (model.getSummedResponse().data());
    }

    state.counters["updates"] = (double) model.getResponseUpdateCount();
}

/** The peer: a plain loop over the same shape of cascade with JUCE's IIR coefficients, whose
    getMagnitudeForFrequencyArray evaluates each section at the 900 frequencies, then dB and the sum. */
void BM_EqCurvesJucePeer (benchmark::State& state)
{
    using Coefficients = juce::dsp::IIR::Coefficients<double>;
    constexpr double rate = 96000.0;
    std::vector<std::vector<Coefficients::Ptr>> cascades;
    const double q8[] = { 0.5098, 0.6013, 0.9, 2.5628 };
    cascades.emplace_back();
    cascades.emplace_back();
    for (const auto q : q8)
    {
        cascades[0].push_back (Coefficients::makeHighPass (rate, 40.0, q));
        cascades[1].push_back (Coefficients::makeLowPass (rate, 16000.0, q));
    }
    for (const double f : { 200.0, 1000.0, 5000.0 })
        cascades.push_back ({ Coefficients::makePeakFilter (rate, f, 1.0, 1.5) });

    std::vector<double> frequencies (900), magnitudes (900), product (900);
    for (std::size_t i = 0; i < 900; ++i)
        frequencies[i] =
            std::pow (10.0, std::log10 (18.5) + (double) i * (std::log10 (22000.0) - std::log10 (18.5)) / 899.0);
    std::vector<std::vector<float>> responses (5, std::vector<float> (900));
    std::vector<float> summed (900);

    for (auto _ : state)
    {
        std::fill (summed.begin(), summed.end(), 0.0f);

        for (std::size_t b = 0; b < cascades.size(); ++b)
        {
            std::fill (product.begin(), product.end(), 1.0);

            for (auto& section : cascades[b])
            {
                section->getMagnitudeForFrequencyArray (frequencies.data(), magnitudes.data(), 900, rate);
                for (std::size_t i = 0; i < 900; ++i)
                    product[i] *= magnitudes[i];
            }

            for (std::size_t i = 0; i < 900; ++i)
            {
                responses[b][i] = (float) (20.0 * std::log10 (std::max (product[i], 1.0e-20)));
                summed[i] += responses[b][i];
            }
        }

        benchmark::DoNotOptimize (summed.data());
    }
}
/** A full paint at the default scale: the plain spectrum (argument 0) or the spectrum with the EQ layer, five
    bands on and one hovered (argument 1), the same analysed frame drawn. */
void BM_SpectrumPaintWithEqLayer (benchmark::State& state)
{
    auto& processor = editorBenchSession().processor;
    processor.setSessionMetadata ("AnalyzerEqControlIsMaster", 0);
    processor.getHostParameter (1)->setValueNotifyingHost (1.0f);
    std::unique_ptr<PureSpectrumComponent> view;

    if (state.range (0) == 0)
    {
        view = std::make_unique<PureSpectrumComponent> (processor);
    }
    else
    {
        auto eq = std::make_unique<SpectrumComponentV2> (processor);
        for (auto& band : eq->model.getBands())
            band->statusParameter->setValueNotifyingHost (1.0f);
        processor.flushParameterChanges();
        eq->model.updateResponse();
        eq->plot.hoveredBand = 2;
        eq->controlPoints.hoveredBand = 2;
        view = std::move (eq);
    }

    view->stopTimer();
    view->setSampleRate (48000.0f);
    view->setSize (viewWidth, viewHeight);
    feedSignal (view->feed, 1 << 14);
    view->processFrame();
    juce::Image image (juce::Image::RGB, viewWidth, viewHeight, false, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (image);
        view->paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}
} // namespace

BENCHMARK (BM_SpectrumPaintWithEqLayer)->ArgName ("eq")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EqCurvesRecompute)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_EqCurvesJucePeer)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SpectrumFrame)->ArgName ("largest")->Arg (0)->Arg (1)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_SpectrumTransformOurs)->ArgName ("order")->Arg (11)->Arg (16)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SpectrumTransformOursWithCopy)->ArgName ("order")->Arg (11)->Arg (16)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_SpectrumTransformJuce)->ArgName ("order")->Arg (11)->Arg (16)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_WaveformPaint)->ArgName ("mode")->Arg (0)->Arg (1)->Arg (2)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    return kestrune::bench::runEditorBenchmarks (argc, argv);
}
