/*
 * Shows the pack and preset that are loaded and keeps the two lines current. The constructor fills
 * them once and then registers with the profiles manager and the processor; later messages from
 * either lead back to updateInfo, which reads the program attributes and looks the preset up among
 * the installed packs. That lookup also decides whether the arrows and the pack button are
 * enabled. The arrows change nothing here: they send an action message to this component's
 * listeners. The pack button works on the editor's browsers directly, using the packName that
 * updateInfo stored last.
 */
#include "ProfileInfoComponent.h"

#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"
#include "presets/KestruneProfilesManager.h"

// The header declares both strings extern, which gives these const objects external linkage;
// without that declaration they would be private to this source file.
const juce::String NextProfileActionMessage ("NextProfile");
const juce::String PreviousProfileActionMessage ("PreviousProfile");

namespace
{
/** A text attribute of the current program; a value of another type reads as the empty text. */
std::string readAttributeText (const KestruneProfilerAudioProcessor& processor, const std::string& key)
{
    // The type is tested before get, so an attribute that is missing its text or holds a number
    // never reaches the string conversion.
    const auto& value = processor.getProgramAttribute (key);
    return value.is_string() ? value.get<std::string>() : std::string();
}
} // namespace

ProfileInfoComponent::ProfileInfoComponent (KestruneProfilerAudioProcessor& p, KestruneProfilerAudioProcessorEditor& e,
                                            const juce::String& name)
    : Sorvik::juce_ext::AudioApplicationEditor (p, name)
    , processor (p)
    , editor (e)
{
    using Sorvik::juce_ext::FontsLookAndFeel;

    // The proportions belong to the heights set in layoutComponents: 30 * 8 / 15 gives 16 for the
    // first line, 30 * 0.5 gives 15 for the second, and 35 * 3 / 7 gives 15 for the separator. A
    // minimum horizontal scale of 1 stops JUCE from squeezing long names; they are cut short
    // instead.
    firstLine.setFontWithHeightProportion (FontsLookAndFeel::getBoldFont(), 8.0f / 15.0f);
    firstLine.setMinimumHorizontalScale (1.0f);
    secondLine.setFontWithHeightProportion (FontsLookAndFeel::getSemiBoldFont(), 0.5f);
    secondLine.setMinimumHorizontalScale (1.0f);
    separator.setFontWithHeightProportion (FontsLookAndFeel::getBoldFont(), 3.0f / 7.0f);
    separator.setJustificationType (juce::Justification::centred);
    separator.setInterceptsMouseClicks (false, false);

    // With background and outline transparent, just the arrow text is seen. The outline goes
    // through a ComboBox colour because JUCE's V4 look draws button outlines with it.
    for (auto* arrow : { &previousButton, &nextButton })
        for (const int colour : { (int) juce::TextButton::buttonColourId, (int) juce::TextButton::buttonOnColourId,
                                  (int) juce::ComboBox::outlineColourId })
            arrow->setColour (colour, juce::Colours::transparentBlack);

    for (auto* label : { &firstLine, &secondLine, &separator })
        label->setColour (juce::Label::textColourId, juce::Colours::white);

    for (auto* arrow : { &previousButton, &nextButton })
    {
        arrow->setColour (juce::TextButton::textColourOnId, juce::Colours::white);
        arrow->setColour (juce::TextButton::textColourOffId, juce::Colours::white);
    }

    // Zero alpha makes the button invisible while it still receives clicks; setVisible (false)
    // would lose them.
    packButton.setAlpha (0.0f);

    previousButton.onClick = [this] { sendActionMessage (PreviousProfileActionMessage); };
    nextButton.onClick = [this] { sendActionMessage (NextProfileActionMessage); };
    packButton.onClick = [this] { packButtonClicked(); };

    // Later children lie in front, so the pack button takes clicks meant for the two lines, and
    // the arrows, added last, win where they overlap it.
    for (auto* child : std::initializer_list<juce::Component*> { &separator, &firstLine, &secondLine, &packButton,
                                                                 &previousButton, &nextButton })
        addAndMakeVisible (child);

    refreshDivider = 4;
    updateInfo();
    setDesignSize (305, 60);

    processor.getProfilesManager().addChangeListener (this);
    processor.addActionListener (this);
}

ProfileInfoComponent::~ProfileInfoComponent()
{
    // Both broadcasters hold a plain pointer to this object, so it has to leave their lists before
    // it is gone.
    processor.removeActionListener (this);
    processor.getProfilesManager().removeChangeListener (this);
}

void ProfileInfoComponent::paint (juce::Graphics&)
{
    // The children draw everything.
}

void ProfileInfoComponent::refreshState()
{
    // updateInfo enables both arrows together, so one of them is enough to tell the separator's
    // state.
    separator.setEnabled (nextButton.isEnabled());
}

void ProfileInfoComponent::layoutComponents()
{
    constexpr int width = 305, height = 60;

    firstLine.setSize (180, 30);
    secondLine.setSize (180, 30);
    for (auto* square : std::initializer_list<juce::Component*> { &previousButton, &separator, &nextButton })
        square->setSize (35, 35);
    // 305 * 0.9 is 274.5, cut to 274.
    packButton.setSize ((int) (width * 0.9), 32);

    ResizeHelper->setBounds (firstLine, 97, height / 2 - 10);
    ResizeHelper->setBounds (secondLine, 97, height / 2 + 10);
    ResizeHelper->setBounds (previousButton, width - 60, height / 2 + 10);
    ResizeHelper->setBounds (separator, width - 42, height / 2 + 10);
    ResizeHelper->setBounds (nextButton, width - 24, height / 2 + 10);
    ResizeHelper->setBounds (packButton, 97, height / 2 + 8);
}

void ProfileInfoComponent::updateInfo()
{
    packName = readAttributeText (processor, "ProfilePack");
    profileName = readAttributeText (processor, "ProfileName");
    const auto presetType = readAttributeText (processor, "CaptraPresetType");

    const auto& profiles = processor.getProfilesManager();
    // A negative index means the pack isn't installed; the bank is then not asked for and
    // presetIndex stays -1.
    const auto packIndex = profiles.findProductIndex (packName);
    int presetIndex = -1;

    if (packIndex >= 0)
    {
        const auto& programs = profiles.getProgramBankForProduct (packIndex).getPrograms();

        // Empty slots are skipped, and the loop ends at the first match, so of two presets with
        // the same name the earlier one counts.
        for (int i = 0; i < programs.getCount() && presetIndex < 0; ++i)
            if (programs[i] != nullptr && programs[i]->getName() == profileName)
                presetIndex = i;
    }

    const auto valid = packIndex >= 0 && presetIndex >= 0;
    auto first = packName;
    auto second = profileName;

    // A capture of the user's own chain belongs to no pack: name its maker and the capture instead.
    if (presetType == "SignalChainPreset" && ! valid)
    {
        const auto& program = processor.getCurrentProgramObject();

        // Without a user name the first line keeps the pack name read above, while the second line
        // takes the program's name in either case.
        if (const auto user = program.getUserName(); ! user.empty())
            first = user;

        second = program.getName();
    }

    firstLine.setText (first, juce::dontSendNotification);
    secondLine.setText (second, juce::dontSendNotification);

    for (auto* button : { &previousButton, &nextButton, &packButton })
        button->setEnabled (valid);
}

void ProfileInfoComponent::changeListenerCallback (juce::ChangeBroadcaster*)
{
    // The update is put off to a later message, by which time the component may have been deleted;
    // the SafePointer then reads null and nothing happens.
    juce::MessageManager::callAsync (
        [safeThis = juce::Component::SafePointer<ProfileInfoComponent> (this)]
        {
            if (safeThis != nullptr)
                safeThis->updateInfo();
        });
}

void ProfileInfoComponent::actionListenerCallback (const juce::String& message)
{
    // The texts must match the processor's messages exactly; other actions it reports are ignored.
    if (message == "Performed reloadCurrentProgram" || message == "Performed loadProfile")
        updateInfo();
}

void ProfileInfoComponent::packButtonClicked()
{
    auto& packBrowser = editor.packBrowser;
    // The pack is selected before the browser is shown, so it opens on the loaded pack. A second
    // click hides it again, and opening it closes the three other browsers.
    packBrowser.setActivePack (packName);

    if (packBrowser.isVisible())
    {
        packBrowser.setVisible (false);
    }
    else
    {
        packBrowser.setVisible (true);
        editor.traceBrowser.setVisible (false);
        editor.userPresetBrowser.setVisible (false);
        editor.favouritesBrowser.setVisible (false);
    }

    // The exchange view closes whether the pack browser was opened or hidden, and its page goes
    // back to 0.
    editor.exchangeView.setVisible (false);
    editor.currentExchangePage = 0;
}
