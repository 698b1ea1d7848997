// The editor's drawing and refresh costs on one core: a full repaint at its default size (1200 × 714) with
// JUCE's software renderer, beside JUCE's generic editor repainted at the same size, and the work of one
// timer tick (meters every tick, state every 4th).

#include "EditorBenchSession.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CustomImageCache.h"
#include "graphics/ModuleSelectorComponent.h"

#include <benchmark/benchmark.h>

namespace
{
using kestrune::bench::editorBenchSession;

void repaintInto (benchmark::State& state, juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());

    {
        juce::Graphics warmUp (image); // the first paint resamples the background once
        component.paintEntireComponent (warmUp, true);
    }

    for (auto _ : state)
    {
        juce::Graphics g (image);
        component.paintEntireComponent (g, true);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }

    state.counters["pixels"] = (double) component.getWidth() * component.getHeight();
}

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
} // namespace

BENCHMARK (BM_EditorFullRepaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_GenericEditorFullRepaint)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_ModulePictureGeneration)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_EditorTimerTick)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return kestrune::bench::runEditorBenchmarks (argc, argv);
}
