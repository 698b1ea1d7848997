#include "runtime/FastTanh.h"
#include "runtime/MatMul.h"

#include "accelerate/Accelerate.h"
#include "accelerate/BlasThreading.h"

#include "AllocationCounter.h"
#include "LockWitness.h"
#include "MutexLockCounter.h"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

namespace
{
std::vector<float> makeNoise (std::size_t length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> distribution (-1.0f, 1.0f);
    std::vector<float> values (length);

    for (auto& v : values)
        v = distribution (generator);

    return values;
}

//==============================================================================
TEST (FastTanh, Values)
{
    struct Case
    {
        float x;
        float expected;
        float tolerance;
    };

    const Case cases[] = {
        { 0.0f, 0.0f, 0.0f },
        { 1.0f, 0.7615944f, 3e-7f },
        { -2.0f, -0.9640274f, 3e-7f },
        { 0.5f, 0.46211716f, 3e-7f },
        { 3.0f, 0.99505475f, 3e-7f },
        { 7.753905296325684f, 1.0f, 0.0f }, // the limit reaches 1 exactly
        { 100.0f, 1.0f, 0.0f },
        { -100.0f, -1.0f, 0.0f },
        { std::numeric_limits<float>::infinity(), 1.0f, 0.0f },
        { std::numeric_limits<float>::quiet_NaN(), 1.0f, 0.0f }, // NaN takes the limit
    };

    for (const auto& c : cases)
        EXPECT_NEAR (fastTanh (c.x), c.expected, c.tolerance) << "x = " << c.x;

    EXPECT_EQ (fastTanh (-std::numeric_limits<float>::quiet_NaN()), -1.0f);
}

// The rational function itself is within 3.1e-7 of tanh (most of it where the clamp holds it just below 1);
// evaluated in single precision as prescribed, the largest difference is 5.8e-7, near x = 7.1.
TEST (FastTanh, IsOddAndWithinSixTenthsOfAMillionthOfTanh)
{
    double largestError = 0.0;

    for (int n = 0; n <= 200000; ++n)
    {
        const float x = static_cast<float> (n) * 5.0e-5f; // 0 to 10
        const float positive = fastTanh (x);
        EXPECT_EQ (fastTanh (-x), -positive) << "x = " << x;
        largestError = std::max (largestError, std::abs (double (positive) - std::tanh (double (x))));
    }

    EXPECT_LT (largestError, 6e-7);
}

TEST (FastTanh, BlocksGiveTheScalarValuesForEveryTailLength)
{
    for (std::size_t count = 0; count <= 11; ++count)
    {
        auto values = makeNoise (count + 2, unsigned (count));

        for (auto& v : values)
            v *= 6.0f;

        const auto original = values;
        // The values past the count act as guards: nothing beyond the block may change.
        fastTanh (values.data(), count);

        for (std::size_t i = 0; i < values.size(); ++i)
            EXPECT_EQ (values[i], i < count ? fastTanh (original[i]) : original[i]) << count << ", " << i;
    }
}

TEST (FastTanh, TensorFormDenseAndThroughAView)
{
    Tensor3D<float> tensor;
    tensor.resize (3, 7, 1);
    const auto noise = makeNoise (21, 5);
    std::copy (noise.begin(), noise.end(), tensor.storage.begin());

    auto view = Tensor3D<float>::view (tensor, 2, 5);
    fastTanh (view);

    for (std::size_t n = 0; n < 21; ++n)
    {
        const auto column = n / 3;
        EXPECT_EQ (tensor.storage[n], column >= 2 && column < 5 ? fastTanh (noise[n]) : noise[n]);
    }

    fastTanh (tensor);
    EXPECT_EQ (tensor.storage[0], fastTanh (noise[0]));
    EXPECT_EQ (tensor.storage[20], fastTanh (noise[20]));
}

//==============================================================================
struct Shape
{
    std::size_t M, K;
};

// Every unrolled shape, and shapes for the general kernel: odd sizes, one row, K of 0, and more than 16 rows (tiles
// of 16 and a remainder).
const Shape shapes[] = { { 8, 1 }, { 16, 1 }, { 1, 8 }, { 8, 8 }, { 8, 16 }, { 16, 16 },
                         { 4, 8 }, { 1, 4 },  { 4, 1 }, { 4, 4 }, { 3, 5 },  { 16, 8 },
                         { 2, 2 }, { 5, 3 },  { 1, 7 }, { 7, 0 }, { 37, 9 }, { 20, 20 } };

std::vector<double> referenceProduct (std::size_t M, std::size_t N, std::size_t K, const std::vector<float>& A,
                                      const std::vector<float>& B)
{
    std::vector<double> C (M * N, 0.0);

    for (std::size_t n = 0; n < N; ++n)
        for (std::size_t m = 0; m < M; ++m)
            for (std::size_t k = 0; k < K; ++k)
                C[m + n * M] += double (A[m + k * M]) * double (B[k + n * K]);

    return C;
}

TEST (MatMul, OverwritesWithBetaZeroAndAccumulatesWithBetaOne)
{
    for (const auto& shape : shapes)
        for (const std::size_t N : { std::size_t (1), std::size_t (5), std::size_t (64) })
        {
            SCOPED_TRACE (testing::Message() << "M " << shape.M << " K " << shape.K << " N " << N);
            const auto A = makeNoise (shape.M * shape.K, 1);
            const auto B = makeNoise (shape.K * N, 2);
            const auto start = makeNoise (shape.M * N, 3);
            const auto product = referenceProduct (shape.M, N, shape.K, A, B);

            // beta 0: whatever C held, NaN included, is not read.
            std::vector<float> C (shape.M * N, std::numeric_limits<float>::quiet_NaN());
            matMul (shape.M, N, shape.K, A.data(), shape.M, B.data(), shape.K, 0.0f, C.data(), shape.M);

            for (std::size_t n = 0; n < C.size(); ++n)
                ASSERT_NEAR (C[n], product[n], 1e-5) << n;

            C = start;
            matMul (shape.M, N, shape.K, A.data(), shape.M, B.data(), shape.K, 1.0f, C.data(), shape.M);

            for (std::size_t n = 0; n < C.size(); ++n)
                ASSERT_NEAR (C[n], double (start[n]) + product[n], 1e-5) << n;
        }
}

TEST (MatMul, LeadingDimensionsPickTheElements)
{
    // Operands inside larger matrices: A is 5 x 3 in a 7-row array, B 3 x 4 in a 6-row one, C 5 x 4 in an 8-row one;
    // the rows between must stay as they were. The unrolled shape (4, 4) takes this road too when not packed.
    for (const auto& shape : { Shape { 5, 3 }, Shape { 4, 4 }, Shape { 18, 2 } })
    {
        SCOPED_TRACE (testing::Message() << "M " << shape.M << " K " << shape.K);
        const std::size_t N = 4, lda = shape.M + 2, ldb = shape.K + 3, ldc = shape.M + 3;
        const auto A = makeNoise (lda * shape.K, 4);
        const auto B = makeNoise (ldb * N, 5);
        const auto start = makeNoise (ldc * N, 6);
        auto C = start;

        matMul (shape.M, N, shape.K, A.data(), lda, B.data(), ldb, 1.0f, C.data(), ldc);

        for (std::size_t n = 0; n < N; ++n)
            for (std::size_t m = 0; m < ldc; ++m)
            {
                double expected = start[m + n * ldc];

                for (std::size_t k = 0; m < shape.M && k < shape.K; ++k)
                    expected += double (A[m + k * lda]) * double (B[k + n * ldb]);

                ASSERT_NEAR (C[m + n * ldc], expected, 1e-5) << "row " << m << " column " << n;
            }
    }
}

TEST (MatMul, AllocatesNothingAndTakesNoLock)
{
    const auto A = makeNoise (37 * 20, 1);
    const auto B = makeNoise (20 * 512, 2);
    std::vector<float> C (37 * 512);

    kestrune::test::AllocationCounter counter;
    kestrune::test::MutexLockCounter locks;

    for (const auto& shape : shapes)
        matMul (shape.M, 512, shape.K, A.data(), shape.M, B.data(), shape.K, 1.0f, C.data(), shape.M);

    fastTanh (C.data(), C.size());
    EXPECT_EQ (counter.total(), 0u);
    EXPECT_EQ (locks.locks(), 0u);
}

TEST (MatMul, TheLockCounterSeesLocksInsideSharedLibraries)
{
    // The witness that makes the zeros above mean something: a lock taken inside a shared library is counted. No
    // product of ours goes through OpenBLAS because some of its builds take mutexes on every cblas_sgemm call.
    kestrune::test::MutexLockCounter locks;
    kestrune::test::lockInsideSharedLibrary();
    EXPECT_EQ (locks.locks(), 1u);
}

//==============================================================================
TEST (Accelerate, VsmulScalesWithStridesAndInPlace)
{
    const std::vector<float> source { 1, 2, 3, 4, 5, 6, 7, 8 };
    const float scale = -0.5f;

    std::vector<float> inPlace = source;
    vDSP_vsmul (inPlace.data(), 1, &scale, inPlace.data(), 1, inPlace.size());

    for (std::size_t n = 0; n < source.size(); ++n)
        EXPECT_EQ (inPlace[n], source[n] * scale);

    // Every second source element into consecutive destination elements.
    std::vector<float> strided (4, 0.0f);
    vDSP_vsmul (source.data(), 2, &scale, strided.data(), 1, 4);
    EXPECT_EQ (strided, (std::vector<float> { -0.5f, -1.5f, -2.5f, -3.5f }));

    vDSP_vsmul (source.data(), 1, &scale, strided.data(), 1, 0);
    EXPECT_EQ (strided[0], -0.5f);
}

TEST (Accelerate, SgemmLoadsOpenBlasAndMatchesThePlainLoopsInEveryLayout)
{
    // Small whole numbers: every sum is exact, so OpenBLAS and the plain loops agree bit for bit whatever their
    // order of additions. Leading dimensions of 7 leave elements outside each operand that must not be read or
    // written; beta 0 must not read C (which holds NaN there).
    constexpr int M = 3, N = 4, K = 5, ld = 7;
    std::vector<float> A (ld * ld), B (ld * ld);
    for (int i = 0; i < ld * ld; ++i)
    {
        A[(std::size_t) i] = (float) (i % 7 - 3);
        B[(std::size_t) i] = (float) (i % 5 - 2);
    }

    for (const auto order : { CblasRowMajor, CblasColMajor })
        for (const auto transA : { CblasNoTrans, CblasTrans })
            for (const auto transB : { CblasNoTrans, CblasTrans })
                for (const auto beta : { 0.0f, 0.5f })
                {
                    const auto start = beta == 0.0f ? std::numeric_limits<float>::quiet_NaN() : 2.0f;
                    std::vector<float> ours (ld * ld, start), plain (ld * ld, start);
                    cblas_sgemm (order, transA, transB, M, N, K, 2.0f, A.data(), ld, B.data(), ld, beta, ours.data(),
                                 ld);
                    kestrune::platform::plainSgemm (order, transA, transB, M, N, K, 2.0f, A.data(), ld, B.data(), ld,
                                                    beta, plain.data(), ld);

                    for (int i = 0; i < ld * ld; ++i)
                        EXPECT_EQ (std::bit_cast<std::uint32_t> (ours[(std::size_t) i]),
                                   std::bit_cast<std::uint32_t> (plain[(std::size_t) i]))
                            << order << " " << transA << " " << transB << " " << beta << " at " << i;
                }

    EXPECT_TRUE (kestrune::platform::blasLoaded());
}
} // namespace
