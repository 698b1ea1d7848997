#pragma once

#include "ExchangeItemView.h"
#include "ItemDownloads.h"

#include <string>

/**
    The actions on one exchange item, shared by every view of one (ExchangeItemView): download-and-save into a
    folder the user picks or names, audition in the running processor, bookmark and unbookmark, and delete of an
    item the user owns.

    Each action passes the exchange manager's sign-in gate, runs its requests on a self-deleting progress thread
    ("Downloading" over the editor for a save, "Loading" over the editor for an audition and over the exchange
    browser for a bookmark or a delete) from copies of the item taken on the message thread, and comes back
    through the message manager holding a weak reference to the view. A view deleted meanwhile hears nothing and
    shows nothing; only a successful delete still asks the browser to reload its lists. Failures are alerts on
    the plug-in editor above the view; a view with no editor above it ends its flow with one line on standard
    error. Message thread, apart from the workers.
*/
class ItemActions
{
public:
    ItemActions() = delete;

    static constexpr const char* traceLoadedPrefix = "loadedTraceWithId:";
    static constexpr const char* bookmarkFailedTitle = "Item Bookmark Failed";
    static constexpr const char* deleteFailedTitle = "Item Delete Failed";

    /** Builds the view's "Download Trace" dialog (replacing one it holds) and shows it; the first program saved
        is also loaded into the processor when one is given. */
    static void initiateSave (ExchangeItemView& view, VexmoorPluginInterface::PluginProcessorInterface* processor);

    /** Shows the view's dialog modally again; nothing without one. */
    static void showSaveModal (ExchangeItemView& view);

    /** Signs in, then auditions the item on a "Loading" thread. */
    static void startAudition (ExchangeItemView& view);

    /** Signs in, then toggles the item's bookmark on a "Loading" thread. */
    static void performBookmarkOrUnbookmark (ExchangeItemView& view);

    /** Asks "Are you sure you want to delete item from " + exchangeName + "?", then signs in and deletes the item
        on a "Loading" thread. */
    static void initiateDelete (ExchangeItemView& view, const std::string& exchangeName);

    /** True when the message names the item: "loadedTraceWithId:" and exactly its id. */
    static bool namesItem (const juce::String& message, const std::string& id);

    /** The worker of the download: where the files are, then the files, for a folder of that name. */
    static DownloadBatch performDownload (const VexmoorClient& client, const ItemDownloads::ItemCopy& item,
                                          std::string folderName, std::string itemName, juce::String& error);

    /** The worker of the audition: where the file is, then the file. */
    static TraceDownloadEntry performAudition (const VexmoorClient& client, const ItemDownloads::ItemCopy& item,
                                               juce::String& error);

    /** The worker of the delete: DELETE of the presets address with the id as one escaped path segment, under the
        user's sign-in. The request's error text, empty on success. */
    static juce::String performDelete (const VexmoorClient& client, const std::string& id);
};
