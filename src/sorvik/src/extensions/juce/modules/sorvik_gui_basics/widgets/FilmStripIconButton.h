#pragma once

#include "extensions/juce/modules/sorvik_gui_basics/looks/CachedResampledImage.h"

namespace Sorvik::juce_ext
{
/**
    A text button that draws one frame of a two-frame vertical filmstrip icon (the upper while off, the lower
    while its toggle state is on) over its bounds, with a faint white overlay while the pointer is over it unless
    its component property "DisableMouseOverlay" is true.
*/
class FilmStripIconButton : public juce::TextButton
{
public:
    FilmStripIconButton (CachedResampledImage* image, const juce::String& text);

    void paintButton (juce::Graphics& g, bool highlighted, bool down) override;

private:
    CachedResampledImage* image;
};
} // namespace Sorvik::juce_ext
