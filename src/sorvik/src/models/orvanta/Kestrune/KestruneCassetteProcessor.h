#pragma once

#include "WAVFileLoader.h"
#include "dsp/ProgrammableSpecializedAudioProcessor.h"

#include <atomic>
#include <memory>

namespace Sorvik
{
/**
    "Cassette Processor": the tape module, 8 parameters (0 Status, 1 Drive, 2 Tension, 3 Wow, 4 Flutter,
    5 Warble Status, 6 Age, 7 Hiss).

    It shares the process-wide tape-hiss recording and keeps that recording resampled to its rate. Its
    construction time is reported on standard output.
*/
class KestruneCassetteProcessor : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    static constexpr int numParameters = 8;

    KestruneCassetteProcessor();
    ~KestruneCassetteProcessor() override;

    void parameterChanged (int index, float normalisedValue) override;

    const std::shared_ptr<TapeHiss::WAVFileLoader>& getHissLoader() const noexcept
    {
        return hissLoader;
    }

    /** The hiss recording at the current rate (empty channels when there is none). */
    const TapeHiss::WAVFileLoader::Channels* getHissBuffer() const noexcept
    {
        return hissBuffer.load (std::memory_order_acquire);
    }

protected:
    using AudioProcessor::processMono;
    using AudioProcessor::processStereo;

    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void processMono (const double* in, double* out, int numSamples) override;
    void processStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples) override;

private:
    std::shared_ptr<TapeHiss::WAVFileLoader> hissLoader;
    // Swapped by a rate change while the audio thread may be reading it; the loader keeps every buffer alive.
    std::atomic<const TapeHiss::WAVFileLoader::Channels*> hissBuffer { nullptr };
};
} // namespace Sorvik
