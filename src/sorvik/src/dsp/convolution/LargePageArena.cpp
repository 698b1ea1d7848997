#include "LargePageArena.h"

#include "core/containers/ImmortalObject.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace Sorvik
{
namespace
{
constexpr std::size_t roundUp (std::size_t value, std::size_t multiple) noexcept
{
    return (value + multiple - 1) / multiple * multiple;
}

/** Whole large pages on a large-page boundary. */
std::byte* mapChunk (std::size_t bytes)
{
    constexpr auto page = LargePageArena::pageBytes;
#if defined(__linux__)
    // The kernel aligns mappings to ordinary pages only; map one large page more and trim both ends.
    void* mapped = ::mmap (nullptr, bytes + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);

    if (mapped == MAP_FAILED)
        throw std::bad_alloc();

    const auto raw = reinterpret_cast<std::uintptr_t> (mapped);
    const auto aligned = roundUp (raw, page);

    if (aligned > raw)
        ::munmap (mapped, aligned - raw);

    if (const auto tail = raw + bytes + page - (aligned + bytes); tail > 0)
        ::munmap (reinterpret_cast<void*> (aligned + bytes), tail);

    return reinterpret_cast<std::byte*> (aligned);
#else
    auto* chunk = static_cast<std::byte*> (std::aligned_alloc (page, bytes));

    if (chunk == nullptr)
        throw std::bad_alloc();

    return chunk;
#endif
}

/** Asks the kernel to back the chunk with huge pages; refused where transparent huge pages are missing or off,
    and the chunk then works in ordinary pages. */
bool offerLargePages (std::byte* chunk, std::size_t bytes) noexcept
{
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    return ::madvise (chunk, bytes, MADV_HUGEPAGE) == 0;
#else
    (void) chunk;
    (void) bytes;
    return false;
#endif
}

void unmapChunk (std::byte* chunk, std::size_t bytes) noexcept
{
#if defined(__linux__)
    ::munmap (chunk, bytes);
#else
    (void) bytes;
    std::free (chunk);
#endif
}
} // namespace

//==============================================================================
LargePageArena::Block::Block (LargePageArena* owner, std::byte* memory, std::size_t length) noexcept
    : arena (owner)
    , start (memory)
    , bytes (length)
{
}

LargePageArena::Block::~Block()
{
    reset();
}

LargePageArena::Block::Block (Block&& other) noexcept
    : arena (std::exchange (other.arena, nullptr))
    , start (std::exchange (other.start, nullptr))
    , bytes (std::exchange (other.bytes, 0))
{
}

LargePageArena::Block& LargePageArena::Block::operator= (Block&& other) noexcept
{
    if (this != &other)
    {
        reset();
        arena = std::exchange (other.arena, nullptr);
        start = std::exchange (other.start, nullptr);
        bytes = std::exchange (other.bytes, 0);
    }

    return *this;
}

void LargePageArena::Block::reset() noexcept
{
    if (arena != nullptr && start != nullptr)
        arena->release (start, bytes);

    arena = nullptr;
    start = nullptr;
    bytes = 0;
}

//==============================================================================
LargePageArena::LargePageArena() = default;

LargePageArena::~LargePageArena()
{
    assert (chunks.empty());

    for (auto& [start, chunk] : chunks)
        unmapChunk (start, chunk.bytes);
}

LargePageArena& LargePageArena::getShared()
{
    // In static storage rather than on the heap: code unloaded with it leaves nothing behind once its blocks are
    // back (a chunk goes with its last block).
    static ImmortalObject<LargePageArena> shared;
    return *shared;
}

LargePageArena::Block LargePageArena::allocate (std::size_t bytes)
{
    if (bytes == 0)
        return {};

    bytes = roundUp (bytes, blockAlignment);
    std::byte* start = nullptr;

    {
        const std::lock_guard<std::mutex> lock (mutex);
        start = carve (bytes);
    }

    // Outside the lock: the first touch of fresh pages is where the kernel finds them memory, and it is better
    // paid here than on the audio thread's first pass.
    std::memset (start, 0, bytes);
    return Block (this, start, bytes);
}

LargePageArena::Usage LargePageArena::getUsage() const
{
    const std::lock_guard<std::mutex> lock (mutex);
    Usage usage;

    for (const auto& [start, chunk] : chunks)
    {
        std::size_t freeBytes = 0;

        for (const auto& [offset, length] : chunk.freeRanges)
            freeBytes += length;

        ++usage.chunks;
        usage.chunkBytes += chunk.bytes;
        usage.largePageBytes += chunk.largePages ? chunk.bytes : 0;
        usage.touchedBytes += roundUp (chunk.touched, pageBytes);
        usage.blocks += chunk.blocks;
        usage.blockBytes += chunk.bytes - freeBytes;
    }

    return usage;
}

void LargePageArena::setOffersLargePages (bool shouldOffer) noexcept
{
    const std::lock_guard<std::mutex> lock (mutex);
    offersLargePages = shouldOffer;
}

std::byte* LargePageArena::carve (std::size_t bytes)
{
    // The smallest free range that holds the block, so large ranges stay whole for large blocks and a chunk's
    // untouched end is taken only when no gap will do.
    Chunk* best = nullptr;
    std::byte* bestChunkStart = nullptr;
    std::map<std::size_t, std::size_t>::iterator bestRange;

    // Only chunks offered as the arena offers now: ordinary pages asked for are ordinary pages given.
    for (auto& [chunkStart, chunk] : chunks)
        for (auto range = chunk.freeRanges.begin();
             chunk.offered == offersLargePages && range != chunk.freeRanges.end(); ++range)
            if (range->second >= bytes && (best == nullptr || range->second < bestRange->second))
            {
                best = &chunk;
                bestChunkStart = chunkStart;
                bestRange = range;
            }

    if (best == nullptr)
    {
        const auto chunkBytes = std::max (roundUp (bytes, pageBytes), minimumChunkBytes);
        bestChunkStart = mapChunk (chunkBytes);
        best = &chunks[bestChunkStart];
        best->bytes = chunkBytes;
        best->offered = offersLargePages;
        best->largePages = offersLargePages && offerLargePages (bestChunkStart, chunkBytes);
        bestRange = best->freeRanges.emplace (0, chunkBytes).first;
    }

    const auto offset = bestRange->first;
    const auto left = bestRange->second - bytes;
    best->freeRanges.erase (bestRange);

    if (left > 0)
        best->freeRanges.emplace (offset + bytes, left);

    ++best->blocks;
    best->touched = std::max (best->touched, offset + bytes);
    return bestChunkStart + offset;
}

void LargePageArena::release (std::byte* start, std::size_t bytes) noexcept
{
    const std::lock_guard<std::mutex> lock (mutex);

    auto owner = chunks.upper_bound (start);
    assert (owner != chunks.begin());
    --owner;
    auto& chunk = owner->second;

    if (--chunk.blocks == 0)
    {
        unmapChunk (owner->first, chunk.bytes);
        chunks.erase (owner);
        return;
    }

    // Merged with the free ranges on either side, so that neighbours freed apart can hold one larger block.
    auto offset = static_cast<std::size_t> (start - owner->first);
    auto next = chunk.freeRanges.lower_bound (offset);

    if (next != chunk.freeRanges.end() && next->first == offset + bytes)
    {
        bytes += next->second;
        next = chunk.freeRanges.erase (next);
    }

    if (next != chunk.freeRanges.begin())
    {
        if (auto previous = std::prev (next); previous->first + previous->second == offset)
        {
            offset = previous->first;
            bytes += previous->second;
            chunk.freeRanges.erase (previous);
        }
    }

    chunk.freeRanges.emplace (offset, bytes);
}
} // namespace Sorvik
