/*
 * Checks ggml's one-dimensional convolution, arithmetic, copy, activation, optimizer and loss
 * kernels against references in double precision. A table of cases supplies, for a row length n,
 * an operator node that has not run yet and the values it must produce; the references are worked
 * out while the case is built, before a kernel can overwrite its inputs. The parameterized test
 * rebuilds the case in a new context for 1, 2, 3, 4 and 8 threads, runs it and compares element by
 * element in logical order. Cases marked as independent of the thread count must also repeat the
 * single-thread result bit for bit.
 */
#include "GgmlTestSupport.h"

#include <cmath>
#include <cstring>
#include <functional>

using kestrune::test::assertReport;
using kestrune::test::at;
using kestrune::test::computeGraph;
using kestrune::test::computeTensor;
using kestrune::test::fillRandom;
using kestrune::test::GgmlContextTest;
using kestrune::test::newGraph;

namespace
{
/** Every element of a tensor in its logical order (padding skipped). */
std::vector<float> valuesOf (const ggml_tensor* t)
{
    std::vector<float> values;
    for (int64_t i3 = 0; i3 < t->ne[3]; ++i3)
        for (int64_t i2 = 0; i2 < t->ne[2]; ++i2)
            for (int64_t i1 = 0; i1 < t->ne[1]; ++i1)
                for (int64_t i0 = 0; i0 < t->ne[0]; ++i0)
                    values.push_back (static_cast<float> (at (t, i0, i1, i2, i3)));
    return values;
}

// The fixed seed is what makes runs comparable: the inputs are created anew for each thread count
// and must come out identical for the bitwise check. Operands within one case use different seeds
// so that swapping them shows.
ggml_tensor* random3d (ggml_context* ctx, int64_t ne0, int64_t ne1, int64_t ne2, uint32_t seed)
{
    ggml_tensor* t = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, ne0, ne1, ne2);
    fillRandom (t, seed);
    return t;
}

// Shifts absolute values up by 0.1, so no element is below that. This keeps divisors away from
// zero and arguments of the square root and logarithm inside their domain.
ggml_tensor* positive3d (ggml_context* ctx, int64_t ne0, int64_t ne1, int64_t ne2, uint32_t seed)
{
    ggml_tensor* t = random3d (ctx, ne0, ne1, ne2, seed);
    for (int64_t i2 = 0; i2 < ne2; ++i2)
        for (int64_t i1 = 0; i1 < ne1; ++i1)
            for (int64_t i0 = 0; i0 < ne0; ++i0)
                ggml_set_f32_nd (t, static_cast<int> (i0), static_cast<int> (i1), static_cast<int> (i2), 0,
                                 0.1f + std::fabs (static_cast<float> (at (t, i0, i1, i2))));
    return t;
}

// Builds a node for an operator directly, with the type and extents of shape but none of its data.
// The shape tensor is not a source unless it is also in the list, and the order of the list is the
// order in which the kernel sees its operands.
ggml_tensor* rawNode (ggml_context* ctx, ggml_op op, ggml_tensor* shape, std::initializer_list<ggml_tensor*> sources)
{
    ggml_tensor* t = ggml_dup_tensor (ctx, shape);
    t->op = op;
    int i = 0;
    for (ggml_tensor* s : sources)
        t->src[i++] = s;
    return t;
}

/** A reference value and the size of the terms it sums, which scales the single-precision error allowed. */
struct Expected
{
    double value;
    double magnitude;
};

using Reference = std::vector<Expected>;

/** Reference in the destination's logical order, one value per element, by a function of the indices. */
Reference elementWise (const ggml_tensor* dst, const std::function<double (int64_t, int64_t, int64_t)>& f)
{
    // Just three dimensions are walked, so the destination must have a fourth extent of 1;
    // otherwise the size check in the test fails. The function is called here at once, not stored,
    // so the inputs it reads must already be filled.
    Reference expected;
    for (int64_t i2 = 0; i2 < dst->ne[2]; ++i2)
        for (int64_t i1 = 0; i1 < dst->ne[1]; ++i1)
            for (int64_t i0 = 0; i0 < dst->ne[0]; ++i0)
            {
                const double v = f (i0, i1, i2);
                // The magnitude is that of the result and not of its terms. That is enough for
                // short sums; cases that add up whole rows build their reference by hand with the
                // sum of absolute terms.
                expected.push_back ({ v, std::fabs (v) });
            }
    return expected;
}

// Pairs a node still to be computed with its finished reference. The two must agree in element
// count and order, because the test compares them by position.
struct Built
{
    ggml_tensor* result;
    Reference expected;
};

struct KernelCase
{
    const char* name;
    std::function<Built (ggml_context*, int64_t n)> build;
    // Relative to the magnitude of an element once that exceeds 1, and absolute below that. Zero
    // asks for an exact match, which suits copies, repeats and fills.
    double tolerance;
    // False where threads may add up partial sums in a different grouping, which changes the
    // rounding. In the table that is the cross-entropy loss alone.
    bool sameForAnyThreadCount;
};

// One Adam update, which writes the new moments back through m and v and returns the new
// parameter. The bias corrections are those of a first step: beta1h is about 0.04 and beta2h a
// little over 1000. From zero moments and a gradient of 1, m becomes 0.1 and v 0.001, so the
// parameter moves by about 0.1 * 0.04 / 1 = 0.004.
double adamReference (double x, double g, double& m, double& v)
{
    const float beta1 = 0.9f, beta2 = 0.999f, beta1h = 0.004f / (1.0f - 0.9f), beta2h = 1.0f / (1.0f - 0.999f);
    m = m * beta1 + (1.0 - beta1) * g;
    v = v * beta2 + (1.0 - beta2) * g * g;
    return x - (m * beta1h) / (std::sqrt (v * beta2h) + 1e-8);
}

// Softmax of one entry, mixed with a tiny constant so that its logarithm stays finite. Subtracting
// the maximum first keeps every exponential at 1 or below and the sum at 1 or above, so large
// logits cannot overflow. A probability of 0 becomes 1e-9, with a logarithm of about -20.7, and a
// probability of 1 stays 1.
double softmaxTerm (const std::vector<double>& logits, size_t i)
{
    double max = -INFINITY, sum = 0.0;
    for (double l : logits)
        max = std::max (max, l);
    for (double l : logits)
        sum += std::exp (l - max);
    return std::exp (logits[i] - max) / sum * 0.999999999 + 1e-9;
}

// Copies a row into doubles by index, so it also works where the row is not contiguous in memory.
std::vector<double> rowOf (const ggml_tensor* t, int64_t i1, int64_t i2)
{
    std::vector<double> row;
    for (int64_t i0 = 0; i0 < t->ne[0]; ++i0)
        row.push_back (at (t, i0, i1, i2));
    return row;
}

/** The convolution's input gradient, onto a preset at its row ends where one is asked for, beside its reference. */
Built backInputCase (ggml_context* ctx, int64_t n, bool ontoPreset)
{
    const int d = 2, K = 3, O = 3, C = 2, B = 3;
    ggml_tensor* w = random3d (ctx, O, C, K, 7);
    ggml_tensor* g = random3d (ctx, n, O, B, 8);
    // The preset is shorter than the result and covers just the end of its rows.
    ggml_tensor* preset = ontoPreset ? random3d (ctx, n + 1, C, B, 11) : nullptr;
    ggml_tensor* dx = preset != nullptr ? ggml_conv_1d_small_kern_back_input_onto (ctx, w, g, d, preset)
                                        : ggml_conv_1d_small_kern_back_input (ctx, w, g, d);
    // Stale contents that must not survive: the reference contains no trace of 99, so an element
    // the kernel adds to without first setting it fails the comparison.
    ggml_set_f32 (dx, 99.0f);
    // The place in the result where the preset begins. If the result rows have n + 4 values and
    // the preset n + 1, this is 3, and element 0 of the preset is added at j = 3.
    const int64_t ends = preset != nullptr ? dx->ne[0] - preset->ne[0] : 0;
    return Built { dx, elementWise (dx,
                                    [=] (int64_t j, int64_t c, int64_t b)
                                    {
                                        // This mirrors the forward pass. There output t reads
                                        // input t + k * d, so here input j collects the gradient
                                        // of output j - k * d. Near the ends some taps have no
                                        // such output: at j = 3 the tap k = 2 would need output -1
                                        // and is skipped.
                                        double sum = preset != nullptr && j >= ends ? at (preset, j - ends, c, b) : 0.0;
                                        for (int k = 0; k < K; ++k)
                                            if (j - k * d >= 0 && j - k * d < n)
                                                for (int o = 0; o < O; ++o)
                                                    sum += at (g, j - k * d, o, b) * at (w, o, c, k);
                                        return sum;
                                    }) };
}

// The test picks a case by its index in this table, and its name becomes part of the test name.
// Names must therefore stay distinct after punctuation and spaces have turned into underscores.
const KernelCase kernelCases[] = {
    { "conv forward, bias, inject, tanh",
      [] (ggml_context* ctx, int64_t n)
      {
          const int d = 2, K = 3, O = 3, C = 2, B = 3;
          ggml_tensor* w = random3d (ctx, O, C, K, 1);
          // The input has 5 values more than n outputs need and the injected signal 7 more, so
          // both must be lined up at the end of their rows. The last output reads input 5 + (n -
          // 1) + 2 * 2 = n + 8, which is the final one.
          ggml_tensor* x = random3d (ctx, n + 5 + d * (K - 1), C, B, 2);
          ggml_tensor* bias = random3d (ctx, 1, O, 1, 3);
          ggml_tensor* inj = random3d (ctx, n + 7, O, B, 4);
          ggml_tensor* y = ggml_conv_1d_small_kern (ctx, w, x, bias, inj, true, d, static_cast<int> (n));
          return Built { y, elementWise (y,
                                         [=] (int64_t t, int64_t o, int64_t b)
                                         {
                                             // Bias and injected signal join the sum before the
                                             // tanh, so the bias is one value per output channel
                                             // and the injection one per output element.
                                             double sum = at (bias, 0, o) + at (inj, 7 + t, o, b);
                                             for (int k = 0; k < K; ++k)
                                                 for (int c = 0; c < C; ++c)
                                                     sum += at (w, o, c, k) * at (x, 5 + t + k * d, c, b);
                                             return std::tanh (sum);
                                         }) };
      },
      2e-6, true },
    { "conv forward, plain",
      [] (ggml_context* ctx, int64_t n)
      {
          const int d = 3, K = 2, O = 2, C = 3, B = 2;
          ggml_tensor* w = random3d (ctx, O, C, K, 5);
          // There is no surplus here: two taps 3 apart need exactly n + 3 inputs for n outputs, so
          // reading starts at index 0.
          ggml_tensor* x = random3d (ctx, n + d * (K - 1), C, B, 6);
          ggml_tensor* y = ggml_conv_1d_small_kern (ctx, w, x, nullptr, nullptr, false, d, -1);
          ggml_set_f32 (y, 1234.0f); // overwritten, never read
          return Built { y, elementWise (y,
                                         [=] (int64_t t, int64_t o, int64_t b)
                                         {
                                             double sum = 0.0;
                                             for (int k = 0; k < K; ++k)
                                                 for (int c = 0; c < C; ++c)
                                                     sum += at (w, o, c, k) * at (x, t + k * d, c, b);
                                             return sum;
                                         }) };
      },
      2e-6, true },
    { "conv back input", [] (ggml_context* ctx, int64_t n) { return backInputCase (ctx, n, false); }, 2e-6, true },
    { "conv back input onto a preset at the row ends",
      [] (ggml_context* ctx, int64_t n) { return backInputCase (ctx, n, true); }, 2e-6, true },
    { "conv back filter",
      [] (ggml_context* ctx, int64_t n)
      {
          const int d = 2, K = 3, O = 3, C = 2, B = 3, skip = 4;
          // The input is again longer than the gradient needs, by 4 values at the start of each
          // row, and the reference skips them. Reading from index 0 would pair every gradient with
          // the wrong input.
          ggml_tensor* x = random3d (ctx, n + skip + d * (K - 1), C, B, 9);
          ggml_tensor* g = random3d (ctx, n, O, B, 10);
          ggml_tensor* dw = ggml_conv_1d_small_kern_back_filter (ctx, x, g, K, d);
          // The loops run in the element order of the filter, output channel fastest, then input
          // channel, then tap, because the results are compared by position.
          Reference expected;
          for (int k = 0; k < K; ++k)
              for (int c = 0; c < C; ++c)
                  for (int o = 0; o < O; ++o)
                  {
                      // Each weight sums 3 * n products, 12291 at the longest row, and they can
                      // largely cancel. The error grows with the size of the terms and not of the
                      // sum, so the absolute terms are added up beside it to scale the tolerance.
                      double sum = 0.0, magnitude = 0.0;
                      for (int b = 0; b < B; ++b)
                          for (int64_t t = 0; t < n; ++t)
                          {
                              const double term = at (g, t, o, b) * at (x, skip + k * d + t, c, b);
                              sum += term;
                              magnitude += std::fabs (term);
                          }
                      expected.push_back ({ sum, magnitude });
                  }
          return Built { dw, expected };
      },
      1e-6, true },
    { "conv back bias",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* g = random3d (ctx, n, 5, 3, 11);
          ggml_tensor* db = ggml_conv_1d_small_kern_back_bias (ctx, g);
          // One sum per channel, over all positions and batch items. The order holds whether the
          // channels are in the first or the second dimension of the result, since extents of 1 do
          // not change it.
          Reference expected;
          for (int o = 0; o < 5; ++o)
          {
              double sum = 0.0, magnitude = 0.0;
              for (int b = 0; b < 3; ++b)
                  for (int64_t t = 0; t < n; ++t)
                  {
                      sum += at (g, t, o, b);
                      magnitude += std::fabs (at (g, t, o, b));
                  }
              expected.push_back ({ sum, magnitude });
          }
          return Built { db, expected };
      },
      1e-6, true },
    { "add, rows repeated",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* a = random3d (ctx, n, 3, 2, 12);
          // With a second extent of 1, the same row of b serves all three rows of a in its plane,
          // so the reference fixes that index at 0.
          ggml_tensor* b = random3d (ctx, n, 1, 2, 13);
          ggml_tensor* y = ggml_add (ctx, a, b);
          return Built { y, elementWise (y, [=] (int64_t i, int64_t j, int64_t k)
                                         { return at (a, i, j, k) + at (b, i, 0, k); }) };
      },
      1e-7, true },
    { "add, one value per row",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* a = random3d (ctx, n, 3, 2, 14);
          // Here b has one value per row and a single plane, so it repeats along the row and
          // across planes at once.
          ggml_tensor* b = random3d (ctx, 1, 3, 1, 15);
          ggml_tensor* y = ggml_add (ctx, a, b);
          return Built { y, elementWise (y, [=] (int64_t i, int64_t j, int64_t k)
                                         { return at (a, i, j, k) + at (b, 0, j); }) };
      },
      1e-7, true },
    { "add, transposed operand",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* a = random3d (ctx, 3, n, 1, 16);
          // The transposed view has its row neighbours a whole stored row apart in memory, so the
          // kernel cannot treat it as a contiguous row. The reference reads the original with
          // swapped indices and does not rely on the view.
          ggml_tensor* t = ggml_transpose (ctx, a);
          ggml_tensor* b = random3d (ctx, n, 3, 1, 17);
          ggml_tensor* y = ggml_add (ctx, t, b);
          return Built { y,
                         elementWise (y, [=] (int64_t i, int64_t j, int64_t) { return at (a, j, i) + at (b, i, j); }) };
      },
      1e-7, true },
    { "add and trim",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* a = random3d (ctx, n + 5, 3, 2, 18);
          ggml_tensor* b = random3d (ctx, n + 3, 3, 2, 19);
          // The operands differ in length by design: the result keeps the last n values of each
          // row, dropping 5 from a and 3 from b.
          ggml_tensor* y = ggml_add_and_trim (ctx, a, b, static_cast<int> (n));
          return Built { y, elementWise (y, [=] (int64_t i, int64_t j, int64_t k)
                                         { return at (a, i + 5, j, k) + at (b, i + 3, j, k); }) };
      },
      1e-7, true },
    { "accumulate, adding",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* a = random3d (ctx, n + 3, 3, 2, 20);
          ggml_tensor* b = random3d (ctx, n, 3, 2, 21);
          // The strides come from a and the offset is in bytes, so b lands two floats into each
          // row. Elements 2 to n + 1 receive the sum, while 0, 1 and n + 2 keep the value of a.
          ggml_tensor* y = ggml_acc (ctx, a, b, a->nb[1], a->nb[2], a->nb[3], 2 * sizeof (float), false);
          return Built { y, elementWise (y,
                                         [=] (int64_t i, int64_t j, int64_t k) {
                                             return at (a, i, j, k) + (i >= 2 && i < n + 2 ? at (b, i - 2, j, k) : 0.0);
                                         }) };
      },
      1e-7, true },
    { "accumulate, zero-filled",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* a = random3d (ctx, n + 3, 3, 2, 22);
          ggml_tensor* b = random3d (ctx, n, 3, 2, 23);
          // With the flag set, the places outside b must become zero and not keep the values of a.
          // The fill with 5 below shows up wherever the kernel leaves an element untouched.
          ggml_tensor* y = ggml_acc (ctx, a, b, a->nb[1], a->nb[2], a->nb[3], 2 * sizeof (float), true);
          ggml_set_f32 (y, 5.0f);
          return Built { y, elementWise (y, [=] (int64_t i, int64_t j, int64_t k)
                                         { return i >= 2 && i < n + 2 ? at (b, i - 2, j, k) : 0.0; }) };
      },
      0.0, true },
    { "sub",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* a = random3d (ctx, n, 3, 2, 24);
          ggml_tensor* b = random3d (ctx, n, 3, 2, 25);
          ggml_tensor* y = ggml_sub (ctx, a, b);
          return Built { y, elementWise (y, [=] (int64_t i, int64_t j, int64_t k)
                                         { return at (a, i, j, k) - at (b, i, j, k); }) };
      },
      1e-7, true },
    { "sub, strided subtrahend",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* a = random3d (ctx, n, 3, 1, 26);
          ggml_tensor* bt = random3d (ctx, 3, n, 1, 27);
          // The subtrahend is a strided view while the minuend is contiguous, so the two operands
          // advance through memory at different steps.
          ggml_tensor* b = ggml_transpose (ctx, bt);
          ggml_tensor* y = ggml_sub (ctx, a, b);
          return Built { y, elementWise (y, [=] (int64_t i, int64_t j, int64_t)
                                         { return at (a, i, j) - at (bt, j, i); }) };
      },
      1e-7, true },
    { "mul, rows repeated",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* a = random3d (ctx, n, 3, 2, 28);
          // A single row stands in for every row and plane of a, which the reference shows by
          // reading b with its first index alone.
          ggml_tensor* b = random3d (ctx, n, 1, 1, 29);
          ggml_tensor* y = ggml_mul (ctx, a, b);
          return Built { y, elementWise (y, [=] (int64_t i, int64_t j, int64_t k)
                                         { return at (a, i, j, k) * at (b, i); }) };
      },
      1e-7, true },
    { "div",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* a = random3d (ctx, n, 3, 2, 30);
          ggml_tensor* b = positive3d (ctx, n, 3, 2, 31);
          ggml_tensor* y = ggml_div (ctx, a, b);
          return Built { y, elementWise (y, [=] (int64_t i, int64_t j, int64_t k)
                                         { return at (a, i, j, k) / at (b, i, j, k); }) };
      },
      2e-7, true },
    { "sqr",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* a = random3d (ctx, n, 3, 2, 32);
          ggml_tensor* y = ggml_sqr (ctx, a);
          return Built { y, elementWise (y, [=] (int64_t i, int64_t j, int64_t k)
                                         { return at (a, i, j, k) * at (a, i, j, k); }) };
      },
      1e-7, true },
    { "sqrt",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* a = positive3d (ctx, n, 3, 2, 33);
          ggml_tensor* y = rawNode (ctx, GGML_OP_SQRT, a, { a });
          return Built { y, elementWise (y, [=] (int64_t i, int64_t j, int64_t k)
                                         { return std::sqrt (at (a, i, j, k)); }) };
      },
      1e-7, true },
    { "log",
      [] (ggml_context* ctx, int64_t n)
      {
          // Inputs near 1 have logarithms near zero, where a relative bound would be too strict;
          // the floor of 1 in the scaling makes the tolerance absolute there.
          ggml_tensor* a = positive3d (ctx, n, 3, 2, 34);
          ggml_tensor* y = rawNode (ctx, GGML_OP_LOG, a, { a });
          return Built { y, elementWise (y, [=] (int64_t i, int64_t j, int64_t k)
                                         { return std::log (at (a, i, j, k)); }) };
      },
      3e-7, true },
    { "copy to half precision",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* a = random3d (ctx, n, 3, 2, 35);
          // The node is assembled by hand because source and destination differ in type. The
          // reference applies ggml's own scalar conversion, so the kernel has to match its
          // rounding exactly.
          ggml_tensor* y = ggml_new_tensor_3d (ctx, GGML_TYPE_F16, n, 3, 2);
          y->op = GGML_OP_DUP;
          y->src[0] = a;
          return Built {
              y, elementWise (y, [=] (int64_t i, int64_t j, int64_t k)
                              { return ggml_fp16_to_fp32 (ggml_fp32_to_fp16 (static_cast<float> (at (a, i, j, k)))); })
          };
      },
      0.0, true },
    { "copy to half precision, packed rows",
      [] (ggml_context* ctx, int64_t n)
      {
          // A row of 8 * n halves fills a multiple of 16 bytes and so leaves no padding between
          // rows, unlike the case above, where n is odd.
          ggml_tensor* a = random3d (ctx, 8 * n, 3, 2, 52);
          ggml_tensor* y = ggml_new_tensor_3d (ctx, GGML_TYPE_F16, 8 * n, 3, 2);
          y->op = GGML_OP_DUP;
          y->src[0] = a;
          return Built {
              y, elementWise (y, [=] (int64_t i, int64_t j, int64_t k)
                              { return ggml_fp16_to_fp32 (ggml_fp32_to_fp16 (static_cast<float> (at (a, i, j, k)))); })
          };
      },
      0.0, true },
    { "copy from half precision, packed rows",
      [] (ggml_context* ctx, int64_t n)
      {
          // The source is filled while already in half precision, so widening it is exact. Four
          // floats fill 16 bytes, so rows of 4 * n leave no gap in the destination.
          ggml_tensor* a = ggml_new_tensor_3d (ctx, GGML_TYPE_F16, 4 * n, 3, 2);
          fillRandom (a, 53);
          ggml_tensor* y = ggml_new_tensor_3d (ctx, GGML_TYPE_F32, 4 * n, 3, 2);
          y->op = GGML_OP_CPY;
          y->src[0] = a;
          return Built { y, elementWise (y, [=] (int64_t i, int64_t j, int64_t k) { return at (a, i, j, k); }) };
      },
      0.0, true },
    { "copy gathered into packed rows",
      [] (ggml_context* ctx, int64_t n)
      {
          // The source is strided and the destination packed: consecutive output elements come
          // from different rows of a, and the rows of 4 * n values follow each other without
          // padding.
          ggml_tensor* a = random3d (ctx, 3, 4 * n, 2, 54);
          ggml_tensor* y = ggml_cont (ctx, ggml_transpose (ctx, a));
          return Built { y, elementWise (y, [=] (int64_t i, int64_t j, int64_t k) { return at (a, j, i, k); }) };
      },
      0.0, true },
    { "cont of padded rows",
      [] (ggml_context* ctx, int64_t n)
      {
          // The row lengths in use are one past a multiple of 4, so rows of floats end in padding
          // that the copy must step over.
          ggml_tensor* a = random3d (ctx, n, 3, 2, 55);
          ggml_tensor* y = ggml_cont (ctx, a);
          return Built { y, elementWise (y, [=] (int64_t i, int64_t j, int64_t k) { return at (a, i, j, k); }) };
      },
      0.0, true },
    { "cont of a transposed view",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* a = random3d (ctx, 3, n, 2, 36);
          ggml_tensor* y = ggml_cont (ctx, ggml_transpose (ctx, a));
          return Built { y, elementWise (y, [=] (int64_t i, int64_t j, int64_t k) { return at (a, j, i, k); }) };
      },
      0.0, true },
    { "sum",
      [] (ggml_context* ctx, int64_t n)
      {
          // All elements collapse into one value, so the reference is a single entry whose
          // magnitude is the sum of absolute values, up to 6 * 4097 = 24582 terms.
          ggml_tensor* a = random3d (ctx, n, 3, 2, 37);
          double sum = 0.0, magnitude = 0.0;
          for (float v : valuesOf (a))
          {
              sum += v;
              magnitude += std::fabs (v);
          }
          return Built { ggml_sum (ctx, a), { { sum, magnitude } } };
      },
      1e-7, true },
    { "repeat",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* a = random3d (ctx, n, 1, 2, 38);
          // The new tensor provides the target shape and its contents do not matter. The row
          // repeats three times within a plane, and the two planes repeat in turn, so plane 3 is a
          // copy of plane 3 % 2 = 1.
          ggml_tensor* y = ggml_repeat (ctx, a, ggml_new_tensor_3d (ctx, GGML_TYPE_F32, n, 3, 4));
          return Built { y, elementWise (y, [=] (int64_t i, int64_t, int64_t k) { return at (a, i, 0, k % 2); }) };
      },
      0.0, true },
    { "repeat, one value",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* a = random3d (ctx, 1, 1, 1, 58);
          ggml_tensor* y = ggml_repeat (ctx, a, ggml_new_tensor_3d (ctx, GGML_TYPE_F32, n, 3, 2));
          return Built { y, elementWise (y, [=] (int64_t, int64_t, int64_t) { return at (a, 0, 0, 0); }) };
      },
      0.0, true },
    { "scale",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* a = random3d (ctx, n, 3, 2, 39);
          // The factor -0.375 is exactly representable in single precision, so the reference in
          // double uses the very same number.
          ggml_tensor* y = ggml_scale_impl (ctx, a, ggml_new_f32 (ctx, -0.375f), false);
          return Built { y,
                         elementWise (y, [=] (int64_t i, int64_t j, int64_t k) { return -0.375 * at (a, i, j, k); }) };
      },
      1e-7, true },
    { "add and tanh",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* a = random3d (ctx, n, 3, 2, 40);
          ggml_tensor* b = random3d (ctx, n, 3, 2, 41);
          ggml_tensor* y = rawNode (ctx, GGML_OP_ADD_AND_TANH, a, { a, b });
          return Built { y, elementWise (y, [=] (int64_t i, int64_t j, int64_t k)
                                         { return std::tanh (at (a, i, j, k) + at (b, i, j, k)); }) };
      },
      2e-7, true },
    { "add and tanh back",
      [] (ggml_context* ctx, int64_t n)
      {
          // The first operand plays the part of a tanh output y, not of its input: the derivative
          // is 1 - y * y, so the gradient needs no second tanh.
          ggml_tensor* yv = random3d (ctx, n, 3, 2, 42);
          ggml_tensor* g = random3d (ctx, n, 3, 2, 43);
          ggml_tensor* y = ggml_add_and_tanh_back (ctx, yv, g);
          return Built { y, elementWise (y, [=] (int64_t i, int64_t j, int64_t k)
                                         { return (1.0 - at (yv, i, j, k) * at (yv, i, j, k)) * at (g, i, j, k); }) };
      },
      2e-7, true },
    { "unary tanh",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* a = random3d (ctx, n, 3, 2, 56);
          // The other two rows of each plane keep their smaller values, so one run covers both the
          // nearly linear middle of the curve and its flat ends.
          for (int64_t k = 0; k < 2; ++k)
              for (int64_t i = 0; i < n; ++i)
                  ggml_set_f32_nd (a, static_cast<int> (i), 0, static_cast<int> (k), 0,
                                   static_cast<float> (8.0 * at (a, i, 0, k))); // one row of each plane in [-8, 8]
          ggml_tensor* y = ggml_unary (ctx, a, GGML_UNARY_OP_TANH);
          return Built { y, elementWise (y, [=] (int64_t i, int64_t j, int64_t k)
                                         { return std::tanh (at (a, i, j, k)); }) };
      },
      2e-7, true },
    { "unary silu, through the half table",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* a = random3d (ctx, n, 3, 2, 57);
          // The tolerance is far wider than elsewhere because the table works on half-precision
          // values: just below 1 these lie 2^-11, about 0.0005, apart.
          ggml_tensor* y = ggml_unary (ctx, a, GGML_UNARY_OP_SILU);
          return Built { y, elementWise (y,
                                         [=] (int64_t i, int64_t j, int64_t k)
                                         {
                                             const double x = at (a, i, j, k);
                                             return x / (1.0 + std::exp (-x));
                                         }) };
      },
      2e-3, true },
    { "Adam step",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* x = random3d (ctx, n, 3, 2, 44);
          // This is what gives x a gradient tensor to fill on the next line.
          ggml_set_param (ctx, x);
          fillRandom (x->grad, 45);
          auto graph = newGraph();
          // The parameter takes slot 0 by hand, so the step that addAdamStepNodes appends is found
          // in slot 1.
          graph->nodes[graph->n_nodes++] = x;
          addAdamStepNodes (ctx, graph.get());
          ggml_tensor* step = graph->nodes[1];
          // Random moments instead of zeros make the test cover the decay of the old state as well
          // as the new gradient.
          fillRandom (step->src[2], 46);
          ggml_tensor* v = step->src[3];
          fillRandom (v, 47);
          // The second moment averages squares and goes under a square root, so its random values
          // are made non-negative.
          for (int64_t k = 0; k < 2; ++k)
              for (int64_t j = 0; j < 3; ++j)
                  for (int64_t i = 0; i < n; ++i)
                      ggml_set_f32_nd (v, static_cast<int> (i), static_cast<int> (j), static_cast<int> (k), 0,
                                       static_cast<float> (std::fabs (at (v, i, j, k))));
          Reference expected = elementWise (x,
                                            [=] (int64_t i, int64_t j, int64_t k)
                                            {
                                                // Local copies take the updates made by
                                                // adamReference, so working out the reference leaves
                                                // the moment tensors as the kernel will find them.
                                                double m = at (step->src[2], i, j, k), vv = at (v, i, j, k);
                                                return adamReference (at (x, i, j, k), at (x->grad, i, j, k), m, vv);
                                            });
          // Only the step node is handed on; the graph it was built in is local and ends here,
          // while the node belongs to the context.
          return Built { step, expected };
      },
      1e-6, true },
    { "cross-entropy loss",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* logits = random3d (ctx, n, 3, 2, 48);
          ggml_tensor* targets = positive3d (ctx, n, 3, 2, 49);
          ggml_tensor* y = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 1);
          y->op = GGML_OP_CROSS_ENTROPY_LOSS;
          y->src[0] = logits;
          y->src[1] = targets;
          // The loss is the mean over 3 * 2 = 6 rows of the negated sum of target times log
          // probability. The targets are positive but do not sum to 1, which the formula does not
          // require.
          double sum = 0.0, magnitude = 0.0;
          for (int64_t k = 0; k < 2; ++k)
              for (int64_t j = 0; j < 3; ++j)
              {
                  const std::vector<double> row = rowOf (logits, j, k);
                  for (size_t i = 0; i < row.size(); ++i)
                  {
                      const double term =
                          std::log (softmaxTerm (row, i)) * at (targets, static_cast<int64_t> (i), j, k);
                      sum += term;
                      magnitude += std::fabs (term);
                  }
              }
          return Built { y, { { -sum / 6.0, magnitude / 6.0 } } };
      },
      1e-6, false },
    { "cross-entropy loss back",
      [] (ggml_context* ctx, int64_t n)
      {
          ggml_tensor* logits = random3d (ctx, n, 3, 2, 50);
          ggml_tensor* targets = positive3d (ctx, n, 3, 2, 51);
          ggml_tensor* d = ggml_new_f32 (ctx, 0.75f);
          ggml_tensor* y = ggml_cross_entropy_loss_back (ctx, logits, targets, d);
          return Built { y, elementWise (y,
                                         [=] (int64_t i, int64_t j, int64_t k) {
                                             // The gradient is probability minus target, scaled by
                                             // the incoming 0.75 and by the same 6 rows as the
                                             // loss. Each element normalizes its whole row again,
                                             // so the cost grows with the square of the row
                                             // length: at 4097 that is about 100 million terms per
                                             // sum for each build.
                                             return (softmaxTerm (rowOf (logits, j, k), static_cast<size_t> (i))
                                                     - at (targets, i, j, k))
                                                    * 0.75 / 6.0;
                                         }) };
      },
      1e-6, true },
};

// The parameters are the index into kernelCases and the row length n.
class GgmlKernelTest : public testing::TestWithParam<std::tuple<size_t, int64_t>>
{
};

TEST_P (GgmlKernelTest, MatchesDoubleReferenceOnAnyThreadCount)
{
    const KernelCase& c = kernelCases[std::get<0> (GetParam())];
    const int64_t n = std::get<1> (GetParam());
    SCOPED_TRACE (c.name);

    std::vector<float> first;
    // Uneven shares, and more threads than some kernels have items to share out.
    for (int n_threads : { 1, 2, 3, 4, 8 })
    {
        SCOPED_TRACE (testing::Message() << n_threads << " threads");
        // A new context of 32 MiB per thread count means that a kernel that changes its inputs
        // cannot influence the next run.
        ggml_context* ctx = ggml_init (32u << 20, nullptr, false);
        Built built = c.build (ctx, n);
        computeTensor (built.result, n_threads);

        const std::vector<float> values = valuesOf (built.result);
        // This must come before the loop, which indexes the reference by the position of the
        // computed value.
        ASSERT_EQ (values.size(), built.expected.size());
        for (size_t i = 0; i < values.size(); ++i)
        {
            const Expected& e = built.expected[i];
            // A sum whose terms add up to 5000 in absolute value may be off by 0.005 at a
            // tolerance of 1e-6, while results below 1 get the plain tolerance.
            ASSERT_NEAR (values[i], e.value, c.tolerance * std::max (1.0, e.magnitude) + 1e-30) << "element " << i;
        }

        // The single-thread run sets the pattern for the others, so 1 has to stay first in the
        // list of thread counts.
        if (n_threads == 1)
        {
            first = values;
        }
        else if (c.sameForAnyThreadCount)
        {
            // Comparing bytes is stricter than comparing floats, since it also tells 0 from -0.
            // The values were read out by index, so padding bytes play no part.
            EXPECT_EQ (std::memcmp (values.data(), first.data(), values.size() * sizeof (float)), 0);
        }
        ggml_free (ctx);
    }
}

// Every case runs at each length. All three lengths are one past a multiple of 4, so a loop
// working on four floats at a time is left with a remainder, and 4097 gives long rows for
// accumulated error.
INSTANTIATE_TEST_SUITE_P (RowLengths, GgmlKernelTest,
                          testing::Combine (testing::Range (size_t (0), std::size (kernelCases)),
                                            testing::Values (int64_t (5), int64_t (13), int64_t (4097))),
                          [] (const testing::TestParamInfo<GgmlKernelTest::ParamType>& info)
                          {
                              // GoogleTest accepts only letters, digits and underscores in a test
                              // name, so the rest is replaced. The case "add, rows repeated" at
                              // length 13 becomes add__rows_repeated_13, and the length keeps the
                              // three runs of a case apart.
                              std::string name = kernelCases[std::get<0> (info.param)].name;
                              for (char& ch : name)
                                  if (! std::isalnum (static_cast<unsigned char> (ch)))
                                      ch = '_';
                              return name + "_" + std::to_string (std::get<1> (info.param));
                          });
} // namespace
