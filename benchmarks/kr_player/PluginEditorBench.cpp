// The editor's drawing and refresh costs on one core: a full repaint at its default size (1200 × 714) with
// JUCE's software renderer, beside JUCE's generic editor repainted at the same size, and the work of one
// timer tick (meters every tick, state every 4th).

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CustomImageCache.h"

#include <benchmark/benchmark.h>

namespace
{
struct Session
{
    Session()
    {
        Sorvik::juce_ext::CustomImageCache::setArchive (
            juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getChildFile ("Kestrune.rsc"));
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
    }

    KestruneProfilerAudioProcessor processor;
};

// Made and destroyed inside main, while JUCE is up: tearing JUCE down from a static destructor races the
// statics that JUCE keeps.
std::unique_ptr<Session> currentSession;

Session& session()
{
    if (currentSession == nullptr)
        currentSession = std::make_unique<Session>();

    return *currentSession;
}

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
    std::unique_ptr<juce::AudioProcessorEditor> editor (session().processor.createEditor());
    repaintInto (state, *editor);
}

void BM_GenericEditorFullRepaint (benchmark::State& state)
{
    juce::GenericAudioProcessorEditor editor (session().processor);
    editor.setSize (1200, 714);
    repaintInto (state, editor);
}

void BM_EditorTimerTick (benchmark::State& state)
{
    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor (
        dynamic_cast<KestruneProfilerAudioProcessorEditor*> (session().processor.createEditor()));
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
BENCHMARK (BM_EditorTimerTick)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    currentSession.reset();
    return 0;
}
