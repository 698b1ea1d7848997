/*
 * Supplies the version as a string literal, which callers never free.
 */
#include "SorvikVersion.h"

namespace Sorvik
{
const char* frameworkVersion() noexcept
{
    return "3.1.1";
}
} // namespace Sorvik
