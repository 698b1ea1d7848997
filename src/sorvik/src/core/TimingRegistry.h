#pragma once

#include "PerformanceStats.h"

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

    struct Entry
    {
        std::string key;
        const PerformanceStats* stats;
    };

    TimingRegistry() = delete;

    /** The calling thread's record for this label, created on first use with `start` = now(). */
    static PerformanceStats& findThreadEntry (std::string_view label);

    /** The steady clock, or the clock a test has put in its place. */
    static TimePoint now() noexcept;

    /** Replaces the clock behind now(); nullptr restores the steady clock. */
    static void setClock (ClockFunction clock) noexcept;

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
