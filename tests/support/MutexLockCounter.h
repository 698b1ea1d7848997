#pragma once

#include <cstddef>

namespace kestrune::test
{
/**
    Counts the mutex locks (pthread_mutex_lock and pthread_mutex_trylock, and so every std::mutex and
    std::recursive_mutex) taken by the calling thread while an instance is alive. Used to prove that processing
    calls take no lock, not even an uncontended one. The counting comes from the pthread functions being
    interposed in the test executable that links MutexLockCounter.cpp, so it sees locks taken inside shared
    libraries too.
*/
class MutexLockCounter
{
public:
    MutexLockCounter();
    ~MutexLockCounter();

    MutexLockCounter (const MutexLockCounter&) = delete;
    MutexLockCounter& operator= (const MutexLockCounter&) = delete;

    std::size_t locks() const noexcept;

private:
    std::size_t locksAtStart;
    bool wasCounting;
};
} // namespace kestrune::test
