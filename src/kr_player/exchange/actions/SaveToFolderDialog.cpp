/*
 * Builds a hidden dialog in which a folder is chosen or a new one named, shows it modally and
 * reads the name back. The caller owns the window that create returns and passes it to showModal
 * and getTypedName. The folder list drives the name field, so the name is read from that field in
 * both cases.
 */
#include "SaveToFolderDialog.h"

#include "exchange/ExchangeAlerts.h"

std::unique_ptr<juce::AlertWindow>
SaveToFolderDialog::create (juce::Component& editor, const juce::StringArray& folders, const juce::String& proposedName)
{
    auto dialog =
        std::make_unique<juce::AlertWindow> (title, juce::String(), juce::MessageBoxIconType::NoIcon, &editor);

    if (&dialog->getLookAndFeel() != ExchangeAlerts::popupLook())
        dialog->setLookAndFeel (ExchangeAlerts::popupLook());

    editor.addChildComponent (*dialog);
    dialog->setDropShadowEnabled (true);
    dialog->setAlwaysOnTop (true);
    dialog->setOpaque (false);

    // AlertWindow numbers the entries from 1, so "Create new" has to stay first to match
    // createNewId.
    juce::StringArray choices { "Create new" };
    choices.addArray (folders);
    dialog->addComboBox (choiceName, choices, "Save in folder: ");
    dialog->addTextEditor (nameFieldName, proposedName, juce::String());

    auto* choice = dialog->getComboBoxComponent (choiceName);
    auto* field = dialog->getTextEditor (nameFieldName);

    // The first notification comes after the handler is set, so it runs once when the dialog opens.
    choice->setSelectedId (createNewId, juce::sendNotificationAsync);
    // The captured pointers hold because the dialog owns both controls.
    choice->onChange = [choice, field, proposedName]
    {
        const auto createNew = choice->getSelectedId() == createNewId;
        field->setText (createNew ? proposedName : choice->getText(), true);
        field->setEnabled (createNew);
    };

    dialog->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    dialog->addButton ("Cancel", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    return dialog;
}

juce::String SaveToFolderDialog::getTypedName (juce::AlertWindow& dialog)
{
    auto* field = dialog.getTextEditor (nameFieldName);
    return field != nullptr ? field->getText() : juce::String();
}

void SaveToFolderDialog::showModal (juce::AlertWindow& dialog, juce::ModalComponentManager::Callback* callback)
{
    if (auto* parent = dialog.getParentComponent())
        dialog.centreAroundComponent (parent, dialog.getWidth(), dialog.getHeight());

    dialog.enterModalState (true, callback, false);

    // Entering the modal state makes the dialog visible, which the field needs before it can take
    // the focus.
    if (auto* field = dialog.getTextEditor (nameFieldName))
        field->grabKeyboardFocus();
}
