#pragma once

#include "dsp/ProgrammableSpecializedAudioProcessor.h"

#include <string>

namespace Sorvik
{
/** The limiter family: the chain's limiter slot and the capture host's final stage. */
class KestruneLimiterModel : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    KestruneLimiterModel (float initialSampleRate, const std::string& componentName, int parameterCount);
    ~KestruneLimiterModel() override;

    /** Current linear gain per channel. */
    virtual double getGainLeft() = 0;
    virtual double getGainRight() = 0;

    /** Smoothed linear output level per channel. */
    virtual double getOutputLevelLeft() = 0;
    virtual double getOutputLevelRight() = 0;

    /** The per-sample linear gain of the last block, per channel. */
    virtual double* getGainBufferLeft() = 0;
    virtual double* getGainBufferRight() = 0;
};
} // namespace Sorvik
