// One refreshMeters of the limiter, gate, de-esser and transient shaper panels (and of a compressor view) while
// their modules report levels, beside a plain loop of as many logarithms as the panel takes (limiter 6, gate
// and compressor 2, de-esser 1, shaper none): the rest is reading the models and handing levels to the meters.
// And one tick of the module strip with the four panels showing (meters every tick, state every 4th), which
// should stay under 1 ms on one core; it needs a display and is skipped without one.

#include "EditorBenchSession.h"
#include "editor/PluginEditor.h"

#include "editor/panels/dynamics/ModuleCompressors.h"
#include "editor/panels/dynamics/ModuleDeesser.h"
#include "editor/panels/dynamics/ModuleGate.h"
#include "editor/panels/dynamics/ModuleLimiterComponent.h"
#include "editor/panels/dynamics/ModuleTransientDesigner.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using kestrune::bench::editorBenchSession;

/** The four dynamics modules and the first compressor in the chain, on, after a loud second of noise. */
KestruneProfilerAudioProcessor& playingProcessor()
{
    auto& processor = editorBenchSession().processor;
    const std::pair<const char*, int> positions[] = {
        { "ModulePositionTransientShaper", 1 }, { "ModulePositionDeesser", 2 },
        { "ModulePositionCompressor", 3 },      { "ModulePositionGate", 4 },
        { "ModulePositionLimiter", 5 },
    };
    for (const auto& [key, position] : positions)
        processor.setProgramAttribute (key, position);
    for (const auto index : { 3, 4, 5, 12, 226 })
        processor.getParameters()[index]->setValueNotifyingHost (1.0f);
    processor.flushParameterChanges();

    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;
    juce::Random random (7);
    for (int block = 0; block < 94; ++block)
    {
        for (int channel = 0; channel < 2; ++channel)
            for (int i = 0; i < 512; ++i)
                buffer.setSample (channel, i, 1.6f * (random.nextFloat() - 0.5f));
        processor.processBlock (buffer, midi);
    }
    return processor;
}

template <typename Panel>
void refreshMetersOf (benchmark::State& state, Panel& panel)
{
    panel.setSize (229, 415);
    for (auto _ : state)
    {
        panel.refreshMeters();
        benchmark::ClobberMemory();
    }
}

void BM_LimiterRefreshMeters (benchmark::State& state)
{
    ModuleLimiterComponent panel (playingProcessor(), false, "Modules");
    refreshMetersOf (state, panel);
}

void BM_GateRefreshMeters (benchmark::State& state)
{
    ModuleGate panel (playingProcessor(), false, "ModuleGate");
    refreshMetersOf (state, panel);
}

void BM_DeesserRefreshMeters (benchmark::State& state)
{
    ModuleDeesser panel (playingProcessor(), false, "ModuleDeesser");
    refreshMetersOf (state, panel);
}

void BM_TransientShaperRefreshMeters (benchmark::State& state)
{
    ModuleTransientDesigner panel (playingProcessor(), false, "ModuleTransientShaper");
    refreshMetersOf (state, panel);
}

void BM_CompressorViewRefreshMeters (benchmark::State& state)
{
    ModuleCompressors panel (playingProcessor(), false, false, "ModuleCompressors");
    refreshMetersOf (state, panel.fetView);
}

/** The peer: as many decibel conversions as a panel makes, clamped to the meters' 30 dB, and nothing else. */
void BM_PlainMeterLogarithms (benchmark::State& state)
{
    const auto count = static_cast<int> (state.range (0));
    volatile double source[6] = { 0.9, 0.5, 0.71, 0.25, 0.33, 0.8 };
    float levels[6] {};

    for (auto _ : state)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto decibels = 20.0 * std::log10 (source[i]);
            levels[i] = static_cast<float> ((std::clamp (decibels, -30.0, 0.0) + 30.0) / 30.0);
        }
        benchmark::DoNotOptimize (levels);
    }
}

void BM_StripTickWithTheFourPanels (benchmark::State& state)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        state.SkipWithError ("needs a display: only showing panels are ticked");
        return;
    }

    auto& processor = playingProcessor();
    processor.setProgramAttribute ("ModulePositionCompressor", 0);
    processor.setProgramAttribute ("ModulePositionGate", 3);
    processor.setProgramAttribute ("ModulePositionLimiter", 4);
    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor (
        dynamic_cast<KestruneProfilerAudioProcessorEditor*> (processor.createEditor()));
    editor->stopTimer();
    editor->addToDesktop (juce::ComponentPeer::windowIsTemporary);
    editor->setVisible (true);
    editor->modulesComponent.resizeStripToChain();
    auto& strip = editor->modulesComponent.moduleStrip;

    int showing = 0;
    for (const auto type : { 2, 4, 8, 14 })
        showing += strip.panels[(size_t) type]->isShowing() ? 1 : 0;
    if (showing != 4)
        state.SkipWithError ("the four panels do not show");

    int tick = 0;
    for (auto _ : state)
    {
        strip.refreshMeters();
        if (++tick % strip.refreshDivider == 0)
            strip.refreshState();
    }

    state.counters["panels"] = showing;
    editor->removeFromDesktop();
}
} // namespace

BENCHMARK (BM_LimiterRefreshMeters)->Unit (benchmark::kNanosecond);
BENCHMARK (BM_PlainMeterLogarithms)->Arg (6)->Unit (benchmark::kNanosecond);
BENCHMARK (BM_GateRefreshMeters)->Unit (benchmark::kNanosecond);
BENCHMARK (BM_CompressorViewRefreshMeters)->Unit (benchmark::kNanosecond);
BENCHMARK (BM_PlainMeterLogarithms)->Arg (2)->Unit (benchmark::kNanosecond);
BENCHMARK (BM_DeesserRefreshMeters)->Unit (benchmark::kNanosecond);
BENCHMARK (BM_PlainMeterLogarithms)->Arg (1)->Unit (benchmark::kNanosecond);
BENCHMARK (BM_TransientShaperRefreshMeters)->Unit (benchmark::kNanosecond);
BENCHMARK (BM_StripTickWithTheFourPanels)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return kestrune::bench::runEditorBenchmarks (argc, argv);
}
