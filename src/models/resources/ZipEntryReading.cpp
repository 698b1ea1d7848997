#include "ZipEntryReading.h"

#include <algorithm>

namespace Sorvik::ZipEntryReading
{
std::optional<juce::MemoryBlock> readWholeEntry (juce::ZipFile& zip, int index, const std::atomic<bool>* abandon)
{
    const auto* entry = zip.getEntry (index);
    const std::unique_ptr<juce::InputStream> stream (zip.createStreamForEntry (index));

    if (entry == nullptr || stream == nullptr)
        return std::nullopt;

    // A stored entry's stream is as long as its compressed size; when that differs from the size the
    // directory states, the directory or the entry is damaged.
    const auto length = stream->getTotalLength();

    if (length < 0 || length != entry->uncompressedSize)
        return std::nullopt;

    // Up to a size no resource comes near, the block is made whole at once. Beyond it, it grows with the
    // bytes that actually arrive, so a damaged size field cannot make us allocate far more than the
    // archive holds.
    constexpr std::size_t trustedSize = 64 << 20;
    constexpr std::size_t chunkSize = 1 << 16;
    const auto total = static_cast<std::size_t> (length);
    juce::MemoryBlock block (std::min (total, trustedSize));
    std::size_t filled = 0;

    while (filled < total)
    {
        if (abandon != nullptr && abandon->load (std::memory_order_relaxed))
            return std::nullopt;

        const auto wanted = std::min (chunkSize, total - filled);

        if (block.getSize() < filled + wanted)
            block.setSize (std::min (total, std::max (filled + wanted, block.getSize() * 2)));

        const auto got = stream->read (static_cast<char*> (block.getData()) + filled, static_cast<int> (wanted));

        if (got <= 0)
            return std::nullopt;

        filled += static_cast<std::size_t> (got);
    }

    return block;
}
} // namespace Sorvik::ZipEntryReading
