/*
 * Tests how an application descriptor turns a version number or version text into its derived
 * texts and title, and which fields take part in equality. VersionTexts bundles the number with
 * the four texts that depend on it, so textsOf and expectTexts can compare a whole state at once.
 * That is also how the parsing test shows that a refused text leaves the earlier state intact. The
 * number is a weighted sum of up to four parts: 1000, 100, 10 and 1 times the parts in order.
 */
#include "core/application/ApplicationDescriptor.h"
#include "core/application/AudioApplicationDescriptor.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace
{
using Sorvik::ApplicationDescriptor;

/** Exposes the two fields that have no getter and are read only by derived descriptors. */
struct Inspectable : ApplicationDescriptor
{
    const std::string& dated() const
    {
        return datedVersionText;
    }
    const std::string& arch() const
    {
        return architecture;
    }
};

// The version number and the texts that setVersion derives from it. Versions 3305 and 3300 share
// the same short text, "3.3.0"; the full text adds the fourth part.
struct VersionTexts
{
    int version;
    std::string versionText;
    std::string fullVersionText;
    std::string datedVersionText;
    std::string fullTitle;
};

VersionTexts textsOf (const Inspectable& d)
{
    return { d.getVersion(), d.getVersionText (false), d.getVersionText (true), d.dated(), d.getFullTitle() };
}

// Compares field by field so that a failure names the text that differs.
void expectTexts (const VersionTexts& actual, const VersionTexts& expected)
{
    EXPECT_EQ (actual.version, expected.version);
    EXPECT_EQ (actual.versionText, expected.versionText);
    EXPECT_EQ (actual.fullVersionText, expected.fullVersionText);
    EXPECT_EQ (actual.datedVersionText, expected.datedVersionText);
    EXPECT_EQ (actual.fullTitle, expected.fullTitle);
}

TEST (ApplicationDescriptor, FreshDescriptor)
{
    const Inspectable d;

    // Before any setter runs the title has no architecture and the dated text ends in 2022.01; the
    // rows of the next test show both change once setVersion is called.
    expectTexts (textsOf (d), { 100, "0.1.0", "0.1.0.0", "0.1.0 2022.01", "My Application v0.1.0" });
    EXPECT_EQ (d.getIdentifier(), 0);
    EXPECT_EQ (d.getProgramVersion(), 0);
    EXPECT_EQ (d.getProgramVersionText(), "");
    EXPECT_EQ (d.getParameterCount(), 0);
    EXPECT_EQ (d.getName(), "My Application");
    EXPECT_EQ (d.getDisplayName(), "My Application");
    EXPECT_EQ (d.getDescription(), "My Application Description");
    EXPECT_EQ (d.getCompanyName(), "My Company");
    EXPECT_EQ (d.getExtraText1(), "");
    EXPECT_EQ (d.getExtraText2(), "0");
    EXPECT_EQ (d.getExtraText3(), "0.0.0");
    EXPECT_EQ (d.arch(), "x86_64");
}

TEST (ApplicationDescriptor, VersionNumberDerivesTheTexts)
{
    // The last digit is the fourth part and everything above the hundreds is the first, so 12345
    // reads as 12.3.4.5. The row with 100 repeats the initial number and still expects the new
    // date and title, so setVersion must derive the texts even when the number stays the same.
    const VersionTexts cases[] = {
        { 3110, "3.1.1", "3.1.1.0", "3.1.1 2025.12", "My Application v3.1.1 x86_64" },
        { 100, "0.1.0", "0.1.0.0", "0.1.0 2025.12", "My Application v0.1.0 x86_64" },
        { 3305, "3.3.0", "3.3.0.5", "3.3.0 2025.12", "My Application v3.3.0 x86_64" },
        { 12345, "12.3.4", "12.3.4.5", "12.3.4 2025.12", "My Application v12.3.4 x86_64" },
        { 0, "0.0.0", "0.0.0.0", "0.0.0 2025.12", "My Application v0.0.0 x86_64" },
    };

    for (const auto& c : cases)
    {
        Inspectable d;
        d.setVersion (c.version);
        expectTexts (textsOf (d), c);
    }
}

TEST (ApplicationDescriptor, NameAndDisplayName)
{
    Inspectable d;
    d.setVersion (3110);
    d.setName ("Kestrune");
    // The title is rebuilt from the name, not from the display name, which follows the name until
    // it is set.
    EXPECT_EQ (d.getFullTitle(), "Kestrune v3.1.1 x86_64");
    EXPECT_EQ (d.getDisplayName(), "Kestrune");

    d.setDisplayName ("Kestrune Banks");
    EXPECT_EQ (d.getDisplayName(), "Kestrune Banks");
    EXPECT_EQ (d.getName(), "Kestrune");
    EXPECT_EQ (d.getFullTitle(), "Kestrune v3.1.1 x86_64");

    // An empty display name means "use the name" again.
    d.setDisplayName ("");
    EXPECT_EQ (d.getDisplayName(), "Kestrune");

    // A new name keeps the version the title was derived with.
    Inspectable fresh;
    fresh.setName ("Other");
    // Unlike the initial title, one rebuilt by setName carries the architecture, even though no
    // version was set.
    EXPECT_EQ (fresh.getFullTitle(), "Other v0.1.0 x86_64");
}

TEST (ApplicationDescriptor, VersionTextParsing)
{
    struct Case
    {
        const char* text;
        int version; // 0: refused
        // nullptr when the text is accepted, "invalid" for std::invalid_argument; any other text
        // is checked as std::out_of_range.
        const char* error;
    };

    // Each part is read the way std::stoi reads a number: leading blanks and a sign are accepted
    // and trailing characters ignored, but a part without digits is refused. Parts are not limited
    // to one digit, so "1.12.0" gives 1000 + 12·100 = 2200, the same number as "2.2.0". In the
    // last row 2147484·1000 exceeds the largest int, 2147483647.
    const Case cases[] = {
        { "3.1.1", 3110, nullptr },      { "3.1", 3100, nullptr },
        { "3", 3000, nullptr },          { "1.2.3.4", 1234, nullptr },
        { "1.2.3.4.5", 1234, nullptr },  { "1.2.3.4.x", 1234, nullptr }, // parts after the fourth are not read at all
        { "1.12.0", 2200, nullptr },     { " 3.+1. 1", 3110, nullptr },
        { "3.1.1-beta", 3110, nullptr }, { "-1.0.0", -1000, nullptr },
        { "3.1.", 0, "invalid" },        { "", 0, "invalid" },
        { ".1", 0, "invalid" },          { "3..1", 0, "invalid" },
        { "v3.1.1", 0, "invalid" },      { "99999999999.0", 0, "range" },
        { "2147484", 0, "range" }, // each part fits an int, the weighted sum does not
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.text);
        Inspectable d;
        // Known values that differ from what the rows give, so the checks after a refusal can tell
        // whether anything was overwritten.
        d.setVersion (3305);
        d.setProgramVersion ("2.0.0");

        if (c.error == nullptr)
        {
            d.setVersionText (c.text);
            EXPECT_EQ (d.getVersion(), c.version);

            d.setProgramVersion (c.text);
            EXPECT_EQ (d.getProgramVersion(), c.version);
            // The program version text is kept exactly as given, blanks and suffixes included, and
            // is not rebuilt from the number.
            EXPECT_EQ (d.getProgramVersionText(), c.text);
            continue;
        }

        if (std::string (c.error) == "invalid")
        {
            EXPECT_THROW (d.setVersionText (c.text), std::invalid_argument);
            EXPECT_THROW (d.setProgramVersion (c.text), std::invalid_argument);
        }
        else
        {
            EXPECT_THROW (d.setVersionText (c.text), std::out_of_range);
            EXPECT_THROW (d.setProgramVersion (c.text), std::out_of_range);
        }

        // Both setters must finish parsing before they store anything, so after an exception the
        // number and all the texts still belong together.
        expectTexts (textsOf (d), { 3305, "3.3.0", "3.3.0.5", "3.3.0 2025.12", "My Application v3.3.0 x86_64" });
        EXPECT_EQ (d.getProgramVersion(), 2000);
        EXPECT_EQ (d.getProgramVersionText(), "2.0.0");
    }
}

// Setting the version by text must go through the virtual setVersion, so that a derived class
// overriding it sees text changes too. The program version must not.
TEST (ApplicationDescriptor, VersionTextGoesThroughSetVersion)
{
    struct Counting : ApplicationDescriptor
    {
        void setVersion (int v) override
        {
            received = v;
            // Without this call the texts would not be derived and getVersionText below would
            // still give the initial version.
            ApplicationDescriptor::setVersion (v);
        }
        int received = -1;
    };

    Counting d;
    d.setVersionText ("3.1.1");
    EXPECT_EQ (d.received, 3110);
    EXPECT_EQ (d.getVersionText (false), "3.1.1");

    d.setProgramVersion ("3.3.0");
    // Still the value from setVersionText: the program version is stored without calling
    // setVersion.
    EXPECT_EQ (d.received, 3110);
    EXPECT_EQ (d.getVersion(), 3110);
}

TEST (ApplicationDescriptor, EqualityIsIdentifierAndName)
{
    struct Case
    {
        int identifier;
        const char* name;
        int version;
        bool equal;
    };

    // Compared with a descriptor of identifier 7, name "Kestrune", version 3110.
    const Case cases[] = {
        { 7, "Kestrune", 3110, true },  { 7, "Kestrune", 100, true },   { 7, "Other", 3110, false },
        { 8, "Kestrune", 3110, false }, { 7, "kestrune", 3110, false },
    };

    // The rows vary one field at a time; the comparison of names is case-sensitive and the version
    // does not count.
    ApplicationDescriptor reference;
    reference.setIdentifier (7);
    reference.setName ("Kestrune");
    reference.setVersion (3110);

    for (const auto& c : cases)
    {
        ApplicationDescriptor other;
        other.setIdentifier (c.identifier);
        other.setName (c.name);
        other.setVersion (c.version);
        // Differs from the reference in every row, so the rows expected to be equal would fail if
        // the display name took part.
        other.setDisplayName ("shown differently");
        EXPECT_EQ (reference == other, c.equal) << c.identifier << " " << c.name << " " << c.version;
        EXPECT_EQ (other == reference, c.equal) << c.identifier << " " << c.name << " " << c.version;
    }
}

TEST (ApplicationDescriptor, PlainFieldsAreStoredAsGiven)
{
    ApplicationDescriptor d;
    d.setIdentifier (0x4B52434E);
    d.setParameterCount (229);
    d.setDescription ("Mixing hub");
    d.setCompanyName ("Orvanta");
    d.setWebsite ("https://orvanta.example");
    d.setEmail ("support@orvanta.example");
    d.setExtraText1 ("one");
    d.setExtraText2 ("two");
    d.setExtraText3 ("three");

    EXPECT_EQ (d.getIdentifier(), 0x4B52434E);
    EXPECT_EQ (d.getParameterCount(), 229);
    EXPECT_EQ (d.getDescription(), "Mixing hub");
    EXPECT_EQ (d.getCompanyName(), "Orvanta");
    EXPECT_EQ (d.getWebsite(), "https://orvanta.example");
    EXPECT_EQ (d.getEmail(), "support@orvanta.example");
    EXPECT_EQ (d.getExtraText1(), "one");
    EXPECT_EQ (d.getExtraText2(), "two");
    EXPECT_EQ (d.getExtraText3(), "three");
    // None of the setters above rebuilds the title, which keeps its initial form without the
    // architecture.
    EXPECT_EQ (d.getFullTitle(), "My Application v0.1.0");
}

TEST (AudioApplicationDescriptor, ChannelCounts)
{
    Sorvik::AudioApplicationDescriptor d;
    EXPECT_EQ (d.getNumInputChannels(), 2);
    EXPECT_EQ (d.getNumOutputChannels(), 2);

    // Two different values, so setters that wrote to the same field would be caught.
    d.setNumInputChannels (1);
    d.setNumOutputChannels (6);
    EXPECT_EQ (d.getNumInputChannels(), 1);
    EXPECT_EQ (d.getNumOutputChannels(), 6);
}
} // namespace
