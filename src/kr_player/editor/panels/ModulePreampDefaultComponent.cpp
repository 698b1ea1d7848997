/*
 * Fills one region of the shared preamp view by copying the matching region out of the module's
 * background picture, scaled to the panel's current width.
 */
#include "ModulePreampDefaultComponent.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

#include <cmath>

ModulePreampDefaultComponent::ModulePreampDefaultComponent (KestruneProfilerAudioProcessor& processor, bool isPreview,
                                                            const std::string& id)
    : ModulePreampView (processor, isPreview, id, true)
{
}

void ModulePreampDefaultComponent::paint (juce::Graphics& g)
{
    auto* image = Sorvik::juce_ext::CustomImageCache::getImage ("ModuleColorDark.png");

    if (image == nullptr || image->getWidth() <= 0)
        return;

    // The patch is given in the pixels of a 488 pixel wide picture of the panel.
    constexpr double reference = 488.0;
    const auto s = getWidth() / reference;
    // The width ratio serves both axes: a picture 976 pixels wide gives 2, so the source is 278 x
    // 118 at (350, 1400).
    const auto p = image->getWidth() / reference;
    const juce::Rectangle<int> source (juce::roundToInt (175 * p), juce::roundToInt (700 * p),
                                       juce::roundToInt (139 * p), juce::roundToInt (59 * p));
    // Rounding outwards keeps partly covered edge pixels: at a width of 244 the patch spans 87 to
    // 157 and 350 to 380.
    const auto left = static_cast<int> (std::floor (175 * s)), top = static_cast<int> (std::floor (700 * s));
    const auto right = static_cast<int> (std::ceil (314 * s)), bottom = static_cast<int> (std::ceil (759 * s));
    image->drawRegion (g, source, { left, top, right - left, bottom - top });
}
