#include "EditorSearchProviders.h"

namespace
{
LocalSearchProvider makeProvider (const LocalSearchContext& context, const LocalSearchFunction& search,
                                  bool artistPacksOnly)
{
    // The search is looked up when the provider runs: the local search may be installed after the providers.
    return [&context, &search, artistPacksOnly] (std::string query, SearchResultSink deliver)
    {
        if (search)
            search (context, std::move (query), std::move (deliver), artistPacksOnly);
    };
}
} // namespace

LocalSearchProvider EditorSearchProviders::makeGlobalSearchProvider (const LocalSearchContext& context,
                                                                     const LocalSearchFunction& search)
{
    return makeProvider (context, search, false);
}

LocalSearchProvider EditorSearchProviders::makeExchangeSearchProvider (const LocalSearchContext& context,
                                                                       const LocalSearchFunction& search)
{
    return makeProvider (context, search, true);
}
