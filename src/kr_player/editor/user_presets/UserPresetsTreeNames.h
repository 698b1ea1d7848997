#pragma once

#include <juce_core/juce_core.h>

/**
    The fixed texts the items of the user presets tree are named by. JUCE keys the tree's openness and
    selection, and finds items again, by identifiers built from these names, so the open folders and the
    selection survive a rebuild as long as the folder names stay. One object each in the process.
*/

/** The whole unique name of the invisible root item. */
extern const juce::String programBankAggregatorName;

/** Put directly in front of a folder's name (its trailing blank is the only separator) for the folder's item. */
extern const juce::String programBankNamePrefix;

/** Put directly in front of a folder's name for the item that holds the folder's preset table. */
extern const juce::String programTableNamePrefix;
