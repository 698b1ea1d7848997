#include "ParallelResourceLoader.h"

namespace Sorvik
{
namespace
{
const std::string mainArchiveName = "Kestrune";

bool isPngName (const std::string& entryName)
{
    return juce::String (entryName).toLowerCase().endsWith (".png");
}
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

    const juce::SpinLock::ScopedLockType scopedLock (lock);

    if (auto existing = live.lock())
        return existing;

    // Not make_shared: the constructor is private.
    std::shared_ptr<ParallelResourceLoader> loader (new ParallelResourceLoader());

    // The images are decoded before the editor asks for them; only the decodes are queued here.
    for (const auto& [entryName, entry] : loader->impl->getArchive (mainArchiveName).entries)
        if (isPngName (entryName))
            loader->impl->preloadImage (mainArchiveName, entryName);

    live = loader;
    return loader;
}
} // namespace Sorvik
