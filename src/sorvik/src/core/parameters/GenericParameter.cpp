/*
 * Keeps a parameter's value as a normalised number and translates it to plain values and text
 * through a chain of slices, each mapping a stretch of 0..1 onto a plain range. Reading clamps the
 * number, finds its slice and applies that slice's curve. Typed text goes the other way: it is
 * trimmed and stripped of its unit, then matched against labels or read as a number and located in
 * a slice. The parameter owns its slices, and assignment replaces them.
 */
#include "GenericParameter.h"

#include "LabeledParameterRangeSlice.h"
#include "NumericParameterRangeSlice.h"
#include "ParameterCurve.h"
#include "ParameterText.h"

#include <cmath>
#include <locale>
#include <memory>
#include <sstream>

namespace Sorvik
{
namespace
{
// Values outside 0..1 belong to no slice; clamping first gives every value a slice and keeps a NaN away
// from the curves.
template <typename T>
T clampedNormalised (T normalised)
{
    // Written as a negated test because a NaN fails every comparison: it lands here and becomes 0,
    // where a plain "less than 0" would let it through.
    if (! (normalised >= T (0)))
        return T (0);

    return normalised > T (1) ? T (1) : normalised;
}

// The ends are settled by their flags before the open interval is tested. With a range of 0 to 10
// whose maximum is left out, 9.9 is held and 10 is not. When both ends are equal, the minimum's
// flag decides.
template <typename T>
bool holdsPlain (const ParameterRangeSlice<T>& slice, T plain)
{
    const auto& r = slice.range;

    if (plain == r.min)
        return r.minIncluded;

    if (plain == r.max)
        return r.maxIncluded;

    return r.min < plain && plain < r.max;
}

// Gives 0 at the slice's start and 1 at its end: in a slice from 0.5 to 1, 0.75 lies at 0.5. The
// slice must have a width, since that is the divisor.
template <typename T>
T positionInSlice (const ParameterRangeSlice<T>& slice, T normalised)
{
    return (normalised - slice.normStart) / (slice.normEnd - slice.normStart);
}

template <typename T, typename Slice>
void appendSlice (OwnedPointersArray<ParameterRangeSlice<T>>& slices, std::unique_ptr<Slice> slice)
{
    // The pointer is released only after the array has taken it, so an exception while adding
    // still frees the slice.
    slices.addLast (slice.get());
    slice.release();
}
} // namespace

template <typename T>
GenericParameter<T>::GenericParameter (const std::string& parameterName, const ParametricComponent::Range& range,
                                       const std::string& parameterUnit, const std::string& format)
    : name (parameterName)
    , unit (parameterUnit)
{
    appendSlice (slices,
                 std::make_unique<NumericParameterRangeSlice<T>> (T (0), T (1), true, range, parameterUnit, format));
}

// Leaves the chain empty: plain values then equal the clamped normalised value, texts are empty
// and no typed text is accepted.
template <typename T>
GenericParameter<T>::GenericParameter (const std::string& parameterName)
    : name (parameterName)
{
}

template <typename T>
GenericParameter<T>& GenericParameter<T>::operator= (const GenericParameter& other)
{
    // Needed for more than speed: clearing the slices below would otherwise empty the source
    // before it is copied.
    if (this == &other)
        return *this;

    name = other.name;
    unit = other.unit;
    labelled = other.labelled;
    // The copy starts at the source's default, not at its current value.
    value = other.defaultValue;
    defaultValue = other.defaultValue;
    slices.clear();

    // Slices are owned, so each is cloned by its concrete type instead of sharing the pointer.
    // Pointers to this parameter's former slices are dead after the clear above.
    for (const auto* slice : other.slices)
    {
        if (const auto* numeric = dynamic_cast<const NumericParameterRangeSlice<T>*> (slice))
            appendSlice (slices, std::make_unique<NumericParameterRangeSlice<T>> (*numeric));
        else if (const auto* labeled = dynamic_cast<const LabeledParameterRangeSlice<T>*> (slice))
            appendSlice (slices, std::make_unique<LabeledParameterRangeSlice<T>> (*labeled));
    }

    return *this;
}

template <typename T>
T GenericParameter<T>::getPlainValue() const
{
    return getPlainValueForNormalised (value);
}

template <typename T>
std::string GenericParameter<T>::getText() const
{
    return getTextForNormalised (value);
}

// The index must name an existing slice.
template <typename T>
std::string GenericParameter<T>::getSliceTextWithUnit (int sliceIndex) const
{
    return slices[sliceIndex]->getTextWithUnit (value);
}

// Accepts only a number some slice holds and leaves plainOut untouched otherwise. Unlike
// getNormalisedValueForText(), it does not pull values to the ends: for a chain of 0 to 10, "12"
// fails here but gives 1 there.
template <typename T>
bool GenericParameter<T>::getPlainValueForText (const std::string& text, T& plainOut) const
{
    T plain {};

    if (! readTypedNumber (prepareTypedText (text), plain))
        return false;

    for (const auto* slice : slices)
    {
        if (slice != nullptr && holdsPlain (*slice, plain))
        {
            plainOut = plain;
            return true;
        }
    }

    return false;
}

template <typename T>
bool GenericParameter<T>::getNormalisedValueForText (const std::string& text, T& normalisedOut) const
{
    const std::string prepared = prepareTypedText (text);

    if (prepared.empty())
        return false;

    if (labelled)
    {
        for (const auto* slice : slices)
        {
            const auto* labeled = dynamic_cast<const LabeledParameterRangeSlice<T>*> (slice);

            if (labeled != nullptr && lowerCasedText (trimmedText (labeled->getText (T (0.5)))) == prepared)
            {
                // The middle of the slice keeps clear of borders shared with its neighbours, so
                // rounding cannot select the wrong label. A slice from 0.25 to 0.5 gives 0.375.
                // With duplicate labels the first one wins.
                normalisedOut = labeled->normStart + (labeled->normEnd - labeled->normStart) * T (0.5);
                return true;
            }
        }

        return false;
    }

    T plain {};

    if (! readTypedNumber (prepared, plain))
        return false;

    const ParameterRangeSlice<T>* first = nullptr;
    const ParameterRangeSlice<T>* last = nullptr;

    for (const auto* slice : slices)
    {
        if (slice == nullptr)
            continue;

        if (holdsPlain (*slice, plain))
        {
            const auto& r = slice->range;
            T proportion;

            // The ends bypass the curve, so typing a limit gives the slice's exact start or end
            // proportion. Between them, a slice from 0.5 to 1 whose curve returns 0.25 gives 0.5 +
            // 0.5 * 0.25 = 0.625.
            if (plain >= r.max)
                proportion = T (1);
            else if (plain <= r.min)
                proportion = T (0);
            else
                proportion = toNormalisedCurve (r.curve, (plain - r.min) / (r.max - r.min), r.skew, r.centre);

            normalisedOut = slice->normStart + (slice->normEnd - slice->normStart) * proportion;
            return true;
        }

        if (first == nullptr)
            first = slice;

        last = slice;
    }

    // Reaching this point means no slice held the number. Slices must stand in ascending plain
    // order for the first and last to mark the chain's limits: with 0 to 10 and 10 to 20, -3 gives
    // 0 and 25 gives 1.
    if (first != nullptr && plain < first->range.min)
    {
        normalisedOut = T (0);
        return true;
    }

    if (last != nullptr && plain > last->range.max)
    {
        normalisedOut = T (1);
        return true;
    }

    // In a gap of the chain, or on an end that the range leaves out: there is no value to give, and
    // claiming success without one would leave callers acting on whatever they had put in the output.
    return false;
}

template <typename T>
std::string GenericParameter<T>::getTextWithUnit() const
{
    return getTextWithUnitForNormalised (value);
}

// Stores the number unchanged; the clamping happens on reading, in the ForNormalised methods.
template <typename T>
void GenericParameter<T>::setValue (T normalised)
{
    value = normalised;
}

template <typename T>
T GenericParameter<T>::getPlainValueForNormalised (T normalised) const
{
    const T clamped = clampedNormalised (normalised);
    const auto* slice = findSlice (clamped);

    // Without a slice nothing maps the value, so it reads through the default range, 0..1 linear.
    if (slice == nullptr)
        return clamped;

    const auto& r = slice->range;
    // The curve bends the position within the slice before it is scaled. For a slice from 0 to 0.5
    // covering 0 to 10, 0.25 lies at position 0.5, and a curve returning 0.5 gives 5.
    return fromNormalisedCurve (r.curve, positionInSlice (*slice, clamped), r.skew, r.centre) * (r.max - r.min) + r.min;
}

template <typename T>
std::string GenericParameter<T>::getTextForNormalised (T normalised) const
{
    const T clamped = clampedNormalised (normalised);
    const auto* slice = findSlice (clamped);
    return slice != nullptr ? slice->getText (clamped) : std::string();
}

template <typename T>
std::string GenericParameter<T>::getTextWithUnitForNormalised (T normalised) const
{
    const T clamped = clampedNormalised (normalised);
    const auto* slice = findSlice (clamped);
    return slice != nullptr ? slice->getTextWithUnit (clamped) : std::string();
}

// A slice owns its start, and its end only when endIncluded is set. Where two slices meet at 0.5,
// the earlier one wins if it includes its end, otherwise the later one does. The value 1 is found
// only if a slice ending there includes it.
template <typename T>
const ParameterRangeSlice<T>* GenericParameter<T>::findSlice (T clampedNormalised) const
{
    const T n = clampedNormalised;

    for (const auto* slice : slices)
        if (slice != nullptr
            && ((n == slice->normEnd && slice->endIncluded) || (slice->normEnd > n && n >= slice->normStart)))
            return slice;

    return nullptr;
}

template <typename T>
bool GenericParameter<T>::readTypedNumber (const std::string& preparedText, T& number) const
{
    // Read as a double first, whole text or nothing, so that trailing garbage, "nan", "inf" and values
    // beyond double ("1e999") are refused rather than half read.
    std::istringstream asDouble (preparedText);
    // The classic locale fixes the decimal point whatever the user's settings: "1.5" is read
    // whole, while "1,5" stops at the comma and is refused. The text must arrive trimmed, as
    // trailing spaces would also stop the read before the end.
    asDouble.imbue (std::locale::classic());
    double wide = 0.0;
    asDouble >> wide;

    if (asDouble.fail() || ! asDouble.eof())
        return false;

    // A value beyond float ("1e39") reads as the largest float of its sign (with failbit set), which the
    // range tests then find beyond either end of the chain.
    std::istringstream asFloat (preparedText);
    asFloat.imbue (std::locale::classic());
    float narrow = 0.0f;
    asFloat >> narrow;

    if (! std::isfinite (narrow))
        return false;

    // The result has float precision whatever T is; the double served only to vet the text.
    number = T (narrow);
    return true;
}

// Case and outer spaces do not matter: with unit "kHz", "2.5 KHZ" becomes "2.5". A text of nothing
// but the unit becomes empty, which both callers refuse.
template <typename T>
std::string GenericParameter<T>::prepareTypedText (const std::string& text) const
{
    std::string prepared = lowerCasedText (trimmedText (text));
    const std::string loweredUnit = lowerCasedText (unit);

    // Cut at the first occurrence, not at the ending: with unit "s" a typed "5 ms" becomes "5 m".
    if (! loweredUnit.empty() && prepared.ends_with (loweredUnit))
        prepared = trimmedText (prepared.substr (0, prepared.find (loweredUnit)));

    return prepared;
}

// The member definitions live in this source file, so another value type needs its own
// instantiation here to link.
template class GenericParameter<float>;
} // namespace Sorvik
