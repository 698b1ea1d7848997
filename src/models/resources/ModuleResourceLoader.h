#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

namespace Sorvik
{
class DeferredResources;

/**
    The process's thread that reads what modules built `whenWanted` ask for the first time (DeferredResources):
    impulse responses, the tape hiss. A module's resources register here for its life; a first switch on any
    thread only wakes the thread (an atomic increment and a wake-up, no lock, no allocation), which then reads
    every wanted and unread one, each under its owner's lock.

    Made with the first such module, it lives until the process ends or the plug-in is unloaded, when no module is
    left; its destruction ends the thread.
*/
class ModuleResourceLoader
{
public:
    static ModuleResourceLoader& shared();

    ModuleResourceLoader();
    ~ModuleResourceLoader();

    ModuleResourceLoader (const ModuleResourceLoader&) = delete;
    ModuleResourceLoader& operator= (const ModuleResourceLoader&) = delete;

    void add (DeferredResources& resources);

    /** Waits for a read of these under way. */
    void remove (DeferredResources& resources);

    /** Any thread, the audio thread included. */
    void wake() noexcept;

private:
    void run();

    std::mutex registryLock;
    std::vector<DeferredResources*> registered;
    std::atomic<std::uint32_t> signal { 0 };
    std::atomic<bool> stopping { false };
    std::thread thread;
};
} // namespace Sorvik
