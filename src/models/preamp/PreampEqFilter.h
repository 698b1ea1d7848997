#pragma once

#include "dsp/filters/ParametricIIRFilter.h"

namespace Sorvik
{
/**
    The preamp models' second-order tone stack: a bass, a treble and a level setting (each 0 to 1, 0.5 flat at
    0 dB), designed as an analog prototype and mapped with the bilinear transform without prewarping, run in
    transposed direct form II.

    With bass and treble at 0.5 the numerator equals the denominator, so the filter is a constant gain for any rate;
    raising the bass lifts the low end (about +15 dB at DC for bass 1), raising the treble the high end. The level
    spans -18 dB to +18 dB. A redesign keeps the state, so settings glide without a reset.
*/
class PreampEqFilter : public ParametricIIRFilter<double, 2, 3, TDFII, ZTransformMethod::BilinearTransform>
{
public:
    enum Setting
    {
        bass = 0,
        treble = 1,
        level = 2
    };

    /** Settings at 0.5, designed at 44100 Hz. */
    PreampEqFilter();
    ~PreampEqFilter() override;

    void updateCoefficients() override;

    /** The section's two state values, for an owner that runs the section in its own loop (two channels in the
        lanes of one register) with the same arithmetic as `processSample`. */
    double* getState() noexcept
    {
        return structure.state.getData();
    }

    /** The analog prototype of the given settings, coefficients in ascending powers of s. */
    static void designAnalog (double bassSetting, double trebleSetting, double levelSetting, double* denominator,
                              double* numerator) noexcept;
};
} // namespace Sorvik
