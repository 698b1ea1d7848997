// The markup display's two costs that grow with a text, each beside JUCE doing the same in the same run: laying a
// block's text out a line at a time (MarkupTextLayout) beside juce::TextLayout on the whole text, and building a
// block's formatted text from its runs (MarkupTextRuns) beside appending them to a juce::AttributedString one by
// one. The argument is the paragraph's number of lines, each with a bold word, an italic word and a coloured one;
// the counter "ratio_to_juce" is ours over JUCE's (below 1 is faster).

#include "exchange/markup/BarelyMLDisplay.h"
#include "exchange/markup/MarkupText.h"
#include "exchange/markup/MarkupTextLayout.h"
#include "exchange/markup/MarkupTextRuns.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <utility>
#include <vector>

namespace
{

juce::String paragraph (int lines)
{
    juce::MemoryOutputStream out;
    for (int i = 0; i < lines; ++i)
        out << "Line " << i << " has a *bold* word, an _italic_ one and a <c:red>coloured</c> one to wrap\n";
    return out.toString();
}

/** The texts made so far, by number of lines; emptied while JUCE is still up, since their fonts need it. */
std::map<int, juce::AttributedString> texts;

const juce::AttributedString& blockText (int lines)
{
    auto found = texts.find (lines);
    if (found == texts.end())
    {
        BarelyMLDisplay display;
        display.setMarkupText (paragraph (lines));
        auto* block = dynamic_cast<BarelyMLDisplay::TextBlock*> (display.getBlock (0));
        found = texts.emplace (lines, block->getAttributedText()).first;
    }
    return found->second;
}

template <typename Ours, typename Peer>
void timeBeside (benchmark::State& state, Ours&& ours, Peer&& peer)
{
    using Clock = std::chrono::steady_clock;
    double oursSeconds = 0.0, peerSeconds = 0.0;

    for (auto _ : state)
    {
        auto start = Clock::now();
        ours();
        oursSeconds += std::chrono::duration<double> (Clock::now() - start).count();

        start = Clock::now();
        peer();
        peerSeconds += std::chrono::duration<double> (Clock::now() - start).count();
    }

    state.counters["ours_ms"] = 1000.0 * oursSeconds / (double) state.iterations();
    state.counters["juce_ms"] = 1000.0 * peerSeconds / (double) state.iterations();
    state.counters["ratio_to_juce"] = oursSeconds / peerSeconds;
}

void BM_LayoutBesideJuce (benchmark::State& state)
{
    const auto& text = blockText ((int) state.range (0));
    timeBeside (
        state, [&] { benchmark::DoNotOptimize (MarkupTextLayout::layOut (text, 260.0f).getHeight()); },
        [&]
        {
            juce::TextLayout layout;
            layout.createLayout (text, 260.0f);
            benchmark::DoNotOptimize (layout.getHeight());
        });
}

void BM_RunsBesideAppending (benchmark::State& state)
{
    const auto& text = blockText ((int) state.range (0));
    std::vector<std::pair<std::u32string, juce::AttributedString::Attribute>> runs;
    for (int i = 0; i < text.getNumAttributes(); ++i)
    {
        const auto& attribute = text.getAttribute (i);
        runs.emplace_back (
            MarkupText::toUtf32 (text.getText().substring (attribute.range.getStart(), attribute.range.getEnd())),
            attribute);
    }

    timeBeside (
        state,
        [&]
        {
            MarkupTextRuns built;
            for (const auto& [part, attribute] : runs)
                built.addRun (part, attribute.font, attribute.colour);
            benchmark::DoNotOptimize (built.toAttributedString().getNumAttributes());
        },
        [&]
        {
            juce::AttributedString appended;
            for (const auto& [part, attribute] : runs)
                appended.append (MarkupText::toString (part), attribute.font, attribute.colour);
            benchmark::DoNotOptimize (appended.getNumAttributes());
        });
}
} // namespace

BENCHMARK (BM_LayoutBesideJuce)->Arg (16)->Arg (256)->Arg (2048)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_RunsBesideAppending)->Arg (16)->Arg (256)->Arg (2048)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    // JUCE is set up and shut down inside main, around every object that needs it, not by static destructors
    // whose order against JUCE's own is not fixed.
    int result = 0;
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        benchmark::Initialize (&argc, argv);
        if (benchmark::ReportUnrecognizedArguments (argc, argv))
            result = 1;
        else
            benchmark::RunSpecifiedBenchmarks();
        benchmark::Shutdown();
        texts.clear();
    }
    return result;
}
