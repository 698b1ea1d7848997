#pragma once

namespace Sorvik
{
/** Mix-in for classes that own resources and must never be duplicated by accident. */
class Uncopyable
{
protected:
    Uncopyable() = default;
    ~Uncopyable() = default;

public:
    Uncopyable (const Uncopyable&) = delete;
    Uncopyable& operator= (const Uncopyable&) = delete;
};
} // namespace Sorvik
