#pragma once

#include "graphics/BrowserInterface.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>
#include <string>

/** What the preset browsers and the user presets panel share: the favourite column and the lookups between
    preset-type folders and the names users see. Message thread. */
namespace PresetBrowserUtils
{
/** Separates several values inside one cell ("Tape, Tube"). */
inline const juce::String cellValueSeparator { "," };

/** The favourites table's "Preset Type" texts by item kind: 0 a pack preset, 1 a user preset, 2 a capture
    (followed by the capture's type name). */
inline const juce::StringArray favouritePresetTypeLabels { "Artist", "My Preset", "My Trace: " };

/** Sent by a browser whose heart changed, so the favourites browser collects its rows again. */
inline const juce::String FavouritePresetsChangedActionMessage { "FavouritePresetsChangedActionMessage" };

/** The display name of the first preset type whose folder is exactly folder; none otherwise. */
std::optional<std::string> getPresetTypeNameForFolder (const std::string& folder);

/** The folder of the first preset type whose display name is exactly name; none otherwise. */
std::optional<std::string> getFolderForPresetTypeName (const std::string& name);

/** The kind of the first preset type whose display name is exactly name; none otherwise. */
std::optional<int> getPresetTypeForName (const std::string& name);

/** The favourite-cell step every browser's refreshComponentForCell shares: makes the heart cell when none is
    passed, shows the row's item, and draws its hearts in the accent colour for the loaded item, else white.
    Returns the cell (the table owns it). */
juce::Component* refreshFavouriteCell (BrowserInterface& browser, juce::Component* existing, int row,
                                       const juce::String& key1, const juce::String& key2, bool isLoadedItem);
} // namespace PresetBrowserUtils
