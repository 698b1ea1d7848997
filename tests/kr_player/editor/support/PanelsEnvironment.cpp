// JUCE's GUI and the build's pictures, once for the whole panel suite.

#include "EditorFixture.h"

namespace
{
const auto* const environment = ::testing::AddGlobalTestEnvironment (new kestrune::test::EditorEnvironment);
} // namespace
