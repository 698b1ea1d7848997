/*
 * Trains the network on a thread of its own, one epoch at a time. start() stores the amount in
 * work; the thread then gathers randomly ordered segments into the engine's tensors, runs the
 * backward graph batch by batch, and reports status and a captured model through the callbacks.
 * The mutex, the condition changed and epochRunning tie starting, cancelling and waiting to the
 * trainer. engine and trainingData have to be set before start() and left alone while an epoch
 * runs, since it reads them without the lock.
 */
#include "training/TrainingJob.h"

#include "ggml/ggml-impl.h"
#include "training/CapturedModel.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <stdexcept>
#include <utility>

namespace Sorvik
{
TrainingJob::TrainingJob()
{
    thread = std::thread ([this] { trainingThreadMain(); });
}

TrainingJob::~TrainingJob()
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        stop.exchange (true);
    }
    changed.notify_all();
    // The thread uses the callbacks, the engine and the data, so it has to end before they are
    // released. stop is looked at between epochs only, so the join can last as long as the running
    // epoch.
    thread.join();
    onMessage = nullptr;
    onModel = nullptr;
    validationLossHistory.clear();
    engine.reset();
    trainingData.reset();
}

// Keeps epochs, so learning rate and Adam step number carry on from there. It takes no lock
// although an epoch writes the same fields, so call it while the trainer is idle.
void TrainingJob::reset()
{
    validationLossHistory.clear();
    validationLoss = startValidationLoss;
    batchProgress = 0.0;
    progress = maximumEpochs != 0 ? static_cast<double> (epochs / maximumEpochs) : 0.0;
    status.clear();
    cancelPending = false;
    done.exchange (false);
}

// amount replaces what is left in work. A positive number is counted down once per finished epoch,
// -1 runs until the stopping rule in runEpoch is met, and 0 leaves the trainer idle.
void TrainingJob::start (std::int32_t amount)
{
    {
        std::lock_guard<std::mutex> lock (mutex);
        work.exchange (amount);
    }
    changed.notify_all();
}

// Must not be called from onMessage or onModel: they run on the trainer thread while epochRunning
// is true, so the thread would wait for itself.
void TrainingJob::cancel()
{
    // Deciding to run an epoch and clearing the work counter both happen under the mutex, so either the trainer
    // has not begun (and will not) or its epoch is marked running and is waited for: the wait cannot hang.
    std::unique_lock<std::mutex> lock (mutex);
    cancelPending = true;
    work.exchange (0);
    changed.wait (lock, [this] { return ! epochRunning; });
    cancelPending = false;
}

// After start(-1) this waits until the stopping rule, an error or a cancel sets work to 0. Like
// cancel(), it must not be called from the callbacks.
void TrainingJob::waitUntilIdle()
{
    std::unique_lock<std::mutex> lock (mutex);
    changed.wait (lock, [this] { return ! epochRunning && work.load() == 0; });
}

void TrainingJob::trainingThreadMain()
{
    for (;;)
    {
        {
            std::unique_lock<std::mutex> lock (mutex);
            // start() wakes the thread at once; the short poll also serves a workflow that stores into work itself.
            while (! stop.load() && work.load() == 0)
                changed.wait_for (lock, std::chrono::milliseconds (20));
            if (stop.load())
                return;
            epochRunning = true;
        }

        // An exception may end the epoch but must not leave the thread's function, which would
        // terminate the program.
        try
        {
            runEpoch();
        }
        catch (const std::exception& e)
        {
            std::cout << "Caught exception \"" << e.what() << "\"\n" << std::flush;
        }

        {
            std::lock_guard<std::mutex> lock (mutex);
            epochRunning = false;
        }
        changed.notify_all();
    }
}

SegmentCounts TrainingJob::segmentCounts (std::uint64_t samples, std::uint64_t length, std::uint64_t batch)
{
    if (length == 0 || batch == 0)
        return {};
    // Segments are rounded up and batches down: 100000 samples in lengths of 8192 give 13
    // segments, and a batch of 4 makes 3 batches of them, with one segment unused in this epoch.
    const std::uint64_t segments = (length + samples - 1) / length;
    return { segments, segments / batch };
}

float TrainingJob::learningRate (std::uint64_t completedEpochs)
{
    // The rate shrinks by 0.7 % per finished epoch: 0.004 at the start, about 0.00198 after 100.
    const double decay = std::pow (static_cast<double> (0.993f), static_cast<double> (completedEpochs));
    return 0.004f * static_cast<float> (decay);
}

AdamStepParameters TrainingJob::adamStepParameters (float learningRate, float step, float engineGradientScale)
{
    AdamStepParameters p;
    // Adam's bias correction, with the learning rate folded into the first factor. step counts
    // from 1, as step 0 would divide by zero.
    p.beta1h = learningRate / (1.0f - std::pow (p.beta1, step));
    p.beta2h = 1.0f / (1.0f - std::pow (p.beta2, step));
    p.gradientScale = 1.0f / engineGradientScale;
    return p;
}

std::vector<std::uint64_t> TrainingJob::shuffledOrder (std::uint64_t count)
{
    std::vector<std::uint64_t> order (count);
    for (std::uint64_t i = 0; i < count; ++i)
        order[i] = i;
    // A Fisher-Yates shuffle: place i takes one of the count - i entries not yet placed, itself
    // included, so each index appears once. Testing i + 1 keeps a count of 0 from wrapping.
    for (std::uint64_t i = 0; i + 1 < count; ++i)
    {
        std::uniform_int_distribution<std::uint64_t> draw (0, count - 1 - i);
        const std::uint64_t j = draw (generator);
        if (j != 0)
            std::swap (order[i], order[i + j]);
    }
    return order;
}

bool TrainingJob::dataIsComplete() const
{
    return trainingData != nullptr && engine != nullptr && trainingData->training.has_value()
           && trainingData->validation.has_value();
}

void TrainingJob::endEpochWithError (const char* text)
{
    // Without clearing work the thread would start the next epoch at once and fail in the same
    // way.
    work.exchange (0);
    status = text;
    if (onMessage)
        onMessage (status);
}

// Writes segment g as sequence s of the batch: T samples for the target, and for the input the
// same samples preceded by P samples of history. With T = 8192, P = 1000 and N = 20000, segment 0
// gets 1000 leading zeros, segment 1 starts its history at sample 7192, and segment 2 has 3616
// real samples followed by 4576 zeros.
void TrainingJob::fillSequence (std::int64_t s, std::uint64_t g)
{
    const Tensor3D<float>& x = trainingData->training->input;
    const Tensor3D<float>& y = trainingData->training->target;
    ggml_tensor* input = engine->mInput;
    ggml_tensor* target = engine->mTarget;

    const auto N = static_cast<std::int32_t> (x.size0);
    const auto T = static_cast<std::int32_t> (target->ne[0]);
    const auto L = static_cast<std::int32_t> (input->ne[0]);
    const auto C = static_cast<std::int32_t> (input->ne[1]);
    const std::int32_t P = L - T;
    const auto seq = static_cast<int> (s);

    const std::int32_t start = T * static_cast<std::int32_t> (g);
    const std::int32_t count = std::min (T, N - start);
    const std::int32_t first = std::max (0, P - start);

    // Rows of float32 are written straight through: element by element, the filling took twice as long as the
    // same gathering in PyTorch. Other element types keep the converting writes.
    if (input->type == GGML_TYPE_F32 && target->type == GGML_TYPE_F32 && input->nb[0] == sizeof (float)
        && target->nb[0] == sizeof (float))
    {
        const auto row = [] (ggml_tensor* t, std::int32_t channel, std::int32_t sequence)
        {
            return reinterpret_cast<float*> (static_cast<char*> (t->data)
                                             + static_cast<std::size_t> (channel) * t->nb[1]
                                             + static_cast<std::size_t> (sequence) * t->nb[2]);
        };
        // Copies samples [from, from + n) of a strided source into out, zeros where the source has none.
        const auto copyRow = [] (float* out, const float* source, std::uint64_t stride, std::int32_t from,
                                 std::int32_t n, std::int32_t available)
        {
            // begin and end bound the part the source can supply; the clamps keep both within 0
            // and n, even when from is negative.
            const std::int32_t begin = std::clamp (-from, 0, std::max (n, 0));
            const std::int32_t end = std::clamp (available - from, begin, std::max (n, 0));
            std::fill (out, out + begin, 0.0f);
            if (stride == 1)
                std::copy (source + from + begin, source + from + end, out + begin);
            else
                for (std::int32_t i = begin; i < end; ++i)
                    out[i] = source[static_cast<std::uint64_t> (from + i) * stride];
            std::fill (out + end, out + std::max (n, 0), 0.0f);
        };
        for (std::int32_t c = 0; c < std::min (C, 2); ++c)
        {
            const float* channel = x.data + static_cast<std::uint64_t> (c) * x.stride1;
            float* out = row (input, c, seq);
            copyRow (out, channel, x.stride0, 0, first, 0);
            copyRow (out + first, channel, x.stride0, start - P + first, P - first, N);
            // Capping the source at start + count turns the rest of a short last segment into
            // zeros, in step with the target below.
            copyRow (out + P, channel, x.stride0, start, T, start + std::max (count, 0));
        }
        copyRow (row (target, 0, seq), y.data, y.stride0, start, T, start + std::max (count, 0));
        return;
    }

    const auto xAt = [&x] (std::int32_t sample, std::int32_t channel) {
        return x
            .data[static_cast<std::uint64_t> (sample) * x.stride0 + static_cast<std::uint64_t> (channel) * x.stride1];
    };
    const auto setInput = [&] (std::int32_t position, std::int32_t sample)
    {
        for (std::int32_t c = 0; c < std::min (C, 2); ++c)
            ggml_set_f32_nd (input, position, c, seq, 0, sample < 0 ? 0.0f : xAt (sample, c));
    };

    for (std::int32_t position = 0; position < first; ++position)
        setInput (position, -1);
    for (std::int32_t position = first; position < P; ++position)
        setInput (position, start - P + position);
    for (std::int32_t i = 0; i < count; ++i)
    {
        setInput (P + i, start + i);
        ggml_set_f32_nd (target, i, 0, seq, 0, y.data[static_cast<std::uint64_t> (start + i) * y.stride0]);
    }
    for (std::int32_t i = std::max (count, 0); i < T; ++i)
    {
        setInput (P + i, -1);
        ggml_set_f32_nd (target, i, 0, seq, 0, 0.0f);
    }
}

void TrainingJob::runEpoch()
{
    if (! dataIsComplete())
    {
        endEpochWithError ("ERROR OCCURED");
        return;
    }

    const auto startTime = std::chrono::steady_clock::now();
    const SampleVectors& pair = *trainingData->training;
    TrainingWrapper& e = *engine;

    // The sequences are written element by element; shapes that disagree would write outside the tensors.
    if (static_cast<std::uint64_t> (e.mTarget->ne[0]) != segmentLength
        || static_cast<std::uint64_t> (e.mInput->ne[2]) != batchSize || e.mTarget->ne[2] != e.mInput->ne[2]
        || e.mInput->ne[0] < e.mTarget->ne[0] || static_cast<std::uint64_t> (e.mInput->ne[1]) > pair.input.size1
        || pair.target.size0 < pair.input.size0 || pair.input.size0 > 0x7fffffffu)
        throw std::runtime_error ("training job: segment length, batch size or channels differ from the engine's");

    const SegmentCounts counts = segmentCounts (pair.input.size0, segmentLength, batchSize);
    const std::vector<std::uint64_t> order = shuffledOrder (counts.segments);

    using Clock = std::chrono::steady_clock;
    const auto secondsSince = [] (Clock::time_point from)
    { return std::chrono::duration<double> (Clock::now() - from).count(); };
    EpochTimings timings;

    if (counts.batches > 0)
    {
        const auto nBatch = counts.batches;
        // Each batch enters the running loss with weight 1 / nBatch: four batches give 0.75 of the
        // old value plus a quarter of the new loss. A single batch gives 0, so its loss replaces
        // the old value.
        const auto smoothing = static_cast<double> (static_cast<float> (nBatch - 1) / static_cast<float> (nBatch));
        ggml_backend* backend = e.mBackend;
        for (std::uint64_t b = 0; b < nBatch; ++b)
        {
            // A standard epoch lasts minutes: a cancel ends it between steps, and a cut epoch delivers no model.
            if (cancelPending.load())
                return;
            const float lr = learningRate (epochs);
            // Steps are numbered from 1 across epochs: with 3 batches per epoch, the first step
            // after two epochs is number 7.
            const auto t = static_cast<float> (static_cast<std::int32_t> (epochs * nBatch + b + 1));
            const AdamStepParameters p = adamStepParameters (lr, t, e.mGradientScale);
            // The step nodes take their settings from these slots, so they have to be refreshed
            // before each graph_compute, and the slot order must match what the operation reads.
            for (int i = 0; i < e.mGraphBackward.n_nodes; ++i)
            {
                ggml_tensor* node = e.mGraphBackward.nodes[i];
                if (node->op != GGML_OP_SPECIAL_ADAM_STEP)
                    continue;
                ggml_set_op_params_f32 (node, 0, p.beta1);
                ggml_set_op_params_f32 (node, 1, p.beta2);
                ggml_set_op_params_f32 (node, 2, p.beta1h);
                ggml_set_op_params_f32 (node, 3, p.beta2h);
                ggml_set_op_params_f32 (node, 4, p.eps);
                ggml_set_op_params_f32 (node, 5, p.gradientScale);
            }

            const auto filling = Clock::now();
            for (std::uint64_t s = 0; s < batchSize; ++s)
                fillSequence (static_cast<std::int64_t> (s), order[b * batchSize + s]);
            timings.filling += secondsSince (filling);

            const auto computing = Clock::now();
            backend->iface.upload_tensor (backend, e.mInput);
            backend->iface.upload_tensor (backend, e.mTarget);
            backend->iface.graph_compute (backend, &e.mGraphBackward);
            backend->iface.download_tensor (backend, e.mLoss);
            timings.computing += secondsSince (computing);

            const float loss = ggml_get_f32_1d (e.mLoss);
            runningLoss = runningLoss * smoothing + static_cast<double> (loss / static_cast<float> (nBatch));
            // Adding 0.99 instead of 1 keeps even the last batch below 1: with 4 batches it shows
            // 0.9975.
            batchProgress = (static_cast<double> (b) + 0.99) / static_cast<double> (nBatch);
        }
    }

    // The figure is the smoothed loss of the training batches; the validation pair is not
    // evaluated here.
    validationLoss = runningLoss;
    validationLossHistory.push_back (static_cast<float> (validationLoss));
    epochs += 1;
    const auto readingBack = Clock::now();
    // Brings the network's buffer back from the backend before buildCapturedModel uses e.mModel.
    e.mBackend->iface.read_back_buffer (e.mBackend, "mBuffNet");
    timings.readBack = secondsSince (readingBack);

    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds> (std::chrono::steady_clock::now() - startTime).count();
    progress = static_cast<double> (epochs) / static_cast<double> (maximumEpochs);
    cancelPending = false;
    status = std::to_string (elapsed) + " seconds for step, validation loss: " + std::to_string (validationLoss)
             + ", steps: " + std::to_string (epochs);

    const bool finite = std::isfinite (validationLoss);
    if (! finite)
    {
        // A NaN or infinite loss stops the training and delivers no model, although the epoch is
        // already counted.
        work.exchange (0);
        status = "Numerical error occurred during tracing";
    }
    else
    {
        // Only an amount of -1 follows this rule: at least minimumEpochs, then either a loss below
        // minimumValidationLoss or maximumEpochs reached. A positive amount runs to its end
        // regardless.
        if (work.load() == -1 && epochs >= minimumEpochs
            && (minimumValidationLoss > validationLoss || epochs >= maximumEpochs))
        {
            work.exchange (0);
            done.exchange (true);
            progress = 1.0;
        }
        // Compare-exchange keeps a 0 stored by cancel() or a new amount from start() from being
        // overwritten with an outdated count. -1 is not positive and stays as it is.
        std::int32_t left = work.load();
        while (left > 0 && ! work.compare_exchange_weak (left, left - 1))
        {
        }
        const auto documenting = Clock::now();
        if (onModel)
            onModel (buildCapturedModel (*e.mModel, epochs, validationLoss, validationLossHistory, trainingData.get()));
        timings.document = secondsSince (documenting);
    }

    // An epoch that was cancelled midway or threw does not get here, so the timings cover
    // completed epochs only.
    lastEpochTimings = timings;
    totalTimings.filling += timings.filling;
    totalTimings.computing += timings.computing;
    totalTimings.readBack += timings.readBack;
    totalTimings.document += timings.document;
    totalEpochSeconds += secondsSince (startTime);

    if (onMessage)
        onMessage (status);
}
} // namespace Sorvik
