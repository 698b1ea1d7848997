#pragma once

#include "api/VexmoorEntity.h"
#include "api/VexmoorItemsQuery.h"
#include "editor/search/GlobalSearchResultRow.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

class AutoLoginManager;
class VexmoorClient;
class VexmoorManager;

/** The items of one exchange search page, by creator: names in order of first appearance, each creator's
    items in reply order. */
struct ExchangeSearchCreators
{
    std::vector<std::string> order;
    std::map<std::string, std::vector<VexmoorEntity>> entitiesByCreator;
};

/** What one exchange search gave: the client's error text (empty on success), the items by creator and the
    "Discover" rows made of them (none on failure). */
struct ExchangeSearchReply
{
    juce::String error;
    ExchangeSearchCreators creators;
    std::vector<GlobalSearchResultRow> rows;
};

/**
    The exchange half of the two quick searches (the editor's search box and the exchange browser's search
    page): one page of 10 items by relevance for the query, asked on the automatic sign-in's job pool with its
    own (anonymous) session after refreshing it, grouped by creator into the "Discover" group's rows.

    post touches nothing of its caller: the reply comes back on the message thread through
    juce::MessageManager::callAsync, and the caller's callback guards itself (a weak reference) against having
    gone. The row actions are made on the pool thread by the caller's makers, so they too must hold only
    weak references and copies.
*/
class ExchangeWebSearch
{
public:
    static constexpr int pageSize = 10;
    /** "desc_relevance". */
    static constexpr int relevanceSortKind = 1;

    using CreatorActionMaker = std::function<std::function<void()> (const std::string& creatorName)>;
    using EntityActionMaker = std::function<std::function<void()> (const VexmoorEntity& entity)>;
    using ReplyHandler = std::function<void (ExchangeSearchReply reply)>;

    /** Page 1 of 10 items by relevance for the query; no user name, no entity type. */
    static VexmoorItemsQuery makeQuery (const std::string& query);

    static ExchangeSearchCreators groupByCreator (const juce::Array<VexmoorEntity>& items);

    /** 120 when the item's name holds the query (both lower-cased), else 100. */
    static double entityScore (const VexmoorEntity& entity, const std::string& query);

    /** One header row per creator ("(Discover)", score 100 raised to its best item's), its items as entry rows
        in reply order. */
    static std::vector<GlobalSearchResultRow> makeCreatorRows (const ExchangeSearchCreators& creators,
                                                               const std::string& query,
                                                               const CreatorActionMaker& creatorAction,
                                                               const EntityActionMaker& entityAction);

    /** The pool job's whole work, on the calling thread: the sign-in refresh (when there is a sign-in), the
        request with the sign-in's session, the grouping. */
    static ExchangeSearchReply run (AutoLoginManager* signIn, const VexmoorClient& client, const std::string& query,
                                    const CreatorActionMaker& creatorAction, const EntityActionMaker& entityAction);

    /** Posts run to the automatic sign-in's job pool; onReply gets its result on the message thread. The job
        holds the manager's client (shared) and the sign-in whose pool runs it, never the manager itself. */
    static void post (VexmoorManager& manager, std::string query, CreatorActionMaker creatorAction,
                      EntityActionMaker entityAction, ReplyHandler onReply);
};
