/*
 * Builds a page from a listing reply by handing each element of the items array to
 * VexmoorEntity::fromJson and the optional profile to VexmoorUserInfo::fromJson.
 */
#include "VexmoorPage.h"

#include "VexmoorJsonReading.h"

using namespace VexmoorJsonReading;

juce::String VexmoorPage::fromJson (const juce::DynamicObject& object, VexmoorPage& page)
{
    page.mCurrentPage = integerOf (object, "current_page");
    page.mPageSize = integerOf (object, "page_size");
    page.mTotalPages = integerOf (object, "total_pages");

    const auto* items = object.getProperty ("items").getArray();
    if (items == nullptr)
        return "Invalid response";

    for (const auto& item : *items)
    {
        const auto* itemObject = item.getDynamicObject();
        // The size is checked before the item is added, so the 1000th item is taken and the 1001st
        // ends the read.
        if (itemObject == nullptr || page.mItems.size() >= maxItems)
            return "Invalid response";

        // A new entity for each item, since VexmoorEntity::fromJson appends to the children
        // already held.
        VexmoorEntity entity;
        VexmoorEntity::fromJson (*itemObject, entity);
        page.mItems.add (std::move (entity));
    }

    if (const auto* userInfo = object.getProperty ("user_info").getDynamicObject())
    {
        page.mUserInfo = std::make_shared<VexmoorUserInfo>();
        VexmoorUserInfo::fromJson (*userInfo, *page.mUserInfo);
    }

    return {};
}
