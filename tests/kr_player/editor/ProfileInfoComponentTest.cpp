// The profile info in the header: its two lines, enabled arrows and separator for a known pack, a pack that
// went away and a user's own capture; which processor messages refresh it; the arrows' messages; the pack
// button. Headless.

#include "EditorFixture.h"

#include "core/exchange/VexmoorSignIn.h"
#include "core/parameters/PrototypeProfileBinder.h"
#include "presets/KestruneProfilesManager.h"

#include "../../support/ExchangeTokens.h"

namespace
{
using namespace kestrune::test;

// Gives posted action and change messages 20 ms on the JUCE message loop. Without it, a check made
// right after sending would still see the old state.
void pump()
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
}

/** A pack "Orchestra" (id "orchestra-pack") holding "Cello", added once per process. */
ProgramBankReference& orchestraPack (KestruneProfilesManager& manager)
{
    // A pack that is already registered is reused, so calling this from several tests does not add
    // the same id twice.
    if (const auto index = manager.findProductIndex ("orchestra-pack"); index >= 0)
        return *manager.getProducts()[(size_t) index];

    // Static, so that the layout outlives this call just as the bank and program built on its
    // prototype do.
    static const PrototypeProfileBinder layout;
    auto bank = std::make_shared<Sorvik::ProgramBank> ("Orchestra", layout.getPrototype(),
                                                       *Sorvik::PluginProperties::getInstance());
    auto preset = std::make_unique<Sorvik::Program> ("Cello", layout.getPrototype());
    preset->setBank ("Orchestra");
    // release() gives up the unique_ptr's ownership; from here on the bank's program list holds
    // the program.
    bank->getPrograms().add (preset.release());

    auto& entry = manager.addProduct (std::make_unique<ProgramBankReference> ("orchestra-pack", "Orchestra"));
    entry.setLoaded (bank);
    return entry;
}

// Snapshot of what the component displays, compared as a whole. The stream operator makes a failed
// comparison print readable text for both sides.
struct Shown
{
    std::string first, second;
    bool arrows, packButton, separator;
    bool operator== (const Shown&) const = default;
    friend std::ostream& operator<< (std::ostream& out, const Shown& s)
    {
        return out << '"' << s.first << "\" / \"" << s.second << "\" arrows " << s.arrows << " pack " << s.packButton
                   << " separator " << s.separator;
    }
};

// Refreshes the controls, then reads them. It does not call updateInfo(), so a test must first do
// that itself or let a message trigger it. "arrows" is true only when both arrow buttons are
// enabled.
Shown shown (ProfileInfoComponent& info)
{
    info.refreshState();
    return { info.firstLine.getText().toStdString(), info.secondLine.getText().toStdString(),
             info.previousButton.isEnabled() && info.nextButton.isEnabled(), info.packButton.isEnabled(),
             info.separator.isEnabled() };
}

// Only writes the program's attributes; the component keeps its old text until updateInfo() or one
// of the messages it follows. The pack is given by its id, "orchestra-pack", not by its name
// "Orchestra".
void setWhatIsLoaded (KestruneProfilerAudioProcessor& processor, const char* pack, const char* preset,
                      const char* presetType)
{
    processor.setProgramAttribute ("ProfilePack", pack);
    processor.setProgramAttribute ("ProfileName", preset);
    processor.setProgramAttribute ("CaptraPresetType", presetType);
}

// The controls are enabled only when the stored pack is loaded and holds the stored preset.
// Otherwise the lines may still show text, but the arrows, pack button and separator are off.
TEST (ProfileInfoComponent, LinesAndEnabledStatesForAKnownPackAPackThatWentAwayAndAUsersOwnCapture)
{
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    auto& info = editor->header.profileInfo;
    auto& pack = orchestraPack (processor->getProfilesManager());
    const auto programName = processor->getCurrentProgramObject().getName();

    setWhatIsLoaded (*processor, "orchestra-pack", "Cello", "");
    info.updateInfo();
    EXPECT_EQ (shown (info), (Shown { "orchestra-pack", "Cello", true, true, true })) << "known pack";

    setWhatIsLoaded (*processor, "orchestra-pack", "Viola", "");
    info.updateInfo();
    EXPECT_EQ (shown (info), (Shown { "orchestra-pack", "Viola", false, false, false })) << "no such preset";

    setWhatIsLoaded (*processor, "orchestra-pack", "Cello", "");
    info.updateInfo();
    // No updateInfo() follows here on purpose: the manager's change message alone has to bring the
    // component up to date. The state is changed before the message is sent, so listeners already
    // find the pack unloaded.
    pack.setLoadState (ProgramBankReference::notLoaded); // its bank went away
    processor->getProfilesManager().sendChangeMessage();
    processor->getProfilesManager().dispatchPendingMessages();
    pump();
    EXPECT_EQ (shown (info), (Shown { "orchestra-pack", "Cello", false, false, false })) << "pack gone";
    // Puts the shared pack back to loaded, which the last case of this test relies on.
    pack.setLoadState (ProgramBankReference::loaded);

    // With no preset name stored, the second line falls back to the program's own name; the first
    // stays empty because there is neither a pack nor a user name.
    setWhatIsLoaded (*processor, "", "", "SignalChainPreset");
    info.updateInfo();
    EXPECT_EQ (shown (info), (Shown { "", programName, false, false, false })) << "own capture, no user name";

    setWhatIsLoaded (*processor, "My Gear", "", "SignalChainPreset");
    info.updateInfo();
    EXPECT_EQ (shown (info), (Shown { "My Gear", programName, false, false, false }))
        << "own capture: the pack text stays when the program has no user name";

    // The pack lookup wins over the preset type: Cello is found in the pack, so the capture is
    // treated like any other pack preset.
    setWhatIsLoaded (*processor, "orchestra-pack", "Cello", "SignalChainPreset");
    info.updateInfo();
    EXPECT_EQ (shown (info), (Shown { "orchestra-pack", "Cello", true, true, true }))
        << "a capture that is in a pack shows the pack";
}

TEST (ProfileInfoComponent, AUsersOwnCaptureShowsItsMakerAndTheProgramName)
{
    // The sign-in must come before the processor is created, because its program takes the user
    // name at that point. It is cleared straight afterwards, as it is global state that other
    // tests would see, and the program keeps "abc".
    VexmoorSignIn::userSignIn.setFromToken (makeExchangeToken ("u-1", 4102444800), "account", "abc");
    auto processor = makePreparedProcessor();
    VexmoorSignIn::userSignIn.clear();
    auto editor = openEditor (*processor);
    auto& info = editor->header.profileInfo;
    ASSERT_EQ (processor->getCurrentProgramObject().getUserName(), "abc");

    setWhatIsLoaded (*processor, "Some Pack", "", "SignalChainPreset");
    info.updateInfo();
    EXPECT_EQ (shown (info), (Shown { "abc", processor->getCurrentProgramObject().getName(), false, false, false }));
}

TEST (ProfileInfoComponent, OnlyLoadsAndReloadsOfTheProcessorRefreshIt)
{
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    auto& info = editor->header.profileInfo;
    orchestraPack (processor->getProfilesManager());
    // Messages still waiting from startup could otherwise arrive during a later pump and cause a
    // refresh that the test would blame on its own message.
    pump(); // what the processor's own start announced

    setWhatIsLoaded (*processor, "orchestra-pack", "Cello", "");
    info.updateInfo();
    // The stored attributes now differ from the displayed ones, so an unwanted refresh would
    // replace "Cello" with "Other Preset".
    setWhatIsLoaded (*processor, "Other", "Other Preset", "");

    // Two of these differ from a real load message only by a lower-case first letter or a trailing
    // space, which shows that the text is matched exactly.
    for (const auto* message : { "Presets Tree Has Been Updated", "performed loadProfile", "Performed loadProfile ",
                                 "Loaded Program Names Changed" })
    {
        processor->sendActionMessage (message);
        pump();
        EXPECT_EQ (info.secondLine.getText(), "Cello") << message;
    }

    for (const auto* message : { "Performed loadProfile", "Performed reloadCurrentProgram" })
    {
        info.updateInfo();
        // The message text doubles as the preset name, so each round expects a different second
        // line and cannot pass on what the previous round left behind.
        setWhatIsLoaded (*processor, "orchestra-pack", message, "");
        processor->sendActionMessage (message);
        pump();
        EXPECT_EQ (info.secondLine.getText(), message);
    }
}

/** Every message a listener receives, in order. */
struct RecordingListener final : juce::ActionListener
{
    void actionListenerCallback (const juce::String& message) override
    {
        messages.add (message);
    }
    juce::StringArray messages;
};

TEST (ProfileInfoComponent, EachArrowSendsItsMessageOnceAndAsynchronously)
{
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    auto& info = editor->header.profileInfo;
    RecordingListener listener;
    info.addActionListener (&listener);

    EXPECT_EQ (NextProfileActionMessage, "NextProfile");
    EXPECT_EQ (PreviousProfileActionMessage, "PreviousProfile");

    for (auto* button : { &info.nextButton, &info.previousButton })
    {
        listener.messages.clear();
        // Calls the handler directly, so it has finished when the next line runs; an empty list
        // there proves that the message was posted, not delivered within the click.
        button->onClick();
        EXPECT_TRUE (listener.messages.isEmpty()) << "delivered later, on the message loop";
        pump();
        // Compares with a list of exactly one entry, so a repeated message fails as well as a
        // wrong one.
        EXPECT_EQ (listener.messages, juce::StringArray (button == &info.nextButton ? NextProfileActionMessage
                                                                                    : PreviousProfileActionMessage));
    }

    info.removeActionListener (&listener);
}

TEST (ProfileInfoComponent, ThePackButtonShowsThePackBrowserOnThePackAndThenHidesIt)
{
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    auto& info = editor->header.profileInfo;
    orchestraPack (processor->getProfilesManager());
    setWhatIsLoaded (*processor, "orchestra-pack", "Cello", "");
    info.updateInfo();

    // Opens other views and sets a page first, so that the checks below can see the click close
    // them and reset the page to 0.
    editor->traceBrowser.setVisible (true);
    editor->exchangeView.setVisible (true);
    editor->currentExchangePage = 1;

    info.packButton.onClick();
    EXPECT_TRUE (editor->packBrowser.isVisible());
    EXPECT_EQ (editor->packBrowser.activePackId, "orchestra-pack");
    EXPECT_FALSE (editor->traceBrowser.isVisible());
    EXPECT_FALSE (editor->userPresetBrowser.isVisible());
    EXPECT_FALSE (editor->favouritesBrowser.isVisible());
    EXPECT_FALSE (editor->exchangeView.isVisible());
    EXPECT_EQ (editor->currentExchangePage, 0);

    // With the pack browser already visible, the same button works as a toggle and hides it.
    info.packButton.onClick();
    EXPECT_FALSE (editor->packBrowser.isVisible());
}
} // namespace
