/*
 * Pins down the foundations that the ggml kernels rest on: type sizes and strides, half-precision
 * conversion, contexts and their memory pool, views, element access, names, shape predicates,
 * block quantisation and assertion reports. Tests that need just a working context take it from
 * the shared fixture, while those about contexts make and free their own. Expected values are
 * mostly exact, as other code depends on these layouts to the byte. Broken preconditions are
 * tested as death tests, which match the text of the report.
 */
#include "GgmlTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>

using kestrune::test::assertReport;
using kestrune::test::GgmlContextTest;

namespace
{
// Copying the bytes gives a float with exactly this bit pattern, which is needed to build
// particular NaNs; a numeric conversion would produce the integer's value instead.
float bitsToFloat (uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}

using GgmlTensorTest = GgmlContextTest;

TEST_F (GgmlTensorTest, TypeTableAndPaddedRowStrides)
{
    struct Case
    {
        ggml_type type;
        const char* name;
        // Elements in one block: 1 for the plain types and 32 for the quantised ones. The size
        // that follows is in bytes for one block, not for one element.
        int blck;
        size_t size;
        bool quantised;
        int64_t ne0;
        // Bytes from one row to the next for ne0 elements. Plain types are padded, so five floats
        // take 32 bytes instead of 20; quantised rows are just their blocks, so 64 elements of
        // Q4_0 take 2 * 18 = 36.
        size_t rowBytes;
    };
    const Case cases[] = {
        { GGML_TYPE_F32, "f32", 1, 4, false, 5, 32 },     { GGML_TYPE_F32, "f32", 1, 4, false, 8, 32 },
        { GGML_TYPE_F16, "f16", 1, 2, false, 1, 16 },     { GGML_TYPE_F16, "f16", 1, 2, false, 9, 32 },
        { GGML_TYPE_I8, "i8", 1, 1, false, 5, 8 },        { GGML_TYPE_I16, "i16", 1, 2, false, 5, 16 },
        { GGML_TYPE_I32, "i32", 1, 4, false, 3, 16 },     { GGML_TYPE_Q4_0, "q4_0", 32, 18, true, 64, 36 },
        { GGML_TYPE_Q4_1, "q4_1", 32, 20, true, 32, 20 }, { GGML_TYPE_Q5_0, "q5_0", 32, 22, true, 32, 22 },
        { GGML_TYPE_Q5_1, "q5_1", 32, 24, true, 32, 24 }, { GGML_TYPE_Q8_0, "q8_0", 32, 34, true, 64, 68 },
        { GGML_TYPE_Q8_1, "q8_1", 32, 40, true, 32, 40 },
    };

    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.name);
        EXPECT_STREQ (ggml_type_name (c.type), c.name);
        EXPECT_EQ (ggml_blck_size (c.type), c.blck);
        EXPECT_EQ (ggml_type_size (c.type), c.size);
        EXPECT_EQ (ggml_is_quantized (c.type), c.quantised);

        ggml_tensor* t = ggml_new_tensor_3d (ctx, c.type, c.ne0, 3, 2);
        EXPECT_EQ (t->nb[0], c.size);
        EXPECT_EQ (t->nb[1], c.rowBytes);
        // The tensor has 3 rows in a plane and 2 planes, so the higher strides are 3 and 6 padded
        // rows. Padding therefore counts as contiguous.
        EXPECT_EQ (t->nb[2], c.rowBytes * 3);
        EXPECT_EQ (t->nb[3], c.rowBytes * 6);
        EXPECT_TRUE (ggml_is_contiguous (t));
        EXPECT_EQ (reinterpret_cast<uintptr_t> (t->data) % 16, 0u);
    }

    // These type numbers have no type behind them, and their table entries must read as size zero.
    for (int empty : { 4, 5, 10, 11, 12, 13, 14, 15 })
        EXPECT_EQ (ggml_type_size (static_cast<ggml_type> (empty)), 0u);

    // Q8_1 serves here as the second operand of products, so it has neither a conversion back to
    // floats nor a product of its own. Callers must check for null before using either.
    const ggml_type_traits_t q8_1 = ggml_internal_get_type_traits (GGML_TYPE_Q8_1);
    EXPECT_EQ (q8_1.to_float, nullptr);
    EXPECT_EQ (q8_1.vec_dot, nullptr);
    EXPECT_EQ (ggml_internal_get_type_traits (GGML_TYPE_Q4_0).vec_dot_type, GGML_TYPE_Q8_0);
    EXPECT_EQ (ggml_internal_get_type_traits (GGML_TYPE_Q5_1).vec_dot_type, GGML_TYPE_Q8_1);
}

TEST_F (GgmlTensorTest, SizesCountThePaddingOfTheLastRow)
{
    ggml_tensor* t = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 5, 3);
    // Five floats are padded to 32 bytes, and the last row keeps its padding: 3 * 32 = 96 bytes,
    // although only 15 elements are counted.
    EXPECT_EQ (ggml_nbytes (t), 96u);
    EXPECT_EQ (ggml_nelements (t), 15);
    EXPECT_EQ (ggml_nrows (t), 3);
    EXPECT_EQ (t->n_dims, 2);
    EXPECT_EQ (t->ne[2], 1);
    EXPECT_EQ (t->ne[3], 1);
    EXPECT_EQ (t->op, GGML_OP_NONE);
    EXPECT_STREQ (t->name, "");
}

TEST (GgmlHalfFloat, ConversionsAtTheEdges)
{
    ggml_context* ctx = ggml_init (1024, nullptr, true); // fills the tables
    ASSERT_NE (ctx, nullptr);

    struct Case
    {
        float value;
        ggml_fp16_t half;
    };
    // Conversion rounds to the nearest half, with ties going to the even bit pattern. Near the top
    // the step is 32, so 65504 + 16 = 65520 is exactly halfway and becomes infinity, while 65519
    // still rounds down.
    const Case cases[] = {
        { 0.0f, 0x0000 },
        { -0.0f, 0x8000 },
        { 1.0f, 0x3c00 },
        { -2.0f, 0xc000 },
        { 65504.0f, 0x7bff },                      // largest finite
        { 65519.0f, 0x7bff },                      // below the halfway point
        { 65520.0f, 0x7c00 },                      // halfway: ties to even is infinity
        { 1e9f, 0x7c00 },                          // overflow
        { -1e9f, 0xfc00 },                         //
        { std::ldexp (1.0f, -24), 0x0001 },        // smallest subnormal
        { std::ldexp (1.0f, -25), 0x0000 },        // halfway to it: even, zero
        { std::ldexp (1.5f, -25), 0x0001 },        // above halfway
        { std::ldexp (3.0f, -25), 0x0002 },        // 1.5 steps: ties to even, 2
        { std::ldexp (1.0f, -14), 0x0400 },        // smallest normal
        { std::ldexp (1023.0f, -24), 0x03ff },     // largest subnormal
        { 1.0f + std::ldexp (1.0f, -11), 0x3c00 }, // halfway between 1 and its successor: even
        { 1.0f + std::ldexp (3.0f, -11), 0x3c02 }, // halfway above an odd pattern: up
        { std::numeric_limits<float>::infinity(), 0x7c00 },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.value);
        EXPECT_EQ (ggml_fp32_to_fp16 (c.value), c.half);
    }

    // A NaN keeps its sign but loses its payload, so both a quiet and a signalling pattern end up
    // as the one quiet NaN of their sign.
    EXPECT_EQ (ggml_fp32_to_fp16 (bitsToFloat (0x7fc00001)), 0x7e00);
    EXPECT_EQ (ggml_fp32_to_fp16 (bitsToFloat (0xff800001)), 0xfe00);

    EXPECT_EQ (ggml_fp16_to_fp32 (0x0001), std::ldexp (1.0f, -24));
    EXPECT_EQ (ggml_fp16_to_fp32 (0x7bff), 65504.0f);
    EXPECT_TRUE (std::isinf (ggml_fp16_to_fp32 (0xfc00)));
    EXPECT_TRUE (std::isnan (ggml_fp16_to_fp32 (0x7e00)));

    // Every finite half survives the round trip.
    for (uint32_t h = 0; h < 0x10000; ++h)
    {
        // All exponent bits set means infinity or NaN. These are skipped because NaN payloads are
        // not kept, so such patterns would not come back unchanged.
        if ((h & 0x7c00) == 0x7c00)
            continue;
        ASSERT_EQ (ggml_fp32_to_fp16 (ggml_fp16_to_fp32 (static_cast<ggml_fp16_t> (h))), h);
    }

    // The tables are indexed by the bit pattern of a half: 0x3c00 is 1.0, so its entry is e
    // rounded to half precision.
    EXPECT_EQ (ggml_fp16_to_fp32 (ggml_table_exp_f16[0x3c00]), ggml_fp16_to_fp32 (ggml_fp32_to_fp16 (std::exp (1.0f))));
    EXPECT_EQ (ggml_table_gelu_f16[0x0000], 0x0000);
    ggml_free (ctx);
}

TEST (GgmlContexts, SixtyFourSlotsThenNone)
{
    // Contexts are claimed until ggml_init returns null. The count reaches 64 only when no other
    // context is live, so one left unfreed by an earlier test in the same process would make this
    // fail.
    std::vector<ggml_context*> claimed;
    for (ggml_context* ctx; (ctx = ggml_init (1024, nullptr, false)) != nullptr;)
        claimed.push_back (ctx);
    EXPECT_EQ (claimed.size(), 64u);

    // Freeing one context must make its slot available again, even when the table was full.
    ggml_free (claimed.back());
    claimed.back() = ggml_init (1024, nullptr, false);
    EXPECT_NE (claimed.back(), nullptr);

    for (ggml_context* ctx : claimed)
        ggml_free (ctx);

    // The address of an ordinary variable matches no context slot, so the call must return without
    // touching it.
    int notAContext = 0;
    ggml_free (reinterpret_cast<ggml_context*> (&notAContext)); // ignored
}

TEST (GgmlContexts, NoAllocLeavesDataOutButStoresConstants)
{
    ggml_context* ctx = ggml_init (4096, nullptr, true);
    ggml_tensor* t = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 100);
    EXPECT_EQ (t->data, nullptr);
    // A constant needs storage for its value even in a context that allocates no data. The setting
    // is lifted only for that one tensor, as the later check of no_alloc shows.
    ggml_tensor* two = ggml_new_f32 (ctx, 2.0f);
    ASSERT_NE (two->data, nullptr);
    EXPECT_EQ (ggml_get_f32_1d (two), 2.0f);
    EXPECT_TRUE (ctx->no_alloc);
    ggml_free (ctx);
}

TEST (GgmlContexts, PoolFillsFromTheStartWithAlignedObjects)
{
    ggml_context* ctx = ggml_init (4096, nullptr, false);
    ggml_tensor* a = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 5);
    ggml_tensor* b = ggml_new_tensor_1d (ctx, GGML_TYPE_I8, 1);
    EXPECT_EQ (ctx->n_objects, 2);
    // Each object is a header followed by its payload, and the offset points at the payload, so
    // the first one sits exactly one header into the pool.
    EXPECT_EQ (ctx->objects_begin->offs, GGML_OBJECT_SIZE);
    // The payload is the tensor structure with its data straight after it; five floats are padded
    // to 32 bytes.
    EXPECT_EQ (ctx->objects_begin->size, sizeof (ggml_tensor) + 32);
    EXPECT_EQ (ctx->objects_begin->next, ctx->objects_end);
    EXPECT_EQ (reinterpret_cast<char*> (a), static_cast<char*> (ctx->mem_buffer) + GGML_OBJECT_SIZE);
    EXPECT_EQ (a->data, static_cast<void*> (a + 1));
    EXPECT_EQ (reinterpret_cast<char*> (b), reinterpret_cast<char*> (a) + sizeof (ggml_tensor) + 32 + GGML_OBJECT_SIZE);
    // Two headers, two structures, 32 bytes of data for the floats and 16 for the single byte,
    // which is rounded up so that the next object stays aligned.
    EXPECT_EQ (ggml_used_mem (ctx), 2 * GGML_OBJECT_SIZE + 2 * sizeof (ggml_tensor) + 32 + 16);
    ggml_free (ctx);
}

TEST (GgmlContexts, FullPoolStopsTheProcess)
{
    // In this style the death test starts the test program afresh for the child instead of only
    // forking, which is more reliable when the process may have other threads.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_DEATH (
        {
            ggml_context* ctx = ggml_init (1024, nullptr, false);
            ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 1000);
        },
        "ggml_new_object: not enough space in the context's memory pool \\(needed [0-9]+, available 1024\\)");
}

TEST (GgmlContexts, ScratchAreaHoldsDataUntilFull)
{
    ggml_context* ctx = ggml_init (1 << 16, nullptr, false);
    // Created before the scratch area is set, so its data lies in the pool. It is needed at the
    // end, as the operand of an operation whose result no longer fits.
    ggml_tensor* big = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 16);
    // Static and aligned to 16 bytes because tensor data is placed straight into it, and the
    // context keeps only a pointer to it.
    alignas (16) static char scratch[64];
    ggml_set_scratch (ctx, { 0, sizeof (scratch), scratch });
    ggml_tensor* a = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 8);
    EXPECT_EQ (a->data, static_cast<void*> (scratch));
    // The first tensor took 32 of the 64 bytes, so 16 floats, which need 64, do not fit. A full
    // scratch area gives null, whereas a full pool stops the process.
    EXPECT_EQ (ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 16), nullptr);
    // Constants go to the pool, so that reuse of the scratch area cannot overwrite them. The
    // scratch setting must be back in place afterwards.
    ggml_tensor* constant = ggml_new_f32 (ctx, 3.0f);
    EXPECT_NE (constant->data, static_cast<void*> (scratch + 32));
    EXPECT_EQ (ctx->scratch.data, static_cast<void*> (scratch));
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The result would need 64 bytes with 32 left, so its allocation gives null, and the assertion
    // stops that pointer from being used.
    EXPECT_DEATH (ggml_sqr (ctx, big), assertReport ("tensor != NULL"));
    ggml_free (ctx);
}

TEST_F (GgmlTensorTest, ViewsPointAtTheUnderlyingTensor)
{
    ggml_tensor* base = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 8, 4);
    ggml_set_name (base, "base");
    const int64_t ne[1] = { 8 };
    ggml_tensor* row1 = ggml_view_impl (ctx, base, 1, ne, 32);
    // A view of a view is tied to the tensor that owns the data, with offsets added up: 32 + 32 =
    // 64 bytes from the start of base, which is row 2.
    ggml_tensor* inner = ggml_view_impl (ctx, row1, 1, ne, 32);
    EXPECT_EQ (inner->view_src, base);
    EXPECT_EQ (inner->view_offs, 64u);
    EXPECT_EQ (inner->data, static_cast<char*> (base->data) + 64);
    EXPECT_STREQ (row1->name, "base (view)");
    EXPECT_STREQ (inner->name, "base (view) (view)");

    ggml_tensor* whole = ggml_view_tensor (ctx, base);
    EXPECT_EQ (whole->nb[1], base->nb[1]);
    EXPECT_EQ (whole->view_src, base);

    // A row of 8 floats is 32 bytes; from offset 112 it would end at 144, past the 128 bytes of
    // base.
    EXPECT_DEATH (ggml_view_impl (ctx, base, 1, ne, 128 - 16),
                  assertReport ("view_src == NULL || data_size + view_offs <= ggml_nbytes(view_src)"));
}

TEST_F (GgmlTensorTest, ElementReadsAndWritesByType)
{
    struct Case
    {
        ggml_type type;
        float written;
        float read;
    };
    // Writes to integer types drop the fraction towards zero, so -3.9 becomes -3. A value too
    // large for one byte wraps: 300 - 256 = 44.
    const Case cases[] = {
        { GGML_TYPE_F32, 1.1f, 1.1f },       { GGML_TYPE_F16, 1.1f, ggml_fp16_to_fp32 (ggml_fp32_to_fp16 (1.1f)) },
        { GGML_TYPE_I8, -3.9f, -3.0f },      { GGML_TYPE_I8, 300.0f, 44.0f }, // the low byte
        { GGML_TYPE_I16, 1234.7f, 1234.0f }, { GGML_TYPE_I32, -70000.5f, -70000.0f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (ggml_type_name (c.type));
        ggml_tensor* t = ggml_new_tensor_2d (ctx, c.type, 3, 2);
        ggml_set_f32 (t, c.written);
        EXPECT_EQ (ggml_get_f32_nd (t, 2, 1, 0, 0), c.read);
        EXPECT_EQ (ggml_get_f32_1d (t), c.read);
        ggml_set_f32_nd (t, 1, 1, 0, 0, 7.0f);
        EXPECT_EQ (ggml_get_f32_nd (t, 1, 1, 0, 0), 7.0f);
        // Only the first element changes here; the first element of row 1 must still hold the fill
        // value.
        ggml_set_f32_1d (t, 5.0f);
        EXPECT_EQ (ggml_get_f32_nd (t, 0, 0, 0, 0), 5.0f);
        EXPECT_EQ (ggml_get_f32_nd (t, 0, 1, 0, 0), c.read);
    }

    // Elements of a quantised type share a block and its scale, so there is no way to set or read
    // a single one, and both attempts must stop.
    ggml_tensor* quantised = ggml_new_tensor_1d (ctx, GGML_TYPE_Q8_0, 32);
    EXPECT_DEATH (ggml_set_f32 (quantised, 1.0f), "GGML_ASSERT: .*");
    EXPECT_DEATH (ggml_get_f32_1d (quantised), assertReport ("false"));
}

TEST_F (GgmlTensorTest, NamesAreCutAtSixtyThreeCharacters)
{
    ggml_tensor* t = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 1);
    const std::string longName (100, 'x');
    ggml_set_name (t, longName.c_str());
    // The name buffer has room for 64 bytes including the terminator, so long names are cut rather
    // than written past the end. Formatted names follow the same limit.
    EXPECT_EQ (std::string (t->name), std::string (63, 'x'));
    ggml_format_name (t, "layer %d of %s", 3, longName.c_str());
    EXPECT_EQ (std::strlen (t->name), 63u);
    EXPECT_EQ (std::string (t->name).substr (0, 11), "layer 3 of ");
}

TEST_F (GgmlTensorTest, ParametersGetOneGradient)
{
    ggml_tensor* w = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 4, 2, 3);
    ggml_set_param (ctx, w);
    EXPECT_TRUE (w->is_param);
    ASSERT_NE (w->grad, nullptr);
    EXPECT_TRUE (ggml_are_same_shape (w, w->grad));
    // The gradient is created when the tensor becomes a parameter, so a second call finds one
    // already there and must be refused.
    EXPECT_DEATH (ggml_set_param (ctx, w), assertReport ("tensor->grad == NULL"));
}

TEST_F (GgmlTensorTest, PredicatesOfShapesAndStrides)
{
    ggml_tensor* m = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 4, 3);
    ggml_tensor* row = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 4);
    ggml_tensor* column = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 1, 3);
    ggml_tensor* two = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 2);
    ggml_tensor* scalar = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 1);

    // A tensor can be repeated into another when each of the target's sizes is a multiple of its
    // own: 2 goes into 4 and 1 into 3, but 3 rows do not go into 1. The rows variant also demands
    // equal row length, which rules out the pair of elements.
    EXPECT_TRUE (ggml_can_repeat (row, m));
    EXPECT_TRUE (ggml_can_repeat (column, m));
    EXPECT_TRUE (ggml_can_repeat (two, m));
    EXPECT_FALSE (ggml_can_repeat (m, row));
    EXPECT_TRUE (ggml_can_repeat_rows (row, m));
    EXPECT_FALSE (ggml_can_repeat_rows (two, m));
    EXPECT_TRUE (ggml_is_scalar (scalar));
    EXPECT_TRUE (ggml_is_vector (row));
    EXPECT_FALSE (ggml_is_vector (m));
    EXPECT_TRUE (ggml_is_matrix (m));

    // Transposing swaps strides without moving data: neighbours in a row are now 16 bytes apart
    // and rows 4 bytes apart, which breaks both the contiguous and the padded layout.
    ggml_tensor* t = ggml_transpose (ctx, m);
    EXPECT_TRUE (ggml_is_transposed (t));
    EXPECT_FALSE (ggml_is_contiguous (t));
    EXPECT_FALSE (ggml_is_padded_1d (t));

    ggml_tensor* same = ggml_view_4d (ctx, m, 4, 3, 1, 1, 16, 48, 48, 0);
    EXPECT_TRUE (ggml_is_contiguous (same)); // 16-byte rows are the padded layout of 4 floats ...
    ggml_tensor* five = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 5, 3);
    ggml_tensor* packed = ggml_view_4d (ctx, five, 5, 2, 1, 1, 20, 40, 40, 0);
    EXPECT_FALSE (ggml_is_contiguous (packed)); // ... but rows of 5 packed at 20 bytes are not
    EXPECT_TRUE (ggml_is_padded_1d (packed));
}

TEST_F (GgmlTensorTest, QuantisedRowsRoundTripWholeBlocksOnly)
{
    // Forty values are one block of 32 and 8 left over. They lie between -3 and 3, the range
    // behind the tolerances below.
    std::vector<float> x (40);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = std::sin (0.37f * static_cast<float> (i)) * 3.0f;

    struct Case
    {
        ggml_type type;
        float tolerance; // half a quantisation step; a whole one for the symmetric kinds, whose largest code is
                         // one step short of the far end of the range
    };
    // Q4_0 has a step of 3 / 8, giving a tolerance of about 0.380; Q4_1 spreads the range of 6
    // over 15 steps, and half of one gives about 0.205. Q8_1 is absent because it cannot be
    // converted back.
    const Case cases[] = {
        { GGML_TYPE_Q4_0, 3.0f / 8.0f * 1.01f + 1e-3f },   { GGML_TYPE_Q4_1, 6.0f / 15.0f * 0.51f + 1e-3f },
        { GGML_TYPE_Q5_0, 3.0f / 16.0f * 1.01f + 1e-3f },  { GGML_TYPE_Q5_1, 6.0f / 31.0f * 0.51f + 1e-3f },
        { GGML_TYPE_Q8_0, 3.0f / 127.0f * 0.51f + 1e-3f },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (ggml_type_name (c.type));
        const ggml_type_traits_t traits = ggml_internal_get_type_traits (c.type);
        // Room for two blocks, filled with a marker byte, so that a write beyond the first block
        // is noticed.
        std::vector<uint8_t> block (2 * traits.type_size, 0xAB);
        traits.from_float (x.data(), block.data(), 40);
        EXPECT_EQ (block[traits.type_size], 0xAB); // the 8 left over are ignored: no second block
        std::vector<float> y (40, -99.0f);
        traits.to_float (block.data(), y.data(), 40);
        for (int i = 0; i < 32; ++i)
            EXPECT_NEAR (y[static_cast<size_t> (i)], x[static_cast<size_t> (i)], c.tolerance) << i;
        EXPECT_EQ (y[32], -99.0f);

        traits.from_float (x.data(), block.data() + traits.type_size, 31); // fewer than 32: nothing
        EXPECT_EQ (block[traits.type_size], 0xAB);
    }

    // Products: a quantised row against its vec_dot_type's quantisation of another row.
    std::vector<float> a (64), b (64);
    for (size_t i = 0; i < 64; ++i)
    {
        a[i] = std::cos (0.21f * static_cast<float> (i));
        b[i] = std::sin (0.13f * static_cast<float> (i) + 0.5f);
    }
    double exact = 0.0;
    for (size_t i = 0; i < 64; ++i)
        exact += static_cast<double> (a[i]) * b[i];
    for (ggml_type type : { GGML_TYPE_Q4_0, GGML_TYPE_Q4_1, GGML_TYPE_Q5_0, GGML_TYPE_Q5_1, GGML_TYPE_Q8_0 })
    {
        SCOPED_TRACE (ggml_type_name (type));
        // The two operands usually have different types, so the second row is quantised by the
        // conversion of vec_dot_type. Using the first type's own format would hand the product
        // blocks of the wrong layout.
        const ggml_type_traits_t traits = ggml_internal_get_type_traits (type);
        const ggml_type_traits_t dotTraits = ggml_internal_get_type_traits (traits.vec_dot_type);
        std::vector<uint8_t> qa (2 * traits.type_size), qb (2 * dotTraits.type_size);
        traits.from_float (a.data(), qa.data(), 64);
        dotTraits.from_float (b.data(), qb.data(), 64);
        float s = 0.0f;
        traits.vec_dot (64, &s, qa.data(), qb.data());
        EXPECT_NEAR (s, exact, 0.1 * std::fabs (exact) + 0.5);
    }

    // The plain types' products: chunks of 32, then the tail.
    float s = 0.0f;
    ggml_internal_get_type_traits (GGML_TYPE_F32).vec_dot (40, &s, x.data(), x.data());
    double squares = 0.0;
    for (float v : x)
        squares += static_cast<double> (v) * v;
    EXPECT_NEAR (s, squares, 1e-4 * squares);
}
} // namespace

namespace
{
TEST (GgmlAssertions, ReportGoesThroughTheReplaceableHook)
{
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    EXPECT_DEATH (
        {
            ggml_set_assert_handler (
                [] (const char* report)
                {
                    // The handler is replaced inside the death test, so the change stays in the
                    // child process. The expected text has the report first and the hook's line
                    // second, which fixes the order: print, then call the handler.
                    std::fprintf (stderr, "hook saw %s", report);
                    std::_Exit (3);
                });
            ggml_context* ctx = ggml_init (4096, nullptr, false);
            ggml_tensor* a = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 4);
            ggml_sub (ctx, a, ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 3));
        },
        "^GGML_ASSERT: src/ml_lib/ggml/ggml-ops.cpp:[0-9]+: ggml_are_same_shape\\(a, b\\)\nhook saw GGML_ASSERT");

    // A host can turn the report into an error of its own.
    struct EngineError
    {
    };
    // The handler is global to the process, so the previous one is kept and put back below;
    // otherwise later assertions would throw this error too. The throw leaves ggml_sub midway, but
    // the context can still be freed.
    const ggml_assert_handler_t previous = ggml_set_assert_handler ([] (const char*) { throw EngineError {}; });
    ggml_context* ctx = ggml_init (4096, nullptr, false);
    ggml_tensor* a = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 4);
    EXPECT_THROW (ggml_sub (ctx, a, ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 3)), EngineError);
    ggml_set_assert_handler (previous);
    ggml_free (ctx);
}
} // namespace
