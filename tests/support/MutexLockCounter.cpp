#include "MutexLockCounter.h"

#include <pthread.h>

// glibc's own entry points under their exported aliases (x86-64 symbol version), which the interposed functions below
// forward to. Binding them by version keeps the forwarding free of dlsym, which may allocate or lock on its first
// call.
extern "C"
{
    int kestruneRealMutexLock (pthread_mutex_t*);
    int kestruneRealMutexTrylock (pthread_mutex_t*);
}

__asm__(".symver kestruneRealMutexLock, __pthread_mutex_lock@GLIBC_2.2.5");
__asm__(".symver kestruneRealMutexTrylock, __pthread_mutex_trylock@GLIBC_2.2.5");

namespace
{
// Plain thread-locals of the executable itself live in static TLS, so reading them never allocates or locks.
thread_local bool counting = false;
thread_local std::size_t lockCount = 0;

void countLock() noexcept
{
    if (counting)
        ++lockCount;
}
} // namespace

// ThreadSanitizer and AddressSanitizer intercept the pthread functions themselves (glibc's entry points above then
// lead into an interceptor that is not ready while shared libraries initialise) and cannot run with a second
// interposer, so their builds count nothing; the race and memory checks are what those builds are for. Clang tells
// of them only through __has_feature.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer) || __has_feature(address_sanitizer)
#define KESTRUNE_SANITIZER_OWNS_PTHREAD 1
#endif
#endif

#if ! defined(__SANITIZE_THREAD__) && ! defined(__SANITIZE_ADDRESS__) && ! defined(KESTRUNE_SANITIZER_OWNS_PTHREAD)
extern "C"
{
    int pthread_mutex_lock (pthread_mutex_t* mutex)
    {
        countLock();
        return kestruneRealMutexLock (mutex);
    }

    int pthread_mutex_trylock (pthread_mutex_t* mutex)
    {
        countLock();
        return kestruneRealMutexTrylock (mutex);
    }
}
#endif

namespace kestrune::test
{
MutexLockCounter::MutexLockCounter()
    : locksAtStart (lockCount)
    , wasCounting (counting)
{
    counting = true;
}

MutexLockCounter::~MutexLockCounter()
{
    counting = wasCounting;
}

std::size_t MutexLockCounter::locks() const noexcept
{
    return lockCount - locksAtStart;
}
} // namespace kestrune::test
