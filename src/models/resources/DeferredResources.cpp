/*
 * Carries one set of resources through two flags that go only from false to true: want sets the
 * first and wakes the loader thread, readForLoader reads and sets the second, and waitUntilLoaded
 * blocks until then.
 */
#include "DeferredResources.h"

#include "ModuleResourceLoader.h"

namespace Sorvik
{
DeferredResources::DeferredResources (Loading loading, std::function<void()> readToUse)
    : wanted (loading == Loading::atOnce)
    , loaded (loading == Loading::atOnce)
    , deferred (loading == Loading::whenWanted)
    , read (std::move (readToUse))
{
    if (deferred)
        ModuleResourceLoader::shared().add (*this);
}

DeferredResources::~DeferredResources()
{
    if (deferred)
        ModuleResourceLoader::shared().remove (*this);
}

void DeferredResources::want() noexcept
{
    // Set before the wake, so the pass it triggers already sees it.
    if (wanted.exchange (true, std::memory_order_acq_rel))
        return;

    if (deferred)
        ModuleResourceLoader::shared().wake();
}

void DeferredResources::markLoaded() noexcept
{
    loaded.store (true, std::memory_order_release);
    loaded.notify_all();
}

void DeferredResources::waitUntilLoaded()
{
    if (isWanted())
        loaded.wait (false, std::memory_order_acquire);
}

void DeferredResources::readForLoader()
{
    const std::lock_guard guard (lock);

    // Checked again under the lock: the loader's own check ran before taking it.
    if (loaded.load (std::memory_order_acquire))
        return;

    if (read)
        read();

    markLoaded();
}
} // namespace Sorvik
