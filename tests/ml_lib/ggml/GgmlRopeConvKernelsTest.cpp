/*
 * Checks the rotary embedding and the one-dimensional convolution kernels against direct
 * double-precision formulas. Nodes are assembled by hand, with their settings written into the
 * integer parameter slots, and are then run by computeTensor. The rotation is tested forwards,
 * then backwards on its own output, and then in half precision. The convolutions share one
 * reference sum, which serves the direct form and the two-stage form; the transposed form has its
 * own. Tolerances are wider where half precision takes part.
 */
#include "GgmlTestSupport.h"

#include <cmath>
#include <cstring>

namespace kestrune::test
{
namespace
{
class GgmlRopeConvKernelsTest : public GgmlContextTest
{
protected:
    ggml_tensor* node (ggml_op op, ggml_type type, std::vector<int64_t> ne, ggml_tensor* a, ggml_tensor* b)
    {
        ggml_tensor* t = ggml_new_tensor (ctx, type, static_cast<int> (ne.size()), ne.data());
        t->op = op;
        t->src[0] = a;
        t->src[1] = b;
        return t;
    }

    // The result has the type and first three sizes of the input, so a half-precision input gives
    // a half-precision node. The positions tensor holds one integer for each index of dimension 2.
    ggml_tensor* rope (ggml_op op, ggml_tensor* a, ggml_tensor* positions, int n_dims, int mode, float base,
                       float scale)
    {
        ggml_tensor* t = node (op, a->type, { a->ne[0], a->ne[1], a->ne[2] }, a, positions);
        t->op_params[1] = n_dims;
        t->op_params[2] = mode;
        t->op_params[3] = 512;
        // Base and scale are floats kept in integer slots, so their bytes are copied; an
        // assignment would cut a scale of 0.5 to 0.
        std::memcpy (&t->op_params[4], &base, sizeof (float));
        std::memcpy (&t->op_params[5], &scale, sizeof (float));
        return t;
    }

    // Copies element by element, converting on the way, because the row strides differ between
    // types. Only three dimensions are walked, so the source must have size 1 in the fourth.
    ggml_tensor* copyAs (ggml_tensor* f32, ggml_type type)
    {
        ggml_tensor* t = ggml_new_tensor (ctx, type, f32->n_dims, f32->ne);
        for (int i2 = 0; i2 < f32->ne[2]; ++i2)
            for (int i1 = 0; i1 < f32->ne[1]; ++i1)
                for (int i0 = 0; i0 < f32->ne[0]; ++i0)
                    ggml_set_f32_nd (t, i0, i1, i2, 0, static_cast<float> (at (f32, i0, i1, i2)));
        return t;
    }
};

TEST_F (GgmlRopeConvKernelsTest, RotaryEmbeddingAndItsGradient)
{
    // Row length 8, two heads, positions 0 and 5 on dimension 2.
    ggml_tensor* x = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 8, 3, 2);
    fillRandom (x, 1);
    ggml_tensor* positions = ggml_new_tensor_1d (ctx, GGML_TYPE_I32, 2);
    // Index 0 of dimension 2 gets position 0 and index 1 gets position 5, so the second half of x
    // is the part that really turns.
    const int32_t p[] = { 0, 5 };
    std::memcpy (positions->data, p, sizeof (p));

    ggml_tensor* normal = rope (GGML_OP_ROPE, x, positions, 8, 0, 10000.0f, 0.5f);
    // With n_dims = 4 a row of 8 splits into two blocks, which brings the step from one block to
    // the next into the test.
    ggml_tensor* neox = rope (GGML_OP_ROPE, x, positions, 4, 2, 10000.0f, 1.0f);
    for (ggml_tensor* t : { normal, neox })
        computeTensor (t, 3);

    for (int i1 = 0; i1 < 3; ++i1)
        for (int i0 = 0; i0 < 8; ++i0)
        {
            // At position 0 the angle is zero, cosine 1 and sine 0, so equality can be exact.
            EXPECT_EQ (at (normal, i0, i1, 0), at (x, i0, i1, 0)) << "position 0 leaves the row";
            EXPECT_EQ (at (neox, i0, i1, 0), at (x, i0, i1, 0));
        }
    for (int i1 = 0; i1 < 3; ++i1)
    {
        for (int pair = 0; pair < 4; ++pair)
        {
            // The angle is scale * position * base^(-2 * pair / 8): 2.5, 0.25, 0.025 and 0.0025
            // for the four pairs.
            const double theta = 0.5 * 5 * std::pow (10000.0, -2.0 * pair / 8);
            const double u = at (x, 2 * pair, i1, 1), v = at (x, 2 * pair + 1, i1, 1);
            EXPECT_NEAR (at (normal, 2 * pair, i1, 1), u * std::cos (theta) - v * std::sin (theta), 1e-5);
            EXPECT_NEAR (at (normal, 2 * pair + 1, i1, 1), u * std::sin (theta) + v * std::cos (theta), 1e-5);
        }
        // Neox: pairs (i, i + 2) in blocks of 4, the angle carrying on from block to block.
        for (int step = 0; step < 4; ++step)
        {
            // Steps 0 to 3 give i0 = 0, 1, 4, 5, so the pairs are (0, 2), (1, 3), (4, 6) and (5,
            // 7). The angles 5, 0.05, 0.0005 and 0.000005 do not start again at the second block.
            const int i0 = (step / 2) * 4 + step % 2;
            const double theta = 5 * std::pow (10000.0, -2.0 * step / 4);
            const double u = at (x, i0, i1, 1), v = at (x, i0 + 2, i1, 1);
            EXPECT_NEAR (at (neox, i0, i1, 1), u * std::cos (theta) - v * std::sin (theta), 1e-5);
            EXPECT_NEAR (at (neox, i0 + 2, i1, 1), u * std::sin (theta) + v * std::cos (theta), 1e-5);
        }
    }

    // The gradient turns back: applied to the rotated rows it gives the rows again.
    ggml_tensor* back = rope (GGML_OP_ROPE_BACK, normal, positions, 8, 0, 10000.0f, 0.5f);
    // The turn is undone only because dimensions, mode, base and scale repeat those of the forward
    // node; a different base would leave a remaining angle.
    computeTensor (back, 2);
    for (int i2 = 0; i2 < 2; ++i2)
        for (int i1 = 0; i1 < 3; ++i1)
            for (int i0 = 0; i0 < 8; ++i0)
                EXPECT_NEAR (at (back, i0, i1, i2), at (x, i0, i1, i2), 1e-5);

    // In half precision the gradient uses base 10000 and scale 1 whatever the node says.
    ggml_tensor* halfBack = rope (GGML_OP_ROPE_BACK, copyAs (x, GGML_TYPE_F16), positions, 8, 0, 500.0f, 0.25f);
    // The full-precision reference is given base 10000 and scale 1 explicitly, to be set against a
    // half-precision node that asks for 500 and 0.25. Only index 1 is compared, since position 0
    // gives the same rows for any base.
    ggml_tensor* reference = rope (GGML_OP_ROPE_BACK, x, positions, 8, 0, 10000.0f, 1.0f);
    computeTensor (halfBack, 1);
    computeTensor (reference, 1);
    for (int i1 = 0; i1 < 3; ++i1)
        for (int i0 = 0; i0 < 8; ++i0)
            EXPECT_NEAR (at (halfBack, i0, i1, 1), at (reference, i0, i1, 1), 2e-3);

    // Dimensions are rotated in pairs, so an odd count has to be refused.
    EXPECT_DEATH (computeTensor (rope (GGML_OP_ROPE, x, positions, 3, 0, 10000.0f, 1.0f), 1),
                  assertReport ("n_dims % 2 == 0"));
}

TEST_F (GgmlRopeConvKernelsTest, OneDimensionalConvolutionsAgainstAReference)
{
    // Kernel {taps 3, in 2, out 4}, signal {10, 2}; stride 1, padding 1, dilation 2: 8 outputs.
    ggml_tensor* kernel = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 3, 2, 4);
    // Ten samples with padding 1 on both sides and a dilated kernel span of 2 * 2 + 1 = 5 give 10
    // + 2 - 5 + 1 = 8 outputs. The third size is the batch, two items.
    ggml_tensor* signal = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 10, 2, 2);
    fillRandom (kernel, 2);
    fillRandom (signal, 3);
    const int32_t s0 = 1, p0 = 1, d0 = 2;
    auto expected = [&] (int ol, int oc, int n)
    {
        double sum = 0.0;
        for (int ic = 0; ic < 2; ++ic)
            for (int ik = 0; ik < 3; ++ik)
            {
                // Padding counts as zero, so indices outside the signal are skipped. Output 0
                // reads -1, 1 and 3 and loses its first tap; output 7 reads 6, 8 and 10 and loses
                // its last.
                const int idx = ol * s0 + ik * d0 - p0;
                if (idx >= 0 && idx < 10)
                    sum += at (kernel, ik, ic, oc) * at (signal, idx, ic, n);
            }
        return sum;
    };
    auto setConvParams = [&] (ggml_tensor* t)
    {
        t->op_params[0] = s0;
        t->op_params[1] = p0;
        t->op_params[2] = d0;
    };

    // The direct form is run on one batch item, so this views the first one at offset 0 with the
    // strides of the signal.
    ggml_tensor* firstItem = ggml_view_4d (ctx, signal, 10, 2, 1, 1, signal->nb[1], signal->nb[2], signal->nb[3], 0);
    // The view already points at the signal's data, so dropping its operation lets it stand as a
    // plain, filled input.
    firstItem->op = GGML_OP_NONE;
    for (const ggml_type type : { GGML_TYPE_F32, GGML_TYPE_F16 })
    {
        ggml_tensor* k = type == GGML_TYPE_F32 ? kernel : copyAs (kernel, type);
        ggml_tensor* conv = node (GGML_OP_CONV_1D, GGML_TYPE_F32, { 8, 4 }, k, firstItem);
        setConvParams (conv);
        computeTensor (conv, 3);
        for (int oc = 0; oc < 4; ++oc)
            for (int ol = 0; ol < 8; ++ol)
                EXPECT_NEAR (at (conv, ol, oc), expected (ol, oc, 0), type == GGML_TYPE_F32 ? 1e-5 : 5e-3);
    }

    // The staged form over both batch items: unfold in half precision, then multiply.
    ggml_tensor* k16 = copyAs (kernel, GGML_TYPE_F16);
    // Each unfolded row holds 3 taps * 2 input channels = 6 values, with one row for each of the 8
    // outputs and one plane for each batch item.
    ggml_tensor* unfolded = node (GGML_OP_CONV_1D_STAGE_0, GGML_TYPE_F16, { 6, 8, 2 }, k16, signal);
    setConvParams (unfolded);
    ggml_tensor* staged = node (GGML_OP_CONV_1D_STAGE_1, GGML_TYPE_F32, { 8, 4, 2 }, k16, unfolded);
    // The unfolding is never run separately: it is a source of this node and has to be evaluated
    // first, and its result is what the second stage multiplies.
    computeTensor (staged, 3);
    for (int n = 0; n < 2; ++n)
        for (int oc = 0; oc < 4; ++oc)
            for (int ol = 0; ol < 8; ++ol)
                EXPECT_NEAR (at (staged, ol, oc, n), expected (ol, oc, n), 5e-3);

    // Transposed: kernel {taps 3, out 2, in 2}, signal {5, 2}, stride 2: 11 outputs, overlapping taps add.
    ggml_tensor* tk = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 3, 2, 2);
    fillRandom (tk, 4);
    ggml_tensor* ts = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 5, 2);
    fillRandom (ts, 5);
    // Five inputs at stride 2 with 3 taps reach (5 - 1) * 2 + 3 = 11 outputs.
    ggml_tensor* transposed = node (GGML_OP_CONV_TRANSPOSE_1D, GGML_TYPE_F32, { 11, 2 }, tk, ts);
    transposed->op_params[0] = 2;
    // The kernel adds overlapping contributions into the destination, so large leftovers here
    // would show up if it did not clear them first.
    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < 11; ++i)
            ggml_set_f32_nd (transposed, i, o, 0, 0, 1e6f);
    computeTensor (transposed, 2);
    for (int o = 0; o < 2; ++o)
        for (int i = 0; i < 11; ++i)
        {
            // The reference searches for input and tap pairs that land on output i. Output 4 gets
            // input 2 with tap 0 and input 1 with tap 2, while output 3 gets only input 1 with tap
            // 1.
            double sum = 0.0;
            for (int i10 = 0; i10 < 5; ++i10)
                for (int i00 = 0; i00 < 3; ++i00)
                    if (i10 * 2 + i00 == i)
                        for (int c = 0; c < 2; ++c)
                            sum += at (ts, i10, c) * at (tk, i00, o, c);
            EXPECT_NEAR (at (transposed, i, o), sum, 1e-5);
        }
}
} // namespace
} // namespace kestrune::test
