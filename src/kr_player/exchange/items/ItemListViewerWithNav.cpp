/*
 * Records each page request as text and paints the latest one under the component's name.
 */
#include "ItemListViewerWithNav.h"

#include "editor/PlaceholderPainting.h"

ItemListViewerWithNav::ItemListViewerWithNav (VexmoorMainComponent&, VexmoorManager&, PresetListBrowserInterface&)
{
    setName ("ItemListViewerWithNav");
}

void ItemListViewerWithNav::requestItemsUpdate (int page)
{
    // An unset user or filter is recorded as '', just like an empty one, so the record cannot tell
    // them apart.
    calls.push_back ("page " + std::to_string (page) + " sort " + std::to_string (mSortId) + " search '"
                     + mSearchText.toStdString() + "' user '" + mUserName.value_or ("") + "' filter '"
                     + mFilterKey.value_or ("") + "'");
    repaint();
}

void ItemListViewerWithNav::paint (juce::Graphics& g)
{
    paintPlaceholder (g, getLocalBounds().reduced (16), getName() + (calls.empty() ? "" : "\n" + calls.back()));
}
