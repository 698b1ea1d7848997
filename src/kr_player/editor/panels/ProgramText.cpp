/*
 * Reads an attribute of the application's current program; a std::out_of_range from the lookup and
 * a value that is no string both end as empty text, so a caller cannot tell them from a stored
 * empty string.
 */
#include "ProgramText.h"

#include "extensions/juce/AudioApplication.h"

#include <stdexcept>

std::string readProgramText (const Sorvik::juce_ext::AudioApplication& application, const std::string& key)
{
    try
    {
        const auto& value = application.getProgramAttribute (key);
        return value.is_string() ? value.get<std::string>() : std::string();
    }
    catch (const std::out_of_range&)
    {
        return {};
    }
}
