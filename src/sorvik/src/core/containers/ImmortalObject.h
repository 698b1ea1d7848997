#pragma once

#include <new>
#include <utility>

namespace Sorvik
{
/**
    An object built in static storage and never destroyed, for what threads may still use while the static
    objects are torn down at exit. Unlike one made with new, its storage goes with the code when a shared object
    holding it is unloaded, so it leaves no heap block behind (what it allocates itself is its own to give back).
    Meant as a function-local static, built on first use:

        static ImmortalObject<Cache> cache;
        return *cache;
*/
template <typename T>
class ImmortalObject
{
public:
    template <typename... Args>
    explicit ImmortalObject (Args&&... args)
    {
        ::new (static_cast<void*> (storage)) T (std::forward<Args> (args)...);
    }

    // Trivial on purpose: the object's destructor never runs, and nothing is registered to run at exit.
    ~ImmortalObject() = default;

    ImmortalObject (const ImmortalObject&) = delete;
    ImmortalObject& operator= (const ImmortalObject&) = delete;

    T& operator*() noexcept
    {
        return *std::launder (reinterpret_cast<T*> (storage));
    }

private:
    alignas (T) unsigned char storage[sizeof (T)];
};
} // namespace Sorvik
