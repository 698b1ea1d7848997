#pragma once

namespace kestrune::platform
{
/**
    Makes the BLAS behind cblas_sgemm run every product on the calling thread. OpenBLAS (our stand-in for
    Accelerate's BLAS) would otherwise hand larger products to its own worker threads, and an audio thread must not
    wake other threads and wait for them. Process-wide and idempotent: the first call configures, later calls do
    nothing. Call it off the audio thread, before the first product there.
*/
void useSingleThreadedBlas() noexcept;
} // namespace kestrune::platform
