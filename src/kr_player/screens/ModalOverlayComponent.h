#pragma once

#include "graphics/AutoScalingMixin.h"

/** Dims the editor behind a modal popup. */
class ModalOverlayComponent final : public AutoScalingMixin<juce::Component>
{
public:
    static constexpr float opacity = 0.4f;

    ModalOverlayComponent();
    void paint (juce::Graphics& g) override;
};
