/*
 * Runs single tensor operations on small inputs and compares the output with references worked out
 * in double precision or with cells of the inputs. Nodes are wired by hand from an operation code,
 * a result shape and sources, so bad shapes and parameters reach the kernel's own assertions. A
 * test fills its sources, writes op_params where the operation reads them, and then calls
 * computeTensor with a thread count. Results can feed later steps, as the soft max output feeds
 * its gradient, so the order of steps within a test matters.
 */
#include "GgmlTestSupport.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace kestrune::test
{
namespace
{
class GgmlMatrixKernelsTest : public GgmlContextTest
{
protected:
    // Sets the operation and sources on a plainly allocated tensor, so nothing here checks that ne
    // fits a and b. The death tests rely on that to hand a kernel a wrong shape. One-operand
    // operations leave src[1] null.
    ggml_tensor* node (ggml_op op, ggml_type type, std::vector<int64_t> ne, ggml_tensor* a, ggml_tensor* b = nullptr)
    {
        ggml_tensor* t = ggml_new_tensor (ctx, type, static_cast<int> (ne.size()), ne.data());
        t->op = op;
        t->src[0] = a;
        t->src[1] = b;
        return t;
    }

    ggml_tensor* rowIndices (std::initializer_list<int32_t> values)
    {
        ggml_tensor* t = ggml_new_tensor_1d (ctx, GGML_TYPE_I32, static_cast<int64_t> (values.size()));
        std::memcpy (t->data, values.begin(), values.size() * sizeof (int32_t));
        return t;
    }

    // Converts row by row, stepping both tensors by their own nb[1], because rows can carry
    // padding and the strides differ between types. The source must hold F32. For Q8_0 the row
    // length must be a multiple of the 32-value block, which the widths 64 and 32 used below are.
    ggml_tensor* converted (ggml_tensor* f32, ggml_type type)
    {
        ggml_tensor* t = ggml_new_tensor (ctx, type, f32->n_dims, f32->ne);
        const auto from = ggml_internal_get_type_traits (type).from_float;
        for (int64_t r = 0; r < ggml_nrows (f32); ++r)
            from (reinterpret_cast<const float*> (static_cast<char*> (f32->data) + r * f32->nb[1]),
                  static_cast<char*> (t->data) + r * t->nb[1], static_cast<int> (f32->ne[0]));
        return t;
    }

    // Stores the bit pattern of the float in an integer slot; a plain assignment would convert the
    // value, turning 0.5f into 0.
    static void setFloatParam (ggml_tensor* t, int slot, float value)
    {
        std::memcpy (&t->op_params[slot], &value, sizeof (value));
    }
};

/** Σ_k a[k, i0, i2 / r2]·b[k, i1, i2] in double. */
double productAt (const ggml_tensor* a, const ggml_tensor* b, int64_t i0, int64_t i1, int64_t i2)
{
    // The third extent of b must be a multiple of that of a. With extents 2 and 1, r2 is 2, so i2
    // = 0 and i2 = 1 both divide down to slab 0.
    const int64_t r2 = b->ne[2] / a->ne[2];
    double sum = 0.0;
    for (int64_t k = 0; k < a->ne[0]; ++k)
        sum += at (a, k, i0, i2 / r2) * at (b, k, i1, i2);
    return sum;
}

TEST_F (GgmlMatrixKernelsTest, MatrixProductBlasAndDotPathsAgree)
{
    // a {64, 48, 1} broadcast over b {64, 40, 2}: both of b's slabs use a's only slab.
    ggml_tensor* a = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 64, 48, 1);
    ggml_tensor* b = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 64, 40, 2);
    fillRandom (a, 1);
    fillRandom (b, 2);
    // Guards the premise of the test: if these sizes stopped qualifying for BLAS, the comparison
    // below would no longer cover two different paths.
    ASSERT_TRUE (
        ggml_compute_forward_mul_mat_use_blas (a, b, node (GGML_OP_MUL_MAT, GGML_TYPE_F32, { 48, 40, 2 }, a, b)));

    // The first 16 columns of b as their own tensor go down the dot path (ne1 < 32).
    ggml_tensor* narrow = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 64, 16, 2);
    for (int i2 = 0; i2 < 2; ++i2)
        for (int i1 = 0; i1 < 16; ++i1)
            for (int k = 0; k < 64; ++k)
                ggml_set_f32_nd (narrow, k, i1, i2, 0, static_cast<float> (at (b, k, i1, i2)));

    for (const ggml_type type : { GGML_TYPE_F32, GGML_TYPE_F16, GGML_TYPE_Q8_0 })
        for (const int threads : { 1, 3 })
        {
            // The reference below still uses the unconverted a, so the tolerances have to absorb
            // the rounding of F16 and Q8_0 as well as that of the summation.
            ggml_tensor* typed = type == GGML_TYPE_F32 ? a : converted (a, type);
            ggml_tensor* blas = node (GGML_OP_MUL_MAT, GGML_TYPE_F32, { 48, 40, 2 }, typed, b);
            ggml_tensor* dot = node (GGML_OP_MUL_MAT, GGML_TYPE_F32, { 48, 16, 2 }, typed, narrow);
            computeTensor (blas, threads);
            computeTensor (dot, threads);
            const double tolerance = type == GGML_TYPE_F32 ? 1e-4 : type == GGML_TYPE_F16 ? 2e-2 : 6e-2;
            for (int i2 = 0; i2 < 2; ++i2)
                for (int i1 = 0; i1 < 40; ++i1)
                    for (int i0 = 0; i0 < 48; ++i0)
                    {
                        const double expected = productAt (a, b, i0, i1, i2);
                        ASSERT_NEAR (at (blas, i0, i1, i2), expected, tolerance) << ggml_type_name (type);
                        if (i1 < 16)
                        {
                            ASSERT_NEAR (at (dot, i0, i1, i2), expected, tolerance) << ggml_type_name (type);
                            if (type == GGML_TYPE_F32)
                            {
                                // In single precision both paths start from identical inputs, so
                                // they are held to each other ten times closer than to the
                                // reference.
                                ASSERT_NEAR (at (dot, i0, i1, i2), at (blas, i0, i1, i2), 1e-5);
                            }
                        }
                    }
        }

    // The first extent should be the 48 rows of a; 40 trips the kernel's check. The death test
    // runs the call in a child process, so this process carries on.
    ggml_tensor* mismatched = node (GGML_OP_MUL_MAT, GGML_TYPE_F32, { 40, 40, 2 }, a, b);
    EXPECT_DEATH (computeTensor (mismatched, 1), assertReport ("ne0 == ne01"));
}

TEST_F (GgmlMatrixKernelsTest, OuterProductClearsItsDestinationFirst)
{
    // The summed dimension is the second one, 7 long in both sources, and the result takes its
    // extents from the first ones: 32 from a and 3 from b. A row of a is exactly one Q8_0 block.
    ggml_tensor* a = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 32, 7);
    ggml_tensor* b = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 3, 7);
    fillRandom (a, 3);
    fillRandom (b, 4);
    for (const ggml_type type : { GGML_TYPE_F32, GGML_TYPE_Q8_0 })
    {
        ggml_tensor* out =
            node (GGML_OP_OUT_PROD, GGML_TYPE_F32, { 32, 3 }, type == GGML_TYPE_F32 ? a : converted (a, type), b);
        // A kernel that accumulated without clearing first would leave each cell off by 1e6, far
        // outside the tolerances below.
        for (int i1 = 0; i1 < 3; ++i1)
            for (int i0 = 0; i0 < 32; ++i0)
                ggml_set_f32_nd (out, i0, i1, 0, 0, 1e6f);
        computeTensor (out, 2);
        for (int i1 = 0; i1 < 3; ++i1)
            for (int i0 = 0; i0 < 32; ++i0)
            {
                double expected = 0.0;
                for (int k = 0; k < 7; ++k)
                    expected += at (a, i0, k) * at (b, i1, k);
                EXPECT_NEAR (at (out, i0, i1), expected, type == GGML_TYPE_F32 ? 1e-5 : 3e-2);
            }
    }
}

TEST_F (GgmlMatrixKernelsTest, SetRowsDiagonalAndClampWorkedValues)
{
    // Set: b {2, 2} into a {6, 4} at column 1 of rows 1 and 2, as a copy and in place.
    ggml_tensor* a = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 6, 4);
    ggml_tensor* b = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 2, 2);
    fillRandom (a, 5);
    fillRandom (b, 6);
    // The copy has to run first: the in-place pass overwrites a, after which a[1, 1] would equal
    // b[0, 0] even for a copy. The sections below use a as this pass leaves it.
    for (const bool inplace : { false, true })
    {
        // The in-place variant is a view sharing the data of a, so writes to the result show up in
        // a. The view comes with its own operation and source, which the next three lines replace.
        ggml_tensor* set = inplace ? ggml_view_tensor (ctx, a) : node (GGML_OP_SET, GGML_TYPE_F32, { 6, 4 }, a, b);
        set->op = GGML_OP_SET;
        set->src[0] = a;
        set->src[1] = b;
        // The words are three strides, a byte offset and the in-place flag. The offset of one row
        // plus 4 bytes is column 1 of row 1, so b[1, 1] lands at column 2 of row 2.
        const int32_t params[] = { static_cast<int32_t> (a->nb[1]), static_cast<int32_t> (a->nb[2]),
                                   static_cast<int32_t> (a->nb[3]), static_cast<int32_t> (4 + a->nb[1]), inplace };
        std::memcpy (set->op_params, params, sizeof (params));
        const double before = at (a, 0, 0);
        computeTensor (set, 1);
        EXPECT_EQ (at (set, 1, 1), at (b, 0, 0));
        EXPECT_EQ (at (set, 2, 2), at (b, 1, 1));
        EXPECT_EQ (at (set, 0, 0), before);
        EXPECT_EQ (at (a, 1, 1) == at (b, 0, 0), inplace);
    }
    ggml_tensor* outside = node (GGML_OP_SET, GGML_TYPE_F32, { 6, 4 }, a, b);
    // The block starts 4 bytes before row 3. Its second row begins 4 bytes before the end of row
    // 3, so its last element would start at 4 * nb[1], past the last row of a.
    const int32_t far[] = { static_cast<int32_t> (a->nb[1]), 0, 0, static_cast<int32_t> (3 * a->nb[1] - 4), 0 };
    std::memcpy (outside->op_params, far, sizeof (far));
    EXPECT_DEATH (computeTensor (outside, 1), "GGML_ASSERT: .*offset \\+ ");

    // Rows gathered from single and half precision; the gradient adds rows named twice.
    ggml_tensor* rows = rowIndices ({ 2, 0, 2 });
    for (const ggml_type type : { GGML_TYPE_F32, GGML_TYPE_F16 })
    {
        ggml_tensor* gathered =
            node (GGML_OP_GET_ROWS, GGML_TYPE_F32, { 6, 3 }, type == GGML_TYPE_F32 ? a : converted (a, type), rows);
        computeTensor (gathered, 1);
        EXPECT_NEAR (at (gathered, 4, 0), at (a, 4, 2), type == GGML_TYPE_F32 ? 0 : 1e-3);
        EXPECT_NEAR (at (gathered, 5, 1), at (a, 5, 0), type == GGML_TYPE_F32 ? 0 : 1e-3);
    }
    ggml_tensor* grads = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 6, 3);
    fillRandom (grads, 7);
    ggml_tensor* back = node (GGML_OP_GET_ROWS_BACK, GGML_TYPE_F32, { 6, 4 }, grads, rows);
    computeTensor (back, 1);
    EXPECT_FLOAT_EQ (static_cast<float> (at (back, 3, 2)), static_cast<float> (at (grads, 3, 0) + at (grads, 3, 2)));
    EXPECT_EQ (at (back, 3, 0), at (grads, 3, 1));
    EXPECT_EQ (at (back, 3, 1), 0.0);
    // With four rows in a, index 4 is the first one out of range.
    EXPECT_DEATH (computeTensor (node (GGML_OP_GET_ROWS, GGML_TYPE_F32, { 6, 1 }, a, rowIndices ({ 4 })), 1),
                  assertReport ("r >= 0 && r < src0->ne[1]"));

    // Diagonal of a vector row.
    ggml_tensor* v = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 3, 1);
    fillRandom (v, 8);
    ggml_tensor* diag = node (GGML_OP_DIAG, GGML_TYPE_F32, { 3, 3 }, v);
    computeTensor (diag, 1);
    for (int i1 = 0; i1 < 3; ++i1)
        for (int i0 = 0; i0 < 3; ++i0)
            EXPECT_EQ (at (diag, i0, i1), i0 == i1 ? at (v, i0) : 0.0);

    // Clamp, and min above max: every value becomes min.
    for (const auto& [lo, hi] : { std::pair { -0.25f, 0.5f }, std::pair { 0.5f, -0.25f } })
    {
        ggml_tensor* clamped = node (GGML_OP_CLAMP, GGML_TYPE_F32, { 6, 4 }, a);
        setFloatParam (clamped, 0, lo);
        setFloatParam (clamped, 1, hi);
        computeTensor (clamped, 3);
        for (int i1 = 0; i1 < 4; ++i1)
            for (int i0 = 0; i0 < 6; ++i0)
                EXPECT_EQ (at (clamped, i0, i1), std::max (std::min (static_cast<float> (at (a, i0, i1)), hi), lo));
    }
}

TEST_F (GgmlMatrixKernelsTest, SoftMaxItsGradientAndTheLinearBias)
{
    const float inf = std::numeric_limits<float>::infinity();
    ggml_tensor* x = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 13, 5);
    fillRandom (x, 9);
    // Minus infinity marks a masked entry: its exponential is 0, so it adds nothing to the row sum
    // and its probability must be exactly 0.
    ggml_set_f32_nd (x, 3, 1, 0, 0, -inf);
    ggml_tensor* y = node (GGML_OP_SOFT_MAX, GGML_TYPE_F32, { 13, 5 }, x);
    // Three threads over five rows gives an uneven split, so a row missed or done by the wrong
    // share would show in the sums.
    computeTensor (y, 3);
    for (int r = 0; r < 5; ++r)
    {
        double sum = 0.0, reference = 0.0;
        for (int i = 0; i < 13; ++i)
            reference += std::exp (at (x, i, r));
        for (int i = 0; i < 13; ++i)
        {
            sum += at (y, i, r);
            EXPECT_NEAR (at (y, i, r), std::exp (at (x, i, r)) / reference, 2e-3);
        }
        // Single values may be off by 2e-3, but the row must still add up to 1 within 1e-6, so
        // normalisation is held tighter than the exponentials.
        EXPECT_NEAR (sum, 1.0, 1e-6);
    }
    EXPECT_EQ (at (y, 3, 1), 0.0);

    ggml_tensor* dy = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 13, 5);
    fillRandom (dy, 10);
    // Takes the soft max output y, not its input x, so y must already be computed. The expected
    // value is (dy - d) * y with d the row's dot product of y and dy, which makes the gradient of
    // the masked entry 0.
    ggml_tensor* dx = node (GGML_OP_SOFT_MAX_BACK, GGML_TYPE_F32, { 13, 5 }, dy, y);
    computeTensor (dx, 2);
    for (int r = 0; r < 5; ++r)
    {
        double d = 0.0;
        for (int i = 0; i < 13; ++i)
            d += at (y, i, r) * at (dy, i, r);
        for (int i = 0; i < 13; ++i)
            EXPECT_NEAR (at (dx, i, r), (at (dy, i, r) - d) * at (y, i, r), 1e-6);
    }

    // Eight heads, max_bias 8: head k gets the slope 2^-(k+1).
    ggml_tensor* scores = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 5, 2, 8);
    fillRandom (scores, 11);
    ggml_tensor* biased = node (GGML_OP_ALIBI, GGML_TYPE_F32, { 5, 2, 8 }, scores);
    // Slot 1 holds the head count as an integer and slot 2 the maximum bias as float bits. The
    // bias is column times slope: column 4 gains 2.0 in head 0 and 4 / 256 = 0.015625 in head 7.
    biased->op_params[1] = 8;
    setFloatParam (biased, 2, 8.0f);
    computeTensor (biased, 1);
    for (int k = 0; k < 8; ++k)
        for (int i = 0; i < 5; ++i)
            EXPECT_FLOAT_EQ (static_cast<float> (at (biased, i, 1, k)),
                             static_cast<float> (i * std::ldexp (1.0, -(k + 1)) + at (scores, i, 1, k)));
}
} // namespace
} // namespace kestrune::test
