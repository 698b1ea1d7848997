// The editor's life as the usage report sees it: opening, closing and opening again.

#include "EditorFixture.h"

#include "UsageReportLog.h"
#include "usage/ExtendedReportHandler.h"

namespace
{
using namespace kestrune::test;

// Plays a block with the editor closed, open, closed and open again, and checks that the reports
// logged for this processor's instance carry the same flags in the same order. The log has to
// exist before the first block, or the closed start would be missing from it.
TEST (KestruneProfilerAudioProcessorEditor, OpenClosedAndReopenedEditorsReachTheUsageReport)
{
    auto processor = makePreparedProcessor();
    const auto instance = processor->getUsageReporter().getInstanceNumber();
    UsageReportLog log (ExtendedReportHandler::peekInstance());
    juce::AudioBuffer<float> buffer (2, 512);
    juce::MidiBuffer midi;

    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor;
    std::vector<bool> flags;
    const auto play = [&]
    {
        // Read just before the block, so the list holds what that block's report should say.
        flags.push_back (processor->editorOpen.load());
        buffer.clear();
        processor->processBlock (buffer, midi);
    };

    play();
    editor = openEditor (*processor);
    play();
    editor.reset();
    play();
    editor = openEditor (*processor);
    play();
    editor.reset();
    EXPECT_EQ (flags, (std::vector<bool> { false, true, false, true }));

    std::vector<bool> reported;
    for (const auto& report : log.take (instance))
        reported.push_back (report.editorOpen);
    EXPECT_EQ (reported, flags);
}
} // namespace
