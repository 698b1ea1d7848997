#pragma once

#include "core/application/AudioProcessor.h"
#include "core/application/ProcessingMode.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

namespace Sorvik
{
/** A module's own "Status" switch: processes at 0.5 and above, bypasses below. The processor base ignores a
    mode it already has, so repeating a value rebinds nothing. */
inline void applyModuleStatus (AudioProcessor& processor, float normalisedValue)
{
    processor.setProcessingMode (normalisedValue >= 0.5f ? ProcessingMode::Process : ProcessingMode::Bypass);
}

/** The same switch for a module whose "Status" is its secondary mode, the mode the chain's own switch for it
    sets: either one can then take it out of the signal, whatever the other's default. */
inline void applyModuleSecondaryStatus (AudioProcessor& processor, float normalisedValue)
{
    const auto mode = normalisedValue >= 0.5f ? ProcessingMode::Process : ProcessingMode::Bypass;

    if (mode != processor.getSecondaryMode())
        processor.setSecondaryMode (mode);
}

/** Copies a block unless it is processed in place. */
template <typename T>
inline void passThrough (const T* in, T* out, int numSamples) noexcept
{
    if (in != out && numSamples > 0)
        std::memmove (out, in, sizeof (T) * static_cast<std::size_t> (numSamples));
}

/** True while a processor's own entry runs its processing for a block: both its modes say so (not bypassed, not
    switched off by its own status, no mode in transition). A stereo pair that runs its two models together checks
    this for both and otherwise lets each run through its own entry. */
inline bool processesItsBlocks (const AudioProcessor& processor) noexcept
{
    return processor.getProcessingMode() == ProcessingMode::Process
           && processor.getSecondaryMode() == ProcessingMode::Process;
}

/** A fraction in [0, 1) from two generator outputs: the first the low half of a 64-bit fraction, the second the
    high half (the composition the standard library's canonical draw uses, written out so that every platform
    gives the same sequence). */
template <typename Generator>
inline double drawUniformFraction (Generator& generator) noexcept
{
    const auto low = static_cast<double> (generator());
    const auto high = static_cast<double> (generator());
    const auto fraction = (low + high * 4294967296.0) * 5.421010862427522e-20;
    // The rounding to double can reach 1; the draw stays below it.
    return fraction < 1.0 ? fraction : 0.99999999999999989;
}

/** Sets values too small to matter to 0, so state that decays in silence never reaches the denormal numbers (which
    cost far more per operation). Called on recursive state once per block. */
template <typename... T>
inline void flushTinyValues (T&... values) noexcept
{
    ((values = std::abs (values) < 1.0e-30 ? 0.0 : values), ...);
}

/** One 32-bit seed from the system's random device, or the decimal value of KESTRUNE_RANDOM_SEED when the
    environment sets it: two instances of the plug-in then render the same audio (session round-trip tests,
    repeatable offline renders). */
inline std::uint32_t seedFromRandomDevice()
{
    if (const char* fixed = std::getenv ("KESTRUNE_RANDOM_SEED"); fixed != nullptr && *fixed != '\0')
        return static_cast<std::uint32_t> (std::strtoul (fixed, nullptr, 10));

    std::random_device device ("/dev/urandom");
    return device();
}
} // namespace Sorvik
