// The settings popup, headless: the item shown for each stored scale and analyser value (wrong types read
// as the defaults), what each choice stores with exactly one change message, and the window sizes.

#include "EditorFixture.h"

#include "editor/analyser/AudioAnalyzerSettingsComponent.h"

namespace
{
using namespace kestrune::test;
using Editor = KestruneProfilerAudioProcessorEditor;

// Runs the JUCE message loop for 20 ms so that change messages, which are posted rather than
// called directly, reach their listeners before the next check.
void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

// The pairs fix the limits between the sizes: 0.5 and below is Small, above that up to 0.75 is
// Medium, and anything higher is Large, so 0.51 and 0.76 already belong to the next size. The
// integer 1 counts as a number, while a string falls back to Medium.
TEST (PluginSettingsComponent, ShowsTheSizeForEachStoredScale)
{
    const std::pair<nlohmann::json, const char*> cases[] = {
        { 0.75, "Medium" }, { 0.76, "Large" },  { 0.5, "Small" }, { 0.3, "Small" },
        { 1.0, "Large" },   { 0.51, "Medium" }, { 1, "Large" },   { "big", "Medium" }, // another type: the default
    };

    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    auto& popup = editor->header.settingsPopup;

    for (const auto& [scale, shown] : cases)
    {
        processor->setSessionMetadata ("GUIScalingFactor", scale);
        popup.refreshState();
        EXPECT_EQ (popup.boxes[PluginSettingsComponent::sizeBox].getText(), shown) << scale.dump();
    }
}

// Walks each item of each analyser row both ways, from stored value to shown text and from choice
// to stored value. Rows, labels and boxes share one index, so a new analyser row also needs its
// label here, at the same position.
TEST (PluginSettingsComponent, ShowsEachStoredAnalyserValueAndStoresEachChoiceWithOneChangeMessage)
{
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    auto& popup = editor->header.settingsPopup;
    ChangeCounter listener;
    popup.addChangeListener (&listener);

    const auto& rows = getAnalyzerSettingRows();
    const char* const labels[] = { "Window Size",    "Window Type",     "Peak Hold Time",
                                   "Averaging Time", "Analyzer Stereo", "Refresh Rate" };

    for (size_t row = 0; row < rows.size(); ++row)
    {
        EXPECT_EQ (popup.noteLabels[row].getText(), labels[row]);
        auto& box = popup.boxes[row];
        // Asserts rather than expects, because the loop below uses the row's item index on the box
        // as well.
        ASSERT_EQ (box.getNumItems(), (int) rows[row].items.size());

        for (size_t item = 0; item < rows[row].items.size(); ++item)
        {
            const auto& [text, id] = rows[row].items[item];
            EXPECT_EQ (box.getItemText ((int) item), text);

            // Shown from the stored value...
            processor->setSessionMetadata (rows[row].key, id);
            popup.refreshState();
            EXPECT_EQ (box.getText(), text) << rows[row].key << " " << id;

            // ...and stored by a choice, announced once.
            processor->setSessionMetadata (rows[row].key, 0);
            // The stored 0 moves the box off the item it has just shown. A JUCE ComboBox notifies
            // only when its selected id changes, so choosing the item again without this step
            // would store nothing.
            popup.refreshState();
            listener.count = 0;
            // The synchronous notification runs the box's handler before this call returns; the
            // pump after it is there for the popup's own change message. JUCE merges change
            // messages that are still pending, so the count is of callbacks received.
            box.setSelectedItemIndex ((int) item, juce::sendNotificationSync);
            pump();
            EXPECT_EQ (processor->getSessionMetadata (rows[row].key), id) << rows[row].key << " " << text;
            EXPECT_EQ (listener.count, 1) << rows[row].key << " " << text;
        }
    }

    popup.removeChangeListener (&listener);
}

TEST (PluginSettingsComponent, StoredValuesOutsideTheListsShowNothingAndOtherTypesTheDefault)
{
    struct Case
    {
        const char* key;
        nlohmann::json stored;
        const char* shown;
    };

    const Case cases[] = {
        { "AnalyzerPeakHoldTime", 999999, "Forever" },
        { "AnalyzerAveragingTime", 10000, "10" },
        { "AnalyzerAveragingTime", 750, "" },
        { "AnalyzerWindowSize", 1024, "1 (Small)" },
        { "AnalyzerWindowSize", 3000, "" },
        { "AnalyzerPeakHoldTime", 1, "Off" },
        { "AnalyzerRefreshRate", "fast", "30 Hz" },
        { "AnalyzerWindowType", 2.0, "Rectangular" },
        { "AnalyzerStereoMode", nlohmann::json(), "Average" },
    };

    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    auto& popup = editor->header.settingsPopup;
    ChangeCounter listener;
    popup.addChangeListener (&listener);
    const auto& rows = getAnalyzerSettingRows();

    for (const auto& c : cases)
    {
        // Finds the box index from the key. The std::string makes this a comparison of text
        // instead of pointers, and each key in the cases must exist in the rows, or the index
        // would point past them.
        const auto row = (size_t) std::distance (
            rows.begin(),
            std::find_if (rows.begin(), rows.end(), [&] (auto& r) { return std::string (r.key) == c.key; }));
        processor->setSessionMetadata (c.key, c.stored);
        popup.refreshState();
        pump();
        EXPECT_EQ (popup.boxes[row].getText(), c.shown) << c.key << " " << c.stored.dump();
        EXPECT_EQ (processor->getSessionMetadata (c.key), c.stored) << "nothing is written back";
    }

    // Checked once after the loop, so a message from any of the refreshes would show up here.
    EXPECT_EQ (listener.count, 0);
    // The listener is destroyed before the editor that owns the popup, so it has to be detached
    // first.
    popup.removeChangeListener (&listener);
}

TEST (PluginSettingsComponent, EachSizeResizesTheEditorToItsFactorOfTheDesignSize)
{
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    auto& box = editor->header.settingsPopup.boxes[PluginSettingsComponent::sizeBox];

    // Large is the full design size, 1600 by 952. Small halves it and Medium takes 0.75 of it:
    // 1200 by 714. Medium comes last because the final check expects its width.
    const std::tuple<const char*, int, int> cases[] = { { "Small", 800, 476 },
                                                        { "Large", 1600, 952 },
                                                        { "Medium", 1200, 714 } };

    for (const auto& [text, width, height] : cases)
    {
        // Looks the item up by its text, so the test does not depend on the order of the sizes in
        // the box.
        for (int i = 0; i < box.getNumItems(); ++i)
            if (box.getItemText (i) == text)
                box.setSelectedItemIndex (i, juce::sendNotificationSync);

        EXPECT_EQ (editor->getWidth(), width) << text;
        EXPECT_EQ (editor->getHeight(), height) << text;
    }

    // Id 0 clears the selection in a JUCE ComboBox and still runs the change handler, which must
    // not turn "no item" into a scale.
    box.setSelectedId (0, juce::sendNotificationSync);
    EXPECT_EQ (editor->getWidth(), 1200) << "nothing selected keeps the size";
}
} // namespace
