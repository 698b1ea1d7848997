#pragma once

#include "PresetSearchEntry.h"

#include <nlohmann/json.hpp>

#include <mutex>
#include <vector>

namespace Sorvik
{
class ProgramBank;
class ParametricComponent;
} // namespace Sorvik

/** Appends to text, for each of the six capture descriptions ("TraceCategory" ... "TraceNotes") in order, one
    blank and the program's value as text; a missing or non-text value counts as empty. */
void appendTraceDescriptions (std::string& text, const Sorvik::ParametricComponent& program);

/**
    The searchable presets of every artist pack read so far, one entry per program: the pack's name as group,
    the program's name, and the lower-cased pack name, program name, capture descriptions and the pack's
    "tags" text as search text. Pack readers append from their own threads; the search ranks the entries in
    place under the same lock (reads are per keystroke, appends per pack load: a copy would cost more).
*/
class ArtistPackSearchIndex
{
public:
    /** Appends the entries of one pack's bank, described by the pack's metadata. Any thread. */
    void appendPack (const std::string& packName, const Sorvik::ProgramBank& bank, const nlohmann::json& packMetadata);

    /** Appends prepared entries. Any thread. */
    void append (std::vector<PresetSearchEntry> newEntries);

    /** Runs reader on the entries while no pack reader appends. */
    template <typename Reader>
    decltype (auto) read (Reader&& reader) const
    {
        const std::lock_guard guard (lock);
        return reader (static_cast<const std::vector<PresetSearchEntry>&> (entries));
    }

    std::size_t size() const;

private:
    mutable std::mutex lock;
    std::vector<PresetSearchEntry> entries;
};
