/*
 * Stacks chat bubbles from top to bottom and grows its own height to fit them. Adding a bubble or
 * changing the animation calls resized directly, because below the minimum height the component's
 * size may stay the same and no layout would follow. A non-null loadingAnimation also tells the
 * chat panel that an answer is pending.
 */
#include "ChatStackComponent.h"

ChatStackComponent::ChatStackComponent (VexmoorPluginInterface::PluginProcessorInterface& processorToUse)
    : processor (&processorToUse)
{
    mUnscaledWidth = designWidth;
    mUnscaledHeight = minimumHeight;
}

ChatStackComponent::~ChatStackComponent()
{
    // The animation's timer goes before the bubbles it is drawn under.
    loadingAnimation.reset();
}

void ChatStackComponent::addMessage (const juce::String& text, ChatBubbleComponent::MessageType type, bool showName)
{
    addBubble (std::make_unique<ChatBubbleComponent> (*processor, text, type, nullptr, nullptr, showName));
}

void ChatStackComponent::addBubble (std::unique_ptr<ChatBubbleComponent> bubble)
{
    addAndMakeVisible (*bubbles.add (bubble.release()));
    resized();
}

void ChatStackComponent::setLoadingAnimation (std::unique_ptr<LoadingAnimation> animation)
{
    loadingAnimation = std::move (animation);
    if (loadingAnimation != nullptr)
        addAndMakeVisible (*loadingAnimation);
    resized();
}

void ChatStackComponent::resized()
{
    const auto s = mScaleFactor;
    const auto gap = (float) (10.0 * s);
    auto y = (int) gap;

    for (auto* bubble : bubbles)
    {
        // The bubble's painted width and height depend on its scale, so the scale is passed on
        // before they are read.
        passScaleTo (bubble);
        // At scale 1 a user bubble painted 200 wide starts at 768 - 200 - 10 = 558.
        const auto x = bubble->messageType == ChatBubbleComponent::assistant
                           ? gap
                           : (float) (designWidth * s) - bubble->paintedWidth - gap;
        bubble->setTopLeftPosition ((int) x, y);
        y = (int) ((float) y + (float) bubble->getHeight() + gap);
    }

    // Bubbles of 100 and 60 units give 10 + 100 + 10 + 60 + 10 = 190, or 230 with the animation;
    // both are then raised to 500.
    const auto contentHeight = y / s;
    auto height = (int) (contentHeight + (loadingAnimation != nullptr ? 40.0 : 0.0));
    height = juce::jmax (height, (int) minimumHeight);
    mUnscaledWidth = designWidth;
    mUnscaledHeight = height;
    setSize ((int) (designWidth * s), (int) (height * s));

    if (loadingAnimation != nullptr)
    {
        passScaleTo (*loadingAnimation);
        loadingAnimation->setTopLeftPosition ((int) (6.0 * s), (int) ((int) (contentHeight - 22.5) * s));
    }
}
