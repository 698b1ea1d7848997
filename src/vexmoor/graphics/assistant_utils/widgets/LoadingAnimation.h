#pragma once

#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingMixin.h"

#include <string>

namespace Sorvik::juce_ext
{
class CachedResampledImage;
}

/**
    A small film strip played in a loop, one frame per timer tick: the frames stand one above the other in the
    picture. Sized to one frame until its owner says otherwise; a missing picture is 0 x 0 and draws nothing.
    Message thread.
*/
class LoadingAnimation : public AutoScalingMixin<juce::Component>, public juce::Timer
{
public:
    LoadingAnimation (const std::string& filmStripName, int frameCount);
    ~LoadingAnimation() override;

    void paint (juce::Graphics& g) override;
    void timerCallback() override;

    int frameWidth = 0;
    int frameHeight = 0;
    int frameCount = 3;
    Sorvik::juce_ext::CachedResampledImage* filmStrip = nullptr;
    int currentFrame = 0;
};
