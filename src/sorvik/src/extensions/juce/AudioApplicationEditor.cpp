/*
 * Runs the refresh cycle of the editor and binds its controls to host parameters. A tick first
 * asks whether the component can be seen at all, then lets the attachments deliver their pending
 * changes, then refreshes the meters and, less often, the state. The attach methods fill the
 * attachment list that the tick walks, while the add methods route a control's callbacks to the
 * editor itself. The minimised answer is shared at file scope, so every screen ticked within one
 * window tick can reuse it.
 */
#include "AudioApplicationEditor.h"

#include "AudioApplication.h"
#include "ButtonParameterAttachment.h"
#include "SliderParameterAttachment.h"

namespace Sorvik::juce_ext
{
namespace
{
constexpr int maximumTitleLength = 72;

/** The last answer of the window system on whether a window is minimised, and the tick it was asked on. */
struct MinimisedAnswer
{
    const juce::ComponentPeer* peer = nullptr;
    // Starts below windowTicks, so the initial empty answer can't pass for a current one.
    std::uint64_t tick = 0;
    bool minimised = false;
};

// Message thread only: the editor window's ticks, counted, and the answer of the current one.
std::uint64_t windowTicks = 1;
MinimisedAnswer minimisedAnswer;
} // namespace

bool AudioApplicationEditor::isShowingOnThisTick (const juce::Component& component)
{
    // What Component::isShowing asks, in its order: every level visible, then the top level's window.
    const juce::Component* top = &component;

    for (auto* level = &component; level != nullptr; level = level->getParentComponent())
    {
        if (! level->isVisible())
            return false;

        top = level;
    }

    auto* peer = top->getPeer();

    if (peer == nullptr)
        return false;

    // The answer holds for one peer and one tick. A component in another window replaces it, and
    // the next query from the first window then asks again.
    if (minimisedAnswer.peer != peer || minimisedAnswer.tick != windowTicks)
        minimisedAnswer = { peer, windowTicks, peer->isMinimised() };

    return ! minimisedAnswer.minimised;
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
    // The editor window's tick (its screens are ticked from it, and have it above them) starts a new answer.
    if (findParentComponentOfClass<AudioApplicationEditor>() == nullptr)
        ++windowTicks;

    // Must follow the increment above, or the window would reuse the previous tick's answer.
    // Hidden ticks leave tickCount unchanged.
    if (! isShowingOnThisTick (*this))
        return;

    for (auto& attachment : attachments)
        attachment->applyPendingChange();

    refreshMeters();
    ++tickCount;

    // With a divider of 4, counts 4, 8 and 12 refresh the state; zero or a negative divider turns
    // this off and avoids a modulo by zero.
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

    // Created before setSize, which calls resized and so layoutComponents synchronously, where the
    // helper may already be needed.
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
    // With 10 parameters, 0 to 9 are found, while -1 and 10 give null.
    return juce::isPositiveAndBelow (index, parameters.size()) ? parameters[index] : nullptr;
}

void AudioApplicationEditor::attachSlider (juce::Slider& slider, int parameterIndex, int zOrder)
{
    addAndMakeVisible (slider, zOrder);

    if (auto* parameter = findParameter (parameterIndex))
    {
        attachments.push_back (std::make_unique<SliderParameterAttachment> (*parameter, slider));
        const auto name = parameter->getName (maximumTitleLength);
        // The title is what accessibility clients read out.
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
