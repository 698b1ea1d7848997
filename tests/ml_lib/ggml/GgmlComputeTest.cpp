/*
 * Checks how a graph is planned and then run: the task count and scratch size planned for a node,
 * the threads that carry out the tasks, the early stop, and the asserts that guard a broken plan.
 * The planning test puts hand-made nodes into one-node graphs and computes nothing. The threading
 * tests instead compute custom nodes whose callbacks write to a CallLog shared by the worker
 * threads, and then compare the log with the requested thread count. A plan has to be made before
 * a compute, and a caller may change it in between, which the abort and plan-check tests use.
 */
#include "GgmlTestSupport.h"

#include <pthread.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <set>

using kestrune::test::assertReport;
using kestrune::test::computeGraph;
using kestrune::test::GgmlContextTest;
using kestrune::test::newGraph;

namespace
{
using GgmlComputeTest = GgmlContextTest;

// Sets the operation and sources by hand, bypassing the operation's own builder and its shape
// checks, so a planner case can use operands that would make no sense in a real compute. The
// result takes its type and shape from a, whatever the operation would normally produce.
ggml_tensor* node (ggml_context* ctx, ggml_op op, ggml_tensor* a, ggml_tensor* b = nullptr, int32_t param0 = 0)
{
    ggml_tensor* t = ggml_dup_tensor (ctx, a);
    t->op = op;
    t->src[0] = a;
    t->src[1] = b;
    t->op_params[0] = param0;
    return t;
}

/** A user-function node: function in bytes 0-7, task count in 8-11, user data in 16-23. */
template <typename Fn>
ggml_tensor* customNode (ggml_context* ctx, ggml_op op, ggml_tensor* a, Fn fn, int32_t n_tasks, void* userdata)
{
    ggml_tensor* t = node (ctx, op, a);
    // Copies the bytes of fn itself, so callers must pass a function pointer. That is why they
    // write +noop or +record: the plus turns a captureless lambda into a pointer, whereas the bare
    // lambda would copy only the closure object.
    std::memcpy (t->op_params, &fn, sizeof (fn));
    t->op_params[2] = n_tasks;
    std::memcpy (reinterpret_cast<char*> (t->op_params) + 16, &userdata, sizeof (userdata));
    return t;
}

TEST_F (GgmlComputeTest, PlanTaskCountsAndWorkSizes)
{
    ggml_tensor* a = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 64, 64);
    ggml_tensor* half = ggml_new_tensor_2d (ctx, GGML_TYPE_F16, 50, 1);
    ggml_tensor* b50 = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 50, 1);

    struct Case
    {
        const char* what;
        ggml_tensor* node;
        int threads;
        int tasks;
        size_t work;
    };
    // node() gave the product the 50 x 1 shape of its first operand. Multiplying two 50-element
    // rows yields a single number, so the shape is corrected by hand, which also keeps this case
    // apart from the BLAS-sized products that get one task.
    ggml_tensor* smallProduct = node (ctx, GGML_OP_MUL_MAT, half, b50);
    smallProduct->ne[0] = smallProduct->ne[1] = 1;
    ggml_tensor* loss = node (ctx, GGML_OP_CROSS_ENTROPY_LOSS, a, a);
    auto noop = [] (ggml_tensor*, const ggml_tensor*, int, int, void*) {};
    // The expected work is in bytes, and the nonzero sizes end with 64 bytes for each thread after
    // the first. Converting 50 floats to 16 bits takes 100 bytes, so with 4 threads the plan asks
    // for 100 + 3 * 64 = 292. The loss with 2 threads needs 2 * 65 floats, or 520 bytes, plus 64,
    // which is 584.
    const Case cases[] = {
        { "sub", node (ctx, GGML_OP_SUB, a, a), 4, 1, 0 },
        { "add", node (ctx, GGML_OP_ADD, a, a), 4, 4, 0 },
        { "mul", node (ctx, GGML_OP_MUL, a, a), 3, 3, 0 },
        { "tanh", node (ctx, GGML_OP_UNARY, a, nullptr, GGML_UNARY_OP_TANH), 4, 4, 0 },
        { "abs", node (ctx, GGML_OP_UNARY, a, nullptr, GGML_UNARY_OP_ABS), 4, 1, 0 },
        { "relu", node (ctx, GGML_OP_UNARY, a, nullptr, GGML_UNARY_OP_RELU), 4, 1, 0 },
        { "convolution", node (ctx, GGML_OP_CONV_1D_SMALL_KERN, a, a), 4, 4, 0 },
        { "filter gradient, a partial per batch item", node (ctx, GGML_OP_CONV_1D_SMALL_KERN_BACK_FILTER, a, b50), 4, 4,
          4 * 64 * 64 + 3 * 64 },
        { "adam", node (ctx, GGML_OP_SPECIAL_ADAM_STEP, a, a), 4, 1, 0 },
        { "concat, BLAS-sized", node (ctx, GGML_OP_CONCAT, a, a), 4, 1, 0 },
        { "product, BLAS-sized f32", node (ctx, GGML_OP_MUL_MAT, a, a), 4, 1, 0 },
        { "product, converted operand", smallProduct, 4, 4, 100 + 3 * 64 },
        { "cross-entropy loss", loss, 2, 2, 4 * 2 * 65 + 64 },
        { "custom, two tasks wanted", customNode (ctx, GGML_OP_MAP_CUSTOM1, a, +noop, 2, nullptr), 8, 2, 0 },
        { "custom, all threads", customNode (ctx, GGML_OP_MAP_CUSTOM1, a, +noop, -1, nullptr), 8, 8, 0 },
        { "none", a, 4, 1, 0 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        auto graph = newGraph();
        graph->nodes[0] = c.node;
        graph->n_nodes = 1;
        const ggml_cplan plan = ggml_graph_plan (graph.get(), c.threads);
        EXPECT_EQ (plan.n_threads, c.threads);
        EXPECT_EQ (plan.n_tasks[0], c.tasks);
        EXPECT_EQ (plan.work_size, c.work);
        // The plan only states the size. Providing the buffer is left to the caller, so the
        // pointer stays null even where work_size is not zero.
        EXPECT_EQ (plan.work_data, nullptr);
        EXPECT_EQ (plan.abort_callback, nullptr);
    }

    auto graph = newGraph();
    graph->n_nodes = 1;
    graph->nodes[0] = a;
    // A thread count of zero or less selects the default instead of failing.
    EXPECT_EQ (ggml_graph_plan (graph.get(), 0).n_threads, GGML_DEFAULT_N_THREADS);
    EXPECT_EQ (ggml_graph_plan (graph.get(), -3).n_threads, GGML_DEFAULT_N_THREADS);

    // GGML_OP_COUNT is the end marker of the enum and no operation, so the planner has no case for
    // it and must abort rather than guess a task count.
    graph->nodes[0] = node (ctx, GGML_OP_COUNT, a);
    EXPECT_DEATH (ggml_graph_plan (graph.get(), 4), assertReport ("false"));
}

TEST (GgmlPassTables, InitAndFinalizePasses)
{
    // No tensor is made in this context. It is created so that ggml_init has run before the tables
    // are read.
    ggml_context* ctx = ggml_init (1024, nullptr, true);
    std::set<int> init, finalize;
    for (int op = 0; op < GGML_OP_COUNT; ++op)
    {
        if (GGML_OP_HAS_INIT[op])
            init.insert (op);
        if (GGML_OP_HAS_FINALIZE[op])
            finalize.insert (op);
    }
    // The sets hold raw enum values, so inserting or removing an operation in the middle of the
    // enum shifts the numbers after it and they must be updated here.
    EXPECT_EQ (init, (std::set<int> { 5, 24, 25, 27, 35, 37, 38, 45, 46, 47, 52, 53, 54, 55, 56, 65, 69, 79 }));
    EXPECT_EQ (finalize, (std::set<int> { 50, 79 }));
    ggml_free (ctx);
}

struct CallLog
{
    // Guards both containers, since the callbacks insert from several threads at once. The set of
    // threads drops repeats, while the multiset keeps them, so a task that ran twice shows up in
    // its size.
    std::mutex lock;
    std::set<pthread_t> threads;
    std::multiset<std::pair<int, int>> tasks; // (ith, nth)
};

TEST_F (GgmlComputeTest, ThreadsStartedPerComputeAndTheirShares)
{
    ggml_tensor* a = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 4);
    auto record = [] (ggml_tensor*, const ggml_tensor*, int ith, int nth, void* data)
    {
        auto* log = static_cast<CallLog*> (data);
        const std::lock_guard<std::mutex> guard (log->lock);
        log->threads.insert (pthread_self());
        log->tasks.insert ({ ith, nth });
    };

    for (int n_threads = 1; n_threads <= 4; ++n_threads)
    {
        SCOPED_TRACE (n_threads);
        // A new log for each thread count keeps the runs from mixing. The node stores its address,
        // so the log has to live until the compute has returned.
        CallLog log;
        ggml_tensor* all = customNode (ctx, GGML_OP_MAP_CUSTOM1, a, +record, -1, &log);
        auto graph = newGraph();
        ggml_build_forward_expand (graph.get(), all);
        computeGraph (graph.get(), n_threads);

        EXPECT_EQ (log.threads.size(), static_cast<size_t> (n_threads)); // n_threads - 1 started, plus the caller
        EXPECT_EQ (log.tasks.size(), static_cast<size_t> (n_threads));
        for (int ith = 0; ith < n_threads; ++ith)
            EXPECT_EQ (log.tasks.count ({ ith, n_threads }), 1u);
        EXPECT_EQ (graph->perf_runs, 1);
        EXPECT_EQ (all->perf_runs, 1);
    }

    // Fewer tasks than threads: the others skip the node.
    CallLog twoOfFour;
    ggml_tensor* two = customNode (ctx, GGML_OP_MAP_CUSTOM1, a, +record, 2, &twoOfFour);
    kestrune::test::computeTensor (two, 4);
    // The second number is the node's task count, 2, and not the 4 threads of the compute.
    EXPECT_EQ (twoOfFour.tasks, (std::multiset<std::pair<int, int>> { { 0, 2 }, { 1, 2 } }));
}

size_t threadsOfThisProcess()
{
    const std::filesystem::directory_iterator tasks ("/proc/self/task");
    // Linux lists one directory entry per live thread here. A directory iterator can be walked
    // only once, so the count uses up the iterator made above.
    return static_cast<size_t> (std::distance (std::filesystem::begin (tasks), std::filesystem::end (tasks)));
}

TEST_F (GgmlComputeTest, NoThreadOutlivesItsCompute)
{
    // Between computes (the training's pauses between epochs) the engine leaves no thread behind to spin.
    ggml_tensor* a = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 64, 8);
    ggml_set_f32 (a, 0.5f);
    ggml_tensor* y = ggml_unary (ctx, ggml_add (ctx, a, a), GGML_UNARY_OP_TANH);
    // Taken after the graph's tensors are built, so a difference after the compute can come only
    // from threads that the compute started and left running.
    const size_t before = threadsOfThisProcess();
    kestrune::test::computeTensor (y, 4);
    EXPECT_EQ (threadsOfThisProcess(), before);
    EXPECT_NEAR (ggml_get_f32_1d (y), std::tanh (1.0), 1e-7);
}

TEST_F (GgmlComputeTest, SingleTaskNodesRunBackToBackOnOneThread)
{
    ggml_tensor* t = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 4);
    // This kind of callback receives no user data pointer, so the log must be static for the
    // captureless lambda to reach it.
    static CallLog log;
    auto record = [] (ggml_tensor*, const ggml_tensor*)
    {
        const std::lock_guard<std::mutex> guard (log.lock);
        log.threads.insert (pthread_self());
        log.tasks.insert ({ 0, 1 });
    };
    // Every node reads the one before it, so the five can only run in order. The logged pair is a
    // constant that makes the multiset a plain call counter.
    for (int i = 0; i < 5; ++i)
    {
        ggml_tensor* next = node (ctx, GGML_OP_MAP_CUSTOM1_F32, t);
        auto fn = +record;
        std::memcpy (next->op_params, &fn, sizeof (fn));
        t = next;
    }
    kestrune::test::computeTensor (t, 4);
    EXPECT_EQ (log.tasks.size(), 5u);
    EXPECT_EQ (log.threads.size(), 1u);
}

TEST_F (GgmlComputeTest, AbortCallbackStopsBeforeTheNextNode)
{
    ggml_tensor* a = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 4);
    ggml_set_f32 (a, 2.0f);
    ggml_tensor* first = ggml_sqr (ctx, a);
    ggml_tensor* second = ggml_sqr (ctx, first);
    // A marker that no square can produce. If the second node ran, it would overwrite it with 16.
    ggml_set_f32 (second, -1.0f);

    auto graph = newGraph();
    ggml_build_forward_expand (graph.get(), second);
    ggml_cplan plan = ggml_graph_plan (graph.get(), 2);
    // fetch_add returns the count before the increment: the first call sees 0 and lets the compute
    // go on, the second sees 1 and stops it. It is atomic because worker threads may make the
    // call.
    static std::atomic<int> calls { 0 };
    plan.abort_callback = [] (void*) { return calls.fetch_add (1) >= 1; }; // after the first node
    ggml_graph_compute (graph.get(), &plan);
    EXPECT_EQ (ggml_get_f32_1d (first), 4.0f);
    EXPECT_EQ (ggml_get_f32_1d (second), -1.0f);
}

// A fresh plan is made before each check, so only the one field broken there can trigger the
// assert. The aborts happen in the death tests' child processes and leave this one running.
TEST_F (GgmlComputeTest, ComputeChecksItsPlan)
{
    ggml_tensor* a = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 4, 4);
    auto graph = newGraph();
    ggml_build_forward_expand (graph.get(), ggml_sqr (ctx, a));

    ggml_cplan plan = ggml_graph_plan (graph.get(), 2);
    plan.work_size = 64;
    EXPECT_DEATH (ggml_graph_compute (graph.get(), &plan), assertReport ("cplan->work_data"));

    plan = ggml_graph_plan (graph.get(), 2);
    plan.n_tasks[0] = 0;
    EXPECT_DEATH (ggml_graph_compute (graph.get(), &plan), assertReport ("cplan->n_tasks[i] > 0"));

    plan = ggml_graph_plan (graph.get(), 2);
    plan.n_threads = 0;
    EXPECT_DEATH (ggml_graph_compute (graph.get(), &plan), assertReport ("cplan->n_threads > 0"));

    // The last argument goes into op_params[0], where this operation accepts only 0 or 1. The
    // value 2 is caught when the node is run directly, without a graph or plan.
    ggml_tensor* attention = node (ctx, GGML_OP_FLASH_ATTN, a, a, 2);
    ggml_compute_params params { GGML_TASK_COMPUTE, 0, 1, 0, nullptr };
    EXPECT_DEATH (ggml_compute_forward (&params, attention), assertReport ("t == 0 || t == 1"));
    EXPECT_DEATH (ggml_compute_forward (nullptr, attention), assertReport ("params"));
}
} // namespace
