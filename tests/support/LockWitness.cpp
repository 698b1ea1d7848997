/*
 * Makes one pthread_mutex_lock call per invocation, on a statically initialised mutex needing no
 * setup.
 */
#include "LockWitness.h"

#include <pthread.h>

namespace
{
pthread_mutex_t witnessMutex = PTHREAD_MUTEX_INITIALIZER;
}

namespace kestrune::test
{
void lockInsideSharedLibrary()
{
    pthread_mutex_lock (&witnessMutex);
    pthread_mutex_unlock (&witnessMutex);
}
} // namespace kestrune::test
