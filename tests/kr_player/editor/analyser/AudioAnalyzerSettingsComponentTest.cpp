// The analyser settings panel: each list's items and the integer each choice stores, values in no list
// (no selection, nothing written), other JSON types, and re-reading on every visibility change.

#include "EditorFixture.h"

#include "editor/analyser/AudioAnalyzerSettingsComponent.h"

namespace
{
using namespace kestrune::test;

TEST (AudioAnalyzerSettingsComponent, ListsTheirItemsAndStoreTheChosenIdWithAChangeMessage)
{
    auto processor = makePreparedProcessor();
    AudioAnalyzerSettingsComponent panel (*processor, "SpectrumSettings");
    ChangeCounter listener;
    panel.addChangeListener (&listener);

    EXPECT_EQ (panel.getName(), "SpectrumSettings");
    EXPECT_EQ (panel.getWidth(), 300);
    EXPECT_EQ (panel.getHeight(), 400);

    const char* const labels[] = { "Window size",    "Window type", "Peak hold time",
                                   "Averaging time", "Stereo mode", "Refresh rate" };
    // Item ids double as the stored values, so a choice needs no translation table. Rows 2 and 3
    // differ only in their last entry.
    const std::vector<std::vector<int>> ids = {
        { 1024, 2048, 4096, 8192, 16384 },
        { 1, 2, 3, 4, 5, 6 },
        { 1, 200, 300, 500, 1000, 2000, 5000, 999999 },
        { 1, 200, 300, 500, 1000, 2000, 5000, 10000 },
        { 1, 2 },
        { 30, 60, 120 },
    };
    const char* const keys[] = { "AnalyzerWindowSize",    "AnalyzerWindowType", "AnalyzerPeakHoldTime",
                                 "AnalyzerAveragingTime", "AnalyzerStereoMode", "AnalyzerRefreshRate" };
    const int defaults[] = { 2048, 1, 1000, 500, 1, 30 };

    for (size_t row = 0; row < 6; ++row)
    {
        EXPECT_EQ (panel.labels[row].getText(), labels[row]);
        EXPECT_EQ (panel.lists[row].getSelectedId(), defaults[row]) << "the processor's default shows at first";
        // Stops the test on a wrong count, because the loop below indexes the list by item.
        ASSERT_EQ (panel.lists[row].getNumItems(), (int) ids[row].size());

        for (size_t item = 0; item < ids[row].size(); ++item)
        {
            EXPECT_EQ (panel.lists[row].getItemId ((int) item), ids[row][item]);
            // A combo box reports only a changed selection, so choosing the default it already
            // shows would store and send nothing. Clearing it first makes each choice a change,
            // and doing so silently keeps the 0 out of the session.
            panel.lists[row].setSelectedId (0, juce::dontSendNotification);
            listener.count = 0;
            panel.lists[row].setSelectedItemIndex ((int) item, juce::sendNotificationSync);
            // Change messages arrive through the message loop, so it has to run briefly before the
            // count is read; the session key is already written by then.
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
            EXPECT_EQ (processor->getSessionMetadata (keys[row]), ids[row][item]) << keys[row];
            EXPECT_EQ (listener.count, 1) << keys[row];
        }
    }

    EXPECT_EQ (panel.lists[2].getItemText (0), "Off") << "stored as 1, not 0";
    // The listener is declared after the panel and so destroyed before it; it has to be taken off
    // while both still exist.
    panel.removeChangeListener (&listener);
}

TEST (AudioAnalyzerSettingsComponent, EveryVisibilityChangeReReadsAndUnknownValuesSelectNothing)
{
    auto processor = makePreparedProcessor();
    AudioAnalyzerSettingsComponent panel (*processor, "SpectrumSettings");

    struct Case
    {
        const char* key;
        size_t row;
        nlohmann::json stored;
        const char* shown;
    };

    // The cases share one panel and run in order, so each starts from the selection the one before
    // left. That makes 3000 a real test: it has to clear the 1024 shown just before.
    const Case cases[] = {
        { "AnalyzerRefreshRate", 5, 60, "60 Hz" },
        { "AnalyzerWindowSize", 0, 1024, "1 (Small)" },
        { "AnalyzerWindowSize", 0, 3000, "" },
        { "AnalyzerPeakHoldTime", 2, "long", "1 s" }, // another type reads as the default
    };

    for (const auto& c : cases)
    {
        processor->setSessionMetadata (c.key, c.stored);

        // Showing and hiding are both changes that must re-read the key. The pair ends hidden, so
        // setVisible (true) is a change again for the next case.
        for (const bool visible : { true, false })
        {
            panel.setVisible (visible);
            EXPECT_EQ (panel.lists[c.row].getText(), c.shown) << c.key << " " << c.stored.dump() << " " << visible;
        }

        EXPECT_EQ (processor->getSessionMetadata (c.key), c.stored) << "nothing written back";
    }
}
} // namespace
