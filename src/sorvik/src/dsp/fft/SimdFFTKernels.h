#pragma once

// The vector kernels of SimdRealFFT, written once over a vector type and built once per instruction set: the
// translation unit of each set includes this file after choosing its target, and everything here has internal
// linkage, so no function compiled for a wider set can stand in for one of the baseline build.
//
// The complex transform of N = M × W points (W lanes a vector) views the input as M vectors: lane l of vector m
// holds point m W + l, so each lane is the input decimated by W. A Stockham radix-4 transform (radix 2 for an odd
// power) runs along m on whole vectors, doing the W decimated M-point transforms at once, in natural order and
// without a bit-reversal pass. The last pass takes W vectors at a time, transposes them so that each vector holds
// one decimated transform at W neighbouring frequencies, applies the twiddles e^(-2 pi i l k / N) and a W-point
// transform across the vectors, whose outputs are W neighbouring frequencies of each W-th of the spectrum.
//
// The real transform of n = 2N points packs even and odd samples into one complex signal and untangles the two
// spectra afterwards (and the inverse the other way round); the inverse complex transform is the forward one on
// swapped real and imaginary parts.
//
// Two sets of passes run along m. The reference ones (radix 4, a radix-2 pass for an odd power, the real input
// copied into split buffers first and the inverse's output scaled and interleaved afterwards) are the kernels the
// transform first shipped with and stay as the reference. The others take radix 8 while at least 8 vectors remain
// (then 4 or 2), read the real input straight from its interleaved samples in the first pass, and write the
// forward spectrum into the caller's arrays, untangled there in place: fewer passes over memory for the same sums. A
// forward transform whose second half of input is zero (a convolver's zero-padded block) reads only the first half, and
// its first pass skips the sums with zero.

#include "SimdFFTPlan.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <numbers>

namespace Sorvik
{
namespace
{
//==============================================================================
// Vector types. Each gives W lanes of T with loads and stores (unaligned allowed), arithmetic, a lane reversal, a
// W × W transpose in place, and the de-interleaving of W (re, im) pairs.
struct Sse2Float
{
    using T = float;
    using V = __m128;
    static constexpr int W = 4;

    static V load (const T* p) noexcept
    {
        return _mm_loadu_ps (p);
    }
    static void store (T* p, V v) noexcept
    {
        _mm_storeu_ps (p, v);
    }
    static V set1 (T x) noexcept
    {
        return _mm_set1_ps (x);
    }
    static V add (V a, V b) noexcept
    {
        return _mm_add_ps (a, b);
    }
    static V sub (V a, V b) noexcept
    {
        return _mm_sub_ps (a, b);
    }
    static V mul (V a, V b) noexcept
    {
        return _mm_mul_ps (a, b);
    }
    static V mulAdd (V a, V b, V c) noexcept
    {
        return _mm_add_ps (_mm_mul_ps (a, b), c);
    }
    static V mulSub (V a, V b, V c) noexcept
    {
        return _mm_sub_ps (_mm_mul_ps (a, b), c);
    }
    static V negate (V a) noexcept
    {
        return _mm_xor_ps (a, _mm_set1_ps (-0.0f));
    }
    static V reverse (V a) noexcept
    {
        return _mm_shuffle_ps (a, a, _MM_SHUFFLE (0, 1, 2, 3));
    }

    static void transpose (V* r) noexcept
    {
        _MM_TRANSPOSE4_PS (r[0], r[1], r[2], r[3]);
    }

    static void deinterleave (const T* p, V& re, V& im) noexcept
    {
        const V a = load (p), b = load (p + W);
        re = _mm_shuffle_ps (a, b, _MM_SHUFFLE (2, 0, 2, 0));
        im = _mm_shuffle_ps (a, b, _MM_SHUFFLE (3, 1, 3, 1));
    }

    static void interleave (T* p, V re, V im) noexcept
    {
        store (p, _mm_unpacklo_ps (re, im));
        store (p + W, _mm_unpackhi_ps (re, im));
    }
};

struct Sse2Double
{
    using T = double;
    using V = __m128d;
    static constexpr int W = 2;

    static V load (const T* p) noexcept
    {
        return _mm_loadu_pd (p);
    }
    static void store (T* p, V v) noexcept
    {
        _mm_storeu_pd (p, v);
    }
    static V set1 (T x) noexcept
    {
        return _mm_set1_pd (x);
    }
    static V add (V a, V b) noexcept
    {
        return _mm_add_pd (a, b);
    }
    static V sub (V a, V b) noexcept
    {
        return _mm_sub_pd (a, b);
    }
    static V mul (V a, V b) noexcept
    {
        return _mm_mul_pd (a, b);
    }
    static V mulAdd (V a, V b, V c) noexcept
    {
        return _mm_add_pd (_mm_mul_pd (a, b), c);
    }
    static V mulSub (V a, V b, V c) noexcept
    {
        return _mm_sub_pd (_mm_mul_pd (a, b), c);
    }
    static V negate (V a) noexcept
    {
        return _mm_xor_pd (a, _mm_set1_pd (-0.0));
    }
    static V reverse (V a) noexcept
    {
        return _mm_shuffle_pd (a, a, 1);
    }

    static void transpose (V* r) noexcept
    {
        const V lo = _mm_unpacklo_pd (r[0], r[1]);
        const V hi = _mm_unpackhi_pd (r[0], r[1]);
        r[0] = lo;
        r[1] = hi;
    }

    static void deinterleave (const T* p, V& re, V& im) noexcept
    {
        const V a = load (p), b = load (p + W);
        re = _mm_unpacklo_pd (a, b);
        im = _mm_unpackhi_pd (a, b);
    }

    static void interleave (T* p, V re, V im) noexcept
    {
        store (p, _mm_unpacklo_pd (re, im));
        store (p + W, _mm_unpackhi_pd (re, im));
    }
};

#if defined(SORVIK_SIMD_FFT_AVX2)
struct Avx2Float
{
    using T = float;
    using V = __m256;
    static constexpr int W = 8;

    static V load (const T* p) noexcept
    {
        return _mm256_loadu_ps (p);
    }
    static void store (T* p, V v) noexcept
    {
        _mm256_storeu_ps (p, v);
    }
    static V set1 (T x) noexcept
    {
        return _mm256_set1_ps (x);
    }
    static V add (V a, V b) noexcept
    {
        return _mm256_add_ps (a, b);
    }
    static V sub (V a, V b) noexcept
    {
        return _mm256_sub_ps (a, b);
    }
    static V mul (V a, V b) noexcept
    {
        return _mm256_mul_ps (a, b);
    }
    static V mulAdd (V a, V b, V c) noexcept
    {
        return _mm256_fmadd_ps (a, b, c);
    }
    static V mulSub (V a, V b, V c) noexcept
    {
        return _mm256_fmsub_ps (a, b, c);
    }
    static V negate (V a) noexcept
    {
        return _mm256_xor_ps (a, _mm256_set1_ps (-0.0f));
    }
    static V reverse (V a) noexcept
    {
        return _mm256_permutevar8x32_ps (a, _mm256_setr_epi32 (7, 6, 5, 4, 3, 2, 1, 0));
    }

    static void transpose (V* r) noexcept
    {
        const V t0 = _mm256_unpacklo_ps (r[0], r[1]), t1 = _mm256_unpackhi_ps (r[0], r[1]);
        const V t2 = _mm256_unpacklo_ps (r[2], r[3]), t3 = _mm256_unpackhi_ps (r[2], r[3]);
        const V t4 = _mm256_unpacklo_ps (r[4], r[5]), t5 = _mm256_unpackhi_ps (r[4], r[5]);
        const V t6 = _mm256_unpacklo_ps (r[6], r[7]), t7 = _mm256_unpackhi_ps (r[6], r[7]);
        const V u0 = _mm256_shuffle_ps (t0, t2, 0x44), u1 = _mm256_shuffle_ps (t0, t2, 0xEE);
        const V u2 = _mm256_shuffle_ps (t1, t3, 0x44), u3 = _mm256_shuffle_ps (t1, t3, 0xEE);
        const V u4 = _mm256_shuffle_ps (t4, t6, 0x44), u5 = _mm256_shuffle_ps (t4, t6, 0xEE);
        const V u6 = _mm256_shuffle_ps (t5, t7, 0x44), u7 = _mm256_shuffle_ps (t5, t7, 0xEE);
        r[0] = _mm256_permute2f128_ps (u0, u4, 0x20);
        r[1] = _mm256_permute2f128_ps (u1, u5, 0x20);
        r[2] = _mm256_permute2f128_ps (u2, u6, 0x20);
        r[3] = _mm256_permute2f128_ps (u3, u7, 0x20);
        r[4] = _mm256_permute2f128_ps (u0, u4, 0x31);
        r[5] = _mm256_permute2f128_ps (u1, u5, 0x31);
        r[6] = _mm256_permute2f128_ps (u2, u6, 0x31);
        r[7] = _mm256_permute2f128_ps (u3, u7, 0x31);
    }

    static void deinterleave (const T* p, V& re, V& im) noexcept
    {
        const V a = load (p), b = load (p + W);
        re = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (_mm256_shuffle_ps (a, b, 0x88)), 0xD8));
        im = _mm256_castpd_ps (_mm256_permute4x64_pd (_mm256_castps_pd (_mm256_shuffle_ps (a, b, 0xDD)), 0xD8));
    }

    static void interleave (T* p, V re, V im) noexcept
    {
        const V lo = _mm256_unpacklo_ps (re, im), hi = _mm256_unpackhi_ps (re, im);
        store (p, _mm256_permute2f128_ps (lo, hi, 0x20));
        store (p + W, _mm256_permute2f128_ps (lo, hi, 0x31));
    }
};

struct Avx2Double
{
    using T = double;
    using V = __m256d;
    static constexpr int W = 4;

    static V load (const T* p) noexcept
    {
        return _mm256_loadu_pd (p);
    }
    static void store (T* p, V v) noexcept
    {
        _mm256_storeu_pd (p, v);
    }
    static V set1 (T x) noexcept
    {
        return _mm256_set1_pd (x);
    }
    static V add (V a, V b) noexcept
    {
        return _mm256_add_pd (a, b);
    }
    static V sub (V a, V b) noexcept
    {
        return _mm256_sub_pd (a, b);
    }
    static V mul (V a, V b) noexcept
    {
        return _mm256_mul_pd (a, b);
    }
    static V mulAdd (V a, V b, V c) noexcept
    {
        return _mm256_fmadd_pd (a, b, c);
    }
    static V mulSub (V a, V b, V c) noexcept
    {
        return _mm256_fmsub_pd (a, b, c);
    }
    static V negate (V a) noexcept
    {
        return _mm256_xor_pd (a, _mm256_set1_pd (-0.0));
    }
    static V reverse (V a) noexcept
    {
        return _mm256_permute4x64_pd (a, 0x1B);
    }

    static void transpose (V* r) noexcept
    {
        const V t0 = _mm256_unpacklo_pd (r[0], r[1]), t1 = _mm256_unpackhi_pd (r[0], r[1]);
        const V t2 = _mm256_unpacklo_pd (r[2], r[3]), t3 = _mm256_unpackhi_pd (r[2], r[3]);
        r[0] = _mm256_permute2f128_pd (t0, t2, 0x20);
        r[1] = _mm256_permute2f128_pd (t1, t3, 0x20);
        r[2] = _mm256_permute2f128_pd (t0, t2, 0x31);
        r[3] = _mm256_permute2f128_pd (t1, t3, 0x31);
    }

    static void deinterleave (const T* p, V& re, V& im) noexcept
    {
        const V a = load (p), b = load (p + W);
        re = _mm256_permute4x64_pd (_mm256_unpacklo_pd (a, b), 0xD8);
        im = _mm256_permute4x64_pd (_mm256_unpackhi_pd (a, b), 0xD8);
    }

    static void interleave (T* p, V re, V im) noexcept
    {
        const V lo = _mm256_unpacklo_pd (re, im), hi = _mm256_unpackhi_pd (re, im);
        store (p, _mm256_permute2f128_pd (lo, hi, 0x20));
        store (p + W, _mm256_permute2f128_pd (lo, hi, 0x31));
    }
};
#endif

#if defined(SORVIK_SIMD_FFT_AVX2)
// The callers are baseline SSE2 code: with the upper halves of the ymm registers left dirty, every SSE instruction
// after the return pays for the mixed state until something clears it. GCC leaves them dirty where a kernel is
// tail-called and assumed to return to AVX code only, so every wide entry clears them itself.
inline void leaveAvx() noexcept
{
    _mm256_zeroupper();
}

// The three transforms of both precisions as the entries of one wide build, named with its suffix. Every file that
// builds these kernels for a target of its own defines its set with this, inside SimdFFTKernelEntries, so the sets
// cannot drift apart.
#define SORVIK_SIMD_FFT_WIDE_ENTRIES(suffix)                                                                           \
    void forward##suffix (SimdFFTPlan<float>& plan, const float* input, float* re, float* im) noexcept                 \
    {                                                                                                                  \
        realForward<Avx2Float, false> (plan, input, re, im);                                                           \
        leaveAvx();                                                                                                    \
    }                                                                                                                  \
    void forwardZeroPadded##suffix (SimdFFTPlan<float>& plan, const float* firstHalf, float* re, float* im) noexcept   \
    {                                                                                                                  \
        realForward<Avx2Float, true> (plan, firstHalf, re, im);                                                        \
        leaveAvx();                                                                                                    \
    }                                                                                                                  \
    void inverse##suffix (SimdFFTPlan<float>& plan, float* output, const float* re, const float* im) noexcept          \
    {                                                                                                                  \
        realInverse<Avx2Float> (plan, output, re, im);                                                                 \
        leaveAvx();                                                                                                    \
    }                                                                                                                  \
    void forward##suffix (SimdFFTPlan<double>& plan, const double* input, double* re, double* im) noexcept             \
    {                                                                                                                  \
        realForward<Avx2Double, false> (plan, input, re, im);                                                          \
        leaveAvx();                                                                                                    \
    }                                                                                                                  \
    void forwardZeroPadded##suffix (SimdFFTPlan<double>& plan, const double* firstHalf, double* re,                    \
                                    double* im) noexcept                                                               \
    {                                                                                                                  \
        realForward<Avx2Double, true> (plan, firstHalf, re, im);                                                       \
        leaveAvx();                                                                                                    \
    }                                                                                                                  \
    void inverse##suffix (SimdFFTPlan<double>& plan, double* output, const double* re, const double* im) noexcept      \
    {                                                                                                                  \
        realInverse<Avx2Double> (plan, output, re, im);                                                                \
        leaveAvx();                                                                                                    \
    }
#endif

//==============================================================================
template <typename Vec>
struct Complex
{
    typename Vec::V re, im;
};

template <typename Vec>
inline Complex<Vec> operator+ (Complex<Vec> a, Complex<Vec> b) noexcept
{
    return { Vec::add (a.re, b.re), Vec::add (a.im, b.im) };
}

template <typename Vec>
inline Complex<Vec> operator- (Complex<Vec> a, Complex<Vec> b) noexcept
{
    return { Vec::sub (a.re, b.re), Vec::sub (a.im, b.im) };
}

template <typename Vec>
inline Complex<Vec> times (Complex<Vec> a, typename Vec::V wr, typename Vec::V wi) noexcept
{
    return { Vec::mulSub (a.re, wr, Vec::mul (a.im, wi)), Vec::mulAdd (a.re, wi, Vec::mul (a.im, wr)) };
}

template <typename Vec>
inline Complex<Vec> loadComplex (const typename Vec::T* re, const typename Vec::T* im, std::size_t at) noexcept
{
    return { Vec::load (re + at), Vec::load (im + at) };
}

template <typename Vec>
inline void storeComplex (typename Vec::T* re, typename Vec::T* im, std::size_t at, Complex<Vec> value) noexcept
{
    Vec::store (re + at, value.re);
    Vec::store (im + at, value.im);
}

//==============================================================================
/** One radix-4 Stockham pass over vectors: sub-transforms of length `length`, `stride` of them interleaved. */
template <typename Vec>
void radix4Pass (const typename Vec::T* xr, const typename Vec::T* xi, typename Vec::T* yr, typename Vec::T* yi,
                 std::size_t length, std::size_t stride, const typename Vec::T* twiddles) noexcept
{
    constexpr std::size_t W = Vec::W;
    const std::size_t quarter = length / 4;
    const std::size_t s = stride;

    for (std::size_t p = 0; p < quarter; ++p)
    {
        const auto* w = twiddles + 6 * p;
        const auto w1r = Vec::set1 (w[0]), w1i = Vec::set1 (w[1]);
        const auto w2r = Vec::set1 (w[2]), w2i = Vec::set1 (w[3]);
        const auto w3r = Vec::set1 (w[4]), w3i = Vec::set1 (w[5]);

        for (std::size_t q = 0; q < s; ++q)
        {
            const auto a = loadComplex<Vec> (xr, xi, W * (q + s * p));
            const auto b = loadComplex<Vec> (xr, xi, W * (q + s * (p + quarter)));
            const auto c = loadComplex<Vec> (xr, xi, W * (q + s * (p + 2 * quarter)));
            const auto d = loadComplex<Vec> (xr, xi, W * (q + s * (p + 3 * quarter)));

            const auto apc = a + c, amc = a - c, bpd = b + d, bmd = b - d;
            // amc -/+ i (b - d)
            const Complex<Vec> t1 { Vec::add (amc.re, bmd.im), Vec::sub (amc.im, bmd.re) };
            const Complex<Vec> t3 { Vec::sub (amc.re, bmd.im), Vec::add (amc.im, bmd.re) };

            storeComplex<Vec> (yr, yi, W * (q + s * (4 * p)), apc + bpd);
            storeComplex<Vec> (yr, yi, W * (q + s * (4 * p + 1)), times<Vec> (t1, w1r, w1i));
            storeComplex<Vec> (yr, yi, W * (q + s * (4 * p + 2)), times<Vec> (apc - bpd, w2r, w2i));
            storeComplex<Vec> (yr, yi, W * (q + s * (4 * p + 3)), times<Vec> (t3, w3r, w3i));
        }
    }
}

/** The last pass of an odd power of two: sub-transforms of length 2, no twiddles. */
template <typename Vec>
void radix2Pass (const typename Vec::T* xr, const typename Vec::T* xi, typename Vec::T* yr, typename Vec::T* yi,
                 std::size_t stride) noexcept
{
    constexpr std::size_t W = Vec::W;

    for (std::size_t q = 0; q < stride; ++q)
    {
        const auto a = loadComplex<Vec> (xr, xi, W * q);
        const auto b = loadComplex<Vec> (xr, xi, W * (q + stride));
        storeComplex<Vec> (yr, yi, W * q, a + b);
        storeComplex<Vec> (yr, yi, W * (q + stride), a - b);
    }
}

/** W-point transforms across W vectors, in place; value r ends in slot bitReversed (r). */
template <typename Vec>
inline void transformAcross (Complex<Vec>* a) noexcept
{
    constexpr int W = Vec::W;
    using T = typename Vec::T;

#pragma GCC unroll 8
    for (int half = W / 2; half >= 1; half /= 2)
    {
#pragma GCC unroll 8
        for (int start = 0; start < W; start += 2 * half)
        {
#pragma GCC unroll 8
            for (int j = 0; j < half; ++j)
            {
                const auto u = a[start + j], v = a[start + j + half];
                a[start + j] = u + v;
                const auto d = u - v;

                if (j == 0)
                {
                    a[start + j + half] = d;
                }
                else if (4 * j == 2 * half)
                {
                    // times -i
                    a[start + j + half] = { d.im, Vec::negate (d.re) };
                }
                else
                {
                    // An odd number of eighths of a turn (W = 8 only): j / (2 half) is 1/8 or 3/8.
                    constexpr T root = static_cast<T> (0.70710678118654752440);
                    const auto c = Vec::set1 (8 * j == 2 * half ? root : -root);
                    a[start + j + half] = times<Vec> (d, c, Vec::set1 (-root));
                }
            }
        }
    }
}

constexpr int bitReversed (int value, int width) noexcept
{
    int reversed = 0;

    for (int bit = 1; bit < width; bit <<= 1, value >>= 1)
        reversed = (reversed << 1) | (value & 1);

    return reversed;
}

template <typename Vec>
struct PlanarStore
{
    typename Vec::T* re;
    typename Vec::T* im;

    void operator() (std::size_t at, Complex<Vec> value) const noexcept
    {
        storeComplex<Vec> (re, im, at, value);
    }
};

/** The last pass: W vectors at a time transposed, twiddled and transformed across; store (at, value) takes the
    W neighbouring frequencies from `at` on. */
template <typename Vec, typename Store>
void acrossLanes (const SimdFFTPlan<typename Vec::T>& plan, const typename Vec::T* xr, const typename Vec::T* xi,
                  Store store) noexcept
{
    using T = typename Vec::T;
    constexpr int W = Vec::W;
    const std::size_t vectors = plan.complexPoints / W;
    const T* finalTwiddles = plan.twiddles->final.data();

    for (std::size_t k0 = 0; k0 < vectors; k0 += W)
    {
        typename Vec::V re[W], im[W];

#pragma GCC unroll 8
        for (int l = 0; l < W; ++l)
        {
            re[l] = Vec::load (xr + W * (k0 + static_cast<std::size_t> (l)));
            im[l] = Vec::load (xi + W * (k0 + static_cast<std::size_t> (l)));
        }

        Vec::transpose (re);
        Vec::transpose (im);

        Complex<Vec> a[W];
        a[0] = { re[0], im[0] };

#pragma GCC unroll 8
        for (int l = 1; l < W; ++l)
        {
            const T* w = finalTwiddles + 2 * W * ((k0 / W) * (W - 1) + static_cast<std::size_t> (l - 1));
            a[l] = times<Vec> ({ re[l], im[l] }, Vec::load (w), Vec::load (w + W));
        }

        transformAcross<Vec> (a);

#pragma GCC unroll 8
        for (int slot = 0; slot < W; ++slot)
            store (k0 + vectors * static_cast<std::size_t> (bitReversed (slot, W)), a[slot]);
    }
}

/** The complex forward transform of the N points in (ar, ai); (br, bi) is scratch of the same size. Returns
    which pair holds the result: false for (ar, ai), true for (br, bi). */
template <typename Vec>
bool complexForward (const SimdFFTPlan<typename Vec::T>& plan, typename Vec::T* ar, typename Vec::T* ai,
                     typename Vec::T* br, typename Vec::T* bi) noexcept
{
    using T = typename Vec::T;
    constexpr int W = Vec::W;
    const std::size_t vectors = plan.complexPoints / W;

    T* xr = ar;
    T* xi = ai;
    T* yr = br;
    T* yi = bi;
    bool inB = false;
    const T* twiddles = plan.twiddles->stage.data();
    std::size_t length = vectors, stride = 1;

    for (; length >= 4; length /= 4, stride *= 4)
    {
        radix4Pass<Vec> (xr, xi, yr, yi, length, stride, twiddles);
        twiddles += 6 * (length / 4);
        std::swap (xr, yr);
        std::swap (xi, yi);
        inB = ! inB;
    }

    if (length == 2)
    {
        radix2Pass<Vec> (xr, xi, yr, yi, stride);
        std::swap (xr, yr);
        std::swap (xi, yi);
        inB = ! inB;
    }

    acrossLanes<Vec> (plan, xr, xi, PlanarStore<Vec> { yr, yi });
    return ! inB;
}

/** The real spectrum from the complex one Z of the (even, odd) pairs. */
template <typename Vec>
void untangleRealSpectrum (const SimdFFTPlan<typename Vec::T>& plan, const typename Vec::T* zr,
                           const typename Vec::T* zi, typename Vec::T* re, typename Vec::T* im) noexcept
{
    using T = typename Vec::T;
    constexpr std::size_t W = Vec::W;
    const std::size_t N = plan.complexPoints;

    // Z may be the spectrum's own arrays: each step reads what it writes before writing it.
    const T z0r = zr[0], z0i = zi[0];
    re[0] = z0r + z0i;
    im[0] = T (0);
    re[N] = z0r - z0i;
    im[N] = T (0);

    const auto half = Vec::set1 (T (0.5));
    const T* twiddles = plan.twiddles->real.data();

    // Bins k and N - k together: with A = Z[k] and B = conj Z[N - k], E = (A + B) / 2, O = (A - B) / 2i and
    // X[k] = E + w^k O, X[N - k] = conj (E - w^k O), w = e^(-2 pi i / n).
    for (std::size_t k0 = 1; k0 <= N / 2; k0 += W)
    {
        const std::size_t m0 = N - k0 - (W - 1);
        const auto Ar = Vec::load (zr + k0), Ai = Vec::load (zi + k0);
        const auto Br = Vec::reverse (Vec::load (zr + m0)), Bi = Vec::negate (Vec::reverse (Vec::load (zi + m0)));
        const auto Er = Vec::mul (half, Vec::add (Ar, Br)), Ei = Vec::mul (half, Vec::add (Ai, Bi));
        const auto Or = Vec::mul (half, Vec::sub (Ai, Bi)), Oi = Vec::mul (half, Vec::sub (Br, Ar));
        const auto wr = Vec::load (twiddles + 2 * (k0 - 1)), wi = Vec::load (twiddles + 2 * (k0 - 1) + W);
        const auto Tr = Vec::mulSub (wr, Or, Vec::mul (wi, Oi)), Ti = Vec::mulAdd (wr, Oi, Vec::mul (wi, Or));

        Vec::store (re + k0, Vec::add (Er, Tr));
        Vec::store (im + k0, Vec::add (Ei, Ti));
        Vec::store (re + m0, Vec::reverse (Vec::sub (Er, Tr)));
        Vec::store (im + m0, Vec::reverse (Vec::sub (Ti, Ei)));
    }
}

//==============================================================================
/** The radix of the pass over sub-transforms of `length` vectors: the reference passes take 4 (2 for the last of
    an odd power), the others 8 while they can. */
constexpr std::size_t radixFor (std::size_t length, bool referencePasses) noexcept
{
    if (referencePasses)
        return length >= 4 ? 4 : 2;

    return std::min<std::size_t> (length, 8);
}

/** (u) times -i */
template <typename Vec>
inline Complex<Vec> timesMinusI (Complex<Vec> u) noexcept
{
    return { u.im, Vec::negate (u.re) };
}

/** The DFT of R values in place, in natural order; with upperHalfZero the last R / 2 count as zero, unread. */
template <typename Vec, int R, bool upperHalfZero>
[[gnu::always_inline]] inline void smallTransform (Complex<Vec>* x) noexcept
{
    if constexpr (R == 2)
    {
        if constexpr (upperHalfZero)
        {
            x[1] = x[0];
        }
        else
        {
            const auto a = x[0], b = x[1];
            x[0] = a + b;
            x[1] = a - b;
        }
    }
    else if constexpr (R == 4)
    {
        const auto a0 = upperHalfZero ? x[0] : x[0] + x[2];
        const auto b0 = upperHalfZero ? x[0] : x[0] - x[2];
        const auto a1 = upperHalfZero ? x[1] : x[1] + x[3];
        const auto b1 = timesMinusI<Vec> (upperHalfZero ? x[1] : x[1] - x[3]);
        x[0] = a0 + a1;
        x[1] = b0 + b1;
        x[2] = a0 - a1;
        x[3] = b0 - b1;
    }
    else
    {
        static_assert (R == 8);
        using T = typename Vec::T;
        const auto root = Vec::set1 (static_cast<T> (0.70710678118654752440));

        // Even outputs are the 4-point DFT of x[e] + x[e + 4], odd ones that of (x[e] - x[e + 4]) w^e, w = e^(-i pi /
        // 4).
        Complex<Vec> a[4], b[4];

#pragma GCC unroll 4
        for (int e = 0; e < 4; ++e)
        {
            a[e] = upperHalfZero ? x[e] : x[e] + x[e + 4];
            b[e] = upperHalfZero ? x[e] : x[e] - x[e + 4];
        }

        b[1] = { Vec::mul (root, Vec::add (b[1].re, b[1].im)), Vec::mul (root, Vec::sub (b[1].im, b[1].re)) };
        b[2] = timesMinusI<Vec> (b[2]);
        b[3] = { Vec::mul (root, Vec::sub (b[3].im, b[3].re)),
                 Vec::negate (Vec::mul (root, Vec::add (b[3].re, b[3].im))) };

        smallTransform<Vec, 4, false> (a);
        smallTransform<Vec, 4, false> (b);

#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r)
        {
            x[2 * r] = a[r];
            x[2 * r + 1] = b[r];
        }
    }
}

/** Loads vector v of a split complex signal. */
template <typename Vec>
struct PlanarLoad
{
    const typename Vec::T* re;
    const typename Vec::T* im;

    [[gnu::always_inline]] Complex<Vec> operator() (std::size_t v) const noexcept
    {
        return loadComplex<Vec> (re, im, Vec::W * v);
    }
};

/** Loads vector v of the complex signal whose points are the (even, odd) sample pairs of a real one. */
template <typename Vec>
struct InterleavedLoad
{
    const typename Vec::T* samples;

    [[gnu::always_inline]] Complex<Vec> operator() (std::size_t v) const noexcept
    {
        Complex<Vec> value;
        Vec::deinterleave (samples + 2 * Vec::W * v, value.re, value.im);
        return value;
    }
};

/** One radix-R Stockham pass over vectors: sub-transforms of `length` vectors, `stride` of them interleaved, read
    through load and written to (yr, yi). Twiddles per butterfly: w^r as (cos, sin), r = 1 .. R - 1. The first
    butterfly's twiddles are all 1 and are not applied. */
template <typename Vec, int R, bool upperHalfZero, typename Load>
void stockhamPass (Load load, typename Vec::T* yr, typename Vec::T* yi, std::size_t length, std::size_t stride,
                   const typename Vec::T* twiddles) noexcept
{
    constexpr std::size_t W = Vec::W;
    constexpr int loaded = upperHalfZero ? R / 2 : R;
    const std::size_t part = length / R;
    const std::size_t s = stride;

    for (std::size_t q = 0; q < s; ++q)
    {
        Complex<Vec> x[R];

#pragma GCC unroll 8
        for (int e = 0; e < loaded; ++e)
            x[e] = load (q + s * (static_cast<std::size_t> (e) * part));

        smallTransform<Vec, R, upperHalfZero> (x);

#pragma GCC unroll 8
        for (int r = 0; r < R; ++r)
            storeComplex<Vec> (yr, yi, W * (q + s * static_cast<std::size_t> (r)), x[r]);
    }

    for (std::size_t p = 1; p < part; ++p)
    {
        for (std::size_t q = 0; q < s; ++q)
        {
            // Broadcast where used: the butterfly's values take every register, and twiddles held across the loop
            // would push them onto the stack. The empty asm keeps the compiler from hoisting the broadcasts.
            const auto* w = twiddles + 2 * (R - 1) * p;
            asm("" : "+r"(w));
            Complex<Vec> x[R];

#pragma GCC unroll 8
            for (int e = 0; e < loaded; ++e)
                x[e] = load (q + s * (p + static_cast<std::size_t> (e) * part));

            smallTransform<Vec, R, upperHalfZero> (x);
            storeComplex<Vec> (yr, yi, W * (q + s * (R * p)), x[0]);

#pragma GCC unroll 8
            for (int r = 1; r < R; ++r)
                storeComplex<Vec> (yr, yi, W * (q + s * (R * p + static_cast<std::size_t> (r))),
                                   times<Vec> (x[r], Vec::set1 (w[2 * r - 2]), Vec::set1 (w[2 * r - 1])));
        }
    }
}

template <typename Vec, bool upperHalfZero, typename Load>
void stockhamPassOfRadix (std::size_t radix, Load load, typename Vec::T* yr, typename Vec::T* yi, std::size_t length,
                          std::size_t stride, const typename Vec::T* twiddles) noexcept
{
    if (radix == 8)
        stockhamPass<Vec, 8, upperHalfZero> (load, yr, yi, length, stride, twiddles);
    else if (radix == 4)
        stockhamPass<Vec, 4, upperHalfZero> (load, yr, yi, length, stride, twiddles);
    else
        stockhamPass<Vec, 2, upperHalfZero> (load, yr, yi, length, stride, twiddles);
}

template <typename Vec>
struct SplitBuffer
{
    typename Vec::T* re;
    typename Vec::T* im;
};

/** Every pass of the complex transform but the last, the first reading through `first` into (br, bi) and the
    others back and forth between the two buffers; returns the one holding the result. */
template <typename Vec, bool upperHalfZero, typename Load>
SplitBuffer<Vec> stockhamPasses (const SimdFFTPlan<typename Vec::T>& plan, Load first, SplitBuffer<Vec> a,
                                 SplitBuffer<Vec> b) noexcept
{
    using T = typename Vec::T;
    const T* twiddles = plan.twiddles->stage.data();
    std::size_t length = plan.complexPoints / Vec::W, stride = 1;

    auto radix = radixFor (length, false);
    stockhamPassOfRadix<Vec, upperHalfZero> (radix, first, b.re, b.im, length, stride, twiddles);

    for (;;)
    {
        twiddles += 2 * (radix - 1) * (length / radix);
        length /= radix;
        stride *= radix;

        if (length == 1)
            return b;

        radix = radixFor (length, false);
        stockhamPassOfRadix<Vec, false> (radix, PlanarLoad<Vec> { b.re, b.im }, a.re, a.im, length, stride, twiddles);
        std::swap (a, b);
    }
}

/** The real forward transform on the passes that are not the reference's; with upperHalfZero the input holds
    only the first n / 2 samples, the rest being zero. */
template <typename Vec, bool upperHalfZero>
void realForwardInFewerPasses (SimdFFTPlan<typename Vec::T>& plan, const typename Vec::T* input, typename Vec::T* re,
                               typename Vec::T* im) noexcept
{
    using T = typename Vec::T;
    const std::size_t N = plan.complexPoints;
    T* work = plan.work.data();
    const SplitBuffer<Vec> a { work, work + N }, b { work + 2 * N, work + 3 * N };

    // The last pass writes Z into the spectrum's arrays, which the untangling then overwrites in place: the work
    // buffers' spare half is never touched, one pass less through the cache at the long sizes.
    const auto z = stockhamPasses<Vec, upperHalfZero> (plan, InterleavedLoad<Vec> { input }, a, b);
    acrossLanes<Vec> (plan, z.re, z.im, PlanarStore<Vec> { re, im });
    untangleRealSpectrum<Vec> (plan, re, im, re, im);
}

//==============================================================================
/** The real forward transform; with upperHalfZero the input holds only the first n / 2 samples, the rest being
    zero. */
template <typename Vec, bool upperHalfZero>
void realForward (SimdFFTPlan<typename Vec::T>& plan, const typename Vec::T* input, typename Vec::T* re,
                  typename Vec::T* im) noexcept
{
    using T = typename Vec::T;
    constexpr std::size_t W = Vec::W;
    const std::size_t N = plan.complexPoints;

    if (! plan.referencePasses)
    {
        realForwardInFewerPasses<Vec, upperHalfZero> (plan, input, re, im);
        return;
    }

    T* ar = plan.work.data();
    T* ai = ar + N;
    T* br = ai + N;
    T* bi = br + N;
    const std::size_t given = upperHalfZero ? N / 2 : N;

    for (std::size_t j = 0; j < given; j += W)
    {
        typename Vec::V r, i;
        Vec::deinterleave (input + 2 * j, r, i);
        Vec::store (ar + j, r);
        Vec::store (ai + j, i);
    }

    std::fill (ar + given, ar + N, T (0));
    std::fill (ai + given, ai + N, T (0));

    const bool inB = complexForward<Vec> (plan, ar, ai, br, bi);
    const T* zr = inB ? br : ar;
    const T* zi = inB ? bi : ai;

    untangleRealSpectrum<Vec> (plan, zr, zi, re, im);
}

template <typename Vec>
void realInverse (SimdFFTPlan<typename Vec::T>& plan, typename Vec::T* output, const typename Vec::T* re,
                  const typename Vec::T* im) noexcept
{
    using T = typename Vec::T;
    constexpr std::size_t W = Vec::W;
    const std::size_t N = plan.complexPoints;
    T* ar = plan.work.data();
    T* ai = ar + N;
    T* br = ai + N;
    T* bi = br + N;

    // Only the real parts of bins 0 and N count.
    ar[0] = T (0.5) * (re[0] + re[N]);
    ai[0] = T (0.5) * (re[0] - re[N]);

    const auto half = Vec::set1 (T (0.5));
    const T* twiddles = plan.twiddles->real.data();

    // Z[k] = E + i O and Z[N - k] = conj E + i conj O, with E = (X[k] + conj X[N - k]) / 2 and
    // O = (X[k] - conj X[N - k]) conj (w^k) / 2.
    for (std::size_t k0 = 1; k0 <= N / 2; k0 += W)
    {
        const std::size_t m0 = N - k0 - (W - 1);
        const auto Ar = Vec::load (re + k0), Ai = Vec::load (im + k0);
        const auto Br = Vec::reverse (Vec::load (re + m0)), Bi = Vec::negate (Vec::reverse (Vec::load (im + m0)));
        const auto Er = Vec::mul (half, Vec::add (Ar, Br)), Ei = Vec::mul (half, Vec::add (Ai, Bi));
        const auto Dr = Vec::mul (half, Vec::sub (Ar, Br)), Di = Vec::mul (half, Vec::sub (Ai, Bi));
        const auto wr = Vec::load (twiddles + 2 * (k0 - 1)), wi = Vec::load (twiddles + 2 * (k0 - 1) + W);
        const auto Or = Vec::mulAdd (Dr, wr, Vec::mul (Di, wi)), Oi = Vec::mulSub (Di, wr, Vec::mul (Dr, wi));

        // Into swapped halves, so that the forward transform below runs as the inverse one.
        Vec::store (ai + k0, Vec::sub (Er, Oi));
        Vec::store (ar + k0, Vec::add (Ei, Or));
        Vec::store (ai + m0, Vec::reverse (Vec::add (Er, Oi)));
        Vec::store (ar + m0, Vec::reverse (Vec::sub (Or, Ei)));
    }

    std::swap (ar[0], ai[0]);
    const auto scale = Vec::set1 (T (1) / static_cast<T> (N));

    bool inB = false;

    if (plan.referencePasses)
    {
        inB = complexForward<Vec> (plan, ar, ai, br, bi);
    }
    else
    {
        // The output is scaled and interleaved in a pass of its own, in order, not from the last pass's scattered
        // stores: a convolver reads it right back, and read behind those stores it cost more than the pass.
        const auto z = stockhamPasses<Vec, false> (plan, PlanarLoad<Vec> { ar, ai }, { ar, ai }, { br, bi });
        inB = z.re == ar;
        acrossLanes<Vec> (plan, z.re, z.im, PlanarStore<Vec> { inB ? br : ar, inB ? bi : ai });
    }

    const T* zi = inB ? br : ar; // swapped back
    const T* zr = inB ? bi : ai;

    for (std::size_t j = 0; j < N; j += W)
        Vec::interleave (output + 2 * j, Vec::mul (scale, Vec::load (zr + j)), Vec::mul (scale, Vec::load (zi + j)));
}

//==============================================================================
/** Sizes the plan's work buffers and fills its tables for vectors of W lanes and the plan's passes, unless the
    tables it shares have been filled already. */
template <typename T, int W>
void buildPlan (SimdFFTPlan<T>& plan, std::size_t n, bool referencePasses)
{
    plan.referencePasses = referencePasses;
    const std::size_t N = n / 2;
    const std::size_t vectors = N / W;
    const double twoPi = 2.0 * std::numbers::pi;
    plan.complexPoints = N;
    plan.work.assign (4 * N);

    auto& tables = *plan.twiddles;

    if (tables.real.size() > 0)
        return;

    std::size_t stageEntries = 0;

    for (std::size_t length = vectors, radix = 2; length > 1; length /= radix)
    {
        radix = radixFor (length, plan.referencePasses);
        stageEntries += 2 * (radix - 1) * (length / radix);
    }

    tables.stage.assign (stageEntries);
    T* stage = tables.stage.data();

    for (std::size_t length = vectors, radix = 2; length > 1; length /= radix)
    {
        radix = radixFor (length, plan.referencePasses);

        for (std::size_t p = 0; p < length / radix; ++p)
            for (std::size_t r = 1; r < radix; ++r)
            {
                const double angle = -twoPi * static_cast<double> (r * p) / static_cast<double> (length);
                *stage++ = static_cast<T> (std::cos (angle));
                *stage++ = static_cast<T> (std::sin (angle));
            }
    }

    // Per block of W frequencies and per lane l >= 1: W cosines, then W sines of -2 pi l k / N.
    tables.final.assign (2 * W * (W - 1) * (vectors / W));
    T* final = tables.final.data();

    for (std::size_t k0 = 0; k0 < vectors; k0 += W)
        for (std::size_t l = 1; l < static_cast<std::size_t> (W); ++l)
        {
            for (std::size_t j = 0; j < static_cast<std::size_t> (W); ++j)
                *final++ =
                    static_cast<T> (std::cos (-twoPi * static_cast<double> (l * (k0 + j)) / static_cast<double> (N)));
            for (std::size_t j = 0; j < static_cast<std::size_t> (W); ++j)
                *final++ =
                    static_cast<T> (std::sin (-twoPi * static_cast<double> (l * (k0 + j)) / static_cast<double> (N)));
        }

    // Per block of W bins from 1: W cosines, then W sines of -2 pi k / n; the quarter turn is exact.
    tables.real.assign (N);
    T* real = tables.real.data();

    for (std::size_t k0 = 1; k0 <= N / 2; k0 += W)
    {
        for (std::size_t j = 0; j < static_cast<std::size_t> (W); ++j)
        {
            const auto k = k0 + j;
            *real++ = 2 * k == N
                          ? T (0)
                          : static_cast<T> (std::cos (twoPi * static_cast<double> (k) / static_cast<double> (n)));
        }
        for (std::size_t j = 0; j < static_cast<std::size_t> (W); ++j)
        {
            const auto k = k0 + j;
            *real++ = 2 * k == N
                          ? T (-1)
                          : static_cast<T> (-std::sin (twoPi * static_cast<double> (k) / static_cast<double> (n)));
        }
    }
}
} // namespace
} // namespace Sorvik
