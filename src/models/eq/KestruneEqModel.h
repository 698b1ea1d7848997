#pragma once

#include "dsp/processors/ProgrammableSpecializedAudioProcessor.h"

#include <string>
#include <vector>

namespace Sorvik
{
/** The EQ family: what the chain's three EQ slots hold, two mono models per slot. */
class KestruneEqModel : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    KestruneEqModel (float initialSampleRate, const std::string& componentName, int parameterCount);
    ~KestruneEqModel() override;

    /** Resizes output to the size of frequencies and fills it with the response in dB of one element of the EQ
        at each frequency (Hz). */
    virtual void getResponseCurve (unsigned elementIndex, const std::vector<float>& frequencies,
                                   std::vector<float>& output) = 0;
};
} // namespace Sorvik
