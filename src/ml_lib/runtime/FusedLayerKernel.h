#pragma once

#include <cstddef>

/**
    The operands of one block of one dilated layer for the fused kernel (see DilatedLayer). Every matrix is
    column-major and packed; every block tensor holds `channels` rows per column, packed.
*/
struct FusedLayerOperands
{
    std::size_t channels = 0;
    std::size_t columns = 0;
    std::size_t kernelSize = 0;
    std::size_t dilation = 0;
    std::size_t conditionSize = 0;

    const float* input = nullptr;          // column a of the layer's input history
    const float* condition = nullptr;      // conditionSize rows by `columns`
    float* head = nullptr;                 // the head accumulator's first column
    float* output = nullptr;               // column b of the output, or null
    const float* convWeight = nullptr;     // kernelSize matrices of channels x channels, oldest tap first
    const float* convBias = nullptr;       // channels
    const float* mixWeight = nullptr;      // channels x conditionSize
    const float* oneByOneWeight = nullptr; // channels x channels
    const float* oneByOneBias = nullptr;   // channels
};

/**
    One dilated layer over a block in one pass over its columns, a few columns at a time: the taps, the bias, the
    input mixer, the tanh, the head and the one-by-one mix with its bias, with the activation kept in registers.
    Built for AVX2 with FMA, for 4, 8 and 16 channels; call only where fusedLayerKernelAvailable says so.
    Allocates nothing, takes no lock, throws nothing.
*/
void runFusedLayerAvx2 (const FusedLayerOperands& operands) noexcept;

/** Whether runFusedLayerAvx2 can run a layer of this many channels on this CPU (AVX2 and FMA, asked once). */
bool fusedLayerKernelAvailable (std::size_t channels) noexcept;
