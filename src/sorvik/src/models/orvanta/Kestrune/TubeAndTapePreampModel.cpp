/*
 * Declares the eight parameters of a preamp model, hands changes of parameter 0 to the shared
 * module status helper and passes the mono input on as it is.
 */
#include "TubeAndTapePreampModel.h"

#include "KestruneModuleHelpers.h"

namespace Sorvik
{
TubeAndTapePreampModel::TubeAndTapePreampModel (float maximumSampleRate)
    : KestrunePreampModel ("Tube and Tape Preamp", maximumSampleRate)
{
    const Range unit;
    const Range decibels { -36.0f, 36.0f };

    addParameter (0, "Status", unit, 1.0f);
    addParameter (1, "Drive", decibels, 0.5f);
    addParameter (2, "Bass", unit, 0.5f);
    addParameter (3, "Mids", unit, 0.5f);
    addParameter (4, "Treble", unit, 0.5f);
    addParameter (5, "Tube Mix", unit, 0.5f);
    addParameter (6, "Tape Mix", unit, 0.5f);
    addParameter (7, "Level", decibels, 0.5f);

    // Comes after all eight parameters are added. A virtual call made from a constructor body
    // reaches this class's own overrides, not those of a class derived from it.
    notifyAll();
}

TubeAndTapePreampModel::~TubeAndTapePreampModel() = default;

void TubeAndTapePreampModel::parameterChanged (int index, float normalisedValue)
{
    // Only the status acts here; changes of indices 1 to 7 have no effect in this method.
    if (index == 0)
        applyModuleStatus (*this, normalisedValue);
}

void TubeAndTapePreampModel::sampleRateChanged (float)
{
}

void TubeAndTapePreampModel::maximumBlockSizeChanged (int)
{
}

void TubeAndTapePreampModel::resetState()
{
}

// The tube and tape paths come with the preamp's own work; until then the model passes its input through.
void TubeAndTapePreampModel::processMono (const double* in, double* out, int numSamples)
{
    passThrough (in, out, numSamples);
}
} // namespace Sorvik
