#pragma once

#include "editor/NamedPlaceholder.h"
#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingMixin.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CloseButtonX.h"

class ModalOverlayComponent;

/**
    The mix assistant's rounded panel in the middle of the editor: the chat and a close button. Showing or
    hiding it, from wherever, shows or hides the modal overlay with it. The chat is a placeholder showing
    its name until the assistant chat exists.
*/
class MixAssistantPopup final : public AutoScalingMixin<juce::Component>
{
public:
    static constexpr int designWidth = 900, designHeight = 720;
    static constexpr float cornerRadius = 12.0f;
    static constexpr juce::uint32 outlineColour = 0xff292929;

    explicit MixAssistantPopup (ModalOverlayComponent& overlay);

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    Sorvik::juce_ext::CloseButtonX closeButton { "Exit Settings" };
    NamedPlaceholder chat { "ChatbotComponent" };

private:
    ModalOverlayComponent& overlay;
};
