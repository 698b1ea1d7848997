// Element types, half floats, memory contexts and tensor records.

#include "ggml-impl.h"

#include "accelerate/BlasThreading.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Assertions -------------------------------------------------------------------------------------------------------

namespace
{
// This is the handler used until another is installed, and also whenever a null handler is passed
// to ggml_set_assert_handler, so the stored pointer can be called without a null check.
void defaultAssertHandler (const char*)
{
    std::abort();
}

// The pointer is atomic because one thread may replace the handler while another is failing an
// assertion.
std::atomic<ggml_assert_handler_t> assertHandler { defaultAssertHandler };
} // namespace

// Swaps the handler in one atomic step and returns the one it replaced, so a caller can put it
// back later. Null restores the aborting default.
ggml_assert_handler_t ggml_set_assert_handler (ggml_assert_handler_t handler)
{
    return assertHandler.exchange (handler != nullptr ? handler : defaultAssertHandler);
}

// The report is written and flushed before the handler runs, because the handler may end the
// process. If the handler returns, the abort below still stops execution; ggml_new_object relies
// on that, as it has no return after its call here.
void ggml_fatal (const char* report)
{
    std::fputs (report, stderr);
    std::fflush (stderr);
    assertHandler.load() (report);
    std::abort();
}

void ggml_assert_failed (const char* file, int line, const char* condition)
{
    // Report the path from the source tree on, whatever directory the build compiled from.
    if (const char* inTree = std::strstr (file, "src/ml_lib/"))
        file = inTree;

    // The house format writes calls as `f (x)` and negations as `! x`; reports print conditions compactly, as
    // `f(x)` and `!x`, whatever the formatter did to the source.
    char compact[768];
    // Copies the condition character by character and drops just the two kinds of formatting
    // space. `f (x)` becomes `f(x)`, while `a && (b)` keeps its space because `&` is neither
    // alphanumeric nor an underscore. The bound `n + 1` keeps one byte for the terminator, so a
    // very long condition is cut off.
    size_t n = 0;
    for (const char* c = condition; *c != '\0' && n + 1 < sizeof (compact); ++c)
    {
        const bool callSpace = c[0] == ' ' && c[1] == '(' && n > 0
                               && (std::isalnum (static_cast<unsigned char> (compact[n - 1])) || compact[n - 1] == '_');
        const bool notSpace = c[0] == ' ' && n > 0 && compact[n - 1] == '!' && c[1] != '=';
        if (! callSpace && ! notSpace)
            compact[n++] = *c;
    }
    compact[n] = '\0';

    char report[1024];
    std::snprintf (report, sizeof (report), "GGML_ASSERT: %s:%d: %s\n", file, line, compact);
    ggml_fatal (report);
}

// Half floats ------------------------------------------------------------------------------------------------------

float ggml_table_f32_f16[1 << 16];
// These four tables are indexed by the bit pattern of a half and hold the function's result as a
// half, so a lookup needs no conversion at either end. fillTables computes them during the first
// ggml_init.
ggml_fp16_t ggml_table_gelu_f16[1 << 16];
ggml_fp16_t ggml_table_gelu_quick_f16[1 << 16];
ggml_fp16_t ggml_table_silu_f16[1 << 16];
ggml_fp16_t ggml_table_exp_f16[1 << 16];

// Both arrays start out false, and fillTables switches on the entries of the ops that need the
// extra phase.
bool GGML_OP_HAS_INIT[GGML_OP_COUNT];
bool GGML_OP_HAS_FINALIZE[GGML_OP_COUNT];

namespace
{
// Copying the bytes reads the representation without breaking the aliasing rules, which a pointer
// cast would do.
uint32_t bitsOf (float x)
{
    uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    return bits;
}

float floatOf (uint32_t bits)
{
    float x;
    std::memcpy (&x, &bits, sizeof (x));
    return x;
}
} // namespace

// Splits off the sign, then sorts the magnitude by its bit pattern, which orders non-negative
// floats as their values do. The tests run from the top down: NaN, overflow, subnormal result,
// normal result.
ggml_fp16_t ggml_fp32_to_fp16 (float x)
{
    const uint32_t bits = bitsOf (x);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    uint32_t magnitude = bits & 0x7fffffffu;

    // Patterns above 0x7f800000, which is infinity, are NaN. They collapse into one quiet NaN that
    // keeps the sign and loses the payload.
    if (magnitude > 0x7f800000u)
        return static_cast<ggml_fp16_t> (sign | 0x7e00u);

    // 65520 is halfway between the largest half (65504) and the next step; ties go to the even pattern, infinity.
    if (magnitude >= 0x477ff000u)
        return static_cast<ggml_fp16_t> (sign | 0x7c00u);

    // 0x38800000 is 2^-14, the smallest normal half. Subtracting 0x3f000000, the bits of 0.5,
    // leaves the half's mantissa: for 2^-24 the sum has bits 0x3f000001 and the result is 1.
    // Rounding up to 0x400 is also right, since that pattern is the smallest normal half.
    if (magnitude < 0x38800000u)
    {
        // Below the smallest normal half: adding 0.5 leaves a float whose last mantissa bit weighs 2^-24, the
        // subnormal half's step, so the hardware's round-to-nearest-even does the rounding.
        const float shifted = floatOf (magnitude) + 0.5f;
        return static_cast<ggml_fp16_t> (sign | (bitsOf (shifted) - 0x3f000000u));
    }

    // Rebias the exponent (127 to 15) and round the 13 dropped mantissa bits to nearest, ties to even; a carry
    // into the exponent is the correct result.
    const uint32_t odd = (magnitude >> 13) & 1u;
    // Adding 0xc8000000 wraps around and so subtracts 112 from the exponent; the remaining 0xfff,
    // plus one for an odd mantissa, does the rounding. For 1.0, 0x3f800000 becomes 0x07800fff, and
    // the shift gives 0x3c00. A dropped part of exactly 0x1000 carries when the kept bit is odd
    // and not when it is even.
    magnitude += 0xc8000fffu + odd;
    return static_cast<ggml_fp16_t> (sign | (magnitude >> 13));
}

// Converts by arithmetic, without the lookup table, because fillTables uses it to build that
// table. The conversion is exact, as a float can represent every half value.
float ggml_compute_fp16_to_fp32 (ggml_fp16_t h)
{
    const uint32_t sign = static_cast<uint32_t> (h & 0x8000u) << 16;
    const uint32_t exponent = (h >> 10) & 0x1fu;
    const uint32_t mantissa = h & 0x3ffu;

    // A zero exponent means zero or a subnormal, whose value is the mantissa times 2^-24. Negating
    // the float afterwards keeps the sign of a negative zero.
    if (exponent == 0)
    {
        const float value = std::ldexp (static_cast<float> (mantissa), -24);
        return sign != 0 ? -value : value;
    }

    // The top exponent stays the top exponent: a zero mantissa gives infinity, and a nonzero one
    // gives a NaN with its payload bits carried over.
    if (exponent == 31)
        return floatOf (sign | 0x7f800000u | (mantissa << 13));

    // Adding 112 moves the exponent bias from 15 to 127. For 0x3c00 the exponent 15 becomes 127,
    // which is 1.0.
    return floatOf (sign | ((exponent + 112u) << 23) | (mantissa << 13));
}

// Reads the table that the first ggml_init fills. Before that the table is zeroed, so each input
// would give 0.0; the row and dot functions below depend on the same order.
float ggml_fp16_to_fp32 (ggml_fp16_t h)
{
    return ggml_table_f32_f16[h];
}

// Row functions of the element types --------------------------------------------------------------------------------

namespace
{
// Elements per quantized block. The quantized row functions handle n / QK whole blocks, so a row
// length has to be a multiple of 32 for its last elements to be covered.
constexpr int QK = 32;

#pragma pack(push, 1)
// A scale and 32 four-bit codes. Byte j holds element j in its low nibble and element j + 16 in
// its high nibble, an order that the quantizer, the dequantizer and the dot product share.
struct block_q4_0
{
    ggml_fp16_t d;
    uint8_t qs[QK / 2];
};
// Like block_q4_0, with the block's minimum in m, so the codes count up from m instead of around
// zero.
struct block_q4_1
{
    ggml_fp16_t d;
    ggml_fp16_t m;
    uint8_t qs[QK / 2];
};
// The low four bits of each code lie in qs as in block_q4_0; the fifth bit of element j is bit j
// of the 32-bit word stored in qh.
struct block_q5_0
{
    ggml_fp16_t d;
    uint8_t qh[4];
    uint8_t qs[QK / 2];
};
struct block_q5_1
{
    ggml_fp16_t d;
    ggml_fp16_t m;
    uint8_t qh[4];
    uint8_t qs[QK / 2];
};
struct block_q8_0
{
    ggml_fp16_t d;
    int8_t qs[QK];
};
// Used as the right-hand operand of the types that have a minimum. s holds d times the sum of the
// codes, computed once at quantization so that a dot product can add the minimum's share without
// another pass over the block.
struct block_q8_1
{
    float d;
    float s;
    int8_t qs[QK];
};
#pragma pack(pop)

// These sizes are repeated as literals in the type table and set the strides of quantized tensors,
// so a layout change has to be made in both places. The packing above keeps padding out.
static_assert (sizeof (block_q4_0) == 18 && sizeof (block_q4_1) == 20 && sizeof (block_q5_0) == 22
               && sizeof (block_q5_1) == 24 && sizeof (block_q8_0) == 34 && sizeof (block_q8_1) == 40);

// Assembles the word byte by byte, lowest first, so the stored layout doesn't depend on the host's
// byte order or on alignment. writeQh is its inverse.
uint32_t readQh (const uint8_t* qh)
{
    return static_cast<uint32_t> (qh[0]) | static_cast<uint32_t> (qh[1]) << 8 | static_cast<uint32_t> (qh[2]) << 16
           | static_cast<uint32_t> (qh[3]) << 24;
}

void writeQh (uint8_t* qh, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        qh[i] = static_cast<uint8_t> (value >> (8 * i));
}

/** Signed value of the element with the largest magnitude, the first of equals. */
float signedMax (const float* x)
{
    // The strict comparison keeps the first of equal magnitudes, so the sign of the result is well
    // defined for a block holding both 4 and -4. An all-zero block returns 0.
    float amax = 0.0f;
    float max = 0.0f;
    for (int j = 0; j < QK; ++j)
        if (amax < std::fabs (x[j]))
        {
            amax = std::fabs (x[j]);
            max = x[j];
        }
    return max;
}

void minMax (const float* x, float& min, float& max)
{
    min = 3.402823466e38f;
    max = -3.402823466e38f;
    for (int j = 0; j < QK; ++j)
    {
        min = std::fmin (min, x[j]);
        max = std::fmax (max, x[j]);
    }
}

// A zero scale comes from an all-zero or a constant block. Returning 0 sends each element to the
// same code instead of dividing by zero.
float inverseOf (float d)
{
    return d != 0.0f ? 1.0f / d : 0.0f;
}

// Dividing by -8 puts the element of largest magnitude on code 0, the end of the range that
// reaches a full 8 steps. With a largest value of 4, d is -0.5 and id is -2: 4 gives -8 + 8.5,
// truncated to 0, and decodes to (0 - 8) * -0.5 = 4.
void quantize_row_q4_0 (const float* x, void* vy, int n)
{
    auto* y = static_cast<block_q4_0*> (vy);
    for (int i = 0; i < n / QK; ++i, x += QK)
    {
        const float d = signedMax (x) / -8.0f;
        const float id = inverseOf (d);
        y[i].d = ggml_fp32_to_fp16 (d);
        for (int j = 0; j < QK / 2; ++j)
        {
            // Adding 8.5 shifts the codes to be non-negative and turns truncation into rounding.
            // An element opposite in sign to the largest can reach 16, one past the nibble: with d
            // = -0.5, -4 gives 16.5, is held to 15 and decodes to -3.5.
            const int lo = std::min (15, static_cast<int> (static_cast<int8_t> (x[j] * id + 8.5f)));
            const int hi = std::min (15, static_cast<int> (static_cast<int8_t> (x[j + QK / 2] * id + 8.5f)));
            y[i].qs[j] = static_cast<uint8_t> (lo | hi << 4);
        }
    }
}

// Spreads 16 codes evenly from the block's minimum to its maximum. With a minimum of -1 and a
// maximum of 2, d is 0.2, and 0 gives 5 + 0.5, code 5, which decodes to 5 * 0.2 - 1 = 0. A
// constant block has d = 0 and decodes to its minimum.
void quantize_row_q4_1 (const float* x, void* vy, int n)
{
    auto* y = static_cast<block_q4_1*> (vy);
    for (int i = 0; i < n / QK; ++i, x += QK)
    {
        float min, max;
        minMax (x, min, max);
        const float d = (max - min) / 15.0f;
        const float id = inverseOf (d);
        y[i].d = ggml_fp32_to_fp16 (d);
        y[i].m = ggml_fp32_to_fp16 (min);
        for (int j = 0; j < QK / 2; ++j)
        {
            const int lo = std::min (15, static_cast<int> (static_cast<int8_t> ((x[j] - min) * id + 0.5f)));
            const int hi = std::min (15, static_cast<int> (static_cast<int8_t> ((x[j + QK / 2] - min) * id + 0.5f)));
            y[i].qs[j] = static_cast<uint8_t> (lo | hi << 4);
        }
    }
}

// The five-bit form of quantize_row_q4_0: the largest magnitude is 16 steps from zero and the
// offset is 16.5. With a largest value of 16, d is -1, so 16 takes code 0, while -16 would take 32
// and is held to 31.
void quantize_row_q5_0 (const float* x, void* vy, int n)
{
    auto* y = static_cast<block_q5_0*> (vy);
    for (int i = 0; i < n / QK; ++i, x += QK)
    {
        const float d = signedMax (x) / -16.0f;
        const float id = inverseOf (d);
        y[i].d = ggml_fp32_to_fp16 (d);
        uint32_t qh = 0;
        for (int j = 0; j < QK / 2; ++j)
        {
            const int lo = std::min (31, static_cast<int> (static_cast<int8_t> (x[j] * id + 16.5f)));
            const int hi = std::min (31, static_cast<int> (static_cast<int8_t> (x[j + QK / 2] * id + 16.5f)));
            y[i].qs[j] = static_cast<uint8_t> ((lo & 0x0f) | (hi & 0x0f) << 4);
            // The nibble store above keeps only four bits, so the fifth is collected here: bit j
            // for the first half of the block, bit j + 16 for the second. The word is written once
            // all 32 elements are in.
            qh |= static_cast<uint32_t> ((lo >> 4) & 1) << j;
            qh |= static_cast<uint32_t> ((hi >> 4) & 1) << (j + QK / 2);
        }
        writeQh (y[i].qh, qh);
    }
}

// Uses 31 steps between minimum and maximum. The largest element comes to about 31.5 after the
// rounding offset, which truncates to 31, the top five-bit code.
void quantize_row_q5_1 (const float* x, void* vy, int n)
{
    auto* y = static_cast<block_q5_1*> (vy);
    for (int i = 0; i < n / QK; ++i, x += QK)
    {
        float min, max;
        minMax (x, min, max);
        const float d = (max - min) / 31.0f;
        const float id = inverseOf (d);
        y[i].d = ggml_fp32_to_fp16 (d);
        y[i].m = ggml_fp32_to_fp16 (min);
        uint32_t qh = 0;
        for (int j = 0; j < QK / 2; ++j)
        {
            const auto lo = static_cast<uint8_t> ((x[j] - min) * id + 0.5f);
            const auto hi = static_cast<uint8_t> ((x[j + QK / 2] - min) * id + 0.5f);
            y[i].qs[j] = static_cast<uint8_t> ((lo & 0x0f) | (hi & 0x0f) << 4);
            qh |= static_cast<uint32_t> ((lo >> 4) & 1) << j;
            qh |= static_cast<uint32_t> ((hi >> 4) & 1) << (j + QK / 2);
        }
        writeQh (y[i].qh, qh);
    }
}

float absMax (const float* x)
{
    float amax = 0.0f;
    for (int j = 0; j < QK; ++j)
        amax = std::fmax (amax, std::fabs (x[j]));
    return amax;
}

// A symmetric scale without an offset: the largest magnitude lands on 127 or -127. With a largest
// magnitude of 2.54, d is 0.02 and 1.0 becomes code 50. std::round takes halves away from zero.
void quantize_row_q8_0 (const float* x, void* vy, int n)
{
    auto* y = static_cast<block_q8_0*> (vy);
    for (int i = 0; i < n / QK; ++i, x += QK)
    {
        const float d = absMax (x) / 127.0f;
        const float id = inverseOf (d);
        y[i].d = ggml_fp32_to_fp16 (d);
        for (int j = 0; j < QK; ++j)
            y[i].qs[j] = static_cast<int8_t> (std::round (x[j] * id));
    }
}

// Quantizes as quantize_row_q8_0 does, but stores d as a full float and adds up the codes on the
// way. The sum covers the rounded codes, not the inputs, so s agrees with what a dot product reads
// from qs.
void quantize_row_q8_1 (const float* x, void* vy, int n)
{
    auto* y = static_cast<block_q8_1*> (vy);
    for (int i = 0; i < n / QK; ++i, x += QK)
    {
        const float d = absMax (x) / 127.0f;
        const float id = inverseOf (d);
        y[i].d = d;
        int sum = 0;
        for (int j = 0; j < QK; ++j)
        {
            y[i].qs[j] = static_cast<int8_t> (std::round (x[j] * id));
            sum += y[i].qs[j];
        }
        y[i].s = d * static_cast<float> (sum);
    }
}

// Undoes the offset of 8 and multiplies by the scale as it was rounded to a half, so even the
// largest element may come back slightly changed.
void dequantize_row_q4_0 (const void* vx, float* y, int n)
{
    const auto* x = static_cast<const block_q4_0*> (vx);
    for (int i = 0; i < n / QK; ++i, y += QK)
    {
        const float d = ggml_fp16_to_fp32 (x[i].d);
        for (int j = 0; j < QK / 2; ++j)
        {
            y[j] = static_cast<float> ((x[i].qs[j] & 0x0f) - 8) * d;
            y[j + QK / 2] = static_cast<float> ((x[i].qs[j] >> 4) - 8) * d;
        }
    }
}

void dequantize_row_q4_1 (const void* vx, float* y, int n)
{
    const auto* x = static_cast<const block_q4_1*> (vx);
    for (int i = 0; i < n / QK; ++i, y += QK)
    {
        const float d = ggml_fp16_to_fp32 (x[i].d);
        const float m = ggml_fp16_to_fp32 (x[i].m);
        for (int j = 0; j < QK / 2; ++j)
        {
            y[j] = static_cast<float> (x[i].qs[j] & 0x0f) * d + m;
            y[j + QK / 2] = static_cast<float> (x[i].qs[j] >> 4) * d + m;
        }
    }
}

// Joins the two parts of a five-bit code. For j = 20 the nibble is the high half of qs[4], and bit
// 20 of qh adds 16. The result lies between 0 and 31; callers subtract 16 or add the minimum
// themselves.
int q5Value (const uint8_t* qs, uint32_t qh, int j)
{
    const int nibble = j < QK / 2 ? (qs[j] & 0x0f) : (qs[j - QK / 2] >> 4);
    return nibble | static_cast<int> ((qh >> j) & 1u) << 4;
}

void dequantize_row_q5_0 (const void* vx, float* y, int n)
{
    const auto* x = static_cast<const block_q5_0*> (vx);
    for (int i = 0; i < n / QK; ++i, y += QK)
    {
        const float d = ggml_fp16_to_fp32 (x[i].d);
        const uint32_t qh = readQh (x[i].qh);
        for (int j = 0; j < QK; ++j)
            y[j] = static_cast<float> (q5Value (x[i].qs, qh, j) - 16) * d;
    }
}

void dequantize_row_q5_1 (const void* vx, float* y, int n)
{
    const auto* x = static_cast<const block_q5_1*> (vx);
    for (int i = 0; i < n / QK; ++i, y += QK)
    {
        const float d = ggml_fp16_to_fp32 (x[i].d);
        const float m = ggml_fp16_to_fp32 (x[i].m);
        const uint32_t qh = readQh (x[i].qh);
        for (int j = 0; j < QK; ++j)
            y[j] = static_cast<float> (q5Value (x[i].qs, qh, j)) * d + m;
    }
}

void dequantize_row_q8_0 (const void* vx, float* y, int n)
{
    const auto* x = static_cast<const block_q8_0*> (vx);
    for (int i = 0; i < n / QK; ++i, y += QK)
    {
        const float d = ggml_fp16_to_fp32 (x[i].d);
        for (int j = 0; j < QK; ++j)
            y[j] = static_cast<float> (x[i].qs[j]) * d;
    }
}

// For the plain types n counts elements, not blocks, so any row length is converted in full.
void fp16_to_fp32_row (const void* vx, float* y, int n)
{
    const auto* x = static_cast<const ggml_fp16_t*> (vx);
    for (int i = 0; i < n; ++i)
        y[i] = ggml_fp16_to_fp32 (x[i]);
}

void fp32_to_fp16_row (const float* x, void* vy, int n)
{
    auto* y = static_cast<ggml_fp16_t*> (vy);
    for (int i = 0; i < n; ++i)
        y[i] = ggml_fp32_to_fp16 (x[i]);
}

/** Products in eight 4-lane accumulators over chunks of 32, accumulators added, then the tail one by one. */
template <typename Load>
float chunkedDot (int n, Load load, double& tailSum, bool tailInDouble)
{
    // Floating-point addition isn't associative, so the number of accumulators and the order in
    // which they are added decide the last bits of the result. Changing either changes results
    // slightly.
    float acc[QK] = {};
    // The part of n that fills whole chunks: n = 70 gives 64, leaving a tail of 6. For n below 32
    // the chunk loop doesn't run and the tail does all the work.
    const int chunked = n - n % QK;
    for (int i = 0; i < chunked; i += QK)
        for (int j = 0; j < QK; ++j)
            acc[j] += load (i + j);

    float lanes[4] = {};
    // Accumulators 0, 4, 8 and so on fold into lane 0, the next ones into lane 1, as when vectors
    // of four lanes are added together.
    for (int j = 0; j < QK; ++j)
        lanes[j % 4] += acc[j];
    float sum = (lanes[0] + lanes[1]) + (lanes[2] + lanes[3]);

    // Both results start from the chunk total, but the tail goes into just one of them: tailSum
    // when tailInDouble is set, the return value otherwise. A caller must read the one that
    // matches its flag.
    tailSum = sum;
    for (int i = chunked; i < n; ++i)
    {
        if (tailInDouble)
            tailSum += static_cast<double> (load (i));
        else
            sum += load (i);
    }
    return sum;
}

void vec_dot_f32 (int n, float* s, const void* vx, const void* vy)
{
    const auto* x = static_cast<const float*> (vx);
    const auto* y = static_cast<const float*> (vy);
    // The tail is added in float here, so the return value is the full sum and this output lacks
    // the tail.
    double unused;
    *s = chunkedDot (
        n, [&] (int i) { return x[i] * y[i]; }, unused, false);
}

void vec_dot_f16 (int n, float* s, const void* vx, const void* vy)
{
    const auto* x = static_cast<const ggml_fp16_t*> (vx);
    const auto* y = static_cast<const ggml_fp16_t*> (vy);
    // The tail is added in double, so this variable receives the full sum; the return value lacks
    // the tail and is ignored.
    double sum;
    chunkedDot (
        n, [&] (int i) { return ggml_fp16_to_fp32 (x[i]) * ggml_fp16_to_fp32 (y[i]); }, sum, true);
    *s = static_cast<float> (sum);
}

void vec_dot_q4_0_q8_0 (int n, float* s, const void* vx, const void* vy)
{
    const int nb = n / QK;
    // This product demands an even number of blocks, so n has to come to a multiple of 64: 32
    // elements make one block and stop here.
    GGML_ASSERT (nb % 2 == 0);
    const auto* x = static_cast<const block_q4_0*> (vx);
    const auto* y = static_cast<const block_q8_0*> (vy);
    float sum = 0.0f;
    for (int i = 0; i < nb; ++i)
    {
        // Codes are multiplied and added as integers, which is exact, and the two scales are
        // applied once per block. Rounding therefore enters only at the float steps.
        int sumi = 0;
        for (int j = 0; j < QK / 2; ++j)
            sumi += ((x[i].qs[j] & 0x0f) - 8) * y[i].qs[j] + ((x[i].qs[j] >> 4) - 8) * y[i].qs[j + QK / 2];
        sum += static_cast<float> (sumi) * (ggml_fp16_to_fp32 (x[i].d) * ggml_fp16_to_fp32 (y[i].d));
    }
    *s = sum;
}

// Each x element is code * d + m, so a block's product splits in two: the code products times both
// scales, plus m times the sum of the y elements. That second sum is already stored in y's s, so m
// costs one multiplication per block.
void vec_dot_q4_1_q8_1 (int n, float* s, const void* vx, const void* vy)
{
    const auto* x = static_cast<const block_q4_1*> (vx);
    const auto* y = static_cast<const block_q8_1*> (vy);
    float sum = 0.0f;
    for (int i = 0; i < n / QK; ++i)
    {
        int sumi = 0;
        for (int j = 0; j < QK / 2; ++j)
            sumi += (x[i].qs[j] & 0x0f) * y[i].qs[j] + (x[i].qs[j] >> 4) * y[i].qs[j + QK / 2];
        sum += static_cast<float> (sumi) * (ggml_fp16_to_fp32 (x[i].d) * y[i].d) + ggml_fp16_to_fp32 (x[i].m) * y[i].s;
    }
    *s = sum;
}

void vec_dot_q5_0_q8_0 (int n, float* s, const void* vx, const void* vy)
{
    const auto* x = static_cast<const block_q5_0*> (vx);
    const auto* y = static_cast<const block_q8_0*> (vy);
    float sum = 0.0f;
    for (int i = 0; i < n / QK; ++i)
    {
        // Decoded once per block, since q5Value needs the whole word for each of the 32 elements.
        const uint32_t qh = readQh (x[i].qh);
        int sumi = 0;
        for (int j = 0; j < QK; ++j)
            sumi += (q5Value (x[i].qs, qh, j) - 16) * y[i].qs[j];
        sum += static_cast<float> (sumi) * (ggml_fp16_to_fp32 (x[i].d) * ggml_fp16_to_fp32 (y[i].d));
    }
    *s = sum;
}

void vec_dot_q5_1_q8_1 (int n, float* s, const void* vx, const void* vy)
{
    const auto* x = static_cast<const block_q5_1*> (vx);
    const auto* y = static_cast<const block_q8_1*> (vy);
    float sum = 0.0f;
    for (int i = 0; i < n / QK; ++i)
    {
        const uint32_t qh = readQh (x[i].qh);
        int sumi = 0;
        for (int j = 0; j < QK; ++j)
            sumi += q5Value (x[i].qs, qh, j) * y[i].qs[j];
        sum += static_cast<float> (sumi) * (ggml_fp16_to_fp32 (x[i].d) * y[i].d) + ggml_fp16_to_fp32 (x[i].m) * y[i].s;
    }
    *s = sum;
}

void vec_dot_q8_0_q8_0 (int n, float* s, const void* vx, const void* vy)
{
    const auto* x = static_cast<const block_q8_0*> (vx);
    const auto* y = static_cast<const block_q8_0*> (vy);
    float sum = 0.0f;
    for (int i = 0; i < n / QK; ++i)
    {
        int sumi = 0;
        for (int j = 0; j < QK; ++j)
            sumi += x[i].qs[j] * y[i].qs[j];
        sum += static_cast<float> (sumi) * (ggml_fp16_to_fp32 (x[i].d) * ggml_fp16_to_fp32 (y[i].d));
    }
    *s = sum;
}

ggml_type_traits_t makeTraits (const char* name, int blck, size_t size, bool quantized, ggml_to_float_t to,
                               ggml_from_float_t from, ggml_vec_dot_t dot, ggml_type dotType)
{
    // The from function fills two neighbouring slots, so both conversions from float run the same
    // code.
    return { name, blck, size, quantized, to, from, from, dot, dotType };
}

// The table is indexed by the type number, so its order has to follow the ggml_type enum. The last
// entry of each row names the type that the second operand of the dot product must have: a q4_0
// row is multiplied with a q8_0 row, a q4_1 row with a q8_1 row.
const ggml_type_traits_t* typeTraits()
{
    // Empty entries hold places for type numbers without support. Their size is zero, which is how
    // ggml_new_tensor_impl recognizes and refuses them.
    static const ggml_type_traits_t table[GGML_TYPE_COUNT] = {
        makeTraits ("f32", 1, 4, false, nullptr, nullptr, vec_dot_f32, GGML_TYPE_F32),
        makeTraits ("f16", 1, 2, false, fp16_to_fp32_row, fp32_to_fp16_row, vec_dot_f16, GGML_TYPE_F16),
        makeTraits ("q4_0", QK, 18, true, dequantize_row_q4_0, quantize_row_q4_0, vec_dot_q4_0_q8_0, GGML_TYPE_Q8_0),
        makeTraits ("q4_1", QK, 20, true, dequantize_row_q4_1, quantize_row_q4_1, vec_dot_q4_1_q8_1, GGML_TYPE_Q8_1),
        {},
        {},
        makeTraits ("q5_0", QK, 22, true, dequantize_row_q5_0, quantize_row_q5_0, vec_dot_q5_0_q8_0, GGML_TYPE_Q8_0),
        makeTraits ("q5_1", QK, 24, true, dequantize_row_q5_1, quantize_row_q5_1, vec_dot_q5_1_q8_1, GGML_TYPE_Q8_1),
        makeTraits ("q8_0", QK, 34, true, dequantize_row_q8_0, quantize_row_q8_0, vec_dot_q8_0_q8_0, GGML_TYPE_Q8_0),
        makeTraits ("q8_1", QK, 40, true, nullptr, quantize_row_q8_1, nullptr, GGML_TYPE_Q8_1),
        {},
        {},
        {},
        {},
        {},
        {},
        // The integer types have no row functions; their vec_dot_type slot holds "none", which no type number is.
        makeTraits ("i8", 1, 1, false, nullptr, nullptr, nullptr, GGML_TYPE_COUNT),
        makeTraits ("i16", 1, 2, false, nullptr, nullptr, nullptr, GGML_TYPE_COUNT),
        makeTraits ("i32", 1, 4, false, nullptr, nullptr, nullptr, GGML_TYPE_COUNT),
    };
    return table;
}
} // namespace

ggml_type_traits_t ggml_internal_get_type_traits (ggml_type type)
{
    GGML_ASSERT (type >= 0 && type < GGML_TYPE_COUNT);
    return typeTraits()[type];
}

// Accepts GGML_TYPE_COUNT, the value that the integer types carry as their dot type, and answers
// "NONE" for it.
const char* ggml_type_name (ggml_type type)
{
    return type < GGML_TYPE_COUNT ? typeTraits()[type].type_name : "NONE";
}

// The size of one block for the quantized types and of one element for the others; divide by
// ggml_blck_size to get bytes per element.
size_t ggml_type_size (ggml_type type)
{
    return typeTraits()[type].type_size;
}

int ggml_blck_size (ggml_type type)
{
    return typeTraits()[type].blck_size;
}

bool ggml_is_quantized (ggml_type type)
{
    return typeTraits()[type].is_quantized;
}

// Contexts ---------------------------------------------------------------------------------------------------------

namespace
{
// The context is stored in the slot itself, so the pointer that ggml_init returns points into
// g_state and is never passed to free.
struct ggml_context_container
{
    bool used;
    ggml_context context;
};

// A fixed pool of slots, guarded together with the flag by the critical section below.
struct ggml_state
{
    ggml_context_container contexts[GGML_MAX_CONTEXTS];
    bool tables_filled;
};

ggml_state g_state;
std::atomic<int> g_state_barrier { 0 };

// A spin lock: the thread that raises the counter from 0 owns it, and the others take back their
// increment and yield. It isn't recursive, so a thread that calls ggml_init or ggml_free while
// holding it would wait for itself.
void critical_section_start()
{
    while (g_state_barrier.fetch_add (1) > 0)
    {
        g_state_barrier.fetch_sub (1);
        sched_yield();
    }
}

void critical_section_end()
{
    g_state_barrier.fetch_sub (1);
}

// Evaluates each function at all 65536 half patterns, including the infinities and NaNs, so a
// lookup needs no range check. Results too large for a half become infinity: exp at 12 is about
// 162755, beyond the largest half, 65504.
void fillTables()
{
    for (uint32_t i = 0; i < (1u << 16); ++i)
    {
        const auto h = static_cast<ggml_fp16_t> (i);
        // Uses the arithmetic conversion, as the table behind ggml_fp16_to_fp32 is only being
        // filled by this loop.
        const float x = ggml_compute_fp16_to_fp32 (h);
        ggml_table_f32_f16[i] = x;
        ggml_table_gelu_f16[i] =
            ggml_fp32_to_fp16 (0.5f * x * (1.0f + std::tanh (0.7978846f * x * (1.0f + 0.044715f * x * x))));
        ggml_table_gelu_quick_f16[i] = ggml_fp32_to_fp16 (x * (1.0f / (1.0f + std::exp (-1.702f * x))));
        ggml_table_silu_f16[i] = ggml_fp32_to_fp16 (x / (1.0f + std::exp (-x)));
        ggml_table_exp_f16[i] = ggml_fp32_to_fp16 (std::exp (x));
    }

    // These are literal op numbers, so adding or moving an op in the enum means this list has to
    // be renumbered.
    for (int op : { 5, 24, 25, 27, 35, 37, 38, 45, 46, 47, 52, 53, 54, 55, 56, 65, 69, 79 })
        GGML_OP_HAS_INIT[op] = true;
    GGML_OP_HAS_FINALIZE[GGML_OP_CROSS_ENTROPY_LOSS] = true;
    GGML_OP_HAS_FINALIZE[GGML_OP_CONV_1D_SMALL_KERN_BACK_FILTER] = true;
}

// Returns page-aligned memory that can be released with std::free, or null after printing the
// reason. posix_memalign reports failure through its return value, not errno, hence the comparison
// with result.
void* ggml_aligned_malloc (size_t size)
{
    void* memory = nullptr;
    const auto pageSize = static_cast<size_t> (sysconf (_SC_PAGESIZE));
    const int result = posix_memalign (&memory, pageSize, size);
    if (result != 0)
    {
        const char* reason = result == ENOMEM   ? "insufficient memory"
                             : result == EINVAL ? "invalid alignment value"
                                                : "unknown allocation error";
        std::fprintf (stderr, "%s: %s (attempted to allocate %6.2f MB)\n", "ggml_aligned_malloc", reason,
                      static_cast<double> (size) / (1024.0 * 1024.0));
        return nullptr;
    }
    return memory;
}

// Rounds up to the next multiple and leaves exact multiples alone: 33 with 16 gives 48, and 48
// stays 48. The multiple must not be zero.
size_t roundUp (size_t value, size_t multiple)
{
    return (value + multiple - 1) / multiple * multiple;
}
} // namespace

// Takes a free slot and sets it up over the caller's buffer or, when mem_buffer is null, over one
// it allocates. Having no free slot gives null, whereas a failed allocation or a misaligned buffer
// ends in an assertion.
ggml_context* ggml_init (size_t mem_size, void* mem_buffer, bool no_alloc)
{
    // Held through the one-time setup as well, so a second thread can't get a context before the
    // tables are complete.
    critical_section_start();

    if (! g_state.tables_filled)
    {
        fillTables();
        for (auto& slot : g_state.contexts)
            slot.used = false;
        // The engine's own threads already share the work; a BLAS that threads each product as well would
        // oversubscribe the cores and wait on itself.
        kestrune::platform::useSingleThreadedBlas();
        g_state.tables_filled = true;
    }

    ggml_context* ctx = nullptr;
    for (auto& slot : g_state.contexts)
        if (! slot.used)
        {
            slot.used = true;
            ctx = &slot.context;
            break;
        }

    if (ctx == nullptr)
    {
        // This early return has to release the lock itself; otherwise the next ggml_init or
        // ggml_free would spin forever.
        critical_section_end();
        return nullptr;
    }

    *ctx = ggml_context {};
    ctx->mem_size = mem_size;
    ctx->mem_buffer = mem_buffer != nullptr ? mem_buffer : ggml_aligned_malloc (mem_size);
    // Records who owns the buffer: ggml_free releases it only when it was allocated here, and a
    // caller's buffer stays the caller's.
    ctx->mem_buffer_owned = mem_buffer == nullptr;
    ctx->no_alloc = no_alloc;
    ctx->no_alloc_save = no_alloc;

    GGML_ASSERT (ctx->mem_buffer != NULL);
    // clang-format off
    GGML_ASSERT (((uintptr_t) (ctx->mem_buffer))%GGML_MEM_ALIGN == 0);
    // clang-format on

    critical_section_end();
    return ctx;
}

// Looks the pointer up among the used slots, so null or a context that has already been freed
// matches nothing and is ignored. Tensors live in the context's buffer, so with an owned buffer
// their pointers end here too.
void ggml_free (ggml_context* ctx)
{
    critical_section_start();

    for (auto& slot : g_state.contexts)
        if (slot.used && &slot.context == ctx)
        {
            slot.used = false;
            if (ctx->mem_buffer_owned)
                std::free (ctx->mem_buffer);
            break;
        }

    critical_section_end();
}

// Objects lie one after another, so the end of the last is the amount in use. Tensor data placed
// in a scratch buffer isn't counted.
size_t ggml_used_mem (const ggml_context* ctx)
{
    return ctx->objects_end == nullptr ? 0 : ctx->objects_end->offs + ctx->objects_end->size;
}

// Returns the previous setting so the caller can restore it, including how far it had been filled.
// A scratch with null data switches back to the context's own memory.
ggml_scratch ggml_set_scratch (ggml_context* ctx, ggml_scratch scratch)
{
    const ggml_scratch previous = ctx->scratch;
    ctx->scratch = scratch;
    return previous;
}

// Tensors ----------------------------------------------------------------------------------------------------------

size_t ggml_row_size (ggml_type type, int64_t ne0)
{
    // Quantized rows are whole blocks without padding: 64 elements of q4_0 take 18 * 64 / 32 = 36
    // bytes.
    const ggml_type_traits_t& traits = typeTraits()[type];
    if (traits.is_quantized)
        return traits.type_size * static_cast<size_t> (ne0) / static_cast<size_t> (traits.blck_size);

    // Plain rows are padded to a multiple of 8 halves or 4 elements of another type. A row of 5
    // floats occupies 8, or 32 bytes, and a row of 5 halves occupies 8, or 16 bytes.
    const int64_t pad = type == GGML_TYPE_F16 ? 8 : 4;
    const auto ne0_32 = static_cast<int32_t> (ne0);
    return traits.type_size * static_cast<size_t> ((ne0_32 + pad - 1) / pad * pad);
}

namespace
{
// Appends an object at the end of the pool: a header, then the payload at offs. Nothing is
// released one by one; the space comes back with the whole context. A full pool is fatal rather
// than a null return.
ggml_object* ggml_new_object (ggml_context* ctx, size_t size)
{
    ggml_object* const last = ctx->objects_end;
    const size_t cur_end = last == nullptr ? 0 : last->offs + last->size;
    // Rounding the payload up keeps the next header, and the payload after it, on the alignment
    // asserted below.
    const size_t size_needed = roundUp (size, GGML_MEM_ALIGN);

    if (cur_end + size_needed + GGML_OBJECT_SIZE > ctx->mem_size)
    {
        char report[256];
        std::snprintf (report, sizeof (report),
                       "%s: not enough space in the context's memory pool (needed %zu, available %zu)\n",
                       "ggml_new_object", cur_end + size_needed, ctx->mem_size);
        ggml_fatal (report);
    }

    char* const mem_buffer = static_cast<char*> (ctx->mem_buffer);
    auto* const obj_new = reinterpret_cast<ggml_object*> (mem_buffer + cur_end);
    *obj_new = ggml_object { cur_end + GGML_OBJECT_SIZE, size_needed, nullptr, {} };

    // clang-format off
    GGML_ASSERT (((uintptr_t) (mem_buffer + obj_new->offs))%GGML_MEM_ALIGN == 0);
    // clang-format on

    if (last != nullptr)
        last->next = obj_new;
    else
        ctx->objects_begin = obj_new;
    ctx->objects_end = obj_new;
    return obj_new;
}
} // namespace

ggml_tensor* ggml_new_tensor_impl (ggml_context* ctx, ggml_type type, int n_dims, const int64_t* ne,
                                   ggml_tensor* view_src, size_t view_offs)
{
    GGML_ASSERT (n_dims >= 1 && n_dims <= GGML_MAX_DIMS);
    GGML_ASSERT (type >= 0 && type < GGML_TYPE_COUNT && ggml_type_size (type) > 0);

    // A view of a view is attached to the underlying tensor with the offsets added: offset 64 in a
    // view at offset 128 becomes offset 192 in the root. view_src therefore points at a tensor
    // that owns its storage, and one step is enough.
    if (view_src != nullptr && view_src->view_src != nullptr)
    {
        view_offs += view_src->view_offs;
        view_src = view_src->view_src;
    }

    // Counts padded rows, so a float tensor of 5 by 3 needs 32 * 3 = 96 bytes. The same size is
    // used to check that a view stays inside its source.
    size_t data_size = ggml_row_size (type, ne[0]);
    for (int i = 1; i < n_dims; ++i)
        data_size *= static_cast<size_t> (ne[i]);

    GGML_ASSERT (view_src == NULL || data_size + view_offs <= ggml_nbytes (view_src));

    void* data = nullptr;
    size_t obj_alloc_size = 0;
    if (view_src != nullptr)
    {
        // A source without data leaves the view's data null, while view_offs is still recorded in
        // the tensor.
        if (view_src->data != nullptr)
            data = static_cast<char*> (view_src->data) + view_offs;
    }
    else if (! ctx->no_alloc)
    {
        // With a scratch buffer set, only the data goes there; the tensor record still comes from
        // the pool. Running out of scratch returns null, unlike a full pool, so callers have to
        // expect it.
        if (ctx->scratch.data != nullptr)
        {
            if (ctx->scratch.offs + data_size > ctx->scratch.size)
            {
                std::fprintf (stderr, "%s: not enough space in the scratch memory pool (needed %zu, available %zu)\n",
                              "ggml_new_tensor_impl", ctx->scratch.offs + data_size, ctx->scratch.size);
                return nullptr;
            }
            data = static_cast<char*> (ctx->scratch.data) + ctx->scratch.offs;
            ctx->scratch.offs += data_size;
        }
        else
        {
            // Without scratch, the data shares one pool object with its record and follows it
            // directly.
            obj_alloc_size = data_size;
        }
    }

    ggml_object* const obj = ggml_new_object (ctx, sizeof (ggml_tensor) + obj_alloc_size);
    auto* const result = reinterpret_cast<ggml_tensor*> (static_cast<char*> (ctx->mem_buffer) + obj->offs);

    // Data placed right behind the record is aligned only if the record's size is a multiple of
    // the alignment.
    static_assert (sizeof (ggml_tensor) % GGML_MEM_ALIGN == 0);
    std::memset (static_cast<void*> (result), 0, sizeof (ggml_tensor));
    result->type = type;
    result->backend = GGML_BACKEND_CPU;
    result->n_dims = n_dims;
    // Unused dimensions are 1, so code can loop or multiply over all four without looking at
    // n_dims.
    for (int i = 0; i < GGML_MAX_DIMS; ++i)
        result->ne[i] = i < n_dims ? ne[i] : 1;
    result->view_src = view_src;
    result->view_offs = view_offs;
    result->data = obj_alloc_size > 0 ? static_cast<void*> (result + 1) : data;

    // Strides are in bytes and include the row padding. A float tensor of 5 by 3 gets 4, 32, 96
    // and 96.
    result->nb[0] = ggml_type_size (type);
    result->nb[1] = ggml_row_size (type, result->ne[0]);
    for (int i = 2; i < GGML_MAX_DIMS; ++i)
        result->nb[i] = result->nb[i - 1] * static_cast<size_t> (result->ne[i - 1]);

    ctx->n_objects++;
    return result;
}

ggml_tensor* ggml_new_tensor (ggml_context* ctx, ggml_type type, int n_dims, const int64_t* ne)
{
    return ggml_new_tensor_impl (ctx, type, n_dims, ne, nullptr, 0);
}

ggml_tensor* ggml_new_tensor_1d (ggml_context* ctx, ggml_type type, int64_t ne0)
{
    return ggml_new_tensor (ctx, type, 1, &ne0);
}

ggml_tensor* ggml_new_tensor_2d (ggml_context* ctx, ggml_type type, int64_t ne0, int64_t ne1)
{
    const int64_t ne[2] = { ne0, ne1 };
    return ggml_new_tensor (ctx, type, 2, ne);
}

ggml_tensor* ggml_new_tensor_3d (ggml_context* ctx, ggml_type type, int64_t ne0, int64_t ne1, int64_t ne2)
{
    const int64_t ne[3] = { ne0, ne1, ne2 };
    return ggml_new_tensor (ctx, type, 3, ne);
}

ggml_tensor* ggml_new_tensor_4d (ggml_context* ctx, ggml_type type, int64_t ne0, int64_t ne1, int64_t ne2, int64_t ne3)
{
    const int64_t ne[4] = { ne0, ne1, ne2, ne3 };
    return ggml_new_tensor (ctx, type, 4, ne);
}

// Copies type and shape only. The new tensor has its own storage, if any, with dense strides, and
// the contents and name aren't taken over.
ggml_tensor* ggml_dup_tensor (ggml_context* ctx, const ggml_tensor* src)
{
    return ggml_new_tensor (ctx, src->type, src->n_dims, src->ne);
}

ggml_tensor* ggml_view_tensor (ggml_context* ctx, ggml_tensor* src)
{
    ggml_tensor* result = ggml_new_tensor_impl (ctx, src->type, src->n_dims, src->ne, src, 0);
    ggml_format_name (result, "%s (view)", src->name);
    // The constructor computed dense strides from the shape, so the source's own are copied over
    // them; without this a view of a permuted tensor would address the wrong elements.
    for (int i = 0; i < GGML_MAX_DIMS; ++i)
        result->nb[i] = src->nb[i];
    return result;
}

ggml_tensor* ggml_new_f32 (ggml_context* ctx, float value)
{
    // The value is written straight away, so the tensor needs real memory from the pool:
    // allocation is switched on and scratch off while it is created. Both settings are then
    // restored.
    ctx->no_alloc_save = ctx->no_alloc;
    ctx->no_alloc = false;
    ctx->scratch_save = ctx->scratch;
    ctx->scratch.data = nullptr;

    ggml_tensor* result = ggml_new_tensor_1d (ctx, GGML_TYPE_F32, 1);

    ctx->no_alloc = ctx->no_alloc_save;
    ctx->scratch = ctx->scratch_save;

    ggml_set_f32 (result, value);
    return result;
}

void ggml_set_param (ggml_context* ctx, ggml_tensor* tensor)
{
    tensor->is_param = true;
    // A tensor can become a parameter just once, since a second call finds the gradient already
    // there and stops. The gradient follows the context's current allocation settings.
    GGML_ASSERT (tensor->grad == NULL);
    tensor->grad = ggml_dup_tensor (ctx, tensor);
}

// Sizes and predicates ---------------------------------------------------------------------------------------------

size_t ggml_element_size (const ggml_tensor* tensor)
{
    return ggml_type_size (tensor->type);
}

int64_t ggml_nelements (const ggml_tensor* tensor)
{
    return tensor->ne[0] * tensor->ne[1] * tensor->ne[2] * tensor->ne[3];
}

int64_t ggml_nrows (const ggml_tensor* tensor)
{
    return tensor->ne[1] * tensor->ne[2] * tensor->ne[3];
}

// Measures the span from the first byte to the end of the last element by following the strides,
// so it also holds for views with gaps between rows.
size_t ggml_nbytes (const ggml_tensor* tensor)
{
    size_t nbytes;
    if (ggml_is_quantized (tensor->type))
    {
        nbytes =
            static_cast<size_t> (tensor->ne[0]) * tensor->nb[0] / static_cast<size_t> (ggml_blck_size (tensor->type));
    }
    else
    {
        // Row padding counts toward the size. For 5 by 3 floats, the padded row gives 7 * 4 + 4 =
        // 32 bytes and the two further rows add 64, making the 96 bytes that were allocated.
        const size_t paddedElements = ggml_row_size (tensor->type, tensor->ne[0]) / ggml_type_size (tensor->type);
        nbytes = (paddedElements - 1) * tensor->nb[0] + ggml_type_size (tensor->type);
    }
    for (int i = 1; i < GGML_MAX_DIMS; ++i)
        nbytes += static_cast<size_t> (tensor->ne[i] - 1) * tensor->nb[i];
    return nbytes;
}

// Contiguous means laid out as a new tensor of this shape would be, so the normal row padding is
// allowed.
bool ggml_is_contiguous (const ggml_tensor* tensor)
{
    return tensor->nb[0] == ggml_type_size (tensor->type)
           && tensor->nb[1] == ggml_row_size (tensor->type, tensor->ne[0]) && ggml_is_padded_1d (tensor);
}

// Leaves nb[1] free: rows may be further apart than their length, as in a view of some columns of
// a wider matrix, but planes must still follow each other without extra gaps.
bool ggml_is_padded_1d (const ggml_tensor* tensor)
{
    return tensor->nb[0] == ggml_type_size (tensor->type)
           && tensor->nb[2] == tensor->nb[1] * static_cast<size_t> (tensor->ne[1])
           && tensor->nb[3] == tensor->nb[2] * static_cast<size_t> (tensor->ne[2]);
}

bool ggml_is_contiguous_except_dim_1 (const ggml_tensor* tensor)
{
    return ggml_is_padded_1d (tensor);
}

bool ggml_is_transposed (const ggml_tensor* tensor)
{
    return tensor->nb[0] > tensor->nb[1];
}

bool ggml_are_same_shape (const ggml_tensor* a, const ggml_tensor* b)
{
    return a->ne[0] == b->ne[0] && a->ne[1] == b->ne[1] && a->ne[2] == b->ne[2] && a->ne[3] == b->ne[3];
}

// Asks whether a can be tiled to fill b, so the order of the arguments matters: 1 by 3 repeats
// into 4 by 6 but not into 4 by 5. The zero case is tested first to avoid a remainder by zero; an
// empty dimension matches only an empty one.
bool ggml_can_repeat (const ggml_tensor* a, const ggml_tensor* b)
{
    for (int i = 0; i < GGML_MAX_DIMS; ++i)
        if (a->ne[i] == 0 ? b->ne[i] != 0 : b->ne[i] % a->ne[i] != 0)
            return false;
    return true;
}

bool ggml_can_repeat_rows (const ggml_tensor* a, const ggml_tensor* b)
{
    return a->ne[0] == b->ne[0] && ggml_can_repeat (a, b);
}

bool ggml_is_scalar (const ggml_tensor* tensor)
{
    return tensor->ne[0] == 1 && tensor->ne[1] == 1 && tensor->ne[2] == 1 && tensor->ne[3] == 1;
}

bool ggml_is_vector (const ggml_tensor* tensor)
{
    return tensor->ne[1] == 1 && tensor->ne[2] == 1 && tensor->ne[3] == 1;
}

bool ggml_is_matrix (const ggml_tensor* tensor)
{
    return tensor->ne[2] == 1 && tensor->ne[3] == 1;
}

// Element reads and writes -----------------------------------------------------------------------------------------

namespace
{
// Integer types take the value truncated toward zero, so 2.9 is stored as 2. The narrow ones go
// through int32_t and keep the low bits: 300 becomes 44 as an I8. Quantized types have no single
// element to write and end in the assertion.
void writeElement (ggml_type type, void* at, float value)
{
    switch (type)
    {
        case GGML_TYPE_F32:
            *static_cast<float*> (at) = value;
            break;
        case GGML_TYPE_F16:
            *static_cast<ggml_fp16_t*> (at) = ggml_fp32_to_fp16 (value);
            break;
        case GGML_TYPE_I8:
            *static_cast<int8_t*> (at) = static_cast<int8_t> (static_cast<int32_t> (value));
            break;
        case GGML_TYPE_I16:
            *static_cast<int16_t*> (at) = static_cast<int16_t> (static_cast<int32_t> (value));
            break;
        case GGML_TYPE_I32:
            *static_cast<int32_t*> (at) = static_cast<int32_t> (value);
            break;
        default:
            GGML_ASSERT (false);
    }
}

// The counterpart of writeElement. Large I32 values lose precision, as a float holds integers
// exactly only up to 2^24: 16777217 reads back as 16777216.
float readElement (ggml_type type, const void* at)
{
    switch (type)
    {
        case GGML_TYPE_F32:
            return *static_cast<const float*> (at);
        case GGML_TYPE_F16:
            return ggml_fp16_to_fp32 (*static_cast<const ggml_fp16_t*> (at));
        case GGML_TYPE_I8:
            return static_cast<float> (*static_cast<const int8_t*> (at));
        case GGML_TYPE_I16:
            return static_cast<float> (*static_cast<const int16_t*> (at));
        case GGML_TYPE_I32:
            return static_cast<float> (*static_cast<const int32_t*> (at));
        default:
            GGML_ASSERT (false);
    }
}

// Works through the strides, so it is right for views and permuted tensors as well. In a float
// tensor of 5 by 3, element 2 of row 1 is at byte 2 * 4 + 32 = 40. Indices aren't checked against
// the shape.
char* elementAt (const ggml_tensor* t, int64_t i0, int64_t i1, int64_t i2, int64_t i3)
{
    return static_cast<char*> (t->data) + i0 * static_cast<int64_t> (t->nb[0]) + i1 * static_cast<int64_t> (t->nb[1])
           + i2 * static_cast<int64_t> (t->nb[2]) + i3 * static_cast<int64_t> (t->nb[3]);
}

// Checks that neighbouring elements are exactly one element apart, and refuses types without
// single elements.
void assertElementSize (const ggml_tensor* tensor)
{
    switch (tensor->type)
    {
        case GGML_TYPE_F32:
            GGML_ASSERT (tensor->nb[0] == sizeof (float));
            break;
        case GGML_TYPE_F16:
            GGML_ASSERT (tensor->nb[0] == sizeof (ggml_fp16_t));
            break;
        case GGML_TYPE_I8:
            GGML_ASSERT (tensor->nb[0] == sizeof (int8_t));
            break;
        case GGML_TYPE_I16:
            GGML_ASSERT (tensor->nb[0] == sizeof (int16_t));
            break;
        case GGML_TYPE_I32:
            GGML_ASSERT (tensor->nb[0] == sizeof (int32_t));
            break;
        default:
            GGML_ASSERT (false);
    }
}
} // namespace

ggml_tensor* ggml_set_f32 (ggml_tensor* tensor, float value)
{
    // The type is checked before the loops, so an unsupported one stops even for an empty tensor,
    // where writeElement would never run. Row padding is left untouched.
    const ggml_type type = tensor->type;
    GGML_ASSERT (type == GGML_TYPE_F32 || type == GGML_TYPE_F16 || type == GGML_TYPE_I8 || type == GGML_TYPE_I16
                 || type == GGML_TYPE_I32);

    // Rows through all three row strides, so a view writes only its own elements.
    for (int64_t i3 = 0; i3 < tensor->ne[3]; ++i3)
        for (int64_t i2 = 0; i2 < tensor->ne[2]; ++i2)
            for (int64_t i1 = 0; i1 < tensor->ne[1]; ++i1)
                for (int64_t i0 = 0; i0 < tensor->ne[0]; ++i0)
                    writeElement (type, elementAt (tensor, i0, i1, i2, i3), value);
    return tensor;
}

float ggml_get_f32_nd (const ggml_tensor* tensor, int i0, int i1, int i2, int i3)
{
    return readElement (tensor->type, elementAt (tensor, i0, i1, i2, i3));
}

// Writes through a const tensor: the record stays unchanged, and only the memory its data pointer
// refers to is modified.
void ggml_set_f32_nd (const ggml_tensor* tensor, int i0, int i1, int i2, int i3, float value)
{
    writeElement (tensor->type, elementAt (tensor, i0, i1, i2, i3), value);
}

// Reads the first element only, since no index is passed. The stride check applies just to
// contiguous tensors, as others may have any nb[0].
float ggml_get_f32_1d (const ggml_tensor* tensor)
{
    if (ggml_is_contiguous (tensor))
        assertElementSize (tensor);
    return ggml_get_f32_nd (tensor, 0, 0, 0, 0);
}

void ggml_set_f32_1d (const ggml_tensor* tensor, float value)
{
    if (ggml_is_contiguous (tensor))
        assertElementSize (tensor);
    ggml_set_f32_nd (tensor, 0, 0, 0, 0, value);
}

// Naming -----------------------------------------------------------------------------------------------------------

ggml_tensor* ggml_format_name (ggml_tensor* tensor, const char* fmt, ...)
{
    char formatted[GGML_MAX_NAME];
    va_list args;
    va_start (args, fmt);
    // Cuts a name that is too long and still terminates it.
    std::vsnprintf (formatted, sizeof (formatted), fmt, args);
    va_end (args);
    // Formatting from a copy lets a name be formatted from itself ("%s (view)" of a view of the same tensor).
    std::memcpy (tensor->name, formatted, sizeof (formatted));
    return tensor;
}

ggml_tensor* ggml_set_name (ggml_tensor* tensor, const char* name)
{
    std::strncpy (tensor->name, name, sizeof (tensor->name));
    // strncpy writes no terminator when the name fills the whole field, so the last byte is set
    // here.
    tensor->name[sizeof (tensor->name) - 1] = '\0';
    return tensor;
}

// Returns a pointer into the tensor record, so it lasts as long as the tensor and shows later
// renames.
const char* ggml_get_name (const ggml_tensor* tensor)
{
    return tensor->name;
}
