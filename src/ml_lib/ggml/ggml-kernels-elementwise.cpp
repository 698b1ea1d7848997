// CPU kernels of the copies, the element-wise arithmetic, and the sum, tiling and scaling the loss and its
// gradient need.

#include "ggml-impl.h"

#include "accelerate/Accelerate.h"

#include <algorithm>
#include <cmath>

namespace
{
// Carries out the compute passes of simple tensor operations on the CPU, one ggml_compute_forward_
// function per operation. Each checks types, shapes and strides with GGML_ASSERT and leaves the
// arithmetic to the COMPUTE pass; acc alone also does work in INIT. Data is addressed through the
// byte strides in nb, mostly row by row, and the row loops go to vDSP where elements lie one float
// apart. Copies, additions, mul and scale share their rows among tasks, while sub, div, sqr, sqrt,
// log, sum and repeat handle the whole tensor in one call. Quantised rows pass through a per-task
// float slice of wdata, so tasks must not share a slice.
char* at (const ggml_tensor* t, int64_t i0, int64_t i1, int64_t i2, int64_t i3)
{
    // Strides are in bytes, so the same sum serves views, padded rows and permuted tensors. For
    // block types nb[0] is the step of a whole block rather than of one element, which is why
    // quantised tensors are addressed here with i0 = 0 only.
    return static_cast<char*> (t->data) + i0 * static_cast<int64_t> (t->nb[0]) + i1 * static_cast<int64_t> (t->nb[1])
           + i2 * static_cast<int64_t> (t->nb[2]) + i3 * static_cast<int64_t> (t->nb[3]);
}

// Valid for F32 data only. The const covers the tensor header and not its data, so the same helper
// yields rows to read and rows to write.
float* rowAt (const ggml_tensor* t, int64_t i1, int64_t i2, int64_t i3)
{
    return reinterpret_cast<float*> (at (t, 0, i1, i2, i3));
}

/** Splits a flat row index into (i1, i2, i3) by the counts ne1, ne2. */
void rowIndex (int64_t ir, int64_t ne1, int64_t ne2, int64_t& i1, int64_t& i2, int64_t& i3)
{
    // With ne1 = 4 and ne2 = 3, row 17 gives i3 = 17 / 12 = 1, i2 = 5 / 4 = 1 and i1 = 17 - 12 - 4
    // = 1. Callers pass an ir below the product of all three counts, so neither divisor is zero.
    i3 = ir / (ne1 * ne2);
    i2 = (ir - i3 * ne1 * ne2) / ne1;
    i1 = ir - i3 * ne1 * ne2 - i2 * ne1;
}

// True when the next row starts right where the last one ends. The product is formed before the
// division by the block size, so the formula holds for block types as well; an F32 row of 5
// elements needs nb[1] = 20.
bool rowsUnpadded (const ggml_tensor* t)
{
    return t->nb[1]
           == static_cast<size_t> (t->ne[0]) * ggml_type_size (t->type)
                  / static_cast<size_t> (ggml_blck_size (t->type));
}

// Whatever is not F32 is taken to be F16, so callers must have ruled out the other types before
// they get here.
float readAsFloat (ggml_type type, const char* p)
{
    return type == GGML_TYPE_F32 ? *reinterpret_cast<const float*> (p)
                                 : ggml_fp16_to_fp32 (*reinterpret_cast<const ggml_fp16_t*> (p));
}

// The counterpart of readAsFloat with the same two-type limit: a type other than F32 gets two
// bytes of half float, rounded from the value.
void writeFloatAs (ggml_type type, char* p, float value)
{
    if (type == GGML_TYPE_F32)
        *reinterpret_cast<float*> (p) = value;
    else
        *reinterpret_cast<ggml_fp16_t*> (p) = ggml_fp32_to_fp16 (value);
}

// Copies -----------------------------------------------------------------------------------------------------------

void dupSameCont (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    // The shapes may differ as long as the counts agree: both buffers are one unbroken run of
    // elements, so the order in memory is all that matters.
    GGML_ASSERT (ggml_nelements (dst) == ggml_nelements (src0));
    GGML_ASSERT (ggml_is_contiguous (dst) && ggml_is_contiguous (src0));
    GGML_ASSERT (src0->type == dst->type);
    if (params->type != GGML_TASK_COMPUTE)
        return;

    const auto ne = static_cast<int> (ggml_nelements (dst));
    // Elements are split here, not rows, so even a one-row tensor is shared among the tasks. With
    // more tasks than elements some ranges are empty and those tasks leave at once.
    const ggml_task_range range = ggml_split_range (ne, params->ith, params->nth);
    if (range.empty())
        return;
    std::memcpy (static_cast<char*> (dst->data) + static_cast<size_t> (range.begin) * dst->nb[0],
                 static_cast<const char*> (src0->data) + static_cast<size_t> (range.begin) * src0->nb[0],
                 static_cast<size_t> (range.end - range.begin) * ggml_type_size (src0->type));
}

/** Route 4: the task's rows into the packed stream of a contiguous, unpadded destination. */
void dupIntoPacked (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst, int ir0, int ir1)
{
    // Afterwards ne00 and nb00 belong to src0, ne0 and nb0 to dst. The row size rs is the length
    // of a source row in the destination's type, since dst may have the same elements under
    // another shape.
    GGML_TENSOR_UNARY_OP_LOCALS
    const size_t rs =
        static_cast<size_t> (ne00) * ggml_type_size (dst->type) / static_cast<size_t> (ggml_blck_size (dst->type));
    const ggml_from_float_t from_float = ggml_internal_get_type_traits (dst->type).from_float;
    const bool packedSource = nb00 == ggml_type_size (src0->type);

    // A strided source is converted one element at a time by writeFloatAs, which can write only
    // F32 and F16; a block type cannot be filled by single elements.
    if (! packedSource && dst->type != GGML_TYPE_F32 && dst->type != GGML_TYPE_F16)
        GGML_ASSERT (false);
    // A packed source of another type needs the destination's from_float row converter. F16 to F32
    // is excepted because it has its own loop below.
    if (packedSource && dst->type != src0->type && from_float == nullptr
        && ! (src0->type == GGML_TYPE_F16 && dst->type == GGML_TYPE_F32))
        GGML_ASSERT (false);

    // A byte position in the packed output, which moves on past other tasks' rows too, so each
    // task writes at the right place without talking to the others.
    size_t id = 0;
    char* dstBytes = static_cast<char*> (dst->data);

    for (int64_t i03 = 0; i03 < ne03; ++i03)
        for (int64_t i02 = 0; i02 < ne02; ++i02)
        {
            // With 5 rows per plane and a task owning rows 2 and 3, id skips 2 rows here, grows by
            // 2 while they are written and skips 1 after the loop. It has then moved 5 rows and
            // stands at the start of the next plane.
            id += rs * static_cast<size_t> (ir0);
            for (int64_t i01 = ir0; i01 < ir1; ++i01)
            {
                const char* srcRow = at (src0, 0, i01, i02, i03);
                char* out = dstBytes + id;
                if (! packedSource)
                {
                    // Gaps between source elements rule out the row converters, so each value goes
                    // through a float, even when both types are the same.
                    for (int64_t i00 = 0; i00 < ne00; ++i00)
                        writeFloatAs (dst->type, out + i00 * static_cast<int64_t> (nb0),
                                      readAsFloat (src0->type, srcRow + i00 * static_cast<int64_t> (nb00)));
                }
                else if (dst->type == src0->type)
                {
                    std::memcpy (out, srcRow, rs);
                }
                else if (src0->type == GGML_TYPE_F16 && dst->type == GGML_TYPE_F32)
                {
                    for (int64_t i00 = 0; i00 < ne00; ++i00)
                        reinterpret_cast<float*> (out)[i00] =
                            ggml_fp16_to_fp32 (reinterpret_cast<const ggml_fp16_t*> (srcRow)[i00]);
                }
                else if (src0->type == GGML_TYPE_F32)
                {
                    from_float (reinterpret_cast<const float*> (srcRow), out, static_cast<int> (ne00));
                }
                else
                {
                    // Only this route has a work buffer: the plan sizes one for quantised destinations.
                    float* scratch =
                        static_cast<float*> (params->wdata) + static_cast<size_t> (params->ith) * (ne00 + 16);
                    // from_float takes floats, so a half-float row is first widened into this
                    // task's slice of wdata. The 16 extra floats in the slice's length leave a
                    // 64-byte gap to the next task's row.
                    for (int64_t i00 = 0; i00 < ne00; ++i00)
                        scratch[i00] = ggml_fp16_to_fp32 (reinterpret_cast<const ggml_fp16_t*> (srcRow)[i00]);
                    from_float (scratch, out, static_cast<int> (ne00));
                }
                id += rs;
            }
            id += rs * static_cast<size_t> (ne01 - ir1);
        }
}

/** Route 5: element by element, the destination counters running on in dst's own shape. */
void dupElementWalk (const ggml_tensor* src0, ggml_tensor* dst, int ir0, int ir1)
{
    GGML_TENSOR_UNARY_OP_LOCALS
    if (dst->type != GGML_TYPE_F32 && dst->type != GGML_TYPE_F16)
        GGML_ASSERT (false);

    // These four count positions in dst, not in a second source. They move in step with the source
    // loop but carry at dst's own counts, which is how a reshaping copy finds its targets.
    int64_t i10 = 0, i11 = 0, i12 = 0, i13 = 0;
    auto advance = [&] (int64_t count)
    {
        // Carry through the destination's counts; the long skips are done by division, not one step at a time.
        int64_t flat = i10 + ne0 * (i11 + ne1 * (i12 + ne2 * i13)) + count;
        // Going past the last element wraps to the start, so after the final plane the counters
        // are back at zero rather than outside the tensor.
        const int64_t total = ne0 * ne1 * ne2 * ne3;
        if (total > 0)
            flat %= total;
        // Turns the flat position back into indices. For a destination of 4 by 3, a flat position
        // of 6 gives i10 = 6 % 4 = 2, and the quotient 1 gives i11 = 1.
        i10 = flat % ne0;
        flat /= ne0;
        i11 = flat % ne1;
        flat /= ne1;
        i12 = flat % ne2;
        i13 = flat / ne2;
    };

    for (int64_t i03 = 0; i03 < ne03; ++i03)
        for (int64_t i02 = 0; i02 < ne02; ++i02)
        {
            // Steps over the elements of the rows that belong to earlier tasks in this plane.
            // Copying 6 by 2 into 4 by 3, the task that owns source row 1 starts 6 elements in, at
            // i10 = 2, i11 = 1.
            advance (ne00 * ir0);
            for (int64_t i01 = ir0; i01 < ir1; ++i01)
                for (int64_t i00 = 0; i00 < ne00; ++i00)
                {
                    const char* from = at (src0, i00, i01, i02, i03);
                    char* to = at (dst, i10, i11, i12, i13);
                    if (src0->type == dst->type)
                        std::memcpy (to, from, ggml_type_size (dst->type));
                    else
                        writeFloatAs (dst->type, to, readAsFloat (src0->type, from));
                    advance (1);
                }
            // Passes over the later tasks' rows, so the next plane starts from the same flat
            // position in every task.
            advance (ne00 * (ne01 - ir1));
        }
}
} // namespace

void ggml_compute_forward_dup (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    // The routes below read the source as F32 or F16 only; quantised types are possible as a
    // destination, not as a source.
    if (src0->type != GGML_TYPE_F32 && src0->type != GGML_TYPE_F16)
        GGML_ASSERT (false);

    // The cheapest route comes first: same type and no gaps on either side, so the copy is a plain
    // split of bytes. It does its own check of the pass, hence the call before the COMPUTE test.
    if (ggml_is_contiguous (src0) && ggml_is_contiguous (dst) && src0->type == dst->type
        && ggml_blck_size (dst->type) == 1 && rowsUnpadded (src0) && rowsUnpadded (dst))
    {
        dupSameCont (params, src0, dst);
        return;
    }

    // Only the number of elements has to agree. A copy may change the shape, with elements taken
    // in source order and laid down in destination order.
    GGML_ASSERT (ggml_nelements (dst) == ggml_nelements (src0));
    if (params->type != GGML_TASK_COMPUTE)
        return;

    // Tasks divide dimension 1 and each walks all planes of dimensions 2 and 3 for its part. A
    // source with one row per plane therefore leaves the copying to a single task.
    GGML_TENSOR_UNARY_OP_LOCALS
    const ggml_task_range rows = ggml_split_range (static_cast<int> (ne01), params->ith, params->nth);

    // Equal row lengths and tightly packed elements let a row go in one memcpy. Each side uses its
    // own row strides, so padding between rows is neither read nor written.
    if (src0->type == dst->type && ne00 == ne0 && nb00 == ggml_type_size (src0->type)
        && nb0 == ggml_type_size (dst->type))
    {
        for (int64_t i03 = 0; i03 < ne03; ++i03)
            for (int64_t i02 = 0; i02 < ne02; ++i02)
                for (int64_t i01 = rows.begin; i01 < rows.end; ++i01)
                    std::memcpy (at (dst, 0, i01, i02, i03), at (src0, 0, i01, i02, i03),
                                 static_cast<size_t> (ne00) * nb00);
        return;
    }

    // A gapless destination can be written as a stream, which is also the one route that can
    // produce quantised rows.
    if (ggml_is_contiguous (dst) && rowsUnpadded (dst))
    {
        dupIntoPacked (params, src0, dst, rows.begin, rows.end);
        return;
    }

    // What remains is a destination with gaps or permuted dimensions, where each element's address
    // has to be worked out by itself.
    dupElementWalk (src0, dst, rows.begin, rows.end);
}

// Two operands -----------------------------------------------------------------------------------------------------

namespace
{
void addF32 (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1, ggml_tensor* dst)
{
    // Brings in ne00 and nb00 for src0, ne10 and nb10 for src1, ne0 and nb0 for dst. ne10 is thus
    // src1's row length.
    GGML_TENSOR_BINARY_OP_LOCALS
    const auto nr = static_cast<int> (ne01 * ne02 * ne03);
    const auto ne = static_cast<int> (ne00 * ne01 * ne02 * ne03);

    if (ne10 == ne00 || ne10 == 1)
    {
        const bool unitStrides = nb00 == sizeof (float) && nb0 == sizeof (float);
        // vDSP needs src0 and dst one float apart. src1 may be strided if it is as long as the
        // row; a one-value row with an unusual stride goes to the element walk further down.
        if (unitStrides && (ne10 == ne00 || nb10 == sizeof (float)))
        {
            // Rows are handed out one at a time, with nr as the end mark, instead of as a fixed
            // block per task.
            ggml_task_items rows (params, nr);
            for (int ir = rows.first(); ir < nr; ir = rows.next (ir))
            {
                int64_t i01, i02, i03;
                rowIndex (ir, ne01, ne02, i01, i02, i03);
                const float* a = rowAt (src0, i01, i02, i03);
                // The modulo repeats src1 along the outer dimensions: with ne11 = 2, rows 0, 2 and
                // 4 read its row 0 and rows 1 and 3 its row 1. A count of 1 always gives index 0.
                const float* b = rowAt (src1, i01 % ne11, i02 % ne12, i03 % ne13);
                float* c = rowAt (dst, i01, i02, i03);
                if (ne10 == ne00 && nb10 == sizeof (float))
                {
                    vDSP_vadd (a, 1, b, 1, c, 1, static_cast<vDSP_Length> (ne00));
                }
                else if (ne10 == ne00)
                {
                    // src1 has the full row length but its elements are not adjacent, as in a
                    // transposed view, so it is stepped through by nb10 bytes.
                    for (int64_t i0 = 0; i0 < ne00; ++i0)
                        c[i0] = a[i0] + *reinterpret_cast<const float*> (reinterpret_cast<const char*> (b) + i0 * nb10);
                }
                else
                {
                    // One value per row, repeated by a stride of 0.
                    vDSP_vadd (a, 1, b, 0, c, 1, static_cast<vDSP_Length> (ne00));
                }
            }
            return;
        }
    }

    // Takes the cases the row path cannot, such as a src1 row of 2 repeated along 6 elements, or
    // strided operands. The split is by element, so a task may begin in the middle of a row.
    const ggml_task_range elements = ggml_split_range (ne, params->ith, params->nth);
    for (int i = elements.begin; i < elements.end; ++i)
    {
        // Peels off the outermost index first. With counts 4, 3 and 2, element 17 gives i03 = 0,
        // i02 = 17 / 12 = 1, then 5 remain, so i01 = 1 and i00 = 1.
        const int64_t i03 = i / (ne00 * ne01 * ne02);
        int64_t r = i - i03 * ne00 * ne01 * ne02;
        const int64_t i02 = r / (ne00 * ne01);
        r -= i02 * ne00 * ne01;
        const int64_t i01 = r / ne00;
        const int64_t i00 = r - i01 * ne00;
        // All four indices wrap by src1's counts here, so this path also repeats src1 within a
        // row.
        const float b = *reinterpret_cast<const float*> (at (src1, i00 % ne10, i01 % ne11, i02 % ne12, i03 % ne13));
        *reinterpret_cast<float*> (at (dst, i00, i01, i02, i03)) =
            *reinterpret_cast<const float*> (at (src0, i00, i01, i02, i03)) + b;
    }
}

// Adds an F16 or F32 src1 to an F16 src0 of the same shape. There is no modulo on the indices, so
// nothing is repeated.
void addF16 (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1, ggml_tensor* dst)
{
    GGML_TENSOR_BINARY_OP_LOCALS
    GGML_ASSERT (dst->type == GGML_TYPE_F16);
    GGML_ASSERT (nb0 == sizeof (ggml_fp16_t));
    GGML_ASSERT (nb00 == sizeof (ggml_fp16_t));
    // The stride must be the size of one src1 element, 2 bytes for F16 or 4 for F32, so src1 may
    // not be transposed.
    if (nb10 != ggml_type_size (src1->type))
        GGML_ASSERT (false);

    const ggml_task_range rows = ggml_split_range (static_cast<int> (ne01 * ne02 * ne03), params->ith, params->nth);
    for (int ir = rows.begin; ir < rows.end; ++ir)
    {
        int64_t i1, i2, i3;
        rowIndex (ir, ne01, ne02, i1, i2, i3);
        const char* a = at (src0, 0, i1, i2, i3);
        const char* b = at (src1, 0, i1, i2, i3);
        char* c = at (dst, 0, i1, i2, i3);
        // The sum is formed in float and rounded to half once, on writing. Each element is read
        // before it is written, so dst may share src0's memory.
        for (int64_t i0 = 0; i0 < ne00; ++i0)
            writeFloatAs (GGML_TYPE_F16, c + i0 * 2,
                          readAsFloat (GGML_TYPE_F16, a + i0 * 2)
                              + readAsFloat (src1->type, b + i0 * static_cast<int64_t> (nb10)));
    }
}

// Both add and add1 gate their quantised path on this list; a type outside it stops at an assert
// instead of reaching the row converters.
bool isAddQuantised (ggml_type type)
{
    return type == GGML_TYPE_Q4_0 || type == GGML_TYPE_Q4_1 || type == GGML_TYPE_Q5_0 || type == GGML_TYPE_Q5_1
           || type == GGML_TYPE_Q8_0;
}

/** Dequantise a row into the task's scratch row, let `op` change it, requantise into dst. */
template <typename Op>
void quantisedRows (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst, Op op)
{
    GGML_TENSOR_UNARY_OP_LOCALS
    const ggml_type_traits_t from = ggml_internal_get_type_traits (src0->type);
    const ggml_type_traits_t to = ggml_internal_get_type_traits (dst->type);
    // wdata must hold a slice of ne00 + 16 floats for each task. With rows of 100 elements, task 2
    // begins at float 232.
    float* scratch = static_cast<float*> (params->wdata) + static_cast<size_t> (params->ith) * (ne00 + 16);

    const ggml_task_range rows = ggml_split_range (static_cast<int> (ne01 * ne02 * ne03), params->ith, params->nth);
    for (int ir = rows.begin; ir < rows.end; ++ir)
    {
        int64_t i1, i2, i3;
        rowIndex (ir, ne01, ne02, i1, i2, i3);
        // The whole row is unpacked before anything is written, so src0 and dst may be the same
        // memory. Requantising encodes the changed floats anew, so elements may come back slightly
        // rounded.
        from.to_float (at (src0, 0, i1, i2, i3), scratch, static_cast<int> (ne00));
        op (scratch, i1, i2, i3);
        // A destination type without a from_float receives the scratch floats as they are.
        if (to.from_float != nullptr)
            to.from_float (scratch, at (dst, 0, i1, i2, i3), static_cast<int> (ne00));
        else
            std::memcpy (at (dst, 0, i1, i2, i3), scratch, static_cast<size_t> (ne00) * nb0);
    }
}
} // namespace

// Chooses the path by src0's type. Repeating src1 over a larger src0 is allowed for F32 alone; F16
// and quantised inputs must match in shape.
void ggml_compute_forward_add (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                               ggml_tensor* dst)
{
    if (src0->type == GGML_TYPE_F32)
    {
        // Stands before the pass test, so a wrong shape is caught in whichever pass comes first.
        GGML_ASSERT (ggml_can_repeat (src1, src0) && ggml_are_same_shape (src0, dst));
        if (params->type == GGML_TASK_COMPUTE)
            addF32 (params, src0, src1, dst);
        return;
    }

    if (src0->type == GGML_TYPE_F16)
    {
        if (src1->type != GGML_TYPE_F32 && src1->type != GGML_TYPE_F16)
            GGML_ASSERT (false);
        GGML_ASSERT (ggml_are_same_shape (src0, src1) && ggml_are_same_shape (src0, dst));
        if (params->type == GGML_TASK_COMPUTE)
            addF16 (params, src0, src1, dst);
        return;
    }

    if (! isAddQuantised (src0->type))
        GGML_ASSERT (false);

    GGML_ASSERT (ggml_are_same_shape (src0, src1) && ggml_are_same_shape (src0, dst));
    if (params->type != GGML_TASK_COMPUTE)
        return;

    GGML_TENSOR_BINARY_OP_LOCALS
    const ggml_type type = src0->type;
    // The converters read blocks laid end to end, so src0 may not have gaps or a transposed first
    // dimension.
    GGML_ASSERT (nb00 == ggml_type_size (type));
    // The addition below runs over src1 with a stride of 1, which needs its floats to be adjacent.
    GGML_ASSERT (nb10 == sizeof (float));
    // Rising strides rule out a transposed or permuted destination, whose rows could not be
    // written as one run of blocks.
    GGML_ASSERT (nb0 <= nb1);
    GGML_ASSERT (nb1 <= nb2);
    GGML_ASSERT (nb2 <= nb3);
    GGML_ASSERT (ggml_is_quantized (src0->type));
    GGML_ASSERT (src1->type == GGML_TYPE_F32);

    // src1 is never quantised: its floats are added directly to the unpacked row, at the same row
    // indices.
    quantisedRows (params, src0, dst,
                   [&] (float* row, int64_t i1, int64_t i2, int64_t i3)
                   { vDSP_vadd (row, 1, rowAt (src1, i1, i2, i3), 1, row, 1, static_cast<vDSP_Length> (ne00)); });
}

// Adds two tensors of different widths after cutting elements from the start of each row, so that
// the ends line up. With rows of 10 and 7 and a result of 6, src0 is read from element 4 and src1
// from element 1.
void ggml_compute_forward_add_and_trim (const ggml_compute_params* params, const ggml_tensor* src0,
                                        const ggml_tensor* src1, ggml_tensor* dst)
{
    // Contiguity lets a flat row number times the row stride reach any row, so no splitting into
    // three indices is needed.
    GGML_ASSERT (ggml_is_contiguous (src0) && ggml_is_contiguous (src1) && ggml_is_contiguous (dst));
    if (params->type != GGML_TASK_COMPUTE)
        return;

    GGML_TENSOR_BINARY_OP_LOCALS
    const auto nr = static_cast<int> (ne01 * ne02 * ne03);
    ggml_task_items rows (params, nr);
    for (int ir = rows.first(); ir < nr; ir = rows.next (ir))
    {
        // The cut is a byte offset within the row. Neither input may be narrower than dst: the
        // difference is turned into a size_t, which cannot be negative.
        const auto* a = reinterpret_cast<const float*> (static_cast<const char*> (src0->data) + ir * nb01
                                                        + static_cast<size_t> (ne00 - ne0) * nb00);
        const auto* b = reinterpret_cast<const float*> (static_cast<const char*> (src1->data) + ir * nb11
                                                        + static_cast<size_t> (ne10 - ne0) * nb10);
        vDSP_vadd (a, 1, b, 1, ggml_f32_at (dst, ir * nb1), 1, static_cast<vDSP_Length> (ne0));
    }
}

// Adds a single value to all elements, with the same three type paths as ggml_compute_forward_add
// but a fixed block of rows per task.
void ggml_compute_forward_add1 (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                                ggml_tensor* dst)
{
    GGML_ASSERT (ggml_are_same_shape (src0, dst));
    GGML_ASSERT (ggml_is_scalar (src1));
    if (params->type != GGML_TASK_COMPUTE)
        return;

    GGML_TENSOR_BINARY_OP_LOCALS
    const ggml_task_range rows = ggml_split_range (static_cast<int> (ne01 * ne02 * ne03), params->ith, params->nth);
    const ggml_type type = src0->type;

    if (type == GGML_TYPE_F32)
    {
        GGML_ASSERT (nb0 == sizeof (float));
        GGML_ASSERT (nb00 == sizeof (float));
        const float* s = static_cast<const float*> (src1->data);
        for (int ir = rows.begin; ir < rows.end; ++ir)
        {
            int64_t i1, i2, i3;
            rowIndex (ir, ne01, ne02, i1, i2, i3);
            // The stride of 0 on s makes vDSP read the same value for each element, so no row of
            // copies has to be built.
            vDSP_vadd (rowAt (src0, i1, i2, i3), 1, s, 0, rowAt (dst, i1, i2, i3), 1, static_cast<vDSP_Length> (ne0));
        }
        return;
    }

    if (type == GGML_TYPE_F16)
    {
        if (src1->type != GGML_TYPE_F32 && src1->type != GGML_TYPE_F16)
            GGML_ASSERT (false);
        GGML_ASSERT (dst->type == GGML_TYPE_F16);
        GGML_ASSERT (nb0 == sizeof (ggml_fp16_t));
        GGML_ASSERT (nb00 == sizeof (ggml_fp16_t));
        // Converted once ahead of the loops, since src1 may be F16 or F32 while the sums are done
        // in float.
        const float v = readAsFloat (src1->type, static_cast<const char*> (src1->data));
        for (int ir = rows.begin; ir < rows.end; ++ir)
        {
            int64_t i1, i2, i3;
            rowIndex (ir, ne01, ne02, i1, i2, i3);
            const char* a = at (src0, 0, i1, i2, i3);
            char* c = at (dst, 0, i1, i2, i3);
            for (int64_t i0 = 0; i0 < ne0; ++i0)
                writeFloatAs (GGML_TYPE_F16, c + i0 * 2, readAsFloat (GGML_TYPE_F16, a + i0 * 2) + v);
        }
        return;
    }

    if (! isAddQuantised (type))
        GGML_ASSERT (false);

    GGML_ASSERT (nb00 == ggml_type_size (type));
    GGML_ASSERT (nb0 <= nb1);
    GGML_ASSERT (nb1 <= nb2);
    GGML_ASSERT (nb2 <= nb3);
    GGML_ASSERT (ggml_is_quantized (src0->type));
    // Rows are requantised into the type they came from; unlike in ggml_compute_forward_add this
    // is asserted here.
    GGML_ASSERT (dst->type == src0->type);
    GGML_ASSERT (src1->type == GGML_TYPE_F32);

    const float* s = static_cast<const float*> (src1->data);
    quantisedRows (params, src0, dst,
                   [&] (float* row, int64_t, int64_t, int64_t)
                   { vDSP_vadd (row, 1, s, 0, row, 1, static_cast<vDSP_Length> (ne00)); });
}

// Adds src1 into a region of the accumulator src0 and writes the result to dst. The region is
// given by the byte strides and offset in op_params, and src1's counts set its size.
void ggml_compute_forward_acc (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                               ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F32)
        GGML_ASSERT (false);

    GGML_ASSERT (ggml_are_same_shape (src0, dst));
    GGML_ASSERT (ggml_is_contiguous (dst) && ggml_is_contiguous (src0));

    // The view's strides, widened from their 32-bit slots.
    const auto nb1 = static_cast<size_t> (dst->op_params[0]);
    const auto nb2 = static_cast<size_t> (dst->op_params[1]);
    const auto nb3 = static_cast<size_t> (dst->op_params[2]);
    const auto offset = static_cast<size_t> (dst->op_params[3]);
    // Neither flag needs the copy of src0: in place, dst must already hold the accumulator, and
    // with a zero accumulator the old values are not needed.
    const bool inplace = dst->op_params[4] != 0;
    const bool zero_out_accumulator = dst->op_params[5] != 0;

    // Where every added row lies inside its own row of the accumulator (the node's builder lines the rows up), each
    // thread copies the rest of its rows itself: the copy of the whole accumulator before the threads start was
    // one thread's work while the others waited.
    const bool rowsOwnTheirCopy = ! inplace && ! zero_out_accumulator && nb1 == dst->nb[1] && nb2 == dst->nb[2]
                                  && nb3 == dst->nb[3] && src1->ne[1] == dst->ne[1] && src1->ne[2] == dst->ne[2]
                                  && src1->ne[3] == dst->ne[3]
                                  && offset + static_cast<size_t> (src1->ne[0]) * sizeof (float) <= nb1;

    // Both passes derive rowsOwnTheirCopy from the same fields, so a copy skipped here is made row
    // by row in COMPUTE. If the two decisions differed, the parts of dst outside the region would
    // stay unset.
    if (params->type == GGML_TASK_INIT)
    {
        if (! inplace && ! zero_out_accumulator && ! rowsOwnTheirCopy)
            std::memcpy (dst->data, src0->data, ggml_nbytes (dst));
        return;
    }
    if (params->type == GGML_TASK_FINALIZE)
        return;

    const int64_t ne0 = dst->ne[0];
    // src0 is read with the same strides as dst, so the region lies at the same byte position in
    // both.
    const size_t nb0 = ggml_element_size (src0);
    const size_t nb00 = nb0;
    const size_t nb01 = nb1;
    const size_t nb02 = nb2;
    const size_t nb03 = nb3;
    GGML_TENSOR_LOCALS_SRC1
    // clang-format off
    GGML_ASSERT (offset + (ne10 == 0 ? 0 : ne10-1)*nb0 + (ne11 == 0 ? 0 : ne11-1)*nb1 + (ne12 == 0 ? 0 : ne12-1)*nb2 + (ne13 == 0 ? 0 : ne13-1)*nb3 < ggml_nbytes(dst));
    // Bounds the start of the last added element, in src0 as above in dst. An empty dimension
    // counts as 0 steps, because -1 times an unsigned stride would wrap to a huge number.
    GGML_ASSERT (offset + (ne10 == 0 ? 0 : ne10-1)*nb00 + (ne11 == 0 ? 0 : ne11-1)*nb01 + (ne12 == 0 ? 0 : ne12-1)*nb02 + (ne13 == 0 ? 0 : ne13-1)*nb03 < ggml_nbytes(src0));
    // clang-format on
    GGML_ASSERT (nb10 == sizeof (float));

    const auto nr = static_cast<int> (ne11 * ne12 * ne13);
    ggml_task_items rows (params, nr);
    // The offset in whole elements, for the branch below that indexes floats instead of bytes.
    const size_t k = offset / ggml_type_size (dst->type);

    for (int ir = rows.first(); ir < nr; ir = rows.next (ir))
    {
        int64_t i1, i2, i3;
        rowIndex (ir, ne11, ne12, i1, i2, i3);
        // Start of the region's row before the offset is added, so the bytes in front of the added
        // part can be reached as well.
        const size_t v =
            static_cast<size_t> (i1) * nb1 + static_cast<size_t> (i2) * nb2 + static_cast<size_t> (i3) * nb3;
        const float* b = rowAt (src1, i1, i2, i3);

        if (rowsOwnTheirCopy)
        {
            // The accumulator's bytes of this row outside the added part, up to the next row or the end.
            const size_t end = std::min (v + nb1, ggml_nbytes (dst));
            // With rows of 8 floats, an offset of 8 bytes and 3 added floats, the added part ends
            // at byte 8 + 12 = 20. Bytes 0 to 7 and 20 to 31 are copied, and the addition fills 8
            // to 19.
            const size_t added = offset + static_cast<size_t> (ne10) * sizeof (float);
            std::memcpy (static_cast<char*> (dst->data) + v, static_cast<const char*> (src0->data) + v, offset);
            // Skipped when the added part reaches the end of the row, as nothing is left to copy
            // and the unsigned length must not go below zero.
            if (v + added < end)
                std::memcpy (static_cast<char*> (dst->data) + v + added,
                             static_cast<const char*> (src0->data) + v + added, end - v - added);
        }

        if (! zero_out_accumulator)
        {
            // The sum reads the accumulator from src0, not from dst, so the added part of dst
            // needs no copy first.
            vDSP_vadd (ggml_f32_at (src0, v + offset), 1, b, 1, ggml_f32_at (dst, v + offset), 1,
                       static_cast<vDSP_Length> (ne10));
            continue;
        }

        // The accumulator is known to be zero: write its zeros and the row without reading it.
        float* row = ggml_f32_at (dst, v);
        const auto n0 = static_cast<size_t> (ne0);
        // In a row of 8 with k = 2 and 3 added values, elements 0 and 1 are zeroed, 2 to 4 come
        // from src1 and 5 to 7 are zeroed.
        const size_t head = std::min (k, n0);
        std::memset (row, 0, head * sizeof (float));
        std::memcpy (row + k, b, static_cast<size_t> (ne10) * sizeof (float));
        if (k + static_cast<size_t> (ne10) < n0)
            std::memset (row + k + ne10, 0, (n0 - k - static_cast<size_t> (ne10)) * sizeof (float));
    }
}

namespace
{
/** SUB and DIV: one task, every row, vDSP with the second operand first; no broadcasting. */
template <typename VectorOp, typename ScalarOp>
void subtractLike (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                   ggml_tensor* dst, VectorOp vectorOp, ScalarOp scalarOp)
{
    if (src0->type != GGML_TYPE_F32)
        GGML_ASSERT (false);
    if (params->type != GGML_TASK_COMPUTE)
        return;

    GGML_TENSOR_BINARY_OP_LOCALS
    GGML_ASSERT (nb0 == sizeof (float));
    GGML_ASSERT (nb00 == sizeof (float));
    // No broadcasting here: src1 is read at src0's indices, so it must be as large.
    GGML_ASSERT (ggml_are_same_shape (src0, src1) && ggml_are_same_shape (src0, dst));

    // The loop does not look at ith or nth. A second task would repeat the whole work on the same
    // rows, so the operation has to be planned for one.
    const auto nr = static_cast<int> (ne01 * ne02 * ne03);
    for (int ir = 0; ir < nr; ++ir)
    {
        int64_t i1, i2, i3;
        rowIndex (ir, ne1, ne2, i1, i2, i3);
        const float* a = rowAt (src0, i1, i2, i3);
        const float* b = rowAt (src1, i1, i2, i3);
        float* c = rowAt (dst, i1, i2, i3);
        if (nb10 == sizeof (float))
        {
            // The second operand goes first because vDSP_vsub and vDSP_vdiv take what is
            // subtracted or divided by as their first argument: a = 5 and b = 2 must give 3, not
            // -3.
            vectorOp (b, a, c, static_cast<vDSP_Length> (ne0));
        }
        else
        {
            // Here src1's elements are apart by nb10 bytes, so scalarOp runs per element, with its
            // operands in the usual order. Both callables must compute the same function.
            for (int64_t i0 = 0; i0 < ne0; ++i0)
                c[i0] = scalarOp (a[i0], *reinterpret_cast<const float*> (reinterpret_cast<const char*> (b)
                                                                          + i0 * static_cast<int64_t> (nb10)));
        }
    }
}
} // namespace

void ggml_compute_forward_sub (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                               ggml_tensor* dst)
{
    subtractLike (
        params, src0, src1, dst,
        [] (const float* b, const float* a, float* c, vDSP_Length n) { vDSP_vsub (b, 1, a, 1, c, 1, n); },
        [] (float a, float b) { return a - b; });
}

void ggml_compute_forward_div (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                               ggml_tensor* dst)
{
    // Division follows IEEE rules, so a zero in src1 yields an infinity or NaN instead of
    // stopping.
    subtractLike (
        params, src0, src1, dst,
        [] (const float* b, const float* a, float* c, vDSP_Length n) { vDSP_vdiv (b, 1, a, 1, c, 1, n); },
        [] (float a, float b) { return a / b; });
}

void ggml_compute_forward_mul (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                               ggml_tensor* dst)
{
    GGML_ASSERT (src1->type == GGML_TYPE_F32 && "only f32 src1 supported for now");
    if (src0->type != GGML_TYPE_F32)
        GGML_ASSERT (false);
    // src1 may repeat over whole rows but not within one: the loops below read ne00 values from
    // each of its rows.
    GGML_ASSERT (ggml_can_repeat_rows (src1, src0) && ggml_are_same_shape (src0, dst));
    if (params->type != GGML_TASK_COMPUTE)
        return;

    GGML_TENSOR_BINARY_OP_LOCALS
    GGML_ASSERT (nb0 == sizeof (float));
    GGML_ASSERT (nb00 == sizeof (float));

    const auto nr = static_cast<int> (ne01 * ne02 * ne03);
    // Rows are dealt out in turn: with 4 tasks, task 1 takes rows 1, 5, 9 and so on. No two tasks
    // write the same row, and no shared counter is needed.
    for (int ir = params->ith; ir < nr; ir += params->nth)
    {
        int64_t i01, i02, i03;
        rowIndex (ir, ne01, ne02, i01, i02, i03);
        const float* a = rowAt (src0, i01, i02, i03);
        const float* b = rowAt (src1, i01 % ne11, i02 % ne12, i03 % ne13);
        float* c = rowAt (dst, i01, i02, i03);
        if (nb10 == sizeof (float))
        {
            vDSP_vmul (a, 1, b, 1, c, 1, static_cast<vDSP_Length> (ne00));
        }
        else
        {
            for (int64_t i0 = 0; i0 < ne00; ++i0)
                c[i0] = a[i0]
                        * *reinterpret_cast<const float*> (reinterpret_cast<const char*> (b)
                                                           + i0 * static_cast<int64_t> (nb10));
        }
    }
}

namespace
{
// Applies fn to each element, all rows in one call, so this too must run as a single task. An
// element is read before its result is stored, which allows dst to be src0 itself.
template <typename Fn>
void unaryRows (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst, Fn fn)
{
    if (src0->type != GGML_TYPE_F32)
        GGML_ASSERT (false);
    if (params->type != GGML_TASK_COMPUTE)
        return;

    GGML_TENSOR_UNARY_OP_LOCALS
    // Rows at ir times each row stride: the destination must hold as many rows of as many elements.
    GGML_ASSERT (ggml_are_same_shape (src0, dst) && ggml_is_padded_1d (src0) && ggml_is_padded_1d (dst));

    const auto nr = static_cast<int> (ne01 * ne02 * ne03);
    for (int ir = 0; ir < nr; ++ir)
    {
        // Rows may carry padding at their end but must be evenly spaced, so the flat row number
        // times the stride finds them. The padding is left untouched.
        const float* x = ggml_f32_at (src0, static_cast<size_t> (ir) * nb01);
        float* y = ggml_f32_at (dst, static_cast<size_t> (ir) * nb1);
        for (int64_t i = 0; i < ne00; ++i)
            y[i] = fn (x[i]);
    }
}
} // namespace

void ggml_compute_forward_sqr (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    unaryRows (params, src0, dst, [] (float x) { return x * x; });
}

void ggml_compute_forward_sqrt (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    // A negative input gives NaN rather than an error.
    unaryRows (params, src0, dst, [] (float x) { return std::sqrt (x); });
}

void ggml_compute_forward_log (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F32)
        GGML_ASSERT (false);
    // unaryRows does not divide its rows, so a second task is refused here outright. Zero then
    // gives minus infinity and a negative value NaN.
    GGML_ASSERT (params->ith == 0);
    GGML_ASSERT (ggml_are_same_shape (src0, dst));
    // The strides are tested only when the data is about to be read.
    if (params->type == GGML_TASK_COMPUTE)
    {
        GGML_ASSERT (dst->nb[0] == sizeof (float));
        GGML_ASSERT (src0->nb[0] == sizeof (float));
    }
    unaryRows (params, src0, dst, [] (float x) { return std::log (x); });
}

// Sum, tiling and scaling --------------------------------------------------------------------------------------------

void ggml_compute_forward_sum (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F32 && src0->type != GGML_TYPE_F16)
        GGML_ASSERT (false);
    // The total is written once to a single cell and there is no step to join partial sums, so one
    // task does it all.
    GGML_ASSERT (params->ith == 0);
    GGML_ASSERT (ggml_is_scalar (dst));
    if (params->type != GGML_TASK_COMPUTE)
        return;

    GGML_TENSOR_LOCALS_SRC0
    if (src0->type == GGML_TYPE_F32)
    {
        // In double: a float accumulator drifts over the millions of samples of a training batch.
        double sum = 0.0;
        for (int64_t i03 = 0; i03 < ne03; ++i03)
            for (int64_t i02 = 0; i02 < ne02; ++i02)
                for (int64_t i01 = 0; i01 < ne01; ++i01)
                {
                    // Rows may lie anywhere, but within a row the floats are read as neighbours.
                    // The row's subtotal is added to the total afterwards, and an empty tensor
                    // sums to 0.
                    const float* row = rowAt (src0, i01, i02, i03);
                    double rowSum = 0.0;
                    for (int64_t i00 = 0; i00 < ne00; ++i00)
                        rowSum += static_cast<double> (row[i00]);
                    sum += rowSum;
                }
        *static_cast<float*> (dst->data) = static_cast<float> (sum);
        return;
    }

    // Half floats are summed in float, but the result is stored as a half again. A total beyond
    // that type's range, whose largest finite value is 65504, becomes infinity.
    float sum = 0.0f;
    for (int64_t i03 = 0; i03 < ne03; ++i03)
        for (int64_t i02 = 0; i02 < ne02; ++i02)
            for (int64_t i01 = 0; i01 < ne01; ++i01)
            {
                const char* row = at (src0, 0, i01, i02, i03);
                float rowSum = 0.0f;
                for (int64_t i00 = 0; i00 < ne00; ++i00)
                    rowSum += readAsFloat (GGML_TYPE_F16, row + i00 * 2);
                sum += rowSum;
            }
    *static_cast<ggml_fp16_t*> (dst->data) = ggml_fp32_to_fp16 (sum);
}

void ggml_compute_forward_repeat (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F32 && src0->type != GGML_TYPE_F16)
        GGML_ASSERT (false);
    GGML_ASSERT (params->ith == 0);
    // Each count of dst must be a multiple of src0's, which makes the divisions below exact and
    // the tiles fill dst without a remainder.
    GGML_ASSERT (ggml_can_repeat (src0, dst));
    if (params->type != GGML_TASK_COMPUTE)
        return;

    GGML_TENSOR_UNARY_OP_LOCALS
    if (src0->type == GGML_TYPE_F32)
    {
        // Whole source rows are moved by memcpy or filled in one go, so the elements must be
        // adjacent on both sides.
        GGML_ASSERT (nb0 == sizeof (float));
        GGML_ASSERT (nb00 == sizeof (float));
    }
    else
    {
        GGML_ASSERT (nb0 == sizeof (ggml_fp16_t));
        GGML_ASSERT (nb00 == sizeof (ggml_fp16_t));
    }
    // Zero counts repeat nothing (and would divide by zero).
    if (ggml_nelements (src0) == 0)
        return;

    // One value over a whole tensor (a loss's gradient over every output sample): each row filled, rather than a
    // copy of one element per position.
    if (src0->type == GGML_TYPE_F32 && ggml_nelements (src0) == 1)
    {
        const float value = *static_cast<const float*> (src0->data);
        for (int64_t i3 = 0; i3 < ne3; ++i3)
            for (int64_t i2 = 0; i2 < ne2; ++i2)
                for (int64_t i1 = 0; i1 < ne1; ++i1)
                    std::fill_n (reinterpret_cast<float*> (at (dst, 0, i1, i2, i3)), ne0, value);
        return;
    }

    // The number of tiles along each dimension. A source of 2 by 3 in a destination of 6 by 6
    // gives nr0 = 3 and nr1 = 2.
    const auto nr0 = static_cast<int> (ne0 / ne00);
    const auto nr1 = static_cast<int> (ne1 / ne01);
    const auto nr2 = static_cast<int> (ne2 / ne02);
    const auto nr3 = static_cast<int> (ne3 / ne03);
    const size_t rowBytes = static_cast<size_t> (ne00) * nb00;

    // i counts the tiles and k the source rows inside a tile. In the 2 by 3 example, source row 2
    // in the second tile goes to row 1 * 3 + 2 = 5, three times, at columns 0, 2 and 4.
    for (int i3 = 0; i3 < nr3; ++i3)
        for (int64_t k3 = 0; k3 < ne03; ++k3)
            for (int i2 = 0; i2 < nr2; ++i2)
                for (int64_t k2 = 0; k2 < ne02; ++k2)
                    for (int i1 = 0; i1 < nr1; ++i1)
                        for (int64_t k1 = 0; k1 < ne01; ++k1)
                            for (int i0 = 0; i0 < nr0; ++i0)
                                std::memcpy (at (dst, i0 * ne00, i1 * ne01 + k1, i2 * ne02 + k2, i3 * ne03 + k3),
                                             at (src0, 0, k1, k2, k3), rowBytes);
}

void ggml_compute_forward_scale (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                                 ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F32)
        GGML_ASSERT (false);
    // With both tensors free of gaps, a flat row number times the row stride is enough to find a
    // row.
    GGML_ASSERT (ggml_is_contiguous (src0));
    GGML_ASSERT (ggml_is_contiguous (dst));
    GGML_ASSERT (ggml_are_same_shape (src0, dst));
    GGML_ASSERT (ggml_is_scalar (src1));
    if (params->type != GGML_TASK_COMPUTE)
        return;

    GGML_TENSOR_UNARY_OP_LOCALS
    const float scale = *static_cast<const float*> (src1->data);
    // Each task gets one fixed block of rows, and all of them multiply by the same single value
    // from src1.
    const ggml_task_range rows = ggml_split_range (static_cast<int> (ne01 * ne02 * ne03), params->ith, params->nth);
    for (int ir = rows.begin; ir < rows.end; ++ir)
    {
        float* x = ggml_f32_at (src0, static_cast<size_t> (ir) * nb01);
        float* y = ggml_f32_at (dst, static_cast<size_t> (ir) * nb1);
        // In place (the destination a view of the source) the copy is skipped and the row scaled where it is.
        vDSP_vsmul (x, 1, &scale, y, 1, static_cast<vDSP_Length> (ne00));
    }
}
