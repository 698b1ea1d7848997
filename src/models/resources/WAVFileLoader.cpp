#include "WAVFileLoader.h"

#include "ParallelResourceLoader.h"
#include "SampleRateConversion.h"
#include "SharedResource.h"
#include "models/chain/KestruneModuleKeys.h"

namespace TapeHiss
{
WAVFileLoader::WAVFileLoader() = default;

WAVFileLoader::~WAVFileLoader() = default;

std::shared_ptr<WAVFileLoader> WAVFileLoader::getShared()
{
    static Sorvik::SharedResource<WAVFileLoader> shared;

    return shared.acquire (
        []
        {
            auto loader = std::make_shared<WAVFileLoader>();
            const auto resources = Sorvik::ParallelResourceLoader::getInstance();
            const auto& entry = resources->getImpl().getArchiveEntry (Sorvik::KestruneModuleKeys::ProductArchiveName,
                                                                      Sorvik::KestruneModuleKeys::TapeHissEntry);

            // Without the entry the hiss is silent; the cassette works on without it.
            loader->loadFromMemory (entry.getData(), entry.getSize());
            loader->resources = resources;
            return loader;
        });
}

bool WAVFileLoader::loadFromMemory (const void* data, std::size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return false;

    return file.loadFromMemory (data, numBytes).succeeded;
}

const WAVFileLoader::Channels& WAVFileLoader::getResampled (int sampleRate)
{
    const std::lock_guard<std::mutex> lock (cacheLock);

    auto& slot = cache[sampleRate];

    if (slot == nullptr)
    {
        slot = std::make_unique<Channels>();

        if (hasSamples() && sampleRate > 0)
            for (const auto& channel : file.samples)
                slot->push_back (Sorvik::resampleRecording (channel.data(), static_cast<int> (channel.size()),
                                                            static_cast<double> (file.sampleRate),
                                                            static_cast<double> (sampleRate)));
    }

    return *slot;
}
} // namespace TapeHiss
