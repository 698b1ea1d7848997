#include "ArtistExpansionsViewV2.h"

#include "editor/PlaceholderPainting.h"

ArtistExpansionsViewV2::ArtistExpansionsViewV2 (VexmoorMainComponent&, VexmoorManager&, PresetListBrowserInterface&)
{
    setName ("ArtistExpansionsViewV2");
}

void ArtistExpansionsViewV2::scrollToTop()
{
    calls.push_back ("scrollToTop");
}

void ArtistExpansionsViewV2::rebuildItems()
{
    calls.push_back ("rebuildItems");
}

void ArtistExpansionsViewV2::resized()
{
    calls.push_back ("resized");
}

void ArtistExpansionsViewV2::paint (juce::Graphics& g)
{
    paintPlaceholder (g, getLocalBounds().reduced (16), getName());
}
