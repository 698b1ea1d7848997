/*
 * Searches the exchange for items and turns the answer into result rows grouped by creator. post()
 * puts the work on the sign-in's job pool, where run() signs in, requests one page, groups its
 * items and builds the rows; the reply then travels back to the message thread. The grouping keeps
 * a map of items per creator and a separate list of creators in order of first appearance, and the
 * row builder needs the two to agree.
 */
#include "ExchangeWebSearch.h"

#include "api/VexmoorClient.h"
#include "api/VexmoorItemsPage.h"
#include "editor/search/LocalSearch.h"
#include "exchange/VexmoorManager.h"
#include "services/AutoLoginManager.h"

VexmoorItemsQuery ExchangeWebSearch::makeQuery (const std::string& query)
{
    VexmoorItemsQuery listing;
    // Pages count from 1 here, and run() requests just this one, so a search shows no more than
    // the first page.
    listing.mPage = 1;
    listing.mPageSize = pageSize;
    listing.mSortKind = relevanceSortKind;
    listing.mSearch = juce::String::fromUTF8 (query.data(), static_cast<int> (query.size()));
    return listing;
}

ExchangeSearchCreators ExchangeWebSearch::groupByCreator (const juce::Array<VexmoorEntity>& items)
{
    ExchangeSearchCreators creators;
    for (const auto& entity : items)
    {
        // Looking up a new creator inserts an empty list, and that emptiness marks the first
        // sighting, so the test must come before the push. Items by A, B, A give the order A, B,
        // with two items under A.
        auto& entities = creators.entitiesByCreator[entity.mUserName];
        if (entities.empty())
            creators.order.push_back (entity.mUserName);
        entities.push_back (entity);
    }
    return creators;
}

// Ranks an item higher when its name contains the query, whatever the case: for "bass", "Deep
// Bass" scores 120 and "Warm Pad" 100.
double ExchangeWebSearch::entityScore (const VexmoorEntity& entity, const std::string& query)
{
    const auto name = juce::String::fromUTF8 (entity.mName.data(), static_cast<int> (entity.mName.size()));
    const auto lowered = juce::String::fromUTF8 (query.data(), static_cast<int> (query.size())).toLowerCase();
    return name.toLowerCase().contains (lowered) ? 120.0 : 100.0;
}

std::vector<GlobalSearchResultRow> ExchangeWebSearch::makeCreatorRows (const ExchangeSearchCreators& creators,
                                                                       const std::string& query,
                                                                       const CreatorActionMaker& creatorAction,
                                                                       const EntityActionMaker& entityAction)
{
    std::vector<GlobalSearchResultRow> rows;
    rows.reserve (creators.order.size());

    for (const auto& creator : creators.order)
    {
        // A missing action maker leaves the row with an empty function, so callers have to test an
        // action before calling it. The row starts at 100, the lowest score an item can have.
        auto& row = rows.emplace_back (creator, "(" + LocalSearchGroups::discover + ")",
                                       creatorAction ? creatorAction (creator) : std::function<void()>(), 1, 100.0);

        // at() throws for a creator missing from the map, which groupByCreator() rules out by
        // filling both together.
        for (const auto& entity : creators.entitiesByCreator.at (creator))
        {
            const auto score = entityScore (entity, query);
            row.children.emplace_back ("", entity.mName, entityAction ? entityAction (entity) : std::function<void()>(),
                                       0, score);
            // The creator takes the score of its best item, so one match among several lifts the
            // whole group to 120.
            row.score = std::max (row.score, score);
        }
    }

    return rows;
}

ExchangeSearchReply ExchangeWebSearch::run (AutoLoginManager* signIn, const VexmoorClient& client,
                                            const std::string& query, const CreatorActionMaker& creatorAction,
                                            const EntityActionMaker& entityAction)
{
    // Signs in on this same thread before the request goes out. The result is not checked here:
    // the request is made either way, and its own error is what the reply reports.
    if (signIn != nullptr)
        signIn->login (false);

    VexmoorItemsPage page;
    ExchangeSearchReply reply;
    reply.error = client.getPresets (makeQuery (query), page, true);

    // On an error the creators and rows stay empty, so a handler can tell failure from an empty
    // result by the error text alone.
    if (reply.error.isEmpty())
    {
        reply.creators = groupByCreator (page.mPage.mItems);
        reply.rows = makeCreatorRows (reply.creators, query, creatorAction, entityAction);
    }

    return reply;
}

// Calls onReply on the message thread in both outcomes. The two action makers are called inside
// run(), on a pool thread, so they must not touch components while they build their actions.
void ExchangeWebSearch::post (VexmoorManager& manager, std::string query, CreatorActionMaker creatorAction,
                              EntityActionMaker entityAction, ReplyHandler onReply)
{
    // Without the shared sign-in there is no pool: the search fails as a refused request would.
    if (manager.mAutoLoginManager == nullptr || manager.mClient == nullptr)
    {
        juce::MessageManager::callAsync (
            [onReply = std::move (onReply)] {
                onReply ({ "No exchange sign-in", {}, {} });
            });
        return;
    }

    // The pool belongs to the sign-in and finishes its jobs before the sign-in goes, so the job may hold it
    // plainly; the client is shared with jobs that outlive the manager.
    auto* signIn = manager.mAutoLoginManager.get();
    // The job keeps its own copies and does not refer to the manager, which is read only before
    // the job is added.
    signIn->mJobPool.addJob (
        [signIn, client = manager.mClient, query = std::move (query), creatorAction = std::move (creatorAction),
         entityAction = std::move (entityAction), onReply = std::move (onReply)]
        {
            auto reply = run (signIn, *client, query, creatorAction, entityAction);
            // The job's lambda is const, so the handler is copied into the message while the local
            // reply can be moved; the inner lambda is mutable so that it can move the reply on to
            // the handler.
            juce::MessageManager::callAsync ([onReply, reply = std::move (reply)]() mutable
                                             { onReply (std::move (reply)); });
        });
}
