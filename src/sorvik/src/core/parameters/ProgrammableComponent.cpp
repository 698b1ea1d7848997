/*
 * Keeps two programs side by side under the same parameter indexes. Single edits go through
 * setters that consult the reference program's flags, ask the validation hook, write and then
 * announce, so a refused edit is stored nowhere. Values and metadata are read from the current
 * program, while flags, ranges and defaults are read from the reference. Additions, ranges and
 * flags are written to both, since index-based code here relies on matching layouts.
 */
#include "ProgrammableComponent.h"

namespace Sorvik
{
// Equal counts give both programs the same indexes from the start. The slots are placeholders at
// 0.5, and both programs carry version 0.
ProgrammableComponent::ProgrammableComponent (const std::string& name, int parameterCount)
    : componentName (name)
    , currentProgram ("Default", parameterCount, 0)
    , referenceProgram ("Default", parameterCount, 0)
{
}

//==============================================================================
OperationResult ProgrammableComponent::setParameterValue (int index, float normalisedValue)
{
    // Checked before validation, so an override of validateParameterChange is not asked about a
    // locked parameter.
    if ((getParameterFlags (index) & ParametricComponent::Flags::Locked) != 0)
        return OperationResult::failure ("Parameter locked");

    auto result = validateParameterChange (index, normalisedValue);

    if (! result.succeeded)
        return result;

    // The hook runs before the write, so an override can still read the old value with
    // getParameterValue; in parameterChanged and in the listeners the same call gives the new one.
    parameterWillChange (index, normalisedValue);
    currentProgram.setValue (index, normalisedValue);
    parameterChanged (index, normalisedValue);

    // The count is read again on every step: a listener may remove itself.
    for (int i = 0; i < listeners.getCount(); ++i)
        listeners[i]->parameterChanged (*this, index, normalisedValue);

    return result;
}

OperationResult ProgrammableComponent::setParameterPlainValue (int index, float plainValue)
{
    return setParameterValue (index, ParametricComponent::toNormalisedValue (getParameterRange (index), plainValue));
}

OperationResult ProgrammableComponent::setParameterDefault (int index, float normalisedValue)
{
    auto result = validateParameterChange (index, normalisedValue);

    if (! result.succeeded)
        return result;

    currentProgram.setDefaultValue (index, normalisedValue);
    referenceProgram.setDefaultValue (index, normalisedValue);
    // Value and default move together because resetToReference copies values, not defaults: after
    // a new default of 0.7, a reset brings the current value to 0.7 as well.
    referenceProgram.setValue (index, normalisedValue);
    parameterDefaultChanged (index, normalisedValue);
    return result;
}

void ProgrammableComponent::addParameterFlags (int index, std::uint64_t bits)
{
    // Both copies matter: the lock checks read the reference program, while toJson on the current
    // program looks for NotStored in its own flags.
    currentProgram.addFlags (index, bits);
    referenceProgram.addFlags (index, bits);
}

OperationResult ProgrammableComponent::setMetadataValue (const std::string& key, const nlohmann::json& value)
{
    if ((getMetadataFlags (key) & ParametricComponent::Flags::Locked) != 0)
        return OperationResult::failure ("Metadata locked");

    auto result = validateMetadataChange (key, value);

    if (! result.succeeded)
        return result;

    // Stored before setProperty runs, so an override that calls getMetadataValue finds the new
    // value.
    currentProgram.setMetadataValue (key, value);
    setProperty (key, value);

    for (int i = 0; i < listeners.getCount(); ++i)
        listeners[i]->metadataChanged (*this, key, value);

    return result;
}

void ProgrammableComponent::addMetadataFlags (const std::string& key, std::uint64_t bits)
{
    currentProgram.addMetadataFlags (key, bits);
    referenceProgram.addMetadataFlags (key, bits);
}

//==============================================================================
const ProgrammableComponent::Parameter& ProgrammableComponent::getParameter (int index) const
{
    // The value field of this parameter is the reference one; the live value comes from
    // getParameterValue.
    return *referenceProgram.getParameter (index);
}

float ProgrammableComponent::getParameterDefault (int index) const
{
    return referenceProgram.getParameter (index)->defaultValue;
}

float ProgrammableComponent::getParameterValue (int index) const
{
    return currentProgram.getParameter (index)->value;
}

float ProgrammableComponent::getParameterPlainValue (int index) const
{
    return ParametricComponent::toPlainValue (getParameterRange (index), getParameterValue (index));
}

const std::uint64_t& ProgrammableComponent::getParameterFlags (int index) const
{
    return referenceProgram.getParameter (index)->flags;
}

const ProgrammableComponent::Range& ProgrammableComponent::getParameterRange (int index) const
{
    return referenceProgram.getParameter (index)->range;
}

const ProgrammableComponent::MetadataMap& ProgrammableComponent::getMetadata() const
{
    return currentProgram.getMetadataMap();
}

const nlohmann::json& ProgrammableComponent::getMetadataValue (const std::string& key) const
{
    return currentProgram.findMetadata (key).value;
}

const std::uint64_t& ProgrammableComponent::getMetadataFlags (const std::string& key) const
{
    return referenceProgram.findMetadata (key).flags;
}

//==============================================================================
void ProgrammableComponent::storeAsDefaults()
{
    // The qualified call runs the base version instead of Program's own, which would also clear
    // the modified flag; that is done separately below.
    currentProgram.ParametricComponent::storeAsDefaults();
    currentProgram.setModified (false);

    // Pairs the programs by index, so both must hold the same parameters in the same order.
    for (int i = 0; i < referenceProgram.getNumParameters(); ++i)
        referenceProgram.setDefaultValue (i, currentProgram.getParameter (i)->value);

    for (const auto& [key, entry] : currentProgram.getMetadataMap())
        referenceProgram.setMetadataDefault (key, entry.value);

    // Has to follow the two loops, so that the reset works from the new defaults.
    referenceProgram.resetToDefaults (true);
    defaultsStored();
}

void ProgrammableComponent::notifyAll()
{
    // Only the hooks are called: listeners hear nothing, and unchanged values are announced too.
    for (int i = 0; i < currentProgram.getNumParameters(); ++i)
        parameterChanged (i, currentProgram.getParameter (i)->value);

    for (const auto& [key, entry] : currentProgram.getMetadataMap())
        setProperty (key, entry.value);
}

void ProgrammableComponent::resetToReference()
{
    // Without the setters a Locked flag does not hold a value back, so locked parameters return to
    // the reference too.
    loadProgram (referenceProgram, false);
}

void ProgrammableComponent::loadProgram (const Program& program, bool useSetters)
{
    if (! useSetters)
    {
        currentProgram.copyValuesFrom (program);
        notifyAll();
        return;
    }

    // Matched by name, since the other program may order its parameters differently: one at index
    // 5 there may be index 2 here. Results are dropped, so a locked or refused parameter keeps its
    // value and the load goes on.
    for (const auto* parameter : program.getParameters())
        if (const int index = currentProgram.indexOf (parameter->name); index >= 0)
            setParameterValue (index, parameter->value);

    for (const auto& [key, entry] : program.getMetadataMap())
        if (currentProgram.getMetadataMap().count (key) != 0)
            setMetadataValue (key, entry.value);
}

void ProgrammableComponent::setParameterRange (int index, const Range& range)
{
    currentProgram.setRange (index, range);
    referenceProgram.setRange (index, range);
    parameterRangeChanged (index, range);
}

void ProgrammableComponent::addParameter (int index, const std::string& name, const Range& range, float defaultValue)
{
    currentProgram.addParameter (index, name, range, defaultValue);
    referenceProgram.addParameter (index, name, range, defaultValue);
}

void ProgrammableComponent::addMetadata (const std::string& key, const nlohmann::json& defaultValue)
{
    currentProgram.addMetadata (key, defaultValue);
    referenceProgram.addMetadata (key, defaultValue);
}

//==============================================================================
OperationResult ProgrammableComponent::validateParameterChange (int, float)
{
    // Accepts any change by default. An override refuses by returning a failure, which the setters
    // pass back before storing anything.
    return OperationResult::success();
}

OperationResult ProgrammableComponent::validateMetadataChange (const std::string&, const nlohmann::json&)
{
    return OperationResult::success();
}

void ProgrammableComponent::parameterWillChange (int, float)
{
}
// Also called from notifyAll, so an override must cope with a value it has already seen.
void ProgrammableComponent::parameterChanged (int, float)
{
}
void ProgrammableComponent::parameterDefaultChanged (int, float)
{
}
void ProgrammableComponent::parameterRangeChanged (int, const Range&)
{
}
void ProgrammableComponent::defaultsStored()
{
}
void ProgrammableComponent::setProperty (const std::string&, const nlohmann::json&)
{
}
} // namespace Sorvik
