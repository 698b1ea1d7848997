// CPU kernels of the matrix family: the matrix product (cblas_sgemm for large contiguous products, blocked dot
// products otherwise), the outer product, strided set, row gathering and its gradient, the diagonal, soft-max and
// its gradient, clamping and the linear attention bias.

#include "ggml-impl.h"

#include "accelerate/Accelerate.h"

#include <cblas.h>
#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
// Returns the start of a row and takes no index within it, because a quantized row consists of
// blocks and has no address for a single element.
char* bytesAt (const ggml_tensor* t, int64_t i1, int64_t i2, int64_t i3)
{
    return static_cast<char*> (t->data) + i1 * static_cast<int64_t> (t->nb[1]) + i2 * static_cast<int64_t> (t->nb[2])
           + i3 * static_cast<int64_t> (t->nb[3]);
}

// The cast does not check the type. For a tensor that is not F32 the result serves as an address
// to hand on, as the matrix and outer products do, and must not be read as floats.
float* rowOf (const ggml_tensor* t, int64_t i1, int64_t i2, int64_t i3)
{
    return reinterpret_cast<float*> (bytesAt (t, i1, i2, i3));
}

/** Row r of a tensor's (i1, i2, i3) rows, i1 fastest. */
char* flatRow (const ggml_tensor* t, int64_t r)
{
    // With ne[1] = 4 and ne[2] = 3, row 17 gives i3 = 1, i2 = 1, i1 = 1. Going through the strides
    // keeps this right when rows or slabs are padded.
    const int64_t i3 = r / (t->ne[2] * t->ne[1]);
    const int64_t i2 = (r - i3 * t->ne[2] * t->ne[1]) / t->ne[1];
    const int64_t i1 = r - i3 * t->ne[2] * t->ne[1] - i2 * t->ne[1];
    return bytesAt (t, i1, i2, i3);
}

// Upper bound for flatRow's r, and the count the kernels below divide among threads.
int64_t rowCount (const ggml_tensor* t)
{
    return t->ne[1] * t->ne[2] * t->ne[3];
}

void requireF32 (const ggml_tensor* t)
{
    if (t->type != GGML_TYPE_F32)
        GGML_ASSERT (false);
}

// Writes n floats to out whatever the row's type; F32 rows are copied, others go through the
// type's own to_float. out must have room for n floats.
void rowToFloat (ggml_type type, const void* row, float* out, int64_t n)
{
    if (type == GGML_TYPE_F32)
        std::memcpy (out, row, static_cast<size_t> (n) * sizeof (float));
    else
        ggml_internal_get_type_traits (type).to_float (row, out, static_cast<int> (n));
}

// Computes the product with one cblas_sgemm call per (i12, i13) slab, all from thread 0. The
// factor 0 in front of C makes the call overwrite dst, so dst needs no clearing beforehand.
void mulMatBlas (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1, ggml_tensor* dst)
{
    if (params->ith != 0 || params->type != GGML_TASK_COMPUTE)
        return;

    // The macro declares the ne and nb names used below as locals, taken from src0, src1 and dst.
    GGML_TENSOR_BINARY_OP_LOCALS
    const int64_t r2 = ne12 / ne02;
    // src0 may have fewer slabs than src1 and is then repeated. With ne13 = 6 and ne03 = 2, r3 is
    // 3, so i13 = 0 to 2 use slab 0 and 3 to 5 use slab 1.
    const int64_t r3 = ne13 / ne03;
    for (int64_t i13 = 0; i13 < ne13; ++i13)
        for (int64_t i12 = 0; i12 < ne12; ++i12)
        {
            const int64_t i03 = i13 / r3;
            const int64_t i02 = i12 / r2;
            const float* a = rowOf (src0, 0, i02, i03);
            // BLAS counts the distance between rows in elements, the tensor in bytes.
            int lda = static_cast<int> (nb01 / sizeof (float));
            if (src0->type != GGML_TYPE_F32)
            {
                // One slab of a in single precision, packed.
                auto* converted = static_cast<float*> (params->wdata);
                // Each slab overwrites the one before, so the work buffer needs ne01 * ne00 floats
                // and not the whole of src0.
                for (int64_t i01 = 0; i01 < ne01; ++i01)
                    rowToFloat (src0->type, bytesAt (src0, i01, i02, i03), converted + i01 * ne00, ne00);
                a = converted;
                // The converted rows lie directly behind one another, so the source's own row
                // stride no longer applies.
                lda = static_cast<int> (ne00);
            }
            // Row major: C(i1, i0) = Σ_k b(i1, k)·a(i0, k).
            cblas_sgemm (CblasRowMajor, CblasNoTrans, CblasTrans, static_cast<int> (ne11), static_cast<int> (ne01),
                         static_cast<int> (ne10), 1.0f, rowOf (src1, 0, i12, i13),
                         static_cast<int> (nb11 / sizeof (float)), a, lda, 0.0f, rowOf (dst, 0, i12, i13),
                         static_cast<int> (nb1 / sizeof (float)));
        }
}
} // namespace

// Matrix and outer products ----------------------------------------------------------------------------------------

void ggml_compute_forward_mul_mat (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                                   ggml_tensor* dst)
{
    // Element (i0, i1) of dst is the dot product of row i0 of src0 with row i1 of src1. When the
    // BLAS path is not taken, init converts src1 to the type the dot product expects, and compute
    // shares the products among the threads.
    GGML_TENSOR_BINARY_OP_LOCALS
    const ggml_type type = src0->type;
    // The second operand's type for this dot product; it can differ from src0's type as well as
    // from src1's.
    const ggml_type vec_dot_type = ggml_internal_get_type_traits (type).vec_dot_type;
    const ggml_vec_dot_t vec_dot = ggml_internal_get_type_traits (type).vec_dot;

    GGML_ASSERT (ne0 == ne01);
    GGML_ASSERT (ne1 == ne11);
    GGML_ASSERT (ne2 == ne12);
    GGML_ASSERT (ne3 == ne13);
    GGML_ASSERT (nb00 == ggml_type_size (type));
    GGML_ASSERT (nb10 == sizeof (float));
    GGML_ASSERT (nb0 == sizeof (float));
    // Ascending strides rule out a transposed or permuted destination; the copy at the end relies
    // on a dst row being contiguous.
    GGML_ASSERT (nb0 <= nb1);
    GGML_ASSERT (nb1 <= nb2);
    GGML_ASSERT (nb2 <= nb3);

    // This return covers all phases, so on the BLAS path src1 is not converted during init.
    if (ggml_compute_forward_mul_mat_use_blas (src0, src1, dst))
    {
        mulMatBlas (params, src0, src1, dst);
        return;
    }

    // Bytes in one converted row. Multiplying first keeps the result whole for full blocks: 64
    // elements in blocks of 32 that take 34 bytes each give 64 * 34 / 32 = 68.
    const size_t row_size = static_cast<size_t> (ne10) * ggml_type_size (vec_dot_type)
                            / static_cast<size_t> (ggml_blck_size (vec_dot_type));
    const bool converted = src1->type != vec_dot_type;
    // The converted rows are written packed with i11 fastest, so that the compute phase can find
    // row ir1 at ir1 * row_size.
    if (params->type == GGML_TASK_INIT)
    {
        if (converted)
        {
            const ggml_from_float_t from_float = ggml_internal_get_type_traits (vec_dot_type).from_float;
            char* out = static_cast<char*> (params->wdata);
            for (int64_t i13 = 0; i13 < ne13; ++i13)
                for (int64_t i12 = 0; i12 < ne12; ++i12)
                    for (int64_t i11 = 0; i11 < ne11; ++i11)
                    {
                        from_float (rowOf (src1, i11, i12, i13), out, static_cast<int> (ne10));
                        out += row_size;
                    }
        }
        return;
    }
    if (params->type == GGML_TASK_FINALIZE)
        return;

    // Repeat factors for src0's slabs, as in mulMatBlas.
    const int64_t r2 = ne12 / ne02;
    const int64_t r3 = ne13 / ne03;
    const int nr0 = static_cast<int> (ne01);
    const int nr1 = static_cast<int> (ne11 * ne12 * ne13);
    // The longer side is split and the other kept whole, so one of nth0 and nth1 is always 1. With
    // nr0 = 100, nr1 = 10 and 4 threads, thread 3 gets part 3 of 4 of range0 and, as 3 / 4 = 0,
    // all of range1.
    const int nth0 = nr0 > nr1 ? params->nth : 1;
    const int nth1 = nr0 > nr1 ? 1 : params->nth;
    const ggml_task_range range0 = ggml_split_range (nr0, params->ith % nth0, nth0);
    const ggml_task_range range1 = ggml_split_range (nr1, params->ith / nth0, nth1);
    // With more threads than rows some get nothing; they give up the processor while the others
    // work.
    if (range0.empty() || range1.empty())
    {
        sched_yield();
        return;
    }

    // Working in tiles of 16 × 16 rows reuses the same few rows while they are still in the cache.
    // The tile size is also the capacity of tmp.
    constexpr int block = 16;
    for (int iir1 = range1.begin; iir1 < range1.end; iir1 += block)
        for (int iir0 = range0.begin; iir0 < range0.end; iir0 += block)
            for (int ir1 = iir1; ir1 < std::min (iir1 + block, range1.end); ++ir1)
            {
                // Splits the running row number into src1's three row indices. i02 and i03 then
                // pick the src0 slab that is repeated for them.
                const int64_t i13 = ir1 / (ne12 * ne11);
                const int64_t i12 = (ir1 - i13 * ne12 * ne11) / ne11;
                const int64_t i11 = ir1 - i13 * ne12 * ne11 - i12 * ne11;
                const int64_t i03 = i13 / r3;
                const int64_t i02 = i12 / r2;
                const void* b = converted ? static_cast<const char*> (params->wdata) + ir1 * row_size
                                          : static_cast<const void*> (rowOf (src1, i11, i12, i13));
                // The results of one tile row are collected here and copied to dst in one go. The
                // last tile may be shorter than 16, which end0 accounts for.
                float tmp[block];
                const int end0 = std::min (iir0 + block, range0.end);
                for (int ir0 = iir0; ir0 < end0; ++ir0)
                    vec_dot (static_cast<int> (ne00), &tmp[ir0 - iir0], bytesAt (src0, ir0, i02, i03), b);
                std::memcpy (rowOf (dst, i11, i12, i13) + iir0, tmp,
                             static_cast<size_t> (end0 - iir0) * sizeof (float));
            }
}

// Element (i0, i1) of dst is the sum over i01 of src0(i0, i01) * src1(i1, i01). Init clears dst
// and compute adds to it, so the phases must run in that order. The threads split the rows of dst.
void ggml_compute_forward_out_prod (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                                    ggml_tensor* dst)
{
    GGML_TENSOR_BINARY_OP_LOCALS
    const bool quantized = ggml_is_quantized (src0->type);
    if (src0->type != GGML_TYPE_F32 && ! quantized)
        GGML_ASSERT (false);
    GGML_ASSERT (ne02 == ne12);
    GGML_ASSERT (ne03 == ne13);
    GGML_ASSERT (ne2 == ne12);
    GGML_ASSERT (ne3 == ne13);
    if (quantized)
        GGML_ASSERT (nb00 == ggml_type_size (src0->type));
    else
        GGML_ASSERT (nb00 == sizeof (float));
    GGML_ASSERT (nb0 == sizeof (float));
    GGML_ASSERT (ne0 == ne00);
    GGML_ASSERT (ne1 == ne10);

    if (params->type == GGML_TASK_INIT)
    {
        // Clearing row by row leaves the bytes between padded rows alone, which matters if dst is
        // a view.
        for (int64_t r = 0; r < rowCount (dst); ++r)
            std::memset (flatRow (dst, r), 0, static_cast<size_t> (ne0) * sizeof (float));
        return;
    }
    if (params->type == GGML_TASK_FINALIZE)
        return;

    const ggml_task_range range = ggml_split_range (static_cast<int> (rowCount (dst)), params->ith, params->nth);
    // Each thread has its own scratch row for unpacked data, with 16 floats of space in between:
    // for ne00 = 100, thread 2 starts at float 232.
    float* work = static_cast<float*> (params->wdata) + params->ith * (ne00 + 16);
    for (int r = range.begin; r < range.end; ++r)
    {
        const int64_t i3 = r / (ne2 * ne1);
        const int64_t i2 = (r - i3 * ne2 * ne1) / ne1;
        const int64_t i1 = r - i3 * ne2 * ne1 - i2 * ne1;
        float* y = rowOf (dst, i1, i2, i3);
        // Summands in increasing i01 for every element, whatever the tiling: the result is the same for any split.
        for (int64_t i01 = 0; i01 < ne01; ++i01)
        {
            // For a quantized src0 this pointer is just the row's address and is swapped for the
            // unpacked copy before anything is read through it.
            const float* a = rowOf (src0, i01, i2, i3);
            if (quantized)
            {
                rowToFloat (src0->type, a, work, ne00);
                a = work;
            }
            // One value of src1 serves a whole row of src0. It is fetched by strides, so src1 may
            // be transposed.
            const float bv =
                *reinterpret_cast<const float*> (static_cast<const char*> (src1->data) + i1 * nb10
                                                 + i01 * static_cast<int64_t> (nb11) + i2 * nb12 + i3 * nb13);
            for (int64_t i0 = 0; i0 < ne0; ++i0)
                y[i0] += a[i0] * bv;
        }
    }
}

// Set and rows -----------------------------------------------------------------------------------------------------

void ggml_compute_forward_set (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                               ggml_tensor* dst)
{
    // Gives dst the contents of src0 with a window replaced by src1. Init makes the copy; compute
    // then writes src1's rows over it, so the order of the phases matters.
    requireF32 (src0);
    GGML_ASSERT (ggml_are_same_shape (src0, dst));
    GGML_ASSERT (ggml_is_contiguous (dst) && ggml_is_contiguous (src0));

    // The window's strides and offset are in bytes and come from the operation's parameters; these
    // locals are not dst's own strides.
    const auto nb1 = static_cast<size_t> (dst->op_params[0]);
    const auto nb2 = static_cast<size_t> (dst->op_params[1]);
    const auto nb3 = static_cast<size_t> (dst->op_params[2]);
    const auto offset = static_cast<size_t> (dst->op_params[3]);
    const bool inplace = dst->op_params[4] != 0;

    if (params->type == GGML_TASK_INIT)
    {
        // For an in-place operation no copy is made and the window is written into dst as it
        // stands. Otherwise one thread copies, which needs both tensors contiguous as asserted
        // above.
        if (! inplace && params->ith == 0)
            std::memcpy (dst->data, src0->data, ggml_nbytes (dst));
        return;
    }
    if (params->type == GGML_TASK_FINALIZE)
        return;

    GGML_TENSOR_LOCALS_SRC1
    const size_t nb0 = ggml_element_size (src0);
    // Last index in each dimension of src1, held at 0 for an empty one; ne - 1 would otherwise
    // turn -1 into a huge size_t and spoil the bounds check.
    const auto im0 = static_cast<size_t> (ne10 == 0 ? 0 : ne10 - 1);
    const auto im1 = static_cast<size_t> (ne11 == 0 ? 0 : ne11 - 1);
    const auto im2 = static_cast<size_t> (ne12 == 0 ? 0 : ne12 - 1);
    const auto im3 = static_cast<size_t> (ne13 == 0 ? 0 : ne13 - 1);
    // clang-format off
    GGML_ASSERT(offset + im0*nb0 + im1*nb1 + im2*nb2 + im3*nb3 <= ggml_nbytes(dst));
    // clang-format on
    // The last element written ends nb0 bytes after where it starts: that end must lie inside dst too.
    GGML_ASSERT (ne10 == 0 || offset + (im0 + 1) * nb0 + im1 * nb1 + im2 * nb2 + im3 * nb3 <= ggml_nbytes (dst));
    // Rows are copied as one block of bytes below, so src1's values must be packed within a row.
    GGML_ASSERT (nb10 == sizeof (float));

    const ggml_task_range range = ggml_split_range (static_cast<int> (rowCount (src1)), params->ith, params->nth);
    for (int r = range.begin; r < range.end; ++r)
    {
        const int64_t i3 = r / (ne12 * ne11);
        const int64_t i2 = (r - i3 * ne12 * ne11) / ne11;
        const int64_t i1 = r - i3 * ne12 * ne11 - i2 * ne11;
        // With offset = 16 and nb1 = 400, row i1 = 2 goes to byte 816 of dst.
        char* out = static_cast<char*> (dst->data) + offset + i1 * nb1 + i2 * nb2 + i3 * nb3;
        std::memcpy (out, bytesAt (src1, i1, i2, i3), static_cast<size_t> (ne10) * sizeof (float));
    }
}

// Row i of dst becomes a float copy of the src0 row named by the i-th entry of src1.
// Half-precision and quantized rows are unpacked on the way. An entry may occur more than once, as
// rows are only read from src0.
void ggml_compute_forward_get_rows (const ggml_compute_params* params, const ggml_tensor* src0, const ggml_tensor* src1,
                                    ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F32 && src0->type != GGML_TYPE_F16 && ! ggml_is_quantized (src0->type))
        GGML_ASSERT (false);
    if (params->type != GGML_TASK_COMPUTE)
        return;

    // All entries of src1 are read as one flat run of int32_t, whatever its shape.
    const int64_t n = ggml_nelements (src1);
    const auto* rows = static_cast<const int32_t*> (src1->data);
    for (int64_t i = 0; i < n; ++i)
    {
        const int32_t r = rows[i];
        // A row number outside the source would read outside its data.
        GGML_ASSERT (r >= 0 && r < src0->ne[1]);
        rowToFloat (src0->type, static_cast<const char*> (src0->data) + r * static_cast<int64_t> (src0->nb[1]),
                    reinterpret_cast<float*> (static_cast<char*> (dst->data) + i * static_cast<int64_t> (dst->nb[1])),
                    src0->ne[0]);
    }
}

// The gradient of row gathering: row i of src0 is added to the dst row it was once taken from.
// Rows named twice collect both contributions, so entries 2, 2 leave the sum of source rows 0 and
// 1 in dst row 2. Init must have cleared dst before.
void ggml_compute_forward_get_rows_back (const ggml_compute_params* params, const ggml_tensor* src0,
                                         const ggml_tensor* src1, ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F32 && src0->type != GGML_TYPE_F16)
        GGML_ASSERT (false);
    // Two entries may name the same dst row, and splitting them over threads would let the
    // additions collide, so one thread does it all.
    GGML_ASSERT (params->ith == 0);
    // The init phase clears dst as a single run of bytes.
    GGML_ASSERT (ggml_is_contiguous (dst));

    if (params->type == GGML_TASK_INIT)
    {
        std::memset (dst->data, 0, ggml_nbytes (dst));
        return;
    }
    if (params->type == GGML_TASK_FINALIZE)
        return;

    const int64_t nc = src0->ne[0];
    GGML_ASSERT (dst->ne[0] == nc);
    if (src0->type == GGML_TYPE_F32)
        GGML_ASSERT (src0->nb[0] == sizeof (float));
    else
        GGML_ASSERT (src0->nb[0] == sizeof (ggml_fp16_t));

    const int64_t n = ggml_nelements (src1);
    const auto* rows = static_cast<const int32_t*> (src1->data);
    for (int64_t i = 0; i < n; ++i)
    {
        const int32_t r = rows[i];
        // This index is written through, so one outside dst would corrupt other memory.
        GGML_ASSERT (r >= 0 && r < dst->ne[1]);
        float* y = reinterpret_cast<float*> (static_cast<char*> (dst->data) + r * static_cast<int64_t> (dst->nb[1]));
        const char* x = static_cast<const char*> (src0->data) + i * static_cast<int64_t> (src0->nb[1]);
        for (int64_t j = 0; j < nc; ++j)
            y[j] += src0->type == GGML_TYPE_F32 ? reinterpret_cast<const float*> (x)[j]
                                                : ggml_fp16_to_fp32 (reinterpret_cast<const ggml_fp16_t*> (x)[j]);
    }
}

// Turns each vector of src0 into a square matrix with the vector on its diagonal: 3, 5 becomes the
// rows 3, 0 and 0, 5. It runs on one thread and needs no init phase, since whole rows are written.
void ggml_compute_forward_diag (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    requireF32 (src0);
    GGML_ASSERT (params->ith == 0);
    if (params->type != GGML_TASK_COMPUTE)
        return;

    GGML_TENSOR_UNARY_OP_LOCALS
    GGML_ASSERT (ne00 == ne0);
    GGML_ASSERT (ne00 == ne1);
    GGML_ASSERT (ne01 == 1);
    GGML_ASSERT (ne02 == ne2);
    GGML_ASSERT (ne03 == ne3);
    GGML_ASSERT (nb00 == sizeof (float));
    GGML_ASSERT (nb0 == sizeof (float));

    for (int64_t i3 = 0; i3 < ne3; ++i3)
        for (int64_t i2 = 0; i2 < ne2; ++i2)
            for (int64_t i1 = 0; i1 < ne1; ++i1)
            {
                float* y = rowOf (dst, i1, i2, i3);
                // The row is cleared before its diagonal value is set; the other way round the
                // value would be lost.
                std::fill (y, y + ne0, 0.0f);
                y[i1] = rowOf (src0, 0, i2, i3)[i1];
            }
}

// Soft-max, clamp, linear attention bias ---------------------------------------------------------------------------

void ggml_compute_forward_soft_max (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    // Each row is turned into weights that add up to about 1. The row's maximum is subtracted
    // before the exponential, so the largest term is exp(0) = 1 and large inputs do not overflow.
    requireF32 (src0);
    GGML_ASSERT (ggml_is_contiguous (src0));
    GGML_ASSERT (ggml_is_contiguous (dst));
    GGML_ASSERT (ggml_are_same_shape (src0, dst));
    if (params->type != GGML_TASK_COMPUTE)
        return;

    const int64_t nc = src0->ne[0];
    // A row is normalized on its own, so threads can take separate ranges of rows.
    const ggml_task_range range = ggml_split_range (static_cast<int> (rowCount (src0)), params->ith, params->nth);
    for (int r = range.begin; r < range.end; ++r)
    {
        const auto* x = reinterpret_cast<const float*> (flatRow (src0, r));
        auto* y = reinterpret_cast<float*> (flatRow (dst, r));
        float m = -std::numeric_limits<float>::infinity();
        vDSP_maxv (x, 1, &m, static_cast<vDSP_Length> (nc));

        // A double keeps rounding errors small when a long row adds many tiny terms to a large
        // sum.
        double sum = 0.0;
        for (int64_t j = 0; j < nc; ++j)
        {
            // The exponential is looked up: the 16 bits of the half-precision difference are the
            // table index. An input of minus infinity, the usual mark for a masked position, skips
            // the table and gets a weight of exactly 0. x[j] is read before y[j] is written, so x
            // and y may be the same row.
            const float e = x[j] == -std::numeric_limits<float>::infinity()
                                ? 0.0f
                                : ggml_fp16_to_fp32 (ggml_table_exp_f16[ggml_fp32_to_fp16 (x[j] - m)]);
            y[j] = e;
            sum += static_cast<double> (e);
        }
        // Inputs 0, minus infinity, 0 give terms 1, 0, 1 with sum 2, and scaling by 0.5 yields
        // 0.5, 0, 0.5.
        float s = static_cast<float> (1.0 / sum);
        vDSP_vsmul (y, 1, &s, y, 1, static_cast<vDSP_Length> (nc));
    }
}

// The gradient of soft-max, with the incoming gradient in src0 and the soft-max output in src1.
// The full Jacobian diag(y) - y·yᵀ is not built: its product with dy reduces to (dy - y·dy) * y,
// which takes two passes over the row.
void ggml_compute_forward_soft_max_back (const ggml_compute_params* params, const ggml_tensor* src0,
                                         const ggml_tensor* src1, ggml_tensor* dst)
{
    requireF32 (src0);
    GGML_ASSERT (ggml_is_contiguous (src0));
    GGML_ASSERT (ggml_is_contiguous (src1));
    GGML_ASSERT (ggml_is_contiguous (dst));
    GGML_ASSERT (ggml_are_same_shape (src0, dst));
    GGML_ASSERT (ggml_are_same_shape (src1, dst));
    if (params->type != GGML_TASK_COMPUTE)
        return;

    const int64_t nc = src0->ne[0];
    const ggml_task_range range = ggml_split_range (static_cast<int> (rowCount (src0)), params->ith, params->nth);
    for (int r = range.begin; r < range.end; ++r)
    {
        const auto* dy = reinterpret_cast<const float*> (flatRow (src0, r));
        const auto* y = reinterpret_cast<const float*> (flatRow (src1, r));
        auto* dx = reinterpret_cast<float*> (flatRow (dst, r));
        // This dot product must be complete before the second loop, as every dx[j] needs it. With
        // y = 0.5, 0.5 and dy = 1, 0, d is 0.5 and dx becomes 0.25, -0.25.
        float d = 0.0f;
        for (int64_t j = 0; j < nc; ++j)
            d += y[j] * dy[j];
        for (int64_t j = 0; j < nc; ++j)
            dx[j] = (dy[j] - d) * y[j];
    }
}

void ggml_compute_forward_clamp (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    requireF32 (src0);
    if (params->type != GGML_TASK_COMPUTE)
        return;

    GGML_TENSOR_UNARY_OP_LOCALS
    GGML_ASSERT (nb0 == sizeof (float));
    GGML_ASSERT (nb00 == sizeof (float));
    // Same rows in both: row j of the source is read at j·nb01 and written at j·nb1.
    GGML_ASSERT (ggml_nelements (dst) == ggml_nelements (src0) && ne0 == ne00);

    // The limits are floats kept in the integer parameter slots, hence the accessor instead of a
    // plain read.
    const float lo = ggml_get_op_params_f32 (dst, 0);
    const float hi = ggml_get_op_params_f32 (dst, 1);
    const int64_t rows = rowCount (src0);
    // Rows are dealt out in turn: with 4 threads, thread 1 takes rows 1, 5, 9 and so on.
    for (int64_t j = params->ith; j < rows; j += params->nth)
    {
        const auto* x = reinterpret_cast<const float*> (static_cast<const char*> (src0->data) + j * nb01);
        auto* y = reinterpret_cast<float*> (static_cast<char*> (dst->data) + j * nb1);
        // The upper limit is applied first, so lo wins if the limits are ever crossed.
        for (int64_t i = 0; i < ne00; ++i)
            y[i] = std::max (std::min (x[i], hi), lo);
    }
}

// Adds a bias to src0 that grows linearly along a row, with a different slope for each head, that
// is, each slab along ne[2]. Half-precision input is widened, and the result is always float.
void ggml_compute_forward_alibi (const ggml_compute_params* params, const ggml_tensor* src0, ggml_tensor* dst)
{
    if (src0->type != GGML_TYPE_F32 && src0->type != GGML_TYPE_F16)
        GGML_ASSERT (false);
    if (params->type != GGML_TASK_COMPUTE || params->ith != 0)
        return;

    const int n_head = dst->op_params[1];
    const float max_bias = ggml_get_op_params_f32 (dst, 2);
    {
        // The element-size check is on the source.
        const size_t nb0 = src0->nb[0];
        if (src0->type == GGML_TYPE_F32)
            GGML_ASSERT (nb0 == sizeof (float));
        else
            GGML_ASSERT (nb0 == sizeof (ggml_fp16_t));
        const int64_t ne2 = src0->ne[2];
        GGML_ASSERT (n_head == ne2);
    }
    GGML_ASSERT (dst->type == GGML_TYPE_F32 && ggml_are_same_shape (src0, dst));

    const int64_t ne00 = src0->ne[0];
    const int64_t ne01 = src0->ne[1];
    const int64_t slabs = src0->ne[2] * src0->ne[3];
    // Largest power of two not above n_head: 12 heads give log2 of about 3.58, rounded down to 3,
    // so h = 8.
    const int h = 1 << static_cast<int> (std::floor (std::log2 (static_cast<double> (n_head))));
    // For max_bias = 8 and h = 8, m0 is 2^-1 = 0.5 and m1 is 2^-0.5, about 0.707, the square root
    // of m0.
    const float m0 = std::exp2 (-max_bias / static_cast<float> (h));
    const float m1 = std::exp2 (-(max_bias / 2.0f) / static_cast<float> (h));
    for (int64_t k = 0; k < slabs; ++k)
    {
        // The first h slabs use falling powers of m0: 0.5, 0.25, 0.125 in the example. Those
        // beyond h use odd powers of m1, about 0.707 and 0.354, which fall between the slopes
        // already given out.
        const float slope =
            k < h ? std::pow (m0, static_cast<float> (k + 1)) : std::pow (m1, static_cast<float> (2 * (k - h) + 1));
        for (int64_t j = 0; j < ne01; ++j)
        {
            const char* x = static_cast<const char*> (src0->data) + k * static_cast<int64_t> (src0->nb[2])
                            + j * static_cast<int64_t> (src0->nb[1]);
            auto* y = reinterpret_cast<float*> (static_cast<char*> (dst->data) + k * static_cast<int64_t> (dst->nb[2])
                                                + j * static_cast<int64_t> (dst->nb[1]));
            for (int64_t i = 0; i < ne00; ++i)
            {
                const float xi = src0->type == GGML_TYPE_F32
                                     ? reinterpret_cast<const float*> (x)[i]
                                     : ggml_fp16_to_fp32 (reinterpret_cast<const ggml_fp16_t*> (x)[i]);
                // With a slope of 0.5, column 3 gains 1.5. The row number j does not enter, so all
                // rows of a slab get the same bias.
                y[i] = static_cast<float> (i) * slope + xi;
            }
        }
    }
}
