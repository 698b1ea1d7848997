#pragma once

// The capture kernels' arrays: xtensor over xsimd, so element-wise passes run as SIMD loops.
#ifndef XTENSOR_USE_XSIMD
#define XTENSOR_USE_XSIMD
#endif

#include <xtensor/xadapt.hpp>
#include <xtensor/xmath.hpp>
#include <xtensor/xnoalias.hpp>
#include <xtensor/xtensor.hpp>

#include <array>
#include <cstddef>

namespace Sorvik::capture
{
/** A one-dimensional float array owned by a capture record. */
using FloatArray = xt::xtensor<float, 1>;

/** A non-owning one-dimensional view of n floats of a caller's buffer. */
inline auto adapt (float* data, std::size_t n)
{
    return xt::adapt (data, n, xt::no_ownership(), std::array<std::size_t, 1> { n });
}

inline auto adaptConst (const float* data, std::size_t n)
{
    return xt::adapt (data, n, xt::no_ownership(), std::array<std::size_t, 1> { n });
}
} // namespace Sorvik::capture
