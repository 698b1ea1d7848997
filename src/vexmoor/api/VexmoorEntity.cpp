/*
 * Turns one item's JSON object into a VexmoorEntity through the readers of VexmoorJsonReading,
 * which give a default for a missing key, so there is no failure to report. VexmoorPage::fromJson
 * calls it for each item it lists. Plain members are overwritten, while the child presets come
 * last and are appended.
 */
#include "VexmoorEntity.h"

#include "VexmoorJsonReading.h"

using namespace VexmoorJsonReading;

juce::String VexmoorEntity::fromJson (const juce::DynamicObject& object, VexmoorEntity& entity)
{
    entity.mId = textOf (object, "id");
    entity.mName = textOf (object, "name");
    entity.mEntityType = textOf (object, "entity_type");
    entity.mDownloadCount = integerOf (object, "download_count");
    entity.mLikeCount = integerOf (object, "like_count");
    entity.mEntityMetadata = object.getProperty ("entity_metadata");
    entity.mUserName = textOf (object, "user_name");
    entity.mUserType = textOf (object, "user_type");
    entity.mUserCheckmark = integerOf (object, "user_checkmark");
    entity.mCreatedAt = textOf (object, "created_at");
    entity.mLiked = truthOf (object, "liked");
    entity.mDownloaded = truthOf (object, "downloaded");
    entity.mBelongs = truthOf (object, "belongs");
    entity.mBookmarked = truthOf (object, "bookmarked");
    entity.mImage = textOf (object, "image");
    entity.mImageUrl = textOf (object, "image_url");

    const juce::Identifier childrenKey ("children_presets");
    if (object.hasProperty (childrenKey) && ! object.hasMethod (childrenKey))
    {
        // getArray gives null for a value that is not an array, so an object or a text under this
        // key adds no children.
        if (const auto* children = object.getProperty (childrenKey).getArray())
        {
            for (const auto& child : *children)
            {
                // Elements that are not objects are skipped: a list of one object and the number 5
                // adds one child.
                if (const auto* childObject = child.getDynamicObject())
                    entity.mChildrenPresets.push_back ({ textOf (*childObject, "id"), textOf (*childObject, "name"),
                                                         textOf (*childObject, "entity_type") });
            }
        }
    }

    return {};
}
