/*
 * Runs the assistant's chat panel, from its configuration to question and answer. A message from
 * the manager's services sets state and config, and state decides which children are visible and
 * whether a question can be sent. submitInput checks the input, and sendUserMessage shows the
 * question and starts a thread for the request. That thread posts two calls back to the message
 * thread: showReply, which adds the answer's bubbles, then finishResponse, which removes the
 * animation. While the animation is in chatStack, a second question is blocked.
 */
#include "ChatbotComponent.h"

#include "AssistantFonts.h"
#include "ChatAnswerBubbles.h"
#include "exchange/VexmoorManager.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "program/PluginProcessorInterface.h"
#include "services/AutoLoginManager.h"

#include <cstdio>

namespace
{
const juce::Colour chatOutlineColour { 0xff2a2a2a };

// Can be null, so callers check the result; the manager keeps ownership.
AutoLoginManager* servicesOf (VexmoorManager& manager)
{
    return manager.mAutoLoginManager.get();
}
} // namespace

ChatbotComponent::ChatbotComponent (VexmoorPluginInterface::PluginProcessorInterface& processorToUse,
                                    VexmoorManager& managerToUse)
    : processor (processorToUse)
    , manager (managerToUse)
    , sendButton (Sorvik::juce_ext::CustomImageCache::getImage ("Assistant_Send_Filmstrip.png"), false, "Send Message")
{
    setName ("ChatbotComponent");

    chatStack = std::make_unique<ChatStackComponent> (processor);
    chatStack->addMessage (greeting, ChatBubbleComponent::assistant, true);
    chatStack->setSize (ChatStackComponent::designWidth, ChatStackComponent::minimumHeight);

    counter.label.setColour (juce::Label::textColourId, juce::Colours::white);
    counter.label.setAlpha (0.35f);
    // CharCounterComponent doesn't add its own label, so it is done here.
    counter.addAndMakeVisible (counter.label);

    welcomeTitleText = "Hi, I'm Tilo, your Mix Assistant.";
    welcomeSubtitleText = "Ask me about mixing tips, preset info, artists, or anything else you need help with.";

    addAndMakeVisible (input);
    // The viewport is added later and would otherwise lie in front of the input and the counter.
    input.setAlwaysOnTop (true);
    counter.setAlwaysOnTop (true);

    input.setTextToShowWhenEmpty ("Message...", juce::Colour (0x99ffffff));
    input.setMultiLine (false, false);
    input.setScrollbarsShown (false);
    input.setJustification (juce::Justification::centredLeft);
    // setFont applies to text added later, so applyFontToAllText is needed for what is already
    // there. The text colour below is set in the same two steps.
    input.setFont (makeInterBoldFont (16.0f));
    input.applyFontToAllText (makeInterBoldFont (16.0f));
    for (const auto id : { juce::TextEditor::backgroundColourId, juce::TextEditor::outlineColourId,
                           juce::TextEditor::focusedOutlineColourId })
        input.setColour (id, juce::Colours::transparentBlack);
    input.setColour (juce::TextEditor::textColourId, juce::Colours::white);
    input.applyColourToAllText (juce::Colours::white);
    input.onTextChange = [this] { onInputChanged(); };
    input.onReturnKey = [this] { submitInput(); };

    addAndMakeVisible (counter);
    addAndMakeVisible (sendButton);
    sendButton.setAlwaysOnTop (true);
    sendButton.setClickingTogglesState (false);
    sendButton.setEnabled (false);
    sendButton.setAlpha (disabledAlpha);
    sendButton.onClick = [this] { submitInput(); };

    addAndMakeVisible (viewport);
    // False leaves ownership with chatStack, so the destructor has to detach the viewport before
    // the stack is destroyed.
    viewport.setViewedComponent (chatStack.get(), false);
    viewport.setScrollBarsShown (true, false);

    for (auto* label : { &welcomeTitleLabel, &welcomeSubtitleLabel })
    {
        label->setText (label == &welcomeTitleLabel ? welcomeTitleText : welcomeSubtitleText,
                        juce::dontSendNotification);
        label->setColour (juce::Label::textColourId, juce::Colours::white);
        label->setJustificationType (juce::Justification::centred);
        addAndMakeVisible (*label);
    }
    welcomeTitleLabel.setAlpha (1.0f);
    welcomeSubtitleLabel.setAlpha (0.5f);
    errorLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    errorLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (errorLabel);
    addAndMakeVisible (progressBar);

    // A fresh stored record is announced at once, so the panel can be ready before its constructor ends.
    if (auto* services = servicesOf (manager))
    {
        services->addActionListener (this);
        services->requestAssistantBroadcastDataCheck (false);
    }

    // Each question this panel sends carries this id.
    conversationId = ChatbotRequest::makeConversationId();

    updateStateVisibility();
    mUnscaledWidth = designWidth;
    mUnscaledHeight = designHeight;
    // Comes last because it leads to resized, which uses chatStack and lays out the children added
    // above.
    setSize (scaled (designWidth), scaled (designHeight));
}

ChatbotComponent::~ChatbotComponent()
{
    // Stops a worker that hasn't begun its request yet. Calls already posted to the message thread
    // check their SafePointer instead.
    alive->store (false);
    if (auto* services = servicesOf (manager))
        services->removeActionListener (this);
    viewport.setViewedComponent (nullptr, false);
}

void ChatbotComponent::actionListenerCallback (const juce::String& message)
{
    if (message != configurationMessage)
        return;

    auto* services = servicesOf (manager);
    // Without services both inputs are empty, and ChatbotConfig::read still decides the state.
    const auto reading = services == nullptr
                             ? ChatbotConfig::read (std::nullopt, std::nullopt)
                             : ChatbotConfig::read (services->getLastError(), services->getAssistantBroadcastData());

    state = reading.state;
    if (reading.state == ChatbotConfig::ready)
        config = reading.config;
    else
    {
        // Outside the ready state config is emptied, so no earlier configuration stays behind.
        config = {};
        errorLabel.setText (reading.errorText, juce::dontSendNotification);
    }

    updateStateVisibility();
    // Whether the input can be sent depends on state, so the button is worked out again after the
    // change.
    onInputChanged();
}

void ChatbotComponent::updateStateVisibility()
{
    const auto ready = state == ChatbotConfig::ready;
    for (auto* child : std::initializer_list<juce::Component*> { &input, &sendButton, &viewport, &counter })
        child->setVisible (ready);
    // The chat controls, the progress bar and the error text exclude each other, since each is
    // tied to a different value of state.
    progressBar.setVisible (state == ChatbotConfig::waiting);
    errorLabel.setVisible (state == ChatbotConfig::failed);
    welcomeTitleLabel.setVisible (true);
    welcomeSubtitleLabel.setVisible (true);
    // paint draws the input's box only in the ready state, so a change of state needs a repaint.
    repaint();
}

bool ChatbotComponent::isSendable() const
{
    // A non-null animation means an answer is still awaited. The count covers the untrimmed text:
    // with a limit of 100, 100 characters pass and 101 don't, while spaces alone are refused by
    // the trim.
    return state == ChatbotConfig::ready && input.getText().trim().isNotEmpty()
           && chatStack->loadingAnimation == nullptr && counter.count <= counter.limit;
}

void ChatbotComponent::onInputChanged()
{
    // The counter is updated first because isSendable reads its count.
    counter.updateCount (input.getText().toRawUTF8());
    const auto sendable = isSendable();
    sendButton.setEnabled (sendable);
    sendButton.setAlpha (sendable ? 1.0f : disabledAlpha);
}

void ChatbotComponent::submitInput()
{
    // The Return key leads here even when the button is disabled, so the check is made again.
    if (state != ChatbotConfig::ready || ! isSendable())
        return;

    counter.count = 0;
    counter.updateCount ("");
    // The callback holds a bare this, so it may run only while the panel exists; sendUserMessage
    // makes sure of that before the call.
    sendUserMessage ([this] { finishResponse(); });
    sendButton.setEnabled (false);
}

void ChatbotComponent::sendUserMessage (const std::function<void()>& onDone)
{
    if (state != ChatbotConfig::ready)
        return;

    // Taken before the input is cleared, as both the bubble and the request use it.
    pendingText = input.getText();
    chatStack->addMessage (pendingText, ChatBubbleComponent::user, false);
    input.clear();
    // Called directly so that the counter and the button don't depend on clear sending a change
    // notification.
    onInputChanged();
    juce::Component::unfocusAllComponents();

    auto animation = std::make_unique<LoadingAnimation> ("Assistant_Responding_Filmstrip.png", 3);
    animation->mUnscaledWidth = (int) (animation->mUnscaledWidth * 0.5);
    animation->mUnscaledHeight = (int) (animation->mUnscaledHeight * 0.5);
    animation->setSize (animation->mUnscaledWidth, animation->mUnscaledHeight);
    animation->startTimer (animationFrameMs);
    // From here on isSendable returns false until finishResponse removes the animation.
    chatStack->setLoadingAnimation (std::move (animation));
    onInputChanged();
    // The stack has its new height by now, so the view ends up below the question and the
    // animation.
    scrollToBottom();

    // The request reads only its own copies; the panel is reached again only on the message thread.
    juce::Component::SafePointer<ChatbotComponent> self (this);
    juce::Thread::launch (
        [self, onDone, stillAlive = alive, requestConfig = config, id = conversationId, question = pendingText]
        {
            // The panel may be gone before the thread starts; then nothing is sent.
            if (! stillAlive->load())
                return;

            sendDataRequest (self, requestConfig, id, question);
            // Posted after sendDataRequest has posted the reply, so the bubbles are in place
            // before the animation goes and the view scrolls to the end.
            juce::MessageManager::callAsync (
                [self, onDone]
                {
                    if (self != nullptr && onDone)
                        onDone();
                });
        });
}

juce::String ChatbotComponent::sendDataRequest (juce::Component::SafePointer<ChatbotComponent> panel,
                                                const ChatbotConfig& requestConfig, const std::string& conversation,
                                                const juce::String& text)
{
    // Comes back only with a finished reply, which is why this runs on the worker and not on the
    // message thread.
    const auto reply = ChatbotRequest::send (requestConfig, conversation, text);
    // The pointer is only read on the message thread, where the panel is destroyed.
    juce::MessageManager::callAsync (
        [panel, reply]
        {
            if (panel != nullptr)
                panel->showReply (reply);
        });
    std::fputs (reply.printedLine.c_str(), stdout);
    std::fflush (stdout);
    return reply.result;
}

void ChatbotComponent::showReply (const ChatbotReply& reply)
{
    const auto bubbles = ChatAnswerBubbles::of (reply, [this] (const std::string& pack, const std::string& name)
                                                { return processor.packContainsPreset (pack, name); });

    for (const auto& bubble : bubbles)
    {
        if (bubble.isList)
        {
            // Pointers to the lists are enough, because the bubble's constructor copies their
            // entries.
            chatStack->addBubble (std::make_unique<ChatBubbleComponent> (
                processor, bubble.text, ChatBubbleComponent::assistant, &bubble.names, &bubble.packs, false));
            continue;
        }

        // The copy is needed because addAssistantMessage takes a modifiable reference. Line breaks
        // were already removed where needed when the bubbles were made, hence the true.
        auto text = bubble.text;
        addAssistantMessage (text, bubble.showName, true);
    }
}

void ChatbotComponent::addAssistantMessage (juce::String& text, bool showName, bool keepLineBreaks)
{
    if (! keepLineBreaks)
        text = ChatbotRequest::removeLineBreaks (text);
    chatStack->addMessage (text, ChatBubbleComponent::assistant, showName);
}

void ChatbotComponent::finishResponse()
{
    chatStack->setLoadingAnimation (nullptr);
    scrollToBottom();
}

void ChatbotComponent::scrollToBottom()
{
    // A stack of 900 in a viewport of 500 scrolls to 400; when the stack fits, the position is
    // left alone.
    if (chatStack->getHeight() > viewport.getHeight())
        viewport.setViewPosition (0, chatStack->getHeight() - viewport.getHeight());
}

void ChatbotComponent::paint (juce::Graphics& g)
{
    const auto s = (float) mScaleFactor;
    const auto w = (float) getWidth(), h = (float) getHeight();

    g.setColour (juce::Colours::black);
    g.fillRoundedRectangle (0.0f, 0.0f, w, h, 12.0f * s);
    g.setColour (chatOutlineColour);
    g.drawRoundedRectangle (0.02f * w, 0.15f * h, 0.96f * w, 0.825f * h, 12.0f * s, 1.0f);

    if (state == ChatbotConfig::ready)
    {
        // The box uses the same vertical formula as the input in resized, so the two must change
        // together. For a height of 1000, m is 50, hi is 900 and r is 65, which puts the top at
        // 900 - 65 + 50 = 885.
        const auto m = 0.05f * h;
        const auto hi = juce::jmax (0.0f, h - 2.0f * m);
        const auto r = juce::jmin (hi, 0.065f * h);
        const auto x = (float) (int) (0.1f * w);
        const auto box = juce::Rectangle<float> (x, hi - r + m, juce::jmax (0.0f, w - 2.0f * x), r);
        g.setColour (juce::Colours::black);
        g.fillRoundedRectangle (box, 12.0f * s);
        g.setColour (chatOutlineColour);
        g.drawRoundedRectangle (box, 12.0f * s, 2.0f * s);
    }
}

void ChatbotComponent::resized()
{
    const auto s = mScaleFactor;
    const auto w = getWidth(), h = getHeight();
    // Turns design units into whole pixels, cut towards zero.
    const auto px = [s] (double units) { return (int) (units * s); };

    progressBar.setBounds (w / 2 - px (200) / 2, h / 2 - px (50) / 2, px (200), px (50));

    const auto errorWidth = (int) (0.8 * w);
    errorLabel.setBounds ((w - errorWidth) / 2, h / 2 - px (100) / 2, errorWidth, px (100));
    errorLabel.setFont (makeInterSemiBoldFont ((float) (16.0 * s)));
    errorLabel.setJustificationType (juce::Justification::centred);

    const auto m = 0.05 * h;
    const auto o = 0.08 * w;
    const auto wi = juce::jmax (0.0, w - 2.0 * o);
    const auto hi = juce::jmax (0.0, h - 2.0 * m);
    const auto r = juce::jmin (hi, 0.065 * h);
    const auto y = hi - r + m;

    input.setBounds ((int) (1.4 * o), (int) (0.9965 * y), (int) (0.79 * wi), (int) r);
    input.setFont (makeInterBoldFont ((float) (16.0 * s)));
    input.applyFontToAllText (makeInterBoldFont ((float) (16.0 * s)));

    const auto a = 28.0 * s;
    // This is the send button's right edge. With w at 1000 it is 80 + 840 - 42 = 878, so at scale
    // 1 the button covers 850 to 878 and the counter 748 to 848.
    const auto e = o + wi - 0.05 * wi;
    sendButton.setBounds ((int) (e - a), (int) ((y + r / 2.0) - a / 2.0), (int) a, (int) a);

    counter.setBounds ((int) (e - 100.0 * s - 30.0 * s), (int) ((y + r / 2.0) - 25.0 * s), px (100), px (50));
    counter.label.setFont (makeCounterFont ((float) (12.5 * s)));
    counter.label.setJustificationType (juce::Justification::right);

    welcomeTitleLabel.setBounds ((int) (w / 2.0 - px (800) / 2.0), (int) (m - px (35) / 2.0), px (800), px (35));
    welcomeTitleLabel.setFont (makeInterSemiBoldFont ((float) (30.0 * s)));
    welcomeSubtitleLabel.setBounds ((int) (w / 2.0 - px (800) / 2.0), (int) (0.1 * h - px (25) / 2.0), px (800),
                                    px (25));
    welcomeSubtitleLabel.setFont (makeInterSemiBoldFont ((float) (18.0 * s)));

    // The 500 units equal the stack's minimum height, so the chat scrolls vertically only once its
    // content needs more.
    viewport.setBounds (juce::roundToInt (0.02 * w), juce::roundToInt (0.15 * h), juce::roundToInt (w - 0.04 * w),
                        px (500));

    chatStack->mScaleFactor = s;
    chatStack->setBoundsInPixels (0, 0, (int) (chatStack->mUnscaledWidth * s), (int) (chatStack->mUnscaledHeight * s));
    // The explicit call lays the bubbles out at the new scale even when the bounds above come out
    // unchanged.
    chatStack->resized();
}
