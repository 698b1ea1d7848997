#pragma once

#include "extensions/juce/modules/sorvik_gui_basics/widgets/CloseButtonX.h"
#include "graphics/AutoScalingMixin.h"

class ModalOverlayComponent;

/** The mix-assistant popup over the dimmed editor; a placeholder showing its name until the chat exists. */
class MixAssistantPopup final : public AutoScalingMixin<juce::Component>
{
public:
    explicit MixAssistantPopup (ModalOverlayComponent& overlay);

    void resized() override;
    void paint (juce::Graphics& g) override;

    Sorvik::juce_ext::CloseButtonX closeButton { "Close" };

private:
    ModalOverlayComponent& overlay;
};
