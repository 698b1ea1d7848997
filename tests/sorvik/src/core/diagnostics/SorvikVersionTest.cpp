#include "core/diagnostics/SorvikVersion.h"

#include <gtest/gtest.h>

#include <string_view>

// The framework ships inside the plug-in and reports the same release.
TEST (SorvikVersion, MatchesTheProjectVersion)
{
    EXPECT_EQ (std::string_view (Sorvik::frameworkVersion()), std::string_view (KESTRUNE_PROJECT_VERSION));
}
