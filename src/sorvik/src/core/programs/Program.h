#pragma once

#include "OperationResult.h"
#include "ProgramInterface.h"
#include "core/parameters/ParametricComponent.h"

#include <atomic>
#include <memory>

namespace simdjson::dom
{
class element;
}

namespace Sorvik
{
/**
    A parametric component with a name and descriptive fields: one preset, one bank entry, the plug-in's
    saved state, or one of the two programs inside a programmable processor.

    Its JSON object is what presets, the plug-in state and the exchange store, so the writer's key order
    and number text are part of the file format.
*/
class Program : public ParametricComponent, public VexmoorPluginInterface::ProgramInterface
{
public:
    /** Receives what an older program stores under names the current layout no longer has. */
    class BackwardCompatibilityHandler
    {
    public:
        virtual ~BackwardCompatibilityHandler() = default;
        virtual void beginRead (Program& program) = 0;
        virtual void unknownParameter (Program& program, const Parameter& parameter) = 0;
        virtual void unknownMetadata (Program& program, const MetadataEntry& entry) = 0;
        virtual void endRead (Program& program) = 0;
    };

    /** A program of placeholder parameters "Parameter 0".. with value and default 0.5. */
    Program (const std::string& name, int parameterCount, int version);

    /** A copy of the prototype whose defaults are its current values. */
    Program (const std::string& name, const Program& prototype);

    Program (const Program& other);
    Program& operator= (const Program& other);
    ~Program() override = default;

    static std::unique_ptr<Program> cloneIntoBank (const std::string& bankName, int version, const Program& program);

    //==============================================================================
    using ParametricComponent::setValue;
    void setValue (int index, float normalisedValue) override;
    void setValue (const std::string& name, float normalisedValue) override;
    void setDefaultValue (int index, float normalisedValue) override;
    void setDefaultValue (const std::string& name, float normalisedValue) override;
    void setMetadataValue (const std::string& key, const nlohmann::json& value) override;
    void setMetadataDefault (const std::string& key, const nlohmann::json& value) override;
    void resetToDefaults (bool notify) override;
    void storeAsDefaults() override;

    std::string getUserId() const override
    {
        return userId;
    }
    void setUserId (const std::string& newUserId) override
    {
        userId = newUserId;
    }
    std::string getUserName() const override
    {
        return userName;
    }
    void setUserName (const std::string& newUserName) override
    {
        userName = newUserName;
    }
    std::string getIdFromVX() const override
    {
        return idFromVX;
    }
    void setIdFromVX (const std::string& newId) override
    {
        idFromVX = newId;
    }

    /** Takes the identity fields and every value whose name or key this program has, through the setters. */
    void copyValuesFrom (const Program& other);

    /** As copyValuesFrom, plus name, bank and version; the result counts as unmodified. */
    void loadFrom (const Program& other);

    //==============================================================================
    nlohmann::json toJson() const;

    /** Fills the program from a parsed document. Expected refusals come back in the result; a parameter
        entry that is not an object of numbers raises simdjson's INCORRECT_TYPE error. A stored value outside
        0..1 is clamped into it, and one beyond single precision takes the parameter's default. */
    OperationResult fromJson (const simdjson::dom::element& element, BackwardCompatibilityHandler* handler);

    static nlohmann::json jsonFromElement (const simdjson::dom::element& element);

    //==============================================================================
    const std::string& getName() const noexcept
    {
        return name;
    }
    void setName (const std::string& newName)
    {
        name = newName;
    }
    bool isModified() const noexcept
    {
        return modified;
    }
    void setModified (bool isNowModified) noexcept
    {
        modified = isNowModified;
    }
    const std::string& getBank() const noexcept
    {
        return bank;
    }
    void setBank (const std::string& newBank)
    {
        bank = newBank;
    }
    int getVersion() const noexcept
    {
        return version;
    }
    void setVersion (int newVersion) noexcept
    {
        version = newVersion;
    }
    bool isFavourited() const noexcept
    {
        return favourited;
    }
    void setFavourited (bool isFavourite) noexcept
    {
        favourited = isFavourite;
    }

private:
    void copyDescriptionFrom (const Program& other);
    void stampSignedInUser();

    std::string name;
    // Parameter changes reach a live program from the audio thread (host automation) while metadata changes come
    // from the message thread; both mark the program modified.
    std::atomic<bool> modified { false };
    std::string bank;
    int version = 0;
    std::string userId;
    std::string userName;
    std::string idFromVX;
    bool favourited = false;
};
} // namespace Sorvik
