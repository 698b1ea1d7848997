#pragma once

#include "TraceDownloadEntry.h"
#include "api/VexmoorEntity.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

class VexmoorClient;

/**
    The download-and-save and audition routines every exchange item view shares (cards, their popups, item rows,
    search hits): naming the destination folder, asking the service where the files are, fetching them, and
    turning them into saved or auditioned programs through the plug-in's adapter.

    The fetches run on a worker thread on copies of the item taken on the message thread (ItemCopy); parsing,
    saving and auditioning run on the message thread. The files come from the addresses the service gave, without
    the exchange's token, http and https only, each capped at the client's reply size.
*/
class ItemDownloads
{
public:
    ItemDownloads() = delete;

    static constexpr const char* invalidResponseText = "Invalid response";
    static constexpr const char* downloadFailedText = "Error while downloading Trace.";
    static constexpr const char* parseFailedText = "Error while parsing downloaded Trace.";
    static constexpr const char* noProcessorText = "No plugin processor found to audition the program.";
    static constexpr const char* emptyFolderNameText = "Please enter folder name";
    static constexpr const char* folderItemType = "folder_type";

    /** What a worker needs of an item, copied on the message thread. */
    struct ItemCopy
    {
        std::string mId;
        std::string mName;
        std::string mEntityType;
        std::string mUserName;
        std::vector<VexmoorChildPreset> mChildren;

        bool isFolder() const
        {
            return mEntityType == folderItemType;
        }
    };

    static ItemCopy copyOf (const VexmoorEntity& entity);

    /** The typed folder name made a legal file name, trimmed, and without leading dots; empty means none. */
    static std::string cleanFolderName (const juce::String& typed);

    /** The adapter's refusal of the destination, for each child of a folder item in order or for the item
        itself; the first refusal, or empty. */
    static juce::String checkDestination (VexmoorPluginInterface& adapter, const std::string& folderName,
                                          const ItemCopy& item);

    /**
        Worker thread: asks where the files of the item are (the download form of the request) and fetches them in
        order into the batch's entries, stopping at the first that does not come. Returns the request's error text or
        "Invalid response" when the answer does not fit the item (then the batch holds no entries), else empty.
    */
    static juce::String fetchForSave (const VexmoorClient& client, const ItemCopy& item, const std::string& itemName,
                                      DownloadBatch& batch);

    /** Worker thread: the audition form of the request for one program file, fetched into the entry. The
        request's error text, "Invalid response" for a folder or an answer without an address, else empty (the
        entry tells whether the file came). */
    static juce::String fetchForAudition (const VexmoorClient& client, const ItemCopy& item, TraceDownloadEntry& entry);

    /**
        Message thread: parses every entry (all or nothing), gives each program the item's author and its own
        exchange id, and saves them in order into the folder; only the first save loads into the processor given.
        The first error text, or empty; programs saved before a failed save stay saved.
    */
    static juce::String saveBatch (VexmoorPluginInterface& adapter, DownloadBatch& batch, const std::string& userName,
                                   VexmoorPluginInterface::PluginProcessorInterface* loadInto);

    /** Message thread: parses the entry, gives it the author and id, and auditions it in the processor. */
    static juce::String auditionEntry (VexmoorPluginInterface& adapter, TraceDownloadEntry& entry,
                                       const std::string& userName,
                                       VexmoorPluginInterface::PluginProcessorInterface* processor);

    /** Worker thread: one file, fetched whole or not at all. */
    static bool fetchFile (const VexmoorClient& client, TraceDownloadEntry& entry);
};
