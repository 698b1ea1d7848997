#include "PluginUnloadOwner.h"

#include "core/containers/ResourceKeeper.h"
#include "core/diagnostics/TimingRegistry.h"
#include "dsp/fft/SimdRealFFT.h"
#include "services/storage/SqliteConnection.h"

std::atomic<int> PluginUnloadOwner::OpenProcessor::open { 0 };

PluginUnloadOwner::OpenProcessor::OpenProcessor() noexcept
{
    open.fetch_add (1);
}

PluginUnloadOwner::OpenProcessor::~OpenProcessor()
{
    open.fetch_sub (1);
}

int PluginUnloadOwner::OpenProcessor::count() noexcept
{
    return open.load();
}

PluginUnloadOwner::~PluginUnloadOwner()
{
    releaseProcessResources();
}

bool PluginUnloadOwner::releaseProcessResources()
{
    if (OpenProcessor::count() != 0)
        return false;

    // What the keeper holds for the next instance goes first (and its thread ends before the code does); the
    // large-page arena needs nothing: it lives in static storage and has no chunk left once every convolver has
    // given its blocks back.
    Sorvik::ResourceKeeper::shared().releaseAll();
    Sorvik::TimingRegistry::releaseRecords();
    Sorvik::SimdRealFFT<float>::releaseSharedTables();
    Sorvik::SimdRealFFT<double>::releaseSharedTables();
    SqliteConnection::releaseLibrary();
    return true;
}
