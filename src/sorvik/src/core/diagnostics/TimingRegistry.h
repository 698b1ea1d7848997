#pragma once

#include "PerformanceStats.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace Sorvik
{
/**
    The process-wide registry of timing records: one `PerformanceStats` per label and thread, kept under the
    key label + "_t" + the thread's id as a standard stream writes it. Records are never removed and stay
    valid for the life of the process, or until releaseRecords().

    Timing a stage:
        findThreadEntry ("stage").start = TimingRegistry::now();
        runStage();
        findThreadEntry ("stage").recordElapsed (TimingRegistry::now());

    Audio threads use it: a thread's first lookup of a label takes the registry lock and builds the key, later
    lookups of that label are answered from the thread's own table without locking or allocating. A thread
    that uses more distinct labels than its table holds still gets the right records, through the locked path.
*/
class TimingRegistry
{
public:
    using TimePoint = PerformanceStats::TimePoint;
    using ClockFunction = TimePoint (*)() noexcept;

    /** How the CPU's time-stamp counter maps onto the steady clock: nanoseconds = originNanoseconds + (ticks -
        originTicks) * nanosecondsPerTick / 2^32, ticks before the origin counting back from it. */
    struct TickScale
    {
        std::uint64_t originTicks = 0;
        std::int64_t originNanoseconds = 0;
        std::uint64_t nanosecondsPerTick = 0;

        /** The scale through two readings of both clocks, the second the origin; a zero scale where the
            readings do not advance together. */
        static TickScale between (std::uint64_t firstTicks, std::int64_t firstNanoseconds, std::uint64_t secondTicks,
                                  std::int64_t secondNanoseconds) noexcept;

        /** The steady clock's nanoseconds at a reading of the counter, to the nearest. */
        std::int64_t nanosecondsAt (std::uint64_t ticks) const noexcept;
    };

    struct Entry
    {
        std::string key;
        const PerformanceStats* stats;
    };

    TimingRegistry() = delete;

    /** The calling thread's record for this label, created on first use with `start` = now(). */
    static PerformanceStats& findThreadEntry (std::string_view label);

    /** The steady clock's time, or the clock a test has put in its place. Where the CPU's time-stamp counter runs
        at one rate in every power state and the kernel keeps its own time by it, the counter is read and scaled
        (a third of the cost of asking the steady clock, and the chain reads the clock after every entry): the same
        nanoseconds from the same origin, scaled as measured against the steady clock when the process started, so
        durations agree to a ten-thousandth at worst, and the two drift apart by at most that share of the time since
        (and by what the kernel has slewed the steady clock since). */
    static TimePoint now() noexcept;

    /** Replaces the clock behind now(); nullptr restores the default one. */
    static void setClock (ClockFunction clock) noexcept;

    /** The scale the default clock reads the time-stamp counter with, or none (a zero scale) where it reads the
        steady clock itself. */
    static TickScale tickScale() noexcept;

    /** Every record with its key, in key order. Locks and allocates: not for the audio thread. */
    static std::vector<Entry> entries();

    /** Frees every record, for code about to be unloaded (the registry's own storage is static and goes with
        it, its records are on the heap and would not). Only once no thread holds or reads a record; a lookup
        afterwards, on any thread, starts afresh. */
    static void releaseRecords();
};

/** The calling thread's timing record for this label (see TimingRegistry). */
inline PerformanceStats& findThreadEntry (std::string_view label)
{
    return TimingRegistry::findThreadEntry (label);
}
} // namespace Sorvik
