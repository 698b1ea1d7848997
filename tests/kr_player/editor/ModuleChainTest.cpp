// The processor's chain operations on the fifteen module-position attributes, with their undo steps.

#include "EditorFixture.h"

#include "program/ModuleDescriptions.h"

namespace
{
using namespace kestrune::test;

// The suite's environment is registered once, in PluginEditorTest.cpp.

/** Positions of types 0..14 as one text, e.g. "1 0 2 ...". */
std::string chain (const KestruneProfilerAudioProcessor& processor)
{
    std::string text;

    // Walks the types, not the chain: the nth number is the position of type n, and 0 means the
    // module is not in the chain.
    for (int type = 0; type < ModuleDescriptions::numModuleTypes; ++type)
        text += (type ? " " : "")
                + std::to_string (
                    processor.getProgramAttribute (processor.moduleDescriptions->descriptions.at (type).mPositionKey)
                        .get<int>());

    return text;
}

// Writes the positions directly and records no undo step. It needs one entry for each module type
// and does not check that the positions form a gapless chain.
void setChain (KestruneProfilerAudioProcessor& processor, const std::vector<int>& positions)
{
    for (int type = 0; type < ModuleDescriptions::numModuleTypes; ++type)
        processor.setProgramAttribute (processor.moduleDescriptions->descriptions.at (type).mPositionKey,
                                       positions[(std::size_t) type]);
}

TEST (KestruneProfilerAudioProcessorChain, InsertMovesLaterModulesBackRemoveMovesThemUpAndEachCallIsOneUndoStep)
{
    auto processor = makePreparedProcessor();
    // Read by type: types 0, 1, 3, 5 and 8 stand at positions 1 to 5, the rest are out.
    setChain (*processor, { 1, 2, 0, 3, 0, 4, 0, 0, 5, 0, 0, 0, 0, 0, 0 });
    ASSERT_EQ (processor->getLastModulePosition(), 5);

    struct Case
    {
        const char* what;
        std::function<void()> act;
        const char* expected;
    };

    auto& p = *processor;
    // The cases run in order on one processor, each starting from the result before it. Inserting
    // type 2 at 2 moves type 1 from 2 to 3, and types 3, 5 and 8 from 3, 4 and 5 to 4, 5 and 6,
    // while type 0 stays at 1. Removing type 1 from 3 later closes the gap, moving positions 4 to
    // 7 up by one.
    const Case cases[] = {
        { "insert the transient shaper at 2", [&] { p.insertModuleInChain (2, 2, false, true); },
          "1 3 2 4 0 5 0 0 6 0 0 0 0 0 0" },
        { "inserting a module in the chain does nothing", [&] { p.insertModuleInChain (0, 4, false, true); },
          "1 3 2 4 0 5 0 0 6 0 0 0 0 0 0" },
        { "position 0 does nothing", [&] { p.insertModuleInChain (4, 0, false, true); },
          "1 3 2 4 0 5 0 0 6 0 0 0 0 0 0" },
        { "append the gate", [&] { p.insertModuleInChain (14, 7, false, true); }, "1 3 2 4 0 5 0 0 6 0 0 0 0 0 7" },
        { "remove the preamp", [&] { p.removeModuleFromChain (1, true); }, "1 0 2 3 0 4 0 0 5 0 0 0 0 0 6" },
        { "removing a module not in the chain does nothing", [&] { p.removeModuleFromChain (4, true); },
          "1 0 2 3 0 4 0 0 5 0 0 0 0 0 6" },
    };

    for (const auto& c : cases)
    {
        c.act();
        EXPECT_EQ (chain (p), c.expected) << c.what;
    }

    EXPECT_EQ (p.getLastModulePosition(), 6);

    // Three calls changed something: three undo steps back to the start.
    ASSERT_TRUE (p.getUndoHandler().undo());
    EXPECT_EQ (chain (p), "1 3 2 4 0 5 0 0 6 0 0 0 0 0 7");
    // The first undo brought the preamp back; these two take out the gate and then the transient
    // shaper. Calls that did nothing left no steps in between.
    ASSERT_TRUE (p.getUndoHandler().undo());
    ASSERT_TRUE (p.getUndoHandler().undo());
    EXPECT_EQ (chain (p), "1 2 0 3 0 4 0 0 5 0 0 0 0 0 0");

    // Types run from 0 to 14, so 15 is the first one refused.
    EXPECT_THROW (p.insertModuleInChain (15, 1, false, false), std::out_of_range);
}

TEST (KestruneProfilerAudioProcessorChain, InsertSwitchesAModuleOnInOneGestureWhenAsked)
{
    auto processor = makePreparedProcessor();
    auto& p = *processor;
    setChain (p, std::vector<int> (15, 0));
    auto* status = p.getHostParameter (p.moduleDescriptions->descriptions.at (5).mStatusParameterIndex);
    // Off to begin with, so that a switch to on can only come from the insertion.
    status->setValueNotifyingHost (0.0f);

    p.insertModuleInChain (5, 1, false, false);
    EXPECT_EQ (status->getValue(), 0.0f);
    EXPECT_FALSE (p.getUndoHandler().canUndo()) << "without undo nothing is recorded";

    // The module has to leave the chain first, since inserting one that is already in it does
    // nothing and would not switch it on.
    p.removeModuleFromChain (5, false);
    p.insertModuleInChain (5, 1, true, false);
    EXPECT_EQ (status->getValue(), 1.0f);
    EXPECT_EQ (chain (p), "0 0 0 0 0 1 0 0 0 0 0 0 0 0 0");
}
} // namespace
