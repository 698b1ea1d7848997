/*
 * Decodes the hiss recording once and hands out copies of it at whatever rates are asked for. The
 * shared loader is filled while it is being built, before any caller holds it; getResampled then
 * adds one entry per rate to the cache, and getByteSize counts under the same lock. Load before
 * the first request for a rate, because a filled entry is not rebuilt.
 */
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

    // The static keeps only a weak reference, so callers must hold the returned pointer for as
    // long as they use its buffers.
    return shared.acquire (
        []
        {
            auto loader = std::make_shared<WAVFileLoader>();
            const auto resources = Sorvik::ParallelResourceLoader::getInstance();
            const auto& entry = resources->getImpl().getArchiveEntry (Sorvik::KestruneModuleKeys::ProductArchiveName,
                                                                      Sorvik::KestruneModuleKeys::TapeHissEntry);

            // Without the entry the hiss is silent; the cassette works on without it. The entry's bytes go with
            // the resource loader once it is decoded: nothing else of the archive is read for the hiss.
            loader->loadFromMemory (entry.getData(), entry.getSize());
            return loader;
        });
}

bool WAVFileLoader::loadFromMemory (const void* data, std::size_t numBytes)
{
    if (data == nullptr || numBytes == 0)
        return false;

    return file.loadFromMemory (data, numBytes).succeeded;
}

std::size_t WAVFileLoader::getByteSize()
{
    const std::lock_guard<std::mutex> lock (cacheLock);
    std::size_t samples = 0;

    for (const auto& channel : file.samples)
        samples += channel.size();

    for (const auto& [rate, channels] : cache)
        for (const auto& channel : *channels)
            samples += channel.size();

    // Two channels of 96000 samples plus their copies at half the rate make 288000 samples, or
    // 1152000 bytes.
    return samples * sizeof (float);
}

const WAVFileLoader::Channels& WAVFileLoader::getResampled (int sampleRate)
{
    const std::lock_guard<std::mutex> lock (cacheLock);

    auto& slot = cache[sampleRate];

    if (slot == nullptr)
    {
        // Stored before the checks, so an empty recording or a rate of zero still leaves a list to
        // return.
        slot = std::make_unique<Channels>();

        // A channel whose conversion is refused for length stays in the list, empty.
        if (hasSamples() && sampleRate > 0)
            for (const auto& channel : file.samples)
                slot->push_back (Sorvik::resampleRecording (channel.data(), static_cast<int> (channel.size()),
                                                            static_cast<double> (file.sampleRate),
                                                            static_cast<double> (sampleRate)));
    }

    return *slot;
}
} // namespace TapeHiss
