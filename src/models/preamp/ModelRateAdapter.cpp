/*
 * Runs a neural model at its own sample rate inside a host that may use another. configure()
 * builds everything and has to come before process(), which leaves the samples unchanged while
 * there is no model. Each chunk goes through the input resampler, the model, the output resampler
 * and a ring FIFO that evens out varying yields; at equal rates both resamplers and the FIFO are
 * bypassed. Resampler contents and FIFO indices carry over from one chunk to the next.
 */
#include "ModelRateAdapter.h"

#include "models/resources/LanczosResampler.h"

#include "runtime/WaveNetModel.h"

#include <algorithm>
#include <cmath>

namespace Sorvik
{
namespace
{
// The FIFO starts this many samples ahead of its reader and is this much longer than a block, as slack.
constexpr std::int32_t fifoLead = 10;
constexpr std::int32_t fifoSlack = 30;
} // namespace

ModelRateAdapter::ModelRateAdapter() = default;
ModelRateAdapter::~ModelRateAdapter() = default;

// Largest number of model samples a host block may yield: 20% headroom, or one above the
// rounded-up count where that is more. From 44100 to 48000, a block of 64 gives 69.66, so 83
// against 71; a block of 1 gives 1 against 3.
std::size_t ModelRateAdapter::modelBufferLength (double hostRate, double modelRate, int maximumBlockSize) noexcept
{
    const double perBlock = modelRate / hostRate * static_cast<double> (std::max (maximumBlockSize, 1));
    const auto withHeadroom = static_cast<std::size_t> (std::floor (perBlock * 1.2));
    const auto atLeast = static_cast<std::size_t> (std::ceil (perBlock)) + 1;
    return std::max (withHeadroom, atLeast);
}

void ModelRateAdapter::configure (std::shared_ptr<WaveNetModel> newModel, double newHostRate, double newModelRate,
                                  int newMaximumBlockSize, double newDelayCompensation)
{
    model = std::move (newModel);
    hostRate = newHostRate;
    modelRate = newModelRate;
    maximumBlockSize = std::max (newMaximumBlockSize, 1);
    delayCompensation = newDelayCompensation;
    inputPriming = outputPriming = 0;

    if (hostRate != modelRate)
    {
        inputResampler =
            std::make_unique<LanczosResampler> (static_cast<float> (hostRate), static_cast<float> (modelRate));
        outputResampler =
            std::make_unique<LanczosResampler> (static_cast<float> (modelRate), static_cast<float> (hostRate));
        modelBuffer.assign (modelBufferLength (hostRate, modelRate, maximumBlockSize), 0.0f);

        inputPriming = inputResampler->getPrimingCount();
        outputPriming = outputResampler->getPrimingCount();
        // Counted in host samples. The output side's delay and the compensation are in model
        // samples, so they are scaled: 11 of them at 48000 become 22 at a host rate of 96000.
        latency = static_cast<double> (inputPriming + 1 + fifoLead)
                  + static_cast<double> (std::lround ((outputPriming + 1 + delayCompensation) * hostRate / modelRate));

        for (int i = 0; i < inputPriming; ++i)
            inputResampler->push (0.0);

        outputPriming = outputResampler->getPrimingCount();

        for (int i = 0; i < outputPriming; ++i)
            outputResampler->push (0.0);
    }
    else
    {
        inputResampler.reset();
        outputResampler.reset();
        modelBuffer.assign (static_cast<std::size_t> (maximumBlockSize), 0.0f);
        // No FIFO lead is added, because equal rates never go through the FIFO.
        latency = delayCompensation;
    }

    // With blocks of 64 the ring holds 94: after one full block the indices are 74 and 64, after
    // the next they wrap to 44 and 34, still ten apart.
    fifo.assign (static_cast<std::size_t> (maximumBlockSize + fifoSlack), 0.0);
    fifoWriteIndex = fifoLead;
    fifoReadIndex = 0;
}

// Swapping with empty vectors gives the memory back, which clear() would not.
void ModelRateAdapter::release() noexcept
{
    model.reset();
    inputResampler.reset();
    outputResampler.reset();
    std::vector<float>().swap (modelBuffer);
    std::vector<double>().swap (fifo);
}

void ModelRateAdapter::process (double* samples, int numSamples, float drive, float level) noexcept
{
    if (model == nullptr)
        return;

    // A host that passes more than it announced is served in announced sizes, which every buffer here fits.
    for (int done = 0; done < numSamples; done += maximumBlockSize)
        processChunk (samples + done, static_cast<std::size_t> (std::min (numSamples - done, maximumBlockSize)), drive,
                      level);
}

void ModelRateAdapter::processChunk (double* samples, std::size_t n, float drive, float level) noexcept
{
    std::size_t m = 0;

    if (inputResampler != nullptr)
    {
        for (std::size_t i = 0; i < n; ++i)
            inputResampler->push (samples[i]);

        // The yield m can differ between blocks; the size check keeps a surplus from running past
        // the buffer.
        while (m < modelBuffer.size() && inputResampler->isOutputAvailable())
            modelBuffer[m++] = static_cast<float> (inputResampler->pull());
    }
    else
    {
        for (std::size_t i = 0; i < n; ++i)
            modelBuffer[i] = static_cast<float> (samples[i]);

        m = n;
    }

    // The runtime glides to new targets; the first blocks of a new model fade it in from -60 dB.
    model->setGainTargets (drive, level);
    model->processBlock (modelBuffer.data(), nullptr, modelBuffer.data(), m);

    if (outputResampler == nullptr)
    {
        for (std::size_t i = 0; i < n; ++i)
            samples[i] = static_cast<double> (modelBuffer[i]);

        return;
    }

    for (std::size_t j = 0; j < m; ++j)
        outputResampler->push (static_cast<double> (modelBuffer[j]));

    // The priming keeps n host samples available after every block, so the FIFO stays exactly ten ahead.
    const auto fifoLength = static_cast<std::int32_t> (fifo.size());

    // Stopping at n means a block never writes more than it reads, so the lead cannot grow and the
    // writer cannot lap the reader.
    for (std::size_t k = 0; k < n && outputResampler->isOutputAvailable(); ++k)
    {
        fifo[static_cast<std::size_t> (fifoWriteIndex)] = outputResampler->pull();
        fifoWriteIndex = fifoWriteIndex + 1 == fifoLength ? 0 : fifoWriteIndex + 1;
    }

    for (std::size_t i = 0; i < n; ++i)
    {
        samples[i] = fifo[static_cast<std::size_t> (fifoReadIndex)];
        fifoReadIndex = fifoReadIndex + 1 == fifoLength ? 0 : fifoReadIndex + 1;
    }
}
} // namespace Sorvik
