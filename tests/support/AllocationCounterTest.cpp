/*
 * Exercises the heap and lock counters against a small summing processor whose path can carry one
 * extra operation. A clean run must count nothing, while each entry of a table of aligned
 * allocation forms must count one allocation and one deallocation, and a slipped lock must count
 * once. A further test checks the blocks and error codes of the interposed aligned functions
 * themselves. Setup comes before a counter is constructed, since everything the thread does during
 * its lifetime is counted.
 */
#include "AllocationCounter.h"
#include "MutexLockCounter.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <malloc.h>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace
{
using kestrune::test::AllocationCounter;
using kestrune::test::MutexLockCounter;

// A processing call that is meant to be allocation free, with one heap operation slipped into its path on
// purpose: the counters must see it whatever form it takes.
struct SlippingProcessor
{
    std::function<void()> slip;
    // Allocated at construction, so a processor must exist before the counter starts. The sum is
    // 64 * 0.5 = 32.
    std::vector<float> buffer = std::vector<float> (64, 0.5f);

    float process()
    {
        float sum = 0.0f;
        for (const float sample : buffer)
            sum += sample;
        // Calling an empty std::function throws, so the clean path skips it.
        if (slip)
            slip();
        return sum;
    }
};

struct AlignedSlip
{
    const char* name;
    std::function<void()> slip;
};

// Opaque to the optimiser, so that no allocation below is elided as unused.
void* volatile sink = nullptr;

const std::vector<AlignedSlip>& alignedSlips()
{
    static const std::vector<AlignedSlip> slips {
        { "aligned_alloc",
          []
          {
              sink = aligned_alloc (64, 256);
              std::free (sink);
          } },
        { "posix_memalign",
          []
          {
              void* block = nullptr;
              // ASSERT_EQ returns from the lambda alone, which is allowed because the lambda
              // returns void.
              ASSERT_EQ (posix_memalign (&block, 64, 256), 0);
              sink = block;
              std::free (block);
          } },
        { "memalign",
          []
          {
              sink = memalign (32, 256);
              std::free (sink);
          } },
        { "aligned operator new",
          []
          {
              sink = ::operator new (256, std::align_val_t { 64 });
              ::operator delete (sink, std::align_val_t { 64 });
          } },
        { "aligned operator new[]",
          []
          {
              sink = ::operator new[](256, std::align_val_t { 64 });
              ::operator delete[](sink, std::align_val_t { 64 });
          } },
        { "over-aligned new expression",
          []
          {
              // An alignment of 64 exceeds the default of operator new, so make_unique goes
              // through the aligned overload; the block is freed when the lambda ends.
              struct alignas (64) Block
              {
                  float samples[16];
              };
              auto block = std::make_unique<Block>();
              sink = block.get();
          } },
    };
    return slips;
}
} // namespace

// The sanitizers own malloc and the pthread functions in their builds, where the counters step aside and count
// nothing.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define KESTRUNE_COUNTERS_STEP_ASIDE 1
#endif
#endif

#if ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(KESTRUNE_COUNTERS_STEP_ASIDE)
TEST (AllocationCounter, SeesNothingInAnAllocationFreeProcessingPath)
{
    SlippingProcessor processor;
    const AllocationCounter counter;
    EXPECT_FLOAT_EQ (processor.process(), 32.0f);
    EXPECT_EQ (counter.total(), 0u);
}

TEST (AllocationCounter, CatchesEveryAlignedAllocationSlippedIntoAProcessingPath)
{
    // The table is built here, before any counter exists, so its own allocations stay out of the
    // counts.
    for (const auto& slip : alignedSlips())
    {
        SCOPED_TRACE (slip.name);
        SlippingProcessor processor;
        // Copying a std::function may allocate, so it happens before counting starts.
        processor.slip = slip.slip;
        std::size_t allocations = 0;
        std::size_t deallocations = 0;
        {
            // The counts are copied out and the counter ends with this scope, before the
            // expectations run.
            const AllocationCounter counter;
            processor.process();
            allocations = counter.allocations();
            deallocations = counter.deallocations();
        }
        EXPECT_EQ (allocations, 1u);
        EXPECT_EQ (deallocations, 1u);
    }
}

TEST (AllocationCounter, AlignedFormsReturnAlignedBlocksAndRefuseBadAlignments)
{
    void* block = aligned_alloc (128, 512);
    ASSERT_NE (block, nullptr);
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (block) % 128, 0u);
    std::free (block);

    block = nullptr;
    // 3 is not a power of two, so the call returns EINVAL before it writes the result and block
    // stays null.
    EXPECT_EQ (posix_memalign (&block, 3, 64), EINVAL);
    EXPECT_EQ (block, nullptr);
    EXPECT_EQ (posix_memalign (&block, 4096, 64), 0);
    EXPECT_EQ (reinterpret_cast<std::uintptr_t> (block) % 4096, 0u);
    std::free (block);
}

TEST (MutexLockCounter, CatchesALockSlippedIntoAProcessingPath)
{
    std::mutex mutex;
    SlippingProcessor processor;
    // Only the lock is counted, not the unlock, hence the expected 1.
    processor.slip = [&mutex] { const std::lock_guard lock (mutex); };
    const MutexLockCounter counter;
    processor.process();
    EXPECT_EQ (counter.locks(), 1u);
}
#endif
