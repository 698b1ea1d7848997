/*
 * Turns a pack's programs into search entries and adds them to one shared list. A pack is prepared
 * on the calling thread without the lock, then moved in under it as one block, so a reader sees
 * none or all of its entries.
 */
#include "ArtistPackSearchIndex.h"

#include "core/programs/ProgramBank.h"

#include <array>

void appendTraceDescriptions (std::string& text, const Sorvik::ParametricComponent& program)
{
    static constexpr std::array<const char*, 6> keys { "TraceCategory", "TracePreamp", "TraceCompressor",
                                                       "TraceMasterEq", "TraceEffect", "TraceNotes" };
    const auto& metadata = program.getMetadataMap();

    for (const auto* key : keys)
    {
        // The blank goes in before the lookup, so a missing description still adds one: with only
        // TraceEffect set to "Hall", the text gains five blanks, "Hall" and one more blank.
        text += ' ';
        // A capture saved without one of its descriptions (or with a number there) is still searched.
        if (const auto found = metadata.find (key); found != metadata.end() && found->second.value.is_string())
            text += found->second.value.get_ref<const std::string&>();
    }
}

void ArtistPackSearchIndex::appendPack (const std::string& packName, const Sorvik::ProgramBank& bank,
                                        const nlohmann::json& packMetadata)
{
    // Without a "tags" value nothing is added; a value that is not text adds a single blank.
    std::string tags;
    if (packMetadata.is_object())
        if (const auto found = packMetadata.find ("tags"); found != packMetadata.end())
            tags = " " + (found->is_string() ? found->get<std::string>() : std::string());

    std::vector<PresetSearchEntry> newEntries;
    for (const auto* program : bank.getPrograms())
    {
        auto text = packName + " " + program->getName();
        appendTraceDescriptions (text, *program);
        text += tags;
        newEntries.emplace_back (packName, program->getName(), toSearchLowerCase (text));
    }

    append (std::move (newEntries));
}

void ArtistPackSearchIndex::append (std::vector<PresetSearchEntry> newEntries)
{
    // The mutex is not recursive, so a callback running inside read() must not call append or
    // size.
    const std::lock_guard guard (lock);
    entries.insert (entries.end(), std::make_move_iterator (newEntries.begin()),
                    std::make_move_iterator (newEntries.end()));
}

std::size_t ArtistPackSearchIndex::size() const
{
    const std::lock_guard guard (lock);
    return entries.size();
}
