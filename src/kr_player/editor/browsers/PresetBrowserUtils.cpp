/*
 * Translates between preset-type folders, display names and kinds by scanning one table, and
 * prepares the heart cell that browser rows reuse. A failed lookup gives no value, which leaves
 * the choice of fallback to the caller.
 */
#include "PresetBrowserUtils.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/AccentColour.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "graphics/FavouriteColumnComponent.h"
#include "presets/PresetType.h"

namespace PresetBrowserUtils
{
std::optional<std::string> getPresetTypeNameForFolder (const std::string& folder)
{
    for (const auto& entry : ensurePresetTypeTable())
        if (entry.folderName == folder)
            return entry.displayName;

    return std::nullopt;
}

std::optional<std::string> getFolderForPresetTypeName (const std::string& name)
{
    for (const auto& entry : ensurePresetTypeTable())
        if (entry.displayName == name)
            return entry.folderName;

    return std::nullopt;
}

std::optional<int> getPresetTypeForName (const std::string& name)
{
    for (const auto& entry : ensurePresetTypeTable())
        if (entry.displayName == name)
            return static_cast<int> (entry.kind);

    return std::nullopt;
}

juce::Component* refreshFavouriteCell (BrowserInterface& browser, juce::Component* existing, int row,
                                       const juce::String& key1, const juce::String& key2, bool isLoadedItem)
{
    using Sorvik::juce_ext::CustomImageCache;

    auto* cell = dynamic_cast<FavouriteColumnComponent*> (existing);

    if (cell == nullptr)
    {
        // The cast gives null both for no component and for one of another class; deleting null
        // does nothing, so both cases end in a new cell.
        delete existing;
        cell = new FavouriteColumnComponent (browser);
    }

    // The table reuses cells for other rows, so the row and its keys are set on every call.
    cell->setRow (row, key1, key2);

    const auto heart = isLoadedItem ? Sorvik::juce_ext::getAccentColour().getARGB() : 0xffffffffu;
    const auto* outline = CustomImageCache::getRecolouredDrawable ("heart-glyphbank.svg", 0xff000000u, heart);
    const auto* filled = CustomImageCache::getRecolouredDrawable ("heart-glyphbank-filled.svg", 0xff000000u, heart);

    // The last argument is the image of the toggled-on state, so a marked favourite shows the
    // filled heart. With either drawing missing, the button keeps the images it had.
    if (outline != nullptr && filled != nullptr)
        cell->button.setImages (outline, nullptr, nullptr, nullptr, filled);

    cell->button.setColour (juce::DrawableButton::backgroundOnColourId, juce::Colour (0x00000000));
    return cell;
}
} // namespace PresetBrowserUtils
