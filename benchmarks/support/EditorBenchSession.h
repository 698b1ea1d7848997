#pragma once

#include "PluginProcessor.h"
#include "PluginVersionChecker.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace kestrune::bench
{
/** A prepared processor (48 kHz, 512) with the build's pictures, for benchmarks of the editor's screens. */
struct EditorBenchSession
{
    EditorBenchSession()
    {
        // Every editor checks for updates when it opens: here there is no version service to ask.
        auto endpoints = Sorvik::PluginProperties::getInstance()->getServiceEndpoints();
        endpoints.serviceBaseUrl = {};
        PluginVersionChecker::setEndpointsForNewInstances (endpoints);
        Sorvik::juce_ext::CustomImageCache::setArchive (
            juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getChildFile ("Kestrune.rsc"));
        processor.setRateAndBufferSizeDetails (48000.0, 512);
        processor.prepareToPlay (48000.0, 512);
    }

    KestruneProfilerAudioProcessor processor;

    /** What a benchmark builds on the processor (editors, fixtures): declared after it, so it goes first. */
    std::vector<std::shared_ptr<void>> dependents;
};

/** Made and destroyed inside main, while JUCE is up: tearing JUCE down from a static destructor races the statics
    that JUCE keeps. */
inline std::unique_ptr<EditorBenchSession>& currentEditorBenchSession()
{
    static std::unique_ptr<EditorBenchSession> session;
    return session;
}

inline EditorBenchSession& editorBenchSession()
{
    auto& session = currentEditorBenchSession();

    if (session == nullptr)
        session = std::make_unique<EditorBenchSession>();

    return *session;
}

/** One T per session, made on first use and owned by the session: it goes before the processor it points at,
    while JUCE is still up. */
template <typename T>
T& editorBenchDependent()
{
    static T* instance = nullptr;

    if (instance == nullptr)
    {
        auto owned = std::make_shared<T>();
        instance = owned.get();
        editorBenchSession().dependents.push_back (std::move (owned));
    }

    return *instance;
}

/** The benchmarks' main with JUCE's GUI up, ending the session before JUCE goes. */
inline int runEditorBenchmarks (int argc, char** argv)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    currentEditorBenchSession().reset();
    return 0;
}

/** The component repainted whole into a software image per iteration, after one paint that warms its caches (the
    first paint resamples the background once). */
inline void repaintInto (benchmark::State& state, juce::Component& component)
{
    juce::Image image (juce::Image::ARGB, component.getWidth(), component.getHeight(), true, juce::SoftwareImageType());

    {
        juce::Graphics warmUp (image);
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
} // namespace kestrune::bench
