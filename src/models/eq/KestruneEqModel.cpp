/*
 * Passes rate, name and parameter count straight to the double-precision base, since the class
 * adds no state itself.
 */
#include "KestruneEqModel.h"

namespace Sorvik
{
KestruneEqModel::KestruneEqModel (float initialSampleRate, const std::string& componentName, int parameterCount)
    : ProgrammableSpecializedAudioProcessor<double> (initialSampleRate, componentName, parameterCount)
{
}

KestruneEqModel::~KestruneEqModel() = default;
} // namespace Sorvik
