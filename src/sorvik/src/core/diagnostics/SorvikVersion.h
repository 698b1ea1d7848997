#pragma once

namespace Sorvik
{
/** The framework's release version, shared with the plug-in it ships in. */
const char* frameworkVersion() noexcept;
} // namespace Sorvik
