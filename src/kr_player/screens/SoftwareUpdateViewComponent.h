#pragma once

#include "graphics/AutoScalingMixin.h"
#include "graphics/PaintBackgroundAndBorderMixin.h"

/** The update popup; a placeholder showing its name until the update check exists. */
class SoftwareUpdateViewComponent final : public PaintBackgroundAndBorderMixin<AutoScalingMixin<juce::Component>>
{
public:
    explicit SoftwareUpdateViewComponent (const juce::String& name);
    void paintOverChildren (juce::Graphics& g) override;
};
