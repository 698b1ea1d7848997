#pragma once

#include "ParameterRangeSlice.h"
#include "ParametricComponent.h"
#include "core/containers/OwnedPointersArray.h"

#include <string>

namespace Sorvik
{
/**
    A parameter as the views show it: a chain of range slices, in ascending normalised order and together
    covering 0..1, that prints a normalised value as text and turns typed text back into a value.

    Typed text is trimmed and compared without regard to ASCII case; a trailing unit is cut off. Text that
    is not a finite number (or, for a labelled chain, no label) is refused and the caller's output is left
    as it was. A normalised value outside 0..1 is clamped into it before its slice is looked up, a NaN
    counts as 0. Meant for one widget on the message thread; nothing here locks.
*/
template <typename T>
class GenericParameter
{
public:
    /** One numeric slice over the whole of 0..1. */
    GenericParameter (const std::string& parameterName, const ParametricComponent::Range& range,
                      const std::string& parameterUnit, const std::string& format);
    virtual ~GenericParameter() = default;

    GenericParameter (const GenericParameter&) = delete;

    /** Adopts the other's name, unit and slices, and starts from its default value. Only numeric and
        labelled slices are copied. */
    GenericParameter& operator= (const GenericParameter& other);

    virtual T getPlainValue() const;
    virtual std::string getText() const;

    /** Asks that slice with the current value even when the value lies in another slice. The index is
        not checked. */
    virtual std::string getSliceTextWithUnit (int sliceIndex) const;

    /** The typed plain value, refused when no slice's plain range holds it. */
    virtual bool getPlainValueForText (const std::string& text, T& plainOut) const;

    /** The normalised value of a typed label (the middle of its slice) or number; a number beyond either
        end of the chain is clamped to 0 or 1. */
    virtual bool getNormalisedValueForText (const std::string& text, T& normalisedOut) const;

    virtual std::string getTextWithUnit() const;
    virtual void setValue (T normalised);
    virtual T getPlainValueForNormalised (T normalised) const;
    virtual std::string getTextForNormalised (T normalised) const;
    virtual std::string getTextWithUnitForNormalised (T normalised) const;

    std::string name;
    T value = T (0.5);
    T defaultValue = T (0.5);
    std::string unit;
    OwnedPointersArray<ParameterRangeSlice<T>> slices { 16 };
    bool labelled = false;

protected:
    /** Without slices, for chains that derived classes build themselves. */
    explicit GenericParameter (const std::string& parameterName);

private:
    const ParameterRangeSlice<T>* findSlice (T clampedNormalised) const;
    bool readTypedNumber (const std::string& preparedText, T& number) const;
    std::string prepareTypedText (const std::string& text) const;
};

extern template class GenericParameter<float>;
} // namespace Sorvik
