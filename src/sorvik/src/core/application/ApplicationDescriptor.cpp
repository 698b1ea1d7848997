/*
 * Stores an application's identity and keeps the texts derived from it in step. A version text is
 * split at its full stops and weighted into one integer, from which setVersion writes the version
 * texts; deriveFullTitle then joins the name, the three-part version and the architecture. The
 * program version goes through the same parsing but has no part in the title.
 */
#include "ApplicationDescriptor.h"

#include <cstdint>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

namespace Sorvik
{
namespace
{
/** Split at every full stop, so a text with n full stops always gives n + 1 parts: an empty text or a
    final full stop leaves an empty part behind, which the conversion then refuses. */
std::vector<std::string> splitAtFullStops (const std::string& text)
{
    std::vector<std::string> parts;
    std::istringstream stream (text);

    // getline reports no empty part after a final separator: "3.1." yields only "3" and "1" here,
    // and an empty text yields nothing, so the check below adds the missing part.
    for (std::string part; std::getline (stream, part, '.');)
        parts.push_back (part);

    if (text.empty() || text.back() == '.')
        parts.emplace_back();

    return parts;
}

int parseVersionText (const std::string& text)
{
    static constexpr int weights[] = { 1000, 100, 10, 1 };
    const auto parts = splitAtFullStops (text);
    std::int64_t number = 0;

    // Missing parts count as zero and parts after the fourth are not converted: 3.1.1 gives 3000 +
    // 100 + 10 = 3110. stoi stops at the first character after the digits, so "1b" counts as 1.
    // Summing in 64 bits keeps the weighted products from overflowing before the range check.
    for (std::size_t i = 0; i < parts.size() && i < std::size (weights); ++i)
        number += static_cast<std::int64_t> (std::stoi (parts[i])) * weights[i];

    // A part within an int can still carry the weighted sum past one.
    if (number < std::numeric_limits<int>::min() || number > std::numeric_limits<int>::max())
        throw std::out_of_range ("version text out of range");

    return static_cast<int> (number);
}
} // namespace

bool ApplicationDescriptor::operator== (const ApplicationDescriptor& other) const
{
    return identifier == other.identifier && name == other.name;
}

int ApplicationDescriptor::getIdentifier() const
{
    return identifier;
}

int ApplicationDescriptor::getVersion() const
{
    return version;
}

int ApplicationDescriptor::getProgramVersion() const
{
    return programVersion;
}

std::string ApplicationDescriptor::getProgramVersionText() const
{
    return programVersionText;
}

int ApplicationDescriptor::getParameterCount() const
{
    return parameterCount;
}

const std::string& ApplicationDescriptor::getName() const
{
    return name;
}

const std::string& ApplicationDescriptor::getDisplayName() const
{
    return displayName.empty() ? name : displayName;
}

const std::string& ApplicationDescriptor::getDescription() const
{
    return description;
}

const std::string& ApplicationDescriptor::getCompanyName() const
{
    return companyName;
}

const std::string& ApplicationDescriptor::getWebsite() const
{
    return website;
}

const std::string& ApplicationDescriptor::getEmail() const
{
    return email;
}

const std::string& ApplicationDescriptor::getFullTitle() const
{
    return fullTitle;
}

const std::string& ApplicationDescriptor::getVersionText (bool withBuild) const
{
    return withBuild ? fullVersionText : versionText;
}

const std::string& ApplicationDescriptor::getExtraText1() const
{
    return extraText1;
}

const std::string& ApplicationDescriptor::getExtraText2() const
{
    return extraText2;
}

const std::string& ApplicationDescriptor::getExtraText3() const
{
    return extraText3;
}

//==============================================================================
void ApplicationDescriptor::setIdentifier (int newIdentifier)
{
    identifier = newIdentifier;
}

void ApplicationDescriptor::setVersion (int newVersion)
{
    version = newVersion;
    // Reads the decimal digits back: 3110 gives 3.1.1, with 0 as the build. Minor, patch and build
    // must each lie within 0 to 9 to survive the round trip; 1.12.0 is stored as 2200 and shown as
    // 2.2.0.
    versionText = std::to_string (newVersion / 1000) + "." + std::to_string ((newVersion % 1000) / 100) + "."
                  + std::to_string ((newVersion % 100) / 10);
    fullVersionText = versionText + "." + std::to_string (newVersion % 10);
    datedVersionText = versionText + " 2025.12";
    // Has to come after the version texts, since the title is built from versionText.
    deriveFullTitle();
}

void ApplicationDescriptor::setParameterCount (int newParameterCount)
{
    parameterCount = newParameterCount;
}

void ApplicationDescriptor::setName (const std::string& newName)
{
    name = newName;
    deriveFullTitle();
}

void ApplicationDescriptor::setDisplayName (const std::string& newDisplayName)
{
    displayName = newDisplayName;
}

void ApplicationDescriptor::setDescription (const std::string& newDescription)
{
    description = newDescription;
}

void ApplicationDescriptor::setCompanyName (const std::string& newCompanyName)
{
    companyName = newCompanyName;
}

void ApplicationDescriptor::setWebsite (const std::string& newWebsite)
{
    website = newWebsite;
}

void ApplicationDescriptor::setEmail (const std::string& newEmail)
{
    email = newEmail;
}

void ApplicationDescriptor::setExtraText1 (const std::string& text)
{
    extraText1 = text;
}

void ApplicationDescriptor::setExtraText2 (const std::string& text)
{
    extraText2 = text;
}

void ApplicationDescriptor::setExtraText3 (const std::string& text)
{
    extraText3 = text;
}

void ApplicationDescriptor::setVersionText (const std::string& text)
{
    // Parsing finishes before setVersion runs, so a text that throws changes nothing. The text
    // itself is not kept: 3.1 is shown as 3.1.0.
    setVersion (parseVersionText (text));
}

void ApplicationDescriptor::setProgramVersion (const std::string& text)
{
    // Parsed into a local first, so that a throw leaves the old text and the old number together.
    const int parsed = parseVersionText (text);
    programVersionText = text;
    programVersion = parsed;
}

//==============================================================================
void ApplicationDescriptor::deriveFullTitle()
{
    // Version 3110 with the default name gives "My Application v3.1.1 x86_64". A setter that
    // changes the name or the version has to call this, or the title goes stale.
    fullTitle = name + " v" + versionText + " " + architecture;
}
} // namespace Sorvik
