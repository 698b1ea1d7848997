// The preamp panel: the drive/level link, the view per "SaturationModel", and the chooser's items, texts and
// choices.

#include "EditorFixture.h"

#include "editor/panels/ModulePreamps.h"
#include "presets/ProgramBankManagerStore.h"

namespace
{
using namespace kestrune::test;

// Works the preamp views and the model chooser on a prepared processor and compares knobs,
// parameters, texts and visible views. While linked, a user's turn of drive moves level to keep
// their sum, whereas a value arriving through the parameter only updates that sum. The panel picks
// its view from the "SaturationModel" attribute when refreshState runs, looking up references in
// the model preset library, and rebuildChooserItems derives the chooser's entries from further
// attributes. Button clicks are posted, so the message loop runs before their result is checked.
TEST (ModulePreampView, DriveAndLevelKeepTheirSumWhileLinked)
{
    auto processor = makePreparedProcessor();
    ModulePreampDefaultComponent view (*processor, false, "ModulePreampDefault");
    auto* level = processor->getParameters()[41];

    // Both knobs are set before the link goes on, because the sum is taken from where they stand
    // at that moment.
    view.driveKnob.setValue (0.7, juce::sendNotificationSync);
    view.levelKnob.setValue (0.4, juce::sendNotificationSync);
    view.linkButton.triggerClick(); // on: the sum 1.1 is recorded
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_TRUE (view.linkButton.getToggleState());
    EXPECT_NEAR (view.linkSum, 1.1f, 1e-6f);

    struct Case
    {
        double drive;
        double level, sum;
    };
    // Level is capped at 1, and the sum follows the capped level.
    for (const auto& c : { Case { 0.9, 0.2, 1.1 }, Case { 0.0, 1.0, 1.0 }, Case { 0.5, 0.5, 1.0 } })
    {
        view.driveKnob.setValue (c.drive, juce::sendNotificationSync);
        EXPECT_NEAR (view.levelKnob.getValue(), c.level, 1e-6) << c.drive;
        // The parameter is checked as well as the knob, since a level that moved only on screen
        // would not be heard.
        EXPECT_NEAR (level->getValue(), c.level, 1e-6) << c.drive;
        EXPECT_NEAR (view.linkSum, c.sum, 1e-6) << c.drive;
    }

    // Moving level while linked sets a new sum and leaves drive.
    view.levelKnob.setValue (0.3, juce::sendNotificationSync);
    // Drive stands at 0.5 from the last row, so the new sum is 0.5 + 0.3 = 0.8.
    EXPECT_NEAR (view.linkSum, 0.8, 1e-6);
    EXPECT_NEAR (view.driveKnob.getValue(), 0.5, 1e-6);

    // Unlinked, the knobs are independent.
    view.linkButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    view.driveKnob.setValue (0.1, juce::sendNotificationSync);
    // Still linked, level would have gone to 0.8 - 0.1 = 0.7.
    EXPECT_NEAR (view.levelKnob.getValue(), 0.3, 1e-6);

    ModulePreampTracedComponent traced (*processor, true, "ModuleCaptraPreamp");
    EXPECT_FALSE (traced.powerButton.getToggleState()) << "a preview shows the power off";
    EXPECT_FALSE (traced.tubeKnob.isVisible());
    EXPECT_EQ (traced.sectionCaption.getText(), "INDIVIDUAL MODEL");
}

TEST (ModulePreampView, ADriveArrivingThroughItsParameterLeavesLevelAsStored)
{
    auto processor = makePreparedProcessor();
    ModulePreampDefaultComponent view (*processor, false, "ModulePreampDefault");
    auto* drive = processor->getParameters()[36];
    auto* level = processor->getParameters()[41];
    view.driveKnob.setValue (0.7, juce::sendNotificationSync);
    view.levelKnob.setValue (0.4, juce::sendNotificationSync);
    view.linkButton.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    ASSERT_TRUE (view.linkButton.getToggleState());

    // A preset load, an undo or automation: each parameter takes its own value, and the sum follows them.
    drive->setValueNotifyingHost (0.2f);
    // Carrying level along here would give 1.1 - 0.2 = 0.9 and overwrite the 0.4 that a preset had
    // stored.
    EXPECT_FLOAT_EQ (view.driveKnob.getValue(), 0.2f);
    EXPECT_FLOAT_EQ (level->getValue(), 0.4f);
    EXPECT_NEAR (view.linkSum, 0.6, 1e-6);

    // The user's own turn still carries level along with the sum it found.
    view.driveKnob.setValue (0.5, juce::sendNotificationSync);
    // The sum is now 0.2 + 0.4 = 0.6, so drive 0.5 leaves 0.1 for level. The old sum of 1.1 would
    // have given 0.6.
    EXPECT_NEAR (level->getValue(), 0.1, 1e-6);
}

TEST (ModulePreamps, ViewsTextsAndColoursFollowTheModel)
{
    auto processor = makePreparedProcessor();
    auto& models = processor->getProgramBankStore().getFamily (ProgramBankManagerStore::modelPresets);
    Sorvik::Program capture ("Amp", processor->getPrototypeProgram());
    capture.setMetadataValue ("CaptraPresetType", models.getAcceptedPresetType());
    // The rows below need this one entry to tell a reference that resolves from one that does not.
    ASSERT_TRUE (models.addProgram ("My Pack", "My Amp", capture));

    ModulePreamps panel (*processor, false, "ModulePreamps");
    const juce::Colour accent (0xff956a53), red (0xffff0000);

    struct Case
    {
        const char* model;
        int view; // 0 stock, 1 captured, 2 reference, -1 none
        const char* text;
        juce::Colour colour;
        const char* pack;
    };
    // A reference reads as Ref, pack and name, parted by bars. One that is not found keeps the
    // reference view but turns red and leaves the pack empty; with no name part the text is empty
    // too. An unknown model shows no view at all.
    const Case cases[] = {
        { "Default", 0, "Default", accent, "" },
        { "Captra", 1, "Captra", accent, "" },
        { "Ref|My Pack|My Amp", 2, "My Amp", accent, "My Pack" },
        { "Ref|My Pack|Gone", 2, "Gone", red, "" },
        { "Ref|My Pack", 2, "", red, "" },
        { "Something", -1, "", accent, "" },
    };

    for (const auto& c : cases)
    {
        processor->setProgramAttribute ("SaturationModel", c.model);
        // Setting the attribute alone is not relied on; the refresh reads it and updates view,
        // text and colour together.
        panel.refreshState();
        EXPECT_EQ (panel.defaultView.isVisible(), c.view == 0) << c.model;
        EXPECT_EQ (panel.captraView.isVisible(), c.view == 1) << c.model;
        EXPECT_EQ (panel.referenceView.isVisible(), c.view == 2) << c.model;
        EXPECT_EQ (panel.modelChooser.button.getButtonText(), c.text) << c.model;
        EXPECT_EQ (panel.modelChooser.button.findColour (juce::TextButton::textColourOffId), c.colour) << c.model;
        EXPECT_EQ (panel.referencePack, c.pack) << c.model;
    }

    ModulePreamps preview (*processor, true, "ModulePreamps");
    // The attribute still holds the unknown model from the last row, so the preview shows the
    // stock view whatever the processor has stored.
    EXPECT_EQ (preview.modelChooser.button.getButtonText(), "Default");
    EXPECT_TRUE (preview.defaultView.isVisible());
    EXPECT_FALSE (preview.captraView.isVisible());
}

TEST (ModulePreamps, ChooserItemsAndEachChoiceIsOneUndoStep)
{
    auto processor = makePreparedProcessor();
    ModulePreamps panel (*processor, false, "ModulePreamps");
    auto& box = panel.modelChooser.comboBox;

    const auto items = [&]
    {
        juce::StringArray texts;
        for (int i = 0; i < box.getNumItems(); ++i)
            texts.add (box.getItemText (i));
        return texts.joinIntoString (",");
    };

    struct Case
    {
        const char* presetType;
        const char* description;
        bool withLibrary;
        const char* items;
    };
    // Captra needs a description that is not empty, and the browser entry needs a filled library.
    // A model preset drops both the default and the browser entry, so without a description
    // nothing is left. Rows without a library come first, because it stays filled once a row has
    // added to it.
    const Case cases[] = {
        { "", "", false, "Default" },
        { "", "{}", false, "Default,Captra" },
        { "", "{}", true, "Default,Captra,Open Captra Individual Models Browser" },
        { "ModelPreset", "{}", true, "Captra" },
        { "ModelPreset", "", true, "" },
    };

    auto& models = processor->getProgramBankStore().getFamily (ProgramBankManagerStore::modelPresets);
    for (const auto& c : cases)
    {
        // Fills the library at the first row that asks for it; later rows find it filled and skip
        // this.
        if (c.withLibrary && models.isEmpty())
        {
            Sorvik::Program capture ("Amp", processor->getPrototypeProgram());
            capture.setMetadataValue ("CaptraPresetType", models.getAcceptedPresetType());
            ASSERT_TRUE (models.addProgram ("Pack", "Amp", capture));
        }
        processor->setProgramAttribute ("CaptraPresetType", std::string (c.presetType));
        processor->setProgramAttribute ("CaptraSaturationDescription", std::string (c.description));
        panel.rebuildChooserItems();
        EXPECT_EQ (items(), c.items) << c.presetType << c.description << c.withLibrary;
    }

    // The last row left a model preset, whose list has no default entry to select.
    processor->setProgramAttribute ("CaptraPresetType", std::string());
    processor->setProgramAttribute ("SaturationModel", "Default");
    panel.rebuildChooserItems();
    EXPECT_EQ (box.getSelectedId(), ModulePreamps::defaultItem);

    auto& undo = processor->getUndoHandler();
    const auto steps = undo.getNumSteps();
    panel.chooseItem (ModulePreamps::defaultItem);
    EXPECT_EQ (processor->getProgramAttribute ("SaturationModel"), nlohmann::json ("Default"));
    // Choosing the model that is already active may add one undo step at the most.
    EXPECT_LE (undo.getNumSteps(), steps + 1);

    // Without a description "Captra" changes nothing.
    processor->setProgramAttribute ("CaptraSaturationDescription", std::string());
    processor->setProgramAttribute ("SaturationModel", "Default");
    // The item is chosen directly, past the list that would not offer it, so the check has to sit
    // in chooseItem itself.
    panel.chooseItem (ModulePreamps::captraItem);
    EXPECT_EQ (processor->getProgramAttribute ("SaturationModel"), nlohmann::json ("Default"));
}

TEST (ModulePreamps, TheBrowserEntryShowsTheTraceBrowserOnTheResolvedReference)
{
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    auto& models = processor->getProgramBankStore().getFamily (ProgramBankManagerStore::modelPresets);
    Sorvik::Program capture ("Amp", processor->getPrototypeProgram());
    capture.setMetadataValue ("CaptraPresetType", models.getAcceptedPresetType());
    ASSERT_TRUE (models.addProgram ("Pack", "Amp", capture));

    auto panel = std::make_unique<ModulePreamps> (*processor, false, "ModulePreamps");
    // The panel is made a child of the editor whose browsers it is to switch. The editor does not
    // own it; the unique pointer does, so it is taken out again at the end.
    editor->addChildComponent (*panel);
    processor->setProgramAttribute ("SaturationModel", "Ref|Pack|Amp");
    panel->refreshState();
    // This flag and the visible pack browser start opposite to what the choice should leave, so
    // the checks below can see both being changed.
    editor->traceBrowser.loadIntoSecondCompressor = true;
    editor->packBrowser.setVisible (true);

    panel->chooseItem (ModulePreamps::browserItem);
    EXPECT_TRUE (editor->traceBrowser.isVisible());
    EXPECT_FALSE (editor->packBrowser.isVisible());
    EXPECT_FALSE (editor->userPresetBrowser.isVisible());
    EXPECT_FALSE (editor->favouritesBrowser.isVisible());
    EXPECT_EQ (editor->traceBrowser.traceTypeMode, 3);
    EXPECT_FALSE (editor->traceBrowser.loadIntoSecondCompressor);
    // Folder and name come from the two parts after Ref in the stored model, so the browser opens
    // on the entry in use.
    EXPECT_EQ (editor->traceBrowser.selectedFolder, "Pack");
    EXPECT_EQ (editor->traceBrowser.selectedName, "Amp");
    editor->removeChildComponent (panel.get());
}
} // namespace
