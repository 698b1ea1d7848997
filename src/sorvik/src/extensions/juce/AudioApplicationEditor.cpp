#include "AudioApplicationEditor.h"

#include "AudioApplication.h"
#include "ButtonParameterAttachment.h"
#include "SliderParameterAttachment.h"

namespace Sorvik::juce_ext
{
namespace
{
constexpr int maximumTitleLength = 72;
}

AudioApplicationEditor::AudioApplicationEditor (AudioApplication& processor, const juce::String& componentName)
    : juce::AudioProcessorEditor (processor)
    , application (processor)
{
    setName (componentName);
}

AudioApplicationEditor::~AudioApplicationEditor()
{
    stopTimer();
    attachments.clear();
}

void AudioApplicationEditor::timerCallback()
{
    if (! isShowing())
        return;

    for (auto& attachment : attachments)
        attachment->applyPendingChange();

    refreshMeters();
    ++tickCount;

    if (refreshDivider > 0 && tickCount % static_cast<std::uint64_t> (refreshDivider) == 0)
        refreshState();
}

void AudioApplicationEditor::resized()
{
    layoutComponents();
}

void AudioApplicationEditor::visibilityChanged()
{
    if (isVisible())
        refreshState();

    onVisibilityChanged();
}

void AudioApplicationEditor::setDesignSize (int width, int height)
{
    if (ResizeHelper != nullptr)
        return;

    ResizeHelper = std::make_unique<ComponentResizeHelper> (*this, width, height);
    setSize (width, height);
}

void AudioApplicationEditor::addSlider (juce::Slider& slider, int zOrder)
{
    addAndMakeVisible (slider, zOrder);
    slider.addListener (this);
}

void AudioApplicationEditor::addButton (juce::Button& button, int zOrder)
{
    addAndMakeVisible (button, zOrder);
    button.addListener (this);
}

void AudioApplicationEditor::addComboBox (juce::ComboBox& comboBox, int zOrder)
{
    addAndMakeVisible (comboBox, zOrder);
    comboBox.addListener (this);
}

juce::AudioProcessorParameter* AudioApplicationEditor::findParameter (int index) const
{
    const auto& parameters = application.getParameters();
    return juce::isPositiveAndBelow (index, parameters.size()) ? parameters[index] : nullptr;
}

void AudioApplicationEditor::attachSlider (juce::Slider& slider, int parameterIndex, int zOrder)
{
    addAndMakeVisible (slider, zOrder);

    if (auto* parameter = findParameter (parameterIndex))
    {
        attachments.push_back (std::make_unique<SliderParameterAttachment> (*parameter, slider));
        const auto name = parameter->getName (maximumTitleLength);
        slider.setName (name);
        slider.setTitle (name);
    }
}

void AudioApplicationEditor::attachButton (juce::Button& button, int parameterIndex, int zOrder)
{
    addAndMakeVisible (button, zOrder);

    if (auto* parameter = findParameter (parameterIndex))
    {
        attachments.push_back (std::make_unique<ButtonParameterAttachment> (*parameter, button));
        const auto name = parameter->getName (maximumTitleLength);
        button.setName (name);
        button.setTitle (name);
    }
}
} // namespace Sorvik::juce_ext
