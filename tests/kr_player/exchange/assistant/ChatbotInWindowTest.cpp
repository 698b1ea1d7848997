// The assistant in the editor's popup on the X display while audio runs: opened from the sidebar with the chat
// failed, waiting, ready, with a question typed with key events (once over the limit) and in the conversation
// after the question was sent with the X pointer. Screenshots at the smallest, default and largest size go to the
// build folder's "assistant-screenshots" and are checked for size, drawn pixels and texts that fit.

#include "AssistantChatFixture.h"

#include "ScreenImage.h"
#include "XDisplayAccess.h"

#include <gtest/gtest.h>

namespace
{
using namespace kestrune::test;

constexpr int widths[] = { 800, 1200, 1600 };

void save (const juce::Image& image, const juce::String& name)
{
    auto folder = juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getSiblingFile ("assistant-screenshots");
    folder.createDirectory();
    const auto file = folder.getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)) << name;
}

/** Pixels close to a colour. */
int pixelsLike (const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            count += std::abs (c.getRed() - colour.getRed()) + std::abs (c.getGreen() - colour.getGreen())
                                 + std::abs (c.getBlue() - colour.getBlue())
                             < 12
                         ? 1
                         : 0;
        }
    return count;
}

/** Pixels where red clearly outweighs green and blue (red text drawn at any alpha over black). */
int reddishPixels (const juce::Image& image, juce::Rectangle<int> area)
{
    int count = 0;
    area = area.getIntersection (image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt (x, y);
            count += c.getRed() > c.getGreen() + 30 && c.getRed() > c.getBlue() + 30 ? 1 : 0;
        }
    return count;
}

struct ChatInWindow : AssistantChatFixture
{
    void SetUp() override
    {
        AssistantChatFixture::SetUp();
        // The exchange view the manager's fixture lays over the whole editor would take the sidebar's clicks.
        row.reset();
        exchange.reset();
    }

    ChatbotComponent& popupChat()
    {
        return shown->editor->mixAssistantPopup.chat;
    }

    void openFromSidebar()
    {
        shown->editor->setSize (1200, 714);
        shown->pump (200);
        if (! shown->editor->mixAssistantPopup.isVisible())
        {
            auto& holder =
                *shown->editor->modulesComponent.sidebar.concertina.getHolder (SidebarComponent::mixAssistant);
            const auto at = holder.getScreenBounds().getCentre().withX (holder.getScreenX() + holder.getWidth() / 3);
            ASSERT_TRUE (XDisplayAccess::clickPointer (at.x, at.y));
        }
        shown->pump (400);
        ASSERT_TRUE (shown->editor->mixAssistantPopup.isShowing());
    }

    /** The popup on the screen at one editor width, shot and saved; the area of the popup in the image. */
    juce::Image shoot (int width, const juce::String& name)
    {
        shown->editor->setSize (width, width * 952 / 1600);
        shown->pump (300);
        auto& popup = shown->editor->mixAssistantPopup;
        const auto image = grabScreenImage (popup.getScreenBounds());
        save (image, name + "-" + juce::String (width));

        // The popup and its chat fit inside the editor at every size, and the chat inside the popup.
        EXPECT_TRUE (shown->editor->getLocalBounds().contains (popup.getBounds())) << name << width;
        EXPECT_TRUE (popup.getLocalBounds().contains (popup.chat.getBounds())) << name << width;
        EXPECT_EQ (image.getWidth(), popup.getWidth());
        EXPECT_EQ (image.getHeight(), popup.getHeight());

        // Every text the chat shows fits its label's box inside the popup.
        auto& chat = popup.chat;
        for (auto* label :
             { &chat.welcomeTitleLabel, &chat.welcomeSubtitleLabel, &chat.errorLabel, &chat.counter.label })
        {
            if (! label->isShowing())
                continue;
            const auto box = label->getBorderSize().subtractedFrom (label->getLocalBounds());
            const auto font = label->getFont();
            EXPECT_LE (font.getStringWidthFloat (label->getText()), (float) box.getWidth())
                << name << width << ": " << label->getText();
            EXPECT_LE (font.getHeight(), (float) box.getHeight() + 0.5f) << name << width << ": " << label->getText();
            EXPECT_TRUE (
                popup.getLocalBounds().contains (inPopup (*label).reduced (label->getBorderSize().getLeft(), 0)))
                << name << width << ": " << label->getText();
        }
        return image;
    }

    /** A child's area in the popup's image. */
    juce::Rectangle<int> inPopup (juce::Component& child)
    {
        return shown->editor->mixAssistantPopup.getLocalArea (&child, child.getLocalBounds());
    }

    void typeKeys (const juce::String& text)
    {
        for (auto character : text)
        {
            shown->editor->getPeer()->handleKeyPress (juce::KeyPress ((int) character, 0, character));
            shown->pump (5);
        }
        shown->pump (30);
    }
};

TEST_F (ChatInWindow, FailedWaitingReadyAndAConversationAtEverySize)
{
    // Failed: nobody was signed in when the editor asked.
    openFromSidebar();
    ASSERT_EQ (popupChat().state, ChatbotConfig::failed);
    for (const auto width : widths)
    {
        const auto image = shoot (width, "failed");
        const auto label = inPopup (popupChat().errorLabel);
        EXPECT_GT (countNonBackgroundPixels (image, label), 150) << "the reason is drawn at " << width;
        EXPECT_EQ (popupChat().errorLabel.getText(), "Not signed in");
        EXPECT_GT (countNonBackgroundPixels (image, inPopup (popupChat().welcomeTitleLabel)), 200);
    }

    // Waiting: a new editor asks while the service holds its answer back.
    signIn();
    ScriptedReply held { 200, productData (chatValue()) };
    held.stall = true;
    service.answerOn ("GET", productDataPath, held);
    shown.reset();
    shown = std::make_unique<EditorWithAudio>();
    openFromSidebar();
    ASSERT_EQ (popupChat().state, ChatbotConfig::waiting);
    for (const auto width : widths)
    {
        const auto image = shoot (width, "waiting");
        EXPECT_TRUE (popupChat().progressBar.isShowing());
        EXPECT_GT (countNonBackgroundPixels (image, inPopup (popupChat().progressBar)), 50) << width;
        EXPECT_FALSE (popupChat().input.isShowing());
    }
    service.releaseStalled();
    shown->pumpUntil ([&] { return popupChat().state != ChatbotConfig::waiting; });

    // Ready.
    serveRecord (chatValue());
    ASSERT_EQ (popupChat().state, ChatbotConfig::ready);
    for (const auto width : widths)
    {
        const auto image = shoot (width, "ready");
        auto& chat = popupChat();
        EXPECT_TRUE (chat.input.isShowing());
        EXPECT_GT (pixelsLike (image, inPopup (chat), juce::Colour (0xff2a2a2a)), 100) << "frame and input box";
        EXPECT_GT (pixelsLike (image, inPopup (*chat.chatStack->bubbles[0]), juce::Colour (0xff201f22)), 500)
            << "the greeting's fill at " << width;
        EXPECT_GT (countNonBackgroundPixels (image, inPopup (chat.sendButton)), 20) << width;
    }

    // A question typed with key events and sent with the X pointer.
    service.answerOn ("POST", chatPath,
                      { 200, R"({"text":"Carve a little room around 2 to 4 kHz in the **guitars**."})" });
    shown->editor->setSize (1200, 714);
    shown->pump (200);
    auto& chat = popupChat();
    const auto inputCentre = chat.input.getScreenBounds().getCentre();
    ASSERT_TRUE (XDisplayAccess::clickPointer (inputCentre.x, inputCentre.y));
    shown->pump (300);
    EXPECT_TRUE (chat.input.hasKeyboardFocus (true)) << "the click focuses the input";
    if (! chat.input.hasKeyboardFocus (true))
        chat.input.grabKeyboardFocus();
    typeKeys ("How do I make vocals sit?");
    EXPECT_EQ (chat.input.getText(), "How do I make vocals sit?");
    EXPECT_EQ (chat.counter.label.getText(), "25/100");
    ASSERT_TRUE (chat.sendButton.isEnabled());
    for (const auto width : widths)
    {
        const auto image = shoot (width, "typed");
        EXPECT_GT (countNonBackgroundPixels (image, inPopup (chat.input)), 100) << "the question at " << width;
        EXPECT_LE (chat.input.getTextWidth(), chat.input.getWidth()) << width;
    }

    // One character over the limit: the counter turns red and the button stays off; Backspace sends again.
    shown->editor->setSize (1200, 714);
    shown->pump (200);
    typeKeys (" In a dense rock mix with guitars, bass and drums, what should I cut first?!");
    EXPECT_EQ (chat.counter.label.getText(), "101/100");
    EXPECT_FALSE (chat.sendButton.isEnabled());
    for (const auto width : widths)
    {
        const auto image = shoot (width, "over-limit");
        EXPECT_GT (reddishPixels (image, inPopup (chat.counter)), 20) << "the counter in red at " << width;
    }
    shown->editor->setSize (1200, 714);
    shown->pump (200);
    shown->editor->getPeer()->handleKeyPress (juce::KeyPress (juce::KeyPress::backspaceKey));
    shown->pump (30);
    EXPECT_EQ (chat.counter.label.getText(), "100/100");
    ASSERT_TRUE (chat.sendButton.isEnabled());
    const auto question = chat.input.getText();
    const auto send = chat.sendButton.getScreenBounds().getCentre();
    ASSERT_TRUE (XDisplayAccess::clickPointer (send.x, send.y));
    shown->pumpUntil ([&]
                      { return chat.chatStack->bubbles.size() == 3 && chat.chatStack->loadingAnimation == nullptr; });
    shown->pump (100);

    ASSERT_EQ (chatRequests().size(), 1u);
    EXPECT_EQ (question, "How do I make vocals sit? In a dense rock mix with guitars, bass and drums, what should I "
                         "cut first?");
    EXPECT_EQ (juce::JSON::parse (juce::String (chatRequests()[0].body))["messages"][0]["content"].toString(),
               question + " Keep it short.");
    for (const auto width : widths)
    {
        const auto image = shoot (width, "conversation");
        const auto& bubbles = chat.chatStack->bubbles;
        EXPECT_GT (pixelsLike (image, inPopup (*bubbles[1]), juce::Colour (0xff3399ff)), 300)
            << "the question in blue at " << width;
        EXPECT_GT (pixelsLike (image, inPopup (*bubbles[2]), juce::Colour (0xff201f22)), 300) << width;
        // The question's bubble ends 10 units before the stack's right edge, inside the viewport.
        EXPECT_TRUE (chat.viewport.getScreenBounds().contains (
            bubbles[1]->getScreenBounds().withWidth ((int) bubbles[1]->paintedWidth)))
            << width;
        EXPECT_GT (countNonBackgroundPixels (image, inPopup (*bubbles[2])), 300) << "the answer's text";
    }

    // Closed with its button and opened again from the sidebar: the conversation is still there.
    shown->editor->setSize (1200, 714);
    shown->pump (200);
    auto& popup = shown->editor->mixAssistantPopup;
    const auto close = popup.closeButton.getScreenBounds().getCentre();
    ASSERT_TRUE (XDisplayAccess::clickPointer (close.x, close.y));
    shown->pump (300);
    EXPECT_FALSE (popup.isVisible());
    EXPECT_FALSE (shown->editor->modalOverlay.isVisible());
    openFromSidebar();
    EXPECT_TRUE (shown->editor->modalOverlay.isVisible());
    EXPECT_EQ (chat.chatStack->bubbles.size(), 3);
    EXPECT_EQ (chat.state, ChatbotConfig::ready);
    EXPECT_GT (shown->blocks(), 0) << "audio ran throughout";
}
} // namespace
