#pragma once

#include "GlobalSearchResultRow.h"
#include "LocalSearchContext.h"

/** The local search over what the plug-in holds: artist packs, and unless limited to them, the user's
    presets and traces. */
using LocalSearchFunction = std::function<void (const LocalSearchContext& context, std::string query,
                                                SearchResultSink deliver, bool artistPacksOnly)>;

/**
    The editor's two search providers. Each hands the query and its sink to the local search with the
    editor's context; the global search box's covers every local group, the exchange search page's the
    artist expansions only. A provider whose search is empty delivers nothing. Message thread, synchronous.
*/
struct EditorSearchProviders
{
    static LocalSearchProvider makeGlobalSearchProvider (const LocalSearchContext& context,
                                                         const LocalSearchFunction& search);
    static LocalSearchProvider makeExchangeSearchProvider (const LocalSearchContext& context,
                                                           const LocalSearchFunction& search);
};
