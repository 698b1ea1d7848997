#pragma once

#include "api/VexmoorActionRecords.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

class VexmoorManager;

/**
    The request frame every view of a user shares: the sign-in gate with the view as parent, a modal "Loading"
    progress window over the view's parent (the view itself when it has none) whose thread runs the request, and
    the answer posted back to the message thread. A failure is shown on the plug-in editor above the view in an
    alert with one "OK" (Escape and Return); a success runs the view's continuation. Either is dropped when the
    view has gone meanwhile. Message thread.
*/
class UserActionRequests
{
public:
    UserActionRequests() = delete;

    static constexpr const char* followFailedTitle = "User Follow Action Failed";
    static constexpr const char* listFailedTitle = "User Following Data Action Failed";

    /** Follows the user, or unfollows them when unfollow is set; onConfirmed runs once the service said yes. */
    static void followOrUnfollow (juce::Component& view, VexmoorManager& manager, const juce::String& userName,
                                  bool unfollow, std::function<void()> onConfirmed);

    /** Which list of a user to ask for. */
    enum class ListKind
    {
        followers,
        followees
    };

    /** Asks for the user's followers or followees; onListed gets the users in the service's order. */
    static void fetchUserList (juce::Component& view, VexmoorManager& manager, ListKind kind,
                               const juce::String& userName, std::function<void (VexmoorUserList)> onListed);
};
