// The editor's drawing and refresh costs on one core: a full repaint at its default size (1200 × 714) with
// JUCE's software renderer, beside JUCE's generic editor repainted at the same size, and the work of one
// timer tick (meters every tick, state every 4th). The capture wizard's four screens repainted whole at the
// editor's default size, and its tick while the tracing screen follows a capture (target: a repaint under 16 ms on
// one core).

#include "EditorBenchSession.h"
#include "PluginProcessor.h"
#include "editor/ModuleSelectorComponent.h"
#include "editor/PluginEditor.h"
#include "editor/capture/CaptraComponent.h"
#include "editor/capture/CaptraComponentTracingScreen.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

#include <benchmark/benchmark.h>

namespace
{
using kestrune::bench::editorBenchSession;
using kestrune::bench::repaintInto;

void BM_EditorFullRepaint (benchmark::State& state)
{
    std::unique_ptr<juce::AudioProcessorEditor> editor (editorBenchSession().processor.createEditor());
    repaintInto (state, *editor);
}

void BM_GenericEditorFullRepaint (benchmark::State& state)
{
    juce::GenericAudioProcessorEditor editor (editorBenchSession().processor);
    editor.setSize (1200, 714);
    repaintInto (state, editor);
}

// What the module selector adds to the editor's first construction: a preview panel per module type,
// rendered into a picture at scale 1 (the first editor of a process pays it, later ones find the pictures).
void BM_ModulePictureGeneration (benchmark::State& state)
{
    auto& processor = editorBenchSession().processor;

    for (auto _ : state)
    {
        processor.moduleDescriptions->moduleImages.clear();
        ModuleSelectorComponent::renderMissingPictures (processor);
        benchmark::DoNotOptimize (processor.moduleDescriptions->moduleImages.size());
    }

    state.counters["pictures"] = (double) processor.moduleDescriptions->moduleImages.size();
}

void BM_EditorTimerTick (benchmark::State& state)
{
    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor (
        dynamic_cast<KestruneProfilerAudioProcessorEditor*> (editorBenchSession().processor.createEditor()));
    editor->stopTimer();
    int tick = 0;

    for (auto _ : state)
    {
        editor->refreshMeters();

        if (++tick % editor->refreshDivider == 0)
            editor->refreshState();
    }
}
/** Each capture screen (0 welcome, 1 setup, 2 tracing, 3 save) repainted whole inside the wizard. */
void BM_CaptureScreenRepaint (benchmark::State& state)
{
    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor (
        dynamic_cast<KestruneProfilerAudioProcessorEditor*> (editorBenchSession().processor.createEditor()));
    editor->stopTimer();
    auto& wizard = editor->captraComponent;
    wizard.setVisible (true);
    auto& manager = editorBenchSession().processor.tracingManager;
    manager.mMode = 4;
    manager.mStep = 3;
    manager.mUsesTraining = true;
    wizard.showScreen ((int) state.range (0));
    wizard.tracingScreen().refreshState();
    repaintInto (state, wizard);
    const char* const names[] = { "welcome", "setup", "tracing", "save" };
    state.SetLabel (names[state.range (0)]);
}

/** One refresh tick of the wizard while the tracing screen shows a capture's step and progress. */
void BM_CaptureTracingTick (benchmark::State& state)
{
    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor (
        dynamic_cast<KestruneProfilerAudioProcessorEditor*> (editorBenchSession().processor.createEditor()));
    editor->stopTimer();
    auto& wizard = editor->captraComponent;
    wizard.setVisible (true);
    wizard.showScreen (2);
    auto& manager = editorBenchSession().processor.tracingManager;
    manager.mUsesTraining = true;
    int tick = 0;
    for (auto _ : state)
    {
        manager.mStep = (tick / 16) % 4;
        manager.mProgress = (tick % 100) / 100.0;
        wizard.refreshMeters();
        if (++tick % wizard.refreshDivider == 0)
            wizard.refreshState();
        wizard.tracingScreen().refreshState();
    }
    manager.mStep = 0;
    manager.mProgress = 0.0;
}
} // namespace

BENCHMARK (BM_EditorFullRepaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_GenericEditorFullRepaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ModulePictureGeneration)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorTimerTick)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_CaptureScreenRepaint)->DenseRange (0, 3)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_CaptureTracingTick)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return kestrune::bench::runEditorBenchmarks (argc, argv);
}
