// The sidebar in a real window on the X display while audio runs: a module dragged from the selector with
// the X pointer lands where it is dropped, the assistant opens over the dimmed editor, the update popup
// shows each of its states, and "Capture My Gear" opens the capture wizard on a fresh instance (or says why it
// cannot). Screenshots at the smallest, default and largest size go to the build folder
// ("sidebar-screenshots") and are checked for size and drawn pixels. Skipped without a display.

#include "FakeExchangeService.h"
#include "ScreenImage.h"
#include "XDisplayAccess.h"
#include "editor/capture/CaptraComponent.h"
#include "editor/capture/CaptraComponentSetupScreen.h"
#include "editor/capture/CaptraComponentWelcomeScreen.h"
#include "kr_player/editor/AudioThreadWitness.h"
#include "kr_player/editor/EditorFixture.h"
#include "presets/KestruneProfilesManager.h"

#include <chrono>

namespace
{
using namespace kestrune::test;
using namespace std::chrono_literals;

// The variable is there so that the call runs before main, since an environment has to be
// registered before the tests start. GoogleTest takes ownership of the object, so nothing here
// deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new EditorEnvironment);

// Runs the message loop for the given time. The tests run on the message thread, so a plain sleep
// would hold up the repaints, timers and pointer events they are waiting for.
void pump (int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil (milliseconds);
}

juce::Image grab (juce::Rectangle<int> area)
{
    return grabScreenImage (area);
}

/** Pixels of the area that differ from its most common colour. */
int drawnPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    return countNonBackgroundPixels (image, area);
}

// The mean over the area, from 0 for black to 1 for white, in the image's own coordinates. An
// empty area gives 0, because the divisor is kept at 1 or more. Pixels outside the image count as
// black and pull the mean down.
float meanBrightness (const juce::Image& image, juce::Rectangle<int> area)
{
    double sum = 0.0;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            sum += image.getPixelAt (x, y).getPerceivedBrightness();
    return (float) (sum / juce::jmax (1, area.getWidth() * area.getHeight()));
}

juce::File shotFolder()
{
    // The folder stands beside the resource archives' folder, and creating it again when it is
    // there already does no harm.
    auto folder = juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getParentDirectory().getChildFile ("sidebar-screenshots");
    folder.createDirectory();
    return folder;
}

void save (const juce::Image& image, const juce::String& name)
{
    const auto file = shotFolder().getChildFile (name + ".png");
    // A JUCE file stream writes on at the end of an existing file, so without this the new picture
    // would land behind the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // A failed ASSERT leaves only this function; the test that called it goes on and is reported
    // as failed.
    ASSERT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)) << name;
}

// A prepared processor with audio running and its editor in a window of its own. The window is the
// first member and so is destroyed last, and the processor outlives the audio and the editor that
// use it.
struct WindowFixture
{
    explicit WindowFixture (const std::string& serviceUrl)
    {
        // Comes first, because the endpoints apply to instances made from here on and the editor
        // makes its first version check on its own.
        PluginVersionChecker::setEndpointsForNewInstances (loopbackEndpoints (serviceUrl));
        processor = makePreparedProcessor();
        // Noise, as a host's audio device would play it.
        audio = std::make_unique<AudioThreadWitness> (*processor, 512, 0.1f);
        // The editor is opened after the audio has been set up, as in a host that is already
        // playing.
        editor = openEditor (*processor);
        showInOwnWindow (window, *editor);
        // Gives the window time to appear and draw before the first click or screenshot.
        pump (1500);
    }

    ~WindowFixture()
    {
        // The window only refers to the editor, so the editor is taken out before it is destroyed.
        // Then the audio goes, while the processor it plays is still there.
        window.removeChildComponent (editor.get());
        editor.reset();
        audio.reset();
        window.removeFromDesktop();
        // Points later instances at the refusing service again, as the one used here may end with
        // its test.
        PluginVersionChecker::setEndpointsForNewInstances (
            loopbackEndpoints ("http://127.0.0.1:" + std::to_string (EditorEnvironment::refusingService->port())));
    }

    // The design is 1600 wide: an editor of 800 gives 0.5, one of 1200 gives 0.75.
    double scale() const
    {
        return editor->getWidth() / 1600.0;
    }
    /** A design point of the editor on the screen. */
    juce::Point<int> onScreen (int x, int y) const
    {
        // Fractions are cut off: design x 547 at a width of 1200 is 410.25, so 410 pixels from the
        // editor's left edge.
        return editor->getScreenPosition() + juce::Point<int> ((int) (x * scale()), (int) (y * scale()));
    }
    /** The centre of a sidebar entry on the screen. */
    juce::Point<int> entryCentre (SidebarComponent::Entry entry) const
    {
        // The entry's value serves as the pane's index, so the enum has to keep the order in which
        // the sidebar adds its panes.
        auto& holder = *editor->modulesComponent.sidebar.concertina.getHolder (entry);
        // Halfway down, but only a third of the way across the pane.
        return holder.getScreenBounds().getCentre().withX (holder.getScreenX() + holder.getWidth() / 3);
    }
    // Moves and presses the real pointer, so the click takes the way through the X server. The
    // wait lets it arrive and take effect before the caller looks at the result.
    void click (juce::Point<int> at)
    {
        XDisplayAccess::clickPointer (at.x, at.y);
        pump (400);
    }
    juce::Image shot()
    {
        // The editor's top left corner is the image's origin, so bounds relative to the editor can
        // be used on the picture as they are.
        return grab (editor->getScreenBounds());
    }

    juce::Component window;
    std::unique_ptr<KestruneProfilerAudioProcessor> processor;
    std::unique_ptr<AudioThreadWitness> audio;
    std::unique_ptr<KestruneProfilerAudioProcessorEditor> editor;
};

// The heights follow from 952 / 1600: 476, 714 and 952. The capture test tells its first round by
// the first entry's address.
const std::pair<const char*, int> sizes[] = { { "smallest", 800 }, { "default", 1200 }, { "largest", 1600 } };

TEST (SidebarWindow, AModuleDraggedFromTheSelectorWithThePointerLandsWhereItIsDropped)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    WindowFixture f ("http://127.0.0.1:" + std::to_string (EditorEnvironment::refusingService->port()));
    // Three modules stand in positions 1 to 3; 0 means that a module is not in the chain.
    setChainPositions (*f.processor, { 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
    pump (600);

    auto& list = f.editor->modulesComponent.sidebar.moduleSelector.viewportChild;
    // Taken from the list instead of fixed, so the test does not depend on which module comes
    // first. The checks make sure that there is one and that it is not in the chain yet.
    const auto type = list.getFirstVisibleModule();
    ASSERT_NE (type, ModuleDescriptions::noModule);
    ASSERT_EQ (f.processor->getModulePosition (type), 0);

    juce::ImageComponent* entry = nullptr;
    // The pictures carry their module type as a property, which is how the one to drag is found.
    for (auto& image : list.images)
        if ((int) image->getProperties()["moduleType"] == type)
            entry = image.get();
    ASSERT_NE (entry, nullptr);

    // From the picture to the middle of the strip's second slot (design x 202 + 230 * 1.5).
    const auto from = entry->getScreenBounds().getCentre();
    // The second slot runs from 202 + 230 = 432 to 662, and its middle is 547.
    const auto to = f.onScreen (202 + 345, 700);
    ASSERT_TRUE (XDisplayAccess::dragPointer (from.x, from.y, to.x, to.y, 80));
    pump (1500);

    // The new module takes position 2, where another one stood, and the last position goes from 3
    // to 4: the drop inserts and does not replace.
    EXPECT_EQ (f.processor->getModulePosition (type), 2) << chainPositions (*f.processor);
    EXPECT_EQ (f.processor->getLastModulePosition(), 4);
    // Brings the list up to date at once, so that the check does not depend on when it would do so
    // itself.
    list.refreshState();
    EXPECT_FALSE (entry->isVisible()) << "it left the selector";
    // Shows that audio blocks were processed while the window was in use.
    EXPECT_GT (f.audio->blocks(), 0);
}

TEST (SidebarWindow, TheSidebarAndTheAssistantOverTheDimmedEditorAtEverySize)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    WindowFixture f ("http://127.0.0.1:" + std::to_string (EditorEnvironment::refusingService->port()));

    for (const auto& [name, width] : sizes)
    {
        f.editor->setSize (width, width * 952 / 1600);
        pump (500);
        const auto s = f.scale();
        // Turns a rectangle of the 1600 x 952 design into pixels of the screenshot: { 10, 520,
        // 150, 22 } at half scale becomes { 5, 260, 75, 11 }.
        const auto scaled = [s] (juce::Rectangle<int> r)
        { return r.toDouble().transformedBy (juce::AffineTransform::scale ((float) s)).toNearestInt(); };

        // Taken before the assistant opens, as the bright picture that the dimmed one is compared
        // with.
        auto before = f.shot();
        ASSERT_TRUE (before.isValid());
        // Shows that one unit of the editor is one pixel of the picture, which the rectangles
        // below rely on.
        EXPECT_EQ (before.getWidth(), width);
        save (before.getClippedImage (scaled ({ 0, 0, 197, 952 })), juce::String ("sidebar-") + name);
        EXPECT_GT (drawnPixels (before, scaled ({ 0, 71, 197, 320 })), 200) << name << ": the entries";
        EXPECT_GT (drawnPixels (before, scaled ({ 0, 519, 197, 420 })), 200) << name << ": the selector";
        EXPECT_GT (drawnPixels (before, scaled ({ 10, 520, 150, 22 })), 20) << name << ": the search field";

        f.click (f.entryCentre (SidebarComponent::mixAssistant));
        ASSERT_TRUE (f.editor->mixAssistantPopup.isVisible()) << name;
        EXPECT_TRUE (f.editor->modalOverlay.isVisible());
        const auto assistant = f.shot();
        save (assistant, juce::String ("assistant-") + name);

        // The analyser's corner is dimmed by the overlay; the popup is drawn in the middle.
        const auto corner = scaled ({ 1400, 80, 180, 60 });
        // Black at alpha 102 leaves about 60 percent of the brightness, so the limit of 80 percent
        // has room to spare. The added 0.001 lets a corner pass that was black to begin with,
        // where 0 < 0 would fail.
        EXPECT_LT (meanBrightness (assistant, corner), meanBrightness (before, corner) * 0.8f + 0.001f) << name;
        EXPECT_GT (drawnPixels (assistant, f.editor->mixAssistantPopup.getBounds()), 100) << name;

        // Closed with the pointer, which also leaves the editor undimmed for the next size.
        f.click (f.editor->mixAssistantPopup.closeButton.getScreenBounds().getCentre());
        EXPECT_FALSE (f.editor->mixAssistantPopup.isVisible()) << name;
        EXPECT_FALSE (f.editor->modalOverlay.isVisible()) << name;
    }
}

TEST (SidebarWindow, TheUpdatePopupInEachOfItsStatesAtEverySize)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    const std::string changelog = R"({"lastUpdateSummary":"Captures train twice as fast.","content":"3.10.0"})";
    // The reply brings the popup into its state; the name only labels the messages and the
    // screenshots. The last reply has no version in it, which stands for a check that failed.
    const std::pair<const char*, std::string> states[] = {
        { "up-to-date", R"({"version":"3.1.1 2025.12"})" },
        { "update-available", R"({"version":"3.10.0 2026.02"})" },
        { "beta", R"({"version":"3.0.9"})" },
        { "connection-error", R"({})" },
    };

    // Declared before the fixture, so that it still answers while the editor is being closed.
    FakeExchangeService service;
    // The editor's own first check, then one per opening.
    service.answer ({ 200, R"({"version":"3.1.1 2025.12"})" });
    service.answer ({ 200, changelog });
    // Queued in the order in which the loops below open the popup, sizes outside and states
    // inside. Each check takes two answers, the version and then the changelog; one request more
    // or less would shift all the replies after it.
    for (int i = 0; i < (int) std::size (sizes); ++i)
        for (const auto& [state, reply] : states)
        {
            service.answer ({ 200, reply });
            service.answer ({ 200, changelog });
        }

    WindowFixture f (service.baseUrl());
    auto& view = *f.editor->updateView;

    for (const auto& [name, width] : sizes)
    {
        f.editor->setSize (width, width * 952 / 1600);
        pump (400);

        for (const auto& [state, reply] : states)
        {
            f.click (f.entryCentre (SidebarComponent::update));
            ASSERT_TRUE (view.isVisible()) << name << " " << state;
            const auto deadline = std::chrono::steady_clock::now() + 20s;
            // Waits for both, the bar being gone and the checker being idle, for at most 20
            // seconds. Pumping in between lets the result reach the popup.
            while ((view.progressBar.isVisible() || view.checker->isRefreshing())
                   && std::chrono::steady_clock::now() < deadline)
                pump (20);
            pump (300);

            const auto image = f.shot();
            save (image, juce::String ("update-") + state + "-" + name);
            const auto bounds = view.getBounds();
            // The width is cut to whole pixels: 530 * 0.75 = 397.5 gives 397.
            EXPECT_EQ (bounds.getWidth(), (int) (530 * f.scale())) << name << " " << state;
            EXPECT_EQ (bounds.getCentre().x, f.editor->getWidth() / 2) << name << " " << state;
            EXPECT_GT (drawnPixels (image, bounds.withHeight ((int) (56 * f.scale()))), 50)
                << name << " " << state << ": the title";
            // Trimming all but the last 64 design pixels from the top leaves the strip along the
            // popup's lower edge.
            EXPECT_GT (drawnPixels (image, bounds.withTrimmedTop (bounds.getHeight() - (int) (64 * f.scale()))), 50)
                << name << " " << state << ": the version labels";
            // The dimmer lies over the rest of the editor.
            const auto outside = juce::Rectangle<int> (0, 0, f.editor->getWidth(), bounds.getY());
            // There is no undimmed picture to compare with here, so the limit is a fixed one on
            // the scale from 0 to 1.
            EXPECT_LT (meanBrightness (image, outside), 0.12f) << name << " " << state;

            f.click (view.closeButton.getScreenBounds().getCentre());
            EXPECT_FALSE (view.isVisible()) << name << " " << state;
            // A popup that stayed modal while hidden would keep the next click from reaching the
            // sidebar.
            EXPECT_FALSE (view.isCurrentlyModal());
        }
    }

    // Two requests for the editor's own check and two for each of the 4 * 3 openings make 26. More
    // would mean a check nobody asked for, fewer a missing one.
    EXPECT_EQ (service.requests().size(), 2u + 2u * 4u * std::size (sizes));
}

/** The alert on top, if any. */
juce::AlertWindow* openAlert()
{
    // The cast gives null when nothing is modal and also when the modal component is something
    // other than an alert.
    return dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
}

bool readBool (const KestruneProfilerAudioProcessor& processor, const char* key)
{
    const auto& value = processor.getSessionMetadata (key);
    // The type is asked first, because get<bool> throws on a value of another type. Anything but a
    // boolean reads as false.
    return value.is_boolean() && value.get<bool>();
}

TEST (SidebarWindow, CaptureMyGearOpensTheWizardOnAFreshInstanceAndASecondClickClosesIt)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    WindowFixture f ("http://127.0.0.1:" + std::to_string (EditorEnvironment::refusingService->port()));
    ASSERT_TRUE (f.processor->getProfilesManager().captureConfigurationLoaded.load())
        << "the product's capture configuration is read when the plug-in starts";
    auto& wizard = f.editor->captraComponent;

    // The bindings refer into sizes, so the address of name tells the first round from the others.
    // With copies the comparison below would hold in the first round too. The editor stays the
    // same throughout, so the later rounds find the setup screen that the first one led to.
    for (const auto& [name, width] : sizes)
    {
        SCOPED_TRACE (name);
        f.editor->setSize (width, width * 952 / 1600);
        pump (400);

        f.click (f.entryCentre (SidebarComponent::captureMyGear));
        pump (300);
        ASSERT_TRUE (wizard.isShowing());
        // An alert here would mean that the capture configuration could not be read.
        EXPECT_EQ (openAlert(), nullptr);

        // Closed and opened again, the wizard is where the user left it.
        if (&name != &sizes[0].first)
        {
            EXPECT_TRUE (wizard.setupScreen().isShowing());
            save (f.shot(), juce::String ("capture-reopened-") + name);
            // Closes the wizard again, so that the next round's click opens it.
            f.click (f.entryCentre (SidebarComponent::captureMyGear));
            pump (300);
            EXPECT_FALSE (wizard.isVisible());
            continue;
        }

        auto& welcome = wizard.welcomeScreen();
        ASSERT_TRUE (welcome.isShowing());
        const auto opened = f.shot();
        save (opened, juce::String ("capture-welcome-") + name);
        // The button's bounds are relative to its own parent; getLocalArea turns them into the
        // editor's coordinates, which are those of the picture.
        EXPECT_GT (drawnPixels (opened, f.editor->getLocalArea (&welcome.mCompressorButton,
                                                                welcome.mCompressorButton.getLocalBounds())),
                   50);

        // A mode chosen with the pointer leads to its setup screen.
        f.click (welcome.mCompressorButton.getScreenBounds().getCentre());
        pump (200);
        EXPECT_TRUE (wizard.setupScreen().isShowing());
        EXPECT_EQ (f.processor->tracingManager.mMode, 1);
        save (f.shot(), juce::String ("capture-setup-") + name);

        f.click (f.entryCentre (SidebarComponent::captureMyGear));
        pump (300);
        EXPECT_FALSE (wizard.isVisible()) << "the second click closes it";
        // The session's own record has to say closed as well, not only the component.
        EXPECT_FALSE (readBool (*f.processor, "ShowCaptraView"));
    }
}

TEST (SidebarWindow, AnUnreadableCaptureConfigurationIsSaidInAnAlertAndNothingElseChanges)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    WindowFixture f ("http://127.0.0.1:" + std::to_string (EditorEnvironment::refusingService->port()));
    auto& profiles = f.processor->getProfilesManager();
    // Keeps a complete copy of the settings, which is put back at the end of the test.
    const auto readable = nlohmann::json { { "StaticCurveDataProps", profiles.getStaticCurveDataProps() } };
    auto props = readable["StaticCurveDataProps"];
    // Only the copy in props loses the setting; readable keeps it.
    props.erase ("min_time_per_level");
    profiles.setProductProfile ({ { "StaticCurveDataProps", props } });
    ASSERT_FALSE (profiles.captureConfigurationLoaded.load());

    // Opened beforehand so that the test can see whether the failed attempt closes it.
    f.editor->packBrowser.setVisible (true);
    pump (200);
    f.click (f.entryCentre (SidebarComponent::captureMyGear));
    pump (300);

    auto* alert = openAlert();
    // Has to stop the test here, since the lines below use the pointer.
    ASSERT_NE (alert, nullptr);
    EXPECT_EQ (alert->getName(), "Error");
    EXPECT_EQ (alert->getNumButtons(), 1);
    EXPECT_NE (profiles.getCaptureConfigurationError().find ("min_time_per_level"), std::string::npos)
        << "the alert says which setting is missing";
    EXPECT_EQ (alert->getParentComponent(), f.editor.get()) << "inside the plug-in's window";
    const auto shown = f.shot();
    save (shown, "capture-configuration-alert");
    EXPECT_GT (drawnPixels (shown, alert->getBounds()), 100) << "the alert is drawn";

    // Return goes to the editor's own window, which is enough because the alert is a child inside
    // it. The alert is deleted or hidden by the loop that follows, so its pointer is not used
    // again.
    f.editor->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::returnKey));
    pump (200);
    EXPECT_EQ (openAlert(), nullptr);
    EXPECT_FALSE (readBool (*f.processor, "ShowCaptraView"));
    EXPECT_FALSE (f.editor->captraComponent.isVisible());
    EXPECT_TRUE (f.editor->packBrowser.isVisible()) << "the open browser stays";

    // Read again, the configuration opens the wizard.
    profiles.setProductProfile (readable);
    // The same click that raised the alert now opens the wizard, without a new editor or
    // processor.
    f.click (f.entryCentre (SidebarComponent::captureMyGear));
    pump (300);
    EXPECT_TRUE (f.editor->captraComponent.isShowing());
    f.click (f.entryCentre (SidebarComponent::captureMyGear));
    pump (300);
}

TEST (SidebarWindow, ScrolledModulePicturesEndAtTheSearchFieldsLowerEdge)
{
    if (! hasDisplay())
        GTEST_SKIP() << "needs a display";

    WindowFixture f ("http://127.0.0.1:" + std::to_string (EditorEnvironment::refusingService->port()));
    auto& selector = f.editor->modulesComponent.sidebar.moduleSelector;

    for (const auto& [name, width] : sizes)
    {
        SCOPED_TRACE (name);
        f.editor->setSize (width, width * 952 / 1600);
        pump (500);
        selector.viewport.setViewPosition (0, 0);
        // The user scrolls without typing: no caret blinks in the field between the two pictures.
        selector.searchBox.giveAwayKeyboardFocus();
        pump (200);

        // The band the search field stands in, across the selector's width: the field and what lies round it.
        const auto field = selector.searchBox.getScreenBounds();
        // From the selector's top to 4 design pixels below the field, in screen coordinates. At
        // the smallest size that margin is 2 pixels.
        const auto band = juce::Rectangle<int>::leftTopRightBottom (selector.getScreenX(), selector.getScreenY(),
                                                                    selector.getScreenBounds().getRight(),
                                                                    field.getBottom() + (int) (4 * f.scale()));
        const auto unscrolled = grab (band);

        // The wheel scrolls the pictures up, as the user turns it over the list.
        const auto overList = selector.viewport.getScreenBounds().getCentre();
        // Under X a turn of the wheel is a press and release of a button, and button 5 scrolls
        // down. The short wait lets each turn be handled before the next.
        for (int turn = 0; turn < 3; ++turn)
        {
            XDisplayAccess::setButton (overList.x, overList.y, true, 5);
            XDisplayAccess::setButton (overList.x, overList.y, false, 5);
            pump (80);
        }
        pump (300);
        // Without this check a list that did not move would leave the band unchanged, and the
        // comparison below would prove nothing.
        ASSERT_GT (selector.viewport.getViewPositionY(), 0) << "the list scrolled";

        const auto scrolled = grab (band);
        save (grab (selector.getScreenBounds()), juce::String ("selector-scrolled-") + name);
        // Counts each pixel that differs at all, which is why the caret had to be gone before the
        // first picture.
        int changed = 0;
        for (int y = 0; y < band.getHeight(); ++y)
            for (int x = 0; x < band.getWidth(); ++x)
                changed += unscrolled.getPixelAt (x, y) != scrolled.getPixelAt (x, y) ? 1 : 0;
        EXPECT_EQ (changed, 0) << "no picture shows round or under the search field";

        // What shows of the list begins under the field, and at the top of the list the first picture whole.
        EXPECT_GE (selector.listClip.getScreenY(), field.getBottom()) << "the list's view begins under the field";
        selector.viewport.setViewPosition (0, 0);
        pump (200);
        // Calling front() on an empty list is undefined, so the test stops here if there are no
        // pictures.
        ASSERT_FALSE (selector.viewportChild.images.empty());
        EXPECT_GE (selector.viewportChild.images.front()->getScreenY(), selector.viewport.getScreenY())
            << "nothing hidden until the list scrolls";
    }
}
} // namespace
