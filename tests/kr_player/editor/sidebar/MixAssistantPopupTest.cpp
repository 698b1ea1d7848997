// The mix-assistant popup over the dimmed editor: the overlay's fill, where the popup sits at each scale,
// and the overlay following the popup from every place that opens or closes it.

#include "kr_player/editor/EditorFixture.h"

#include "exchange/VexmoorManager.h"
#include "services/AutoLoginManager.h"

namespace
{
using namespace kestrune::test;

TEST (MixAssistantPopup, OverlayFillsTheEditorAtAlpha102)
{
    ModalOverlayComponent overlay;
    overlay.setSize (40, 30);
    // The snapshot is drawn into an image of its own, so this works without a window, and the
    // alpha read back is the overlay's own.
    const auto image = overlay.createComponentSnapshot (overlay.getLocalBounds(), false, 1.0f);
    const auto pixel = image.getPixelAt (20, 15);
    EXPECT_EQ (pixel.getAlpha(), 102);
    // The OR of the three channels is 0 only if each of them is 0, so this one check asks for pure
    // black.
    EXPECT_EQ (pixel.getRed() | pixel.getGreen() | pixel.getBlue(), 0);
    EXPECT_EQ (image.getPixelAt (0, 0), pixel) << "the whole area";
}

TEST (MixAssistantPopup, SitsInTheMiddleAtEveryScaleWithItsCloseButtonAtTheTopRight)
{
    struct Case
    {
        int editorWidth;
        juce::Rectangle<int> popup, overlay, closeButton, chat;
    };
    // The design is 1600 wide, and fractions are cut off. At 1200 the scale is 0.75: the popup's x
    // is 350 * 0.75 = 262.5, so 262, and the close button's side is 21 * 0.75 = 15.75, so 15. The
    // popup's bounds are in the editor, those of the button and the chat in the popup.
    const Case cases[] = {
        { 800, { 175, 58, 450, 360 }, { 0, 0, 800, 476 }, { 432, 7, 10, 10 }, { 25, 10, 400, 340 } },
        { 1200, { 262, 87, 675, 540 }, { 0, 0, 1200, 714 }, { 648, 11, 15, 15 }, { 37, 15, 600, 510 } },
        { 1600, { 350, 116, 900, 720 }, { 0, 0, 1600, 952 }, { 865, 15, 21, 21 }, { 50, 20, 800, 680 } },
    };

    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);

    for (const auto& c : cases)
    {
        // The multiplication has to come first: 952 / 1600 on its own is 0 in whole numbers. One
        // editor goes through all the widths, so a resize must also replace the layout of the
        // width before.
        editor->setSize (c.editorWidth, c.editorWidth * 952 / 1600);
        EXPECT_EQ (editor->mixAssistantPopup.getBounds(), c.popup) << c.editorWidth;
        EXPECT_EQ (editor->modalOverlay.getBounds(), c.overlay) << c.editorWidth;
        EXPECT_EQ (editor->mixAssistantPopup.closeButton.getBounds(), c.closeButton) << c.editorWidth;
        EXPECT_EQ (editor->mixAssistantPopup.closeButton.getName(), "Exit Settings");
        EXPECT_EQ (editor->mixAssistantPopup.chat.getBounds(), c.chat) << c.editorWidth;
    }
}

TEST (MixAssistantPopup, TheOverlayShowsAndHidesWithThePopupFromEveryOpener)
{
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    auto& popup = editor->mixAssistantPopup;
    auto& sidebar = editor->modulesComponent.sidebar;

    EXPECT_FALSE (popup.isVisible());
    EXPECT_FALSE (editor->modalOverlay.isVisible());

    // Two openers and four closers make eight pairs. The sidebar's entry is in both lists because
    // it toggles: it must also close a popup that something else opened.
    const std::pair<const char*, std::function<void()>> openers[] = {
        { "sidebar", [&] { sidebar.runAction (SidebarComponent::mixAssistant); } },
        { "directly (header, search box)", [&] { popup.setVisible (true); } },
    };
    const std::pair<const char*, std::function<void()>> closers[] = {
        { "close button", [&] { popup.closeButton.onClick(); } },
        { "sidebar's own entry", [&] { sidebar.runAction (SidebarComponent::mixAssistant); } },
        { "another sidebar entry", [&] { sidebar.runAction (SidebarComponent::myLibrary); } },
        { "directly (header)", [&] { popup.setVisible (false); } },
    };

    for (const auto& [openedBy, open] : openers)
        for (const auto& [closedBy, close] : closers)
        {
            open();
            EXPECT_TRUE (popup.isVisible()) << openedBy;
            EXPECT_TRUE (editor->modalOverlay.isVisible()) << openedBy;

            close();
            EXPECT_FALSE (popup.isVisible()) << openedBy << " then " << closedBy;
            EXPECT_FALSE (editor->modalOverlay.isVisible()) << openedBy << " then " << closedBy;
            // Hidden after each pair, so that whatever a closer brought up there does not carry
            // over into the next one.
            editor->presetTabs.setVisible (false);
        }
}

TEST (MixAssistantPopup, TheOverlayLiesOverTheChainAndBrowsersAndUnderTheHeaderAndThePopup)
{
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    // JUCE draws children in the order of their index, so a higher index lies in front of a lower
    // one.
    const auto indexOf = [&] (juce::Component& child) { return editor->getIndexOfChildComponent (&child); };
    const auto overlay = indexOf (editor->modalOverlay);

    for (auto* below : std::initializer_list<juce::Component*> { &editor->modulesComponent, &editor->analyzer,
                                                                 &editor->packBrowser, &editor->favouritesBrowser })
        EXPECT_LT (indexOf (*below), overlay) << below->getName();

    for (auto* above : std::initializer_list<juce::Component*> { &editor->header, &editor->exchangeView,
                                                                 &editor->presetTabs, &editor->captraComponent })
        EXPECT_GT (indexOf (*above), overlay) << above->getName();

    // JUCE keeps components that are always on top in front of their ordinary siblings. Among
    // themselves their index decides, so the popup's has to be the higher one.
    EXPECT_TRUE (editor->mixAssistantPopup.isAlwaysOnTop());
    EXPECT_TRUE (editor->updateView->isAlwaysOnTop());
    EXPECT_GT (indexOf (editor->mixAssistantPopup), indexOf (*editor->updateView));
}

TEST (MixAssistantPopup, PaintsABlackRoundedPanelWithAGreyOutline)
{
    // Declared before the popup, as the processor is, so that both outlive it: locals are
    // destroyed in reverse order.
    ModalOverlayComponent overlay;
    auto processor = makePreparedProcessor();
    MixAssistantPopup popup (*processor, overlay, processor->getVexmoorManager(), {});
    // Set before the size, so that the layout for 900 x 720 uses the design's measures.
    popup.mScaleFactor = 1.0;
    popup.setSize (900, 720);
    const auto image = popup.createComponentSnapshot (popup.getLocalBounds(), false, 1.0f);

    // At this scale the chat ends at 20 + 680 = 700, so row 700 is the first one below it and
    // shows the popup's own background.
    EXPECT_EQ (image.getPixelAt (450, 700).getARGB(), 0xff000000u) << "the panel inside";
    EXPECT_EQ (image.getPixelAt (450, 0).getARGB(), 0xff292929u) << "the outline along the top edge";
    EXPECT_EQ (image.getPixelAt (1, 1).getAlpha(), 0) << "the rounded corner leaves the corner pixel out";
}

// The chat's configuration is the exchange's product data: the editor asks for it as it is built. Nobody is signed
// in here, so the check sends nothing and ends as a failure that the assistant can show; its message comes anyway.
TEST (MixAssistantPopup, TheEditorAsksForTheAssistantsProductDataWhenItIsBuilt)
{
    // Keeps the messages in the order they arrive. It is declared before the processor and so
    // outlives the services that call it.
    struct Messages final : juce::ActionListener
    {
        void actionListenerCallback (const juce::String& message) override
        {
            received.add (message);
        }
        juce::StringArray received;
    } messages;

    auto processor = makePreparedProcessor();
    auto& services = *processor->getVexmoorManager().mAutoLoginManager;
    // Registered before the editor is built, so that a message sent during its construction is not
    // missed.
    services.addActionListener (&messages);

    auto editor = openEditor (*processor);
    // The class name picks the flag of that one base class. It is checked right after the editor
    // is built, before any waiting.
    EXPECT_TRUE (services.ProductDataBroadcastManager::mCheckRequested.load());

    // The services tell of other checks too (the processor's first asks for the announcements).
    const auto told = [&] { return messages.received.indexOf ("ASSISTANT_BROADCAST_DATA_UPDATED") >= 0; };
    // The message arrives through the message loop, so the loop has to run while the test waits.
    // It gives up after 500 rounds of 20 ms, about 10 seconds, and the check below then fails.
    for (int wait = 0; wait < 500 && ! told(); ++wait)
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (told());
    EXPECT_EQ (services.getLastError(), std::optional<std::string> ("Not signed in"));
    services.removeActionListener (&messages);
}
} // namespace
