#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <optional>

namespace Sorvik::ZipEntryReading
{
/** The whole uncompressed content of the zip's entry at that index.

    Empty when the entry's stream cannot be opened or delivers fewer bytes than the entry's stated size
    (a damaged archive): a block padded with zeros would pass damaged data off as good. Empty as well when
    `abandon` is given and becomes true during the read, which it checks between chunks of 64 kB. */
std::optional<juce::MemoryBlock> readWholeEntry (juce::ZipFile& zip, int index,
                                                 const std::atomic<bool>* abandon = nullptr);
} // namespace Sorvik::ZipEntryReading
