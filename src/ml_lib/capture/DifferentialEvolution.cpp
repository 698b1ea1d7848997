/*
 * Searches for the lowest value of an objective by differential evolution.
 * minimiseByDifferentialEvolution draws a population, scores it, then repeatedly builds one trial
 * per member, scores the trials and keeps those that are no worse. Scoring runs either in a plain
 * loop or through GenerationWorkers, whose run() blocks until the whole batch is done, so building
 * and selection stay on the calling thread. Workers and caller share the batch state under one
 * mutex, apart from the atomic counter that deals out indices.
 */
#include "capture/DifferentialEvolution.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <iostream>
#include <limits>
#include <mutex>
#include <random>
#include <stdexcept>
#include <thread>
#include <vector>

namespace Sorvik
{
namespace
{
/**
    Workers that evaluate one generation's candidates together with the calling thread. Candidates are handed out
    through one atomic counter; the caller returns once every candidate of the generation has its value.
*/
class GenerationWorkers
{
public:
    explicit GenerationWorkers (int threads)
    {
        // Counting starts at 1 because the thread that calls run() works too: 8 threads means 7
        // workers, and 1 means none, with run() doing everything itself.
        for (int i = 1; i < threads; ++i)
            workers.emplace_back ([this] { workerMain(); });
    }

    ~GenerationWorkers()
    {
        {
            // The flag is set under the mutex so that a worker between testing its condition and
            // going to sleep cannot miss it.
            const std::lock_guard lock (mutex);
            quit = true;
        }
        wake.notify_all();
        for (auto& worker : workers)
            worker.join();
    }

    // Each worker holds this, so the object must stay at one address.
    GenerationWorkers (const GenerationWorkers&) = delete;
    GenerationWorkers& operator= (const GenerationWorkers&) = delete;

    // The task is borrowed, not copied, and must outlive the call. Only one run() may be active at
    // a time, since it resets the shared batch state.
    void run (std::size_t count, const std::function<void (std::size_t)>& task)
    {
        {
            const std::lock_guard lock (mutex);
            current = &task;
            total = count;
            next.store (0);
            finished = 0;
            ++generation;
        }
        wake.notify_all();
        work();
        std::unique_lock lock (mutex);
        // Both conditions matter. A worker may have joined, found no item left and still be
        // reading total or current while finished already equals total; waiting for busy to reach
        // 0 lets the next run() overwrite them.
        done.wait (lock, [this] { return finished == total && busy == 0; });
        current = nullptr;
    }

private:
    void work()
    {
        std::size_t completed = 0;
        // Each thread leaves after drawing an index at or past total, so next ends above total;
        // run() resets it.
        for (std::size_t i = next.fetch_add (1); i < total; i = next.fetch_add (1))
        {
            (*current) (i);
            ++completed;
        }
        const std::lock_guard lock (mutex);
        // Added once per thread and batch, which keeps the mutex out of the item loop.
        finished += completed;
    }

    void workerMain()
    {
        // Equals the initial generation, so a new worker sleeps until the first run().
        std::uint64_t seen = 0;
        for (;;)
        {
            {
                std::unique_lock lock (mutex);
                wake.wait (lock, [&] { return quit || generation != seen; });
                if (quit)
                    return;
                seen = generation;
                // Woken too late: the caller took every item itself and no longer waits for this worker, and its
                // next generation may already be resetting what work() reads. Stay out until the next wake.
                if (finished == total)
                    continue;
                ++busy;
            }
            work();
            {
                const std::lock_guard lock (mutex);
                --busy;
            }
            done.notify_all();
        }
    }

    std::vector<std::thread> workers;
    std::mutex mutex;
    std::condition_variable wake, done;
    const std::function<void (std::size_t)>* current = nullptr;
    std::size_t total = 0;
    std::size_t finished = 0;
    int busy = 0;
    std::atomic<std::size_t> next { 0 };
    std::uint64_t generation = 0;
    bool quit = false;
};

float keepInside (float value, float lower, float upper)
{
    if (value < lower)
        value = lower + (lower - value);
    else if (value > upper)
        value = upper - (value - upper);
    return std::clamp (value, lower, upper);
}

float finiteOrInfinity (float value)
{
    // A stored NaN would make every later "no worse" comparison false, so its member could never
    // be replaced.
    return std::isfinite (value) ? value : std::numeric_limits<float>::infinity();
}
} // namespace

DifferentialEvolutionResult minimiseByDifferentialEvolution (const DifferentialEvolutionObjective& objective,
                                                             void* data, const DifferentialEvolutionSettings& s)
{
    const std::size_t n = s.lowerBounds.size();
    // Choosing two distinct partners that also differ from the member needs at least three
    // members; with fewer, the redraw loops below would not end.
    const auto np = static_cast<std::size_t> (std::max (s.populationSize, 4));
    if (n == 0 || s.upperBounds.size() != n)
        throw std::invalid_argument ("differential evolution: bounds of different or zero length");

    std::mt19937_64 random (s.seed.has_value() ? *s.seed : std::random_device {}());
    std::uniform_real_distribution<float> unit (0.0f, 1.0f);
    std::uniform_int_distribution<std::size_t> member (0, np - 1);
    std::uniform_int_distribution<std::size_t> coordinate (0, n - 1);

    std::vector<capture::FloatArray> population (np, capture::FloatArray::from_shape ({ n }));
    std::vector<capture::FloatArray> trials (np, capture::FloatArray::from_shape ({ n }));
    std::vector<float> values (np), trialValues (np);

    for (auto& x : population)
        for (std::size_t j = 0; j < n; ++j)
            x[j] = s.lowerBounds[j] + (s.upperBounds[j] - s.lowerBounds[j]) * unit (random);

    std::unique_ptr<GenerationWorkers> workers;
    if (s.parallel)
        workers =
            std::make_unique<GenerationWorkers> (std::max (1, static_cast<int> (std::thread::hardware_concurrency())));

    const auto evaluate = [&] (std::vector<capture::FloatArray>& candidates, std::vector<float>& results)
    {
        // Each index writes its own element of results, so the threads need no lock here.
        const std::function<void (std::size_t)> task = [&] (std::size_t i)
        { results[i] = finiteOrInfinity (objective (candidates[i], nullptr, data)); };
        if (workers != nullptr)
            workers->run (candidates.size(), task);
        else
            for (std::size_t i = 0; i < candidates.size(); ++i)
                task (i);
    };

    evaluate (population, values);
    auto bestIndex = static_cast<std::size_t> (std::min_element (values.begin(), values.end()) - values.begin());
    float bestAtLastCheck = values[bestIndex];

    DifferentialEvolutionResult result;
    int generation = 0;
    for (; generation < s.generations; ++generation)
    {
        // The initial population is already scored here, so even a flag set before the start
        // leaves a valid solution to return.
        if (s.cancel != nullptr && s.cancel->load (std::memory_order_relaxed))
        {
            result.cancelled = true;
            break;
        }

        // This reference stays valid for all trials, because members are replaced only after the
        // whole generation is scored.
        const capture::FloatArray& best = population[bestIndex];
        for (std::size_t i = 0; i < np; ++i)
        {
            std::size_t r1 = member (random), r2 = member (random);
            while (r1 == i)
                r1 = member (random);
            while (r2 == i || r2 == r1)
                r2 = member (random);
            const std::size_t forced = coordinate (random);
            auto& trial = trials[i];
            for (std::size_t j = 0; j < n; ++j)
            {
                // The draw comes first so that it happens for the forced coordinate too; swapping
                // the operands would change the random sequence of a given seed.
                const bool crossed = unit (random) < s.crossoverRate || j == forced;
                const float mutated = best[j] + s.mutationFactor * (population[r1][j] - population[r2][j]);
                trial[j] = crossed ? keepInside (mutated, s.lowerBounds[j], s.upperBounds[j]) : population[i][j];
            }
        }

        evaluate (trials, trialValues);

        for (std::size_t i = 0; i < np; ++i)
            if (trialValues[i] <= values[i])
            {
                // Swapping avoids a copy. The old member left in trials is fully overwritten in
                // the next generation.
                std::swap (population[i], trials[i]);
                values[i] = trialValues[i];
            }
        bestIndex = static_cast<std::size_t> (std::min_element (values.begin(), values.end()) - values.begin());

        if (s.progress != nullptr)
            s.progress->store (static_cast<double> (generation % 100) / 100.0, std::memory_order_relaxed);

        if (s.checkFrequency > 0 && (generation + 1) % s.checkFrequency == 0)
        {
            const double now = values[bestIndex];
            // The small addend prevents division by zero. A move from 2.0 to 1.9 gives about 0.05.
            // If the previous best was infinite the result is NaN, which fails the test below, so
            // the run goes on.
            const double change = std::abs (now - bestAtLastCheck) / (std::abs (bestAtLastCheck) + 1e-8);
            if (s.printLevel > 0)
                std::cout << "de: generation " << generation + 1 << ", best value " << now << "\n";
            bestAtLastCheck = values[bestIndex];
            if (change < s.tolerance)
            {
                // The break skips the loop's own increment, so the finished generation is counted
                // here.
                ++generation;
                break;
            }
        }
    }

    result.solution = population[bestIndex];
    result.value = values[bestIndex];
    result.generations = generation;
    return result;
}
} // namespace Sorvik
