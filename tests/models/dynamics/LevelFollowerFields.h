#pragma once

#include "models/dynamics/KestruneLimiterModel.h"

#include <vector>

namespace kestrune::test
{
/** Every field of a meter's state, in a fixed order, for tests that hold two meters equal bit for bit. */
inline std::vector<double> levelFollowerFields (const Sorvik::LevelFollower& f)
{
    return {
        f.peak, f.heldPeak, f.sumOfSquares, f.meanSquare, f.smoothedPeak, (double) f.holdCounter, (double) f.sampleCount
    };
}
} // namespace kestrune::test
