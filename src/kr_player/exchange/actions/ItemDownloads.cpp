/*
 * Turns an exchange item into saved or auditioned programs in two halves. On a worker,
 * fetchForSave or fetchForAudition asks the service for addresses and fills entries with file
 * data; on the message thread, saveBatch or auditionEntry parses them and hands the programs to
 * the adapter. A failed request gives its error text at once, while a file that fails is only
 * marked in its entry or batch and reported by the second half.
 */
#include "ItemDownloads.h"

#include "api/VexmoorActionRecords.h"
#include "api/VexmoorClient.h"
#include "api/VexmoorFileFetch.h"
#include "core/programs/ProgramInterface.h"

ItemDownloads::ItemCopy ItemDownloads::copyOf (const VexmoorEntity& entity)
{
    // The values follow the member order of ItemCopy. Its first four members are all strings, so a
    // swapped pair would still compile.
    return { entity.mId, entity.mName, entity.mEntityType, entity.mUserName, entity.mChildrenPresets };
}

std::string ItemDownloads::cleanFolderName (const juce::String& typed)
{
    auto name = juce::File::createLegalFileName (typed).trim();

    // One pass is not enough, because trimming can uncover another dot: ". .Mix" becomes ".Mix"
    // and then "Mix". A name of dots alone ends up empty, which the caller treats as no name.
    while (name.startsWithChar ('.'))
        name = name.trimCharactersAtStart (".").trim();

    return name.toStdString();
}

juce::String ItemDownloads::checkDestination (VexmoorPluginInterface& adapter, const std::string& folderName,
                                              const ItemCopy& item)
{
    if (! item.isFolder())
        return adapter.checkCanSaveToFolder (folderName, item.mName, item.mEntityType);

    // A folder without children passes, as there is nothing to refuse.
    for (const auto& child : item.mChildren)
        if (auto refusal = adapter.checkCanSaveToFolder (folderName, child.mName, child.mEntityType);
            refusal.isNotEmpty())
            return refusal;

    return {};
}

bool ItemDownloads::fetchFile (const VexmoorClient& client, TraceDownloadEntry& entry)
{
    auto result = VexmoorFileFetch::fetch (entry.mUrl, client.getEndpoints(), VexmoorClient::maxReplyBytes);
    entry.mFetched = result.outcome == VexmoorFileFetch::Outcome::received;
    // A failed fetch leaves an empty block, so part of a file is never kept as data.
    entry.mData = entry.mFetched ? std::move (result.data) : juce::MemoryBlock();
    return entry.mFetched;
}

juce::String ItemDownloads::fetchForSave (const VexmoorClient& client, const ItemCopy& item,
                                          const std::string& itemName, DownloadBatch& batch)
{
    VexmoorDownloadUrls urls;
    if (auto error = client.requestDownloadUrls ({ juce::String::fromUTF8 (item.mId.c_str()), false }, urls);
        error.isNotEmpty())
        return error;

    std::vector<TraceDownloadEntry> entries;

    // Addresses belong to children by position alone, so the counts must match: three children
    // with two addresses is an invalid response, not a partial download.
    if (item.isFolder() && urls.mUrls.size() == item.mChildren.size())
    {
        for (std::size_t i = 0; i < item.mChildren.size(); ++i)
        {
            const auto& child = item.mChildren[i];
            TraceDownloadEntry entry;
            entry.mId = child.mId;
            entry.mUrl = juce::URL (urls.mUrls[i]);
            entry.mName = child.mName;
            entry.mEntityType = child.mEntityType;
            entries.push_back (std::move (entry));
        }
    }
    else if (! item.isFolder() && urls.mUrl.isNotEmpty())
    {
        TraceDownloadEntry entry;
        entry.mId = item.mId;
        entry.mUrl = juce::URL (urls.mUrl);
        entry.mName = itemName;
        entry.mEntityType = item.mEntityType;
        entries.push_back (std::move (entry));
    }
    else
    {
        return invalidResponseText;
    }

    // Stays true for a folder with no children and no addresses, which then saves nothing and
    // reports no error.
    batch.mAllFetched = true;
    for (auto& entry : entries)
        if (! fetchFile (client, entry))
        {
            batch.mAllFetched = false;
            // saveBatch refuses a batch with one file missing, so fetching the rest would be
            // wasted.
            break;
        }

    batch.mEntries = std::move (entries);
    return {};
}

juce::String ItemDownloads::fetchForAudition (const VexmoorClient& client, const ItemCopy& item,
                                              TraceDownloadEntry& entry)
{
    VexmoorDownloadUrls urls;
    if (auto error = client.requestDownloadUrls ({ juce::String::fromUTF8 (item.mId.c_str()), true }, urls);
        error.isNotEmpty())
        return error;

    if (item.isFolder() || urls.mUrl.isEmpty())
        return invalidResponseText;

    entry.mId = item.mId;
    entry.mUrl = juce::URL (urls.mUrl);
    entry.mName = item.mName;
    entry.mEntityType = item.mEntityType;
    // The result is not needed here, as fetchFile records it in the entry's mFetched.
    fetchFile (client, entry);
    return {};
}

namespace
{
/** The entry's program with the item's author and its own exchange id; false when the file does not parse. */
bool parse (VexmoorPluginInterface& adapter, TraceDownloadEntry& entry, const std::string& userName)
{
    entry.mProgram = adapter.createProgramFromData (entry.mData, entry.mEntityType);
    if (entry.mProgram == nullptr)
        return false;

    entry.mProgram->setUserName (userName);
    entry.mProgram->setIdFromVX (entry.mId);
    return true;
}
} // namespace

juce::String ItemDownloads::saveBatch (VexmoorPluginInterface& adapter, DownloadBatch& batch,
                                       const std::string& userName,
                                       VexmoorPluginInterface::PluginProcessorInterface* loadInto)
{
    if (! batch.mAllFetched)
        return downloadFailedText;

    // Parsing is finished for all entries before the first save, so an unreadable third file
    // leaves nothing of the batch in the folder.
    for (auto& entry : batch.mEntries)
        if (! parse (adapter, entry, userName))
            return parseFailedText;

    for (std::size_t i = 0; i < batch.mEntries.size(); ++i)
    {
        auto& entry = batch.mEntries[i];
        // With three entries, loadInto goes with the first and null with the other two. If the
        // second save fails, the third is not tried.
        if (auto error = adapter.saveProgramToFolder (entry.mProgram.get(), batch.mFolderName, entry.mName,
                                                      entry.mEntityType, i == 0 ? loadInto : nullptr);
            error.isNotEmpty())
            return error;
    }

    return {};
}

juce::String ItemDownloads::auditionEntry (VexmoorPluginInterface& adapter, TraceDownloadEntry& entry,
                                           const std::string& userName,
                                           VexmoorPluginInterface::PluginProcessorInterface* processor)
{
    if (! entry.mFetched)
        return downloadFailedText;

    if (! parse (adapter, entry, userName))
        return parseFailedText;

    // Checked last, so a missing processor is reported only for a file that arrived and parsed.
    if (processor == nullptr)
        return noProcessorText;

    return adapter.auditionProgram (entry.mProgram.get(), processor);
}
