/*
 * Tests TrainingJob from its arithmetic up to a complete training run. The early tests call its
 * helpers directly for segment counts, learning rate, Adam parameters, shuffling and the filling
 * of batch sequences. Later ones start the job's thread on a tiny network, wait until it is idle
 * and then read the counters, status, messages and model documents it handed out; one runs epochs
 * on the test's own thread. The helper makeJob puts data, engine and matching sizes in place
 * before a start. The last test plays a trained document in the runtime and compares it with the
 * effect it learned.
 */
#include "training/TrainingJob.h"

#include "ggml/ggml-impl.h"
#include "runtime/WaveNetModelReader.h"

#include "TrainingTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>
#include <random>
#include <set>
#include <thread>

namespace Sorvik
{
namespace
{
using kestrune::test::layerArray;
using kestrune::test::makeEngine;
using kestrune::test::tinyDocument;
using kestrune::test::withWeights;
using nlohmann::json;

/** Training and validation pairs from one input (channel 0; channel 1 a copy) and its target. */
std::unique_ptr<TrainingData> makeData (const std::vector<float>& x, const std::vector<float>& y)
{
    Tensor3D<float> input, target;
    input.resize (x.size(), 2, 1);
    target.resize (y.size(), 1, 1);
    for (size_t i = 0; i < x.size(); ++i)
    {
        input.data[i] = x[i];
        // The second channel follows the first in the flat buffer, at offset x.size(). The loop
        // runs over x, so y must be at least as long.
        input.data[i + x.size()] = x[i];
        target.data[i] = y[i];
    }
    auto data = std::make_unique<TrainingData>();
    // Both pairs hold the same material, so the validation loss in these tests is measured on what
    // the network trained on.
    data->training.emplace (input, target);
    data->validation.emplace (input, target);
    return data;
}

/** A job whose thread trains a tiny network on the given material; T 16 and B 2 unless told. */
std::unique_ptr<TrainingJob> makeJob (const std::vector<float>& x, const std::vector<float>& y, int64_t T = 16,
                                      int64_t B = 2, const json& document = withWeights (tinyDocument(), 3, 0.5))
{
    auto job = std::make_unique<TrainingJob>();
    job->trainingData = makeData (x, y);
    // The engine is built for a fixed T and B, and the job's segment length and batch size have to
    // agree with it. One test below breaks this on purpose to get the error.
    job->engine = makeEngine (document, T, B);
    job->segmentLength = static_cast<uint64_t> (T);
    job->batchSize = static_cast<uint64_t> (B);
    // Comes after the settings. Tests that change the epoch limits afterwards call reset again
    // before they start the job.
    job->reset();
    return job;
}

// Counts from 1, so each value tells its position (index 4 holds 5) and a zero in a filled
// sequence can only come from padding.
std::vector<float> ramp (size_t n)
{
    std::vector<float> v (n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<float> (i + 1);
    return v;
}

TEST (TrainingJobTest, SegmentAndBatchCounts)
{
    struct Case
    {
        uint64_t samples, length, batch, segments, batches;
    };
    // Segments round up and batches round down: 15 * 8192 + 1 samples make 16 segments and one
    // batch of 16, while one sample fewer makes 15 segments and no batch.
    const Case cases[] = {
        { 1000000, 8192, 16, 123, 7 }, // the last segment holds 576 samples; 112 used, 11 left out
        { 15 * 8192, 8192, 16, 15, 0 }, { 15 * 8192 + 1, 8192, 16, 16, 1 },
        { 8192, 8192, 1, 1, 1 },        { 1, 8192, 16, 1, 0 },
        { 0, 8192, 16, 0, 0 },
    };
    for (const Case& c : cases)
    {
        const SegmentCounts counts = TrainingJob::segmentCounts (c.samples, c.length, c.batch);
        EXPECT_EQ (counts.segments, c.segments) << c.samples;
        EXPECT_EQ (counts.batches, c.batches) << c.samples;
    }
}

TEST (TrainingJobTest, LearningRateAndAdamParametersPerStep)
{
    EXPECT_EQ (TrainingJob::learningRate (0), 0.004f);
    // Repeats the arithmetic step by step, with the float 0.993 widened to double for the power
    // and the result narrowed again, so exact equality can be asked. The purely decimal form in
    // the next check rounds differently and needs a tolerance.
    EXPECT_EQ (TrainingJob::learningRate (10),
               0.004f * static_cast<float> (std::pow (static_cast<double> (0.993f), 10.0)));
    EXPECT_NEAR (TrainingJob::learningRate (100), 0.004 * std::pow (0.993, 100), 1e-8);

    // The arguments are the rate, the step counted from 1 and the divisor for the gradients. At
    // step 1 the bias corrections give 0.004 / (1 - 0.9) = 0.04 and 1 / (1 - 0.999) = 1000; the
    // trailing digits come from float rounding. A step of 0 would divide by zero.
    const AdamStepParameters first = TrainingJob::adamStepParameters (0.004f, 1.0f, 1.0f);
    EXPECT_EQ (static_cast<double> (first.beta1h), 0.03999999165534973);
    EXPECT_EQ (static_cast<double> (first.beta2h), 1000.0128784179688);
    EXPECT_EQ (first.beta1, 0.9f);
    EXPECT_EQ (first.beta2, 0.999f);
    EXPECT_EQ (first.eps, 1e-8f);
    EXPECT_EQ (first.gradientScale, 1.0f);

    // Epoch 10 with 7 batches, batch 3: step 74.
    const float lr = TrainingJob::learningRate (10);
    // Steps run on across epochs: ten epochs of 7 batches, three more batches done, plus one
    // because the count starts at 1.
    const AdamStepParameters later = TrainingJob::adamStepParameters (lr, static_cast<float> (10 * 7 + 3 + 1), 1024.0f);
    EXPECT_EQ (later.beta1h, lr / (1.0f - std::pow (0.9f, 74.0f)));
    EXPECT_EQ (later.beta2h, 1.0f / (1.0f - std::pow (0.999f, 74.0f)));
    EXPECT_EQ (later.gradientScale, 1.0f / 1024.0f);
}

TEST (TrainingJobTest, ShuffleIsAPermutationFollowingTheSeed)
{
    TrainingJob a, b, c;
    a.generator.seed (0);
    b.generator.seed (1);
    c.generator.seed (2);
    const auto first = a.shuffledOrder (123);
    EXPECT_EQ (first, b.shuffledOrder (123)); // 0 is taken as 1
    EXPECT_NE (first, c.shuffledOrder (123));
    // Together with the next check this proves a permutation: 123 distinct unsigned values with a
    // maximum of 122 must be exactly 0 to 122.
    EXPECT_EQ (std::set<uint64_t> (first.begin(), first.end()).size(), 123u);
    EXPECT_EQ (*std::max_element (first.begin(), first.end()), 122u);
    EXPECT_NE (first, a.shuffledOrder (123)); // the generator runs on: every epoch a new order
    EXPECT_TRUE (a.shuffledOrder (0).empty());
    EXPECT_EQ (a.shuffledOrder (1), std::vector<uint64_t> { 0 });
}

TEST (TrainingJobTest, SequencesCarryTheirHistoryAndThePartialLastSegmentIsPadded)
{
    // Tiny network: receptive field 13, so P = 12 samples of history before each 16-sample segment.
    const json twoInputs = {
        { "config",
          { { "layers", { layerArray (2, 2, 2, 4, 3, { 1, 2 }, false), layerArray (4, 2, 1, 2, 3, { 1, 2 }, true) } },
            { "head_scale", 0.5 } } }
    };
    // Float32 sequences are copied row by row, half-precision ones converted element by element: both alike.
    for (const auto& [twoChannels, lowPrecision] :
         { std::pair { false, false }, std::pair { true, false }, std::pair { false, true }, std::pair { true, true } })
    {
        SCOPED_TRACE (twoChannels ? "two input channels" : "one input channel");
        SCOPED_TRACE (lowPrecision ? "half precision" : "float32");
        const size_t N = 40; // segments 0, 1 full; 2 holds 8 samples
        auto document = twoChannels ? twoInputs : tinyDocument();
        if (lowPrecision)
            document["precision"] = { { "low", true } };
        auto job = makeJob (ramp (N), ramp (N), 16, 2, document);
        // The second reference channel is the negated ramp; a one-channel engine never reads it.
        for (size_t i = 0; i < N; ++i)
            job->trainingData->training->input.data[N + i] = -static_cast<float> (i + 1);

        ggml_tensor* in = job->engine->mInput;
        ggml_tensor* out = job->engine->mTarget;
        // The input spans history and segment, 12 + 16 = 28 samples. The target carries no
        // history, so its index 0 lines up with input index 12.
        ASSERT_EQ (in->ne[0], 28);
        ASSERT_EQ (in->ne[1], twoChannels ? 2 : 1);
        ASSERT_EQ (in->type, lowPrecision ? GGML_TYPE_F16 : GGML_TYPE_F32);
        // Fills both tensors with 1000, a value the ramp up to 40 never reaches, so any element
        // that fillSequence leaves out shows up. All these whole numbers are exact in half
        // precision too, which lets the checks ask for equality.
        for (ggml_tensor* t : { in, out })
            for (int i1 = 0; i1 < t->ne[1]; ++i1)
                for (int i0 = 0; i0 < t->ne[0]; ++i0)
                    for (int s = 0; s < 2; ++s)
                        ggml_set_f32_nd (t, i0, i1, s, 0, 1000.0f);

        // The arguments are the place in the batch and the segment number. Segment 2 starts at
        // sample 32, so its history is samples 20 to 31, with ramp values 21 to 32.
        job->fillSequence (0, 0);
        job->fillSequence (1, 2);
        for (int c = 0; c < in->ne[1]; ++c)
        {
            const float sign = c == 0 ? 1.0f : -1.0f;
            for (int p = 0; p < 12; ++p)
            {
                EXPECT_EQ (ggml_get_f32_nd (in, p, c, 0, 0), 0.0f) << p; // before the material
                EXPECT_EQ (ggml_get_f32_nd (in, p, c, 1, 0), sign * static_cast<float> (32 - 12 + p + 1)) << p;
            }
            for (int i = 0; i < 16; ++i)
            {
                EXPECT_EQ (ggml_get_f32_nd (in, 12 + i, c, 0, 0), sign * static_cast<float> (i + 1));
                // Segment 2 has only samples 32 to 39, values 33 to 40. The eight places after
                // them must be written as zero and not left as they were.
                EXPECT_EQ (ggml_get_f32_nd (in, 12 + i, c, 1, 0), i < 8 ? sign * static_cast<float> (33 + i) : 0.0f);
            }
        }
        for (int i = 0; i < 16; ++i)
        {
            EXPECT_EQ (ggml_get_f32_nd (out, i, 0, 0, 0), static_cast<float> (i + 1));
            EXPECT_EQ (ggml_get_f32_nd (out, i, 0, 1, 0), i < 8 ? static_cast<float> (33 + i) : 0.0f);
        }
        // Reuses place 0, whose history was all zeros after segment 0, so values left over from
        // the earlier fill would be noticed.
        job->fillSequence (0, 1); // segment 1's history: samples 4 to 15 (0-based)
        EXPECT_EQ (ggml_get_f32_nd (in, 0, 0, 0, 0), 5.0f);
        EXPECT_EQ (ggml_get_f32_nd (in, 11, 0, 0, 0), 16.0f);
    }
}

/** Collects what a job hands out, and lets a test wait for its runs. */
struct Recorder
{
    // The callbacks keep a pointer to this object, so it must stay where it is and outlive every
    // run of the job. The vectors have no lock, which is why tests read them after waitUntilIdle.
    explicit Recorder (TrainingJob& job)
    {
        job.onModel = [this] (json document) { documents.push_back (std::move (document)); };
        job.onMessage = [this] (std::string text) { messages.push_back (std::move (text)); };
    }

    std::vector<json> documents;
    std::vector<std::string> messages;
};

TEST (TrainingJobTest, StoppingRulesAndCountedRuns)
{
    // One segment for a batch of two: no step runs and the loss stays 0, below any positive threshold.
    struct Case
    {
        const char* name;
        int32_t work;
        uint64_t presetEpochs, minimumEpochs, maximumEpochs;
        double minimumLoss;
        uint64_t epochsAfter;
        bool done;
    };
    // A work value of -1 runs until a stopping rule ends the job; a positive one is the number of
    // epochs to run. The loss has to be strictly below the threshold: 0 is below 0.012, so the
    // minimum ends the run, but 0 is not below 0.0, so the maximum does.
    const Case cases[] = {
        { "defaults: the loss is below 0.012 from the start, so epoch 50 ends it", -1, 0, 50, 170, 0.012, 50, true },
        { "a threshold no loss is below: the maximum ends it", -1, 0, 5, 9, 0.0, 9, true },
        { "equal minimum and maximum", -1, 0, 7, 7, 0.0, 7, true },
        { "three counted epochs never consult the rule", 3, 0, 1, 2, 0.012, 3, false },
        { "preset epochs carry into the document", 3, 20, 50, 170, 0.012, 23, false },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto job = makeJob (ramp (16), ramp (16));
        job->epochs = c.presetEpochs;
        job->minimumEpochs = c.minimumEpochs;
        job->maximumEpochs = c.maximumEpochs;
        job->minimumValidationLoss = c.minimumLoss;
        job->reset();
        Recorder record (*job);
        job->start (c.work);
        // The members checked below are written during the run and several are read without
        // atomics, so the job has to be idle first.
        job->waitUntilIdle();

        EXPECT_EQ (job->epochs, c.epochsAfter);
        EXPECT_EQ (job->done.load(), c.done);
        EXPECT_EQ (job->work.load(), 0);
        // A finished job reports 1.0 even if it stopped early, as at epoch 50 of 170. An
        // unfinished one reports its share, in the last row 23 / 170 or about 0.135.
        EXPECT_EQ (job->progress, c.done ? 1.0 : static_cast<double> (c.epochsAfter) / c.maximumEpochs);
        EXPECT_EQ (job->validationLoss, 0.0);
        // Preset epochs count in the total but leave no document or history entry: 23 - 20 = 3
        // runs in the last row.
        const size_t runs = c.epochsAfter - c.presetEpochs;
        ASSERT_EQ (record.documents.size(), runs);
        EXPECT_EQ (record.documents.back()["epochs"], c.epochsAfter);
        EXPECT_EQ (record.documents.back()["validation_loss_history"].size(), runs);
        ASSERT_EQ (record.messages.size(), runs);
        EXPECT_EQ (record.messages.back(),
                   "0 seconds for step, validation loss: 0.000000, steps: " + std::to_string (c.epochsAfter));
    }
}

TEST (TrainingJobTest, ErrorsEndTheRunWithTheirTextsAndKeepTheProcess)
{
    {
        SCOPED_TRACE ("no data");
        TrainingJob job;
        Recorder record (job);
        // The job was given neither data nor engine. The failure has to arrive as status and
        // message, because an exception leaving a thread would end the whole process.
        job.start (-1);
        job.waitUntilIdle();
        EXPECT_EQ (job.status, "ERROR OCCURED");
        EXPECT_EQ (record.messages, std::vector<std::string> { "ERROR OCCURED" });
        EXPECT_TRUE (record.documents.empty());
    }
    {
        SCOPED_TRACE ("no validation pair");
        auto job = makeJob (ramp (64), ramp (64));
        // Training material alone is not enough: the run ends with the general error and no epoch
        // is counted.
        job->trainingData->validation.reset();
        job->start (2);
        job->waitUntilIdle();
        EXPECT_EQ (job->status, "ERROR OCCURED");
        EXPECT_EQ (job->epochs, 0u);
    }
    {
        SCOPED_TRACE ("a loss that is not finite");
        std::vector<float> target (64, 0.1f);
        // Sample 40 lies in segment 2 of four. Four segments fill two batches of two with none
        // left out, so the NaN is met whatever the shuffled order.
        target[40] = std::numeric_limits<float>::quiet_NaN();
        auto job = makeJob (ramp (64), target);
        Recorder record (*job);
        job->start (-1);
        job->waitUntilIdle();
        EXPECT_EQ (job->status, "Numerical error occurred during tracing");
        // The epoch that met the NaN is counted but hands out no document, and done stays false
        // although the run has ended.
        EXPECT_EQ (job->epochs, 1u);
        EXPECT_FALSE (job->done.load());
        EXPECT_TRUE (record.documents.empty());
        EXPECT_EQ (record.messages, std::vector<std::string> { "Numerical error occurred during tracing" });
    }
    {
        SCOPED_TRACE ("a callback that throws");
        auto job = makeJob (ramp (16), ramp (16));
        job->onModel = [] (const json&) { throw std::runtime_error ("no room for the model"); };
        testing::internal::CaptureStdout();
        job->start (2);
        job->waitUntilIdle();
        // The exception is caught once per epoch and the run goes on, so two epochs print the text
        // twice and both count.
        EXPECT_EQ (testing::internal::GetCapturedStdout(),
                   "Caught exception \"no room for the model\"\nCaught exception \"no room for the model\"\n");
        EXPECT_EQ (job->epochs, 2u);
    }
    {
        SCOPED_TRACE ("a segment length other than the engine's");
        auto job = makeJob (ramp (64), ramp (64));
        job->segmentLength = 8192;
        testing::internal::CaptureStdout();
        job->start (1);
        // The cancel may withdraw the work before the thread takes it up, so empty output is
        // accepted as well as the error. It also waits for an epoch in progress, so nothing is
        // printed after the capture ends.
        job->cancel();
        const std::string out = testing::internal::GetCapturedStdout();
        EXPECT_TRUE (out.empty() || out.rfind ("Caught exception \"training job:", 0) == 0) << out;
        EXPECT_EQ (job->epochs, 0u);
    }
}

TEST (TrainingJobTest, CancelWaitsForTheRunningEpochAndNeverHangsWhenIdle)
{
    auto job = makeJob (ramp (16), ramp (16));
    job->cancel(); // idle: returns at once
    EXPECT_FALSE (job->cancelPending.load());

    std::promise<void> entered;
    std::promise<void> gate;
    std::shared_future<void> opened = gate.get_future().share();
    std::atomic<bool> cancelReturned { false };
    // Starts as true so that the test fails if the callback never records the real value.
    bool cancelReturnedDuringEpoch = true;
    int calls = 0;
    job->onModel = [&] (const json&)
    {
        // Lets the first epoch pass and holds the second. The condition also keeps set_value to a
        // single call, since a second one on the same promise would throw.
        if (++calls != 2)
            return;
        entered.set_value();
        opened.wait();
        // Read while the epoch is still held open, so true here would mean that cancel came back
        // without waiting for it.
        cancelReturnedDuringEpoch = cancelReturned.load();
    };
    job->start (-1);
    entered.get_future().wait();

    std::thread canceller (
        [&]
        {
            job->cancel();
            cancelReturned = true;
        });
    // The run was started with -1, so work reaches 0 only through the cancel. Opening the gate
    // before that could let a third epoch begin and upset the count below.
    while (job->work.load() != 0)
        std::this_thread::yield();
    gate.set_value();
    canceller.join();

    EXPECT_FALSE (cancelReturnedDuringEpoch);
    EXPECT_EQ (job->epochs, 2u); // the epoch in progress completed, no other began
    EXPECT_FALSE (job->cancelPending.load());
    EXPECT_FALSE (job->done.load());
}

TEST (TrainingJobTest, ACancelBeforeAStepCutsTheEpochWithoutAModel)
{
    auto job = makeJob (ramp (64), ramp (64)); // two batches of two segments
    int models = 0;
    job->onModel = [&] (const json&) { ++models; };
    // Raises the flag by hand, as it would stand with a cancel waiting on a running epoch. The
    // epoch must then leave no trace: no count, no document, no history entry.
    job->cancelPending = true;
    job->runEpoch(); // the thread is idle: the test runs the epoch itself
    EXPECT_EQ (job->epochs, 0u);
    EXPECT_EQ (models, 0);
    EXPECT_TRUE (job->validationLossHistory.empty());

    // No cancel call is there to clear the flag, so the test does it. The same job then completes
    // an ordinary epoch, which shows that the cut one left it usable.
    job->cancelPending = false;
    job->runEpoch();
    EXPECT_EQ (job->epochs, 1u);
    EXPECT_EQ (models, 1);
}

// A recording of a known saturator trains, and its last document plays in the runtime close to the saturator.
float saturator (float x)
{
    // Small input is amplified by about 2.5, while 0.9 becomes tanh(2.25), about 0.98, so the
    // curve has a nearly linear part and a flattened one to learn.
    return std::tanh (2.5f * x);
}

// Two sines with frequencies drawn from the seed, weighted 0.6 and 0.4, under a 3 Hz envelope
// between 0.1 and 0.9. The magnitude therefore stays within 0.9, inside the range that the
// training noise covers.
std::vector<float> programme (size_t n, uint32_t seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> frequency (80.0f, 2000.0f);
    std::vector<float> x (n);
    const float f1 = frequency (generator), f2 = frequency (generator);
    for (size_t i = 0; i < n; ++i)
    {
        const float t = static_cast<float> (i) / 48000.0f;
        const float envelope = 0.5f + 0.4f * std::sin (2.0f * 3.14159265f * 3.0f * t);
        x[i] =
            envelope * (0.6f * std::sin (2.0f * 3.14159265f * f1 * t) + 0.4f * std::sin (2.0f * 3.14159265f * f2 * t));
    }
    return x;
}

TEST (TrainingJobTest, ASaturatorTrainsAndItsDocumentPlaysInTheRuntime)
{
    // Broadband material at every level, so the capture meets what it plays later.
    std::vector<float> x (16 * 512);
    std::mt19937 generator (5);
    std::uniform_real_distribution<float> noise (-1.0f, 1.0f);
    // The level swings between 0.05 and 0.95 about four times over the 8192 samples, so quiet and
    // loud stretches both occur.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = noise (generator) * (0.5f + 0.45f * std::sin (static_cast<float> (i) * 0.003f));
    std::vector<float> y (x.size());
    std::transform (x.begin(), x.end(), y.begin(), saturator);

    // Sixteen segments of 512 samples in batches of four make 4 steps per epoch, 240 over the
    // whole run.
    auto job = makeJob (x, y, 512, 4, withWeights (tinyDocument(), 11, 0.5));
    job->generator.seed (7);
    job->minimumEpochs = 1;
    job->maximumEpochs = 60;
    // No loss is below 0, so the run goes on to its maximum and the number of epochs and documents
    // is fixed.
    job->minimumValidationLoss = 0.0;
    job->reset();
    Recorder record (*job);
    job->start (-1);
    job->waitUntilIdle();

    ASSERT_EQ (job->epochs, 60u);
    ASSERT_EQ (record.documents.size(), 60u);
    const std::vector<float>& history = job->validationLossHistory;
    // The loss has to fall at least tenfold between the first and the last epoch.
    EXPECT_LE (history.back() * 10.0f, history.front()) << history.front() << " → " << history.back();

    // The document after the last epoch, through its compact text as the capture keeps it.
    const auto model = loadWaveNetModel (json::parse (record.documents.back().dump()));
    ASSERT_NE (model, nullptr);
    EXPECT_EQ (model->getSampleRate(), 48000.0f);

    // The signal differs in kind and seed from the training noise, so a good match cannot come
    // from memorised samples. Its length is a whole number of blocks because the loop below plays
    // full blocks only.
    const std::vector<float> fresh = programme (4 * WaveNetModel::processBlockLength, 99);
    std::vector<float> played (fresh.size());
    // The same block goes to both input arguments, in line with the training pair, where channel 1
    // copies channel 0.
    for (size_t at = 0; at < fresh.size(); at += WaveNetModel::processBlockLength)
        model->process (fresh.data() + at, fresh.data() + at, played.data() + at);

    // Past the start-up fades, the mean squared error to the saturator stays within the validation error. The
    // programme keeps its partials above 80 Hz, clear of the runtime's 15 Hz high-pass.
    double squared = 0.0;
    size_t count = 0;
    // Skips the first two blocks and averages over the other two, so count ends at 2 *
    // processBlockLength.
    for (size_t i = 2 * WaveNetModel::processBlockLength; i < fresh.size(); ++i, ++count)
        squared += std::pow (static_cast<double> (played[i]) - saturator (fresh[i]), 2.0);
    const double mse = squared / static_cast<double> (count);
    // The bound comes from the run itself instead of a fixed number: on unheard material the
    // runtime may be no further from the saturator than the trained network was on its own
    // validation pair.
    EXPECT_LE (mse, job->validationLoss) << "mse " << mse << ", validation " << job->validationLoss;
}
} // namespace
} // namespace Sorvik
