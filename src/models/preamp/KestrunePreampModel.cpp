/*
 * Registers the parameters and the metadata entry that preamp models deriving from this base start
 * out with.
 */
#include "KestrunePreampModel.h"

#include "models/chain/KestruneModuleKeys.h"

namespace Sorvik
{
KestrunePreampModel::KestrunePreampModel (const std::string& componentName, float initialSampleRate)
    : ProgrammableSpecializedAudioProcessor<double> (initialSampleRate, componentName, numParameters)
{
    const Range unit;

    // Adding a parameter here also means raising numParameters, the count given to the base
    // constructor above. Status starts at 1, the other seven at 0.5.
    addParameter (0, "Status", unit, 1.0f);
    addParameter (1, "Drive", unit, 0.5f);
    addParameter (2, "Bass", unit, 0.5f);
    addParameter (3, "Mids", unit, 0.5f);
    addParameter (4, "Treble", unit, 0.5f);
    addParameter (5, "Tube Mix", unit, 0.5f);
    addParameter (6, "Tape Mix", unit, 0.5f);
    addParameter (7, "Level", unit, 0.5f);

    addMetadata (KestruneModuleKeys::SaturationModel, nlohmann::json (""));
}

KestrunePreampModel::~KestrunePreampModel() = default;
} // namespace Sorvik
