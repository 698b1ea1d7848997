#pragma once

#include "Uncopyable.h"

namespace Sorvik
{
/** Second base of a class that exists once per process (its own getInstance() makes and keeps the one object):
    such a class cannot be copied. It holds no data. */
template <class T>
class Singleton : private Uncopyable
{
protected:
    Singleton() = default;
    ~Singleton() = default;
};
} // namespace Sorvik
