/*
 * Runs the service calls behind following a user and listing a user's followers or followees, and
 * hands the outcome back to the view that asked. Both public calls only build a job and pass it to
 * one shared frame, which goes through the login step, runs the job on a progress thread and
 * returns to the message thread. The job reports an error text and may fill in a continuation; the
 * frame shows the one or runs the other, never both.
 */
#include "UserActionRequests.h"

#include "api/VexmoorClient.h"
#include "core/exchange/VexmoorSignIn.h"
#include "exchange/ExchangeAlerts.h"
#include "exchange/VexmoorManager.h"
#include "graphics/MyThreadWithProgressWindowSelfDestruct.h"

namespace
{
using Answer = std::function<void (juce::Component&)>;

/** The gate, then the job on a "Loading" thread over the view's parent. The job returns the error text and,
    on success, what the view is to do with the result. */
void runFrame (juce::Component& view, VexmoorManager& manager, const juce::String& failureTitle,
               std::function<juce::String (VexmoorClient&, std::function<void()>&)> job)
{
    juce::Component::SafePointer<juce::Component> weak (&view);
    manager.ensureUserIsLogged (
        view,
        [weak, &manager, failureTitle, job]
        {
            // The login step may finish after the view has closed, so the weak pointer is resolved
            // here and not before.
            auto* live = weak.getComponent();
            if (live == nullptr)
                return;

            auto* over = live->getParentComponent() != nullptr ? live->getParentComponent() : live;
            (new MyThreadWithProgressWindowSelfDestruct (
                 "Loading",
                 [client = manager.mClient, weak, failureTitle, job]
                 {
                     std::function<void()> onSuccess;
                     // The job fills onSuccess on the worker thread, but it is called only after
                     // the hop below. The continuation may therefore touch components, while the
                     // job itself must not.
                     const auto error = job (*client, onSuccess);
                     juce::MessageManager::callAsync (
                         [weak, failureTitle, error, onSuccess]
                         {
                             auto* arrived = weak.getComponent();
                             if (arrived == nullptr)
                                 return;
                             if (error.isNotEmpty())
                                 ExchangeAlerts::showNotice (*arrived, failureTitle, error);
                             else if (onSuccess)
                                 onSuccess();
                         });
                 },
                 over))
                ->launch();
        },
        false);
}
} // namespace

void UserActionRequests::followOrUnfollow (juce::Component& view, VexmoorManager& manager, const juce::String& userName,
                                           bool unfollow, std::function<void()> onConfirmed)
{
    runFrame (view, manager, followFailedTitle,
              [userName, unfollow, onConfirmed] (VexmoorClient& client, std::function<void()>& onSuccess)
              {
                  // Setting this before the request is sent does no harm, because the frame
                  // ignores it when the returned error is not empty.
                  onSuccess = onConfirmed;
                  return unfollow ? client.unfollowUser (userName, nullptr) : client.followUser (userName, nullptr);
              });
}

void UserActionRequests::fetchUserList (juce::Component& view, VexmoorManager& manager, ListKind kind,
                                        const juce::String& userName, std::function<void (VexmoorUserList)> onListed)
{
    runFrame (view, manager, listFailedTitle,
              [kind, userName, onListed] (VexmoorClient& client, std::function<void()>& onSuccess)
              {
                  const auto which =
                      kind == ListKind::followers ? VexmoorServiceUrl::userFollowers : VexmoorServiceUrl::userFollowees;
                  const auto url =
                      client.getServiceUrl (which).getChildURL (VexmoorClient::escapePathSegment (userName));

                  VexmoorUserList list;
                  juce::var reply;
                  // The options keep a pointer to the status field of list, so list has to stay
                  // alive until performRequest returns.
                  const auto options = juce::URL::InputStreamOptions (juce::URL::ParameterHandling::inAddress)
                                           .withStatusCode (&list.mStatusCode);
                  auto error = client.performRequest (url, options, &reply, VexmoorSignIn::userSignIn);
                  if (error.isEmpty())
                      error = client.parseUserInfoList (reply, list);
                  // The list is copied into the continuation because the local one ends with the
                  // job. After an error the continuation stays empty.
                  if (error.isEmpty())
                      onSuccess = [onListed, list] { onListed (list); };
                  return error;
              });
}
