#pragma once

#include "IIRFilter.h"

namespace Sorvik
{
/**
    An IIR filter designed from a few normalised settings (0 to 1). A derived class turns the settings into the
    analog pair in `updateCoefficients`, maps it with `bilinearTransform` and notifies the listeners; a change of
    rate alone remaps the present analog pair (IIRFilter::setSampleRate).

    Settings can be stored without a redesign (several at once, then one `updateCoefficients`), which is why the
    update is the caller's choice and not implied by every store.
*/
template <typename T, int order, int numSettings, template <typename, int> class Structure, ZTransformMethod method>
class ParametricIIRFilter : public IIRFilter<T, order, Structure, method>
{
public:
    static_assert (numSettings > 0);

    /** Stores setting index (out-of-range indices are ignored). With update, tells `willChangeParameter` first and
        redesigns after storing. */
    virtual void setParameter (int index, bool update, float value)
    {
        if (index < 0 || index >= numSettings)
            return;

        if (update)
            willChangeParameter (index, value);

        settings[index] = value;

        if (update)
            updateCoefficients();
    }

    float getParameter (int index) const noexcept
    {
        return index >= 0 && index < numSettings ? settings[index] : 0.0f;
    }

    /** Designs the analog pair from the settings, maps it at the filter's rate and notifies the listeners. */
    virtual void updateCoefficients() = 0;

    /** Hook before a setting that triggers a redesign is stored; does nothing here. */
    virtual void willChangeParameter (int, float)
    {
    }

protected:
    float settings[numSettings] = {};
};
} // namespace Sorvik
