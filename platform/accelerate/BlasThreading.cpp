#include "accelerate/BlasThreading.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

namespace kestrune::platform
{
namespace
{
using Sgemm = decltype (&cblas_sgemm);
using SetThreads = decltype (&openblas_set_num_threads);

/** The OpenBLAS the build was made against, then whatever the system's search finds under its usual name. */
constexpr const char* libraryNames[] = { KESTRUNE_OPENBLAS_LIBRARY, "libopenblas.so.0" };

struct LoadedBlas
{
    Sgemm sgemm = nullptr;
};

const LoadedBlas& loaded() noexcept
{
    static const LoadedBlas blas = []
    {
        LoadedBlas found;

        for (const auto* name : libraryNames)
        {
            // Never closed: the process keeps the library, as it would a load-time one.
            if (auto* handle = ::dlopen (name, RTLD_NOW | RTLD_LOCAL))
            {
                auto* sgemm = reinterpret_cast<Sgemm> (::dlsym (handle, "cblas_sgemm"));
                auto* setThreads = reinterpret_cast<SetThreads> (::dlsym (handle, "openblas_set_num_threads"));

                if (sgemm != nullptr && setThreads != nullptr)
                {
                    // The captured models' matrices are a few channels by one block, and the training engine's
                    // own threads already share the work: splitting a product across threads costs more in
                    // hand-over than it saves.
                    setThreads (1);
                    found.sgemm = sgemm;
                    return found;
                }
            }
        }

        std::fprintf (stderr, "OpenBLAS could not be loaded (%s): matrix products run in plain loops\n",
                      libraryNames[0]);
        return found;
    }();

    return blas;
}

float product (CBLAS_TRANSPOSE transA, CBLAS_TRANSPOSE transB, int i, int j, int K, const float* A, int lda,
               const float* B, int ldb) noexcept
{
    float sum = 0.0f;

    for (int p = 0; p < K; ++p)
    {
        const auto a = transA == CblasNoTrans ? A[i + (long) p * lda] : A[p + (long) i * lda];
        const auto b = transB == CblasNoTrans ? B[p + (long) j * ldb] : B[j + (long) p * ldb];
        sum += a * b;
    }

    return sum;
}
} // namespace

void useSingleThreadedBlas() noexcept
{
    loaded();
}

bool blasLoaded() noexcept
{
    for (const auto* name : libraryNames)
        if (auto* handle = ::dlopen (name, RTLD_NOW | RTLD_NOLOAD))
        {
            ::dlclose (handle); // only the reference just taken
            return true;
        }

    return false;
}

void plainSgemm (CBLAS_ORDER order, CBLAS_TRANSPOSE transA, CBLAS_TRANSPOSE transB, int M, int N, int K, float alpha,
                 const float* A, int lda, const float* B, int ldb, float beta, float* C, int ldc) noexcept
{
    // A row-major product is the column-major product of the transposes the other way round.
    if (order == CblasRowMajor)
        return plainSgemm (CblasColMajor, transB, transA, N, M, K, alpha, B, ldb, A, lda, beta, C, ldc);

    for (int j = 0; j < N; ++j)
        for (int i = 0; i < M; ++i)
        {
            auto& c = C[i + (long) j * ldc];
            const auto sum = alpha * product (transA, transB, i, j, K, A, lda, B, ldb);
            c = beta == 0.0f ? sum : sum + beta * c;
        }
}
} // namespace kestrune::platform

extern "C" void cblas_sgemm (const CBLAS_ORDER order, const CBLAS_TRANSPOSE transA, const CBLAS_TRANSPOSE transB,
                             const blasint M, const blasint N, const blasint K, const float alpha, const float* A,
                             const blasint lda, const float* B, const blasint ldb, const float beta, float* C,
                             const blasint ldc)
{
    if (const auto sgemm = kestrune::platform::loaded().sgemm)
        return sgemm (order, transA, transB, M, N, K, alpha, A, lda, B, ldb, beta, C, ldc);

    kestrune::platform::plainSgemm (order, transA, transB, M, N, K, alpha, A, lda, B, ldb, beta, C, ldc);
}
