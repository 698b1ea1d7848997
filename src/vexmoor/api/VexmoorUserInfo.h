#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <string>

/** Where a user stands with earning from shared presets, as the service names it. */
enum class VexmoorMonetizationState
{
    nonEligible = 0,    // "non_eligible"
    eligible = 1,       // "eligible"
    requestPending = 2, // "request_pending"
    enabled = 3,        // "enabled"
    manualSuspend = 4   // "manual_suspend"
};

/** The state the service's text names, or none for any other text. */
std::optional<VexmoorMonetizationState> monetizationStateFromText (const std::string& text);

/** One user's public profile. Reading is lenient: wrong types give defaults, never an error. */
struct VexmoorUserInfo
{
    std::string mName;
    std::string mUserType;
    int mUserCheckmark = 0;
    int mNumFollowers = 0;
    int mNumFollowees = 0;
    int mPresetCount = 0;
    std::string mImage;
    std::string mBio;
    std::string mImageUrl;
    /** Set only when the reply carries a JSON boolean. */
    std::optional<bool> mIsFollowing;
    /** True only for a JSON true. */
    bool mShowDashboard = false;
    /** Set only when the reply names a known state. */
    std::optional<VexmoorMonetizationState> mAccumulationStatus;

    /** Fills every member from the object. Always returns an empty text. */
    static juce::String fromJson (const juce::DynamicObject& object, VexmoorUserInfo& info);
};
