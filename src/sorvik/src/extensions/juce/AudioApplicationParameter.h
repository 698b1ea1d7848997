#pragma once

#include "core/parameters/ParameterTextToValueMapper.h"
#include "core/parameters/ParametricComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>

namespace Sorvik::juce_ext
{
/**
    One program parameter as the host sees it: its normalised value, its name, and its value text through the
    framework's text mapping. A value set from any thread (the host's automation arrives on the audio thread)
    is stored atomically and handed to the owner's publish callback, which must be real-time safe.
*/
class AudioApplicationParameter final : public juce::AudioProcessorParameter
{
public:
    using PublishCallback = std::function<void (int index, float normalisedValue)>;

    /** A reserved slot keeps its index for the host but is not automatable. */
    AudioApplicationParameter (int index, const ParametricComponent::Parameter& parameter, bool reserved,
                               PublishCallback publish);

    float getValue() const override;
    void setValue (float newValue) override;
    float getDefaultValue() const override;
    juce::String getName (int maximumStringLength) const override;
    juce::String getLabel() const override;
    juce::String getText (float normalisedValue, int maximumStringLength) const override;
    float getValueForText (const juce::String& text) const override;
    int getNumSteps() const override;
    bool isDiscrete() const override;
    bool isBoolean() const override;
    bool isAutomatable() const override;
    juce::StringArray getAllValueStrings() const override;

    int getProgramIndex() const noexcept
    {
        return programIndex;
    }

private:
    const int programIndex;
    const juce::String name;
    const float defaultValue;
    const bool reserved;
    const std::vector<std::string> labels;
    ParameterTextToValueMapper textMapper;
    std::atomic<float> value;
    PublishCallback publish;
};
} // namespace Sorvik::juce_ext
