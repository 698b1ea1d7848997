#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <utility>

/**
    The column titles of the tables that list presets, one list per table, one object each in the process.
    A column's id is its position plus one; the title heads the column (the favourite column's header stays
    empty), captions its filter list, and names the row attribute that holds its text.
*/
inline const juce::StringArray packBrowserColumnNames { "Preset",    "Pack",    "Category", "Color",    "Dynamics",
                                                        "Master EQ", "Effects", "Notes",    "Favourite" };

inline const juce::StringArray traceBrowserColumnNames { "Trace Name", "Folder", "User",     "Type",
                                                         "Category",   "Color",  "Dynamics", "Master EQ",
                                                         "Effects",    "Notes",  "Favourite" };

inline const juce::StringArray userPresetBrowserColumnNames { "Preset Name", "Folder", "Artist Pack", "Artist Preset",
                                                              "Category",    "Color",  "Dynamics",    "Master EQ",
                                                              "Effects",     "Notes",  "Favourite" };

inline const juce::StringArray favouritesBrowserColumnNames { "Preset Name",   "Pack / Folder", "Preset Type",
                                                              "Artist / User", "Profile",       "Category",
                                                              "Color",         "Dynamics",      "Master EQ",
                                                              "Effects",       "Notes",         "Favourite" };

/** The user presets panel's table: the favourite column comes first there. */
inline const juce::StringArray userPresetsTableColumnNames { "Favourite", "Name",      "Artist Pack", "Artist Preset",
                                                             "User",      "Type",      "Category",    "Color",
                                                             "Dynamics",  "Master EQ", "Effects",     "Notes" };

/** The six description columns of a preset or trace row, by row attribute, with the metadata key each shows, in
    column order: category, colour, dynamics, master EQ, effects, notes. The same in every browser. */
inline const std::array<std::pair<juce::Identifier, const char*>, 6> descriptionColumns { {
    { "Category", "TraceCategory" },
    { "Color", "TracePreamp" },
    { "Dynamics", "TraceCompressor" },
    { "MasterEQ", "TraceMasterEq" },
    { "Effects", "TraceEffect" },
    { "Notes", "TraceNotes" },
} };
