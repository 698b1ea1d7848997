// The CPU plan of a graph and its threaded compute: one barrier per multi-threaded node, made of two atomics.

#include "ggml-impl.h"

#include <pthread.h>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>

// Decides whether a product takes the one-task path in matMulPlan. Both inputs must be contiguous
// and all three sizes must reach 32: a 32 by 32 result built from rows of 31 values still answers
// false.
bool ggml_compute_forward_mul_mat_use_blas (const ggml_tensor* src0, const ggml_tensor* src1, const ggml_tensor* dst)
{
    return ggml_is_contiguous (src0) && ggml_is_contiguous (src1) && dst->ne[0] >= 32 && dst->ne[1] >= 32
           && src1->ne[0] >= 32;
}

namespace
{
// What planNode decides for one node: how many threads call its kernel, and the scratch bytes the
// node needs as a whole, not per thread.
struct NodePlan
{
    int n_tasks;
    size_t work;
};

// Bytes for one row of floats per thread, into which a quantised row can be unpacked. Rows of 100
// values on 4 threads take 4 * 100 * 4 = 1600 bytes; types that are not quantised take none.
size_t quantisedRowScratch (const ggml_tensor* t, int64_t ne0, int n_threads)
{
    return ggml_is_quantized (t->type) ? sizeof (float) * static_cast<size_t> (ne0) * static_cast<size_t> (n_threads)
                                       : 0;
}

// Plans a matrix product in one of two ways: a single task with room to hold a as floats, or all
// threads with room to hold b in the type that a's dot product expects.
NodePlan matMulPlan (const ggml_tensor* node, int n_threads)
{
    const ggml_tensor* a = node->src[0];
    const ggml_tensor* b = node->src[1];
    if (ggml_compute_forward_mul_mat_use_blas (a, b, node))
    {
        // Room for one ne[0] by ne[1] slice of a, whatever its higher dimensions are. An a that is
        // already F32 needs no copy.
        const size_t work = a->type == GGML_TYPE_F32
                                ? 0
                                : sizeof (float) * static_cast<size_t> (a->ne[0]) * static_cast<size_t> (a->ne[1]);
        return { 1, work };
    }

    const ggml_type vec_dot_type = ggml_internal_get_type_traits (a->type).vec_dot_type;
    size_t work = 0;
    // Types are stored in blocks, so the size is bytes per block times elements over elements per
    // block. The product comes before the division to keep it exact: 64 elements in 36-byte blocks
    // of 32 make 36 * 64 / 32 = 72 bytes. A b that already has the right type needs nothing.
    if (b->type != vec_dot_type)
        work = ggml_type_size (vec_dot_type) * static_cast<size_t> (ggml_nelements (b))
               / static_cast<size_t> (ggml_blck_size (vec_dot_type));
    return { n_threads, work };
}

// Bytes per scratch element for the 1D convolutions, set by the kernel a: 4 for F32, 2 for F16.
// The data b must be F32 and have at most two dimensions, the kernel at most three; other shapes
// or types fail an assertion.
size_t convElementSize (const ggml_tensor* node)
{
    const ggml_tensor* a = node->src[0];
    const ggml_tensor* b = node->src[1];
    GGML_ASSERT (node->src[0]->ne[3] == 1);
    GGML_ASSERT (node->src[1]->ne[2] == 1);
    GGML_ASSERT (node->src[1]->ne[3] == 1);
    if (b->type == GGML_TYPE_F32 && a->type == GGML_TYPE_F32)
        return 4;
    if (b->type == GGML_TYPE_F32 && a->type == GGML_TYPE_F16)
        return 2;
    GGML_ASSERT (false);
}

// Rounds the row count of b up to a multiple of 4: 5 rows give (5 + 3) / 4 * 4 = 8, 8 rows stay 8,
// and 0 stays 0.
size_t flashBufferRows (const ggml_tensor* b)
{
    const auto rows = static_cast<int32_t> (b->ne[1]);
    return static_cast<size_t> ((rows + 3) / 4 * 4);
}

// Picks the task count and scratch size by operation. The task count also steers the compute loop:
// a node with one task runs inside the barrier on the last thread to arrive, while another count
// makes the node a meeting point for all threads. An operation added without a case here falls to
// the default and runs serially.
NodePlan planNode (const ggml_tensor* node, int T)
{
    const ggml_tensor* a = node->src[0];
    const ggml_tensor* b = node->src[1];
    const auto uT = static_cast<size_t> (T);

    switch (node->op)
    {
        case GGML_OP_DUP:
        case GGML_OP_CPY:
            // The scratch follows the type of the result here, whereas the additions below look at
            // their first input.
            return { T, quantisedRowScratch (node, node->ne[0], T) };
        case GGML_OP_ADD:
        case GGML_OP_ADD_AND_TRIM:
        case GGML_OP_ADD1:
        case GGML_OP_OUT_PROD:
            return { T, quantisedRowScratch (a, a->ne[0], T) };
        case GGML_OP_ACC:
            // The row length comes from b, the part being accumulated, while the type that calls
            // for unpacking is that of a.
            return { T, ggml_is_quantized (a->type) ? sizeof (float) * static_cast<size_t> (b->ne[0]) * uT : 0 };
        case GGML_OP_CONCAT:
        case GGML_OP_MUL_MAT:
            return matMulPlan (node, T);
        case GGML_OP_CONV_1D:
        {
            const size_t s = convElementSize (node);
            // One patch of a->ne[0] * a->ne[1] elements for each element of the result's first two
            // dimensions. The threads share this area, so T does not enter the size.
            return { T, s * static_cast<size_t> (node->ne[0] * node->ne[1] * a->ne[0] * a->ne[1]) };
        }
        case GGML_OP_CONV_TRANSPOSE_1D:
        {
            const size_t s = convElementSize (node);
            // Room for one full copy of the kernel followed by one of the data, shared by the
            // threads.
            return { T, s * static_cast<size_t> (a->ne[0] * a->ne[1] * a->ne[2] + b->ne[0] * b->ne[1]) };
        }
        case GGML_OP_CONV_2D:
            GGML_ASSERT (b->type == GGML_TYPE_F32);
            // The kernel type changes the layout as well as the element size: an F16 kernel needs
            // a whole patch of 2-byte values per output position and batch item, an F32 kernel
            // only one 4-byte copy of a single input image.
            if (a->type == GGML_TYPE_F16)
                return { T, 2
                                * static_cast<size_t> (node->ne[0] * node->ne[1] * node->ne[3] * a->ne[0] * a->ne[1]
                                                       * a->ne[2]) };
            if (a->type == GGML_TYPE_F32)
                return { T, 4 * static_cast<size_t> (b->ne[0] * b->ne[1] * b->ne[2]) };
            GGML_ASSERT (false);
        case GGML_OP_CONV_TRANSPOSE_2D:
            // Two bytes per element, for one copy of the whole kernel and one of a single input
            // image.
            return {
                T, 2 * static_cast<size_t> (a->ne[0] * a->ne[1] * a->ne[2] * a->ne[3] + b->ne[0] * b->ne[1] * b->ne[2])
            };
        // Each thread's scratch row is followed by 16 spare floats, which the row-count sizes alone leave out
        // when the rows are short.
        case GGML_OP_FLASH_ATTN:
            // With T = 2 and 5 rows, which round up to 8, the sizes are 2 * 2 * 4 * 8 = 128 and 2
            // * 4 * (16 + 16) = 256 bytes, so 256 is taken: 32 floats for each thread.
            if (b->type == GGML_TYPE_F32 || b->type == GGML_TYPE_F16)
                return { T, std::max (2 * uT * 4 * flashBufferRows (b), uT * 4 * (2 * flashBufferRows (b) + 16)) };
            return { T, 0 };
        case GGML_OP_FLASH_FF:
            // The same rule with the row count left unrounded: 10 rows on 2 threads compare 8 * 10
            // * 2 = 160 with 2 * 4 * (20 + 16) = 288 bytes.
            if (b->type == GGML_TYPE_F32 || b->type == GGML_TYPE_F16)
                return { T, std::max (8 * static_cast<size_t> (b->ne[1]) * uT,
                                      uT * 4 * (2 * static_cast<size_t> (b->ne[1]) + 16)) };
            return { T, 0 };
        case GGML_OP_FLASH_ATTN_BACK:
            if (b->type == GGML_TYPE_F32 || b->type == GGML_TYPE_F16)
            {
                // The scratch must fit the longer of a's row and the rounded row count of b. The
                // second size below wins while m is under 16: for T = 2, m = 8 gives 256 against
                // 384 bytes, and m = 32 gives 1024 against 768.
                const size_t m = std::max (static_cast<size_t> (a->ne[0]), flashBufferRows (b));
                return { T, std::max (16 * uT * m, 8 * uT * (m + 16)) };
            }
            return { T, 0 };
        case GGML_OP_UNARY:
            // The first operation parameter says which unary function the node applies. The four
            // listed here are split over the threads; the others run as a single task.
            switch (node->op_params[0])
            {
                case GGML_UNARY_OP_TANH:
                case GGML_UNARY_OP_GELU:
                case GGML_UNARY_OP_GELU_QUICK:
                case GGML_UNARY_OP_SILU:
                    return { T, 0 };
                default:
                    return { 1, 0 };
            }
        case GGML_OP_MAP_CUSTOM1:
        case GGML_OP_MAP_CUSTOM2:
        case GGML_OP_MAP_CUSTOM3:
        {
            // The requested task count sits in the third parameter, behind the callback pointer. A
            // value of -1 asks for all threads, and a larger request is cut to T: 4 tasks on 2
            // threads become 2.
            const int32_t n = node->op_params[2];
            return { n == -1 ? T : std::min (n, T), 0 };
        }
        case GGML_OP_CROSS_ENTROPY_LOSS:
            // Each thread gets a row of a->ne[0] values plus one more. Rows of 9 floats on 4
            // threads take 4 * 4 * (9 + 1) = 160 bytes.
            return { T, ggml_type_size (node->type) * uT * static_cast<size_t> (a->ne[0] + 1) };
        // One partial filter gradient per batch item, summed in order at the end.
        case GGML_OP_CONV_1D_SMALL_KERN_BACK_FILTER:
            // The size follows the batch and not the thread count, so the number of partial sums
            // stays the same on any number of threads. A filter of 60 values and a batch of 8 take
            // 4 * 60 * 8 = 1920 bytes.
            return { T, sizeof (float) * static_cast<size_t> (ggml_nelements (node)) * static_cast<size_t> (b->ne[2]) };
        case GGML_OP_MUL:
        case GGML_OP_SILU_BACK:
        case GGML_OP_NORM:
        case GGML_OP_RMS_NORM:
        case GGML_OP_RMS_NORM_BACK:
        case GGML_OP_GROUP_NORM:
        case GGML_OP_DIAG_MASK_INF:
        case GGML_OP_DIAG_MASK_ZERO:
        case GGML_OP_SOFT_MAX:
        case GGML_OP_SOFT_MAX_BACK:
        case GGML_OP_ROPE:
        case GGML_OP_ROPE_BACK:
        case GGML_OP_CONV_1D_STAGE_0:
        case GGML_OP_CONV_1D_STAGE_1:
        case GGML_OP_CONV_1D_SMALL_KERN:
        case GGML_OP_CONV_1D_SMALL_KERN_BACK_INPUT:
        case GGML_OP_CONV_1D_SMALL_KERN_BACK_BIAS:
        case GGML_OP_CONV_2D_STAGE_0:
        case GGML_OP_CONV_2D_STAGE_1:
        case GGML_OP_ADD_AND_TANH:
        case GGML_OP_ADD_AND_TANH_BACK:
        case GGML_OP_UPSCALE:
        case GGML_OP_ADD_REL_POS:
        case GGML_OP_CROSS_ENTROPY_LOSS_BACK:
            return { T, 0 };
        case GGML_OP_COUNT:
            GGML_ASSERT (false);
        default:
            return { 1, 0 };
    }
}
} // namespace

// Fills in the task count of each node and the size of one work buffer. Nodes run one after
// another and reuse that buffer, so the size is the largest need and not the sum. The counts are
// stored by node index, so the plan fits only this graph in its present order. A thread count of
// zero or less selects the default.
ggml_cplan ggml_graph_plan (ggml_cgraph* cgraph, int n_threads)
{
    const int T = n_threads > 0 ? n_threads : GGML_DEFAULT_N_THREADS;

    ggml_cplan cplan {};
    size_t work_size = 0;
    for (int i = 0; i < cgraph->n_nodes; ++i)
    {
        const NodePlan plan = planNode (cgraph->nodes[i], T);
        cplan.n_tasks[i] = plan.n_tasks;
        work_size = std::max (work_size, plan.work);
    }

    // Adds 64 bytes for each thread after the first, 192 for four threads. A graph that needs no
    // scratch stays at zero, so its caller may leave work_data null.
    if (work_size > 0)
        work_size += 64 * static_cast<size_t> (T - 1);

    cplan.work_size = work_size;
    cplan.n_threads = T;
    // Planning allocates nothing. When work_size is not zero, the caller must point this at that
    // many bytes before ggml_graph_compute, which asserts it.
    cplan.work_data = nullptr;
    return cplan;
}

// Compute ----------------------------------------------------------------------------------------------------------

namespace
{
// The state of one compute, held on the stack of ggml_graph_compute and used by all its threads
// until they are joined.
struct ggml_compute_state_shared
{
    ggml_cgraph* cgraph;
    const ggml_cplan* cplan;
    int64_t perf_node_start_cycles;
    int64_t perf_node_start_time_us;
    int32_t n_threads;
    // Threads that have not yet reached the current barrier. It counts down from n_threads, and
    // the thread that takes it to zero does the serial work.
    std::atomic<int32_t> n_active;
    // The index of the published node: -1 before the first publication, and the graph's node count
    // once the compute is over.
    std::atomic<int32_t> node_n;
    /** The published node's next unclaimed item (ggml_task_items), reset before each publication. */
    std::atomic<int32_t> next_item;
};

// One thread's own record. Index 0 is the thread that called ggml_graph_compute, whose handle is
// never created or joined.
struct ggml_compute_state
{
    pthread_t thrd;
    int32_t ith;
    ggml_compute_state_shared* shared;
};

// Eases the spin loop with the processor's pause instruction on x86; elsewhere it does nothing and
// the loop simply polls.
void pauseBriefly()
{
#if defined(__x86_64__) || defined(__i386__)
    _mm_pause();
#endif
}

/**
    Waits until the published node differs from the one this thread last worked on. A thread first spins a short
    while, which catches the common case of a barrier a few microseconds long without a system call; then it sleeps
    on the node counter (the standard library's atomic wait, a futex here) until the last thread to arrive
    publishes. A waiter that kept yielding instead would keep the core busy for as long as the slowest thread
    works: on a loaded machine that steals the time of the very thread everyone waits for.
*/
int32_t waitForNextNode (ggml_compute_state_shared* shared, int32_t last)
{
    constexpr int spins = 4096;
    for (int i = 0; i < spins; ++i)
    {
        // Acquire pairs with the store in publishNode: a thread that sees the new index also sees
        // the reset counters and what the serial nodes wrote to their tensors.
        const int32_t now = shared->node_n.load (std::memory_order_acquire);
        if (now != last)
            return now;
        pauseBriefly();
    }

    // The wait compares the counter with last before it sleeps, so a publication that lands
    // between the final spin and this call is not missed.
    shared->node_n.wait (last, std::memory_order_acquire);
    // The index cannot have moved on a second time, because the next publication needs this thread
    // to arrive at the barrier first.
    return shared->node_n.load (std::memory_order_acquire);
}

// Releases the waiting threads. The counters of the next barrier must be reset before this call,
// since a released thread may use them at once.
void publishNode (ggml_compute_state_shared* shared, int32_t node_n)
{
    shared->node_n.store (node_n);
    // The library makes the wake-up call only when a thread waits.
    shared->node_n.notify_all();
}

// Without a callback a compute runs to the end of the graph.
bool aborted (const ggml_cplan* cplan)
{
    return cplan->abort_callback != nullptr && cplan->abort_callback (cplan->abort_callback_data);
}

// The loop each thread runs: arrive at the barrier, let the last arrival do the serial work, then
// share the published node. For task counts 1, 4, 1 on four threads, the last arrival runs node 0
// and publishes node 1; all compute it; the next last arrival finalises node 1, runs node 2 and
// publishes 3, the end. Returns 1 only in the thread that stopped the compute.
int32_t ggml_graph_compute_thread (ggml_compute_state* state)
{
    ggml_compute_state_shared* const shared = state->shared;
    const ggml_cgraph* const cgraph = shared->cgraph;
    const ggml_cplan* const cplan = shared->cplan;
    const int n_threads = shared->n_threads;
    // Matches the initial value of the shared counter, so the first barrier has no earlier node to
    // finalise and its waiters are released by the first publication.
    int node_n = -1;
    bool stopped = false;

    while (true)
    {
        // The subtraction returns the count before it, so exactly one thread sees 1. By then the
        // others have finished their share of the previous node.
        if (shared->n_active.fetch_sub (1) == 1)
        {
            // Last to arrive: the serial work between two multi-threaded nodes is this thread's alone.
            ggml_compute_params params { GGML_TASK_FINALIZE, 0, 0, cplan->work_size, cplan->work_data };

            if (node_n != -1)
            {
                ggml_tensor* node = cgraph->nodes[node_n];
                // Finalising waits until here because it may combine what the threads left in the
                // work buffer, which is complete only once all have arrived.
                if (GGML_OP_HAS_FINALIZE[node->op])
                {
                    params.nth = cplan->n_tasks[node_n];
                    ggml_compute_forward (&params, node);
                }
                node->perf_runs++;
            }

            // Only this thread asks whether to stop, and it tells the others by publishing the end of the
            // graph: a thread that left on its own would leave the rest waiting at the next barrier, and a
            // node published again after a stop would compute twice (twice an Adam step, for one).
            stopped = aborted (cplan);
            // Moves on from the node just finished. The loop ends in three ways: a node that needs
            // several threads, the end of the graph, or a stop.
            while (! stopped && ++node_n < cgraph->n_nodes)
            {
                ggml_tensor* node = cgraph->nodes[node_n];
                const int n_tasks = cplan->n_tasks[node_n];
                shared->perf_node_start_cycles = 0;
                shared->perf_node_start_time_us = 0;

                // Set before the initialising call, so that call sees the same task count as the
                // compute calls that follow it.
                params.nth = n_tasks;
                if (GGML_OP_HAS_INIT[node->op])
                {
                    params.type = GGML_TASK_INIT;
                    ggml_compute_forward (&params, node);
                }

                // Leaves with the node initialised but not computed. It is published below for all
                // threads, and its finalising call comes at the next barrier.
                if (n_tasks != 1)
                    break;

                params.type = GGML_TASK_COMPUTE;
                ggml_compute_forward (&params, node);
                if (GGML_OP_HAS_FINALIZE[node->op])
                {
                    params.type = GGML_TASK_FINALIZE;
                    ggml_compute_forward (&params, node);
                }
                node->perf_runs++;
                // Asked again after each serial node, so a long run of them can still be stopped.
                // A node that has begun is completed first.
                stopped = aborted (cplan);
            }
            // An index past the last node takes this thread, too, out through the exit test below.
            if (stopped)
                node_n = cgraph->n_nodes;

            // Must precede the publication: a released thread can finish its share and arrive at
            // the next barrier right away, and a later reset would wipe out its count.
            shared->n_active.store (n_threads);
            // Relaxed order is enough, since the store in publishNode makes this value visible
            // along with the new index.
            shared->next_item.store (0, std::memory_order_relaxed);
            publishNode (shared, node_n);
        }
        else
        {
            node_n = waitForNextNode (shared, node_n);
        }

        if (node_n >= cgraph->n_nodes)
            return stopped ? 1 : 0;

        ggml_tensor* node = cgraph->nodes[node_n];
        const int n_tasks = cplan->n_tasks[node_n];
        ggml_compute_params params { GGML_TASK_COMPUTE, state->ith,       n_tasks,
                                     cplan->work_size,  cplan->work_data, &shared->next_item };
        // Threads beyond the node's task count skip the work but still go back to the barrier,
        // which counts all of them. With 2 tasks on 4 threads, threads 2 and 3 go straight there.
        if (state->ith < n_tasks)
            ggml_compute_forward (&params, node);
    }
}

// Adapts the loop to the signature pthread_create expects; the loop's result is dropped.
void* computeThreadEntry (void* data)
{
    ggml_graph_compute_thread (static_cast<ggml_compute_state*> (data));
    return nullptr;
}
} // namespace

// Runs the graph once on cplan->n_threads threads, the caller being one of them, and returns after
// the others have ended. Threads are created anew for each compute. A stopped compute returns
// normally and is counted as a run too.
void ggml_graph_compute (ggml_cgraph* cgraph, ggml_cplan* cplan)
{
    GGML_ASSERT (cplan);
    GGML_ASSERT (cplan->n_threads > 0);
    if (cplan->work_size > 0)
        GGML_ASSERT (cplan->work_data);
    // A count of zero would pass unnoticed in the loop: the node would be published, no thread
    // index would be below zero tasks, and its result would never be written.
    for (int i = 0; i < cgraph->n_nodes; ++i)
        if (cgraph->nodes[i]->op != GGML_OP_NONE)
            GGML_ASSERT (cplan->n_tasks[i] > 0);

    const int n_threads = cplan->n_threads;
    ggml_compute_state_shared shared;
    shared.cgraph = cgraph;
    shared.cplan = cplan;
    shared.perf_node_start_cycles = 0;
    shared.perf_node_start_time_us = 0;
    shared.n_threads = n_threads;
    // The counters need their starting values before the first thread exists, as a new thread
    // arrives at the barrier immediately.
    shared.n_active.store (n_threads);
    shared.node_n.store (-1);
    shared.next_item.store (0);

    // Thread records on the stack: a compute allocates nothing. The engine's graphs run on at most a few threads.
    constexpr int maxThreads = 64;
    // Checked before the records are filled, which would otherwise run past the end of the array.
    GGML_ASSERT (n_threads <= maxThreads);
    ggml_compute_state workers[maxThreads];
    for (int j = 0; j < n_threads; ++j)
        workers[j] = ggml_compute_state { pthread_t {}, j, &shared };

    for (int j = 1; j < n_threads; ++j)
    {
        const int rc = pthread_create (&workers[j].thrd, nullptr, computeThreadEntry, &workers[j]);
        // A missing thread cannot be tolerated: the barrier waits for n_threads arrivals, so those
        // already started would never be released.
        GGML_ASSERT (rc == 0);
    }

    ggml_graph_compute_thread (&workers[0]);

    // The threads hold pointers to shared and to their records, both on this stack frame, so they
    // must end before the function returns.
    for (int j = 1; j < n_threads; ++j)
    {
        const int rc = pthread_join (workers[j].thrd, nullptr);
        GGML_ASSERT (rc == 0);
    }

    cgraph->perf_runs++;
}

// Dispatch ---------------------------------------------------------------------------------------------------------

namespace
{
// Reads the callback stored at the start of the operation parameters. The bytes are copied because
// the parameters are an integer array, not a pointer object. Fn must be the very type that was
// stored; nothing checks it.
template <typename Fn>
Fn opParamsFunction (const ggml_tensor* tensor)
{
    Fn fun;
    std::memcpy (&fun, tensor->op_params, sizeof (fun));
    return fun;
}

// The user pointer starts at byte 16, behind the callback at byte 0 and the task count in the
// third parameter.
void* opParamsUserData (const ggml_tensor* tensor)
{
    void* userdata;
    std::memcpy (&userdata, reinterpret_cast<const char*> (tensor->op_params) + 16, sizeof (userdata));
    return userdata;
}
} // namespace

// Calls the kernel of one node for one phase. The compute loop comes here for initialising and
// finalising on one thread, and for computing on as many threads as the node has tasks, so a
// kernel must look at params->type and, when split, at ith and nth.
void ggml_compute_forward (ggml_compute_params* params, ggml_tensor* tensor)
{
    GGML_ASSERT (params);

    ggml_tensor* const* src = tensor->src;
    const bool compute = params->type == GGML_TASK_COMPUTE;
    switch (tensor->op)
    {
        case GGML_OP_DUP:
        case GGML_OP_CPY:
        // Shares the copying kernel, though planNode does not list it and so gives it a single
        // task.
        case GGML_OP_CONT:
            ggml_compute_forward_dup (params, src[0], tensor);
            break;
        case GGML_OP_ADD:
            ggml_compute_forward_add (params, src[0], src[1], tensor);
            break;
        case GGML_OP_ADD_AND_TRIM:
            ggml_compute_forward_add_and_trim (params, src[0], src[1], tensor);
            break;
        case GGML_OP_ADD1:
            ggml_compute_forward_add1 (params, src[0], src[1], tensor);
            break;
        case GGML_OP_ACC:
            ggml_compute_forward_acc (params, src[0], src[1], tensor);
            break;
        case GGML_OP_SUB:
            ggml_compute_forward_sub (params, src[0], src[1], tensor);
            break;
        case GGML_OP_MUL:
            ggml_compute_forward_mul (params, src[0], src[1], tensor);
            break;
        case GGML_OP_DIV:
            ggml_compute_forward_div (params, src[0], src[1], tensor);
            break;
        case GGML_OP_SQR:
            ggml_compute_forward_sqr (params, src[0], tensor);
            break;
        case GGML_OP_SQRT:
            ggml_compute_forward_sqrt (params, src[0], tensor);
            break;
        case GGML_OP_LOG:
            ggml_compute_forward_log (params, src[0], tensor);
            break;
        case GGML_OP_SUM:
            ggml_compute_forward_sum (params, src[0], tensor);
            break;
        case GGML_OP_SUM_ROWS:
            ggml_compute_forward_sum_rows (params, src[0], tensor);
            break;
        case GGML_OP_MEAN:
            ggml_compute_forward_mean (params, src[0], tensor);
            break;
        case GGML_OP_ARGMAX:
            ggml_compute_forward_argmax (params, src[0], tensor);
            break;
        case GGML_OP_REPEAT:
            ggml_compute_forward_repeat (params, src[0], tensor);
            break;
        case GGML_OP_REPEAT_BACK:
            ggml_compute_forward_repeat_back (params, src[0], tensor);
            break;
        case GGML_OP_CONCAT:
            ggml_compute_forward_concat (params, src[0], src[1], tensor);
            break;
        case GGML_OP_SILU_BACK:
            ggml_compute_forward_silu_back (params, src[0], src[1], tensor);
            break;
        case GGML_OP_NORM:
            ggml_compute_forward_norm (params, src[0], tensor);
            break;
        case GGML_OP_RMS_NORM:
            ggml_compute_forward_rms_norm (params, src[0], tensor);
            break;
        case GGML_OP_RMS_NORM_BACK:
            ggml_compute_forward_rms_norm_back (params, src[0], src[1], tensor);
            break;
        case GGML_OP_GROUP_NORM:
            ggml_compute_forward_group_norm (params, src[0], tensor);
            break;
        case GGML_OP_MUL_MAT:
            ggml_compute_forward_mul_mat (params, src[0], src[1], tensor);
            break;
        case GGML_OP_OUT_PROD:
            ggml_compute_forward_out_prod (params, src[0], src[1], tensor);
            break;
        case GGML_OP_SCALE:
            ggml_compute_forward_scale (params, src[0], src[1], tensor);
            break;
        case GGML_OP_SET:
            ggml_compute_forward_set (params, src[0], src[1], tensor);
            break;
        case GGML_OP_GET_ROWS:
            ggml_compute_forward_get_rows (params, src[0], src[1], tensor);
            break;
        case GGML_OP_GET_ROWS_BACK:
            ggml_compute_forward_get_rows_back (params, src[0], src[1], tensor);
            break;
        case GGML_OP_DIAG:
            ggml_compute_forward_diag (params, src[0], tensor);
            break;
        case GGML_OP_SOFT_MAX:
            ggml_compute_forward_soft_max (params, src[0], tensor);
            break;
        case GGML_OP_SOFT_MAX_BACK:
            ggml_compute_forward_soft_max_back (params, src[0], src[1], tensor);
            break;
        case GGML_OP_ALIBI:
            ggml_compute_forward_alibi (params, src[0], tensor);
            break;
        case GGML_OP_CLAMP:
            ggml_compute_forward_clamp (params, src[0], tensor);
            break;
        case GGML_OP_ROPE:
            ggml_compute_forward_rope (params, src[0], src[1], tensor);
            break;
        case GGML_OP_ROPE_BACK:
            ggml_compute_forward_rope_back (params, src[0], src[1], tensor);
            break;
        case GGML_OP_CONV_1D:
            ggml_compute_forward_conv_1d (params, src[0], src[1], tensor);
            break;
        case GGML_OP_CONV_1D_STAGE_0:
            ggml_compute_forward_conv_1d_stage_0 (params, src[0], src[1], tensor);
            break;
        case GGML_OP_CONV_1D_STAGE_1:
            ggml_compute_forward_conv_1d_stage_1 (params, src[0], src[1], tensor);
            break;
        case GGML_OP_CONV_TRANSPOSE_1D:
            ggml_compute_forward_conv_transpose_1d (params, src[0], src[1], tensor);
            break;
        case GGML_OP_DIAG_MASK_INF:
            // The two masks differ only in the value written: minus infinity becomes a zero weight
            // in a later soft max, while the other writes zero directly.
            ggml_compute_forward_diag_mask_f32 (params, src[0], tensor, -INFINITY);
            break;
        case GGML_OP_DIAG_MASK_ZERO:
            ggml_compute_forward_diag_mask_f32 (params, src[0], tensor, 0.0f);
            break;
        case GGML_OP_CONV_1D_SMALL_KERN:
            ggml_compute_forward_conv_1d_small_kern (params, src[0], src[1], src[2], src[3], tensor);
            break;
        case GGML_OP_CONV_1D_SMALL_KERN_BACK_INPUT:
            ggml_compute_forward_conv_1d_small_kern_back_input (params, src[0], src[1], src[2], tensor);
            break;
        case GGML_OP_CONV_1D_SMALL_KERN_BACK_FILTER:
            ggml_compute_forward_conv_1d_small_kern_back_filter (params, src[0], src[1], tensor);
            break;
        case GGML_OP_CONV_1D_SMALL_KERN_BACK_BIAS:
            ggml_compute_forward_conv_1d_small_kern_back_bias (params, src[0], tensor);
            break;
        case GGML_OP_ADD_AND_TANH:
            ggml_compute_forward_add_and_tanh (params, src[0], src[1], tensor);
            break;
        case GGML_OP_ADD_AND_TANH_BACK:
            ggml_compute_forward_add_and_tanh_back (params, src[0], src[1], tensor);
            break;
        case GGML_OP_SPECIAL_ADAM_STEP:
            ggml_compute_forward_special_adam_step (params, src[0], src[1], src[2], src[3], tensor);
            break;
        case GGML_OP_CONV_2D:
            ggml_compute_forward_conv_2d (params, src[0], src[1], tensor);
            break;
        case GGML_OP_CONV_2D_STAGE_0:
            ggml_compute_forward_conv_2d_stage_0 (params, src[0], src[1], tensor);
            break;
        case GGML_OP_CONV_2D_STAGE_1:
            ggml_compute_forward_conv_2d_stage_1 (params, src[0], src[1], tensor);
            break;
        case GGML_OP_CONV_TRANSPOSE_2D:
            ggml_compute_forward_conv_transpose_2d (params, src[0], src[1], tensor);
            break;
        case GGML_OP_POOL_1D:
            ggml_compute_forward_pool_1d (params, src[0], tensor);
            break;
        case GGML_OP_POOL_2D:
            ggml_compute_forward_pool_2d (params, src[0], tensor);
            break;
        case GGML_OP_UPSCALE:
            ggml_compute_forward_upscale (params, src[0], tensor);
            break;
        case GGML_OP_WIN_PART:
            ggml_compute_forward_win_part (params, src[0], tensor);
            break;
        case GGML_OP_WIN_UNPART:
            ggml_compute_forward_win_unpart (params, src[0], tensor);
            break;
        case GGML_OP_GET_REL_POS:
            ggml_compute_forward_get_rel_pos (params, src[0], tensor);
            break;
        case GGML_OP_ADD_REL_POS:
            ggml_compute_forward_add_rel_pos (params, src[0], src[1], src[2], tensor);
            break;
        case GGML_OP_FLASH_ATTN:
        case GGML_OP_FLASH_ATTN_BACK:
        {
            // The first parameter is a flag that must be 0 or 1. The backward form takes a fourth
            // input besides the three of the forward one.
            const int32_t t = tensor->op_params[0];
            GGML_ASSERT (t == 0 || t == 1);
            if (tensor->op == GGML_OP_FLASH_ATTN)
                ggml_compute_forward_flash_attn (params, src[0], src[1], src[2], t != 0, tensor);
            else
                ggml_compute_forward_flash_attn_back (params, src[0], src[1], src[2], src[3], t != 0, tensor);
            break;
        }
        case GGML_OP_FLASH_FF:
            ggml_compute_forward_flash_ff (params, src[0], src[1], src[2], src[3], src[4], tensor);
            break;
        case GGML_OP_UNARY:
            ggml_compute_forward_unary (params, src[0], tensor);
            break;
        case GGML_OP_MAP_UNARY:
            // The callback goes to a kernel along with params, unlike the custom operations below,
            // which are called straight from here.
            ggml_compute_forward_map_unary (params, src[0], tensor, opParamsFunction<ggml_unary_op_f32_t> (tensor));
            break;
        case GGML_OP_MAP_BINARY:
            ggml_compute_forward_map_binary (params, src[0], src[1], tensor,
                                             opParamsFunction<ggml_binary_op_f32_t> (tensor));
            break;
        case GGML_OP_MAP_CUSTOM1_F32:
            // These callbacks are told neither the phase nor a thread index. They are planned as
            // one task, and the test keeps an initialising or finalising call from running them
            // again.
            if (compute)
                opParamsFunction<ggml_custom1_op_f32_t> (tensor) (tensor, src[0]);
            break;
        case GGML_OP_MAP_CUSTOM2_F32:
            if (compute)
                opParamsFunction<ggml_custom2_op_f32_t> (tensor) (tensor, src[0], src[1]);
            break;
        case GGML_OP_MAP_CUSTOM3_F32:
            if (compute)
                opParamsFunction<ggml_custom3_op_f32_t> (tensor) (tensor, src[0], src[1], src[2]);
            break;
        case GGML_OP_MAP_CUSTOM1:
            // Called once on each of nth threads, possibly at the same time, with the same user
            // pointer. The callback has to divide the work by ith and nth itself.
            if (compute)
                opParamsFunction<ggml_custom1_op_t> (tensor) (tensor, src[0], params->ith, params->nth,
                                                              opParamsUserData (tensor));
            break;
        case GGML_OP_MAP_CUSTOM2:
            if (compute)
                opParamsFunction<ggml_custom2_op_t> (tensor) (tensor, src[0], src[1], params->ith, params->nth,
                                                              opParamsUserData (tensor));
            break;
        case GGML_OP_MAP_CUSTOM3:
            if (compute)
                opParamsFunction<ggml_custom3_op_t> (tensor) (tensor, src[0], src[1], src[2], params->ith, params->nth,
                                                              opParamsUserData (tensor));
            break;
        case GGML_OP_CROSS_ENTROPY_LOSS:
            ggml_compute_forward_cross_entropy_loss (params, src[0], src[1], tensor);
            break;
        case GGML_OP_CROSS_ENTROPY_LOSS_BACK:
            ggml_compute_forward_cross_entropy_loss_back (params, src[0], src[1], src[2], tensor);
            break;
        // Nothing to compute: these nodes are leaves or other views of their source's data. The
        // default plan gives them one task, so they cost no barrier.
        case GGML_OP_NONE:
        case GGML_OP_RESHAPE:
        case GGML_OP_VIEW:
        case GGML_OP_PERMUTE:
        case GGML_OP_TRANSPOSE:
            break;
        default:
            // GGML_OP_COUNT, and the operations whose CPU kernels this engine does not have yet.
            GGML_ASSERT (false);
    }
}
