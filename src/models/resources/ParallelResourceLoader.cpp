/*
 * Hands out one shared loader for the process and remembers it only weakly, so the holders alone
 * decide how long it lives.
 */
#include "ParallelResourceLoader.h"

namespace Sorvik
{
namespace
{
const std::string mainArchiveName = "Kestrune";
} // namespace

ParallelResourceLoader::ParallelResourceLoader()
    : impl (std::make_unique<ParallelResourceLoaderImpl>())
{
}

ParallelResourceLoader::~ParallelResourceLoader() = default;

ParallelResourceLoaderImpl& ParallelResourceLoader::getImpl() const noexcept
{
    return *impl;
}

std::shared_ptr<ParallelResourceLoader> ParallelResourceLoader::getInstance()
{
    static juce::SpinLock lock;
    static std::weak_ptr<ParallelResourceLoader> live;

    // Held until the new loader is stored, so two simultaneous first callers cannot each build
    // one.
    const juce::SpinLock::ScopedLockType scopedLock (lock);

    if (auto existing = live.lock())
        return existing;

    // Not make_shared: the constructor is private.
    std::shared_ptr<ParallelResourceLoader> loader (new ParallelResourceLoader());
    loader->impl->getArchive (mainArchiveName);
    // Stored last: if opening the archive throws, the next call starts afresh.
    live = loader;
    return loader;
}
} // namespace Sorvik
