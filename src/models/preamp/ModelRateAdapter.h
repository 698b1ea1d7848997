#pragma once

#include <cstdint>
#include <memory>
#include <vector>

class WaveNetModel;

namespace Sorvik
{
class LanczosResampler;

/**
    Everything of the captured saturation model that depends on the host's and the captured model's sample rates:
    the model it runs, the two resamplers around it, the model-rate block buffer and the output FIFO, and the
    latency all of this adds.

    One adapter is built complete by `configure` on a loading thread and then handed to the audio thread, which
    only runs `process`; it is never reconfigured while the audio thread holds it (SaturationCaptraModel keeps
    three and hands them over). Successive adapters may share one model, so that a new rate or block size keeps
    the model's histories and fades; only the audio thread runs it, through whichever adapter it holds.

    At equal rates the model runs on the host's samples directly and the latency is the model's own delay. At
    different rates the input resampler is primed with C zeros and the output one with D, so that every host sample
    pushed finds its model samples, and every model sample its host samples, available at once; the FIFO starts ten
    samples ahead. The path is then a pure delay of (C + 1 + 10) + (D + 1 + delay) * host rate / model rate host
    samples (each resampler reads one input sample back), which getLatency reports with its second term rounded.
*/
class ModelRateAdapter
{
public:
    ModelRateAdapter();
    ~ModelRateAdapter();

    /** Builds everything for the given model (null for none) and rates; allocates. delayCompensation is the model's
        delay in model-rate samples. */
    void configure (std::shared_ptr<WaveNetModel> newModel, double newHostRate, double newModelRate,
                    int newMaximumBlockSize, double newDelayCompensation);

    /** Frees the model reference, the resamplers and the buffers; allocates nothing. */
    void release() noexcept;

    /** Runs host samples in place through the resamplers and the model, with the model's gain targets set to drive
        and level; a block longer than the maximum block size runs in steps of that size. Does nothing without a
        model. Allocates nothing, takes no lock. */
    void process (double* samples, int numSamples, float drive, float level) noexcept;

    /** The model-rate samples one host block may yield: the rate ratio times the block size with 20 % headroom, and
        never less than that ratio rounded up plus one, which tiny blocks need so that the input resampler never
        keeps a growing backlog. */
    static std::size_t modelBufferLength (double hostRate, double modelRate, int maximumBlockSize) noexcept;

    bool hasModel() const noexcept
    {
        return model != nullptr;
    }
    WaveNetModel* getModel() const noexcept
    {
        return model.get();
    }
    bool isResampling() const noexcept
    {
        return inputResampler != nullptr;
    }
    double getLatency() const noexcept
    {
        return latency;
    }
    double getHostRate() const noexcept
    {
        return hostRate;
    }
    double getModelRate() const noexcept
    {
        return modelRate;
    }
    double getDelayCompensation() const noexcept
    {
        return delayCompensation;
    }
    int getMaximumBlockSize() const noexcept
    {
        return maximumBlockSize;
    }
    int getInputPrimingCount() const noexcept
    {
        return inputPriming;
    }
    int getOutputPrimingCount() const noexcept
    {
        return outputPriming;
    }
    std::size_t getModelBufferLength() const noexcept
    {
        return modelBuffer.size();
    }
    std::size_t getFifoLength() const noexcept
    {
        return fifo.size();
    }

private:
    void processChunk (double* samples, std::size_t numSamples, float drive, float level) noexcept;

    std::shared_ptr<WaveNetModel> model;
    std::unique_ptr<LanczosResampler> inputResampler;
    std::unique_ptr<LanczosResampler> outputResampler;
    std::vector<float> modelBuffer;
    std::vector<double> fifo;
    std::int32_t fifoWriteIndex = 0;
    std::int32_t fifoReadIndex = 0;
    double hostRate = 48000.0;
    std::int32_t maximumBlockSize = 512;
    double modelRate = 48000.0;
    double latency = 0.0;
    double delayCompensation = 0.0;
    int inputPriming = 0;
    int outputPriming = 0;
};
} // namespace Sorvik
