/*
 * Builds the slices of a parameter in one of two ways. The numeric constructor only prepares a
 * range and a printf format for the base class, while the labelled one starts from an empty chain
 * and appends one slice per label.
 */
#include "ParameterTextToValueMapper.h"

#include "LabeledParameterRangeSlice.h"
#include "ParameterCurve.h"

#include <algorithm>
#include <memory>

namespace Sorvik
{
namespace
{
const char* const mapperName = "ParameterTextToValueMapper";

ParametricComponent::Range mapperRange (int curve, float minimum, float maximum)
{
    // Relies on the codes from SkewLow to PiecewiseLinearInverse being consecutive.
    const bool skewed = curve >= ParameterCurve::SkewLow && curve <= ParameterCurve::PiecewiseLinearInverse;
    return { minimum, maximum, curve, skewed ? 9.0f : 0.0f, 0.0f, true, true };
}

// A negative precision would give a malformed printf conversion; 0 or less shows an integer, as it does
// for the host's view of a parameter.
std::string fixedPointFormat (int decimals)
{
    return "%." + std::to_string (std::max (decimals, 0)) + "f";
}
} // namespace

ParameterTextToValueMapper::ParameterTextToValueMapper (int curve, int decimals, const std::string& unit, float minimum,
                                                        float maximum)
    : GenericParameter<float> (mapperName, mapperRange (curve, minimum, maximum), unit, fixedPointFormat (decimals))
{
}

ParameterTextToValueMapper::ParameterTextToValueMapper (const std::vector<std::string>& labels)
    : GenericParameter<float> (mapperName)
{
    labelled = true;

    const ParametricComponent::Range choiceRange {};
    // Four labels give parts starting at 0, 0.25, 0.5 and 0.75. An empty list adds no slices.
    const float step = 1.0f / static_cast<float> (labels.size());
    float start = 0.0f;

    for (std::size_t i = 0; i < labels.size(); ++i)
    {
        const bool isLast = i + 1 == labels.size();
        // The last end is set rather than summed, because rounding in the repeated additions could
        // miss 1.
        const float end = isLast ? 1.0f : start + step;
        auto slice = std::make_unique<LabeledParameterRangeSlice<float>> (start, end, isLast, choiceRange, labels[i]);
        slices.addLast (slice.get());
        // Given up only after the append has returned, so an exception before that still deletes
        // the slice.
        slice.release();
        start = end;
    }
}
} // namespace Sorvik
