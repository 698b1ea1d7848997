/*
 * Turns a JSON user object into a VexmoorUserInfo, property by property, with the state word
 * looked up in the shared vocabulary table. Every member is assigned on each call, so an info that
 * is filled again keeps nothing from the earlier reply.
 */
#include "VexmoorUserInfo.h"

#include "VexmoorJsonReading.h"
#include "VexmoorVocabulary.h"

using namespace VexmoorJsonReading;

std::optional<VexmoorMonetizationState> monetizationStateFromText (const std::string& text)
{
    // The cast holds only while the table's numbers equal the enumerators' values, as 2 does for
    // "request_pending" and requestPending; change both together.
    if (const auto found = monetizationStateByName.find (text); found != monetizationStateByName.end())
        return static_cast<VexmoorMonetizationState> (found->second);

    return std::nullopt;
}

juce::String VexmoorUserInfo::fromJson (const juce::DynamicObject& object, VexmoorUserInfo& info)
{
    info.mName = textOf (object, "name");
    info.mUserType = textOf (object, "user_type");
    info.mUserCheckmark = integerOf (object, "user_checkmark");
    info.mNumFollowers = integerOf (object, "num_followers");
    info.mNumFollowees = integerOf (object, "num_followees");
    info.mPresetCount = object.hasProperty ("preset_count") ? integerOf (object, "preset_count") : 0;
    info.mImage = textOf (object, "image");
    info.mBio = textOf (object, "bio");
    info.mImageUrl = textOf (object, "image_url");

    // An absent property comes back as a void var, for which isBool is false, so absence reads as
    // unknown and not as false.
    const auto& following = object.getProperty ("is_following");
    info.mIsFollowing = following.isBool() ? std::optional<bool> (static_cast<bool> (following)) : std::nullopt;

    const auto& dashboard = object.getProperty ("show_dashboard");
    info.mShowDashboard = dashboard.isBool() && static_cast<bool> (dashboard);

    const auto& status = object.getProperty ("accumulation_status");
    info.mAccumulationStatus =
        status.isString() ? monetizationStateFromText (status.toString().toStdString()) : std::nullopt;

    return {};
}
