/*
 * Checks how graphs are built, without computing them: the order, names and limits of the forward
 * visit, the pointer set, and the nodes that differentiation adds. The backward tests share one
 * path: mark parameters, build the forward graph, copy it, and let the backward build append to
 * the copy. The copied nodes keep their places at the front, so whatever lies from the forward
 * graph's node count onwards was added by the backward build. The expectations then follow the
 * grad and src pointers from a parameter back towards the result's own gradient.
 */
#include "GgmlTestSupport.h"

#include <functional>
#include <map>

using kestrune::test::assertReport;
using kestrune::test::GgmlContextTest;
using kestrune::test::newGraph;

namespace
{
using GgmlGraphTest = GgmlContextTest;

// Counts from index from onwards. Backward tests pass the forward graph's node count to leave its
// copied nodes out. Looking up an operation that does not occur yields 0, so callers can test for
// absence with the same expression.
std::map<ggml_op, int> countOps (const ggml_cgraph* graph, int from)
{
    std::map<ggml_op, int> counts;
    for (int i = from; i < graph->n_nodes; ++i)
        counts[graph->nodes[i]->op]++;
    return counts;
}

// Sources are visited before the node that uses them. From y the visit goes to left, with x and
// then w, and after that to right with c. A tensor without an operation becomes a leaf unless it
// is a parameter.
TEST_F (GgmlGraphTest, ForwardVisitOrdersAndNamesNodesAndLeaves)
{
    ggml_tensor* x = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 4);
    ggml_tensor* w = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 4);
    ggml_tensor* c = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 4);
    ggml_set_param (ctx, w);
    ggml_set_name (c, "constant");

    ggml_tensor* left = ggml_mul (ctx, x, w);
    ggml_tensor* right = ggml_sqr (ctx, c);
    ggml_tensor* y = ggml_add (ctx, left, right);

    auto graph = newGraph();
    ggml_build_forward_expand (graph.get(), y);
    ASSERT_EQ (graph->n_leafs, 2);
    EXPECT_EQ (graph->leafs[0], x);
    // The visit makes up a name from the index only for a tensor that has none, so the name given
    // to c survives although it is leaf 1.
    EXPECT_STREQ (x->name, "leaf_0");
    EXPECT_EQ (graph->leafs[1], c);
    EXPECT_STREQ (c->name, "constant");

    ASSERT_EQ (graph->n_nodes, 4);
    const ggml_tensor* expected[] = { w, left, right, y }; // the parameter is a node although it computes nothing
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (graph->nodes[i], expected[i]) << i;
    EXPECT_STREQ (w->name, "node_0");
    EXPECT_STREQ (y->name, "node_3");
    EXPECT_EQ (graph->grads[0], w->grad);
    // The square depends on no parameter, so it has no gradient, and its slot stays null to keep
    // grads parallel to nodes.
    EXPECT_EQ (graph->grads[2], nullptr);

    ggml_build_forward_expand (graph.get(), y); // nothing new, no assertion
    EXPECT_EQ (graph->n_nodes, 4);

    // A second graph is needed, since the first has already recorded these tensors as visited and
    // would add nothing.
    auto rightToLeft = newGraph();
    // The order only decides which source of a node is visited first. The square now comes before
    // the product, but w still precedes left, and y is still last.
    rightToLeft->order = GGML_CGRAPH_EVAL_ORDER_RIGHT_TO_LEFT;
    ggml_build_forward_expand (rightToLeft.get(), y);
    const ggml_tensor* reversed[] = { right, w, left, y };
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (rightToLeft->nodes[i], reversed[i]) << i;
}

TEST_F (GgmlGraphTest, LimitsOfTheGraph)
{
    // The starting tensor has no operation and is no parameter, so it becomes a leaf and does not
    // count towards the node limit. The chain of squares alone fills the graph exactly.
    ggml_tensor* t = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 1);
    for (int i = 0; i < GGML_MAX_NODES; ++i)
        t = ggml_sqr (ctx, t);
    auto full = newGraph();
    ggml_build_forward_expand (full.get(), t);
    EXPECT_EQ (full->n_nodes, GGML_MAX_NODES);

    t = ggml_sqr (ctx, t); // the 4096th
    auto graph = newGraph();
    EXPECT_DEATH (ggml_build_forward_expand (graph.get(), t), assertReport ("cgraph->n_nodes < GGML_MAX_NODES"));

    // The result's gradient is the starting point of the backward build, so an empty forward graph
    // is refused.
    auto empty = newGraph();
    auto backward = newGraph();
    EXPECT_DEATH (ggml_build_backward_expand (ctx, empty.get(), backward.get()), assertReport ("gf->n_nodes > 0"));
}

// The set is an open-addressed table of bare pointers. The addresses here are made up and never
// dereferenced; only their remainder by the table size and their identity matter.
TEST (GgmlPointerSet, InsertFindAndProbe)
{
    std::vector<ggml_tensor*> table (GGML_GRAPH_HASHTABLE_SIZE, nullptr);
    // Two addresses with the same hash take consecutive slots.
    auto* a = reinterpret_cast<ggml_tensor*> (uintptr_t (GGML_GRAPH_HASHTABLE_SIZE) * 16 + 5);
    auto* b = reinterpret_cast<ggml_tensor*> (uintptr_t (GGML_GRAPH_HASHTABLE_SIZE) * 32 + 5);
    // The return value tells whether the pointer was already there, so it is false for the first
    // insert of an address and true for a repeat.
    EXPECT_FALSE (ggml_hash_insert (table.data(), a));
    EXPECT_FALSE (ggml_hash_insert (table.data(), b));
    EXPECT_TRUE (ggml_hash_insert (table.data(), b));
    // Both addresses leave remainder 5. The first takes slot 5, and the second finds it occupied
    // and moves on to 6. Finding it again takes the same steps, so a slot emptied in between would
    // break the search.
    EXPECT_EQ (ggml_hash_find (table.data(), a), 5u);
    EXPECT_EQ (ggml_hash_find (table.data(), b), 6u);
    EXPECT_TRUE (ggml_hash_contains (table.data(), b));
    // Slot 7 is still empty, and an empty slot ends the search with a miss.
    EXPECT_FALSE (ggml_hash_contains (table.data(), reinterpret_cast<ggml_tensor*> (uintptr_t (7))));

    // Fills the free slots with addresses that differ from those looked up. With no empty slot
    // left to stop at, the search for 3 has to go once round the whole table and report that it is
    // full instead of looping forever.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i] == nullptr)
            table[i] = reinterpret_cast<ggml_tensor*> (uintptr_t (GGML_GRAPH_HASHTABLE_SIZE) * 64 + i);
    EXPECT_EQ (ggml_hash_find (table.data(), reinterpret_cast<ggml_tensor*> (uintptr_t (3))),
               GGML_GRAPH_HASHTABLE_FULL);
}

/** The operation that produced x's gradient after differentiating y (op NONE when it is y's own gradient). */
struct RuleCase
{
    const char* what;
    // Receives a fresh parameter x and a plain tensor other, both 4 x 3 x 2. Only x is marked as a
    // parameter, so no gradient nodes for other disturb the counts.
    std::function<ggml_tensor*(ggml_context*, ggml_tensor* x, ggml_tensor* other)> build;
    ggml_op gradientOp;
};

TEST_F (GgmlGraphTest, BackwardRulesAddTheirNodes)
{
    // NONE stands for rules that hand the result's gradient on unchanged. For instance, trimming x
    // from 4 samples to 2 leaves a gradient of 2 samples that must be placed into 4, hence ACC,
    // while a trim to 4 cuts nothing and needs no node.
    const RuleCase cases[] = {
        { "add", [] (ggml_context* c, ggml_tensor* x, ggml_tensor* o) { return ggml_add (c, x, o); }, GGML_OP_NONE },
        { "sub, second operand", [] (ggml_context* c, ggml_tensor* x, ggml_tensor* o) { return ggml_sub (c, o, x); },
          GGML_OP_UNARY },
        { "mul", [] (ggml_context* c, ggml_tensor* x, ggml_tensor* o) { return ggml_mul (c, x, o); }, GGML_OP_MUL },
        { "div, divisor", [] (ggml_context* c, ggml_tensor* x, ggml_tensor* o) { return ggml_div (c, o, x); },
          GGML_OP_UNARY },
        { "sqr", [] (ggml_context* c, ggml_tensor* x, ggml_tensor*) { return ggml_sqr (c, x); }, GGML_OP_SCALE },
        { "sum", [] (ggml_context* c, ggml_tensor* x, ggml_tensor*) { return ggml_sum (c, x); }, GGML_OP_REPEAT },
        { "repeat",
          [] (ggml_context* c, ggml_tensor* x, ggml_tensor* o)
          {
              static_cast<void> (o);
              // The target must be a whole multiple of the source in every dimension: 4 x 3 x 2
              // fits twice along the first and twice along the third.
              return ggml_repeat (c, x, ggml_new_tensor_3d (c, GGML_TYPE_F32, 8, 3, 4));
          },
          GGML_OP_REPEAT_BACK },
        { "scale",
          [] (ggml_context* c, ggml_tensor* x, ggml_tensor*)
          { return ggml_scale_impl (c, x, ggml_new_f32 (c, 3.0f), false); },
          GGML_OP_SCALE },
        { "tanh", [] (ggml_context* c, ggml_tensor* x, ggml_tensor*) { return ggml_unary (c, x, GGML_UNARY_OP_TANH); },
          GGML_OP_ADD_AND_TANH_BACK },
        { "abs", [] (ggml_context* c, ggml_tensor* x, ggml_tensor*) { return ggml_unary (c, x, GGML_UNARY_OP_ABS); },
          GGML_OP_MUL },
        { "relu", [] (ggml_context* c, ggml_tensor* x, ggml_tensor*) { return ggml_unary (c, x, GGML_UNARY_OP_RELU); },
          GGML_OP_MUL },
        { "neg", [] (ggml_context* c, ggml_tensor* x, ggml_tensor*) { return ggml_unary (c, x, GGML_UNARY_OP_NEG); },
          GGML_OP_UNARY },
        { "transpose", [] (ggml_context* c, ggml_tensor* x, ggml_tensor*) { return ggml_transpose (c, x); },
          GGML_OP_TRANSPOSE },
        { "permute", [] (ggml_context* c, ggml_tensor* x, ggml_tensor*) { return ggml_permute (c, x, 1, 2, 0, 3); },
          GGML_OP_PERMUTE },
        { "reshape", [] (ggml_context* c, ggml_tensor* x, ggml_tensor*) { return ggml_reshape_4d (c, x, 4, 6, 1, 1); },
          GGML_OP_RESHAPE },
        { "cont", [] (ggml_context* c, ggml_tensor* x, ggml_tensor*) { return ggml_cont (c, x); }, GGML_OP_NONE },
        { "add_and_trim, longer operand",
          [] (ggml_context* c, ggml_tensor* x, ggml_tensor* o) { return ggml_add_and_trim (c, x, o, 2); },
          GGML_OP_ACC },
        { "add_and_trim, equal lengths",
          [] (ggml_context* c, ggml_tensor* x, ggml_tensor* o) { return ggml_add_and_trim (c, x, o, 4); },
          GGML_OP_NONE },
        { "acc",
          [] (ggml_context* c, ggml_tensor* x, ggml_tensor* o)
          { return ggml_acc (c, x, o, x->nb[1], x->nb[2], x->nb[3], 0, false); },
          GGML_OP_NONE },
    };

    for (const RuleCase& c : cases)
    {
        SCOPED_TRACE (c.what);
        ggml_tensor* x = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 4, 3, 2);
        ggml_tensor* other = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 4, 3, 2);
        ggml_set_param (ctx, x);
        ggml_tensor* y = c.build (ctx, x, other);
        // Kept from before the backward build, which can replace a tensor's gradient pointer, so
        // that the pass-through cases are compared with the original tensor.
        ggml_tensor* yGrad = y->grad;

        auto gf = newGraph();
        ggml_build_forward_expand (gf.get(), y);
        auto gb = std::make_unique<ggml_cgraph> (*gf);
        ggml_build_backward_expand (ctx, gf.get(), gb.get());

        EXPECT_TRUE (ggml_are_same_shape (x, x->grad));
        if (c.gradientOp == GGML_OP_NONE)
        {
            // Compares pointers, not values: a pass-through rule must reuse the very same tensor
            // without a copy.
            EXPECT_EQ (x->grad, yGrad);
        }
        else
        {
            EXPECT_EQ (x->grad->op, c.gradientOp);
            // x is the deepest tensor that needs a gradient, so its gradient is finished last and
            // ends the graph.
            EXPECT_EQ (gb->nodes[gb->n_nodes - 1], x->grad);
        }
        EXPECT_EQ (countOps (gb.get(), gf->n_nodes)[GGML_OP_ADD], 0); // no contribution is added to a fresh one
    }
}

TEST_F (GgmlGraphTest, BackwardRefusesOperationsWithoutARule)
{
    ggml_tensor* x = ggml_new_tensor_2d (ctx, GGML_TYPE_F32, 4, 3);
    ggml_set_param (ctx, x);
    // The operation can be built and visited forward, so the abort below comes from the backward
    // build, which finds no rule for it.
    ggml_tensor* y = ggml_unary (ctx, x, GGML_UNARY_OP_GELU);
    auto gf = newGraph();
    ggml_build_forward_expand (gf.get(), y);
    auto gb = std::make_unique<ggml_cgraph> (*gf);
    EXPECT_DEATH (ggml_build_backward_expand (ctx, gf.get(), gb.get()), assertReport ("false"));
}

TEST_F (GgmlGraphTest, SecondContributionIsAdded)
{
    ggml_tensor* w = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 4);
    ggml_tensor* x = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 4);
    ggml_set_param (ctx, w);
    // w is used twice, so its gradient is x + 2w times the gradient of y, and the two parts need
    // one addition. The forward graph's own addition lies before the counted range.
    ggml_tensor* y = ggml_add (ctx, ggml_mul (ctx, w, x), ggml_sqr (ctx, w));

    auto gf = newGraph();
    ggml_build_forward_expand (gf.get(), y);
    auto gb = std::make_unique<ggml_cgraph> (*gf);
    ggml_build_backward_expand (ctx, gf.get(), gb.get());

    ASSERT_EQ (w->grad->op, GGML_OP_ADD);
    EXPECT_EQ (w->grad->src[0]->op, GGML_OP_SCALE); // the square's contribution came first (visited last) ...
    EXPECT_EQ (w->grad->src[1]->op, GGML_OP_MUL);   // ... the product's was added to it
    EXPECT_EQ (countOps (gb.get(), gf->n_nodes)[GGML_OP_ADD], 1);
}

// For a loss of s * sum(d * d) the chain scales the loss gradient by s, repeats it to the shape of
// d, multiplies by d and doubles. With s = 1/16 an element of 4 gets 4 / 16 * 2 = 0.5, which is 2
// * 4 / 16.
TEST_F (GgmlGraphTest, MeanSquaredErrorGradientIsOneChain)
{
    ggml_tensor* d = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 16);
    ggml_set_param (ctx, d);
    ggml_tensor* s = ggml_new_f32 (ctx, 1.0f / 16.0f);
    ggml_tensor* loss = ggml_scale_impl (ctx, ggml_sum (ctx, ggml_sqr (ctx, d)), s, false);

    auto gf = newGraph();
    ggml_build_forward_expand (gf.get(), loss);
    auto gb = std::make_unique<ggml_cgraph> (*gf);
    ggml_build_backward_expand (ctx, gf.get(), gb.get());

    const ggml_tensor* g = d->grad;
    ASSERT_EQ (g->op, GGML_OP_SCALE);
    // The doubling writes into the product's own memory, which saves a buffer, so the product's
    // undoubled values are gone once this node has run.
    EXPECT_EQ (g->view_src, g->src[0]); // in place
    EXPECT_EQ (ggml_get_f32_1d (g->src[1]), 2.0f);
    ASSERT_EQ (g->src[0]->op, GGML_OP_MUL);
    EXPECT_EQ (g->src[0]->src[0], d);
    const ggml_tensor* repeat = g->src[0]->src[1];
    ASSERT_EQ (repeat->op, GGML_OP_REPEAT);
    ASSERT_EQ (repeat->src[0]->op, GGML_OP_SCALE);
    EXPECT_EQ (repeat->src[0]->src[0], loss->grad);
    EXPECT_EQ (repeat->src[0]->src[1], s);
    EXPECT_EQ (countOps (gb.get(), gf->n_nodes)[GGML_OP_ADD], 0);
}

TEST_F (GgmlGraphTest, ConvolutionRuleAddsOneNodePerOperand)
{
    ggml_tensor* filter = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 3, 2, 2);
    ggml_tensor* signal = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 20, 2, 2);
    ggml_tensor* bias = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 1, 3, 1);
    ggml_tensor* inject = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 16, 3, 2);
    for (ggml_tensor* t : { filter, signal, bias, inject })
        ggml_set_param (ctx, t);

    // The full length would be 20 - 3 = 17 samples. Asking for only the last 12 leaves the
    // beginning of both the signal and the inject signal unread, which is what makes their
    // gradients need placing.
    ggml_tensor* y = ggml_conv_1d_small_kern (ctx, filter, signal, bias, inject, true, 3, 12);
    auto gf = newGraph();
    ggml_build_forward_expand (gf.get(), y);
    auto gb = std::make_unique<ggml_cgraph> (*gf);
    ggml_build_backward_expand (ctx, gf.get(), gb.get());

    std::map<ggml_op, int> added = countOps (gb.get(), gf->n_nodes);
    // The step back through the activation appears once for the whole convolution and is not
    // repeated per operand.
    EXPECT_EQ (added[GGML_OP_ADD_AND_TANH_BACK], 1);
    EXPECT_EQ (added[GGML_OP_CONV_1D_SMALL_KERN_BACK_FILTER], 1);
    EXPECT_EQ (added[GGML_OP_CONV_1D_SMALL_KERN_BACK_INPUT], 1);
    EXPECT_EQ (added[GGML_OP_CONV_1D_SMALL_KERN_BACK_BIAS], 1);
    EXPECT_EQ (added[GGML_OP_ACC], 2); // the signal read from sample 5 on, the inject signal from sample 4 on

    ASSERT_EQ (signal->grad->op, GGML_OP_ACC);
    // The offset is in bytes, 4 for each float sample.
    EXPECT_EQ (signal->grad->op_params[3], 5 * 4); // 20 - (12 + 3) samples skipped
    EXPECT_EQ (signal->grad->op_params[5], 1);     // into a fresh gradient: zero-filled
    EXPECT_EQ (inject->grad->op_params[3], 4 * 4);
    EXPECT_EQ (filter->grad->op, GGML_OP_CONV_1D_SMALL_KERN_BACK_FILTER);
    // The filter's gradient is built from the gradient before the activation, not from that of the
    // finished output.
    EXPECT_EQ (filter->grad->src[1]->op, GGML_OP_ADD_AND_TANH_BACK);
    EXPECT_EQ (bias->grad->op, GGML_OP_CONV_1D_SMALL_KERN_BACK_BIAS);
}
} // namespace
