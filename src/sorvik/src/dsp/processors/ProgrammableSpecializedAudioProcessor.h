#pragma once

#include "SpecializedAudioProcessor.h"
#include "core/parameters/ProgrammableComponent.h"

#include <string>

namespace Sorvik
{
/**
    A typed processor with parameters, metadata and programs: the base of every mixing module and model and of
    the module chain. Both sides keep their defaults; a subclass reacts to changes through the component's
    hooks and processes through the typed family of T.
*/
template <typename T>
class ProgrammableSpecializedAudioProcessor : public SpecializedAudioProcessor<T>, public ProgrammableComponent
{
public:
    ProgrammableSpecializedAudioProcessor (float initialSampleRate, const std::string& componentName,
                                           int parameterCount);
    ~ProgrammableSpecializedAudioProcessor() override;
};

extern template class ProgrammableSpecializedAudioProcessor<float>;
extern template class ProgrammableSpecializedAudioProcessor<double>;
} // namespace Sorvik
