// One paint of the cassette's and the lo-fi's live displays at the default scale (208 × 82), each beside a
// plain juce::Path of the same number of points stroked twice into the same image: the displays' own work is
// the difference. Both animations together should stay under 5 % of a core (33 ms and 75 ms periods), so
// each paint under about 1 ms.

#include "EditorBenchSession.h"

#include "editor/panels/effects/ModuleCassetteAnalyzerComponent.h"
#include "editor/panels/effects/ModuleLoFiAnalyzerComponent.h"

#include <benchmark/benchmark.h>

#include <cmath>

namespace
{
using kestrune::bench::editorBenchSession;

constexpr int width = 208, height = 82;

template <typename Display>
void paintDisplay (benchmark::State& state)
{
    auto& processor = editorBenchSession().processor;
    for (const auto index : { 219, 221, 222, 223, 214, 215 })
        processor.getParameters()[index]->setValueNotifyingHost (0.6f);

    Display display (processor);
    display.setSize (width, height);
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        juce::Graphics g (image);
        display.paint (g);
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}

void BM_CassetteDisplayPaint (benchmark::State& state)
{
    paintDisplay<ModuleCassetteAnalyzerComponent> (state);
}

void BM_LoFiDisplayPaint (benchmark::State& state)
{
    paintDisplay<ModuleLoFiAnalyzerComponent> (state);
}

void BM_PlainPathPeer (benchmark::State& state)
{
    juce::Image image (juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    juce::Path path;
    path.preallocateSpace (3 * width + 8);
    int frame = 0;

    for (auto _ : state)
    {
        path.clear();
        path.startNewSubPath (0.0f, height / 2.0f);
        for (int x = 1; x < width; ++x)
            path.lineTo ((float) x, height / 2.0f + 30.0f * std::sin (0.05f * (float) (x + frame)));
        ++frame;

        juce::Graphics g (image);
        g.setColour (juce::Colour (0x26956a53));
        g.strokePath (path, juce::PathStrokeType (2.0f));
        g.setColour (juce::Colour (0xff956a53));
        g.strokePath (path, juce::PathStrokeType (1.0f));
        benchmark::DoNotOptimize (image.getPixelAt (10, 10));
    }
}
} // namespace

BENCHMARK (BM_CassetteDisplayPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_LoFiDisplayPaint)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_PlainPathPeer)->Unit (benchmark::kMicrosecond);

int main (int argc, char** argv)
{
    return kestrune::bench::runEditorBenchmarks (argc, argv);
}
