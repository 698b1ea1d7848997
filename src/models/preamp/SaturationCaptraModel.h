#pragma once

#include "KestrunePreampModel.h"
#include "ModelRateAdapter.h"
#include "PreampEqFilter.h"

#include "dsp/buffers/ConcurrentObject.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>

class WaveNetModel;

namespace Sorvik
{
/**
    "Captra Preamp": the mono preamp model that plays a captured neural model of the user's own gear. The input
    passes the preamp EQ (bass and treble, level fixed at 0 dB), is converted to the captured model's sample rate,
    runs through the model with "Drive" as its input gain and "Level" as its output gain, and is converted back;
    the latency reports the delay all of this adds, so that the chain can align the rest of the signal. Without a
    model the EQ alone plays, with no latency at equal rates.

    The model arrives as the "SaturationModel" entry: a JSON string holding the whole captured-model document. An
    empty string removes the model; a string that is not valid JSON changes nothing; any other description the
    runtime cannot load (not a string, a document it rejects) removes the model.

    Threads: the EQ is designed where parameter and rate changes arrive and its coefficients are handed over
    whole, as the studio EQ does. A "SaturationModel" change returns at once: loading (parse, build, delay
    measurement) runs on one process-wide model loader thread, off every thread a host calls for parameters or
    state, with later changes of the same instance superseding earlier ones still queued; a document's delay is
    measured once for all instances. Loads, rate and block-size changes serialise on the model
    lock; latency reads do not wait for it. Each builds a complete `ModelRateAdapter`
   and hands it to the audio thread through three slots; the audio thread adopts the newest at the start of a block,
   never takes the model lock, never allocates and never frees: what it gives back is freed by the next loader. A new
   model starts with the runtime's start-up fades; there is no fade-out of the old one.
*/
class SaturationCaptraModel : public KestrunePreampModel
{
public:
    SaturationCaptraModel();
    ~SaturationCaptraModel() override;

    /** The latency of the adapter handed over last, in host samples; never waits for a load. */
    float getProcessingLatency() override;

    void parameterChanged (int index, float normalisedValue) override;
    void setProperty (const std::string& key, const nlohmann::json& value) override;

    /** Loads, replaces or removes the captured model from a "SaturationModel" value; see the class comment. On the
        calling thread, never the audio thread; a "SaturationModel" metadata change runs it on the model loader. */
    void loadModel (const nlohmann::json& description);

    /** Waits until every model change asked for so far has been handed over: for callers that need the result
        at once (an offline render, a test). Never on the audio thread. */
    void waitForModel();

    /** Called on the model loader after each metadata change has been handed over, e.g. to follow the latency.
        Any thread; the loader calls the one set last. */
    void setModelChangedCallback (std::function<void()> callback);

    /** How many delay measurements the process has run: the same document is measured once, however many
        instances load it. */
    static int getDelayMeasurementCount() noexcept;

    //==============================================================================
    /** Message-thread readers take this lock; the audio thread never does. */
    std::recursive_mutex& getModelLock() noexcept
    {
        return modelLock;
    }

    /** Under the model lock: whether the adapter handed over last holds a model, the model's rate and delay. */
    bool hasModel();
    double getModelRate();
    double getDelayCompensation();

    /** The EQ as parameter changes last designed it; the audio thread plays a copy of its coefficients. */
    const PreampEqFilter& getPreampEq() const noexcept
    {
        return preampEq;
    }
    double getDriveGain() const noexcept
    {
        return driveGain.load (std::memory_order_relaxed);
    }
    double getLevelGain() const noexcept
    {
        return levelGain.load (std::memory_order_relaxed);
    }

protected:
    using AudioProcessor::processMono;

    void sampleRateChanged (float newSampleRate) override;
    void maximumBlockSizeChanged (int newMaximumBlockSize) override;
    void resetState() override;
    void processMono (const double* in, double* out, int numSamples) override;

private:
    /** Under the model lock: builds the spare adapter from the loader's settings, hands it over and frees what the
        spare slot held before. */
    void publishAdapter();

    // Latest asked-for change; a queued load that is no longer the latest is skipped.
    std::atomic<std::uint64_t> requestedLoads { 0 };
    std::mutex loadRequestLock;
    std::shared_future<void> lastLoad;
    std::function<void()> modelChanged;

    /** Copies the designer's coefficients into the spare set and hands it to the audio thread. */
    void publishEq() noexcept;

    struct EqCoefficients
    {
        double a[3] {};
        double b[3] {};
    };

    // Parameter and rate changes design here, off the audio thread, and must not overlap each other; the audio
    // thread takes each complete set at the start of a block into its own filter, whose state it alone touches.
    PreampEqFilter preampEq;
    PreampEqFilter playingEq;
    ConcurrentObject<EqCoefficients> eqCoefficients;

    // Written by parameter changes, read by the audio thread at its next block.
    std::atomic<double> driveGain { 1.0 };
    std::atomic<double> levelGain { 1.0 };

    ConcurrentObject<ModelRateAdapter> adapters;

    // The loader's settings, under the model lock; every adapter is built from them.
    std::recursive_mutex modelLock;
    std::shared_ptr<WaveNetModel> model;
    double hostRate = 48000.0;
    int maximumBlockSize = 512;
    double modelRate = 48000.0;
    double delayCompensation = 0.0;
    std::atomic<double> latency { 0.0 };
};
} // namespace Sorvik
