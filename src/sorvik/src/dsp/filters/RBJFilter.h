#pragma once

#include "FilterProcessor.h"
#include "TDFII.h"

namespace Sorvik
{
/** The responses of an `RBJFilter`; stored in its `type` as an int. */
enum class RBJType : int
{
    LowPass = 0,
    HighPass = 1,
    BandPass = 2, // constant 0 dB peak gain
    Notch = 3,
    LowShelf = 4,
    HighShelf = 5,
    Peak = 6,
    AllPass = 7
};

/**
    One second-order section with the Audio EQ Cookbook (RBJ) coefficients. The cookbook's bilinear design
    puts `frequency` exactly where the analog prototype has its corner or centre, so the response there is the
    prototype's: a gain of Q for the low- and high-pass, 0 dB for the band-pass, `gain` for the peak and half of
    it for the shelves, which use the Q form of alpha.

    Owners write `type`, `frequency` (Hz), `gain` (dB), `outputGain` (dB), `q` and `enabled` and then call
    `updateCoefficients`; a redesign keeps the running state. A disabled section passes its input unchanged;
    an unknown type keeps the previous coefficients. As built: a 1000 Hz low-pass with Q 1 / sqrt (2) at
    44100 Hz.
*/
template <typename T, template <typename, int> class Structure>
class RBJFilter : public FilterProcessor<T, 2, Structure, 6>
{
public:
    RBJFilter();
    ~RBJFilter() override;

    void updateCoefficients() override;

    int type = (int) RBJType::LowPass;
    T frequency = T (1000);
    T gain = T (0);
    T outputGain = T (0);
    T q = T (0.7071067811865476);
    bool enabled = true;
};

extern template class RBJFilter<double, TDFII>;
} // namespace Sorvik
