#pragma once

#include "extensions/juce/modules/sorvik_gui_basics/looks/CachedResampledImage.h"

#include <vector>

namespace Sorvik::juce_ext
{
/** A clip light: it paints its picture while lit and nothing otherwise; a click puts it and every linked
    light out. */
class ImageClippingIndicator final : public juce::Component
{
public:
    ImageClippingIndicator (CachedResampledImage* image, juce::Colour colour);

    void paint (juce::Graphics& g) override;
    void mouseUp (const juce::MouseEvent& event) override;

    bool lit = false;
    float level = 0.0f;
    std::vector<ImageClippingIndicator*> linkedLights;

private:
    CachedResampledImage* image;
    juce::Colour colour;
};
} // namespace Sorvik::juce_ext
