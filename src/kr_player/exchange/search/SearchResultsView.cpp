/*
 * Appends one string per request to calls, in call order with the flag as 0 or 1, so updateSearch
 * (true) adds "updateSearch 1". The name set in the constructor is also the text paint() draws,
 * and the constructor's arguments are not stored.
 */
#include "SearchResultsView.h"

#include "editor/PlaceholderPainting.h"

SearchResultsView::SearchResultsView (VexmoorMainComponent&, VexmoorManager&, PresetListBrowserInterface&,
                                      VexmoorPluginInterface::PluginProcessorInterface*)
{
    setName ("SearchResultsView");
}

void SearchResultsView::updateSearch (bool webSearch)
{
    calls.push_back (webSearch ? "updateSearch 1" : "updateSearch 0");
}

void SearchResultsView::requestItemsUpdate()
{
    calls.push_back ("requestItemsUpdate");
}

void SearchResultsView::setCommunityResultsVisible (bool visible)
{
    calls.push_back (visible ? "community 1" : "community 0");
}

void SearchResultsView::paint (juce::Graphics& g)
{
    paintPlaceholder (g, getLocalBounds().reduced (16).withTrimmedBottom (64), getName());
}
