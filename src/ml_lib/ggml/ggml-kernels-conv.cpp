// CPU kernels of the dilated small-kernel convolution and its three gradients: K matrix products per batch item,
// reading signal and filter in place through their row strides.

#include "ggml-impl.h"

#include "accelerate/Accelerate.h"

namespace
{
// A ggml row serves as a BLAS column, so the distance between columns is nb[1] in floats. A view
// with nb[1] = 4096 gives 1024 even if its rows are shorter, which lets the products run without
// copying.
int leadingDimension (const ggml_tensor* t)
{
    return static_cast<int> (t->nb[1] / sizeof (float));
}

// Start of plane b, taken through the byte stride: one batch item of a signal, passed to BLAS as a
// matrix with one channel per column.
float* slab (const ggml_tensor* t, int64_t b)
{
    return ggml_f32_at (t, static_cast<size_t> (b) * t->nb[2]);
}
void assertF32Operands (const ggml_tensor* src0, const ggml_tensor* src1, const ggml_tensor* dst)
{
    GGML_ASSERT (src0->type == GGML_TYPE_F32);
    GGML_ASSERT (src1->type == GGML_TYPE_F32);
    GGML_ASSERT (dst->type == GGML_TYPE_F32);
}

/** The checks that close the phase-independent list of every product-based kernel of the family. */
void assertUnitStrideRows (const ggml_tensor* src0, const ggml_tensor* src1, const ggml_tensor* dst)
{
    // The tap offsets in the kernels have no term for either value, so nothing but 1 and 0 can be
    // accepted.
    const int32_t s0 = dst->op_params[0];
    const int32_t p0 = dst->op_params[1];
    const size_t nb00 = src0->nb[0];
    const size_t nb10 = src1->nb[0];
    const size_t nb0 = dst->nb[0];
    // clang-format off
    GGML_ASSERT (s0 == 1);
    GGML_ASSERT (p0 == 0);
    // clang-format on
    GGML_ASSERT (nb00 == sizeof (float));
    GGML_ASSERT (nb10 == sizeof (float));
    GGML_ASSERT (nb0 == sizeof (float));
}
} // namespace

// Builds each batch item as an optional preset plus one matrix product per filter tap, then an
// optional tanh. src0 is the filter (output channels, input channels, taps), src1 the signal, src2
// a value per output channel and src3 a signal to add.
void ggml_compute_forward_conv_1d_small_kern (const ggml_compute_params* params, const ggml_tensor* src0,
                                              const ggml_tensor* src1, const ggml_tensor* src2, const ggml_tensor* src3,
                                              ggml_tensor* dst)
{
    GGML_TENSOR_BINARY_OP_LOCALS
    const int32_t d0 = dst->op_params[2];
    const int32_t apply_tanh = dst->op_params[3];

    assertF32Operands (src0, src1, dst);
    if (src2 != nullptr)
        GGML_ASSERT (src2->type == GGML_TYPE_F32);
    if (src3 != nullptr)
        GGML_ASSERT (src3->type == GGML_TYPE_F32);
    assertUnitStrideRows (src0, src1, dst);

    if (params->type != GGML_TASK_COMPUTE)
        return;

    const auto output_channels = static_cast<int> (ne00);
    const auto input_channels = static_cast<int> (ne01);
    const auto nk = static_cast<int> (ne02);
    const auto nr = static_cast<int> (ne12);
    const auto input_len = static_cast<int> (ne10);
    const auto output_len = static_cast<int> (ne0);
    GGML_ASSERT (input_channels == ne11);
    GGML_ASSERT (output_channels == ne1);
    GGML_ASSERT (nr == ne2);
    // Every tap must read inside the signal row, and an inject signal must cover the output.
    GGML_ASSERT (input_len - output_len - (nk - 1) * d0 >= 0);
    if (src3 != nullptr)
        GGML_ASSERT (src3->ne[0] >= output_len && src3->ne[1] == ne1 && src3->ne[2] >= ne2
                     && src3->nb[0] == sizeof (float));
    if (src2 != nullptr)
        GGML_ASSERT (src2->ne[1] == ne1);

    // Decides who initialises the output: with a preset the rows are filled first and all products
    // add to them; without one the first product overwrites them.
    const bool preset = src2 != nullptr || src3 != nullptr;
    // A batch item is the unit of work, so its output plane is written by one thread and the taps
    // can add to it in turn.
    ggml_task_items batches (params, nr);
    for (int b = batches.first(); b < nr; b = batches.next (b))
    {
        float* y = slab (dst, b);
        if (preset)
        {
            for (int o = 0; o < output_channels; ++o)
            {
                // A missing src2 counts as 0, so src3 alone goes through the same addition.
                const float v = src2 != nullptr ? *ggml_f32_at (src2, static_cast<size_t> (o) * src2->nb[1]) : 0.0f;
                float* row = ggml_f32_at (dst, static_cast<size_t> (b) * nb2 + static_cast<size_t> (o) * nb1);
                if (src3 != nullptr)
                {
                    // The added signal is aligned at its end: with 9 samples for 6 outputs,
                    // reading starts at sample 3.
                    const float* inj = ggml_f32_at (src3, static_cast<size_t> (b) * src3->nb[2]
                                                              + static_cast<size_t> (o) * src3->nb[1])
                                       + (src3->ne[0] - output_len);
                    for (int t = 0; t < output_len; ++t)
                        row[t] = inj[t] + v;
                }
                else
                {
                    for (int t = 0; t < output_len; ++t)
                        row[t] = v;
                }
            }
        }

        for (int k = 0; k < nk; ++k)
        {
            // The last tap ends at the last input sample and earlier taps lie d0 samples further
            // back. For input 10, output 5, 3 taps and d0 = 2 the starts are 1, 3 and 5, and 5 + 5
            // = 10 reaches the end exactly.
            const int s_k = input_len - output_len - (nk - 1 - k) * d0;
            const float* x = slab (src1, b) + s_k;
            const float* w = ggml_f32_at (src0, static_cast<size_t> (k) * nb02);
            // With beta 0 BLAS does not read y, so whatever dst held before cannot leak into the
            // result. Later taps must use 1 to keep the running sum.
            const float beta = (k == 0 && ! preset) ? 0.0f : 1.0f;
            // In column-major terms the signal window is output_len × input_channels and a tap is
            // output_channels × input_channels, so the tap is transposed to give output_len ×
            // output_channels.
            cblas_sgemm (CblasColMajor, CblasNoTrans, CblasTrans, output_len, output_channels, input_channels, 1.0f, x,
                         leadingDimension (src1), w, leadingDimension (src0), beta, y, leadingDimension (dst));
        }

        if (apply_tanh != 0)
        {
            // The length comes from the plane stride, so one in-place call covers the channels
            // together. It has to follow the last tap, because tanh applies to the finished sum.
            const auto count = static_cast<int> (nb2 / sizeof (float));
            vvtanhf (y, y, &count);
        }
    }
}

// Spreads the output gradient back over the input: each tap multiplies it by its weights and adds
// the product at that tap's offset. src0 is the filter, src1 the output gradient and src2 an
// optional gradient to start from.
void ggml_compute_forward_conv_1d_small_kern_back_input (const ggml_compute_params* params, const ggml_tensor* src0,
                                                         const ggml_tensor* src1, const ggml_tensor* src2,
                                                         ggml_tensor* dst)
{
    GGML_TENSOR_BINARY_OP_LOCALS
    const int32_t d0 = dst->op_params[2];
    const int32_t accumulate = dst->op_params[3];

    assertF32Operands (src0, src1, dst);
    // clang-format off
    GGML_ASSERT ((accumulate == (src2 != NULL)));
    // clang-format on
    assertUnitStrideRows (src0, src1, dst);

    if (params->type != GGML_TASK_COMPUTE)
        return;

    const auto output_channels = static_cast<int> (ne00);
    const auto input_channels = static_cast<int> (ne01);
    const auto nk = static_cast<int> (ne02);
    const auto nr = static_cast<int> (ne12);
    const auto output_len = static_cast<int> (ne10);
    GGML_ASSERT (input_channels == ne1);
    GGML_ASSERT (output_channels == ne11);
    GGML_ASSERT (nr == ne2);
    // The last tap writes output_len samples from (K - 1)·d on.
    GGML_ASSERT (ne0 >= output_len + static_cast<int64_t> (nk - 1) * d0);
    // A preset's rows lie at the ends of the gradient's rows, zeros before them (the gradient of a signal also
    // read, trimmed, by a residual sum): one pass instead of a placement and a further addition.
    if (src2 != nullptr)
        GGML_ASSERT (src2->type == GGML_TYPE_F32 && src2->nb[0] == sizeof (float) && src2->ne[0] <= ne0
                     && src2->ne[1] == ne1 && src2->ne[2] == ne2);
    // Counts the zeros in front of a shorter preset: a gradient row of 9 with a preset of 6 gives
    // 3.
    const int64_t presetOffset = src2 != nullptr ? ne0 - src2->ne[0] : 0;

    ggml_task_items batches (params, nr);
    for (int b = batches.first(); b < nr; b = batches.next (b))
    {
        float* dx = slab (dst, b);
        // The products below only add, so the plane needs a defined start: zeros followed by the
        // preset, or zeros throughout.
        if (accumulate != 0)
            for (int c = 0; c < input_channels; ++c)
            {
                float* row = ggml_f32_at (dst, static_cast<size_t> (b) * nb2 + static_cast<size_t> (c) * nb1);
                std::memset (row, 0, sizeof (float) * static_cast<size_t> (presetOffset));
                std::memcpy (
                    row + presetOffset,
                    ggml_f32_at (src2, static_cast<size_t> (b) * src2->nb[2] + static_cast<size_t> (c) * src2->nb[1]),
                    sizeof (float) * static_cast<size_t> (src2->ne[0]));
            }
        else
            std::memset (dx, 0, nb2);

        // The ranges of the taps overlap: with 5 outputs and d0 = 2, tap 0 writes samples 0 to 4
        // and tap 1 samples 2 to 6. They therefore run one after another in the thread that owns
        // the batch item. No transpose is needed, since output_len × output channels times output
        // × input channels already has the shape of dx.
        for (int k = 0; k < nk; ++k)
            cblas_sgemm (CblasColMajor, CblasNoTrans, CblasNoTrans, output_len, input_channels, output_channels, 1.0f,
                         slab (src1, b), leadingDimension (src1), ggml_f32_at (src0, static_cast<size_t> (k) * nb02),
                         leadingDimension (src0), 1.0f, dx + k * d0, leadingDimension (dst));
    }
}

// Here src0 is the signal, src1 the output gradient and dst has the filter's shape. COMPUTE fills
// the partial products and the phase after it adds them up, so dst is first written once the
// threads have finished.
void ggml_compute_forward_conv_1d_small_kern_back_filter (const ggml_compute_params* params, const ggml_tensor* src0,
                                                          const ggml_tensor* src1, ggml_tensor* dst)
{
    GGML_TENSOR_BINARY_OP_LOCALS
    const int32_t d0 = dst->op_params[2];

    assertF32Operands (src0, src1, dst);
    assertUnitStrideRows (src0, src1, dst);

    if (params->type == GGML_TASK_INIT)
        return;

    const auto output_channels = static_cast<int> (ne11);
    const auto input_channels = static_cast<int> (ne01);
    const auto nk = static_cast<int> (ne2);
    const auto nr = static_cast<int> (ne12);
    const auto input_len = static_cast<int> (ne00);
    const auto output_len = static_cast<int> (ne10);
    GGML_ASSERT (input_channels == ne1);
    GGML_ASSERT (output_channels == ne0);
    GGML_ASSERT (nr == ne02);
    GGML_ASSERT (input_len - output_len - (nk - 1) * d0 >= 0);

    // Without batch items there is no partial 0 for the summation to start from.
    if (nr <= 0)
        return;

    // Every (batch item, tap) product goes to a partial of its own in the work buffer, and the partials are summed
    // in batch order once all are done: the threads share out all nr · K products, not just the K taps (a 1×1
    // filter has one), and the sums are the same on any thread count.
    const size_t partialSize = static_cast<size_t> (output_channels) * static_cast<size_t> (input_channels);
    // For 64 output and 32 input channels, 4 batch items and 3 taps, this is 2048 · 12 floats, or
    // 98304 bytes.
    GGML_ASSERT (params->wsize >= sizeof (float) * partialSize * static_cast<size_t> (nr) * static_cast<size_t> (nk));
    float* const partials = static_cast<float*> (params->wdata);
    // Partials are ordered by batch item, then tap: with 3 taps, item 2 and tap 1 land in slot 7.
    // The item numbering in the COMPUTE phase uses the same order.
    const auto partialOf = [&] (int b, int k)
    { return partials + (static_cast<size_t> (b) * static_cast<size_t> (nk) + static_cast<size_t> (k)) * partialSize; };

    if (params->type == GGML_TASK_COMPUTE)
    {
        ggml_task_items items (params, nr * nk);
        for (int item = items.first(); item < nr * nk; item = items.next (item))
        {
            const int b = item / nk;
            const int k = item % nk;
            // Must match the offset in the forward kernel, so that a weight is paired with the
            // very samples it was multiplied by.
            const int s_k = input_len - output_len - (nk - 1 - k) * d0;
            // The transposed output gradient times the signal window sums over time and gives
            // output × input channels. Beta 0 overwrites the partial, so the work buffer needs no
            // clearing, and the columns are packed without gaps.
            cblas_sgemm (CblasColMajor, CblasTrans, CblasNoTrans, output_channels, input_channels, output_len, 1.0f,
                         slab (src1, b), leadingDimension (src1), slab (src0, b) + s_k, leadingDimension (src0), 0.0f,
                         partialOf (b, k), output_channels);
        }
        return;
    }

    for (int k = 0; k < nk; ++k)
        for (int c = 0; c < input_channels; ++c)
        {
            float* row = ggml_f32_at (dst, static_cast<size_t> (k) * nb2 + static_cast<size_t> (c) * nb1);
            // Partials are packed but the rows of dst may be padded, so the sum goes one input
            // channel at a time.
            const size_t column = static_cast<size_t> (c) * static_cast<size_t> (output_channels);
            // Copying batch item 0 replaces clearing the row; the loop after it can then begin at
            // 1.
            std::memcpy (row, partialOf (0, k) + column, sizeof (float) * static_cast<size_t> (output_channels));
            for (int b = 1; b < nr; ++b)
            {
                const float* part = partialOf (b, k) + column;
                for (int o = 0; o < output_channels; ++o)
                    row[o] += part[o];
            }
        }
}

// A bias is added to every output sample of its channel, so its gradient is the sum of that
// channel over time and batch. The result is one float per channel, at the start of its row in
// dst.
void ggml_compute_forward_conv_1d_small_kern_back_bias (const ggml_compute_params* params, const ggml_tensor* src0,
                                                        ggml_tensor* dst)
{
    GGML_TENSOR_UNARY_OP_LOCALS
    GGML_ASSERT (src0->type == GGML_TYPE_F32);
    GGML_ASSERT (dst->type == GGML_TYPE_F32);
    GGML_ASSERT (nb00 == sizeof (float));
    GGML_ASSERT (nb0 == sizeof (float));

    if (params->type != GGML_TASK_COMPUTE)
        return;

    GGML_ASSERT (ne1 == ne01);
    // A row is summed in 16 running lanes and the lanes added in a fixed order at the end: one running sum would
    // wait on each addition before the next (and round more), the lanes let the additions overlap.
    constexpr int lanes = 16;
    const auto nc = static_cast<int> (ne1);
    // Threads share out channels rather than batch items, so each sum is built by one thread and
    // needs no merging.
    ggml_task_items channels (params, nc);
    for (int o = channels.first(); o < nc; o = channels.next (o))
    {
        // Lanes and tail carry on across the batch items and are joined just once, after the last
        // one.
        float lane[lanes] = {};
        float tail = 0.0f;
        for (int64_t b = 0; b < ne02; ++b)
        {
            const float* g = ggml_f32_at (src0, static_cast<size_t> (o) * nb01 + static_cast<size_t> (b) * nb02);
            int64_t t = 0;
            // Full groups of 16 go to the lanes and the remainder to tail: a row of 35 puts 32
            // samples in the lanes and 3 in tail. Rows shorter than 16 use tail alone.
            for (; t + lanes <= ne00; t += lanes)
                for (int l = 0; l < lanes; ++l)
                    lane[l] += g[t + l];
            for (; t < ne00; ++t)
                tail += g[t];
        }
        float sum = tail;
        for (float value : lane)
            sum += value;
        *ggml_f32_at (dst, static_cast<size_t> (o) * nb1) = sum;
    }
}
