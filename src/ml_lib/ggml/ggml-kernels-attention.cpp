// Fused attention, fused feed-forward and the attention gradient on the CPU. Scores of one query row live in a
// per-thread scratch row of the work buffer, so the score matrix is never built.

#include "ggml/ggml-impl.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Addresses are built from byte strides, so a view whose rows are padded or whose planes are
// spread out works as well as a packed tensor. Indices are not checked here; callers assert the
// shapes first.
template <typename T>
T* row (const ggml_tensor* t, int64_t i1, int64_t i2, int64_t i3)
{
    return reinterpret_cast<T*> (static_cast<char*> (t->data) + i1 * static_cast<int64_t> (t->nb[1])
                                 + i2 * static_cast<int64_t> (t->nb[2]) + i3 * static_cast<int64_t> (t->nb[3]));
}

// Rounds a non-negative count up to a multiple of four: 5 gives 8 / 4 * 4 = 8, while 8 gives 11 /
// 4 * 4 = 8.
int64_t roundUp4 (int64_t n)
{
    return (n + 3) / 4 * 4;
}

/** The thread's scratch row: stride floats from float index ith·stride, all inside the work buffer. */
float* scratch (const ggml_compute_params* params, int64_t stride)
{
    // A thread checks just the end of its own row: with ith = 2 and stride 24 the buffer must hold
    // 72 floats, 288 bytes.
    GGML_ASSERT (params->wsize >= static_cast<size_t> ((params->ith + 1) * stride) * sizeof (float));
    return static_cast<float*> (params->wdata) + params->ith * stride;
}

/** exp(S[j] - max) for j < end in lanes of four (−∞ gives 0), then S scaled to sum 1. */
void softmaxInPlace (float* S, int64_t end, float max)
{
    // Lane u collects the entries with j % 4 == u. The sums are double so that many small weights
    // are not lost beside a large one.
    double partial[4] = { 0.0, 0.0, 0.0, 0.0 };
    for (int64_t j = 0; j < end; j += 4)
        for (int64_t u = 0; u < 4 && j + u < end; ++u)
        {
            float& s = S[j + u];
            // Subtracting the maximum keeps the exponent at or below 0, so exp cannot overflow,
            // and the largest entry becomes exactly 1. Scores {1, 3, −∞} with max 3 turn into
            // {0.135, 1, 0} and, after scaling, {0.119, 0.881, 0}. Callers must pass the true
            // maximum of a range with a finite score.
            s = s == -INFINITY ? 0.0f : std::exp (s - max);
            partial[u] += static_cast<double> (s);
        }
    const double sum = partial[0] + partial[1] + partial[2] + partial[3];
    const auto scale = static_cast<float> (1.0 / sum);
    for (int64_t j = 0; j < end; ++j)
        S[j] *= scale;
}

// Goes through ggml's type table to reach the vectorised kernel. Both inputs must be n packed
// floats, which the callers secure by asserting nb[0].
float dotF32 (int64_t n, const float* x, const float* y)
{
    float s = 0.0f;
    ggml_internal_get_type_traits (GGML_TYPE_F32).vec_dot (static_cast<int> (n), &s, x, y);
    return s;
}

float dotF16 (int64_t n, const ggml_fp16_t* x, const ggml_fp16_t* y)
{
    float s = 0.0f;
    ggml_internal_get_type_traits (GGML_TYPE_F16).vec_dot (static_cast<int> (n), &s, x, y);
    return s;
}
} // namespace

// Computes one output row per query row: scaled dot products with the keys, an optional causal
// mask, softmax, then a weighted sum of the values. The F32 branch stops at the last visible key;
// the F16 branch scores all keys, masks afterwards and uses a table for exp.
void ggml_compute_forward_flash_attn (const ggml_compute_params* params, const ggml_tensor* q, const ggml_tensor* k,
                                      const ggml_tensor* v, bool masked, ggml_tensor* dst)
{
    // P is the number of keys that precede the first query. With N = 2 queries and M = 5 keys, P =
    // 3, and query i lines up with key P + i.
    const int64_t D = q->ne[0], N = q->ne[1], M = k->ne[1], P = M - N;
    const int64_t ne0 = dst->ne[0], ne1 = dst->ne[1];
    const size_t nb0 = dst->nb[0], nb1 = dst->nb[1], nb2 = dst->nb[2], nb3 = dst->nb[3];
    const int64_t nek0 = k->ne[0], nev1 = v->ne[1];
    const bool f32 = q->type == GGML_TYPE_F32;
    if (! f32 && q->type != GGML_TYPE_F16)
        GGML_ASSERT (false);
    GGML_ASSERT (ne0 == D);
    GGML_ASSERT (ne1 == N);
    GGML_ASSERT (P >= 0);
    const size_t element = f32 ? sizeof (float) : sizeof (ggml_fp16_t);
    const size_t nbq0 = q->nb[0], nbk0 = k->nb[0], nbv0 = v->nb[0];
    if (f32)
    {
        GGML_ASSERT (nbq0 == sizeof (float));
        GGML_ASSERT (nbk0 == sizeof (float));
        GGML_ASSERT (nbv0 == sizeof (float));
    }
    else
    {
        GGML_ASSERT (nbq0 == sizeof (ggml_fp16_t));
        GGML_ASSERT (nbk0 == sizeof (ggml_fp16_t));
        GGML_ASSERT (nbv0 == sizeof (ggml_fp16_t));
    }
    GGML_ASSERT (nek0 == D);
    // v is stored transposed: row ic holds component ic of the M values, so one output component
    // is a single dot product over contiguous memory.
    GGML_ASSERT (nev1 == D);
    // The result is float even when the operands are half precision.
    GGML_ASSERT (nb0 == sizeof (float));
    GGML_ASSERT (nb0 <= nb1);
    GGML_ASSERT (nb1 <= nb2);
    GGML_ASSERT (nb2 <= nb3);
    if (params->type != GGML_TASK_COMPUTE)
        return;
    // Rows and heads the kernel walks must exist in every operand.
    GGML_ASSERT (v->ne[0] >= M && k->ne[2] > 0 && v->ne[2] > 0 && dst->ne[2] == q->ne[2] && dst->ne[3] == q->ne[3]);
    // Batches are indexed directly, so k and v need at least as many as q. Heads are wrapped by a
    // modulo further down and may be fewer.
    GGML_ASSERT (k->ne[3] >= q->ne[3] && v->ne[3] >= q->ne[3] && k->type == q->type && v->type == q->type);
    (void) element;

    const int64_t Mup = roundUp4 (M);
    const int64_t heads = q->ne[2];
    const float scale = 1.0f / std::sqrt (static_cast<float> (D));
    // The F16 branch needs room for a second copy of the weights in half precision, hence the
    // doubled stride. The extra 16 floats keep neighbouring threads' rows apart.
    float* S = scratch (params, f32 ? Mup + 16 : 2 * Mup + 16);
    // Starts behind the padded scores, so filling it never overwrites S. For M = 5, Mup is 8 and
    // the half floats begin at float 8.
    auto* S16 = reinterpret_cast<ggml_fp16_t*> (S + Mup);

    // The unit of work is one query row, and a row of dst belongs to a single ir, so threads write
    // without locking.
    const ggml_task_range rows = ggml_split_range (static_cast<int> (N * heads * q->ne[3]), params->ith, params->nth);
    for (int64_t ir = rows.begin; ir < rows.end; ++ir)
    {
        // Unpacks the flat row number into batch, head and query. With 2 heads and N = 3, ir = 10
        // gives batch 10 / 6 = 1, head 4 / 3 = 1 and query 1.
        const int64_t iq3 = ir / (heads * N);
        const int64_t iq2 = (ir - iq3 * heads * N) / N;
        const int64_t iq1 = ir - iq3 * heads * N - iq2 * N;
        // Query heads share key and value heads in rotation: with 2 key heads, query head 5 reads
        // key head 1. The gradient kernel relies on the same pairing.
        const int64_t ik2 = iq2 % k->ne[2], iv2 = iq2 % v->ne[2];
        auto* out = row<float> (dst, iq1, iq2, iq3);

        // The F16 softmax loop runs to Mup; −∞ becomes 0 there, so the padding adds nothing to the
        // sum.
        for (int64_t j = M; j < Mup; ++j)
            S[j] = -INFINITY;
        if (f32)
        {
            // A masked query sees the P earlier keys and those up to its own position. For P = 3,
            // query 0 sees 4 keys and query 1 sees 5; the last query reaches M exactly, so end
            // never passes the row.
            const int64_t end = masked ? P + iq1 + 1 : M;
            const float* qr = row<const float> (q, iq1, iq2, iq3);
            for (int64_t j = 0; j < end; ++j)
                S[j] = dotF32 (D, row<const float> (k, j, ik2, iq3), qr) * scale;
            for (int64_t j = end; j < M; ++j)
                S[j] = -INFINITY;
            const float max = *std::max_element (S, S + end);
            softmaxInPlace (S, end, max);
            // Hidden keys carry no weight, so the dot product can stop at end instead of
            // multiplying by zeros.
            for (int64_t ic = 0; ic < D; ++ic)
                out[ic] = dotF32 (end, row<const float> (v, ic, iv2, iq3), S);
        }
        else
        {
            const ggml_fp16_t* qr = row<const ggml_fp16_t> (q, iq1, iq2, iq3);
            for (int64_t j = 0; j < M; ++j)
                S[j] = dotF16 (D, row<const ggml_fp16_t> (k, j, ik2, iq3), qr) * scale;
            // Keys before P are visible to every query, so the scan can start at P.
            if (masked)
                for (int64_t j = P; j < M; ++j)
                    if (j > P + iq1)
                        S[j] = -INFINITY;
            const float max = *std::max_element (S, S + M);
            double partial[4] = { 0.0, 0.0, 0.0, 0.0 };
            for (int64_t j = 0; j < Mup; ++j)
            {
                float& s = S[j];
                // Masked and padding entries are set to 0 without a table lookup.
                if (s == -INFINITY)
                    s = 0.0f;
                else
                {
                    // The 16-bit pattern of the half float is itself the index into the exp table.
                    // Rounding s - max to half precision first makes these weights slightly
                    // coarser than those of the F32 branch.
                    ggml_fp16_t h = ggml_fp32_to_fp16 (s - max);
                    s = ggml_fp16_to_fp32 (ggml_table_exp_f16[h]);
                }
                partial[j % 4] += static_cast<double> (s);
            }
            const auto norm = static_cast<float> (1.0 / (partial[0] + partial[1] + partial[2] + partial[3]));
            for (int64_t j = 0; j < M; ++j)
            {
                S[j] *= norm;
                // The F16 dot product takes both operands in half precision, so the normalised
                // weights are converted once here and reused for the D output components.
                S16[j] = ggml_fp32_to_fp16 (S[j]);
            }
            for (int64_t ic = 0; ic < D; ++ic)
                out[ic] = dotF16 (v->ne[0], row<const ggml_fp16_t> (v, ic, iv2, iq3), S16);
        }
    }
}

// Applies two dense layers to each row of a: hidden = gelu(b0 · a + b1), then out = c0 · hidden +
// c1. Weights and input are half precision, biases and output are float.
void ggml_compute_forward_flash_ff (const ggml_compute_params* params, const ggml_tensor* a, const ggml_tensor* b0,
                                    const ggml_tensor* b1, const ggml_tensor* c0, const ggml_tensor* c1,
                                    ggml_tensor* dst)
{
    if (b0->type != GGML_TYPE_F16)
        GGML_ASSERT (false);
    // D is the outer width and M the hidden width: b0 maps D to M and c0 maps M back to D, which
    // the shape checks below enforce.
    const int64_t D = a->ne[0], M = b0->ne[1];
    const int64_t ne0 = dst->ne[0], ne1 = dst->ne[1], ne2 = dst->ne[2];
    const int64_t nea0 = a->ne[0], nea1 = a->ne[1], nea2 = a->ne[2];
    const size_t nba0 = a->nb[0], nbb00 = b0->nb[0], nbb10 = b1->nb[0], nbc00 = c0->nb[0], nbc10 = c1->nb[0];
    const int64_t neb00 = b0->ne[0], neb10 = b1->ne[0], neb11 = b1->ne[1], nec00 = c0->ne[0], nec01 = c0->ne[1];
    const int64_t nec10 = c1->ne[0], nec11 = c1->ne[1];
    const size_t nb0 = dst->nb[0], nb1 = dst->nb[1], nb2 = dst->nb[2], nb3 = dst->nb[3];
    GGML_ASSERT (ne0 == nea0);
    GGML_ASSERT (ne1 == nea1);
    GGML_ASSERT (ne2 == nea2);
    GGML_ASSERT (nba0 == sizeof (ggml_fp16_t));
    GGML_ASSERT (nbb00 == sizeof (ggml_fp16_t));
    GGML_ASSERT (nbb10 == sizeof (float));
    GGML_ASSERT (nbc00 == sizeof (ggml_fp16_t));
    GGML_ASSERT (nbc10 == sizeof (float));
    GGML_ASSERT (neb00 == D);
    GGML_ASSERT (neb10 == M);
    GGML_ASSERT (neb11 == 1);
    GGML_ASSERT (nec00 == M);
    GGML_ASSERT (nec01 == D);
    GGML_ASSERT (nec10 == D);
    GGML_ASSERT (nec11 == 1);
    GGML_ASSERT (nb0 == sizeof (float));
    GGML_ASSERT (nb0 <= nb1);
    GGML_ASSERT (nb1 <= nb2);
    GGML_ASSERT (nb2 <= nb3);
    if (params->type != GGML_TASK_COMPUTE)
        return;
    // The stride checks above fix just the element size, so the types are confirmed before data is
    // reinterpreted.
    GGML_ASSERT (a->type == GGML_TYPE_F16 && c0->type == GGML_TYPE_F16 && b1->type == GGML_TYPE_F32
                 && c1->type == GGML_TYPE_F32 && dst->ne[3] == a->ne[3]);
    // Weight planes are picked with the indices of a and are not wrapped, so b0 and c0 need at
    // least as many planes as a has.
    GGML_ASSERT (b0->ne[2] >= a->ne[2] && b0->ne[3] >= a->ne[3] && c0->ne[2] >= a->ne[2] && c0->ne[3] >= a->ne[3]);

    // Holds M floats for the sums before activation, followed by M half floats for the activated
    // values.
    float* S = scratch (params, 2 * M + 16);
    auto* S16 = reinterpret_cast<ggml_fp16_t*> (S + M);
    // One bias row serves all rows and planes of a, which is why its second dimension must be 1.
    const auto* bias1 = static_cast<const float*> (b1->data);
    const auto* bias2 = static_cast<const float*> (c1->data);
    const ggml_task_range rows = ggml_split_range (static_cast<int> (nea1 * nea2 * a->ne[3]), params->ith, params->nth);
    for (int64_t ir = rows.begin; ir < rows.end; ++ir)
    {
        // Same unpacking as in the attention kernel: with 4 rows and 3 planes, ir = 17 gives ia3 =
        // 1, ia2 = 5 / 4 = 1 and ia1 = 1.
        const int64_t ia3 = ir / (nea2 * nea1);
        const int64_t ia2 = (ir - ia3 * nea2 * nea1) / nea1;
        const int64_t ia1 = ir - ia3 * nea2 * nea1 - ia2 * nea1;
        const ggml_fp16_t* ar = row<const ggml_fp16_t> (a, ia1, ia2, ia3);
        for (int64_t j = 0; j < M; ++j)
        {
            S[j] = dotF16 (D, row<const ggml_fp16_t> (b0, j, ia2, ia3), ar) + bias1[j];
            // The GELU table is indexed by half-float bits and returns half-float bits, so the
            // result is ready for the second layer's dot product without another conversion.
            S16[j] = ggml_table_gelu_f16[ggml_fp32_to_fp16 (S[j])];
        }
        auto* out = row<float> (dst, ia1, ia2, ia3);
        for (int64_t ic = 0; ic < nec01; ++ic)
            out[ic] = dotF16 (M, row<const ggml_fp16_t> (c0, ic, ia2, ia3), S16) + bias2[ic];
    }
}

// Takes d, the gradient of the attention output, and adds the gradients of q, k and v into three
// consecutive blocks of dst. The INIT phase must have finished first, since COMPUTE only
// accumulates. For each query row it repeats the forward softmax, then works backwards through it.
void ggml_compute_forward_flash_attn_back (const ggml_compute_params* params, const ggml_tensor* q,
                                           const ggml_tensor* k, const ggml_tensor* v, const ggml_tensor* d,
                                           bool masked, ggml_tensor* dst)
{
    if (q->type != GGML_TYPE_F32)
        GGML_ASSERT (false);
    const int64_t D = q->ne[0], N = q->ne[1], M = k->ne[1], P = M - N;
    const size_t nbq0 = q->nb[0], nbk0 = k->nb[0], nbv0 = v->nb[0];
    const int64_t nek0 = k->ne[0], nev1 = v->ne[1], ned0 = d->ne[0], ned1 = d->ne[1];
    const size_t nb0 = dst->nb[0], nb1 = dst->nb[1], nb2 = dst->nb[2], nb3 = dst->nb[3];
    GGML_ASSERT (P >= 0);
    GGML_ASSERT (nbq0 == sizeof (float));
    GGML_ASSERT (nbk0 == sizeof (float));
    GGML_ASSERT (nbv0 == sizeof (float));
    GGML_ASSERT (nek0 == D);
    GGML_ASSERT (nev1 == D);
    GGML_ASSERT (ned0 == D);
    GGML_ASSERT (ned1 == N);
    GGML_ASSERT (nb0 == sizeof (float));
    GGML_ASSERT (nb0 <= nb1);
    GGML_ASSERT (nb1 <= nb2);
    GGML_ASSERT (nb2 <= nb3);

    const int64_t headsQ = q->ne[2], headsK = k->ne[2], batch = q->ne[3];
    // Takes a number of floats and returns bytes rounded up to 16: 5 floats are 20 bytes, and 35 /
    // 16 * 16 gives 32.
    auto padded = [] (int64_t floats) { return (floats * 4 + 15) / 16 * 16; };
    const int64_t offsK = padded (ggml_nelements (q));
    const int64_t offsV = offsK + padded (ggml_nelements (k));
    // The three blocks, with the batch strides counting q's heads, must fit the result: with fewer key heads than
    // query heads and several batches the key and value blocks reach past their own sizes.
    const int64_t keyHeadSlots = (batch - 1) * headsQ + headsK;
    // The block addresses below ignore the strides of dst, so it must be one packed run of floats.
    GGML_ASSERT (dst->type == GGML_TYPE_F32 && ggml_is_contiguous (dst));
    GGML_ASSERT (D * N * headsQ * batch * 4 <= offsK);
    GGML_ASSERT (offsK + D * M * keyHeadSlots * 4 <= offsV);
    GGML_ASSERT (offsV + M * D * keyHeadSlots * 4 <= static_cast<int64_t> (ggml_nbytes (dst)));
    if (params->type == GGML_TASK_INIT)
    {
        // One thread clears the whole result; a second one clearing later could erase gradients
        // already added.
        if (params->ith == 0)
            std::memset (dst->data, 0, static_cast<size_t> (4 * dst->ne[0] * dst->ne[1] * dst->ne[2] * dst->ne[3]));
        return;
    }
    if (params->type != GGML_TASK_COMPUTE)
        return;
    GGML_ASSERT (ggml_blck_size (dst->type) == 1);
    // An exact multiple makes nrep whole, so the loops over key heads and repeats reach each query
    // head once.
    GGML_ASSERT (headsK > 0 && headsQ % headsK == 0 && v->ne[2] >= headsK && v->ne[0] >= M);
    GGML_ASSERT (k->ne[3] >= batch && v->ne[3] >= batch && d->ne[2] == headsQ && d->ne[3] >= batch);

    auto* base = static_cast<char*> (dst->data);
    auto gradQ = [&] (int64_t i1, int64_t i2, int64_t i3)
    { return reinterpret_cast<float*> (base + 4 * (i1 * D + i2 * D * N + i3 * D * N * headsQ)); };
    auto gradK = [&] (int64_t i1, int64_t i2, int64_t i3)
    { return reinterpret_cast<float*> (base + offsK + 4 * (i1 * D + i2 * D * M + i3 * D * M * headsQ)); };
    // Rows are M long here, against D in the other two blocks, because v is stored transposed.
    auto gradV = [&] (int64_t i1, int64_t i2, int64_t i3)
    { return reinterpret_cast<float*> (base + offsV + 4 * (i1 * M + i2 * M * D + i3 * M * D * headsQ)); };

    const int64_t Mup = roundUp4 (M);
    // Both scratch rows get the same width. For D = 64 and M = 5 that is 80 floats, so a thread's
    // stride is 160.
    const int64_t width = std::max (D, Mup) + 16;
    float* S = scratch (params, 2 * width);
    float* SM = S + width;
    const float scale = 1.0f / std::sqrt (static_cast<float> (D));
    const int64_t nrep = headsQ / headsK;

    // Work is split by key head, not by query row: query heads that share a key head add into the
    // same key and value gradients, so one thread must handle them all. With 6 query and 2 key
    // heads, key head 0 brings query heads 0, 2 and 4.
    const ggml_task_range heads = ggml_split_range (static_cast<int> (headsK * batch), params->ith, params->nth);
    for (int64_t ir = heads.begin; ir < heads.end; ++ir)
    {
        const int64_t ik3 = ir / headsK, ik2 = ir - ik3 * headsK;
        for (int64_t irep = 0; irep < nrep; ++irep)
        {
            const int64_t iq2 = ik2 + irep * headsK, iq3 = ik3;
            for (int64_t iq1 = 0; iq1 < N; ++iq1)
            {
                const float* qr = row<const float> (q, iq1, iq2, iq3);
                const float* dr = row<const float> (d, iq1, iq2, iq3);
                for (int64_t j = M; j < Mup; ++j)
                    S[j] = -INFINITY;
                const int64_t end = masked ? P + iq1 + 1 : M;
                for (int64_t j = 0; j < end; ++j)
                    S[j] = dotF32 (D, row<const float> (k, j, ik2, ik3), qr) * scale;
                for (int64_t j = end; j < M; ++j)
                    S[j] = -INFINITY;
                const float max = *std::max_element (S, S + end);
                // SM keeps the softmax weights, which are needed three times below, while S is
                // reused for gradients.
                std::copy (S, S + end, SM);
                softmaxInPlace (SM, end, max);

                // From here S[j] is the gradient with respect to weight j: the sum over components
                // of v[ic][j] · d[ic].
                std::fill (S, S + end, 0.0f);
                for (int64_t ic = 0; ic < D; ++ic)
                {
                    const float* vr = row<const float> (v, ic, ik2, ik3);
                    for (int64_t j = 0; j < end; ++j)
                        S[j] += vr[j] * dr[ic];
                }
                // The softmax derivative is p[j] · (g[j] - Σ p · g). For p = {0.25, 0.75} and g =
                // {4, 0} the dot is 1, so S becomes {3, -1} and, times p, {0.75, -0.75}.
                const float dot = dotF32 (end, SM, S);
                for (int64_t j = 0; j < M; ++j)
                    S[j] -= dot;
                // The scores were multiplied by scale on the way forward, so the chain rule brings
                // the same factor in again.
                for (int64_t j = 0; j < end; ++j)
                    S[j] = S[j] * SM[j] * scale;

                // A score is the product of k and q, so each side's gradient is S[j] times the
                // other side. Keys past end get nothing from this query.
                float* gq = gradQ (iq1, iq2, iq3);
                for (int64_t j = 0; j < end; ++j)
                {
                    const float* kr = row<const float> (k, j, ik2, ik3);
                    float* gk = gradK (j, ik2, ik3);
                    for (int64_t ic = 0; ic < D; ++ic)
                    {
                        gq[ic] += S[j] * kr[ic];
                        gk[ic] += S[j] * qr[ic];
                    }
                }
                for (int64_t ic = 0; ic < D; ++ic)
                {
                    float* gv = gradV (ic, ik2, ik3);
                    // The output is linear in v, so its gradient uses the plain weights in SM, not
                    // the score gradient in S.
                    for (int64_t j = 0; j < end; ++j)
                        gv[j] += SM[j] * dr[ic];
                }
            }
        }
    }
}
