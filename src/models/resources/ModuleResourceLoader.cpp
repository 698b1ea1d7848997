#include "ModuleResourceLoader.h"

#include "DeferredResources.h"

#include <juce_core/juce_core.h>

#include <algorithm>

namespace Sorvik
{
ModuleResourceLoader& ModuleResourceLoader::shared()
{
    static ModuleResourceLoader loader;
    return loader;
}

ModuleResourceLoader::ModuleResourceLoader()
    : thread ([this] { run(); })
{
}

ModuleResourceLoader::~ModuleResourceLoader()
{
    stopping.store (true, std::memory_order_release);
    wake();
    thread.join();
}

void ModuleResourceLoader::add (DeferredResources& resources)
{
    const std::lock_guard guard (registryLock);
    registered.push_back (&resources);
}

void ModuleResourceLoader::remove (DeferredResources& resources)
{
    // The loader reads under this lock, so taking it waits for a read under way.
    const std::lock_guard guard (registryLock);
    registered.erase (std::remove (registered.begin(), registered.end(), &resources), registered.end());
}

void ModuleResourceLoader::wake() noexcept
{
    signal.fetch_add (1, std::memory_order_acq_rel);
    signal.notify_one();
}

void ModuleResourceLoader::run()
{
    juce::Thread::setCurrentThreadName ("Module resources");

    for (;;)
    {
        // Read before the pass: a wish made during it changes the signal, so the wait returns at once.
        const auto seen = signal.load (std::memory_order_acquire);

        if (stopping.load (std::memory_order_acquire))
            return;

        {
            const std::lock_guard guard (registryLock);

            for (auto* resources : registered)
                if (resources->isWanted() && ! resources->isLoaded())
                    resources->readForLoader();
        }

        signal.wait (seen, std::memory_order_acquire);
    }
}
} // namespace Sorvik
