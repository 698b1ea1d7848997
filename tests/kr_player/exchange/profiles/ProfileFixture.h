#pragma once

// Views of exchange users inside the exchange view of a plug-in editor in a real window while audio runs, on the
// test's exchange manager, signed in as "Ann" against the fake service; the views' requests and their replies
// go through the loopback fake.

#include "../ManagerFixture.h"

#include "api/VexmoorUserInfo.h"
#include "exchange/profiles/UserProfilesList.h"

#include <memory>
#include <string>

namespace kestrune::test
{
struct ProfileFixture : ManagerFixture
{
    void SetUp() override
    {
        ManagerFixture::SetUp();
        if (shown == nullptr)
            return;
        ASSERT_EQ (VexmoorSignIn::userSignIn.setFromToken (userToken, "ann@example.com", "Ann"), "");
        row->setBounds (20, 100, 880, 240);
    }

    void TearDown() override
    {
        views.clear();
        ManagerFixture::TearDown();
    }

    static VexmoorUserInfo user (const std::string& name, int followers = 12, std::optional<bool> following = {},
                                 int checkmark = 0)
    {
        VexmoorUserInfo info;
        info.mName = name;
        info.mNumFollowers = followers;
        info.mNumFollowees = 4;
        info.mPresetCount = 7;
        info.mIsFollowing = following;
        info.mUserCheckmark = checkmark;
        info.mBio = "Mixing engineer.";
        return info;
    }

    /** A view made by the maker, placed in the row; it goes with the fixture. */
    template <typename View, typename... Args>
    View& place (juce::Rectangle<int> bounds, Args&&... args)
    {
        auto made = std::make_unique<View> (std::forward<Args> (args)...);
        auto& view = *made;
        row->addAndMakeVisible (view);
        view.setBounds (bounds);
        views.push_back (std::move (made));
        return view;
    }

    /** Runs the message loop until every progress thread has ended and what it posted has run. */
    void settle()
    {
        shown->pump (40);
        waitForProgressThreads();
        shown->pumpUntil ([this] { return alert ("Loading") == nullptr && alert ("Uploading") == nullptr; });
        shown->pump (60);
    }

    /** The one request of that method whose path starts with the prefix, or null (more than one fails). */
    const RecordedRequest* onlyRequest (const std::string& method, const std::string& prefix,
                                        std::vector<RecordedRequest>& store) const
    {
        store = service.requests();
        const RecordedRequest* found = nullptr;
        for (const auto& request : store)
            if (request.method == method && request.path.rfind (prefix, 0) == 0)
            {
                EXPECT_EQ (found, nullptr) << "more than one " << method << " " << prefix;
                found = &request;
            }
        return found;
    }

    int requestsStartingWith (const std::string& prefix) const
    {
        int count = 0;
        for (const auto& request : service.requests())
            count += request.path.rfind (prefix, 0) == 0 ? 1 : 0;
        return count;
    }

    /** The button of that text inside the component (an alert's buttons among them), or null. */
    static juce::Button* buttonIn (juce::Component& component, const juce::String& text)
    {
        for (auto* child : component.getChildren())
        {
            if (auto* button = dynamic_cast<juce::Button*> (child);
                button != nullptr && button->getButtonText() == text)
                return button;
            if (auto* inner = buttonIn (*child, text))
                return inner;
        }
        return nullptr;
    }

    /** The list popup showing now, or null. */
    static UserProfilesList* shownList()
    {
        auto* modal = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        if (modal == nullptr)
            return nullptr;
        for (auto* child : modal->getChildren())
            if (auto* list = dynamic_cast<UserProfilesList*> (child))
                return list;
        return nullptr;
    }

    /** Endpoints whose every request is refused, and endpoints whose requests time out after a short wait. */
    Sorvik::ServiceEndpoints refusedEndpoints (const RefusingPort& refusing) const
    {
        auto refused = endpoints;
        for (auto& url : refused.serviceUrls)
            url = url.replace (juce::String (service.port()), juce::String (refusing.port()));
        return refused;
    }

    Sorvik::ServiceEndpoints slowEndpoints() const
    {
        auto slow = endpoints;
        slow.connectionTimeoutMs = 300;
        slow.requestDeadlineMs = 600;
        return slow;
    }

    std::vector<std::unique_ptr<juce::Component>> views;
};
} // namespace kestrune::test
