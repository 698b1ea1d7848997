#pragma once

#include <juce_core/juce_core.h>

#include <memory>

namespace Sorvik
{
/**
    One process-wide object shared by every module alive that needs it, built on first use and released with
    its last holder; the next use after that builds it again.

    The spin lock is held from the look at the weak reference until a new object is stored, so modules built
    at the same time on different threads build the object at most once. A factory that throws stores
    nothing and leaves the lock free.
*/
template <typename T>
class SharedResource
{
public:
    template <typename Factory>
    std::shared_ptr<T> acquire (Factory&& makeResource)
    {
        const juce::SpinLock::ScopedLockType lock (spinLock);

        if (auto existing = weak.lock(); existing != nullptr && raw != nullptr)
            return existing;

        std::shared_ptr<T> created (makeResource());
        raw = created.get();
        weak = created;
        return created;
    }

    /** The live object, or null; for tests and diagnostics. */
    std::shared_ptr<T> peek()
    {
        const juce::SpinLock::ScopedLockType lock (spinLock);
        return weak.lock();
    }

private:
    juce::SpinLock spinLock;
    std::weak_ptr<T> weak;
    T* raw = nullptr;
};
} // namespace Sorvik
