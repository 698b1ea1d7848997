#pragma once

#include <string>

namespace Sorvik
{
/**
    The identity card of an application: its four-character identifier, names, maker, versions and the
    number of parameter slots of its programs.

    Filled once while its owner is built and read-only afterwards, so readers on any thread need no lock.
    The version texts and the full title are derived: only the setters that derive them write them.
*/
class ApplicationDescriptor
{
public:
    ApplicationDescriptor() = default;
    virtual ~ApplicationDescriptor() = default;

    ApplicationDescriptor (const ApplicationDescriptor&) = delete;
    ApplicationDescriptor& operator= (const ApplicationDescriptor&) = delete;

    /** Same application: identifier and name equal; versions and texts are not compared. */
    virtual bool operator== (const ApplicationDescriptor& other) const;

    virtual int getIdentifier() const;
    virtual int getVersion() const;
    virtual int getProgramVersion() const;
    virtual std::string getProgramVersionText() const;
    virtual int getParameterCount() const;
    virtual const std::string& getName() const;

    /** The name bank files are accepted under: the display name, or the name while that is empty. */
    virtual const std::string& getDisplayName() const;
    virtual const std::string& getDescription() const;
    virtual const std::string& getCompanyName() const;
    virtual const std::string& getWebsite() const;
    virtual const std::string& getEmail() const;
    virtual const std::string& getFullTitle() const;
    virtual const std::string& getVersionText (bool withBuild) const;
    virtual const std::string& getExtraText1() const;
    virtual const std::string& getExtraText2() const;
    virtual const std::string& getExtraText3() const;

    virtual void setIdentifier (int newIdentifier);

    /** major × 1000 + minor × 100 + patch × 10 + build; re-derives the version texts and the full title. */
    virtual void setVersion (int newVersion);
    virtual void setParameterCount (int newParameterCount);
    virtual void setName (const std::string& newName);
    virtual void setDisplayName (const std::string& newDisplayName);
    virtual void setDescription (const std::string& newDescription);
    virtual void setCompanyName (const std::string& newCompanyName);
    virtual void setWebsite (const std::string& newWebsite);
    virtual void setEmail (const std::string& newEmail);
    virtual void setExtraText1 (const std::string& text);
    virtual void setExtraText2 (const std::string& text);
    virtual void setExtraText3 (const std::string& text);

    /** Parses a text such as 3.1.1 (each part weighted 1000, 100, 10, 1; parts after the fourth ignored).
        Throws std::invalid_argument for a part without a leading digit, including the empty part of an
        empty text or a final full stop, and std::out_of_range for a part or a sum beyond an int; the
        descriptor is then unchanged. */
    virtual void setVersionText (const std::string& text);

    /** Parses the text as setVersionText does into the program version, and keeps the text itself. */
    virtual void setProgramVersion (const std::string& text);

protected:
    int identifier = 0;
    int version = 100;
    int programVersion = 0;
    std::string programVersionText;
    int parameterCount = 0;
    std::string name = "My Application";
    std::string displayName;
    std::string description = "My Application Description";
    std::string companyName = "My Company";
    std::string website = "https://www.example.com";
    std::string email = "info@example.com";

    // What a fresh descriptor shows; these texts follow the version and the name only once those are set.
    std::string versionText = "0.1.0";
    std::string fullVersionText = "0.1.0.0";
    std::string datedVersionText = "0.1.0 2022.01";
    std::string fullTitle = "My Application v0.1.0";
    std::string extraText1;
    std::string architecture = "x86_64";
    std::string extraText2 = "0";
    std::string extraText3 = "0.0.0";

private:
    void deriveFullTitle();
};
} // namespace Sorvik
