// The dilated-convolution kernels at the training's sizes (kernel 3, 8192-sample segments, batch 16, channels 8
// and 16) on 1 and 4 engine threads, each beside one OpenBLAS sgemm of the same multiply-adds.

#include "accelerate/Accelerate.h"
#include "ggml/ggml.h"

#include <benchmark/benchmark.h>
#include <cblas.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr int64_t segment = 8192;
constexpr int64_t batch = 16;
constexpr int64_t taps = 3;
constexpr int dilation = 8;

enum Kernel
{
    forward,
    backInput,
    backFilter,
    backBias
};

// Writes through the data pointer as packed floats, so the tensor must be of type F32 and already
// have its memory.
void fill (ggml_tensor* t, std::mt19937& generator)
{
    std::uniform_real_distribution<float> values (-1.0f, 1.0f);
    auto* data = static_cast<float*> (t->data);
    for (size_t i = 0; i < ggml_nbytes (t) / sizeof (float); ++i)
        data[i] = values (generator);
}

/** Multiply-adds of one kernel call: every output sample of every channel pair and tap, or every summed value. */
double flopsOf (Kernel kernel, int64_t channels)
{
    if (kernel == backBias)
        return static_cast<double> (channels * segment * batch);
    // Counts a multiply and an add for each filter tap: 8 channels give 2 * 8 * 8 * 3 * 8192 * 16,
    // about 50.3 million. The bias kernel only adds, so it counts one operation per value, about
    // 1.05 million.
    return 2.0 * static_cast<double> (channels * channels * taps * segment * batch);
}

void engineKernel (benchmark::State& state, Kernel kernel)
{
    const int64_t channels = state.range (0);
    const auto threads = static_cast<int> (state.range (1));
    // Keeps OpenBLAS to one thread, so that the thread count under test is the engine's own.
    openblas_set_num_threads (1);

    // The false asks for tensor data inside this 64 MiB arena. With 16 channels the signal and the
    // gradient take about 8.4 MB each, so larger sizes need a larger arena.
    ggml_context* ctx = ggml_init (size_t (64) << 20, nullptr, false);
    std::mt19937 generator (7);
    ggml_tensor* filter = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, channels, channels, taps);
    // Three taps at dilation 8 reach 16 samples further, so an input of 8208 samples yields 8192
    // outputs without padding.
    ggml_tensor* signal = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, segment + dilation * (taps - 1), channels, batch);
    ggml_tensor* gradient = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, segment, channels, batch);
    for (ggml_tensor* t : { filter, signal, gradient })
        fill (t, generator);

    ggml_tensor* node = nullptr;
    // Each case only records one operation on the tensors; nothing is computed until the graph
    // runs in the timed loop. The backward kernels take a gradient with the shape of the forward
    // output.
    switch (kernel)
    {
        case forward:
            node = ggml_conv_1d_small_kern (ctx, filter, signal, nullptr, nullptr, false, dilation, -1);
            break;
        case backInput:
            node = ggml_conv_1d_small_kern_back_input (ctx, filter, gradient, dilation);
            break;
        case backFilter:
            node = ggml_conv_1d_small_kern_back_filter (ctx, signal, gradient, taps, dilation);
            break;
        case backBias:
            node = ggml_conv_1d_small_kern_back_bias (ctx, gradient);
            break;
    }

    // make_unique value-initialises the graph, so it is empty before the node is added.
    auto graph = std::make_unique<ggml_cgraph>();
    ggml_build_forward_expand (graph.get(), node);
    ggml_cplan plan = ggml_graph_plan (graph.get(), threads);
    // The plan only states how much scratch memory it needs; the caller owns the buffer and must
    // keep it alive for as long as the plan is run.
    std::vector<uint8_t> work (plan.work_size);
    plan.work_data = work.data();

    for (auto _ : state)
    {
        ggml_graph_compute (graph.get(), &plan);
        benchmark::DoNotOptimize (node->data);
    }

    // The counter takes the work of one iteration; the library multiplies it by the iterations and
    // divides by the time.
    state.counters["GFLOP/s"] =
        benchmark::Counter (flopsOf (kernel, channels) / 1e9, benchmark::Counter::kIsIterationInvariantRate);
    ggml_free (ctx);
}

/** One sgemm with the kernel's multiply-adds: (samples × channels·taps) by (channels·taps × channels), or the
    bias's sums as ones × (samples × channels·batches). */
void blasPeer (benchmark::State& state, Kernel kernel)
{
    const int64_t channels = state.range (0);
    const auto threads = static_cast<int> (state.range (1));
    openblas_set_num_threads (threads);

    const bool bias = kernel == backBias;
    // For 8 channels the convolution becomes 131072 x 24 times 24 x 8, about 25.2 million
    // multiply-adds, half of what flopsOf counts. The bias becomes 1 x 8192 times 8192 x 128, one
    // addition for each value.
    const auto M = static_cast<int> (bias ? 1 : segment * batch);
    const auto N = static_cast<int> (bias ? channels * batch : channels);
    const auto K = static_cast<int> (bias ? segment : channels * taps);
    std::mt19937 generator (7);
    std::uniform_real_distribution<float> values (-1.0f, 1.0f);
    std::vector<float> a (static_cast<size_t> (M) * K), b (static_cast<size_t> (K) * N),
        c (static_cast<size_t> (M) * N);
    // A row of ones makes the product a plain sum of each column of b, which is what the bias
    // kernel works out.
    for (float& v : a)
        v = bias ? 1.0f : values (generator);
    for (float& v : b)
        v = values (generator);

    for (auto _ : state)
    {
        // In column-major order the leading dimensions are the row counts M, K and M. The zero
        // beta overwrites c, so passes do not add up.
        cblas_sgemm (CblasColMajor, CblasNoTrans, CblasNoTrans, M, N, K, 1.0f, a.data(), M, b.data(), K, 0.0f, c.data(),
                     M);
        benchmark::DoNotOptimize (c.data());
    }

    state.counters["GFLOP/s"] =
        benchmark::Counter (flopsOf (kernel, channels) / 1e9, benchmark::Counter::kIsIterationInvariantRate);
    // The setting is global to the process, so it is put back for the benchmarks that run next.
    openblas_set_num_threads (1);
}

/** The fixed cost of one compute: start the threads, meet at the barrier of one node that does nothing, join. */
void computeOverhead (benchmark::State& state)
{
    const auto threads = static_cast<int> (state.range (0));
    ggml_context* ctx = ggml_init (size_t (1) << 20, nullptr, false);
    ggml_tensor* node = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 4);
    node->op = GGML_OP_MAP_CUSTOM1;
    node->src[0] = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 4);
    ggml_custom1_op_t nothing = [] (ggml_tensor*, const ggml_tensor*, int, int, void*) {};
    // The callback's address is stored as raw bytes in the node's parameters, where the engine
    // reads it when the node runs.
    std::memcpy (node->op_params, &nothing, sizeof (nothing));
    // An eight-byte pointer fills the first two four-byte slots, so the task count goes in the
    // third; -1 is ggml's value for as many tasks as threads.
    node->op_params[2] = -1;

    auto graph = std::make_unique<ggml_cgraph>();
    ggml_build_forward_expand (graph.get(), node);
    ggml_cplan plan = ggml_graph_plan (graph.get(), threads);
    for (auto _ : state)
        ggml_graph_compute (graph.get(), &plan);
    ggml_free (ctx);
}

// Wall time is used because the processor time of the calling thread would leave out work done on
// the others.
BENCHMARK (computeOverhead)->Arg (1)->Arg (4)->ArgName ("threads")->UseRealTime()->Unit (benchmark::kMicrosecond);

/** The vectorised tangent the fused activations use, beside the C library's one value at a time. */
void tanhOfASegment (benchmark::State& state, bool library)
{
    const int count = static_cast<int> (segment * batch);
    std::vector<float> x (static_cast<size_t> (count)), y (x.size());
    std::mt19937 generator (7);
    // From -4 to 4 the inputs cover both the steep middle of the curve and its flat ends, where
    // tanh is already about 0.9993.
    std::uniform_real_distribution<float> values (-4.0f, 4.0f);
    for (float& v : x)
        v = values (generator);

    for (auto _ : state)
    {
        // The choice is made once per pass, outside the loops, so it adds no cost to each value.
        if (library)
            for (size_t i = 0; i < x.size(); ++i)
                y[i] = std::tanh (x[i]);
        else
            vvtanhf (y.data(), x.data(), &count);
        benchmark::DoNotOptimize (y.data());
    }
    state.SetItemsProcessed (state.iterations() * count);
}

BENCHMARK_CAPTURE (tanhOfASegment, vvtanhf, false)->Unit (benchmark::kMicrosecond);
BENCHMARK_CAPTURE (tanhOfASegment, stdTanh, true)->Unit (benchmark::kMicrosecond);

// Registers the four pairs (8, 1), (8, 4), (16, 1) and (16, 4). The order matters, as the
// benchmarks read channels from range 0 and threads from range 1.
void sizes (benchmark::internal::Benchmark* b)
{
    for (int64_t channels : { 8, 16 })
        for (int64_t threads : { 1, 4 })
            b->Args ({ channels, threads });
    b->ArgNames ({ "channels", "threads" })->UseRealTime()->Unit (benchmark::kMillisecond);
}

// Each kernel is registered next to its BLAS peer with the same sizes, so their GFLOP/s rest on
// the same operation count and can be compared directly.
BENCHMARK_CAPTURE (engineKernel, forward, forward)->Apply (sizes);
BENCHMARK_CAPTURE (blasPeer, forward, forward)->Apply (sizes);
BENCHMARK_CAPTURE (engineKernel, backInput, backInput)->Apply (sizes);
BENCHMARK_CAPTURE (blasPeer, backInput, backInput)->Apply (sizes);
BENCHMARK_CAPTURE (engineKernel, backFilter, backFilter)->Apply (sizes);
BENCHMARK_CAPTURE (blasPeer, backFilter, backFilter)->Apply (sizes);
BENCHMARK_CAPTURE (engineKernel, backBias, backBias)->Apply (sizes);
BENCHMARK_CAPTURE (blasPeer, backBias, backBias)->Apply (sizes);
} // namespace
