#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** One preset inside a folder or pack item. */
struct VexmoorChildPreset
{
    std::string mId;
    std::string mName;
    std::string mEntityType;
};

/**
    One exchange item: a preset, a capture, a pack or a folder, as the service describes it. Reading is lenient:
    a missing key or a value of another JSON type gives the member its default, never an error.
*/
struct VexmoorEntity
{
    std::string mId;
    std::string mName;
    std::string mEntityType;
    int mDownloadCount = 0;
    int mLikeCount = 0;
    /** Whatever JSON the item carries (usually an object); copies of the entity share it. */
    juce::var mEntityMetadata;
    std::string mUserName;
    std::string mUserType;
    int mUserCheckmark = 0;
    /** As the service wrote it; not parsed as a date. */
    std::string mCreatedAt;
    bool mLiked = false;
    bool mDownloaded = false;
    bool mBelongs = false;
    bool mBookmarked = false;
    std::string mImage;
    std::string mImageUrl;
    std::vector<VexmoorChildPreset> mChildrenPresets;

    /** Fills every member from the object. Children are appended to those already held, so read into a new
        entity. Always returns an empty text. */
    static juce::String fromJson (const juce::DynamicObject& object, VexmoorEntity& entity);
};
