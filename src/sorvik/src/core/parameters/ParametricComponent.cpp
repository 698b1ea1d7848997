/*
 * Stores parameters in an indexed list and metadata in a map, with setters that write straight
 * into the found entry. Setters by index expect a filled slot, those by name ignore an unknown
 * name, and the metadata setters throw for an unknown key. Plain values pass through the range and
 * curve on their way in, so what is stored stays normalised.
 */
#include "ParametricComponent.h"

#include "ParameterCurve.h"

#include <stdexcept>

namespace Sorvik
{
void ParametricComponent::setValue (int index, float normalisedValue)
{
    parameters[index]->value = normalisedValue;
}

void ParametricComponent::setValue (const std::string& name, float normalisedValue)
{
    // Writes the field directly instead of calling the setter by index, so a derived class that
    // watches values has to override both.
    if (const int index = indexOf (name); index >= 0)
        parameters[index]->value = normalisedValue;
}

void ParametricComponent::setDefaultValue (int index, float normalisedValue)
{
    parameters[index]->defaultValue = normalisedValue;
}

void ParametricComponent::setDefaultValue (const std::string& name, float normalisedValue)
{
    if (const int index = indexOf (name); index >= 0)
        parameters[index]->defaultValue = normalisedValue;
}

void ParametricComponent::setRange (int index, const Range& range)
{
    // The stored normalised value is kept, so the plain value moves: 0.5 on a linear 0..1 range
    // means 5 once the range is 0..10.
    parameters[index]->range = range;
}

void ParametricComponent::setRange (const std::string& name, const Range& range)
{
    if (const int index = indexOf (name); index >= 0)
        parameters[index]->range = range;
}

void ParametricComponent::setPlainValue (int index, float plainValue)
{
    // Stores the result without going through setValue, so an override of that function does not
    // see this change.
    parameters[index]->value = toNormalisedValue (parameters[index]->range, plainValue);
}

void ParametricComponent::setPlainValue (const std::string& name, float plainValue)
{
    if (const int index = indexOf (name); index >= 0)
        setPlainValue (index, plainValue);
}

void ParametricComponent::addFlags (int index, std::uint64_t bits)
{
    // Bits are added to those already set; nothing is cleared.
    parameters[index]->flags |= bits;
}

void ParametricComponent::addFlags (const std::string& name, std::uint64_t bits)
{
    if (const int index = indexOf (name); index >= 0)
        parameters[index]->flags |= bits;
}

void ParametricComponent::setMetadataValue (const std::string& key, const nlohmann::json& value)
{
    findMetadata (key).value = value;
}

void ParametricComponent::setMetadataDefault (const std::string& key, const nlohmann::json& value)
{
    findMetadata (key).defaultValue = value;
}

void ParametricComponent::addMetadataFlags (const std::string& key, std::uint64_t bits)
{
    findMetadata (key).flags |= bits;
}

void ParametricComponent::resetToDefaults (bool notify)
{
    // All values, metadata included, are reset before the first announcement, so a hook that looks
    // at other entries finds them already at their defaults.
    for (auto* parameter : parameters)
        parameter->value = parameter->defaultValue;

    for (auto& [key, entry] : metadata)
        entry.value = entry.defaultValue;

    if (! notify)
        return;

    for (int i = 0; i < parameters.getCount(); ++i)
        setValue (i, parameters[i]->value);

    // The base setter merely stores the same value again; the call is there for overrides. They
    // must not erase the entry being visited, as the loop still stands on it.
    for (auto& [key, entry] : metadata)
        setMetadataValue (key, entry.value);
}

void ParametricComponent::storeAsDefaults()
{
    // Later resets return to the values held now.
    for (auto* parameter : parameters)
        parameter->defaultValue = parameter->value;

    for (auto& [key, entry] : metadata)
        entry.defaultValue = entry.value;
}

//==============================================================================
int ParametricComponent::indexOf (const std::string& name) const
{
    // A linear search that skips empty slots; with duplicate names the lowest index wins.
    for (int i = 0; i < parameters.getCount(); ++i)
        if (parameters[i] != nullptr && parameters[i]->name == name)
            return i;

    return -1;
}

ParametricComponent::MetadataEntry& ParametricComponent::findMetadata (const std::string& key)
{
    // Shares the const lookup and its exception. Casting the const away is allowed because this
    // object is itself not const here.
    return const_cast<MetadataEntry&> (std::as_const (*this).findMetadata (key));
}

const ParametricComponent::MetadataEntry& ParametricComponent::findMetadata (const std::string& key) const
{
    const auto found = metadata.find (key);

    // The text callers and logs have always seen for a missing key.
    if (found == metadata.end())
        throw std::out_of_range ("map::at:  key not found");

    return found->second;
}

void ParametricComponent::addParameter (int index, const std::string& name, const Range& range, float defaultValue)
{
    // The rest of the spec keeps its defaults: two decimals, no unit, no labels and no flags.
    ParameterSpec spec;
    spec.range = range;
    addParameter (index, name, spec, defaultValue);
}

void ParametricComponent::addParameter (int index, const std::string& name, const ParameterSpec& spec,
                                        float defaultValue)
{
    // The list does not grow here, so the slot has to exist beforehand.
    if (index < 0 || index >= parameters.getCount())
        return;

    parameters.set (index, new Parameter (name, spec, defaultValue));
}

void ParametricComponent::addMetadata (const std::string& key, const nlohmann::json& defaultValue)
{
    // The first key is the map's, the second becomes the entry's name, which keeps the two equal.
    // An existing entry keeps its value, default and flags.
    metadata.try_emplace (key, key, defaultValue);
}

ParametricComponent::ParameterSpec ParametricComponent::makeLabeledRange (const std::string& label0,
                                                                          const std::string& label1)
{
    ParameterSpec spec;
    spec.labels = { label0, label1 };
    // Kept by hand next to the list, so it must change along with the number of labels.
    spec.labelCount = 2;
    return spec;
}

float ParametricComponent::toPlainValue (const Range& range, float normalisedValue)
{
    // The input is not clamped: 1.5 on a linear range of 20..220 gives 320.
    return range.min
           + fromNormalisedCurve (range.curve, normalisedValue, range.skew, range.centre) * (range.max - range.min);
}

float ParametricComponent::toNormalisedValue (const Range& range, float plainValue)
{
    // Compared in this order, so a range with min == max gives 1 for any value at or above it.
    if (plainValue >= range.max)
        return 1.0f;

    if (plainValue <= range.min)
        return 0.0f;

    // For a number, both failed tests mean it lies strictly between min and max, so the divisor is
    // above zero. On a linear range of 20..220, 70 gives 50 / 200 = 0.25.
    return toNormalisedCurve (range.curve, (plainValue - range.min) / (range.max - range.min), range.skew,
                              range.centre);
}

void ParametricComponent::copyContentsFrom (const ParametricComponent& other)
{
    // The own list is emptied before the other is read, so other must be a different object. Each
    // of its slots must be filled, as each is dereferenced for the copy.
    parameters.clear();

    for (const auto* parameter : other.parameters)
        parameters.add (new Parameter (*parameter));

    metadata = other.metadata;
}
} // namespace Sorvik
