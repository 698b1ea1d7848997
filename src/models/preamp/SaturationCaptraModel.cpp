#include "SaturationCaptraModel.h"

#include "core/codecs/JsonNestingLimit.h"
#include "models/chain/KestruneModuleHelpers.h"
#include "models/chain/KestruneModuleKeys.h"
#include "models/resources/BackgroundTaskPool.h"

#include "runtime/WaveNetDelay.h"
#include "runtime/WaveNetModel.h"
#include "runtime/WaveNetModelReader.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <iterator>
#include <mutex>
#include <string>

namespace Sorvik
{
namespace
{
constexpr float constructionRate = 96000.0f;

std::atomic<int> delayMeasurements { 0 };

// One thread for every instance: loads queue in the order they were asked for, and the four captured preamps of a
// chain that receive one document measure it once between them.
BackgroundTaskPool& modelLoader()
{
    static BackgroundTaskPool loader (1);
    return loader;
}

// The delay of the document last measured, kept with its text. The lock is held while measuring, so an instance
// that asks for the same document meanwhile waits for the answer instead of measuring again.
double delayCompensationOf (const std::string& text, const nlohmann::json& document)
{
    static std::mutex lock;
    static std::string measuredText;
    static double measuredDelay = 0.0;

    const std::lock_guard<std::mutex> guard (lock);

    if (document.is_object() && document.contains ("delay_compensation"))
        return waveNetDelayCompensation (document);

    if (text == measuredText)
        return measuredDelay;

    const auto delay = measureWaveNetDelay (document);
    delayMeasurements.fetch_add (1, std::memory_order_relaxed);
    measuredText = text;
    measuredDelay = delay;
    return delay;
}

double decibelsToGain (float decibels)
{
    return std::pow (10.0, static_cast<double> (decibels) / 20.0);
}
} // namespace

SaturationCaptraModel::SaturationCaptraModel()
    : KestrunePreampModel ("Captra Preamp", constructionRate)
{
    const Range unit;
    const Range decibels { -36.0f, 36.0f };

    addParameter (0, "Status", unit, 1.0f);
    addParameter (1, "Drive", decibels, 0.5f);
    addParameter (2, "Bass", unit, 0.5f);
    addParameter (3, "Mids", unit, 0.5f);
    addParameter (4, "Treble", unit, 0.5f);
    addParameter (7, "Level", decibels, 0.5f);

    notifyAll();
    publishEq();
}

SaturationCaptraModel::~SaturationCaptraModel()
{
    // A queued or running load still points at this instance.
    waitForModel();
}

int SaturationCaptraModel::getDelayMeasurementCount() noexcept
{
    return delayMeasurements.load (std::memory_order_relaxed);
}

void SaturationCaptraModel::waitForModel()
{
    std::shared_future<void> load;

    {
        const std::lock_guard<std::mutex> lock (loadRequestLock);
        load = lastLoad;
    }

    if (load.valid())
        load.wait();
}

void SaturationCaptraModel::setModelChangedCallback (std::function<void()> callback)
{
    // Construction has already queued the announced empty description, so the loader may be reading it.
    const std::lock_guard<std::mutex> lock (loadRequestLock);
    modelChanged = std::move (callback);
}

float SaturationCaptraModel::getProcessingLatency()
{
    // Lock-free: parameter changes ask for the latency while a loader may hold the model lock for a whole load.
    return static_cast<float> (latency.load (std::memory_order_acquire));
}

void SaturationCaptraModel::parameterChanged (int index, float normalisedValue)
{
    switch (index)
    {
        case 0:
            applyModuleStatus (*this, normalisedValue);
            break;
        case 1:
            driveGain.store (
                decibelsToGain (ParametricComponent::toPlainValue (getParameterRange (1), normalisedValue)),
                std::memory_order_relaxed);
            break;
        case 2:
            preampEq.setParameter (PreampEqFilter::bass, true, normalisedValue);
            publishEq();
            break;
        case 4:
            preampEq.setParameter (PreampEqFilter::treble, true, normalisedValue);
            publishEq();
            break;
        case 7:
            levelGain.store (
                decibelsToGain (ParametricComponent::toPlainValue (getParameterRange (7), normalisedValue)),
                std::memory_order_relaxed);
            break;
        default:
            break;
    }
}

void SaturationCaptraModel::publishEq() noexcept
{
    auto& spare = eqCoefficients.getSpare();
    std::copy (std::begin (preampEq.a), std::end (preampEq.a), spare.a);
    std::copy (std::begin (preampEq.b), std::end (preampEq.b), spare.b);
    eqCoefficients.publish();
}

void SaturationCaptraModel::setProperty (const std::string& key, const nlohmann::json& value)
{
    if (key != KestruneModuleKeys::SaturationModel)
        return;

    // Submitted under the lock so that lastLoad is always the newest request.
    const std::lock_guard<std::mutex> lock (loadRequestLock);
    const auto request = requestedLoads.fetch_add (1, std::memory_order_acq_rel) + 1;

    lastLoad = modelLoader()
                   .submit (
                       [this, value, request]
                       {
                           if (requestedLoads.load (std::memory_order_acquire) != request)
                               return;

                           loadModel (value);

                           std::function<void()> changed;

                           {
                               const std::lock_guard<std::mutex> guard (loadRequestLock);
                               changed = modelChanged;
                           }

                           if (changed)
                               changed();
                       })
                   .share();
}

void SaturationCaptraModel::loadModel (const nlohmann::json& description)
{
    // Parsing, building and measuring happen without the lock: only the hand-over waits for other loaders.
    std::shared_ptr<WaveNetModel> newModel;
    double newModelRate = 0.0;
    double newDelayCompensation = 0.0;

    try
    {
        const auto& text = description.get_ref<const std::string&>();

        if (! text.empty())
        {
            // A damaged description must not silence what plays now.
            const auto document = JsonNestingLimit::parseDocument (text);

            if (document.is_discarded())
                return;

            newModelRate = 48000.0;

            if (document.is_object() && document.contains ("samplerate"))
                newModelRate = document["samplerate"].get<double>();

            auto built = loadWaveNetModel (document);
            newDelayCompensation = delayCompensationOf (text, document);
            newModel = std::move (built);
        }
    }
    catch (const std::exception&)
    {
        newModel.reset();
    }

    const std::lock_guard<std::recursive_mutex> lock (modelLock);
    model = std::move (newModel);
    modelRate = model != nullptr ? newModelRate : hostRate;
    delayCompensation = model != nullptr ? newDelayCompensation : 0.0;

    if (model != nullptr)
    {
        // Sized once here, before the audio thread can see the model: it never resizes a model it runs. Later
        // adapters with longer blocks share the model and let the runtime split their blocks.
        const auto length = ModelRateAdapter::modelBufferLength (hostRate, modelRate, maximumBlockSize);
        model->setMaximumBlockSize (
            std::min (std::max (length, WaveNetModel::processBlockLength), model->getLargestBlockSize()));
    }

    publishAdapter();
}

void SaturationCaptraModel::publishAdapter()
{
    adapters.getSpare().configure (model, hostRate, modelRate, maximumBlockSize, delayCompensation);
    latency.store (adapters.getSpare().getLatency(), std::memory_order_release);
    adapters.publish();

    // The new spare is either what the audio thread gave back or an adapter it can no longer take.
    adapters.getSpare().release();
}

bool SaturationCaptraModel::hasModel()
{
    const std::lock_guard<std::recursive_mutex> lock (modelLock);
    return model != nullptr;
}

double SaturationCaptraModel::getModelRate()
{
    const std::lock_guard<std::recursive_mutex> lock (modelLock);
    return modelRate;
}

double SaturationCaptraModel::getDelayCompensation()
{
    const std::lock_guard<std::recursive_mutex> lock (modelLock);
    return delayCompensation;
}

void SaturationCaptraModel::sampleRateChanged (float newSampleRate)
{
    // The EQ remaps only when its rate changes, and outside the lock.
    preampEq.setSampleRate (newSampleRate);
    publishEq();

    const std::lock_guard<std::recursive_mutex> lock (modelLock);
    hostRate = newSampleRate;

    if (model == nullptr)
        modelRate = hostRate;

    publishAdapter();
}

void SaturationCaptraModel::maximumBlockSizeChanged (int newMaximumBlockSize)
{
    const std::lock_guard<std::recursive_mutex> lock (modelLock);
    maximumBlockSize = newMaximumBlockSize;
    publishAdapter();
}

void SaturationCaptraModel::resetState()
{
    // Only the EQ: the model's and the resamplers' histories run on, as they would through a pause in the audio.
    playingEq.reset();
}

void SaturationCaptraModel::processMono (const double* in, double* out, int numSamples)
{
    // A new set keeps the filter's state, so settings glide without a reset.
    if (eqCoefficients.update())
    {
        const auto& coefficients = eqCoefficients.getCurrent();
        std::copy (std::begin (coefficients.a), std::end (coefficients.a), playingEq.a);
        std::copy (std::begin (coefficients.b), std::end (coefficients.b), playingEq.b);
    }

    playingEq.processBlock (in, out, numSamples);

    adapters.update();
    adapters.getCurrent().process (out, numSamples, static_cast<float> (driveGain.load (std::memory_order_relaxed)),
                                   static_cast<float> (levelGain.load (std::memory_order_relaxed)));
}
} // namespace Sorvik
