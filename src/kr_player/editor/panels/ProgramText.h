#pragma once

#include <string>

namespace Sorvik::juce_ext
{
class AudioApplication;
}

/** The current program's attribute as text; empty when the program lacks it or holds another type there. */
std::string readProgramText (const Sorvik::juce_ext::AudioApplication& application, const std::string& key);
