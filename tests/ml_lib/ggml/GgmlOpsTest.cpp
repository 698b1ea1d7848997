/*
 * Checks what the graph-building functions record, without running any kernel: result shape,
 * operation code, sources, parameter words, view links and whether a gradient tensor is attached.
 * Inputs are allocated in the fixture's ctx, passed to a builder, and the returned node is
 * inspected; their values mostly do not matter. Marking a tensor with ggml_set_param makes nodes
 * built from it afterwards carry gradients, so tests place that call before or after other builds
 * on purpose. Rejected arguments are checked by matching the text of the assertion that ends the
 * process. The last test covers addAdamStepNodes, which appends nodes to a graph.
 */
#include "GgmlTestSupport.h"

#include <cstring>

using kestrune::test::assertReport;
using kestrune::test::GgmlContextTest;

namespace
{
using GgmlOpsTest = GgmlContextTest;

// Reads the slot as float bits; converting the integer would give an unrelated number.
float opParamFloat (const ggml_tensor* t, int i)
{
    float value;
    std::memcpy (&value, &t->op_params[i], sizeof (value));
    return value;
}

// Uses non-fatal checks, so one wrong extent does not hide the others. A failure is reported at a
// line in here, which is why callers that loop over cases add a SCOPED_TRACE.
void expectShape (const ggml_tensor* t, int64_t ne0, int64_t ne1, int64_t ne2, int64_t ne3)
{
    EXPECT_EQ (t->ne[0], ne0);
    EXPECT_EQ (t->ne[1], ne1);
    EXPECT_EQ (t->ne[2], ne2);
    EXPECT_EQ (t->ne[3], ne3);
}

TEST_F (GgmlOpsTest, ResultShapesAndGradientsOfTheGeneralOperations)
{
    ggml_tensor* a = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 4, 3, 2);
    ggml_tensor* b = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 4, 3, 2);
    ggml_tensor* row = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 4);
    ggml_tensor* s = ggml_new_f32 (ctx, 2.0f);

    struct Case
    {
        const char* what;
        ggml_tensor* result;
        ggml_op op;
        int64_t ne[4];
    };
    // The checks after the loop pick entries by position (0 add, 7 mean, 14 permute, 17
    // add_and_trim), so new cases belong at the end. In permute, the arguments say where each
    // source axis goes: axis 0 moves to 2, axis 1 to 0 and axis 2 to 1, which turns { 4, 3, 2 }
    // into { 3, 2, 4 }.
    const Case cases[] = {
        { "add", ggml_add (ctx, a, row), GGML_OP_ADD, { 4, 3, 2, 1 } },
        { "add1", ggml_add1 (ctx, a, s), GGML_OP_ADD1, { 4, 3, 2, 1 } },
        { "sub", ggml_sub (ctx, a, b), GGML_OP_SUB, { 4, 3, 2, 1 } },
        { "mul", ggml_mul (ctx, a, row), GGML_OP_MUL, { 4, 3, 2, 1 } },
        { "div", ggml_div (ctx, a, b), GGML_OP_DIV, { 4, 3, 2, 1 } },
        { "sqr", ggml_sqr (ctx, a), GGML_OP_SQR, { 4, 3, 2, 1 } },
        { "sum", ggml_sum (ctx, a), GGML_OP_SUM, { 1, 1, 1, 1 } },
        { "mean", ggml_mean (ctx, a), GGML_OP_MEAN, { 1, 3, 2, 1 } },
        { "repeat", ggml_repeat (ctx, row, a), GGML_OP_REPEAT, { 4, 3, 2, 1 } },
        { "repeat_back", ggml_repeat_back (ctx, a, row), GGML_OP_REPEAT_BACK, { 4, 1, 1, 1 } },
        { "out_prod", ggml_out_prod (ctx, a, b), GGML_OP_OUT_PROD, { 4, 4, 2, 1 } },
        { "scale", ggml_scale_impl (ctx, a, s, false), GGML_OP_SCALE, { 4, 3, 2, 1 } },
        { "cont", ggml_cont (ctx, a), GGML_OP_CONT, { 4, 3, 2, 1 } },
        { "reshape_4d", ggml_reshape_4d (ctx, a, 4, 6, 1, 1), GGML_OP_RESHAPE, { 4, 6, 1, 1 } },
        { "permute", ggml_permute (ctx, a, 2, 0, 1, 3), GGML_OP_PERMUTE, { 3, 2, 4, 1 } },
        { "transpose", ggml_transpose (ctx, a), GGML_OP_TRANSPOSE, { 3, 4, 2, 1 } },
        { "unary", ggml_unary (ctx, a, GGML_UNARY_OP_TANH), GGML_OP_UNARY, { 4, 3, 2, 1 } },
        { "add_and_trim", ggml_add_and_trim (ctx, a, b, 2), GGML_OP_ADD_AND_TRIM, { 2, 3, 2, 1 } },
        { "add_and_tanh_back", ggml_add_and_tanh_back (ctx, a, b), GGML_OP_ADD_AND_TANH_BACK, { 4, 3, 2, 1 } },
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (c.what);
        EXPECT_EQ (c.result->op, c.op);
        expectShape (c.result, c.ne[0], c.ne[1], c.ne[2], c.ne[3]);
        // None of the inputs is a parameter, so no result may have a gradient tensor allocated.
        EXPECT_EQ (c.result->grad, nullptr);
    }

    EXPECT_EQ (cases[0].result->src[0], a);
    EXPECT_EQ (cases[0].result->src[1], row);
    EXPECT_EQ (cases[0].result->src[2], nullptr);
    EXPECT_EQ (cases[7].result->type, GGML_TYPE_F32);
    // Permuting moves strides along with extents and leaves the data alone: the new axis 0 is the
    // old axis 1 and must keep its stride.
    EXPECT_EQ (cases[14].result->nb[0], a->nb[1]);
    EXPECT_EQ (cases[14].result->op_params[0], 2);
    EXPECT_EQ (cases[17].result->n_dims, 3);

    // Names of the views.
    ggml_set_name (b, "b");
    EXPECT_STREQ (ggml_cont (ctx, b)->name, "b (cont)");
    EXPECT_STREQ (ggml_reshape (ctx, b, a)->name, "b (reshaped)");
    EXPECT_STREQ (ggml_transpose (ctx, b)->name, "b (transposed)");
    EXPECT_STREQ (ggml_permute (ctx, b, 1, 0, 2, 3)->name, "b (permuted)");
    // When the shapes already match there is nothing to sum back, and the builder returns its
    // argument itself instead of a new node.
    EXPECT_EQ (ggml_repeat_back (ctx, a, b), a);

    // The offset is in bytes, so 8 skips two floats of the first row. It is recorded in op_params
    // and also already applied to the data pointer.
    ggml_tensor* view = ggml_view_4d (ctx, a, 2, 3, 1, 1, a->nb[1], a->nb[2], a->nb[3], 8);
    EXPECT_EQ (view->op_params[0], 8); // the offset's low word ...
    EXPECT_EQ (view->op_params[1], 0); // ... then its high word
    EXPECT_EQ (view->data, static_cast<char*> (a->data) + 8);
}

TEST_F (GgmlOpsTest, GradientsSpreadFromParameters)
{
    ggml_tensor* w = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 4, 3);
    ggml_tensor* x = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 4, 3);
    // Must come before the products: whether a node gets a gradient is decided while it is built.
    // The product of x with itself stays without one because x is not a parameter.
    ggml_set_param (ctx, w);

    ggml_tensor* product = ggml_mul (ctx, x, w);
    ASSERT_NE (product->grad, nullptr);
    EXPECT_TRUE (ggml_are_same_shape (product->grad, product));
    EXPECT_EQ (ggml_mul (ctx, x, x)->grad, nullptr);

    // The in-place form returns a view of product, and the gradient has to be carried over to that
    // view too.
    ggml_tensor* scaled = ggml_scale_impl (ctx, product, ggml_new_f32 (ctx, 3.0f), true);
    EXPECT_EQ (scaled->view_src, product);
    EXPECT_NE (scaled->grad, nullptr);

    // Both shapes broadcast over { 4, 3 }, but once a source has a gradient the builders demand
    // equal shapes, so the same column that x accepts is refused for w. The mean refuses a
    // parameter altogether.
    ggml_tensor* column = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 1, 3);
    ggml_tensor* row = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 4);
    EXPECT_NE (ggml_add (ctx, x, column), nullptr); // broadcast without gradients
    EXPECT_DEATH (ggml_add (ctx, w, column), assertReport ("ggml_are_same_shape(a, b)"));
    EXPECT_DEATH (ggml_mul (ctx, w, row), assertReport ("ggml_are_same_shape(a, b)"));
    EXPECT_DEATH (ggml_mean (ctx, w), assertReport ("false"));
}

TEST_F (GgmlOpsTest, ShapeChecksInTheirOrder)
{
    // The three shapes are chosen so that a pair breaks the intended rule while meeting the ones
    // checked before it. For example, trimming a and b to 9 fails on the 8 columns of b although
    // both have 2 rows.
    ggml_tensor* a = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 10, 2);
    ggml_tensor* b = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 8, 2);
    ggml_tensor* c = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 8, 3);

    struct Case
    {
        // Source text of the condition that must fail. It has to match the assertion's wording, so
        // rewording an assertion means changing it here as well.
        const char* condition;
        void (*build) (ggml_context*, ggml_tensor*, ggml_tensor*, ggml_tensor*);
    };
    // For accumulation, b with c fails on the element count, 24 against 16. Swapping in c with a
    // gets past that, 20 against 24, and so reaches the row check, 2 against 3.
    const Case cases[] = {
        { "output_len <= b->ne[0]",
          [] (ggml_context* x, ggml_tensor* a, ggml_tensor* b, ggml_tensor*) { ggml_add_and_trim (x, a, b, 9); } },
        { "a->ne[1] == b->ne[1]",
          [] (ggml_context* x, ggml_tensor* a, ggml_tensor*, ggml_tensor* c) { ggml_add_and_trim (x, a, c, 2); } },
        { "ggml_can_repeat(b, a)",
          [] (ggml_context* x, ggml_tensor* a, ggml_tensor* b, ggml_tensor*) { ggml_add (x, a, b); } },
        { "ggml_are_same_shape(a, b)",
          [] (ggml_context* x, ggml_tensor* a, ggml_tensor* b, ggml_tensor*) { ggml_sub (x, a, b); } },
        { "ggml_can_repeat_rows(b, a)",
          [] (ggml_context* x, ggml_tensor* a, ggml_tensor* b, ggml_tensor*) { ggml_mul (x, a, b); } },
        { "ggml_is_scalar(b)",
          [] (ggml_context* x, ggml_tensor* a, ggml_tensor* b, ggml_tensor*) { ggml_add1 (x, a, b); } },
        { "ggml_nelements(a) == ggml_nelements(b)",
          [] (ggml_context* x, ggml_tensor* a, ggml_tensor* b, ggml_tensor*) { ggml_reshape (x, a, b); } },
        { "axis0 != axis1",
          [] (ggml_context* x, ggml_tensor* a, ggml_tensor*, ggml_tensor*) { ggml_permute (x, a, 1, 1, 2, 3); } },
        { "axis0 >= 0 && axis0 < GGML_MAX_DIMS",
          [] (ggml_context* x, ggml_tensor* a, ggml_tensor*, ggml_tensor*) { ggml_permute (x, a, 4, 1, 2, 3); } },
        { "nb1 == a->nb[1]", [] (ggml_context* x, ggml_tensor* a, ggml_tensor*, ggml_tensor*)
          { ggml_acc (x, a, a, a->nb[1] + 4, a->nb[2], a->nb[3], 0, false); } },
        { "ggml_nelements(b) <= ggml_nelements(a)", [] (ggml_context* x, ggml_tensor*, ggml_tensor* b, ggml_tensor* c)
          { ggml_acc (x, b, c, b->nb[1], b->nb[2], b->nb[3], 0, false); } },
        { "a->ne[1] == b->ne[1]", [] (ggml_context* x, ggml_tensor* a, ggml_tensor*, ggml_tensor* c)
          { ggml_acc (x, c, a, c->nb[1], c->nb[2], c->nb[3], 0, false); } },
        { "ggml_is_scalar(c)", [] (ggml_context* x, ggml_tensor* a, ggml_tensor*, ggml_tensor*)
          { ggml_cross_entropy_loss_back (x, a, a, a); } },
    };
    for (const Case& c_ : cases)
    {
        SCOPED_TRACE (c_.condition);
        // The builder runs in a child process that dies on the assertion, so ctx and the three
        // inputs are intact for the next case.
        EXPECT_DEATH (c_.build (ctx, a, b, c), assertReport (c_.condition));
    }
}

TEST_F (GgmlOpsTest, AccumulateRecordsItsSixWords)
{
    ggml_tensor* a = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 6, 2);
    ggml_tensor* b = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 3, 2);
    ggml_tensor* r = ggml_acc (ctx, a, b, a->nb[1], a->nb[2], a->nb[3], 8, true);
    EXPECT_EQ (r->op, GGML_OP_ACC);
    // The row stride is 32 although six floats take 24 bytes, because rows are padded. Two rows
    // make 64, repeated for the next stride as the third extent is 1. Then come the offset 8,
    // followed by a 0, and the flag passed as true.
    const int32_t expected[6] = { 32, 64, 64, 8, 0, 1 };
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (r->op_params[i], expected[i]) << i;
    expectShape (r, 6, 2, 1, 1);
}

TEST_F (GgmlOpsTest, DilatedConvolutionLengthsAndChecks)
{
    ggml_tensor* filter = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 8, 2, 3); // out 8, in 2, taps 3
    ggml_tensor* signal = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 100, 2, 5);
    ggml_tensor* bias = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 1, 8, 1);
    ggml_tensor* inject = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 120, 8, 5);

    struct Case
    {
        int d0;
        int output_len;
        // Expected length of the result. The full length is the signal length minus d0 * (taps -
        // 1): 100 - 4 * 2 = 92.
        int64_t realOL;
    };
    // An output_len of -1 or 0 asks for the full length and a positive one shortens it. The edges
    // are d0 49, which leaves 100 - 98 = 2 samples, and d0 2 with 96, where the request equals the
    // full length.
    const Case cases[] = { { 4, -1, 92 }, { 4, 0, 92 }, { 4, 50, 50 }, { 1, -1, 98 }, { 49, -1, 2 }, { 2, 96, 96 } };
    for (const Case& c : cases)
    {
        SCOPED_TRACE (testing::Message() << "d0 " << c.d0 << " output_len " << c.output_len);
        ggml_tensor* y = ggml_conv_1d_small_kern (ctx, filter, signal, bias, inject, true, c.d0, c.output_len);
        EXPECT_EQ (y->op, GGML_OP_CONV_1D_SMALL_KERN);
        expectShape (y, c.realOL, 8, 5, 1);
        EXPECT_EQ (y->n_dims, 3);
        const int32_t params[6] = { 1, 0, c.d0, 1, 1, 1 };
        for (int i = 0; i < 6; ++i)
            EXPECT_EQ (y->op_params[i], params[i]);
        EXPECT_EQ (y->src[2], bias);
        EXPECT_EQ (y->src[3], inject);
        EXPECT_EQ (y->grad, nullptr);
    }

    // With no bias, no injected signal and the flag off, words 4 and 5 drop from 1 to 0.
    ggml_tensor* plain = ggml_conv_1d_small_kern (ctx, filter, signal, nullptr, nullptr, false, 4, -1);
    EXPECT_EQ (plain->op_params[4], 0);
    EXPECT_EQ (plain->op_params[5], 0);

    // The backward builders restore the shapes of the forward inputs: a gradient of 50 samples
    // grows by 4 * 2 to 58 for the input, while the filter shape needs the tap count 3 passed in,
    // since neither the signal nor g reveals it.
    ggml_tensor* g = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 50, 8, 5);
    expectShape (ggml_conv_1d_small_kern_back_input (ctx, filter, g, 4), 58, 2, 5, 1);
    expectShape (ggml_conv_1d_small_kern_back_filter (ctx, signal, g, 3, 4), 8, 2, 3, 1);
    expectShape (ggml_conv_1d_small_kern_back_bias (ctx, g), 1, 8, 1, 1);

    // Each of these misses its rule narrowly: 7 bias values for 8 output channels, 91 injected
    // samples for 92 outputs, 3 channels where the filter takes 2. Likewise a length of 93 is one
    // too many, and d0 50 leaves 100 - 100 = 0 samples.
    ggml_tensor* wrongBias = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 1, 7, 1);
    ggml_tensor* shortInject = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 91, 8, 5);
    ggml_tensor* otherChannels = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 100, 3, 5);
    EXPECT_DEATH (ggml_conv_1d_small_kern (ctx, filter, signal, nullptr, nullptr, false, 4, 93),
                  assertReport ("output_len <= OL"));
    EXPECT_DEATH (ggml_conv_1d_small_kern (ctx, filter, signal, wrongBias, nullptr, false, 4, -1),
                  assertReport ("bias->ne[1] == filter->ne[0]"));
    EXPECT_DEATH (ggml_conv_1d_small_kern (ctx, filter, signal, nullptr, shortInject, false, 4, -1),
                  assertReport ("inject_signal->ne[0] >= realOL"));
    EXPECT_DEATH (ggml_conv_1d_small_kern (ctx, filter, otherChannels, nullptr, nullptr, false, 4, -1),
                  assertReport ("filter->ne[1] == signal->ne[1]"));
    EXPECT_DEATH (ggml_conv_1d_small_kern (ctx, filter, signal, nullptr, nullptr, false, 50, -1),
                  assertReport ("realOL > 0 && d0 > 0"));

    // Done last because the loop above expects results without gradients. A bias that is a
    // parameter is enough for the result to get one.
    ggml_set_param (ctx, bias);
    EXPECT_NE (ggml_conv_1d_small_kern (ctx, filter, signal, bias, nullptr, false, 4, -1)->grad, nullptr);
}

TEST_F (GgmlOpsTest, AdamStepNodesOnePerParameter)
{
    ggml_tensor* w1 = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 4, 3);
    ggml_tensor* w2 = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 3);
    // The half-precision parameter covers the extra source: src[4] is set for F16 and null for the
    // two F32 parameters.
    ggml_tensor* w3 = ggml_new_tensor_2d (ctx, GGML_TYPE_F16, 4, 3);
    for (ggml_tensor* w : { w1, w2, w3 })
        ggml_set_param (ctx, w);
    ggml_set_name (w1, "w1");

    auto graph = kestrune::test::newGraph();
    graph->nodes[0] = w1;
    // An ordinary node between the parameters, which must be skipped: four nodes with three
    // parameters grow to seven, not eight.
    graph->nodes[1] = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 1);
    graph->nodes[2] = w2;
    graph->nodes[3] = w3;
    graph->n_nodes = 4;

    addAdamStepNodes (ctx, graph.get());
    ASSERT_EQ (graph->n_nodes, 7);
    const ggml_tensor* params[3] = { w1, w2, w3 };
    for (int i = 0; i < 3; ++i)
    {
        const ggml_tensor* step = graph->nodes[4 + i];
        SCOPED_TRACE (i);
        EXPECT_EQ (step->op, GGML_OP_SPECIAL_ADAM_STEP);
        // The step is a view of its parameter, sharing its data, so the update is written straight
        // into the weights.
        EXPECT_EQ (step->view_src, params[i]);
        EXPECT_EQ (step->data, params[i]->data);
        EXPECT_EQ (step->src[0], params[i]);
        EXPECT_EQ (step->src[1], params[i]->grad);
        EXPECT_EQ (step->src[2]->type, GGML_TYPE_F32);
        EXPECT_TRUE (ggml_are_same_shape (step->src[3], params[i]));
        EXPECT_EQ (step->src[4] != nullptr, params[i]->type == GGML_TYPE_F16);
        EXPECT_EQ (step->grad, nullptr);
        EXPECT_EQ (graph->grads[4 + i], nullptr);
        EXPECT_EQ (opParamFloat (step, 0), 0.9f);
        EXPECT_EQ (opParamFloat (step, 1), 0.999f);
        // Compared as doubles to pin the exact float stored. This one lies two float steps below
        // 0.04f, so storing 0.04f instead would fail.
        EXPECT_EQ (static_cast<double> (opParamFloat (step, 2)), 0.03999999165534973);
        EXPECT_EQ (static_cast<double> (opParamFloat (step, 3)), 1000.0128784179688);
        EXPECT_EQ (opParamFloat (step, 4), 1e-8f);
        EXPECT_EQ (opParamFloat (step, 5), 1.0f);
    }
    // The steps follow the order of the parameters in the graph, so the first new node is the view
    // of w1 and takes its name from it.
    EXPECT_STREQ (graph->nodes[4]->name, "w1 (view)");
}
} // namespace
