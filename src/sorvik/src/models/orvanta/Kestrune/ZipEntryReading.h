#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace Sorvik::ZipEntryReading
{
/** The whole uncompressed content of the zip's entry at that index.

    Empty when the entry's stream cannot be opened or delivers fewer bytes than the entry's stated size
    (a damaged archive): a block padded with zeros would pass damaged data off as good. */
std::optional<juce::MemoryBlock> readWholeEntry (juce::ZipFile& zip, int index);
} // namespace Sorvik::ZipEntryReading
