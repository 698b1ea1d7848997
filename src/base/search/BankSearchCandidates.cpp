/*
 * Flattens the nested folder map into one list, building each preset's lower-cased search text on
 * the way.
 */
#include "BankSearchCandidates.h"

#include "ArtistPackSearchIndex.h"

std::vector<PresetSearchEntry> collectBankSearchCandidates (const ProgramBankManager::Folders& folderMap,
                                                            bool withTraceMetadata)
{
    std::vector<PresetSearchEntry> candidates;

    for (const auto& [folder, programs] : folderMap)
        for (const auto& [name, program] : programs)
        {
            auto text = folder + " " + name;
            // A preset with a null program stays searchable by its folder and name.
            if (withTraceMetadata && program != nullptr)
                appendTraceDescriptions (text, *program);
            candidates.emplace_back (folder, name, toSearchLowerCase (text));
        }

    return candidates;
}
