#pragma once

#include "core/containers/OwnedPointersSet.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Sorvik
{
/**
    Named, normalised parameters and named JSON metadata.

    Values are stored normalised (0 to 1); the plain value a module works with is derived through the
    parameter's range and curve. By-name operations act on the first parameter with exactly that name.
    Metadata keys are unique and ordered byte-wise. There is no lock: the owner serialises every call.
*/
class ParametricComponent
{
public:
    struct Range
    {
        float min = 0.0f;
        float max = 1.0f;
        std::int32_t curve = 0;
        float skew = 0.0f;
        float centre = 0.0f;
        bool minIncluded = true;
        bool maxIncluded = true;
    };

    struct Flags
    {
        enum : std::uint64_t
        {
            NotStored = 2,
            Locked = 4
        };
    };

    struct ParameterSpec
    {
        Range range;
        std::int32_t labelCount = 1;
        std::int32_t decimals = 2;
        std::string unit;
        std::vector<std::string> labels;
        std::uint64_t flags = 0;
    };

    struct Parameter : ParameterSpec
    {
        Parameter (std::string parameterName, const ParameterSpec& spec, float defaultNormalisedValue)
            : ParameterSpec (spec)
            , name (std::move (parameterName))
            , value (defaultNormalisedValue)
            , defaultValue (defaultNormalisedValue)
        {
        }

        std::string name;
        float value;
        float defaultValue;
    };

    struct MetadataEntry
    {
        MetadataEntry (const std::string& key, const nlohmann::json& initialValue)
            : name (key)
            , value (initialValue)
            , defaultValue (initialValue)
        {
        }

        std::string name;
        nlohmann::json value;
        nlohmann::json defaultValue;
        std::uint64_t flags = 0;
    };

    using MetadataMap = std::map<std::string, MetadataEntry>;

    ParametricComponent() = default;
    virtual ~ParametricComponent() = default;

    ParametricComponent (const ParametricComponent&) = delete;
    ParametricComponent& operator= (const ParametricComponent&) = delete;

    //==============================================================================
    virtual void setValue (int index, float normalisedValue);
    virtual void setValue (const std::string& name, float normalisedValue);
    virtual void setDefaultValue (int index, float normalisedValue);
    virtual void setDefaultValue (const std::string& name, float normalisedValue);
    virtual void setRange (int index, const Range& range);
    virtual void setRange (const std::string& name, const Range& range);
    virtual void setPlainValue (int index, float plainValue);
    virtual void setPlainValue (const std::string& name, float plainValue);
    virtual void addFlags (int index, std::uint64_t bits);
    virtual void addFlags (const std::string& name, std::uint64_t bits);
    virtual void setMetadataValue (const std::string& key, const nlohmann::json& value);
    virtual void setMetadataDefault (const std::string& key, const nlohmann::json& value);
    virtual void addMetadataFlags (const std::string& key, std::uint64_t bits);

    /** Every value becomes its default. With notify, every value is then announced once through the
        virtual setters (parameters first, then metadata), so a derived class sees each of them. */
    virtual void resetToDefaults (bool notify);
    virtual void storeAsDefaults();

    //==============================================================================
    int indexOf (const std::string& name) const;

    /** Throws std::out_of_range for a key the map does not hold. */
    MetadataEntry& findMetadata (const std::string& key);
    const MetadataEntry& findMetadata (const std::string& key) const;

    /** Replaces the parameter at an existing index; an index outside the list changes nothing. */
    void addParameter (int index, const std::string& name, const Range& range, float defaultValue);
    void addParameter (int index, const std::string& name, const ParameterSpec& spec, float defaultValue);

    /** Adds an entry unless the key is already present. */
    void addMetadata (const std::string& key, const nlohmann::json& defaultValue);

    static ParameterSpec makeLabeledRange (const std::string& label0, const std::string& label1);

    /** Plain value of a normalised value, and the normalised value of a plain one (clamped to 0..1). */
    static float toPlainValue (const Range& range, float normalisedValue);
    static float toNormalisedValue (const Range& range, float plainValue);

    //==============================================================================
    int getNumParameters() const noexcept
    {
        return parameters.getCount();
    }
    Parameter* getParameter (int index) const noexcept
    {
        return parameters[index];
    }
    const OwnedPointersSet<Parameter>& getParameters() const noexcept
    {
        return parameters;
    }
    const MetadataMap& getMetadataMap() const noexcept
    {
        return metadata;
    }

protected:
    OwnedPointersSet<Parameter>& parameterList() noexcept
    {
        return parameters;
    }
    MetadataMap& metadataEntries() noexcept
    {
        return metadata;
    }

    /** Replaces every parameter and the whole metadata map with copies of other's. */
    void copyContentsFrom (const ParametricComponent& other);

private:
    OwnedPointersSet<Parameter> parameters;
    MetadataMap metadata;
};
} // namespace Sorvik
