/*
 * Joins the typed processor and the parameter component into one base: the constructor hands the
 * sample rate to the first and the name and parameter count to the second, adding no behaviour,
 * and both sample types are instantiated here.
 */
#include "ProgrammableSpecializedAudioProcessor.h"

namespace Sorvik
{
template <typename T>
ProgrammableSpecializedAudioProcessor<T>::ProgrammableSpecializedAudioProcessor (float initialSampleRate,
                                                                                 const std::string& componentName,
                                                                                 int parameterCount)
    : SpecializedAudioProcessor<T> (initialSampleRate)
    , ProgrammableComponent (componentName, parameterCount)
{
}

template <typename T>
ProgrammableSpecializedAudioProcessor<T>::~ProgrammableSpecializedAudioProcessor() = default;

template class ProgrammableSpecializedAudioProcessor<float>;
template class ProgrammableSpecializedAudioProcessor<double>;
} // namespace Sorvik
