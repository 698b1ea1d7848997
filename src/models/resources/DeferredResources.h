#pragma once

#include <atomic>
#include <functional>
#include <mutex>

namespace Sorvik
{
/**
    What a module reads from outside before it plays as its program asks (an impulse response, the tape hiss),
    read when the module is first wanted rather than when it is built.

    A module on its own wants them from the start and reads them where it always did (`atOnce`). The chain builds
    its reverb, delay and cassette `whenWanted`: they read nothing until the chain places and switches them on for
    the first time. That switch may come on any thread, the audio thread included (host automation reaches the
    capture host there), so `want` only marks them wanted and wakes the process's module loader thread, without a
    lock or an allocation; the loader reads them. Until they are in the module plays as it does while loading (the
    reverb and the delay pass the signal through as when switched off, the cassette adds no hiss), and a host that
    restores a state or prepares waits for them (`waitUntilLoaded`), so a module the state switches on is ready
    before its first block. The default program plays none of the three, so an instance, a scan's included, opens
    without reading the archives' responses or decoding the hiss.

    Once wanted, they stay wanted: switching the module off keeps them, and a rate or name change reads them again
    at once on the calling thread, as before. Every read runs under `getLock`, under which the owner also keeps what
    a read uses (the name, the rate), so that the loader's read and the calling threads' never overlap and the last
    read is of what was asked last.

    The owner declares it after every member its read touches: its destruction waits for a read of the loader under
    way before those members go.
*/
class DeferredResources
{
public:
    enum class Loading
    {
        atOnce,
        whenWanted
    };

    /** read is the owner's read, which the loader calls under the lock for a first `want`. */
    DeferredResources (Loading loading, std::function<void()> read);
    ~DeferredResources();

    DeferredResources (const DeferredResources&) = delete;
    DeferredResources& operator= (const DeferredResources&) = delete;

    std::mutex& getLock() noexcept
    {
        return lock;
    }

    /** Wanted from the start (`atOnce`) or since `want`; the owner's later reads happen only then. Any thread. */
    bool isWanted() const noexcept
    {
        return wanted.load (std::memory_order_acquire);
    }

    /** Whether a read has run since they were wanted (it may have found nothing); true from the start `atOnce`,
        where the module plays whatever its reads found, as it always did. The audio thread's question. */
    bool isLoaded() const noexcept
    {
        return loaded.load (std::memory_order_acquire);
    }

    /** Marks them wanted and, the first time, asks the module loader to read them. No lock, no allocation: any
        thread, the audio thread included. */
    void want() noexcept;

    /** Under the lock, after a read. */
    void markLoaded() noexcept;

    /** Waits until what is wanted has been read; at once when nothing is. Never on the audio thread, nor under
        the lock. */
    void waitUntilLoaded();

    /** The loader's side: reads them under the lock unless a read has run meanwhile. */
    void readForLoader();

private:
    std::mutex lock;
    std::atomic<bool> wanted;
    std::atomic<bool> loaded;
    const bool deferred;
    std::function<void()> read;
};
} // namespace Sorvik
