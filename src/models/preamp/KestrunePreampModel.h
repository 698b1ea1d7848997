#pragma once

#include "dsp/processors/ProgrammableSpecializedAudioProcessor.h"

#include <string>

namespace Sorvik
{
/**
    Base of the colour slot's preamp models: the eight parameters (0 Status, 1 Drive, 2 Bass, 3 Mids, 4 Treble,
    5 Tube Mix, 6 Tape Mix, 7 Level) and the "SaturationModel" entry every preamp model carries, so the chain
    drives all of them with the same indices.
*/
class KestrunePreampModel : public ProgrammableSpecializedAudioProcessor<double>
{
public:
    static constexpr int numParameters = 8;

    KestrunePreampModel (const std::string& componentName, float initialSampleRate);
    ~KestrunePreampModel() override;
};
} // namespace Sorvik
