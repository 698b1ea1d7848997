#pragma once

#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingMixin.h"

/** A black layer at 40 % over the whole editor while the mix-assistant popup shows; it paints nothing else. */
class ModalOverlayComponent final : public AutoScalingMixin<juce::Component>
{
public:
    static constexpr int designWidth = 1600, designHeight = 952;

    ModalOverlayComponent();
    void paint (juce::Graphics& g) override;

    /** 0..1. */
    float opacity = 0.4f;
};
