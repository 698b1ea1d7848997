#pragma once

#include "core/AudioProcessor.h"
#include "core/ProcessingMode.h"

#include <cstring>

namespace Sorvik
{
/** A module's own "Status" switch: processes at 0.5 and above, bypasses below. The processor base ignores a
    mode it already has, so repeating a value rebinds nothing. */
inline void applyModuleStatus (AudioProcessor& processor, float normalisedValue)
{
    processor.setProcessingMode (normalisedValue >= 0.5f ? ProcessingMode::Process : ProcessingMode::Bypass);
}

/** Copies a block unless it is processed in place. */
template <typename T>
inline void passThrough (const T* in, T* out, int numSamples) noexcept
{
    if (in != out && numSamples > 0)
        std::memmove (out, in, sizeof (T) * static_cast<std::size_t> (numSamples));
}
} // namespace Sorvik
