#pragma once

#include "exchange/assistant/ChatbotComponent.h"
#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingMixin.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CloseButtonX.h"

class ModalOverlayComponent;
class VexmoorManager;

/**
    The mix assistant's rounded panel in the middle of the editor: the chat and a close button. Showing or
    hiding it, from wherever, shows or hides the modal overlay with it. The chat lives as long as the popup, so
    hiding it keeps the conversation.
*/
class MixAssistantPopup final : public AutoScalingMixin<juce::Component>
{
public:
    static constexpr int designWidth = 900, designHeight = 720;
    static constexpr float cornerRadius = 12.0f;
    static constexpr juce::uint32 outlineColour = 0xff292929;

    /** The processor and the manager go to the chat; the text is accepted and not used. */
    MixAssistantPopup (VexmoorPluginInterface::PluginProcessorInterface& processor, ModalOverlayComponent& overlay,
                       VexmoorManager& manager, std::string unused);

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    Sorvik::juce_ext::CloseButtonX closeButton { "Exit Settings" };
    ChatbotComponent chat;

private:
    ModalOverlayComponent& overlay;
};
