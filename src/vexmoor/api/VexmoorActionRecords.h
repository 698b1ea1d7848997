#pragma once

#include "VexmoorUserInfo.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

/** The item a bookmark or download request acts on. */
struct VexmoorEntityRequest
{
    /** The item's id; it travels as one escaped path segment. */
    juce::String mEntityId;
    /** Download request only: GET when set, else POST. */
    bool mUseGet = false;
};

/** Where an item's files can be fetched from. */
struct VexmoorDownloadUrls
{
    int mStatusCode = 0;
    /** For the caller's own use; the request never writes it. */
    juce::String mMessage;
    juce::String mUrl;
    std::vector<juce::String> mUrls;
};

/** What a profile update changes; an absent member stays as it is on the service. */
struct VexmoorUserInfoUpdate
{
    std::optional<juce::String> mBio;
    /** The picture file's bytes. */
    std::optional<juce::MemoryBlock> mProfilePic;
};

/** The users of a followers, followees or user-search reply. */
struct VexmoorUserList
{
    int mStatusCode = 0;
    /** For the caller's own use; never written here. */
    juce::String mMessage;
    juce::Array<VexmoorUserInfo> mUsers;
};

/** A one-time address that signs the user in on the web site. */
struct VexmoorMagicLink
{
    int mStatusCode = 0;
    /** For the caller's own use; the request never writes it. */
    juce::String mMessage;
    std::string mUrl;
};

/** A named server text, such as the creator agreement ("ce_artist_agreement") or FAQ ("ce_faq"). */
struct VexmoorEula
{
    int mStatusCode = 0;
    /** For the caller's own use; the request never writes it. */
    juce::String mMessage;
    std::string mId;
    std::string mName;
    /** Markdown. */
    std::string mContents;
    int mVersion = 0;
};
