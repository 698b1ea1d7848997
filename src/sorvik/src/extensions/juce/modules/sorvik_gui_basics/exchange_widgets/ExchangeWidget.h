#pragma once

#include "FilmStripVXButton.h"

namespace Sorvik::juce_ext
{
/** The circular action icon of exchange items and cards (download, audition, bookmark, delete, folder, follow):
    a film-strip button on a dark disc, which turns green while toggled on when mGreenWhenOn is set (the download
    icon). */
class ExchangeWidget : public FilmStripVXButton
{
public:
    static constexpr juce::uint32 discColour = 0xff333333;
    static constexpr juce::uint32 greenDiscColour = 0xff00e000;

    ExchangeWidget (CachedResampledImage* filmStrip, bool greenWhenOn, bool invertFrames, const juce::String& name);

    void paintButton (juce::Graphics& g, bool hovered, bool down) override;

    bool mGreenWhenOn = false;
};
} // namespace Sorvik::juce_ext
