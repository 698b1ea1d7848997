#pragma once

#include "CharCounterComponent.h"
#include "ChatStackComponent.h"
#include "ChatbotConfig.h"
#include "ChatbotRequest.h"

#include "extensions/juce/modules/sorvik_gui_basics/exchange_widgets/FilmStripVXButton.h"

#include <atomic>
#include <functional>
#include <memory>
#include <string>

class VexmoorManager;

/**
    The mix assistant: the user types a question, it goes alone to the chat service with a conversation id kept
    for the panel's life, and the answer comes back as bubbles, with links for the presets it names that the
    plug-in holds. The service's settings come from the exchange's product data: the panel waits for them
    (spinner), is ready once a complete and safe record arrives, and shows why when none can be had.

    Message thread, but for each question's request, which runs on a thread of its own with copies of what it
    needs and reaches the panel only through posted calls that find it gone when it was closed meanwhile.
*/
class ChatbotComponent : public AutoScalingMixin<juce::Component>, public juce::ActionListener
{
public:
    ChatbotComponent (VexmoorPluginInterface::PluginProcessorInterface& processor, VexmoorManager& manager);
    ~ChatbotComponent() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void actionListenerCallback (const juce::String& message) override;

    /** Shows the question and starts its request; onDone runs on the message thread once the answer (or the
        failure) is shown, unless the panel has gone. */
    void sendUserMessage (const std::function<void()>& onDone);

    /** One question's request, on its worker thread and from copies of what it reads: posts what the user sees
        to the message thread (shown only while the panel exists), prints the request's line and returns the
        error text, empty for an answer ("Server connection error" or "Parsing error"). */
    static juce::String sendDataRequest (juce::Component::SafePointer<ChatbotComponent> panel,
                                         const ChatbotConfig& requestConfig, const std::string& conversation,
                                         const juce::String& text);

    void updateStateVisibility();
    /** An assistant bubble; without keepLineBreaks the text loses its line breaks first. */
    void addAssistantMessage (juce::String& text, bool showName, bool keepLineBreaks);
    void submitInput();
    void onInputChanged();
    void finishResponse();

    /** The bubbles of one reply, added in order. */
    void showReply (const ChatbotReply& reply);

    /** Whether the input's text may be sent now. */
    bool isSendable() const;

    static constexpr int designWidth = 800, designHeight = 680;
    static constexpr const char* configurationMessage = "ASSISTANT_BROADCAST_DATA_UPDATED";
    static constexpr const char* greeting = "Hi! What can I help you with?";
    static constexpr int animationFrameMs = 250;

    ChatbotConfig config;
    juce::String pendingText;
    VexmoorPluginInterface::PluginProcessorInterface& processor;
    VexmoorManager& manager;
    int state = ChatbotConfig::waiting;
    juce::TextEditor input;
    Sorvik::juce_ext::FilmStripVXButton sendButton;
    float disabledAlpha = 0.875f;
    std::unique_ptr<ChatStackComponent> chatStack;
    juce::Viewport viewport;
    CharCounterComponent counter;
    juce::String welcomeTitleText;
    juce::String welcomeSubtitleText;
    juce::Label welcomeTitleLabel;
    juce::Label welcomeSubtitleLabel;
    juce::String timeOutText { "Whoops! It looks like your session timed out. Please try again." };
    double progress = -1.0;
    juce::ProgressBar progressBar { progress };
    juce::Label errorLabel { "Error", "Error: Could not connect to the server. Please try again later." };
    std::string conversationId;

private:
    void scrollToBottom();

    /** Cleared when the panel goes, so a request not yet sent is dropped. */
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>> (true);
};
