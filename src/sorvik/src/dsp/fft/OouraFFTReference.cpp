#include "OouraFFTReference.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <numbers>
#include <utility>

namespace Sorvik
{
namespace
{
// The complex FFT runs on n/2 points; a size that is not a power of two is transformed over the largest
// power of two that fits, which keeps every access inside the tables (the result is meaningless anyway).
std::size_t complexPointsFor (std::uint64_t size) noexcept
{
    const auto half = static_cast<std::size_t> (size / 2);
    return half == 0 ? 0 : std::bit_floor (half);
}

constexpr std::size_t shortSpan = 32;

/** w, w^2 and w^3 for one radix-4 butterfly, w read from the quarter-circle table. */
struct Twiddles
{
    Twiddles() = default;

    Twiddles (const double* entry, double sign) noexcept
        : w1r (entry[0])
        , w1i (sign * entry[1])
        , w2r (w1r * w1r - w1i * w1i)
        , w2i (2.0 * w1r * w1i)
        , w3r (w1r * w2r - w1i * w2i)
        , w3i (w1r * w2i + w1i * w2r)
    {
    }

    double w1r = 1.0, w1i = 0.0, w2r = 1.0, w2i = 0.0, w3r = 1.0, w3i = 0.0;
};

// After bit reversal the four quarter-length sub-transforms of a radix-4 group lie in the order of their
// residues 0, 2, 1, 3, which is why the second and third blocks swap roles here.
template <int sign>
inline void radix4Butterfly (double* p0, std::size_t span, const Twiddles& w) noexcept
{
    constexpr double s = sign;
    double* p1 = p0 + 2 * span;
    double* p2 = p1 + 2 * span;
    double* p3 = p2 + 2 * span;

    const double b0r = p0[0], b0i = p0[1];
    const double b2r = w.w2r * p1[0] - w.w2i * p1[1], b2i = w.w2r * p1[1] + w.w2i * p1[0];
    const double b1r = w.w1r * p2[0] - w.w1i * p2[1], b1i = w.w1r * p2[1] + w.w1i * p2[0];
    const double b3r = w.w3r * p3[0] - w.w3i * p3[1], b3i = w.w3r * p3[1] + w.w3i * p3[0];

    const double t0r = b0r + b2r, t0i = b0i + b2i;
    const double t1r = b0r - b2r, t1i = b0i - b2i;
    const double t2r = b1r + b3r, t2i = b1i + b3i;
    const double t3r = -s * (b1i - b3i), t3i = s * (b1r - b3r);

    p0[0] = t0r + t2r;
    p0[1] = t0i + t2i;
    p1[0] = t1r + t3r;
    p1[1] = t1i + t3i;
    p2[0] = t0r - t2r;
    p2[1] = t0i - t2i;
    p3[0] = t1r - t3r;
    p3[1] = t1i - t3i;
}
} // namespace

OouraFFTReference::~OouraFFTReference() = default;

void OouraFFTReference::setSize (std::size_t newSize)
{
    if (newSize == size)
        return;

    bitReversalTable.setSize (0);
    twiddleTable.setSize (0);
    workBuffer.setSize (0);
    size = newSize;

    if (newSize == 0)
    {
        inverseScale = 0.0f;
        return;
    }

    const auto quarter = static_cast<std::int64_t> (newSize / 4);
    bitReversalTable.setSize (static_cast<std::int64_t> (std::sqrt (static_cast<double> (newSize))) + 2);
    bitReversalTable.clear();
    bitReversalTable[0] = static_cast<int> (quarter);
    bitReversalTable[1] = static_cast<int> (quarter);

    // Two entries at least, so that the Nyquist slot of a degenerate size-1 transform is readable.
    workBuffer.setSize (std::max<std::int64_t> (static_cast<std::int64_t> (newSize), 2));
    workBuffer.clear();

    twiddleTable.setSize (std::max<std::int64_t> (2 * quarter, 1));
    twiddleTable.clear();

    inverseScale = 2.0f / static_cast<float> (newSize);

    const auto points = complexPointsFor (newSize);
    const double twoPi = 2.0 * std::numbers::pi;

    // First quarter: e^(2 pi i t / points) for t < points / 4 as (cos, sin) pairs; the butterflies reach the
    // rest of the circle by squaring and multiplying.
    for (std::size_t t = 0; t < points / 4; ++t)
    {
        const double angle = twoPi * static_cast<double> (t) / static_cast<double> (points);
        twiddleTable[static_cast<std::int64_t> (2 * t)] = std::cos (angle);
        twiddleTable[static_cast<std::int64_t> (2 * t + 1)] = std::sin (angle);
    }

    // Second quarter: cos (2 pi k / n) for k < n / 4; the real post-processing reads its sines mirrored.
    for (std::int64_t k = 0; k < quarter; ++k)
        twiddleTable[quarter + k] = std::cos (twoPi * static_cast<double> (k) / static_cast<double> (newSize));

    if (points >= 4)
    {
        const int bits = std::countr_zero (points);
        const int highBits = bits - bits / 2;
        int* reversal = bitReversalTable.getData() + 2;

        for (int value = 0; value < (1 << highBits); ++value)
        {
            int reversed = 0;

            for (int bit = 0; bit < highBits; ++bit)
                reversed |= ((value >> bit) & 1) << (highBits - 1 - bit);

            reversal[value] = reversed;
        }
    }
}

//==============================================================================
void OouraFFTReference::forwardInPlace (float* data) noexcept
{
    forwardInterleaved (data, data);
}
void OouraFFTReference::forward (const float* input, float* output) noexcept
{
    forwardInterleaved (input, output);
}

void OouraFFTReference::forwardSplit (const float* input, float* re, float* im) noexcept
{
    forwardSplitted (input, re, im);
}

void OouraFFTReference::inverseSplit (float* output, const float* re, const float* im) noexcept
{
    inverseSplitted (output, re, im);
}

void OouraFFTReference::forwardInPlace (double* data) noexcept
{
    forwardInterleaved (data, data);
}
void OouraFFTReference::forward (const double* input, double* output) noexcept
{
    forwardInterleaved (input, output);
}

void OouraFFTReference::forwardSplit (const double* input, double* re, double* im) noexcept
{
    forwardSplitted (input, re, im);
}

void OouraFFTReference::inverseSplit (double* output, const double* re, const double* im) noexcept
{
    inverseSplitted (output, re, im);
}

void OouraFFTReference::inverseInPlace (float* data) noexcept
{
    const auto n = static_cast<std::size_t> (size);
    double* work = workBuffer.getData();

    for (std::size_t k = 0; k < n; ++k)
        work[k] = data[k];

    work[1] = data[n];
    realInverse();
    scaleOut (data);
}

//==============================================================================
template <typename T>
void OouraFFTReference::forwardInterleaved (const T* input, T* output) noexcept
{
    const auto n = static_cast<std::size_t> (size);
    double* work = workBuffer.getData();

    for (std::size_t j = 0; j < n; ++j)
        work[j] = input[j];

    realForward();

    for (std::size_t j = 0; j < n; ++j)
        output[j] = static_cast<T> (work[j]);

    output[n] = static_cast<T> (work[1]);
    output[1] = T (0);
    output[n + 1] = T (0);
}

template <typename T>
void OouraFFTReference::forwardSplitted (const T* input, T* re, T* im) noexcept
{
    const auto n = static_cast<std::size_t> (size);
    double* work = workBuffer.getData();

    for (std::size_t j = 0; j < n; ++j)
        work[j] = input[j];

    realForward();

    for (std::size_t k = 0; k < n / 2; ++k)
    {
        re[k] = static_cast<T> (work[2 * k]);
        im[k] = static_cast<T> (-work[2 * k + 1]);
    }

    re[n / 2] = static_cast<T> (work[1]);
    im[0] = T (0);
    im[n / 2] = T (0);
}

template <typename T>
void OouraFFTReference::inverseSplitted (T* output, const T* re, const T* im) noexcept
{
    const auto n = static_cast<std::size_t> (size);
    double* work = workBuffer.getData();

    for (std::size_t k = 0; k < n / 2; ++k)
    {
        work[2 * k] = re[k];
        work[2 * k + 1] = -static_cast<double> (im[k]);
    }

    work[1] = re[n / 2];
    realInverse();
    scaleOut (output);
}

template <typename T>
void OouraFFTReference::scaleOut (T* output) const noexcept
{
    const auto n = static_cast<std::size_t> (size);
    const double* work = workBuffer.getData();
    const auto scale = static_cast<double> (inverseScale);

    for (std::size_t j = 0; j < n; ++j)
        output[j] = static_cast<T> (scale * work[j]);
}

//==============================================================================
// With z[j] = x[2j] + i x[2j+1] and Z its half-length transform, the even and odd halves of x have the
// spectra Ev = (Z[k] + conj Z[m-k]) / 2 and Od = (Z[k] - conj Z[m-k]) / 2i, and X[k] = Ev + W^k Od with
// W = e^(+2 pi i / n) (Ooura's sign). X[m-k] follows from the same pair, so bins are done two at a time.
void OouraFFTReference::realForward() noexcept
{
    const auto points = complexPointsFor (size);

    if (points == 0)
        return;

    complexTransform<+1>();

    double* a = workBuffer.getData();
    const double z0r = a[0];
    const double z0i = a[1];
    a[0] = z0r + z0i;
    a[1] = z0r - z0i;

    const auto quarter = static_cast<std::size_t> (size / 4);
    const double* cosines = twiddleTable.getData() + quarter;

    for (std::size_t k = 1; k < points / 2; ++k)
    {
        const std::size_t j = points - k;
        const double ar = a[2 * k], ai = a[2 * k + 1];
        const double br = a[2 * j], bi = -a[2 * j + 1];

        const double evenRe = 0.5 * (ar + br), evenIm = 0.5 * (ai + bi);
        const double oddRe = 0.5 * (ai - bi), oddIm = -0.5 * (ar - br);

        const double wr = cosines[k], wi = cosines[quarter - k];
        const double tr = wr * oddRe - wi * oddIm;
        const double ti = wr * oddIm + wi * oddRe;

        a[2 * k] = evenRe + tr;
        a[2 * k + 1] = evenIm + ti;
        a[2 * j] = evenRe - tr;
        a[2 * j + 1] = ti - evenIm;
    }
    // Bin m/2 pairs with itself and comes out of the half-length transform unchanged.
}

// The exact reverse of realForward, leaving (n/2) x: Ooura's inverse leaves the 2/n to the caller.
// It reads only the real parts of bins 0 and n/2, as Ooura's layout has no room for their imaginary parts.
void OouraFFTReference::realInverse() noexcept
{
    const auto points = complexPointsFor (size);

    if (points == 0)
        return;

    double* a = workBuffer.getData();
    const double x0 = a[0];
    const double xm = a[1];
    a[0] = 0.5 * (x0 + xm);
    a[1] = 0.5 * (x0 - xm);

    const auto quarter = static_cast<std::size_t> (size / 4);
    const double* cosines = twiddleTable.getData() + quarter;

    for (std::size_t k = 1; k < points / 2; ++k)
    {
        const std::size_t j = points - k;
        const double ar = a[2 * k], ai = a[2 * k + 1];
        const double br = a[2 * j], bi = -a[2 * j + 1];

        const double evenRe = 0.5 * (ar + br), evenIm = 0.5 * (ai + bi);
        const double dr = 0.5 * (ar - br), di = 0.5 * (ai - bi);

        const double wr = cosines[k], wi = cosines[quarter - k];
        const double oddRe = dr * wr + di * wi;
        const double oddIm = di * wr - dr * wi;

        a[2 * k] = evenRe - oddIm;
        a[2 * k + 1] = evenIm + oddRe;
        a[2 * j] = evenRe + oddIm;
        a[2 * j + 1] = oddRe - evenIm;
    }

    complexTransform<-1>();
}

// In-place decimation in time: bit reversal, one radix-2 pass when log2 of the length is odd, then radix-4
// passes.
template <int sign>
void OouraFFTReference::complexTransform() noexcept
{
    const auto points = complexPointsFor (size);

    if (points < 2)
        return;

    bitReverse();

    double* x = workBuffer.getData();
    const double* twiddles = twiddleTable.getData();
    std::size_t span = 1;

    if ((std::countr_zero (points) & 1) != 0)
    {
        for (std::size_t j = 0; j < points; j += 2)
        {
            const double ur = x[2 * j], ui = x[2 * j + 1];
            const double vr = x[2 * j + 2], vi = x[2 * j + 3];
            x[2 * j] = ur + vr;
            x[2 * j + 1] = ui + vi;
            x[2 * j + 2] = ur - vr;
            x[2 * j + 3] = ui - vi;
        }

        span = 2;
    }

    constexpr double s = sign;

    while (span < points)
    {
        const std::size_t group = 4 * span;
        const std::size_t stride = points / group;

        // Short spans have many groups: walk the groups in memory order with the span's few twiddles held on
        // the stack. Long spans have few groups: walk the twiddles and keep each one for all its groups.
        if (span <= shortSpan)
        {
            std::array<Twiddles, shortSpan> twiddlesOfSpan;

            for (std::size_t k = 0; k < span; ++k)
                twiddlesOfSpan[k] = Twiddles (twiddles + 2 * k * stride, s);

            for (std::size_t base = 0; base < points; base += group)
                for (std::size_t k = 0; k < span; ++k)
                    radix4Butterfly<sign> (x + 2 * (base + k), span, twiddlesOfSpan[k]);
        }
        else
        {
            for (std::size_t k = 0; k < span; ++k)
            {
                const Twiddles w (twiddles + 2 * k * stride, s);

                for (std::size_t base = k; base < points; base += group)
                    radix4Butterfly<sign> (x + 2 * base, span, w);
            }
        }

        span = group;
    }
}

// The reversal of a log2(m)-bit index is assembled from two half-width reversals, so the table needs only
// about sqrt (n) entries: with j = hi * 2^lowBits + lo, rev (j) = rev_low (lo) * 2^highBits + rev_high (hi).
void OouraFFTReference::bitReverse() noexcept
{
    const auto points = complexPointsFor (size);

    if (points < 4)
        return;

    const int bits = std::countr_zero (points);
    const int lowBits = bits / 2;
    const int highBits = bits - lowBits;
    const int* reversal = bitReversalTable.getData() + 2;
    double* x = workBuffer.getData();

    for (std::size_t hi = 0; hi < (std::size_t (1) << highBits); ++hi)
    {
        for (std::size_t lo = 0; lo < (std::size_t (1) << lowBits); ++lo)
        {
            const std::size_t j = (hi << lowBits) | lo;
            const auto r = (static_cast<std::size_t> (reversal[lo] >> (highBits - lowBits)) << highBits)
                           | static_cast<std::size_t> (reversal[hi]);

            if (j < r)
            {
                std::swap (x[2 * j], x[2 * r]);
                std::swap (x[2 * j + 1], x[2 * r + 1]);
            }
        }
    }
}
} // namespace Sorvik
