/*
 * Builds the knob from a cached image and the caption from UTF-8 text, leaving the value label
 * unbound.
 */
#include "LabelledKnob.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

LabelledKnob::LabelledKnob (const std::string& imageName, const std::string& captionText)
    : knob (Sorvik::juce_ext::CustomImageCache::getImage (imageName), 111, false, {})
    , caption (juce::String::fromUTF8 (captionText.c_str()))
{
}
