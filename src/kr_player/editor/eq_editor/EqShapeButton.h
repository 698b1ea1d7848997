#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** The band popup's shape button: the icon of the band's shape (each image two frames stacked, normal above,
    pressed or on below), lightened while the pointer is over it. It does not toggle on click. */
class EqShapeButton : public juce::Button
{
public:
    EqShapeButton();

    void paint (juce::Graphics& g) override;
    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

    std::vector<juce::Image> images;
    int imageIndex = 0;
};
