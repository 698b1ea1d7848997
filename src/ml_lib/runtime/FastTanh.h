#pragma once

#include "tensor/Tensor3D.h"

#include <cstddef>

/**
    The runtime's hyperbolic tangent: a rational approximation in single precision that agrees with tanh to about
    2e-7, is odd, reaches exactly 1 at |x| = 7.753905296325684 and beyond, and maps NaN to the limit (+-1), so a
    non-finite value in a layer never reaches the head.
*/
float fastTanh (float x) noexcept;

/** fastTanh in place over count contiguous values, four at a time; the same values as the scalar form. */
void fastTanh (float* values, std::size_t count) noexcept;

/** fastTanh in place over every element of a tensor, through its strides. */
void fastTanh (Tensor3D<float>& tensor) noexcept;
