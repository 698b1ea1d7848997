#pragma once

#include <cstddef>
#include <map>
#include <mutex>

namespace Sorvik
{
/**
    Memory for large buffers that live as long as their owner's configuration and are streamed through every few
    calls: the convolvers' spectra. A long convolution stage reads megabytes of them per block, and with ordinary
    4 KiB pages most of that time goes into page-table walks; in 2 MiB pages a few TLB entries cover them all.

    Blocks of every owner in the process are carved from shared chunks, each a whole number of 2 MiB pages,
    aligned to 2 MiB and offered to the kernel for transparent huge pages (madvise). Sharing the chunks is what
    keeps the padding small: a convolver's few hundred kilobytes sit beside other convolvers' blocks instead of
    rounding up to a page of their own. A chunk reserves several pages of address space, which costs no memory
    until it is touched: blocks are carved from its start and fill the smallest gap that holds them, so the
    memory in use stays within about a page of what the blocks hold, and blocks of a megabyte or so (a long
    stage's spectra) pack several to a chunk instead of one per page pair. A block goes back to its chunk when
    its owner lets go of it, and a chunk goes back to the system when its last block does; freed ranges next to
    each other merge, so they can hold a larger block later.

    Where the system has no transparent huge pages, or refuses them for a chunk, the chunk stays in ordinary
    pages: every block is the same memory with the same contents, only the speed differs.

    allocate and the release of a block lock a mutex and may map or unmap memory: they belong where buffers are
    sized (prepare, loading a response), never on the audio thread. Any number of threads may use one arena.
*/
class LargePageArena
{
public:
    static constexpr std::size_t pageBytes = std::size_t (2) << 20;

    /** The address space a chunk reserves at least; a larger block gets a chunk of its own size in whole pages. */
    static constexpr std::size_t minimumChunkBytes = 8 * pageBytes;

    /** Every block starts on a cache line. */
    static constexpr std::size_t blockAlignment = 64;

    /** A block of an arena; the memory goes back to the arena when the block is destroyed or assigned over. */
    class Block
    {
    public:
        Block() noexcept = default;
        ~Block();

        Block (Block&& other) noexcept;
        Block& operator= (Block&& other) noexcept;
        Block (const Block&) = delete;
        Block& operator= (const Block&) = delete;

        void* data() const noexcept
        {
            return start;
        }
        std::size_t size() const noexcept
        {
            return bytes;
        }

        /** Gives the memory back now. */
        void reset() noexcept;

    private:
        friend class LargePageArena;
        Block (LargePageArena* owner, std::byte* memory, std::size_t length) noexcept;

        LargePageArena* arena = nullptr;
        std::byte* start = nullptr;
        std::size_t bytes = 0;
    };

    struct Usage
    {
        std::size_t chunks = 0;
        std::size_t chunkBytes = 0;
        std::size_t largePageBytes = 0; // of chunkBytes, those the kernel accepted the huge-page advice for
        std::size_t touchedBytes = 0;   // the chunks' pages up to the furthest block ever carved: memory in use
        std::size_t blocks = 0;
        std::size_t blockBytes = 0;
    };

    LargePageArena();

    /** Every block must have been given back by then. */
    ~LargePageArena();

    LargePageArena (const LargePageArena&) = delete;
    LargePageArena& operator= (const LargePageArena&) = delete;

    /** The arena every convolver of the process carves its spectra from. It is never destroyed, so a convolver
        destroyed at any point of the program's exit still has somewhere to give its block back to; it holds no
        heap memory of its own while no block is out, so code unloaded with it loses nothing. */
    static LargePageArena& getShared();

    /** A block of at least the given size, zero-filled and starting on a cache line; zero bytes give an empty
        block. Throws std::bad_alloc when the system has no memory left. */
    Block allocate (std::size_t bytes);

    Usage getUsage() const;

    /** Whether chunks mapped from now on are offered for huge pages (the default). Off, they stay in ordinary
        pages, as where the system has none: the reference the benchmarks and tests hold the large pages to. */
    void setOffersLargePages (bool shouldOffer) noexcept;

private:
    struct Chunk
    {
        std::size_t bytes = 0;
        std::size_t blocks = 0;
        std::size_t touched = 0;                       // the end of the furthest block ever carved
        bool offered = false;                          // for huge pages
        bool largePages = false;                       // and accepted
        std::map<std::size_t, std::size_t> freeRanges; // offset → length, none touching another
    };

    void release (std::byte* start, std::size_t bytes) noexcept;
    std::byte* carve (std::size_t bytes);

    mutable std::mutex mutex;
    bool offersLargePages = true;
    std::map<std::byte*, Chunk> chunks;
};
} // namespace Sorvik
