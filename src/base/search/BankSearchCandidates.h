#pragma once

#include "PresetSearchEntry.h"
#include "presets/ProgramBankManager.h"

#include <vector>

/**
    The searchable presets of one family of the user's banks, folder by folder in map order: the folder as
    group, the preset's name, and as search text the lower-cased folder name and preset name, with the six
    capture descriptions after them when withTraceMetadata is set (captures are found by what they describe).
*/
std::vector<PresetSearchEntry> collectBankSearchCandidates (const ProgramBankManager::Folders& folderMap,
                                                            bool withTraceMetadata);
