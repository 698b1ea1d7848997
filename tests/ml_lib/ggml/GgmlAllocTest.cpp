/*
 * Tests the ggml tensor allocator and the CPU backend that supplies its real buffers. The
 * fixture's context holds only tensor headers, so a tensor's data stays null until an allocator
 * places it, either in a buffer or, when measuring, at fictitious addresses that may be compared
 * but not read. The tests drive the free list by hand, then lay out pairs of graphs, and finally
 * call the backend through its function table. Each test releases its own allocators, buffers and
 * backends, in that order.
 */
#include "GgmlTestSupport.h"

#include "ggml/ggml-alloc.h"
#include "ggml/ggml-backend.h"

#include <cstring>

namespace kestrune::test
{
namespace
{
class GgmlAllocTest : public ::testing::Test
{
protected:
    GgmlAllocTest()
    {
        // In this style GoogleTest starts the program anew for a death check and runs the test
        // again up to the dying statement, so the code before it must behave the same on a second
        // run.
        GTEST_FLAG_SET (death_test_style, "threadsafe");
    }

    ~GgmlAllocTest() override
    {
        ggml_free (ctx);
    }

    /** An f32 vector of the given byte size (a multiple of 16, so no row padding). */
    ggml_tensor* bytes (size_t n)
    {
        return ggml_new_tensor_1d (ctx, GGML_TYPE_F32, static_cast<int64_t> (n / 4));
    }

    static size_t offsetOf (const ggml_allocr* alloc, const ggml_tensor* t)
    {
        return static_cast<size_t> (static_cast<char*> (t->data) - static_cast<char*> (alloc->data));
    }

    /** Measuring, alignment 32: free blocks [0, 64), [96, 160), [192, 320) and the open end from 352. */
    ggml_allocr* fragmented()
    {
        // Expects held to be empty: tensors left from an earlier call would be placed twice and
        // shift the indices used below. The caller frees the returned allocator.
        ggml_allocr* alloc = ggml_allocr_new_measure (32);
        // All sizes are multiples of 32, so the tensors start at 0, 64, 96, 160, 192 and 320
        // without gaps. The 32-byte ones stay live and keep the holes from merging.
        const size_t sizes[] = { 64, 32, 64, 32, 128, 32 };
        for (size_t size : sizes)
            held.push_back (bytes (size));
        for (ggml_tensor* t : held)
            ggml_allocr_alloc (alloc, t);
        for (int i : { 0, 2, 4 })
            ggml_allocr_free_tensor (alloc, held[static_cast<size_t> (i)]);
        return alloc;
    }

    // The last argument is true: tensors get a header but no memory, because the allocator insists
    // on a null data pointer.
    ggml_context* ctx = ggml_init (1u << 20, nullptr, true);
    // Tensors of fragmented() in address order: held[1] is [64, 96), held[5] is [320, 352). The
    // context owns them.
    std::vector<ggml_tensor*> held;
};

TEST_F (GgmlAllocTest, BestFitTieAndLastBlockCases)
{
    struct Case
    {
        size_t request;
        size_t offset;
        // An exact fit removes one of the four blocks, a partial fit only shrinks it: 96 bytes out
        // of [192, 320) leave [288, 320), so the count stays 4.
        int freeBlocksAfter;
        const char* why;
    };
    const Case cases[] = {
        { 64, 96, 3, "two blocks of 64 fit exactly: the later one, removed from the list" },
        { 40, 96, 3, "rounded up to the alignment: 64, the later equal block again" },
        { 96, 192, 4, "only the 128-byte block fits among the inner ones, though the open end fits too" },
        { 128, 192, 3, "exact fit removes the block" },
        { 160, 352, 4, "nothing inside fits: the open end" },
    };
    for (const Case& c : cases)
    {
        ggml_allocr* alloc = fragmented();
        ASSERT_EQ (alloc->n_free_blocks, 4);
        // Meets the precondition of bytes(): 40 becomes 48 here, which the allocator then rounds
        // to 64.
        ggml_tensor* t = bytes ((c.request + 15) / 16 * 16);
        ggml_allocr_alloc (alloc, t);
        EXPECT_EQ (offsetOf (alloc, t), c.offset) << c.why;
        EXPECT_EQ (alloc->n_free_blocks, c.freeBlocksAfter) << c.why;
        EXPECT_EQ (t->buffer, alloc->buffer);
        // The high-water mark moves only when a request ends beyond the 352 bytes already reached:
        // 96 + 64 leaves it alone, 352 + 160 raises it to 512.
        EXPECT_EQ (alloc->max_size, std::max<size_t> (352, c.offset + (c.request + 31) / 32 * 32)) << c.why;
        ggml_allocr_free (alloc);
        held.clear();
    }
}

TEST_F (GgmlAllocTest, FreeingMergesNeighboursAndInsertsInAddressOrder)
{
    ggml_allocr* alloc = fragmented();
    // [64, 96) joins [0, 64) below and [96, 160) above: one block [0, 160).
    ggml_allocr_free_tensor (alloc, held[1]);
    ASSERT_EQ (alloc->n_free_blocks, 3);
    EXPECT_EQ (alloc->free_blocks[0].addr, alloc->data);
    EXPECT_EQ (alloc->free_blocks[0].size, 160u);

    // [320, 352) touches [192, 320) below and the open end above: everything from 192 on is one block.
    ggml_allocr_free_tensor (alloc, held[5]);
    ASSERT_EQ (alloc->n_free_blocks, 2);
    EXPECT_EQ (static_cast<char*> (alloc->free_blocks[1].addr) - static_cast<char*> (alloc->data), 192);

    // A tensor of another buffer is ignored.
    ggml_allocr* other = ggml_allocr_new_measure (32);
    ggml_tensor* foreign = bytes (32);
    ggml_allocr_alloc (other, foreign);
    ggml_allocr_free_tensor (alloc, foreign);
    EXPECT_EQ (alloc->n_free_blocks, 2);
    ggml_allocr_free (other);

    // A range with no free neighbour becomes a block of its own, kept in address order.
    ggml_allocr* fresh = ggml_allocr_new_measure (32);
    // These take [0, 32), [32, 64) and [64, 96). With a and c live, freeing b touches no free
    // range, and its entry goes ahead of the open end at 96.
    ggml_tensor* a = bytes (32);
    ggml_tensor* b = bytes (32);
    ggml_tensor* c = bytes (32);
    for (ggml_tensor* t : { a, b, c })
        ggml_allocr_alloc (fresh, t);
    ggml_allocr_free_tensor (fresh, b);
    ASSERT_EQ (fresh->n_free_blocks, 2);
    EXPECT_EQ (fresh->free_blocks[0].addr, b->data);
    EXPECT_EQ (fresh->free_blocks[0].size, 32u);
    ggml_allocr_free (fresh);
    ggml_allocr_free (alloc);
}

TEST_F (GgmlAllocTest, RequestLargerThanEveryBlockReportsAndStops)
{
    ggml_backend* cpu = ggml_backend_cpu_init();
    ggml_backend_buffer* buffer = cpu->iface.alloc_buffer (cpu, 512);
    ggml_allocr* alloc = ggml_allocr_new_from_buffer (buffer);
    EXPECT_EQ (alloc->alignment, 256u);
    // Takes the first 256 of the 512 bytes and leaves one free block of 256.
    ggml_allocr_alloc (alloc, bytes (256));
    // 272 bytes round up to 512. The failure happens in a child process, so alloc still has its
    // free block afterwards.
    EXPECT_DEATH (ggml_allocr_alloc (alloc, bytes (272)),
                  "ggml_allocr_alloc: not enough space in the buffer \\(needed 512, largest block available 256\\)\n"
                      + assertReport ("!\"not enough space in the buffer\""));

    // Rounded up to 256, this fills the buffer. The two reports below therefore come from checks
    // made before a block is looked for; otherwise the lack of space would be reported.
    ggml_tensor* placed = bytes (16);
    ggml_allocr_alloc (alloc, placed);
    EXPECT_DEATH (ggml_allocr_alloc (alloc, placed), assertReport ("tensor->data == NULL"));
    EXPECT_DEATH (ggml_allocr_alloc (alloc, ggml_view_tensor (ctx, bytes (16))),
                  assertReport ("!ggml_is_view(tensor)"));
    ggml_allocr_free (alloc);
    ggml_backend_buffer_free (buffer);
    cpu->iface.free (cpu);
}

TEST_F (GgmlAllocTest, GraphLayoutKeepsASourceUntilItsLastReaderInEitherGraph)
{
    ggml_allocr* fixed = ggml_allocr_new_measure (32);
    ggml_tensor* x = bytes (64);
    ggml_allocr_alloc (fixed, x);

    ggml_tensor* u = ggml_sqr (ctx, x);
    ggml_tensor* v = ggml_sqr (ctx, u);
    ggml_tensor* w = ggml_add (ctx, u, v);
    auto g0 = newGraph();
    auto g1 = newGraph();
    // g0 holds u and v, g1 holds u, v and w; the shared two must be placed only once.
    ggml_build_forward_expand (g0.get(), v);
    ggml_build_forward_expand (g1.get(), w);

    ggml_allocr* alloc = ggml_allocr_new_measure (32);
    // Both graphs go into one call so that readers are counted across the pair. Seen alone, g0 is
    // done with u after v, and w could then take offset 0.
    ggml_cgraph* const graphs[2] = { g0.get(), g1.get() };
    const size_t size = ggml_allocr_alloc_graph (alloc, graphs);

    // u is read by v in both graphs and by w in the second: it is still held when w is placed, so the three
    // results take three ranges; x belongs to another buffer and is never released here.
    EXPECT_EQ (offsetOf (alloc, u), 0u);
    EXPECT_EQ (offsetOf (alloc, v), 64u);
    EXPECT_EQ (offsetOf (alloc, w), 128u);
    // The peak extent, three ranges of 64 bytes, not what is still in use at the end.
    EXPECT_EQ (size, 192u);
    // After the layout u and v are free again, as one block below w.
    ASSERT_EQ (alloc->n_free_blocks, 2);
    EXPECT_EQ (alloc->free_blocks[0].size, 128u);
    EXPECT_EQ (offsetOf (fixed, x), 0u);
    ggml_allocr_free (alloc);
    ggml_allocr_free (fixed);
}

TEST_F (GgmlAllocTest, AdamStateIsZeroedAndTheMasterCopyFilledOnlyWhenReal)
{
    for (const bool measure : { true, false })
    {
        ggml_backend* cpu = ggml_backend_cpu_init();
        ggml_backend_buffer* buffer = cpu->iface.alloc_buffer (cpu, 4096);
        // Bytes of 0xff make an f32 a NaN, so zeros read back later must have been written during
        // the layout.
        std::memset (ggml_backend_buffer_get_base (buffer), 0xff, 4096);
        ggml_allocr* alloc = measure ? ggml_allocr_new_measure (256) : ggml_allocr_new_from_buffer (buffer);

        ggml_tensor* p = ggml_new_tensor_1d (ctx, GGML_TYPE_F16, 5);
        ggml_set_param (ctx, p);
        ggml_allocr_alloc (alloc, p);
        // Written before the layout, which copies them, and only to real memory. Multiples of 0.25
        // up to 1.25 are exact in f16, so the copy can be compared for equality.
        if (! measure)
            for (int i = 0; i < 5; ++i)
                ggml_set_f32_nd (p, i, 0, 0, 0, 0.25f * static_cast<float> (i + 1));

        auto g0 = newGraph();
        auto g1 = newGraph();
        ggml_build_forward_expand (g0.get(), ggml_sqr (ctx, p));
        addAdamStepNodes (ctx, g0.get());
        // The step for the single parameter is the last node added; the assertion guards the
        // source indices used below.
        ggml_tensor* adam = g0->nodes[g0->n_nodes - 1];
        ASSERT_EQ (adam->op, GGML_OP_SPECIAL_ADAM_STEP);
        ggml_cgraph* const graphs[2] = { g0.get(), g1.get() };
        ggml_allocr_alloc_graph (alloc, graphs); // measuring: the fictitious addresses must never be written

        for (int s = 2; s <= 4; ++s)
            EXPECT_NE (adam->src[s]->data, nullptr);
        EXPECT_EQ (adam->data, p->data);
        if (! measure)
            for (int i = 0; i < 5; ++i)
            {
                // Sources 2 and 3 start at zero, source 4 as a copy of p: index 2 holds 0.25 * 3 =
                // 0.75.
                EXPECT_EQ (at (adam->src[2], i), 0.0);
                EXPECT_EQ (at (adam->src[3], i), 0.0);
                EXPECT_EQ (at (adam->src[4], i), 0.25 * (i + 1));
            }
        ggml_allocr_free (alloc);
        ggml_backend_buffer_free (buffer);
        cpu->iface.free (cpu);
    }
}

TEST_F (GgmlAllocTest, CpuBackEndBoundsAlignmentAndWorkBuffer)
{
    ggml_backend* cpu = ggml_backend_cpu_init();
    EXPECT_STREQ (cpu->iface.get_name (cpu), "CPU");
    EXPECT_EQ (cpu->iface.get_alignment (cpu), 256u);
    EXPECT_TRUE (cpu->iface.add_buffer (cpu, "mBuffNet", nullptr, 0, 0));

    ggml_backend_buffer* buffer = cpu->iface.alloc_buffer (cpu, 1000);
    EXPECT_EQ (buffer->size, 1000u);
    EXPECT_EQ (buffer->backend, cpu);
    // The context is the raw block, and the base is the next multiple of 256: a block 16 bytes
    // past one gives a gap of 240, and an aligned block gives 0 thanks to the outer modulo.
    const auto block = reinterpret_cast<uintptr_t> (buffer->context);
    const auto base = reinterpret_cast<uintptr_t> (ggml_backend_buffer_get_base (buffer));
    EXPECT_EQ (base % 256, 0u);
    EXPECT_EQ (base - block, (256 - block % 256) % 256);

    ggml_allocr* alloc = ggml_allocr_new_from_buffer (buffer);
    ggml_tensor* t = bytes (32);
    ggml_allocr_alloc (alloc, t);
    const float values[8] = { 1, 2, 3, 4, 5, 6, 7, 8 };
    ggml_backend_tensor_set (t, values, 0, 32);
    float back[8] = {};
    ggml_backend_tensor_get (t, back, 0, 32);
    EXPECT_EQ (std::memcmp (values, back, 32), 0);
    cpu->iface.read_back_buffer (cpu, "mBuffNet");
    EXPECT_EQ (at (t, 7), 8.0);

    // 0 bytes at the end pass; one byte more is out of bounds, and bounds are tested before memory.
    cpu->iface.set_tensor_async (cpu, t, values, 32, 0);
    EXPECT_DEATH (cpu->iface.set_tensor_async (cpu, t, values, 32, 1),
                  assertReport ("offset + size <= ggml_nbytes(tensor) && \"tensor write out of bounds\""));
    EXPECT_DEATH (cpu->iface.get_tensor_async (cpu, t, back, 31, 2),
                  assertReport ("offset + size <= ggml_nbytes(tensor) && \"tensor read out of bounds\""));
    ggml_tensor* unplaced = bytes (32);
    // 0 + 4 is within bounds, so the null data is reported; the read of 40 bytes below fails on
    // its bounds first.
    EXPECT_DEATH (cpu->iface.set_tensor_async (cpu, unplaced, values, 0, 4),
                  assertReport ("tensor->data != NULL && \"tensor not allocated\""));
    EXPECT_DEATH (cpu->iface.get_tensor_async (cpu, unplaced, back, 0, 40),
                  assertReport ("offset + size <= ggml_nbytes(tensor) && \"tensor read out of bounds\""));

    // The work buffer only grows: a graph that needs less keeps the larger one.
    auto* context = static_cast<ggml_backend_cpu_context*> (cpu->context);
    // Unlike ctx, this context gives tensors memory of their own, so the graphs below can be
    // computed without an allocator.
    ggml_context* data = ggml_init (1u << 20, nullptr, false);
    ggml_tensor* big = ggml_new_tensor_2d (data, GGML_TYPE_F32, 64, 64);
    fillRandom (big, 1);
    // A quantised addition needs a scratch row per thread.
    ggml_tensor* q8 = ggml_new_tensor_1d (data, GGML_TYPE_Q8_0, 64);
    std::memset (q8->data, 0, ggml_nbytes (q8));
    ggml_tensor* sum = ggml_add (data, q8, ggml_new_tensor_1d (data, GGML_TYPE_F32, 64));
    auto small = newGraph();
    ggml_build_forward_expand (small.get(), sum);
    // The thread count must match the one the backend computes with, because the scratch size
    // depends on it.
    const size_t need = ggml_graph_plan (small.get(), 4).work_size;
    ASSERT_GT (need, 0u);
    cpu->iface.graph_compute (cpu, small.get());
    EXPECT_EQ (context->work_size, need);
    void* const work = context->work_data;
    auto smaller = newGraph();
    ggml_build_forward_expand (smaller.get(), ggml_sqr (data, big));
    cpu->iface.graph_compute (cpu, smaller.get());
    EXPECT_EQ (context->work_size, need);
    EXPECT_EQ (context->work_data, work);
    ggml_free (data);

    ggml_allocr_free (alloc);
    ggml_backend_buffer_free (buffer);
    cpu->iface.free (cpu);
}
} // namespace
} // namespace kestrune::test
