// The header in a real window under the window manager while audio runs: screenshots of the header at the
// smallest, default and largest size, the settings popup (opened and closed with the X pointer), the save
// menu, the replace question with its keys, the manual's "Error" alert, and the popup's account row against a
// fake account service. The pictures land in
// <build>/header-screenshots. Skipped without a display (scripts/run-tests.sh provides one).

#include "AudioThreadWitness.h"
#include "EditorFixture.h"

#include "FakeAccountService.h"
#include "ScreenImage.h"
#include "XDisplayAccess.h"
#include "core/parameters/PrototypeProfileBinder.h"
#include "presets/KestruneProfilesManager.h"
#include "presets/PresetType.h"
#include "presets/ProgramBankManager.h"
#include "presets/ProgramBankManagerStore.h"

#include <functional>
#include <optional>
#include <thread>

namespace
{
using namespace kestrune::test;

/** The save questions write presets: a home folder of this process's own, made before anything asks for the
    user's folders, keeps them out of the user's. */
class ScratchHomeEnvironment : public EditorEnvironment
{
public:
    // The environment variables change before the base set-up runs, so whatever that starts
    // already sees the new HOME. XDG_CONFIG_HOME has to go as well, since when set it overrides
    // the .config folder under HOME.
    void SetUp() override
    {
        // The process id keeps two runs at the same time apart, and getNonexistentChildFile adds a
        // number if a folder of that name was left behind.
        home = juce::File::getSpecialLocation (juce::File::tempDirectory)
                   .getNonexistentChildFile ("kestrune-header-test-" + juce::String (::getpid()), {}, false);
        home.createDirectory();
        ::setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
        ::unsetenv ("XDG_CONFIG_HOME");
        EditorEnvironment::SetUp();
    }
    void TearDown() override
    {
        // The reverse of the set-up: the base class shuts down while the folder still exists, so
        // anything it writes on the way out has a place to go and is deleted with the rest.
        EditorEnvironment::TearDown();
        home.deleteRecursively();
    }

    juce::File home;
};

// A namespace-scope initialiser runs before main reaches RUN_ALL_TESTS, which is how the
// environment gets registered in time. GoogleTest takes ownership of the pointer, so it must not
// be deleted here.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new ScratchHomeEnvironment);
using Editor = KestruneProfilerAudioProcessorEditor;

// Runs the message loop on the calling thread, which must be the message thread. Timers, repaints
// and the clicks posted by triggerClick take effect in here, so a check made without pumping first
// would see the old state.
void pump (int milliseconds = 60)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

const juce::File& screenshotFolder()
{
    // The lambda runs once, on the first call, so the folder is created a single time and later
    // calls return the same object.
    static const auto folder = []
    {
        auto f = juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getParentDirectory().getChildFile ("header-screenshots");
        f.createDirectory();
        return f;
    }();
    return folder;
}

/** The screen's pixels over a component, as the user sees them, saved under the name. */
juce::Image shoot (juce::Rectangle<int> screenArea, const juce::String& name)
{
    auto image = grabScreenImage (screenArea);
    EXPECT_TRUE (image.isValid()) << name;

    const auto file = screenshotFolder().getChildFile (name + ".png");
    // A FileOutputStream on an existing file starts writing at its end, so without the delete a
    // second run would append a new PNG behind the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // openedOk comes first so that nothing is written to a stream that failed to open. A failure
    // is reported but does not stop the test, and the image is still returned.
    EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)) << name;
    return image;
}

// A drag that starts and ends on the same point is a press and release there. ASSERT_TRUE leaves
// just this helper when the pointer cannot be moved: the calling test is marked failed but carries
// on.
void clickAt (juce::Point<int> screenPoint)
{
    ASSERT_TRUE (XDisplayAccess::dragPointer (screenPoint.x, screenPoint.y, screenPoint.x, screenPoint.y));
    pump();
}

juce::Point<int> screenCentreOf (const juce::Component& component)
{
    return component.getScreenBounds().getCentre();
}

/** A pack holding the loaded preset, so the profile info shows both lines and its arrows. */
void loadFromAPack (KestruneProfilerAudioProcessor& processor)
{
    auto& manager = processor.getProfilesManager();

    // The pack is added once per manager; calling this again for the same processor goes straight
    // to the two attributes.
    if (manager.findProductIndex ("Glasshouse Strings") < 0)
    {
        // Static, so the prototype that the bank and its program are built from stays alive after
        // this function returns.
        static const PrototypeProfileBinder layout;
        auto bank = std::make_shared<Sorvik::ProgramBank> ("Glasshouse Strings", layout.getPrototype(),
                                                           *Sorvik::PluginProperties::getInstance());
        auto preset = std::make_unique<Sorvik::Program> ("Warm Cello Bus", layout.getPrototype());
        // The raw pointer is handed over to the bank's list, so the unique_ptr has to let go of
        // it.
        bank->getPrograms().add (preset.release());
        manager.addProduct (std::make_unique<ProgramBankReference> ("Glasshouse Strings", "Glasshouse Strings"))
            .setLoaded (bank);
    }

    // The names must match the bank and the program above. The preset's values are not loaded: the
    // processor is just told which pack and profile it holds.
    processor.setProgramAttribute ("ProfilePack", "Glasshouse Strings");
    processor.setProgramAttribute ("ProfileName", "Warm Cello Bus");
}

/** The editor on the desktop, its timer running, while another thread processes audio. */
struct ShownEditor
{
    // The audio thread already runs when the editor opens, so the editor is built and laid out
    // against a processor that is busy. The long pump lets the window be mapped and painted before
    // a test takes pictures or clicks.
    ShownEditor()
    {
        processor = makePreparedProcessor (48000.0, 256);
        audio = std::make_unique<AudioThreadWitness> (
            *processor, 256,
            [] (juce::AudioBuffer<float>& buffer, std::uint64_t)
            {
                // A sine at 0.2 of full scale, 0.05 radians a sample: 0.05 * 48000 / 6.283 is
                // about 382 Hz. The second channel runs one sample ahead of the first, so the two
                // differ. The phase starts again at zero in each block.
                for (int channel = 0; channel < 2; ++channel)
                    for (int i = 0; i < 256; ++i)
                        buffer.setSample (channel, i, 0.2f * std::sin (0.05f * (float) (i + channel)));
            });

        editor = openEditor (*processor);
        showInOwnWindow (window, *editor);
        pump (300);
        // The tests use 1200 as the default width between 800 and 1600; a different opening size
        // would make their middle case something else.
        EXPECT_EQ (editor->getWidth(), 1200);
    }

    // The editor goes while its processor is still alive, and the audio thread is stopped before
    // the members are destroyed, because the processor it works on is one of them.
    ~ShownEditor()
    {
        window.removeFromDesktop();
        editor.reset();
        audio.reset();
    }

    // Declared first, so destroyed last: the audio thread and the editor both hold on to it.
    std::unique_ptr<KestruneProfilerAudioProcessor> processor;
    std::unique_ptr<AudioThreadWitness> audio;
    juce::Component window;
    std::unique_ptr<Editor> editor;
};

// A macro because GTEST_SKIP returns from the function it stands in; inside a helper it would
// leave the helper and let the test run on. It belongs at the top of a test body, before a
// ShownEditor is made.
#define SKIP_WITHOUT_DISPLAY()                                                                                         \
    if (! hasDisplay())                                                                                                \
    GTEST_SKIP() << "needs a display"

TEST (HeaderWindow, TheHeaderAtTheSmallestDefaultAndLargestSize)
{
    SKIP_WITHOUT_DISPLAY();
    ShownEditor shown;
    loadFromAPack (*shown.processor);
    shown.editor->header.profileInfo.updateInfo();

    // The three sizes share one ratio: 714 / 1200 is 0.595, and 800 * 0.595 gives 476, 1600 *
    // 0.595 gives 952.
    for (const auto& [width, height] : { std::pair { 800, 476 }, { 1200, 714 }, { 1600, 952 } })
    {
        shown.editor->setSize (width, height);
        // The resize has to reach the X window and be repainted before the screen is read, or the
        // picture shows the previous size.
        pump (150);
        auto& header = shown.editor->header;
        ASSERT_TRUE (header.isShowing());

        const auto image = shoot (header.getScreenBounds(), "header-" + juce::String (width));
        // The areas below are in the header's own coordinates and are used directly as pixel
        // positions. That works when one component unit is one pixel and the grab was not cut off
        // at the screen's edge, which these two lines establish.
        ASSERT_EQ (image.getWidth(), header.getWidth());
        ASSERT_EQ (image.getHeight(), header.getHeight());

        // Each button and the routing pill, and the two lines of what is loaded, are drawn where they sit.
        for (auto* part : std::initializer_list<juce::Component*> {
                 &header.undoButton, &header.redoButton, &header.saveButton, &header.settingsButton,
                 &header.routingButton, &header.profileInfo.firstLine, &header.profileInfo.secondLine,
                 &header.profileInfo.nextButton })
        {
            const auto area = header.getLocalArea (part, part->getLocalBounds());
            // More than a fiftieth of the area has to stand out: for a part of 40 by 40, more than
            // 32 of its 1600 pixels. A part that was laid out but left blank fails here.
            EXPECT_GT (countPixelsUnlikeFirst (image, area), area.getWidth() * area.getHeight() / 50)
                << width << " " << part->getName() << " " << area.toString();
        }

        EXPECT_EQ (header.routingLabel.getText(), "Stereo");
        EXPECT_TRUE (header.getLocalBounds().contains (
            header.getLocalArea (&header.routingLabel, header.routingLabel.getLocalBounds())))
            << "nothing is clipped at the edge";
    }

    EXPECT_GT (shown.audio->blocks(), 0) << "audio ran meanwhile";
}

TEST (HeaderWindow, TheSettingsPopupOpensCentredOverTheEditorAndAClickOutsideClosesIt)
{
    SKIP_WITHOUT_DISPLAY();

    for (const auto& [width, height] : { std::pair { 800, 476 }, { 1200, 714 }, { 1600, 952 } })
    {
        ShownEditor shown;
        auto& editor = *shown.editor;
        editor.setSize (width, height);
        pump (100);
        auto& popup = editor.header.settingsPopup;

        // With the assistant open, the button still opens the popup and closes the assistant.
        editor.mixAssistantPopup.setVisible (true);
        // triggerClick posts the click instead of running it, so its effect is seen after the pump
        // that follows.
        editor.header.settingsButton.triggerClick();
        pump();
        EXPECT_FALSE (editor.mixAssistantPopup.isVisible());
        ASSERT_TRUE (popup.isShowing()) << width;
        popup.mCloseButton.triggerClick();
        pump();
        ASSERT_FALSE (popup.isVisible()) << width << ": the close button closes it";

        // Clicked with the X pointer.
        clickAt (screenCentreOf (editor.header.settingsButton));

        ASSERT_TRUE (popup.isShowing()) << width;
        EXPECT_EQ (popup.getParentComponent(), &editor);
        EXPECT_NEAR (popup.getBounds().getCentreX(), width / 2, 2);
        EXPECT_NEAR (popup.getBounds().getCentreY(), height / 2, 2);
        // The popup measures 502 by 492 at an editor width of 1600 and scales with the width:
        // about 376 by 369 at 1200 and 251 by 246 at 800. The tolerance of one takes up the
        // rounding.
        EXPECT_NEAR (popup.getWidth(), 502.0 * width / 1600.0, 1.0);
        EXPECT_NEAR (popup.getHeight(), 492.0 * width / 1600.0, 1.0);
        // Being modal is what brings a click elsewhere in the editor to the popup's attention,
        // which the last step of this test relies on.
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), &popup);
        // Called directly so that the button's state is up to date now and does not depend on when
        // the header's next tick falls.
        editor.header.refreshState();
        EXPECT_TRUE (editor.header.settingsButton.getToggleState()) << "lit while the popup shows";

        const auto image = shoot (editor.getScreenBounds(), "settings-popup-" + juce::String (width));
        // The popup is a child of the editor, so its bounds are already positions in the picture
        // of the editor.
        const auto popupArea = popup.getBounds();
        EXPECT_GT (countPixelsUnlikeFirst (image, popupArea), popupArea.getWidth() * popupArea.getHeight() / 20);

        for (auto* child :
             std::initializer_list<juce::Component*> { &popup.title, &popup.noteLabels[0], &popup.boxes[6],
                                                       popup.userManualButton.get(), &popup.mCloseButton })
            EXPECT_TRUE (popup.getLocalBounds().contains (popup.getLocalArea (child, child->getLocalBounds())))
                << width << ": inside the popup";

        // The text of this box follows the size the editor was given through setSize, not a choice
        // made in the popup.
        EXPECT_EQ (popup.boxes[6].getText(), width == 800 ? "Small" : (width == 1200 ? "Medium" : "Large"));

        // A point 10 in from the left and 30 up from the bottom. At 800 by 476 that is (10, 446),
        // while the centred popup, about 251 wide, begins near x = 274.
        clickAt (editor.getScreenBounds().getTopLeft() + juce::Point<int> (10, height - 30));
        pump();
        EXPECT_FALSE (popup.isVisible()) << width << ": a click outside closes it";
        editor.header.refreshState();
        EXPECT_FALSE (editor.header.settingsButton.getToggleState());
    }
}

TEST (HeaderWindow, TheSaveMenuOpensUnderTheSaveButton)
{
    SKIP_WITHOUT_DISPLAY();
    ShownEditor shown;
    auto& editor = *shown.editor;
    auto& desktop = juce::Desktop::getInstance();
    // The search below starts at this count, so windows that were on the desktop before the click
    // are not taken for the menu.
    const auto before = desktop.getNumComponents();

    clickAt (screenCentreOf (editor.header.saveButton));
    pump (200);

    juce::Component* menu = nullptr;

    for (int i = before; i < desktop.getNumComponents(); ++i)
        if (desktop.getComponent (i)->isShowing())
            menu = desktop.getComponent (i);

    ASSERT_NE (menu, nullptr) << "the menu is up";
    // The menu is a window of its own and may reach past the editor, so the picture covers the
    // union of both.
    const auto image = shoot (editor.getScreenBounds().getUnion (menu->getScreenBounds()), "save-menu");
    // Screen position to picture position: the union's top-left is subtracted. With the editor at
    // (100, 50) and a menu at (980, 90), the menu sits at (880, 40) in the picture.
    const auto menuArea =
        menu->getScreenBounds() - editor.getScreenBounds().getUnion (menu->getScreenBounds()).getPosition();
    EXPECT_GT (countPixelsUnlikeFirst (image, menuArea), 50);
    EXPECT_GT (menu->getHeight(), 3 * 16) << "three items";

    // The menu is closed while the editor under it still exists, before the fixture is torn down.
    juce::PopupMenu::dismissAllActiveMenus();
    pump();
}

/** The pop-up menu window a click opened, once it shows; null when none came up. */
juce::Component* openedMenu()
{
    juce::Component* menu = nullptr;
    // Up to 100 rounds of 20 ms, so about two seconds. A fixed wait would either be too short on a
    // slow display or hold up each case.
    for (int i = 0; i < 100 && menu == nullptr; ++i)
    {
        pump (20);
        // A pop-up menu's window is modal while it is open, which is how it is found. Another
        // modal component on show would be returned just the same, so call this with nothing else
        // open.
        if (auto* modal = juce::Component::getCurrentlyModalComponent(); modal != nullptr && modal->isShowing())
            menu = modal;
    }
    pump (300); // the menu's window is drawn
    return menu;
}

/** The menu's item that shows the text, found by what it tells accessibility clients; null without one. */
juce::Component* menuItem (juce::Component& menu, const juce::String& text)
{
    // Searches depth first, since the items sit below the menu window in nested components. A
    // component without a handler is passed over, but its children are still searched. The title
    // has to match in full, so "Mono" does not find "Mono/Stereo".
    for (auto* child : menu.getChildren())
    {
        if (auto* handler = child->getAccessibilityHandler(); handler != nullptr && handler->getTitle() == text)
            return child;
        if (auto* item = menuItem (*child, text))
            return item;
    }
    return nullptr;
}

TEST (HeaderWindow, TheRoutingMenuOpensAsAWindowOfItsOwnWhollyOnTheScreen)
{
    SKIP_WITHOUT_DISPLAY();
    const auto screen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay()->userArea;

    // The editor at the screen's top-left, as one window manager places a new window, and against its right edge,
    // as another may.
    for (const bool atRightEdge : { false, true })
        for (const auto& [width, height] : { std::pair { 800, 476 }, { 1200, 714 }, { 1600, 952 } })
        {
            SCOPED_TRACE (juce::String (width) + (atRightEdge ? " at the right edge" : " at the left"));
            ShownEditor shown;
            auto& editor = *shown.editor;
            editor.setSize (width, height);
            if (atRightEdge)
            {
                // The window spans the screen, whatever a window manager makes of a request to move it, and the
                // editor stands against the window's right edge inside it.
                shown.window.setBounds (screen);
                pump (300);
                // The first move is in the window's coordinates and assumes the window really
                // fills the screen area.
                editor.setTopLeftPosition (shown.window.getWidth() - width, 0);
                pump (300);
                // The second move corrects for where the window ended up. If the editor's right
                // edge landed at 1944 on a screen ending at 1920, its x changes by 1920 - 1944 =
                // -24.
                editor.setTopLeftPosition (editor.getX() + screen.getRight() - editor.getScreenBounds().getRight(), 0);
                pump (300);
                // Without this the case could pass with the editor some way from the edge, where
                // the menu has room and nothing is tested.
                ASSERT_EQ (editor.getScreenBounds().getRight(), screen.getRight());
            }

            clickAt (screenCentreOf (editor.header.routingButton));
            auto* menu = openedMenu();
            ASSERT_NE (menu, nullptr) << "the routing menu is up";
            EXPECT_TRUE (menu->isOnDesktop()) << "a window of its own";
            EXPECT_FALSE (editor.isParentOf (menu));
            EXPECT_TRUE (screen.contains (menu->getScreenBounds())) << menu->getScreenBounds().toString();
            EXPECT_TRUE (menu->getScreenBounds().getCentreY() > editor.header.routingButton.getScreenY())
                << "under the routing control";

            const auto image = shoot (menu->getScreenBounds(),
                                      "routing-menu-" + juce::String (width) + (atRightEdge ? "-right-edge" : ""));
            for (const auto* text : { "Mono", "Mono/Stereo", "Stereo" })
            {
                SCOPED_TRACE (text);
                auto* item = menuItem (*menu, text);
                ASSERT_NE (item, nullptr);
                // The picture was taken over exactly the menu's bounds, so an area in the menu's
                // coordinates is also the place of the item in the picture.
                const auto itemArea = menu->getLocalArea (item, item->getLocalBounds());
                EXPECT_TRUE (menu->getLocalBounds().contains (itemArea));

                // The text as the menu's look draws it into a row of the item's height (less its one-pixel inset)
                // with room to spare: a text cut short or squeezed to fit is narrower on the screen.
                auto font = editor.getLookAndFeel().getPopupMenuFont();
                // The font is limited to what fits the row: a row 22 high leaves 20, and 20 / 1.3
                // is about 15.4. Measuring with a larger font would make the reference wider than
                // the menu's own text.
                font.setHeight (juce::jmin (font.getHeight(), (float) (itemArea.getHeight() - 2) / 1.3f));
                // Four times the item's width, cleared to black, so the reference text cannot run
                // out of room.
                juce::Image roomy (juce::Image::RGB, itemArea.getWidth() * 4, itemArea.getHeight(), true);
                {
                    juce::Graphics g (roomy);
                    g.setColour (juce::Colours::white);
                    g.setFont (font);
                    g.drawText (text, roomy.getBounds().withTrimmedLeft (2), juce::Justification::centredLeft, false);
                }

                // Returns the smallest rectangle around the text pixels, or an empty one when
                // there are none. The brightness is compared with the row's own ground, so the
                // same lambda serves the menu's colours and the black reference picture.
                const auto ink = [] (const juce::Image& image, juce::Rectangle<int> area, int tickColumn)
                {
                    // Text pixels: far brighter than the row's own colour near its right end; the menu's outline
                    // in the last two columns is no text.
                    juce::Rectangle<int> found;
                    const auto ground = image.getPixelAt (area.getRight() - 4, area.getCentreY()).getBrightness();
                    for (int y = area.getY(); y < area.getBottom(); ++y)
                        for (int x = area.getX() + tickColumn; x < area.getRight() - 2; ++x)
                            if (image.getPixelAt (x, y).getBrightness() > ground + 0.35f)
                                found = found.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1)
                                                        : found.getUnion ({ x, y, 1, 1 });
                    return found;
                };
                // The skipped columns are as wide as the row is high, which keeps the tick beside
                // the chosen item out of the measurement. The reference has no tick, so it is
                // measured from column 0.
                const auto shownInk = ink (image, itemArea, itemArea.getHeight());
                const auto roomyInk = ink (roomy, roomy.getBounds(), 0);
                // A tenth less is allowed for differences in drawing: a reference 50 wide asks for
                // at least 45 on the screen.
                EXPECT_GE (shownInk.getWidth(), roomyInk.getWidth() * 9 / 10)
                    << "the whole text: " << shownInk.toString() << " against " << roomyInk.toString() << " item "
                    << itemArea.toString() << " image " << image.getBounds().toString();
                // Ink that reaches the last few columns would mean the text ran to the row's edge,
                // even if it was wide enough to pass the check above.
                EXPECT_LT (shownInk.getRight(), itemArea.getRight() - 4) << "a margin after the text";
            }

            juce::PopupMenu::dismissAllActiveMenus();
            pump();
        }
}

void storeAndLoadAUserPreset (KestruneProfilerAudioProcessor& processor, Editor& editor)
{
    Sorvik::Program program ("Lead Vocal", processor.getPrototypeProgram());
    program.setBank ("Vocals");
    program.setMetadataValue ("CaptraPresetType", "UserPreset");
    // savePreset answers with an error text, and an empty one means the preset was written.
    ASSERT_EQ (processor.getProgramBankStore()
                   .getFamily (ProgramBankManagerStore::userPresets)
                   .savePreset (program, "Vocals", "Lead Vocal", true, true, true),
               "");
    editor.loadPreset (*findPresetTypeFolder (UserPresetType), "Vocals", "Lead Vocal", false);
    pump();
}

juce::AlertWindow* openAlert (Editor&)
{
    // Null both when nothing is modal and when the modal component is something else, such as the
    // settings popup, so the tests can use it to ask whether an alert is open.
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

TEST (HeaderWindow, TheReplaceQuestionAnswersWithItsKeysAndButtons)
{
    SKIP_WITHOUT_DISPLAY();
    struct Case
    {
        const char* answer; // a key or a button's text
        bool savedOver;     // the stored copy now holds the changed value
        const char* next;   // the question left open afterwards, empty for none
    };

    const Case cases[] = {
        { "Escape", false, "" },
        { "Return", true, "" },
        { "Save As New Preset", false, "Add new preset" },
        { "Cancel", false, "" },
    };

    for (const auto& c : cases)
    {
        ShownEditor shown;
        auto& editor = *shown.editor;
        storeAndLoadAUserPreset (*shown.processor, editor);
        // Read after loading, so the expectations do not depend on what an earlier case left in
        // the scratch home, which the cases share.
        const auto storedValue = shown.processor->getCurrentProgramObject().getParameter (3)->value;
        // Picks a value clearly apart from the stored one: 0.2 becomes 0.75 and 0.5 becomes 0.25.
        // The two are at least 0.25 apart for a value from 0 to 1, so saved and unsaved cannot be
        // confused.
        const auto changedValue = storedValue < 0.5f ? 0.75f : 0.25f;
        shown.processor->setParameterValue (3, changedValue);
        // The question is about replacing a changed preset, so the change must have registered
        // before the save is chosen.
        ASSERT_TRUE (shown.processor->getCurrentProgramObject().isModified());

        // Goes in where a choice from the save menu would arrive, so the menu itself need not be
        // opened here.
        editor.header.saveMenuItemChosen (HeaderComponent::saveItem, HeaderComponent::SaveMode::preset);
        pump();
        auto* question = openAlert (editor);
        ASSERT_NE (question, nullptr);
        EXPECT_EQ (question->getName(), "Save");
        EXPECT_EQ (question->getParentComponent(), &editor) << "inside the plug-in's window";
        EXPECT_EQ (question->getNumButtons(), 3);

        if (std::string (c.answer) == "Escape" || std::string (c.answer) == "Return")
        {
            shoot (editor.getScreenBounds(), "replace-question");
            const auto key = std::string (c.answer) == "Escape" ? juce::KeyPress::escapeKey : juce::KeyPress::returnKey;
            // The key is given to the window's peer directly, so the result does not depend on the
            // window manager having given the window the keyboard focus.
            editor.getPeer()->handleKeyPress (juce::KeyPress (key));
        }
        else
        {
            for (int i = 0; i < question->getNumChildComponents(); ++i)
                if (auto* button = dynamic_cast<juce::Button*> (question->getChildComponent (i));
                    button != nullptr && button->getButtonText() == c.answer)
                    clickAt (screenCentreOf (*button));
        }

        pump();
        auto* next = openAlert (editor);
        EXPECT_NE (next, question) << c.answer << ": closed";
        // With no follow-up the name is taken as an empty string, which matches the empty text in
        // the table.
        EXPECT_EQ (next != nullptr ? next->getName() : juce::String(), c.next)
            << c.answer << (next != nullptr ? ": " + next->getDescription() : juce::String());

        if (next != nullptr)
        {
            EXPECT_EQ (next->getTextEditorContents ("PresetName"), "New Preset") << c.answer;
            // Ends the follow-up question with result 0, so it is not left modal when this case's
            // editor is destroyed.
            next->exitModalState (0);
            pump();
        }

        // Read back from disk: the stored copy, not the live program.
        const auto& store = shown.processor->getProgramBankStore().getFamily (ProgramBankManagerStore::userPresets);
        // A second manager over the same folder has to read the files itself, so a value changed
        // just in the processor's memory does not show up here.
        ProgramBankManager reread (store.getAcceptedPresetType(), store.getRootFolder());
        reread.readFolders();
        const auto written = reread.findProgram ("Vocals", "Lead Vocal");
        ASSERT_NE (written, nullptr) << c.answer;
        EXPECT_FLOAT_EQ (written->getParameter (3)->value, c.savedOver ? changedValue : storedValue) << c.answer;
        // Saving over the stored copy is what clears the modified flag. Escape, Cancel and the
        // abandoned new preset leave the change in the live program, still marked as unsaved.
        EXPECT_EQ (shown.processor->getCurrentProgramObject().isModified(), ! c.savedOver) << c.answer;
    }
}

TEST (HeaderWindow, ClosingTheEditorUnderAnOpenQuestionLeavesNothingBehind)
{
    SKIP_WITHOUT_DISPLAY();
    ShownEditor shown;
    storeAndLoadAUserPreset (*shown.processor, *shown.editor);
    shown.editor->header.saveMenuItemChosen (HeaderComponent::saveItem, HeaderComponent::SaveMode::preset);
    pump();
    // A SafePointer turns null when its component is deleted, so it can be checked after the
    // editor has gone, where a plain pointer would dangle.
    juce::Component::SafePointer<juce::Component> question (openAlert (*shown.editor));
    ASSERT_NE (question, nullptr);

    // The fixture's destructor resets this pointer again later, which does nothing on an empty
    // one.
    shown.editor.reset();
    pump();
    EXPECT_EQ (question, nullptr) << "the question went with the editor";
    EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr);
}

TEST (HeaderWindow, TheUserManualOpensInTheViewerOrTheErrorAlertShows)
{
    SKIP_WITHOUT_DISPLAY();

    // The manual's folder and a stand-in viewer that notes what it was given, both in a scratch folder.
    const auto scratch = juce::File::getSpecialLocation (juce::File::tempDirectory)
                             .getNonexistentChildFile ("kestrune-manual-test", {}, false);
    scratch.getChildFile ("bin").createDirectory();
    ::setenv ("XDG_DATA_HOME", scratch.getChildFile ("data").getFullPathName().toRawUTF8(), 1);
    const auto viewerLog = scratch.getChildFile ("viewer.log");
    const auto viewer = scratch.getChildFile ("bin/xdg-open");
    // The script writes each argument on a line of its own. The manual's path contains spaces, so
    // a path split into several arguments would give several lines. The line ending is set to a
    // plain newline because a carriage return after "/bin/sh" would break the first line.
    viewer.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > '" + viewerLog.getFullPathName() + "'\n", false, false,
                            "\n");
    // A file written as text has no execute permission, and the search through PATH passes over
    // files that cannot be run.
    viewer.setExecutePermission (true);
    // Kept to be put back at the end, since the environment is shared with the tests that follow
    // in this process. The scratch bin folder goes in front so its xdg-open is found before a
    // system one.
    const auto path = juce::SystemStats::getEnvironmentVariable ("PATH", {});
    ::setenv ("PATH", (scratch.getChildFile ("bin").getFullPathName() + ":" + path).toRawUTF8(), 1);

    const auto& manual = PluginSettingsComponent::getUserManualFile();
    // Checked before the loop, which deletes this file: were the path to lie outside the scratch
    // folder, the test would stop here instead of removing a manual installed for the user.
    ASSERT_TRUE (scratch.isAChildOf (juce::File ("/tmp")) && manual.isAChildOf (scratch)) << manual.getFullPathName();
    EXPECT_TRUE (manual.getFullPathName().endsWith ("data/ORV/Kestrune/Manual/ORV Kestrune User Manual.pdf"));

    for (const bool present : { false, true })
    {
        ShownEditor shown;
        auto& popup = shown.editor->header.settingsPopup;
        // Both rounds start without a manual and without a log, so a log found later was written
        // in this round.
        manual.deleteFile();
        viewerLog.deleteFile();

        if (present)
        {
            // create also makes the missing parent folders, which the data folder does not have
            // yet.
            manual.create();
            manual.replaceWithText ("%PDF-1.4\n");
        }

        popup.openUserManual();
        pump();
        auto* alert = openAlert (*shown.editor);

        if (present)
        {
            EXPECT_EQ (alert, nullptr) << "no alert when the manual opens";
            ASSERT_NE (popup.viewerProcess, nullptr);
            // The viewer runs as a separate process, so the log is read after it has ended; ten
            // seconds is the limit, not the usual wait.
            popup.viewerProcess->waitForProcessToFinish (10000);
            EXPECT_EQ (viewerLog.loadFileAsString(), manual.getFullPathName() + "\n") << "the path, as one argument";
        }
        else
        {
            ASSERT_NE (alert, nullptr);
            EXPECT_EQ (alert->getName(), "Error");
            EXPECT_EQ (alert->getParentComponent(), shown.editor.get());
            shoot (shown.editor->getScreenBounds(), "manual-error");
            EXPECT_FALSE (viewerLog.exists()) << "no viewer for a missing manual";
            shown.editor->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
            pump();
            EXPECT_EQ (openAlert (*shown.editor), nullptr);
        }
    }

    ::setenv ("PATH", path.toRawUTF8(), 1);
    scratch.deleteRecursively();
}

/** Pumps the message loop until the condition holds, for at most about two seconds. */
bool pumpUntil (const std::function<bool()>& condition)
{
    // The condition is tested before the first pump, so one that already holds costs no time. It
    // is evaluated again for the return value, so it must be free of side effects.
    for (int i = 0; i < 100 && ! condition(); ++i)
        pump (20);

    return condition();
}

TEST (HeaderWindow, TheAccountRowShowsWhoIsSignedInAtTheSmallestDefaultAndLargestSize)
{
    SKIP_WITHOUT_DISPLAY();

    for (const auto& [width, height] : { std::pair { 800, 476 }, { 1200, 714 }, { 1600, 952 } })
    {
        FakeAccountService account; // outlives the editor, as the product's service does
        ShownEditor shown;
        auto& editor = *shown.editor;
        editor.setSize (width, height);
        auto& popup = editor.header.settingsPopup;
        // Set before the popup opens, so the row shows the fake account from the start.
        popup.setAccountService (account);
        clickAt (screenCentreOf (editor.header.settingsButton));
        ASSERT_TRUE (popup.isShowing()) << width;

        // Each state is set from another thread, as a sign-in elsewhere would be, and shows on the header's
        // ticks while the popup is up.
        const std::pair<const char*, const char*> states[] = {
            { "", "Not signed in" }, { "mira.holt@example.com", "Signed in as mira.holt@example.com" }
        };

        for (const auto& [identifier, status] : states)
        {
            // join returns once the change is made, so the wait below is for the popup to notice
            // it and not for the thread to run.
            std::thread ([&account, id = identifier] { account.setAccountIdentifier (id); }).join();
            ASSERT_TRUE (pumpUntil ([&] { return popup.accountStatus.getText() == status; }))
                << width << ": " << popup.accountStatus.getText();
            EXPECT_EQ (popup.accountButton.getButtonText(), *identifier == 0 ? "Sign in" : "Sign out");
            EXPECT_TRUE (popup.accountButton.isEnabled());
            pump (150); // the repaint reaches the screen

            const auto image =
                shoot (popup.getScreenBounds(),
                       juce::String ("settings-account-") + (*identifier == 0 ? "out-" : "in-") + juce::String (width));
            // The same condition as for the header: one component unit to a pixel, so that the
            // areas below can index the picture.
            ASSERT_EQ (image.getWidth(), popup.getWidth());

            // Caption, button and status sit inside the popup, clear of each other and of the rows around them.
            const std::initializer_list<juce::Component*> row { &popup.accountCaption, &popup.accountButton,
                                                                &popup.accountStatus };
            for (auto* part : row)
            {
                const auto area = popup.getLocalArea (part, part->getLocalBounds());
                EXPECT_TRUE (popup.getLocalBounds().contains (area)) << width << " " << area.toString();
                EXPECT_GT (countPixelsUnlikeFirst (image, area), area.getWidth() * area.getHeight() / 30)
                    << width << " " << part->getName() << " " << area.toString();

                // These are the neighbours the row could run into: the last note and box above or
                // beside it, and the manual's button.
                for (auto* other : std::initializer_list<juce::Component*> { &popup.noteLabels[5], &popup.boxes[5],
                                                                             popup.userManualButton.get() })
                    EXPECT_FALSE (area.intersects (popup.getLocalArea (other, other->getLocalBounds()))) << width;
            }

            EXPECT_FALSE (popup.accountStatus.getBounds().intersects (popup.accountButton.getBounds()));
        }

        popup.mCloseButton.triggerClick();
        pump();
    }
}

TEST (HeaderWindow, TheAccountButtonSignsInAndOutOnAThreadOfItsOwn)
{
    SKIP_WITHOUT_DISPLAY();

    struct Case
    {
        const char* signedInAs;
        // A case with a value signs in with that scripted result; one without signs out, and its
        // statusWhileRunning stays null because it is not read.
        std::optional<FakeAccountService::SignInResult> signIn;
        const char* statusWhileRunning;
        const char* statusAfter;
        const char* alertText; // empty: no alert
    };

    const Case cases[] = {
        { "", FakeAccountService::SignInResult { "", "mira.holt" }, "Signing in through your web browser...",
          "Signed in as mira.holt", "" },
        { "", FakeAccountService::SignInResult { "The sign-in was cancelled in the browser.", "" },
          "Signing in through your web browser...", "Not signed in", "The sign-in was cancelled in the browser." },
        { "mira.holt", std::nullopt, nullptr, "Not signed in", "" },
    };

    for (const auto& c : cases)
    {
        FakeAccountService account;
        account.setAccountIdentifier (c.signedInAs);
        ShownEditor shown;
        auto& editor = *shown.editor;
        auto& popup = editor.header.settingsPopup;
        popup.setAccountService (account);
        clickAt (screenCentreOf (editor.header.settingsButton));
        ASSERT_TRUE (popup.isShowing());

        if (c.signIn.has_value())
        {
            // Script and hold are in place before the click, so the sign-in's thread cannot finish
            // before the state in between has been looked at.
            account.scriptSignIn (*c.signIn);
            account.holdSignIn();
        }

        clickAt (screenCentreOf (popup.accountButton));

        if (c.signIn.has_value())
        {
            // The message thread goes on while the sign-in waits; the button cannot start a second one.
            ASSERT_TRUE (pumpUntil ([&] { return account.signInsWaiting() == 1; })) << c.statusAfter;
            EXPECT_EQ (popup.accountStatus.getText(), c.statusWhileRunning);
            EXPECT_EQ (popup.accountButton.getButtonText(), "Sign in");
            EXPECT_FALSE (popup.accountButton.isEnabled());
            pump (300);
            EXPECT_EQ (popup.accountStatus.getText(), c.statusWhileRunning) << "ticks keep the action on show";
            // Calls the handler past the disabled button. The count staying at 1 shows that the
            // handler itself turns down a second sign-in while one is running.
            popup.accountButtonClicked();
            EXPECT_EQ (account.signInCalls(), 1);
            account.releaseSignIn();
        }

        // The button coming back is the sign that the action has ended and its result has reached
        // the message thread.
        ASSERT_TRUE (pumpUntil ([&] { return popup.accountButton.isEnabled(); })) << c.statusAfter;
        EXPECT_EQ (popup.accountStatus.getText(), c.statusAfter);
        // The first letter tells the two outcomes apart: "Signed in as ..." starts with S, "Not
        // signed in" with N.
        EXPECT_EQ (popup.accountButton.getButtonText(), *c.statusAfter == 'S' ? "Sign out" : "Sign in");
        EXPECT_EQ (account.signInCalls(), c.signIn.has_value() ? 1 : 0);
        EXPECT_EQ (account.signOutCalls(), c.signIn.has_value() ? 0 : 1);
        // The test body runs on the message thread, so its own id is the one the account action
        // must not have.
        EXPECT_NE (account.lastAccountActionThread(), std::this_thread::get_id()) << "never on the message thread";

        auto* alert = openAlert (editor);

        if (*c.alertText == 0)
        {
            EXPECT_EQ (alert, nullptr);
            continue;
        }

        ASSERT_NE (alert, nullptr);
        EXPECT_EQ (alert->getName(), "Error");
        EXPECT_EQ (alert->getParentComponent(), &editor);
        EXPECT_EQ (alert->getNumButtons(), 1);
        const auto image = shoot (editor.getScreenBounds(), "settings-account-error");
        // The alert is a child of the editor, as checked above, so its bounds are positions in
        // this picture.
        EXPECT_GT (countPixelsUnlikeFirst (image, alert->getBounds()), 100);
        editor.getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
        pump();
        // The settings popup may be modal again underneath; openAlert gives null for it, which
        // also counts as the alert being gone.
        EXPECT_NE (openAlert (editor), alert);
    }
}

TEST (HeaderWindow, ClosingTheEditorDuringASignInLeavesTheSignInToEndAlone)
{
    SKIP_WITHOUT_DISPLAY();
    // Kept to the end of the process: the abandoned thread may still be telling the listeners when the test
    // ends.
    static FakeAccountService account;
    account.scriptSignIn ({ "", "mira.holt" });
    account.holdSignIn();

    {
        ShownEditor shown;
        auto& popup = shown.editor->header.settingsPopup;
        popup.setAccountService (account);
        shown.editor->header.settingsButton.triggerClick();
        pump();
        popup.accountButton.triggerClick();
        // The sign-in must be waiting inside the service before the scope ends, or the editor
        // would close with nothing under way.
        ASSERT_TRUE (pumpUntil ([&] { return account.signInsWaiting() == 1; }));
    }

    // Released after the editor and its popup are destroyed, so the sign-in finishes with nobody
    // left to show its result.
    account.releaseSignIn();
    // The identifier appearing shows that the abandoned thread ran to its result instead of being
    // stopped along with the editor.
    ASSERT_TRUE (pumpUntil ([&] { return account.getAccountIdentifier() == "mira.holt"; }));
    pump (100); // the finished sign-in's message finds no popup and does nothing
    EXPECT_EQ (account.signInCalls(), 1);
}
} // namespace
