#pragma once

#include "ParallelResourceLoaderImpl.h"

#include <memory>

namespace Sorvik
{
/**
    The process-wide resource loader, shared by every plug-in instance.

    Created by the first getInstance, which reads the directory of the main archive "Kestrune"; entries
    and images are read when asked for. It lives while some holder keeps the shared pointer, and the next
    getInstance after that builds a new one.
*/
class ParallelResourceLoader
{
public:
    /** The live loader, or a new one. Safe from any thread. */
    static std::shared_ptr<ParallelResourceLoader> getInstance();

    ~ParallelResourceLoader();

    ParallelResourceLoader (const ParallelResourceLoader&) = delete;
    ParallelResourceLoader& operator= (const ParallelResourceLoader&) = delete;

    ParallelResourceLoaderImpl& getImpl() const noexcept;

private:
    ParallelResourceLoader();

    const std::unique_ptr<ParallelResourceLoaderImpl> impl;
};
} // namespace Sorvik
