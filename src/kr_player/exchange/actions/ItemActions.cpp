/*
 * Carries out what a user asks of one exchange item: save, audition, bookmark or delete. Each flow
 * is a chain of short steps: a sign-in, a progress thread that runs the request, and a call back
 * on the message thread, where the outcome reaches the view. Between the steps only a weak
 * reference to the view is held, and it is resolved again before the view is used. The workers get
 * copies and never touch a view. A save goes through the folder dialog before the sign-in, and a
 * refused folder name leads back to that dialog; a delete starts with a question.
 */
#include "ItemActions.h"

#include "SaveToFolderDialog.h"
#include "api/VexmoorActionRecords.h"
#include "api/VexmoorClient.h"
#include "core/exchange/VexmoorSignIn.h"
#include "exchange/ExchangeAlerts.h"
#include "exchange/FindPluginProcessorInterface.h"
#include "exchange/MainComponentAccess.h"
#include "exchange/VexmoorManager.h"
#include "graphics/MyThreadWithProgressWindowSelfDestruct.h"

namespace
{
using WeakView = juce::Component::SafePointer<juce::Component>;

/** The view behind a weak reference while it exists. */
ExchangeItemView* liveView (const WeakView& weak)
{
    // A SafePointer turns null when its component is deleted, and the cast of null is null, so
    // callers need one check. The cast goes sideways from component to view, so getViewComponent
    // must return the object that also implements ExchangeItemView; a mere child or parent
    // component would look like a deleted view.
    return dynamic_cast<ExchangeItemView*> (weak.getComponent());
}

WeakView weakOf (ExchangeItemView& view)
{
    return WeakView (&view.getViewComponent());
}

/** Starts a self-deleting progress thread over the parent. */
void launchProgress (const juce::String& title, std::function<void()> job, juce::Component* parent)
{
    (new MyThreadWithProgressWindowSelfDestruct (title, std::move (job), parent))->launch();
}

void notify (ExchangeItemView& view, const juce::String& title, const juce::String& text,
             std::function<void()> onClosed = {})
{
    ExchangeAlerts::showNotice (view.getViewComponent(), title, text, std::move (onClosed));
}

// Declared ahead because the flows run forwards through the file: showSaveModal,
// saveDialogAnswered and startDownload each call a handler that is defined further down.
void saveDialogAnswered (ExchangeItemView& view, int result, juce::AlertWindow* dialog);
void startDownload (ExchangeItemView& view, std::string folderName);
void downloadArrived (ExchangeItemView& view, DownloadBatch batch);
void auditionArrived (ExchangeItemView& view, TraceDownloadEntry entry);
void bookmarkAnswered (ExchangeItemView& view, const juce::String& error);
} // namespace

bool ItemActions::namesItem (const juce::String& message, const std::string& id)
{
    if (! message.startsWith (traceLoadedPrefix))
        return false;

    // The rest is compared whole, not as a prefix: "loadedTraceWithId:12" names the item "12" but
    // not the item "1".
    return message.substring (juce::String (traceLoadedPrefix).length()).toStdString() == id;
}

//==============================================================================
// Download and save.

void ItemActions::initiateSave (ExchangeItemView& view, VexmoorPluginInterface::PluginProcessorInterface* processor)
{
    // All three conditions are checked before either slot is written, so a save that cannot start
    // leaves a dialog the view already holds as it was.
    const auto* entity = view.getViewedEntity();
    auto& manager = view.getViewManager();
    auto* editor = ExchangeAlerts::alertHostFor (view.getViewComponent(), SaveToFolderDialog::title);
    if (entity == nullptr || editor == nullptr || manager.mPluginInterface == nullptr)
        return;

    // The dialog, the sign-in and the worker all lie between this click and the save, so the
    // processor waits in the view's slot until downloadArrived reads it.
    view.getLoadIntoSlot() = processor;

    // A folder item proposes its own name as the destination; for a single program the proposal
    // stays empty.
    const auto proposed = entity->mEntityType == ItemDownloads::folderItemType
                              ? juce::String::fromUTF8 (entity->mName.c_str())
                              : juce::String();
    // Assigning the slot destroys the dialog it held before. An answer still under way for that
    // one finds its SafePointer null and is ignored in saveDialogAnswered.
    view.getSaveDialogSlot() =
        SaveToFolderDialog::create (*editor, manager.mPluginInterface->getFolderNames (entity->mEntityType), proposed);
    showSaveModal (view);
}

void ItemActions::showSaveModal (ExchangeItemView& view)
{
    auto& slot = view.getSaveDialogSlot();
    if (slot == nullptr)
        return;

    const auto weak = weakOf (view);
    juce::Component::SafePointer<juce::AlertWindow> dialog (slot.get());
    // The dialog must already sit on a parent here. With no parent this pointer is null from the
    // start, and the callback below would drop every answer.
    juce::Component::SafePointer<juce::Component> parent (slot->getParentComponent());

    SaveToFolderDialog::showModal (*slot, juce::ModalCallbackFunction::create (
                                              [weak, dialog, parent] (int result)
                                              {
                                                  if (parent == nullptr)
                                                      return;
                                                  if (auto* live = liveView (weak))
                                                      saveDialogAnswered (*live, result, dialog.getComponent());
                                              }));
}

DownloadBatch ItemActions::performDownload (const VexmoorClient& client, const ItemDownloads::ItemCopy& item,
                                            std::string folderName, std::string itemName, juce::String& error)
{
    // The batch is returned on failure too, then without entries, so the caller must look at the
    // error first. An empty error does not mean that every file came; mAllFetched tells that.
    DownloadBatch batch;
    batch.mFolderName = std::move (folderName);
    error = ItemDownloads::fetchForSave (client, item, itemName, batch);
    return batch;
}

namespace
{
void saveDialogAnswered (ExchangeItemView& view, int result, juce::AlertWindow* dialog)
{
    auto& slot = view.getSaveDialogSlot();

    // The answer of a dialog the view no longer holds (a later download click replaced it) changes nothing.
    if (dialog == nullptr || dialog != slot.get())
        return;

    // Only 1 confirms. With another result the dialog is destroyed and the flow ends without a
    // message.
    if (result != 1)
    {
        slot.reset();
        return;
    }

    const auto folderName = ItemDownloads::cleanFolderName (SaveToFolderDialog::getTypedName (*slot));
    const auto weak = weakOf (view);
    // Runs after the notice, when the view may be gone, hence the weak reference. It shows the
    // same dialog object the slot still holds instead of building a new one.
    const auto showAgain = [weak]
    {
        if (auto* live = liveView (weak))
            ItemActions::showSaveModal (*live);
    };

    if (folderName.empty())
    {
        // Hidden, not reset: destroying the dialog here would leave showAgain nothing to show,
        // since showSaveModal returns on an empty slot.
        slot->setVisible (false);
        return notify (view, "Error", ItemDownloads::emptyFolderNameText, showAgain);
    }

    // Asked before the sign-in and before anything is fetched, so a destination the adapter
    // refuses costs no download. For a folder item one refused child is enough to send the user
    // back to the dialog.
    if (const auto refusal = ItemDownloads::checkDestination (*view.getViewManager().mPluginInterface, folderName,
                                                              ItemDownloads::copyOf (*view.getViewedEntity()));
        refusal.isNotEmpty())
    {
        slot->setVisible (false);
        return notify (view, "Error", refusal, showAgain);
    }

    // The name was copied out above, so the dialog can go before the download begins. The dialog
    // pointer passed in dangles after this line.
    slot.reset();
    startDownload (view, folderName);
}

void startDownload (ExchangeItemView& view, std::string folderName)
{
    auto* editor = ExchangeAlerts::alertHostFor (view.getViewComponent(), "Downloading");
    if (editor == nullptr)
        return;

    // The sign-in may finish much later, so its callback gets the weak reference and the folder
    // name by value, and nothing that points into the view.
    const auto weak = weakOf (view);
    view.getViewManager().ensureUserIsLogged (
        *editor,
        [weak, folderName]
        {
            auto* live = liveView (weak);
            if (live == nullptr)
                return;

            // Looked up again rather than captured: the editor found before the sign-in may no
            // longer be the one above the view.
            auto* host = ExchangeAlerts::alertHostFor (live->getViewComponent(), "Downloading");
            if (host == nullptr)
                return;

            // What the worker needs, copied here: the view may go while it runs.
            const auto item = ItemDownloads::copyOf (*live->getViewedEntity());
            launchProgress (
                "Downloading",
                [client = live->getViewManager().mClient, item, folderName, weak]
                {
                    juce::String error;
                    auto batch = ItemActions::performDownload (*client, item, folderName, item.mName, error);
                    // Back to the message thread, as views, alerts and the adapter must not be
                    // used from the worker. The lambda is mutable so that the batch can be moved
                    // on to downloadArrived. When the view has gone, the fetched files are dropped
                    // and nothing is saved.
                    juce::MessageManager::callAsync (
                        [weak, error, batch = std::move (batch)]() mutable
                        {
                            auto* arrived = liveView (weak);
                            if (arrived == nullptr)
                                return;
                            if (error.isNotEmpty())
                                return notify (*arrived, "Error", error);
                            // Set here and not by the worker, because only now is the view known
                            // to exist.
                            batch.mOwner = &arrived->getViewComponent();
                            downloadArrived (*arrived, std::move (batch));
                        });
                },
                host);
        },
        false);
}

void downloadArrived (ExchangeItemView& view, DownloadBatch batch)
{
    // The counters rise whether or not every file came: the download was made.
    view.showDownloadMade();
    // The row or card behind a popup shows the same item, so its counters have to rise as well.
    if (auto* opener = view.getOpenerView())
        opener->showDownloadMade();

    // What the rest needs, taken before a popup closes itself.
    const auto userName = view.getViewedEntity()->mUserName;
    auto* loadInto = view.getLoadIntoSlot();
    juce::Component::SafePointer<juce::Component> host (
        ExchangeAlerts::alertHostFor (view.getViewComponent(), "Downloading"));
    auto* adapter = view.getViewManager().mPluginInterface.get();

    // A popup may delete itself in this call, so view must not be used after it. The lines below
    // work only with the locals taken above, and host is a SafePointer in case the editor goes
    // too.
    view.itemStateChanged();

    // A file that did not come is reported from here as well, as saveBatch refuses an incomplete
    // batch.
    const auto error = ItemDownloads::saveBatch (*adapter, batch, userName, loadInto);
    if (error.isNotEmpty() && host != nullptr)
        ExchangeAlerts::showNoticeOn (*host, "Error", error);
}
} // namespace

//==============================================================================
// Audition.

void ItemActions::startAudition (ExchangeItemView& view)
{
    auto* editor = ExchangeAlerts::alertHostFor (view.getViewComponent(), "Loading");
    if (editor == nullptr || view.getViewedEntity() == nullptr)
        return;

    const auto weak = weakOf (view);
    // Unlike the save, which looks the editor up again, the audition keeps the one found at the
    // click and gives up if that was deleted during the sign-in.
    juce::Component::SafePointer<juce::Component> parent (editor);
    view.getViewManager().ensureUserIsLogged (
        *editor,
        [weak, parent]
        {
            auto* live = liveView (weak);
            if (live == nullptr || parent == nullptr)
                return;

            const auto item = ItemDownloads::copyOf (*live->getViewedEntity());
            launchProgress (
                "Loading",
                [client = live->getViewManager().mClient, item, weak]
                {
                    juce::String error;
                    auto entry = performAudition (*client, item, error);
                    juce::MessageManager::callAsync (
                        [weak, error, entry = std::move (entry)]() mutable
                        {
                            auto* arrived = liveView (weak);
                            if (arrived == nullptr)
                                return;
                            // Covers a failed request or an answer that does not fit. A file that
                            // did not arrive passes this check with an empty error and is reported
                            // by auditionEntry.
                            if (error.isNotEmpty())
                                return notify (*arrived, "Error", error);
                            auditionArrived (*arrived, std::move (entry));
                        });
                },
                parent.getComponent());
        },
        false);
}

TraceDownloadEntry ItemActions::performAudition (const VexmoorClient& client, const ItemDownloads::ItemCopy& item,
                                                 juce::String& error)
{
    // After an error the entry is still as constructed; without one, its mFetched says whether
    // there is data to parse.
    TraceDownloadEntry entry;
    error = ItemDownloads::fetchForAudition (client, item, entry);
    return entry;
}

namespace
{
void auditionArrived (ExchangeItemView& view, TraceDownloadEntry entry)
{
    const auto* entity = view.getViewedEntity();
    // The processor is searched for now, not at the click, so no pointer to it has to survive the
    // sign-in and the fetch. If none is found, auditionEntry answers with its own error text.
    const auto error = ItemDownloads::auditionEntry (*view.getViewManager().mPluginInterface, entry, entity->mUserName,
                                                     findPluginProcessorInterface (&view.getViewComponent()));
    if (error.isNotEmpty())
        return notify (view, "Error", error);

    // Reached only after a successful audition, so other views are not told of a program that
    // failed to load.
    MainComponentAccess::broadcastTraceLoaded (view.getViewMainComponent(), entity->mId);
}
} // namespace

//==============================================================================
// Bookmark.

void ItemActions::performBookmarkOrUnbookmark (ExchangeItemView& view)
{
    if (view.getViewedEntity() == nullptr)
        return;

    const auto weak = weakOf (view);
    view.getViewManager().ensureUserIsLogged (
        view.getViewComponent(),
        [weak]
        {
            auto* live = liveView (weak);
            if (live == nullptr)
                return;

            const auto* entity = live->getViewedEntity();
            const auto id = juce::String::fromUTF8 (entity->mId.c_str());
            // Read after the sign-in and copied, since the worker may not look at the item. The
            // flag picks the request: a marked item is removed from the bookmarks, an unmarked one
            // is added.
            const auto remove = entity->mBookmarked;
            launchProgress (
                "Loading",
                [client = live->getViewManager().mClient, id, remove, weak]
                {
                    const VexmoorEntityRequest request { id, false };
                    const auto error =
                        remove ? client->removeBookmark (request, nullptr) : client->bookmarkEntity (request, nullptr);
                    juce::MessageManager::callAsync (
                        [weak, error]
                        {
                            if (auto* arrived = liveView (weak))
                                bookmarkAnswered (*arrived, error);
                        });
                },
                &MainComponentAccess::componentOf (live->getViewMainComponent()));
        },
        false);
}

namespace
{
void bookmarkAnswered (ExchangeItemView& view, const juce::String& error)
{
    if (error.isNotEmpty())
        return notify (view, ItemActions::bookmarkFailedTitle, error);

    const auto* entity = view.getViewedEntity();
    if (entity == nullptr)
        return;

    // Worked out once, before the loop, because showBookmarked may change the very flag it is read
    // from. An item with mBookmarked false gives true here, and each view in the chain gets that
    // same true; inverting again per view could flip it back.
    const auto bookmarked = ! entity->mBookmarked;

    // The popup, and every view it was opened from, show the new mark.
    for (auto* shown = &view; shown != nullptr; shown = shown->getOpenerView())
        shown->showBookmarked (bookmarked);

    // The item is fetched from the view again after the loop, so the collection is updated from
    // its state after the views took the new mark.
    MainComponentAccess::updateBookmarkedCollection (view.getViewMainComponent(), *view.getViewedEntity());
}
} // namespace

//==============================================================================
// Delete.

void ItemActions::initiateDelete (ExchangeItemView& view, const std::string& exchangeName)
{
    if (view.getViewedEntity() == nullptr)
        return;

    const auto weak = weakOf (view);
    const auto question =
        "Are you sure you want to delete item from " + juce::String::fromUTF8 (exchangeName.c_str()) + "?";
    ExchangeAlerts::askQuestion (
        view.getViewComponent(), "Warning", question, "Yes", "No",
        [weak] (int answer)
        {
            // Only 1, the "Yes" button, goes on. The view is resolved here and again after the
            // sign-in, as it can vanish during either wait.
            auto* live = liveView (weak);
            if (answer != 1 || live == nullptr)
                return;

            live->getViewManager().ensureUserIsLogged (
                live->getViewComponent(),
                [weak]
                {
                    auto* signedIn = liveView (weak);
                    if (signedIn == nullptr)
                        return;

                    // The manager outlives every view: a success asks for the lists' reload even when the view
                    // has gone meanwhile.
                    auto* manager = &signedIn->getViewManager();
                    launchProgress (
                        "Loading",
                        [client = manager->mClient, id = signedIn->getViewedEntity()->mId, weak, manager]
                        {
                            const auto error = performDelete (*client, id);
                            juce::MessageManager::callAsync (
                                [weak, manager, error]
                                {
                                    auto* arrived = liveView (weak);
                                    // A failure is told only to a view that still exists; with no
                                    // view left it ends silently, and no reload is asked for.
                                    if (error.isNotEmpty())
                                    {
                                        if (arrived != nullptr)
                                            notify (*arrived, deleteFailedTitle, error);
                                        return;
                                    }

                                    // A popup may close itself here, so arrived is not used again;
                                    // the reload goes through the manager pointer alone.
                                    if (arrived != nullptr)
                                        arrived->itemStateChanged();
                                    manager->sendActionMessage (VexmoorManager::listNeedsUpdateMessage);
                                });
                        },
                        &MainComponentAccess::componentOf (signedIn->getViewMainComponent()));
                },
                false);
        });
}

juce::String ItemActions::performDelete (const VexmoorClient& client, const std::string& id)
{
    // The id is escaped so that a slash in it cannot split it into two path segments and address
    // something else.
    const auto url = client.getServiceUrl (VexmoorServiceUrl::presets)
                         .getChildURL (VexmoorClient::escapePathSegment (juce::String::fromUTF8 (id.c_str())));
    const auto options =
        juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress).withHttpRequestCmd ("DELETE");
    return client.performRequest (url, options, nullptr, VexmoorSignIn::userSignIn);
}
