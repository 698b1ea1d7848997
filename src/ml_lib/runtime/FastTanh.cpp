#include "runtime/FastTanh.h"

#include <cstdint>
#include <cstring>

namespace
{
typedef float Vector4 __attribute__ ((vector_size (16)));
typedef std::int32_t Mask4 __attribute__ ((vector_size (16)));

// The constants are single-precision values, written exactly.
constexpr float limit = 7.753905296325684f;
constexpr float n3 = 47.5177116394043f;
constexpr float n2 = 12634.853515625f;
constexpr float n1 = 560564.625f;
constexpr float n0 = 4351839.5f;
constexpr float d3 = 1009.4534301757812f;
constexpr float d2 = 102790.15625f;
constexpr float d1 = 2011170.0f;
constexpr float d0 = 4351839.5f;

constexpr std::int32_t signBit = static_cast<std::int32_t> (0x80000000u);

// Four values at once. The scalar form runs the same operations in the same order, so both give identical bits.
inline Vector4 fastTanh4 (Vector4 x) noexcept
{
    Mask4 bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const Mask4 sign = bits & signBit;
    const Mask4 magnitudeBits = bits & ~signBit;
    Vector4 magnitude;
    std::memcpy (&magnitude, &magnitudeBits, sizeof (magnitude));

    // A comparison with NaN is false, so NaN takes the limit as well.
    const Vector4 limits = { limit, limit, limit, limit };
    const Mask4 below = magnitude < limits;
    Mask4 magnitudeInt, limitInt;
    std::memcpy (&magnitudeInt, &magnitude, sizeof (magnitudeInt));
    std::memcpy (&limitInt, &limits, sizeof (limitInt));
    const Mask4 clampedInt = (magnitudeInt & below) | (limitInt & ~below);

    Vector4 y;
    const Mask4 signedInt = clampedInt | sign;
    std::memcpy (&y, &clampedInt, sizeof (y));
    Vector4 signedY;
    std::memcpy (&signedY, &signedInt, sizeof (signedY));

    const Vector4 s = y * y;
    const Vector4 numerator = (((n3 * s + n2) * s + n1) * s + n0) * signedY;
    const Vector4 denominator = (((s + d3) * s + d2) * s + d1) * s + d0;
    return numerator / denominator;
}
} // namespace

float fastTanh (float x) noexcept
{
    std::uint32_t bits;
    std::memcpy (&bits, &x, sizeof (bits));
    const std::uint32_t sign = bits & 0x80000000u;
    const std::uint32_t magnitudeBits = bits & 0x7fffffffu;
    float magnitude;
    std::memcpy (&magnitude, &magnitudeBits, sizeof (magnitude));

    const float y = magnitude < limit ? magnitude : limit;
    std::uint32_t signedBits;
    std::memcpy (&signedBits, &y, sizeof (signedBits));
    signedBits |= sign;
    float signedY;
    std::memcpy (&signedY, &signedBits, sizeof (signedY));

    const float s = y * y;
    const float numerator = (((n3 * s + n2) * s + n1) * s + n0) * signedY;
    const float denominator = (((s + d3) * s + d2) * s + d1) * s + d0;
    return numerator / denominator;
}

void fastTanh (float* values, std::size_t count) noexcept
{
    std::size_t i = 0;

    for (; i + 4 <= count; i += 4)
    {
        Vector4 v;
        std::memcpy (&v, values + i, sizeof (v));
        v = fastTanh4 (v);
        std::memcpy (values + i, &v, sizeof (v));
    }

    const std::size_t rest = count - i;

    if (rest == 0)
        return;

    // The last one to three values go through a block on the stack, so every value is transformed exactly once
    // and nothing past the end is read.
    float block[4] = { 0.0f, 0.0f, 0.0f, 0.0f };
    std::memcpy (block, values + i, rest * sizeof (float));
    Vector4 v;
    std::memcpy (&v, block, sizeof (v));
    v = fastTanh4 (v);
    std::memcpy (block, &v, sizeof (v));
    std::memcpy (values + i, block, rest * sizeof (float));
}

void fastTanh (Tensor3D<float>& tensor) noexcept
{
    if (tensor.isDense())
        return fastTanh (tensor.data, tensor.size0 * tensor.size1 * tensor.size2);

    // A view of part of a tensor's columns: each column's rows are contiguous when stride0 is 1.
    for (std::uint64_t k = 0; k < tensor.size2; ++k)
        for (std::uint64_t j = 0; j < tensor.size1; ++j)
        {
            float* column = tensor.data + j * tensor.stride1 + k * tensor.stride2;

            if (tensor.stride0 == 1)
            {
                fastTanh (column, tensor.size0);
                continue;
            }

            for (std::uint64_t i = 0; i < tensor.size0; ++i)
                column[i * tensor.stride0] = fastTanh (column[i * tensor.stride0]);
        }
}
