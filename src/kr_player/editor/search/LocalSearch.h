#pragma once

#include "GlobalSearchResultRow.h"

#include <string>

class KestruneProfilerAudioProcessor;
class KestruneProfilerAudioProcessorEditor;

namespace LocalSearchGroups
{
inline const std::string artistExpansions = "Artist Expansions";
inline const std::string myPresets = "My Presets";
inline const std::string myTraces = "My Traces";
inline const std::string discover = "Discover";

inline constexpr double artistExpansionsScore = 900000000000.0;
inline constexpr double myPresetsScore = 800000000000.0;
inline constexpr double myTracesScore = 700000000000.0;
} // namespace LocalSearchGroups

/**
    Answers a query from what the plug-in holds: the artist packs' presets ("Artist Expansions") and, unless
    artistPacksOnly, the user's presets ("My Presets") and captures ("My Traces"), each group ranked and
    delivered through the sink with its fixed rank, also when it is empty. Rows carry names, not pointers:
    choosing one looks its pack, folder or preset up then, and does nothing when it has gone.
    Synchronous, on the message thread. An empty sink throws std::bad_function_call before any delivery.
*/
void performLocalSearch (KestruneProfilerAudioProcessor& processor, KestruneProfilerAudioProcessorEditor& editor,
                         std::string query, SearchResultSink sink, bool artistPacksOnly);
