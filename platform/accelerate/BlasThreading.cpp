#include "accelerate/BlasThreading.h"

#include <cblas.h>

#include <mutex>

namespace kestrune::platform
{
void useSingleThreadedBlas() noexcept
{
    // The captured models' matrices are a few channels by one block; splitting them across threads costs more in
    // hand-over than it saves, and the hand-over itself is what the audio thread may not do.
    static std::once_flag configured;
    std::call_once (configured, [] { openblas_set_num_threads (1); });
}
} // namespace kestrune::platform
