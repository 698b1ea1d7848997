#pragma once

#include "training/TrainingData.h"
#include "training/TrainingWrapper.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace Sorvik
{
/** Segments of T samples that tile N samples (the last one may be partial) and the full batches of B among them. */
struct SegmentCounts
{
    std::uint64_t segments = 0;
    std::uint64_t batches = 0;
};

/** The Adam node parameters of one step, all single precision. */
struct AdamStepParameters
{
    float beta1 = 0.9f;
    float beta2 = 0.999f;
    float beta1h = 0.0f;
    float beta2h = 0.0f;
    float eps = 1e-8f;
    float gradientScale = 1.0f;
};

/** Where an epoch's time went, in seconds: writing the sequences, the engine's steps (uploads, compute, loss),
    the read-back of the parameters and the captured-model document with its callback. */
struct EpochTimings
{
    double filling = 0.0;
    double computing = 0.0;
    double readBack = 0.0;
    double document = 0.0;
};

/**
    The state a capture's workflow shares with the thread that trains its model. The thread starts idle with the job;
    the workflow moves in the data and the engine, sets the criteria and the seed, installs the callbacks, calls
    reset and then start. Every epoch runs Adam steps over a new shuffle of the training segments, smooths the loss,
    applies the stopping rule and hands the model, as a complete captured-model document, to onModel.

    The fields are public as the workflow's contract; the comments say who writes them. Callbacks run on the training
    thread, and the next epoch waits for them.
*/
class TrainingJob
{
public:
    /** Makes the job and starts its training thread, idle. */
    TrainingJob();

    /** Stops the thread once the epoch in progress, with its callbacks, has completed, then frees the job. */
    ~TrainingJob();

    TrainingJob (const TrainingJob&) = delete;
    TrainingJob& operator= (const TrainingJob&) = delete;

    static constexpr double startValidationLoss = 999999999.0;

    double batchProgress = 0.0;                // trainer
    double progress = 0.0;                     // trainer; workflow at reset
    std::atomic<bool> cancelPending { false }; // workflow sets, trainer clears after an epoch
    std::string status;                        // trainer
    std::unique_ptr<TrainingData> trainingData;
    std::unique_ptr<TrainingWrapper> engine;
    std::minstd_rand generator; // seed s gives state s mod 2147483647, 0 taken as 1
    std::uint64_t epochs = 0;
    double validationLoss = startValidationLoss;
    double runningLoss = 0.0;
    std::vector<float> validationLossHistory;
    std::uint64_t minimumEpochs = 50;
    std::uint64_t maximumEpochs = 170;
    double minimumValidationLoss = 0.012;
    std::uint64_t segmentLength = 8192;
    std::uint64_t batchSize = 16;
    std::atomic<std::int32_t> work { 0 }; // 0 idle, -1 until the stopping rule, N > 0 N more epochs
    std::atomic<bool> stop { false };
    std::atomic<bool> done { false };
    std::function<void (nlohmann::json)> onModel;
    std::function<void (std::string)> onMessage;
    EpochTimings lastEpochTimings;  // trainer; the last completed epoch
    EpochTimings totalTimings;      // trainer; every epoch of the job
    double totalEpochSeconds = 0.0; // trainer; the epochs' whole time, callbacks included

    /** Workflow, while the trainer is idle: clears the results of an earlier run; epochs and the engine carry over. */
    void reset();

    /** Workflow: -1 trains until the stopping rule ends it, N > 0 trains N more epochs. */
    void start (std::int32_t amount);

    /**
        Workflow: asks the trainer to stop and returns once no epoch runs. The epoch in progress, if any, ends before
        its next training step without a model or callbacks (or completes with them when its steps are done); when
        none was running, nothing more starts. cancelPending is cleared here.
    */
    void cancel();

    /** Returns once work is 0 and no epoch runs (a finished run, a cancel, an error). */
    void waitUntilIdle();

    /** One epoch, as the training thread runs it; callers other than the thread must hold it idle. */
    void runEpoch();

    /** Writes sequence s of the engine's input and target from segment g of the training pair. */
    void fillSequence (std::int64_t s, std::uint64_t g);

    static SegmentCounts segmentCounts (std::uint64_t samples, std::uint64_t segmentLength, std::uint64_t batchSize);
    static float learningRate (std::uint64_t completedEpochs);
    static AdamStepParameters adamStepParameters (float learningRate, float step, float engineGradientScale);

    /** The training order of one epoch: 0 … count - 1 shuffled with the generator, which runs on between epochs. */
    std::vector<std::uint64_t> shuffledOrder (std::uint64_t count);

private:
    void trainingThreadMain();
    bool dataIsComplete() const;
    void endEpochWithError (const char* text);

    std::mutex mutex;
    std::condition_variable changed;
    bool epochRunning = false;
    std::thread thread;
};
} // namespace Sorvik
