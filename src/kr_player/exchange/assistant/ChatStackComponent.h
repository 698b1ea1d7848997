#pragma once

#include "ChatBubbleComponent.h"

#include "graphics/assistant_utils/widgets/LoadingAnimation.h"

#include <memory>

/**
    The chat's scrolling content: the bubbles in the order they came, the assistant's on the left and the user's
    on the right, and while an answer is pending a small animation under the last one. At least 768 x 500 units;
    it grows with its content so the viewport around it scrolls. Bubbles are never removed. Message thread.
*/
class ChatStackComponent : public AutoScalingMixin<juce::Component>
{
public:
    explicit ChatStackComponent (VexmoorPluginInterface::PluginProcessorInterface& processor);
    ~ChatStackComponent() override;

    /** Appends a bubble without links. */
    void addMessage (const juce::String& text, ChatBubbleComponent::MessageType type, bool showName);

    /** Appends a bubble made elsewhere (an answer's list of presets). */
    void addBubble (std::unique_ptr<ChatBubbleComponent> bubble);

    /** Replaces the pending animation (null removes it); lays out again. */
    void setLoadingAnimation (std::unique_ptr<LoadingAnimation> animation);

    void resized() override;

    static constexpr int designWidth = 768, minimumHeight = 500;

    juce::OwnedArray<ChatBubbleComponent> bubbles;
    std::unique_ptr<LoadingAnimation> loadingAnimation;
    VexmoorPluginInterface::PluginProcessorInterface* processor;
};
