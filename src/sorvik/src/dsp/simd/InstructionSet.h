#pragma once

namespace Sorvik
{
/**
    Vector width a DSP class template is built for. Every instance in this system uses 128-bit vectors
    (four floats or two doubles per step), written with the compiler's generic vector types so the same
    code serves SSE2 and NEON.
*/
enum class InstructionSet : int
{
    Vector128 = 1
};
} // namespace Sorvik
