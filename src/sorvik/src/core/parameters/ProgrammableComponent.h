#pragma once

#include "core/containers/PointersArray.h"
#include "core/programs/OperationResult.h"
#include "core/programs/Program.h"

namespace Sorvik
{
/**
    The mix-in through which a programmable processor owns its parameters and metadata.

    The current program carries the live values; the reference program carries the definitions and the
    defaults. Every change passes the lock flag and the derived class's validation, is stored in the
    current program and is then announced to the derived class (hooks) and to the listeners, all
    synchronously on the calling thread.
*/
class ProgrammableComponent
{
public:
    class ParameterChangeListener
    {
    public:
        virtual ~ParameterChangeListener() = default;
        virtual void parameterChanged (ProgrammableComponent& component, int index, float value) = 0;
        virtual void metadataChanged (ProgrammableComponent& component, const std::string& key,
                                      const nlohmann::json& value) = 0;
    };

    using Parameter = ParametricComponent::Parameter;
    using Range = ParametricComponent::Range;
    using MetadataMap = ParametricComponent::MetadataMap;

    ProgrammableComponent (const std::string& componentName, int parameterCount);
    virtual ~ProgrammableComponent() = default;

    ProgrammableComponent (const ProgrammableComponent&) = delete;
    ProgrammableComponent& operator= (const ProgrammableComponent&) = delete;

    //==============================================================================
    virtual OperationResult setParameterValue (int index, float normalisedValue);
    virtual OperationResult setParameterPlainValue (int index, float plainValue);
    virtual OperationResult setParameterDefault (int index, float normalisedValue);
    virtual void addParameterFlags (int index, std::uint64_t bits);
    virtual OperationResult setMetadataValue (const std::string& key, const nlohmann::json& value);
    virtual void addMetadataFlags (const std::string& key, std::uint64_t bits);

    virtual const Parameter& getParameter (int index) const;
    virtual float getParameterDefault (int index) const;
    virtual float getParameterValue (int index) const;
    virtual float getParameterPlainValue (int index) const;
    virtual const std::uint64_t& getParameterFlags (int index) const;
    virtual const Range& getParameterRange (int index) const;
    virtual const MetadataMap& getMetadata() const;
    virtual const nlohmann::json& getMetadataValue (const std::string& key) const;
    virtual const std::uint64_t& getMetadataFlags (const std::string& key) const;

    /** Makes the current values the defaults of both programs. */
    virtual void storeAsDefaults();

    /** Announces every parameter and then every metadata entry to the derived class. */
    virtual void notifyAll();
    virtual void resetToReference();

    /** Without setters the values are copied and then announced with notifyAll; with setters every known
        value goes through setParameterValue / setMetadataValue, so locks, validation and listeners apply. */
    virtual void loadProgram (const Program& program, bool useSetters);

    virtual void setParameterRange (int index, const Range& range);
    virtual void addParameter (int index, const std::string& name, const Range& range, float defaultValue);
    virtual void addMetadata (const std::string& key, const nlohmann::json& defaultValue);

    virtual OperationResult validateParameterChange (int index, float normalisedValue);
    virtual OperationResult validateMetadataChange (const std::string& key, const nlohmann::json& value);

    virtual void parameterWillChange (int index, float normalisedValue);
    virtual void parameterChanged (int index, float normalisedValue);
    virtual void parameterDefaultChanged (int index, float normalisedValue);
    virtual void parameterRangeChanged (int index, const Range& range);
    virtual void defaultsStored();
    virtual void setProperty (const std::string& key, const nlohmann::json& value);

    //==============================================================================
    const std::string& getComponentName() const noexcept
    {
        return componentName;
    }
    int getNumParameters() const noexcept
    {
        return currentProgram.getNumParameters();
    }
    const Program& getCurrentProgram() const noexcept
    {
        return currentProgram;
    }
    const Program& getReferenceProgram() const noexcept
    {
        return referenceProgram;
    }
    PointersArray<ParameterChangeListener>& getListeners() noexcept
    {
        return listeners;
    }

private:
    std::string componentName;
    Program currentProgram;
    Program referenceProgram;
    PointersArray<ParameterChangeListener> listeners;
};
} // namespace Sorvik
