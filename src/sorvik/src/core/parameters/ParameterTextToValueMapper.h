#pragma once

#include "GenericParameter.h"

#include <string>
#include <vector>

namespace Sorvik
{
/** The ready-made parameter text mapping of the views: one numeric slice with a unit, or one labelled
    slice per choice. */
class ParameterTextToValueMapper : public GenericParameter<float>
{
public:
    /** Prints with `decimals` digits after the point (an integer for 0 or less). Skewed and piecewise
        curves take skew 9. */
    ParameterTextToValueMapper (int curve, int decimals, const std::string& unit, float minimum, float maximum);

    /** Equal normalised parts in list order, the last one closed at 1. */
    explicit ParameterTextToValueMapper (const std::vector<std::string>& labels);
};
} // namespace Sorvik
