#pragma once

#include "ComponentResizeHelper.h"
#include "ParameterAttachment.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace Sorvik::juce_ext
{
class AudioApplication;

/**
    The base of the editor window and of every screen and panel in it: a processor editor that lays its
    children out at design coordinates (ResizeHelper), binds controls to host parameters, and refreshes
    itself on ticks.

    Ticks. Only the editor window runs its timer; every other screen is ticked by its parent calling its
    timerCallback. A tick does nothing while the component is not showing; otherwise it hands parameter
    changes announced on other threads to the attached controls, calls refreshMeters, counts the tick and
    calls refreshState on every refreshDivider-th tick. Becoming visible calls refreshState at once.
*/
class AudioApplicationEditor : public juce::AudioProcessorEditor,
                               public juce::Slider::Listener,
                               public juce::Button::Listener,
                               public juce::ComboBox::Listener,
                               public juce::Timer
{
public:
    AudioApplicationEditor (AudioApplication& processor, const juce::String& componentName);
    ~AudioApplicationEditor() override;

    virtual void refreshState()
    {
    }
    virtual void refreshMeters()
    {
    }
    virtual void layoutComponents()
    {
    }
    virtual void setSampleRate (float)
    {
    }
    virtual void setBlockSize (int)
    {
    }
    /** After refreshState when the component became visible, and when it became hidden. */
    virtual void onVisibilityChanged()
    {
    }

    void timerCallback() override;
    void resized() override;
    void visibilityChanged() override;

    /** Component::isShowing, but the window system is asked whether the window is minimised at most once per
        tick of the editor window: on Linux the question is a round trip to the X server, and every screen and
        view asked it for itself on every tick (a tenth of an idle editor's time, and the X server's). Message
        thread. */
    static bool isShowingOnThisTick (const juce::Component& component);

    /** The first call creates ResizeHelper and sizes the component to the design size; later calls do
        nothing. */
    void setDesignSize (int width, int height);

    void addSlider (juce::Slider& slider, int zOrder = -1);
    void addButton (juce::Button& button, int zOrder = -1);
    void addComboBox (juce::ComboBox& comboBox, int zOrder = -1);

    /** Shows and adds the control and binds it to the host parameter of that index for the editor's life.
        An index the processor does not have binds nothing. */
    void attachSlider (juce::Slider& slider, int parameterIndex, int zOrder = -1);
    void attachButton (juce::Button& button, int parameterIndex, int zOrder = -1);

    void sliderValueChanged (juce::Slider*) override
    {
    }
    void buttonClicked (juce::Button*) override
    {
    }
    void comboBoxChanged (juce::ComboBox*) override
    {
    }

    AudioApplication& getApplication() const noexcept
    {
        return application;
    }

    /** Null until setDesignSize. */
    std::unique_ptr<ComponentResizeHelper> ResizeHelper;

    /** refreshState runs on every refreshDivider-th tick. */
    int refreshDivider = 1;
    std::uint64_t tickCount = 0;

private:
    juce::AudioProcessorParameter* findParameter (int index) const;

    AudioApplication& application;
    std::vector<std::unique_ptr<ParameterAttachment>> attachments;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (AudioApplicationEditor)
};
} // namespace Sorvik::juce_ext
