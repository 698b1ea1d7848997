// The WebGPU back end on the real device here (Dawn on Mesa's llvmpipe): kernels against the CPU back end.
#include "ggml/ggml-wgpu.h"

#include "../GgmlTestSupport.h"

#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <utility>
#include <vector>

namespace
{
using kestrune::test::computeGraph;
using kestrune::test::fillRandom;
using kestrune::test::newGraph;

/** One device for the whole suite: opening it costs far more than any kernel here. */
ggml_backend* sharedBackend()
{
    // The initialiser runs on the first call. A device that did not open leaves nullptr, which is
    // kept as well, so later calls do not try again and callers have to check the result.
    static ggml_backend* backend = []
    {
        ggml_wgpu_context* context = ggml_wgpu_init();
        return context != nullptr ? ggml_backend_wgpu_init (context) : nullptr;
    }();
    return backend;
}

// Kernels are addressed by number, so a changed order would run the wrong one. A few fixed
// positions, the end of the table and the match between each name and its shader text are checked.
TEST (GgmlWgpu, KernelTableOrderAndNames)
{
    EXPECT_STREQ (ggml_wgpu_kernel_name (0), "silu");
    EXPECT_STREQ (ggml_wgpu_kernel_name (17), "sum");
    EXPECT_STREQ (ggml_wgpu_kernel_name (36), "special_adam_step");
    EXPECT_STREQ (ggml_wgpu_kernel_name (43), "conv_1d_small_kern_back_filter_nk1");
    // The table ends at 43; an index past it gives a null name.
    EXPECT_EQ (ggml_wgpu_kernel_name (44), nullptr);
    for (int k = 0; k < GGML_WGPU_NUM_KERNELS; ++k)
    {
        ASSERT_NE (ggml_wgpu_kernel_body (k), nullptr) << k;
        const std::string body = ggml_wgpu_kernel_body (k);
        // The bracket after the name matters: without it "add" would also match the function of
        // "add_pf16".
        EXPECT_NE (body.find (std::string ("fn kernel_") + ggml_wgpu_kernel_name (k) + "("), std::string::npos) << k;
    }
}

// Opening the back end builds every kernel's shader module and pipeline; a WGSL error would stop it there.
TEST (GgmlWgpu, DeviceOpensAndBuildsItsKernels)
{
    ggml_backend* backend = sharedBackend();
    ASSERT_NE (backend, nullptr) << "the WebGPU device did not open (EGL_PLATFORM=surfaceless, Mesa llvmpipe)";
    EXPECT_STREQ (backend->iface.get_name (backend), "WebGPU");
    // The tensors in these tests start at 256-byte boundaries, a multiple of this alignment.
    EXPECT_EQ (backend->iface.get_alignment (backend), 32u);
}

// Levels 1 to 5 have names; 0 and 6 test the fallback on either side of that range.
TEST (GgmlWgpu, LogLinesNameTheirLevel)
{
    const std::pair<int, const char*> levels[] = { { 1, "error" },        { 2, "warn" },  { 3, "info" },
                                                   { 4, "debug" },        { 5, "trace" }, { 0, "unknown_level" },
                                                   { 6, "unknown_level" } };
    for (const auto& [level, name] : levels)
    {
        // Capturing begins and ends around each call, so every message is compared alone.
        testing::internal::CaptureStderr();
        ggml_wgpu_log_callback (level, "message", nullptr);
        EXPECT_EQ (testing::internal::GetCapturedStderr(), std::string ("[wgpu] [") + name + "] message\n");
    }
}

// The shaders read this record by byte position, so a field moved or resized on the C++ side would
// make them read wrong numbers. The offset 336 is 7 · 48, and the whole record takes 512 bytes.
TEST (GgmlWgpu, UniformRecordLayout)
{
    EXPECT_EQ (sizeof (TensorDimensionParam), 48u);
    EXPECT_EQ (offsetof (TensorDimensionParam, nb), 16u);
    EXPECT_EQ (offsetof (TensorDimensionParam, offset), 32u);
    EXPECT_EQ (offsetof (TensorDimensionOperationParams, params), 336u);
    EXPECT_EQ (sizeof (TensorDimensionOperationParams), 512u);
}

// At most 16 records; a null block is accepted without one; only a start inside a registered block is refused.
TEST (GgmlWgpu, BufferRegistrationRules)
{
    // Uses a back end of its own, because the registrations below fill every place and would leave
    // none for the shared one.
    ggml_wgpu_context* ctx = ggml_wgpu_init();
    ASSERT_NE (ctx, nullptr);
    ggml_backend* backend = ggml_backend_wgpu_init (ctx);
    std::vector<char> host (16 * 4096 + 4096);
    char* base = host.data();
    // Takes bytes 4096 to 8191 of the host block.
    EXPECT_TRUE (ggml_wgpu_add_buffer (ctx, "a", base + 4096, 4096, 0));
    // Starts 100 bytes into "a" and is refused.
    EXPECT_FALSE (ggml_wgpu_add_buffer (ctx, "inside", base + 4096 + 100, 100, 0));
    // Starts before "a" and ends 100 bytes inside it. The start decides, so this overlap is
    // accepted and takes the second record.
    EXPECT_TRUE (ggml_wgpu_add_buffer (ctx, "runs into a", base, 4096 + 100, 0));
    EXPECT_TRUE (ggml_wgpu_add_buffer (ctx, "null", nullptr, 4096, 0));
    // Fourteen more fill places 3 to 16, which works out because the null block above took none.
    // The blocks start at 3 · 4096 and go up to 16 · 4096, clear of the first two.
    for (int i = 2; i < 16; ++i)
        EXPECT_TRUE (ggml_wgpu_add_buffer (ctx, "more", base + 4096 * (i + 1), 4096, 0)) << i;
    // The start lies in no registered block, so the full table is the reason for the refusal.
    EXPECT_FALSE (ggml_wgpu_add_buffer (ctx, "seventeenth", base + 4096 * 17, 100, 0));
    // The same null block was accepted earlier; once the table is full it is refused too.
    EXPECT_TRUE (ggml_wgpu_add_buffer (ctx, "null", nullptr, 4096, 0) == false);
    backend->iface.free (backend);
}

// Which kernel runs for which node, with which workgroup counts (no device needed).
TEST (GgmlWgpu, KernelSelectionTable)
{
    // The context has no tensor memory. The choice of kernel depends on shapes, types and
    // operation parameters, so the nodes never need data.
    ggml_context* c = ggml_init (1 << 20, nullptr, true);
    auto f32 = [c] (int64_t a, int64_t b, int64_t d) { return ggml_new_tensor_3d (c, GGML_TYPE_F32, a, b, d); };
    auto f16 = [c] (int64_t a, int64_t b, int64_t d) { return ggml_new_tensor_3d (c, GGML_TYPE_F16, a, b, d); };
    struct Row
    {
        const char* what;
        ggml_tensor* node;
        // Index of the source that the destination overwrites, or -1 when it has memory of its
        // own.
        int inplace;
        const char* kernel;
        // Workgroup counts are rounded up. A row of 1000 floats at 256 per group needs 4 groups,
        // and at two halves per word 2. Kernels that ignore rows count all elements: 6000 / 256
        // gives 24, and 6000 / 1024 gives 6 where four floats are handled at a time.
        uint32_t x, y, z;
        // Set for gradients that are summed in two passes; the counts after it belong to the
        // second pass.
        const char* second = nullptr;
        uint32_t x2 = 0, y2 = 0, z2 = 0;
    };
    ggml_tensor* scaled = f32 (1000, 3, 2);
    // The rows come in neighbouring pairs around each branch. Among F32 convolutions a d of 8
    // selects the kernel for four floats at a time, while 2 and 6 do not; a single tap has its own
    // kernel, and for halves an even d differs from an odd one. A preset also matters: the input
    // gradient is 1000 + 2·8 = 1016 long, so 1012 falls short by a whole vector and 1014 does not.
    // One-tap filter gradients run in a single pass for 8 x 5 and in two for 2 x 3.
    const Row rows[] = {
        { "add", ggml_add (c, f32 (1000, 3, 2), f32 (1, 3, 1)), -1, "add", 4, 3, 2 },
        { "add f16", ggml_add (c, f16 (1000, 3, 2), f16 (1, 3, 1)), -1, "add_pf16", 2, 3, 2 },
        { "sub", ggml_sub (c, f32 (1000, 3, 2), f32 (1000, 3, 2)), -1, "sub", 24, 1, 1 },
        { "sub f16", ggml_sub (c, f16 (1000, 3, 2), f16 (1000, 3, 2)), -1, "sub_pf16", 12, 1, 1 },
        { "sqr", ggml_sqr (c, f32 (1000, 3, 2)), -1, "sqr", 24, 1, 1 },
        { "sum", ggml_sum (c, f32 (1000, 3, 2)), -1, "sum", 1, 1, 1 },
        { "scale", ggml_scale_impl (c, scaled, f32 (1, 1, 1), false), -1, "scale", 6, 1, 1 },
        { "scale in place", ggml_scale_impl (c, scaled, f32 (1, 1, 1), true), 0, "scale_inplace", 6, 1, 1 },
        { "scale f16", ggml_scale_impl (c, f16 (1000, 3, 2), f16 (1, 1, 1), false), -1, "scale_pf16", 3, 1, 1 },
        { "tanh gradient", ggml_add_and_tanh_back (c, f32 (1000, 3, 2), f32 (1000, 3, 2)), -1, "add_and_tanh_back", 6,
          1, 1 },
        { "silu", ggml_unary (c, f32 (5, 3, 2), GGML_UNARY_OP_SILU), -1, "silu", 30, 1, 1 },
        { "conv one tap", ggml_conv_1d_small_kern (c, f32 (2, 3, 1), f32 (1000, 3, 2), nullptr, nullptr, false, 1, 0),
          -1, "conv_1d_small_kern_simpl", 4, 2, 2 },
        { "conv d 2", ggml_conv_1d_small_kern (c, f32 (2, 3, 3), f32 (1004, 3, 2), nullptr, nullptr, true, 2, 0), -1,
          "conv_1d_small_kern_no_offset_small_dil", 4, 2, 2 },
        { "conv d 8", ggml_conv_1d_small_kern (c, f32 (2, 3, 3), f32 (1016, 3, 2), nullptr, nullptr, true, 8, 0), -1,
          "conv_1d_small_kern_no_offsets", 1, 2, 2 },
        { "conv d 6", ggml_conv_1d_small_kern (c, f32 (2, 3, 3), f32 (1012, 3, 2), nullptr, nullptr, true, 6, 0), -1,
          "conv_1d_small_kern_no_offset_small_dil", 4, 2, 2 },
        { "conv f16 even", ggml_conv_1d_small_kern (c, f16 (2, 3, 3), f16 (1004, 3, 2), nullptr, nullptr, true, 2, 0),
          -1, "conv_1d_small_kern_div_no_offs_pf16", 2, 2, 2 },
        { "conv f16 odd", ggml_conv_1d_small_kern (c, f16 (2, 3, 3), f16 (1006, 3, 2), nullptr, nullptr, true, 3, 0),
          -1, "conv_1d_small_kern_pf16", 2, 2, 2 },
        { "input gradient d 2", ggml_conv_1d_small_kern_back_input (c, f32 (2, 3, 3), f32 (1000, 2, 2), 2), -1,
          "conv_1d_small_kern_back_input", 4, 3, 2 },
        { "input gradient d 8", ggml_conv_1d_small_kern_back_input (c, f32 (2, 3, 3), f32 (1000, 2, 2), 8), -1,
          "conv_1d_small_kern_back_input_large_dil", 1, 3, 2 },
        { "input gradient d 8 onto a preset at 4-vector row ends",
          ggml_conv_1d_small_kern_back_input_onto (c, f32 (2, 3, 3), f32 (1000, 2, 2), 8, f32 (1012, 3, 2)), -1,
          "conv_1d_small_kern_back_input_large_dil", 1, 3, 2 },
        { "input gradient d 8 onto a preset at other row ends",
          ggml_conv_1d_small_kern_back_input_onto (c, f32 (2, 3, 3), f32 (1000, 2, 2), 8, f32 (1014, 3, 2)), -1,
          "conv_1d_small_kern_back_input", 4, 3, 2 },
        { "filter gradient", ggml_conv_1d_small_kern_back_filter (c, f32 (1004, 3, 2), f32 (1000, 2, 2), 3, 2), -1,
          "conv_1d_small_kern_back_filter", 3, 2, 3 },
        { "filter gradient one tap, 8 x 5",
          ggml_conv_1d_small_kern_back_filter (c, f32 (1000, 5, 2), f32 (1000, 8, 2), 1, 1), -1,
          "conv_1d_small_kern_back_filter_nk1", 8, 5, 1 },
        { "filter gradient one tap, 2 x 3",
          ggml_conv_1d_small_kern_back_filter (c, f32 (1000, 3, 4), f32 (1000, 2, 4), 1, 1), -1,
          "conv_1d_small_kern_back_filter_stage1", 1, 2, 12, "conv_1d_small_kern_back_filter_stage2", 1, 2, 3 },
        { "filter gradient f16", ggml_conv_1d_small_kern_back_filter (c, f16 (1004, 3, 2), f16 (1000, 3, 2), 3, 2), -1,
          "conv_1d_small_kern_back_filter_pf16", 3, 2, 3 },
        { "bias gradient", ggml_conv_1d_small_kern_back_bias (c, f32 (1000, 3, 4)), -1,
          "conv_1d_small_kern_back_bias_stage1", 3, 4, 1, "conv_1d_small_kern_back_bias_stage2", 3, 1, 1 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.what);
        // Selection is a pure question about the node here: nothing is dispatched.
        const ggml_wgpu_dispatch d = ggml_wgpu_select_kernel (row.node, row.inplace);
        EXPECT_STREQ (ggml_wgpu_kernel_name (d.kernel), row.kernel);
        EXPECT_EQ (d.x, row.x);
        EXPECT_EQ (d.y, row.y);
        EXPECT_EQ (d.z, row.z);
        // A kernel that finishes in one pass must say so with -1, or a second dispatch would
        // follow it.
        if (row.second == nullptr)
            EXPECT_EQ (d.secondKernel, -1);
        else
        {
            EXPECT_STREQ (ggml_wgpu_kernel_name (d.secondKernel), row.second);
            EXPECT_EQ (d.x2, row.x2);
            EXPECT_EQ (d.y2, row.y2);
            EXPECT_EQ (d.z2, row.z2);
        }
    }
    ggml_free (c);
}

/** One host block, registered once (a back end holds at most 16); every test places its tensors from its start. */
constexpr size_t arenaSize = 16u << 20;
char* sharedArena()
{
    // Set up on the first call and kept for the rest of the process. Without a device the block is
    // still returned; if the device refuses the registration the result is nullptr.
    static char* arena = []
    {
        // Offsets that are multiples of 256 give addresses that are too. The size is a multiple of
        // the alignment, as aligned_alloc requires.
        auto* block = static_cast<char*> (std::aligned_alloc (256, arenaSize));
        std::memset (block, 0, arenaSize);
        ggml_backend* backend = sharedBackend();
        if (backend != nullptr && ! backend->iface.add_buffer (backend, "test", block, arenaSize, 0))
            return static_cast<char*> (nullptr);
        return block;
    }();
    return arena;
}

/**
    Builds a graph in a context without its own memory, places every tensor at a 256-byte boundary of one host
    block, fills the inputs (NaN in their row padding), computes on the CPU, then on the device from the same
    inputs, and hands both results to the check.
*/
struct Differential
{
    // Holds the tensor records alone; their data pointers stay null until place assigns them.
    ggml_context* ctx = ggml_init (1 << 22, nullptr, true);
    std::unique_ptr<ggml_cgraph> graph = newGraph();
    char* block = sharedArena();
    // Bytes of the block given out so far. Every new object starts again from 0, so two that are
    // alive together would share memory, and values last until the next object is filled.
    size_t used = 0;

    ~Differential()
    {
        ggml_free (ctx);
    }

    // Gives a tensor the next free stretch, rounded up to 256 bytes: 300 bytes take 512. A tensor
    // that has an address keeps it, so one met twice is placed once, and a caller can choose an
    // address beforehand.
    void place (ggml_tensor* t)
    {
        if (t->data != nullptr)
            return;
        t->data = block + used;
        used += (ggml_nbytes (t) + 255) / 256 * 256;
    }

    // Writes NaN after the last element of every row, up to the stride. A row of 5 floats is
    // padded to 8, so floats 5, 6 and 7 become NaN. A kernel that lets padding into its arithmetic
    // then gives NaN. The step is in floats, so this suits F32 tensors.
    static void poisonPadding (ggml_tensor* t)
    {
        const int64_t row = static_cast<int64_t> (t->nb[1] / sizeof (float));
        auto* data = static_cast<float*> (t->data);
        for (int64_t r = 0; r < t->ne[1] * t->ne[2] * t->ne[3]; ++r)
            for (int64_t i = t->ne[0]; i < row; ++i)
                data[r * row + i] = std::numeric_limits<float>::quiet_NaN();
    }

    // Copies the raw bytes, padding included, so an index into the copy means the same place as in
    // the tensor.
    static std::vector<float> copyOf (const ggml_tensor* t)
    {
        std::vector<float> values (ggml_nbytes (t) / sizeof (float));
        std::memcpy (values.data(), t->data, ggml_nbytes (t));
        return values;
    }

    /**
        Runs the graph of `result` both ways and returns the CPU's and the device's copies of each tensor of
        `compared` (the result when empty). `prepare` may adjust the seeded inputs before they are uploaded.
    */
    std::vector<std::pair<std::vector<float>, std::vector<float>>> run (ggml_tensor* result,
                                                                        const std::vector<ggml_tensor*>& inputs,
                                                                        std::vector<ggml_tensor*> compared = {},
                                                                        const std::function<void()>& prepare = {})
    {
        if (compared.empty())
            compared.push_back (result);
        // Inputs have no memory until the graph is built and its leaves and nodes are placed, so
        // the filling comes after this.
        ggml_build_forward_expand (graph.get(), result);
        for (int i = 0; i < graph->n_leafs; ++i)
            place (graph->leafs[i]);
        for (int i = 0; i < graph->n_nodes; ++i)
            place (graph->nodes[i]);
        // Placing sets addresses and writes nothing, so the total is known before the first value
        // goes in.
        EXPECT_LE (used, arenaSize);
        ggml_backend* backend = sharedBackend();
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            // Each input has its own seed, which makes the values differ between inputs and repeat
            // from run to run.
            fillRandom (inputs[i], 1234u + static_cast<uint32_t> (i));
            poisonPadding (inputs[i]);
        }
        // Comes after the filling and before the upload, so that both sides start from the
        // adjusted values.
        if (prepare)
            prepare();
        // Has to precede the CPU run: an operation such as the Adam step changes its sources in
        // host memory, and the device would then start from values already updated.
        for (auto* t : inputs)
            backend->iface.upload_tensor (backend, t);

        computeGraph (graph.get(), 1);
        std::vector<std::pair<std::vector<float>, std::vector<float>>> results;
        // The CPU results are copied out now because the download below writes to the same host
        // memory.
        for (auto* t : compared)
            results.push_back ({ copyOf (t), {} });

        backend->iface.graph_compute (backend, graph.get());
        for (size_t i = 0; i < compared.size(); ++i)
        {
            // Clears the CPU result, so a download that brings nothing cannot pass for agreement.
            std::memset (compared[i]->data, 0, ggml_nbytes (compared[i]));
            backend->iface.download_tensor (backend, compared[i]);
            results[i].second = copyOf (compared[i]);
        }
        return results;
    }
};

// One comparison between the two back ends: a recipe for a node, the row length to build it with
// and the error allowed.
struct Case
{
    const char* name;
    int rowLength;
    double tolerance; // relative to max(1, |cpu|)
    // Creates the node and lists in the vector each tensor that must be filled and uploaded. The
    // recipe runs later, when the case is reached.
    std::function<ggml_tensor*(ggml_context*, int, std::vector<ggml_tensor*>&)> build;
};

// Makes an F32 tensor and lists it as an input. Its place in the list decides its seed. When two
// calls stand in one argument list the compiler picks which runs first, so a case must not rely on
// which operand gets which values.
ggml_tensor* input (ggml_context* ctx, std::vector<ggml_tensor*>& inputs, int64_t ne0, int64_t ne1, int64_t ne2)
{
    ggml_tensor* t = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, ne0, ne1, ne2);
    inputs.push_back (t);
    return t;
}

// Compares two raw copies of t element by element and leaves out the row padding. The tolerance is
// absolute up to a magnitude of 1 and relative above it: 1e-5 allows 4e-4 at a value of 40.
void expectAgreement (const ggml_tensor* t, const std::vector<float>& cpu, const std::vector<float>& gpu,
                      double tolerance)
{
    const int64_t row = static_cast<int64_t> (t->nb[1] / sizeof (float));
    for (size_t i = 0; i < cpu.size(); ++i)
    {
        // For rows of 5 with a stride of 8, indices 5 to 7, 13 to 15 and so on are padding.
        if (static_cast<int64_t> (i) % row >= t->ne[0])
            continue; // row padding: what each side leaves there is its own affair
        // Catches NaN that came in from an input's padding and says so more clearly than a failed
        // comparison.
        ASSERT_TRUE (std::isfinite (gpu[i])) << i;
        ASSERT_NEAR (gpu[i], cpu[i], tolerance * std::max (1.0, std::abs (static_cast<double> (cpu[i])))) << i;
    }
}

// Lists the F32 comparisons. The recipes are called after this function has returned, so those
// that need a loop variable capture it by value.
std::vector<Case> cases()
{
    std::vector<Case> list;
    // Rows of 5 and 13 end inside a vector of four and carry padding. 4097 is 16 · 256 + 1, one
    // element more than whole workgroups, so a group count rounded down would lose the last one.
    for (int n : { 5, 13, 4097 })
    {
        // A single row is added to each of the 3 x 2 rows.
        list.push_back ({ "add broadcast", n, 1e-6, [] (ggml_context* c, int len, auto& in) {
                             return ggml_add (c, input (c, in, len, 3, 2), input (c, in, len, 1, 1));
                         } });
        list.push_back ({ "sub", n, 1e-6, [] (ggml_context* c, int len, auto& in) {
                             return ggml_sub (c, input (c, in, len, 3, 2), input (c, in, len, 3, 2));
                         } });
        list.push_back ({ "mul row", n, 1e-6, [] (ggml_context* c, int len, auto& in) {
                             return ggml_mul (c, input (c, in, len, 3, 2), input (c, in, len, 1, 1));
                         } });
        list.push_back ({ "sqr", n, 1e-6,
                          [] (ggml_context* c, int len, auto& in) { return ggml_sqr (c, input (c, in, len, 3, 2)); } });
        // One number gathers 6 · n values, so rounding errors build up and the tolerance is wider
        // than for the element-wise kernels.
        list.push_back ({ "sum", n, 1e-5,
                          [] (ggml_context* c, int len, auto& in) { return ggml_sum (c, input (c, in, len, 3, 2)); } });
        list.push_back ({ "repeat", n, 1e-6,
                          [] (ggml_context* c, int len, auto& in)
                          {
                              // Lends its shape alone, so it is not listed as an input and gets no
                              // values.
                              ggml_tensor* shape = ggml_new_tensor_3d (c, GGML_TYPE_F32, len, 4, 2);
                              return ggml_repeat (c, input (c, in, len, 1, 1), shape);
                          } });
        // The factor is a tensor of one element with NaN in the rest of its row: a kernel that
        // took the neighbours as factors would be found out.
        list.push_back ({ "scale", n, 1e-6, [] (ggml_context* c, int len, auto& in) {
                             return ggml_scale_impl (c, input (c, in, len, 3, 2), input (c, in, 1, 1, 1), false);
                         } });
        list.push_back ({ "add_and_tanh_back", n, 1e-6, [] (ggml_context* c, int len, auto& in) {
                             return ggml_add_and_tanh_back (c, input (c, in, len, 3, 2), input (c, in, len, 3, 2));
                         } });
        // The two sources are 7 and 2 longer than the result, so each needs an offset of its own.
        list.push_back ({ "add_and_trim", n, 1e-6, [] (ggml_context* c, int len, auto& in) {
                             return ggml_add_and_trim (c, input (c, in, len + 7, 3, 2), input (c, in, len + 2, 3, 2),
                                                       len);
                         } });
        list.push_back ({ "acc zeroed", n, 1e-6,
                          [] (ggml_context* c, int len, auto& in)
                          {
                              ggml_tensor* a = input (c, in, len + 8, 3, 2);
                              ggml_tensor* b = input (c, in, len, 3, 2);
                              // The offset is 16 bytes, four floats. In rows of len + 8 this
                              // leaves four zeroed elements on each side of b.
                              return ggml_acc (c, a, b, a->nb[1], a->nb[2], a->nb[3], 4 * sizeof (float), true);
                          } });
        // Convolutions: filter (OC 2, IC 3, K taps), signal (len + d·(K − 1), IC, batch 2), per kernel branch.
        for (int d : { 1, 4, 6 })
            list.push_back ({ d == 4 ? "conv bias inject tanh, 4-vector" : "conv bias inject tanh", n, 1e-5,
                              [d] (ggml_context* c, int len, auto& in)
                              {
                                  ggml_tensor* filter = input (c, in, 2, 3, 3);
                                  // Three taps reach over 2·d samples, so the output has exactly
                                  // len samples and reading begins at sample 0.
                                  ggml_tensor* signal = input (c, in, len + 2 * d, 3, 2);
                                  // One value for each of the two output channels.
                                  ggml_tensor* bias = input (c, in, 1, 2, 1);
                                  ggml_tensor* inject = input (c, in, len, 2, 2);
                                  return ggml_conv_1d_small_kern (c, filter, signal, bias, inject, true, d, len);
                              } });
        list.push_back ({ "conv one tap, longer signal", n, 1e-5,
                          [] (ggml_context* c, int len, auto& in)
                          {
                              ggml_tensor* filter = input (c, in, 2, 3, 1);
                              // Three samples more than the output needs; with one tap the kernel
                              // has to begin reading at sample 3.
                              ggml_tensor* signal = input (c, in, len + 3, 3, 2);
                              ggml_tensor* bias = input (c, in, 1, 2, 1);
                              return ggml_conv_1d_small_kern (c, filter, signal, bias, nullptr, false, 1, len);
                          } });
        for (int d : { 2, 8 })
            list.push_back ({ d == 8 ? "conv input gradient, 4-vector" : "conv input gradient", n, 1e-5,
                              [d] (ggml_context* c, int len, auto& in)
                              {
                                  // With three taps the resulting gradient is len + 2·d long:
                                  // longer than the gradient it is made from.
                                  ggml_tensor* filter = input (c, in, 2, 3, 3);
                                  ggml_tensor* gradient = input (c, in, len, 2, 2);
                                  return ggml_conv_1d_small_kern_back_input (c, filter, gradient, d);
                              } });
        // A preset at the row ends, as the residual's gradient taken into the input gradient: on the 4-vector
        // kernel, and on the scalar one with ends on and off a vector boundary.
        for (auto [d, presetLonger] : { std::pair { 3, 2 }, std::pair { 8, 4 }, std::pair { 8, 14 } })
            list.push_back ({ "conv input gradient onto a preset", n, 1e-5,
                              [d, presetLonger] (ggml_context* c, int len, auto& in)
                              {
                                  ggml_tensor* filter = input (c, in, 2, 3, 3);
                                  ggml_tensor* gradient = input (c, in, len, 2, 2);
                                  // The full gradient row is len + 2·d, so the preset is shorter
                                  // by 4, 12 and 2 in the three pairs. It is added to the last
                                  // elements of each row, and those before it start from nothing.
                                  ggml_tensor* preset = input (c, in, len + presetLonger, 3, 2);
                                  return ggml_conv_1d_small_kern_back_input_onto (c, filter, gradient, d, preset);
                              } });
        // The filter shapes reach different kernels: several taps, one tap with many channel
        // pairs, and one tap with few, which takes two passes.
        struct FilterShape
        {
            const char* name;
            int oc, ic, taps;
        };
        for (auto shape : { FilterShape { "conv filter gradient", 2, 3, 3 },
                            FilterShape { "conv filter gradient one tap, wide", 8, 5, 1 },
                            FilterShape { "conv filter gradient one tap, two stages", 2, 3, 1 } })
            list.push_back ({ shape.name, n, 1e-4,
                              [shape] (ggml_context* c, int len, auto& in)
                              {
                                  // At a dilation of 2 the taps need len + 2 · (taps - 1) samples.
                                  // The one extra sample makes the reading start at 1, so a lost
                                  // offset would show.
                                  ggml_tensor* signal = input (c, in, len + 2 * (shape.taps - 1) + 1, shape.ic, 2);
                                  ggml_tensor* gradient = input (c, in, len, shape.oc, 2);
                                  return ggml_conv_1d_small_kern_back_filter (c, signal, gradient, shape.taps, 2);
                              } });
        // Every output sums a channel over the whole row and the batch, up to 2 · 4097 values,
        // hence the wider tolerance.
        list.push_back ({ "conv bias gradient", n, 1e-4, [] (ggml_context* c, int len, auto& in) {
                             return ggml_conv_1d_small_kern_back_bias (c, input (c, in, len, 3, 2));
                         } });
    }
    // The CPU back end looks silu up in a table indexed by the half-float input.
    list.push_back ({ "silu", 13, 2e-3, [] (ggml_context* c, int len, auto& in) {
                         return ggml_unary (c, input (c, in, len, 1, 1), GGML_UNARY_OP_SILU);
                     } });
    return list;
}

// Every element of the destination, padding included, agrees with the CPU back end; NaN placed in the inputs'
// row padding never reaches a real element.
TEST (GgmlWgpu, KernelsAgreeWithTheCpuBackEnd)
{
    ASSERT_NE (sharedBackend(), nullptr);
    for (const auto& c : cases())
    {
        SCOPED_TRACE (std::string (c.name) + " row " + std::to_string (c.rowLength));
        // A new object for each case starts from an empty graph and the beginning of the shared
        // block.
        Differential d;
        std::vector<ggml_tensor*> inputs;
        ggml_tensor* result = c.build (d.ctx, c.rowLength, inputs);
        const auto results = d.run (result, inputs);
        // A fatal failure inside the helper ends the helper, not this loop, so the remaining cases
        // still run.
        expectAgreement (result, results[0].first, results[0].second, c.tolerance);
    }
}

/** A graph built twice from the same seeded values: in F32 for the CPU back end and in packed halves for the device. */
struct HalfCase
{
    const char* name;
    int rowLength;
    // Called once with each type. Both calls list their inputs in the same order, which lets the
    // test pair them by index.
    std::function<ggml_tensor*(ggml_context*, ggml_type, int, std::vector<ggml_tensor*>&)> build;
};

// The counterpart of input for a tensor of a chosen type.
ggml_tensor* typed (ggml_context* ctx, std::vector<ggml_tensor*>& inputs, ggml_type type, int64_t ne0, int64_t ne1,
                    int64_t ne2)
{
    ggml_tensor* t = ggml_new_tensor_3d (ctx, type, ne0, ne1, ne2);
    inputs.push_back (t);
    return t;
}

// Lists the packed-half comparisons. There is no tolerance per case: the test applies one that
// fits the rounding of a half.
std::vector<HalfCase> halfCases()
{
    std::vector<HalfCase> list;
    for (int n : { 5, 13, 4097 })
    {
        // Here one value per row is repeated along the row, where the F32 list repeats a whole
        // row.
        list.push_back ({ "add broadcast", n, [] (ggml_context* c, ggml_type ty, int len, auto& in) {
                             return ggml_add (c, typed (c, in, ty, len, 3, 2), typed (c, in, ty, 1, 3, 1));
                         } });
        list.push_back ({ "add_and_trim", n, [] (ggml_context* c, ggml_type ty, int len, auto& in) {
                             return ggml_add_and_trim (c, typed (c, in, ty, len + 7, 3, 2),
                                                       typed (c, in, ty, len + 2, 3, 2), len);
                         } });
        list.push_back ({ "sub", n, [] (ggml_context* c, ggml_type ty, int len, auto& in) {
                             return ggml_sub (c, typed (c, in, ty, len, 3, 2), typed (c, in, ty, len, 3, 2));
                         } });
        list.push_back ({ "mul", n, [] (ggml_context* c, ggml_type ty, int len, auto& in) {
                             return ggml_mul (c, typed (c, in, ty, len, 3, 2), typed (c, in, ty, len, 3, 2));
                         } });
        list.push_back ({ "sqr", n, [] (ggml_context* c, ggml_type ty, int len, auto& in) {
                             return ggml_sqr (c, typed (c, in, ty, len, 3, 2));
                         } });
        list.push_back ({ "sum", n, [] (ggml_context* c, ggml_type ty, int len, auto& in) {
                             return ggml_sum (c, typed (c, in, ty, len, 3, 2));
                         } });
        list.push_back ({ "repeat", n,
                          [] (ggml_context* c, ggml_type ty, int len, auto& in)
                          {
                              ggml_tensor* shape = ggml_new_tensor_3d (c, ty, len, 4, 2);
                              return ggml_repeat (c, typed (c, in, ty, len, 1, 1), shape);
                          } });
        list.push_back ({ "scale", n, [] (ggml_context* c, ggml_type ty, int len, auto& in) {
                             return ggml_scale_impl (c, typed (c, in, ty, len, 3, 2), typed (c, in, ty, 1, 1, 1),
                                                     false);
                         } });
        list.push_back ({ "add_and_tanh_back", n, [] (ggml_context* c, ggml_type ty, int len, auto& in) {
                             return ggml_add_and_tanh_back (c, typed (c, in, ty, len, 3, 2),
                                                            typed (c, in, ty, len, 3, 2));
                         } });
        // With the last argument false the elements around b keep the values of a and are not
        // cleared.
        list.push_back ({ "acc", n,
                          [] (ggml_context* c, ggml_type ty, int len, auto& in)
                          {
                              ggml_tensor* a = typed (c, in, ty, len + 8, 3, 2);
                              ggml_tensor* b = typed (c, in, ty, len, 3, 2);
                              // Four elements in either type: 8 bytes for halves and 16 for
                              // floats. A fixed byte count would put the two results in different
                              // places.
                              return ggml_acc (c, a, b, a->nb[1], a->nb[2], a->nb[3], 4 * ggml_type_size (ty), false);
                          } });
        // Two halves share a 32-bit word, so an odd distance between taps changes which half of
        // the word is read and an even one does not.
        for (int d : { 2, 3 })
            list.push_back ({ "conv bias inject tanh", n,
                              [d] (ggml_context* c, ggml_type ty, int len, auto& in)
                              {
                                  ggml_tensor* filter = typed (c, in, ty, 2, 3, 3);
                                  // One sample longer than three taps need, so reading starts at
                                  // sample 1, the second half of a word.
                                  ggml_tensor* signal = typed (c, in, ty, len + 2 * d + 1, 3, 2);
                                  ggml_tensor* bias = typed (c, in, ty, 1, 2, 1);
                                  ggml_tensor* inject = typed (c, in, ty, len, 2, 2);
                                  return ggml_conv_1d_small_kern (c, filter, signal, bias, inject, true, d, len);
                              } });
        list.push_back ({ "conv input gradient", n,
                          [] (ggml_context* c, ggml_type ty, int len, auto& in)
                          {
                              ggml_tensor* filter = typed (c, in, ty, 2, 3, 3);
                              ggml_tensor* gradient = typed (c, in, ty, len, 2, 2);
                              return ggml_conv_1d_small_kern_back_input (c, filter, gradient, 2);
                          } });
        list.push_back ({ "conv input gradient onto a preset", n,
                          [] (ggml_context* c, ggml_type ty, int len, auto& in)
                          {
                              ggml_tensor* filter = typed (c, in, ty, 2, 3, 3);
                              ggml_tensor* gradient = typed (c, in, ty, len, 2, 2);
                              // The gradient row is len + 4, so the preset is added from element 4
                              // to the end of the row.
                              ggml_tensor* preset = typed (c, in, ty, len, 3, 2);
                              return ggml_conv_1d_small_kern_back_input_onto (c, filter, gradient, 2, preset);
                          } });
        list.push_back ({ "conv filter gradient", n,
                          [] (ggml_context* c, ggml_type ty, int len, auto& in)
                          {
                              // Exactly (3 - 1) · 2 samples longer than the gradient, so no offset
                              // is involved.
                              ggml_tensor* signal = typed (c, in, ty, len + 4, 3, 2);
                              ggml_tensor* gradient = typed (c, in, ty, len, 3, 2);
                              return ggml_conv_1d_small_kern_back_filter (c, signal, gradient, 3, 2);
                          } });
        list.push_back ({ "conv bias gradient", n, [] (ggml_context* c, ggml_type ty, int len, auto& in) {
                             return ggml_conv_1d_small_kern_back_bias (c, typed (c, in, ty, len, 3, 2));
                         } });
    }
    return list;
}

// The packed-half kernels compute in 32-bit floats and round once on the way out: they agree with the F32 kernels of
// the CPU back end on the same half-rounded inputs within half precision (2^-10 relative, plus the sums' spread).
TEST (GgmlWgpu, PackedHalfKernelsAgreeWithTheCpuBackEnd)
{
    ggml_backend* backend = sharedBackend();
    ASSERT_NE (backend, nullptr);
    for (const auto& c : halfCases())
    {
        SCOPED_TRACE (std::string (c.name) + " row " + std::to_string (c.rowLength));
        Differential d;
        std::vector<ggml_tensor*> cpuInputs, gpuInputs;
        // Both versions live in one context and one block, but in separate graphs, as each must
        // run on its own back end.
        ggml_tensor* cpuResult = c.build (d.ctx, GGML_TYPE_F32, c.rowLength, cpuInputs);
        ggml_tensor* gpuResult = c.build (d.ctx, GGML_TYPE_F16, c.rowLength, gpuInputs);
        auto gpuGraph = newGraph();
        ggml_build_forward_expand (d.graph.get(), cpuResult);
        ggml_build_forward_expand (gpuGraph.get(), gpuResult);
        for (auto* g : { d.graph.get(), gpuGraph.get() })
        {
            for (int i = 0; i < g->n_leafs; ++i)
                d.place (g->leafs[i]);
            for (int i = 0; i < g->n_nodes; ++i)
                d.place (g->nodes[i]);
        }
        // Checked before any value is written, with both graphs placed.
        ASSERT_LE (d.used, arenaSize);
        for (size_t i = 0; i < gpuInputs.size(); ++i)
        {
            // Halves are summed with their row padding, which therefore holds zeros.
            std::memset (gpuInputs[i]->data, 0, ggml_nbytes (gpuInputs[i]));
            // The same seed on both sides gives the same sequence; storing it in the F16 tensor
            // rounds it to halves.
            fillRandom (gpuInputs[i], 99u + static_cast<uint32_t> (i));
            fillRandom (cpuInputs[i], 99u + static_cast<uint32_t> (i));
            auto* values = static_cast<float*> (cpuInputs[i]->data);
            // Rounds the F32 inputs through half precision as well. Both sides then start from
            // equal values, and what is measured is the error of the kernels and not that of the
            // inputs.
            for (size_t e = 0; e < ggml_nbytes (cpuInputs[i]) / sizeof (float); ++e)
                values[e] = ggml_fp16_to_fp32 (ggml_fp32_to_fp16 (values[e]));
            backend->iface.upload_tensor (backend, gpuInputs[i]);
        }
        computeGraph (d.graph.get(), 1);
        backend->iface.graph_compute (backend, gpuGraph.get());
        // Host memory may hold anything here, so it is cleared before the download.
        std::memset (gpuResult->data, 0, ggml_nbytes (gpuResult));
        backend->iface.download_tensor (backend, gpuResult);
        // The two results have different row strides, so they are read through element
        // coordinates. This also leaves out the padding.
        for (int i2 = 0; i2 < cpuResult->ne[2]; ++i2)
            for (int i1 = 0; i1 < cpuResult->ne[1]; ++i1)
                for (int i0 = 0; i0 < cpuResult->ne[0]; ++i0)
                {
                    const double expected = ggml_get_f32_nd (cpuResult, i0, i1, i2, 0);
                    const double actual = ggml_get_f32_nd (gpuResult, i0, i1, i2, 0);
                    // About twice 2^-10, relative above a magnitude of 1 and absolute below it.
                    ASSERT_NEAR (actual, expected, 2e-3 * std::max (1.0, std::abs (expected)))
                        << "at (" << i0 << ", " << i1 << ", " << i2 << ")";
                }
    }
}

// The packed-half Adam step updates the F32 master copy and both moments as the F32 step does, and stores the
// parameter rounded to halves.
TEST (GgmlWgpu, PackedHalfAdamStepKeepsAnF32Master)
{
    ggml_backend* backend = sharedBackend();
    ASSERT_NE (backend, nullptr);
    Differential d;
    // The first list feeds the CPU step; the second is uploaded to the device.
    std::vector<ggml_tensor*> reference, device;
    auto f32 = [&] (std::vector<ggml_tensor*>& list) { return typed (d.ctx, list, GGML_TYPE_F32, 13, 3, 1); };
    ggml_tensor* x = f32 (reference);
    ggml_tensor* g = f32 (reference);
    ggml_tensor* m = f32 (reference);
    ggml_tensor* v = f32 (reference);
    ggml_tensor* xh = typed (d.ctx, device, GGML_TYPE_F16, 13, 3, 1);
    ggml_tensor* gh = typed (d.ctx, device, GGML_TYPE_F16, 13, 3, 1);
    ggml_tensor* mh = f32 (device);
    ggml_tensor* vh = f32 (device);
    // A fifth source that just the packed-half step has: the parameter in full precision.
    ggml_tensor* master = f32 (device);
    // The third word is 0.004 / (1 - 0.9) and the fourth 1 / (1 - 0.999), the factors of a first
    // step.
    const float words[6] = { 0.9f, 0.999f, 0.04f, 1000.0f, 1e-8f, 1.0f };
    // Builds a step node by hand. The sources go in as parameter, gradient, first moment, second
    // moment and, for halves, the master copy. The result has the parameter's type and gets memory
    // of its own, so the step does not write over the parameter here.
    auto adam = [&] (ggml_tensor* param, std::initializer_list<ggml_tensor*> sources)
    {
        ggml_tensor* step = ggml_new_tensor_3d (d.ctx, param->type, 13, 3, 1);
        step->op = GGML_OP_SPECIAL_ADAM_STEP;
        int k = 0;
        for (ggml_tensor* src : sources)
            step->src[k++] = src;
        std::memcpy (step->op_params, words, sizeof words);
        d.place (step);
        return step;
    };
    // Filling needs addresses, so every source is placed first.
    for (auto* t : { x, g, m, v, xh, gh, mh, vh, master })
        d.place (t);
    ggml_tensor* cpuStep = adam (x, { x, g, m, v });
    ggml_tensor* gpuStep = adam (xh, { xh, gh, mh, vh, master });
    // Same values on both sides: the parameter and gradient rounded to halves, second moments not negative.
    const std::pair<ggml_tensor*, ggml_tensor*> pairs[] = { { x, master }, { g, gh }, { m, mh }, { v, vh } };
    uint32_t seed = 5;
    for (const auto& [a, b] : pairs)
    {
        fillRandom (a, seed++);
        for (int i1 = 0; i1 < 3; ++i1)
            for (int i0 = 0; i0 < 13; ++i0)
            {
                float value = ggml_get_f32_nd (a, i0, i1, 0, 0);
                // The second moment goes under a square root, so its sign is removed. The others
                // are rounded to halves, which for the gradient is needed to match gh exactly.
                value = a == v ? std::abs (value) : ggml_fp16_to_fp32 (ggml_fp32_to_fp16 (value));
                ggml_set_f32_nd (a, i0, i1, 0, 0, value);
                ggml_set_f32_nd (b, i0, i1, 0, 0, value);
            }
    }
    for (auto* t : device)
        backend->iface.upload_tensor (backend, t);
    // The two steps stand in the same context but in separate graphs, so each back end computes
    // just its own.
    auto cpuGraph = newGraph();
    ggml_build_forward_expand (cpuGraph.get(), cpuStep);
    computeGraph (cpuGraph.get(), 1);
    auto gpuGraph = newGraph();
    ggml_build_forward_expand (gpuGraph.get(), gpuStep);
    backend->iface.graph_compute (backend, gpuGraph.get());
    // The step writes all four of these on the device; host memory does not show it until they are
    // fetched.
    for (auto* t : { gpuStep, mh, vh, master })
        backend->iface.download_tensor (backend, t);
    for (int i1 = 0; i1 < 3; ++i1)
        for (int i0 = 0; i0 < 13; ++i0)
        {
            const double expected = ggml_get_f32_nd (cpuStep, i0, i1, 0, 0);
            // The master copy keeps float precision and gets a tight bound, while the stored
            // parameter below it has been rounded to a half and is allowed 2e-3.
            EXPECT_NEAR (ggml_get_f32_nd (master, i0, i1, 0, 0), expected, 1e-5);
            EXPECT_NEAR (ggml_get_f32_nd (gpuStep, i0, i1, 0, 0), expected, 2e-3 * std::max (1.0, std::abs (expected)));
            // The CPU step updates m and v in place, so by now they hold its new moments.
            EXPECT_NEAR (ggml_get_f32_nd (mh, i0, i1, 0, 0), ggml_get_f32_nd (m, i0, i1, 0, 0), 1e-6);
            EXPECT_NEAR (ggml_get_f32_nd (vh, i0, i1, 0, 0), ggml_get_f32_nd (v, i0, i1, 0, 0), 1e-6);
        }
}

// Only SCALE and the Adam step may write over their source 0; any other aliasing of a source and the destination
// stops the engine.
TEST (GgmlWgpuDeathTest, AliasingOutsideTheInPlaceOpsStops)
{
    // In this style the child process starts the program afresh and does not continue a copy of a
    // process whose device threads are gone.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // Everything, the device included, is set up inside the statement, so the child builds what it
    // needs. The leaves are placed as usual, but the sum is given the address of its first source,
    // and ADD is not among the operations allowed to do that. The expected text is the failed
    // condition itself.
    EXPECT_DEATH (
        {
            ggml_backend* backend = sharedBackend();
            Differential d;
            std::vector<ggml_tensor*> inputs;
            ggml_tensor* a = input (d.ctx, inputs, 13, 3, 1);
            ggml_tensor* sum = ggml_add (d.ctx, a, input (d.ctx, inputs, 13, 3, 1));
            ggml_build_forward_expand (d.graph.get(), sum);
            for (int i = 0; i < d.graph->n_leafs; ++i)
                d.place (d.graph->leafs[i]);
            sum->data = a->data;
            backend->iface.graph_compute (backend, d.graph.get());
        },
        kestrune::test::assertReport ("src_idx == 0 && is_op_inplace_which_src == -1 && (dst->op == GGML_OP_SCALE || "
                                      "dst->op == GGML_OP_SPECIAL_ADAM_STEP)"));
}

// The Adam step moves the parameter and writes both moments back, as the CPU back end does.
TEST (GgmlWgpu, AdamStepAgreesWithTheCpuBackEnd)
{
    ASSERT_NE (sharedBackend(), nullptr);
    Differential d;
    std::vector<ggml_tensor*> inputs;
    ggml_tensor* x = input (d.ctx, inputs, 13, 3, 1);
    ggml_tensor* g = input (d.ctx, inputs, 13, 3, 1);
    ggml_tensor* m = input (d.ctx, inputs, 13, 3, 1);
    ggml_tensor* v = input (d.ctx, inputs, 13, 3, 1);
    // A result tensor apart from x, so the new parameter is compared here and x is left out of the
    // comparison.
    ggml_tensor* step = ggml_new_tensor_3d (d.ctx, GGML_TYPE_F32, 13, 3, 1);
    step->op = GGML_OP_SPECIAL_ADAM_STEP;
    step->src[0] = x;
    step->src[1] = g;
    step->src[2] = m;
    step->src[3] = v;
    // The same six words as in the packed-half test, laid out as the kernel expects them in
    // op_params.
    const float words[6] = { 0.9f, 0.999f, 0.04f, 1000.0f, 1e-8f, 1.0f };
    std::memcpy (step->op_params, words, sizeof words);
    // The moments are compared along with the result because the step writes them back into its
    // own sources.
    const auto results = d.run (step, inputs, { step, m, v },
                                [&]
                                {
                                    // A second moment is never negative.
                                    auto* values = static_cast<float*> (v->data);
                                    // Rows of 13 are padded to 16, so the 39 elements and 3 · 3
                                    // padding floats cover all 48. The absolute value of NaN is
                                    // still NaN, so the padding keeps its marks.
                                    for (int64_t i = 0; i < ggml_nelements (v) + 3 * 3; ++i)
                                        values[i] = std::abs (values[i]);
                                });
    const char* names[] = { "parameter", "first moment", "second moment" };
    // In the same order as the list given to run, so that one index picks the name, the tensor and
    // its pair of copies.
    const ggml_tensor* tensors[] = { step, m, v };
    for (int k = 0; k < 3; ++k)
    {
        SCOPED_TRACE (names[k]);
        expectAgreement (tensors[k], results[k].first, results[k].second, 1e-5);
    }
}
} // namespace
