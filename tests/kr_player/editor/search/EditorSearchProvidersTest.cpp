// The editor's two search providers, with a recording stand-in for the local search.

#include "kr_player/editor/EditorFixture.h"

#include "exchange/search/GlobalSearchComponent.h"

namespace
{
using namespace kestrune::test;

struct RecordedSearch
{
    // The query is a copy, but the context is kept by address and read after the provider has
    // returned, so it has to outlive the call.
    std::string query;
    bool artistPacksOnly;
    const LocalSearchContext* context;
};

/** Delivers the groups the real local search would, for any query but "nothing", and records each call. */
LocalSearchFunction recordingSearch (std::vector<RecordedSearch>& calls)
{
    // The caller's vector is captured by reference and must stay alive for as long as the returned
    // function can be called.
    return
        [&calls] (const LocalSearchContext& context, std::string query, SearchResultSink deliver, bool artistPacksOnly)
    {
        // Recording comes before the early return, so a search that delivers nothing still leaves
        // a call to check.
        calls.push_back ({ query, artistPacksOnly, &context });

        if (query == "nothing")
            return;

        const std::pair<const char*, double> groups[] = { { "Artist Expansions", 900000000000.0 },
                                                          { "My Presets", 800000000000.0 },
                                                          { "My Traces", 700000000000.0 } };
        // Artist Expansions has to stay first: the break below ends the loop after one delivery,
        // which is how a packs-only search yields just that group.
        for (const auto& [name, score] : groups)
        {
            std::vector<GlobalSearchResultRow> rows;
            rows.emplace_back (name, "(" + std::string (name) + ")", nullptr, 1, 1.0);
            deliver (name, std::move (rows), score);

            if (artistPacksOnly)
                break;
        }
    };
}

TEST (EditorSearchProviders, TheExchangePageGetsTheArtistExpansionsAndTheSearchBoxEveryGroup)
{
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    std::vector<RecordedSearch> calls;
    editor->localSearch = recordingSearch (calls);

    struct Case
    {
        const char* provider;
        // A reference, so that each case runs the editor's own provider.
        LocalSearchProvider& run;
        const char* query;
        std::vector<std::string> groups;
        bool artistPacksOnly;
    };
    const Case cases[] = {
        { "global search box",
          editor->globalSearch->localSearchProvider,
          "  Vocal ",
          { "Artist Expansions", "My Presets", "My Traces" },
          false },
        { "exchange search page",
          editor->exchangeView.mSearchResultsView->localSearchProvider,
          "  Vocal ",
          { "Artist Expansions" },
          true },
        { "global search box", editor->globalSearch->localSearchProvider, "nothing", {}, false },
        { "exchange search page", editor->exchangeView.mSearchResultsView->localSearchProvider, "nothing", {}, true },
    };

    for (const auto& c : cases)
    {
        // Cleared for each case, so that exactly one recorded call belongs to the provider under
        // test.
        calls.clear();
        std::vector<std::string> delivered;
        // Calling an empty std::function throws, so a provider that was not set stops the test
        // here with its name.
        ASSERT_TRUE (c.run) << c.provider;
        c.run (c.query,
               [&] (std::string group, std::vector<GlobalSearchResultRow> rows, double)
               {
                   EXPECT_FALSE (rows.empty());
                   delivered.push_back (group);
               });

        EXPECT_EQ (delivered, c.groups) << c.provider << " / " << c.query << ": delivered before returning";
        ASSERT_EQ (calls.size(), 1u);
        // The spaces around "  Vocal " would reveal a provider that trims the text before passing
        // it on.
        EXPECT_EQ (calls[0].query, c.query) << "the query goes as typed";
        EXPECT_EQ (calls[0].artistPacksOnly, c.artistPacksOnly) << c.provider;
        EXPECT_EQ (calls[0].context->processor, processor.get());
        EXPECT_EQ (calls[0].context->editor, editor.get());
    }
}

TEST (EditorSearchProviders, WithoutALocalSearchNothingIsDelivered)
{
    auto processor = makePreparedProcessor();
    auto editor = openEditor (*processor);
    // An empty std::function throws std::bad_function_call when called, so both providers have to
    // test for it first. The sinks accept whatever arguments they are given and just count.
    editor->localSearch = nullptr;
    int deliveries = 0;
    editor->globalSearch->localSearchProvider ("eq", [&] (auto&&...) { ++deliveries; });
    editor->exchangeView.mSearchResultsView->localSearchProvider ("eq", [&] (auto&&...) { ++deliveries; });
    EXPECT_EQ (deliveries, 0);
}
} // namespace
