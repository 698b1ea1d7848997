// The slider and button attachments against a host parameter that records what the host would see:
// values, gestures, and changes announced from other threads.

#include "extensions/juce/ButtonParameterAttachment.h"
#include "extensions/juce/SliderParameterAttachment.h"

#include <gtest/gtest.h>

#include <thread>

namespace
{
using Sorvik::juce_ext::ButtonParameterAttachment;
using Sorvik::juce_ext::SliderParameterAttachment;

// Keeps JUCE's GUI side running for the whole test program. The thread that runs SetUp becomes the
// message thread, which the attachment tests depend on. TearDown releases it explicitly, before
// static objects are destroyed.
class JuceEnvironment : public ::testing::Environment
{
public:
    void SetUp() override
    {
        initialiser = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    }
    void TearDown() override
    {
        initialiser.reset();
    }

private:
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> initialiser;
};

// The initialiser of this global registers the environment before main starts the tests.
// GoogleTest takes ownership of the object, so nothing here deletes it.
const auto* const environment = ::testing::AddGlobalTestEnvironment (new JuceEnvironment);

/** A host's view of one parameter: the value, and every gesture and notification in order. */
class RecordingParameter final : public juce::AudioProcessorParameter, private juce::AudioProcessorParameter::Listener
{
public:
    explicit RecordingParameter (float defaultValueToUse, int stepsToUse = 0)
        : defaultValue (defaultValueToUse)
        , steps (stepsToUse)
        , value (defaultValueToUse)
    {
        // The parameter listens to itself, so its log gets the same callbacks as other listeners,
        // in the order they are sent.
        addListener (this);
    }
    ~RecordingParameter() override
    {
        removeListener (this);
    }

    float getValue() const override
    {
        return value;
    }
    // Only stores the value. Notifications come from setValueNotifyingHost, which calls this and
    // then the listeners, so a direct call leaves no event.
    void setValue (float newValue) override
    {
        value = newValue;
    }
    float getDefaultValue() const override
    {
        return defaultValue;
    }
    juce::String getName (int) const override
    {
        return "Recording";
    }
    juce::String getLabel() const override
    {
        return {};
    }
    float getValueForText (const juce::String&) const override
    {
        return 0.0f;
    }
    int getNumSteps() const override
    {
        return steps > 0 ? steps : juce::AudioProcessor::getDefaultNumParameterSteps();
    }
    bool isDiscrete() const override
    {
        return steps > 0;
    }

    // One entry for each callback, such as "begin", "value 0.500" or "end". There is no lock on
    // this or on the value, so a test that writes from another thread has to join it before
    // reading.
    juce::StringArray events;

private:
    void parameterValueChanged (int, float newValue) override
    {
        events.add ("value " + juce::String (newValue, 3));
    }
    void parameterGestureChanged (int, bool starting) override
    {
        events.add (starting ? "begin" : "end");
    }

    const float defaultValue;
    const int steps;
    float value;
};

// Builds an event to hand straight to a component's mouse methods, with no window or real pointer.
// The press position and time equal the current ones, and the event is marked as not dragged.
juce::MouseEvent mouseAt (juce::Component& component, juce::Point<float> position, juce::ModifierKeys modifiers,
                          int clicks = 1)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), position, modifiers, 0.0f, 0.0f, 0.0f,
                             0.0f, 0.0f, &component, &component, now, position, now, clicks, false);
}

// A slider attached to a recording parameter. The attachment is declared last, so it is destroyed
// while the slider and the parameter still exist. Without a text box the vertical track has the
// component to itself, and a smaller y means a larger value.
struct SliderFixture
{
    explicit SliderFixture (float defaultValue = 0.25f, int steps = 0)
        : parameter (defaultValue, steps)
    {
        slider.setSliderStyle (juce::Slider::LinearVertical);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setBounds (0, 0, 20, 200);
        attachment = std::make_unique<SliderParameterAttachment> (parameter, slider);
    }

    RecordingParameter parameter;
    juce::Slider slider;
    std::unique_ptr<SliderParameterAttachment> attachment;
};

TEST (SliderParameterAttachment, TakesTheNormalisedRangeAndValueAndTheStepsOfADiscreteParameter)
{
    struct Case
    {
        int steps;
        double interval;
    };

    // The interval is 1 / (steps - 1): 5 steps give 0.25 and 2 steps give 1. With 2 steps the
    // parameter's 0.25 is no legal slider position, and still no rounded value may be written
    // back.
    for (const auto& c : { Case { 0, 0.0 }, Case { 2, 1.0 }, Case { 5, 0.25 } })
    {
        SliderFixture f (0.25f, c.steps);
        EXPECT_EQ (f.slider.getMinimum(), 0.0);
        EXPECT_EQ (f.slider.getMaximum(), 1.0);
        EXPECT_DOUBLE_EQ (f.slider.getInterval(), c.interval) << c.steps;
        EXPECT_TRUE (f.parameter.events.isEmpty()) << "attaching writes nothing";
    }

    SliderFixture f (0.25f);
    EXPECT_FLOAT_EQ ((float) f.slider.getValue(), 0.25f);
}

TEST (SliderParameterAttachment, ADragIsOneGestureAndADoubleClickReturnsTheDefault)
{
    SliderFixture f (0.25f);
    const auto none = juce::ModifierKeys();
    const auto left = juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier);

    f.slider.mouseDown (mouseAt (f.slider, { 10.0f, 150.0f }, left));
    f.slider.mouseDrag (mouseAt (f.slider, { 10.0f, 100.0f }, left));
    f.slider.mouseDrag (mouseAt (f.slider, { 10.0f, 50.0f }, left));
    f.slider.mouseUp (mouseAt (f.slider, { 10.0f, 50.0f }, none));

    // A begin, at least one value and an end. The number of values depends on how the slider maps
    // the positions, so it is not fixed.
    ASSERT_GE (f.parameter.events.size(), 3);
    EXPECT_EQ (f.parameter.events[0], "begin");
    EXPECT_EQ (f.parameter.events[f.parameter.events.size() - 1], "end");
    // The search starts at character 1, just past the start of the first "begin", so any hit would
    // be a second gesture.
    EXPECT_EQ (f.parameter.events.joinIntoString (" ").indexOf (1, "begin"), -1) << "one gesture only";
    EXPECT_GT (f.parameter.getValue(), 0.25f);
    EXPECT_FLOAT_EQ (f.parameter.getValue(), (float) f.slider.getValue());

    f.parameter.events.clear();
    f.slider.mouseDoubleClick (mouseAt (f.slider, { 10.0f, 50.0f }, left, 2));
    EXPECT_FLOAT_EQ (f.parameter.getValue(), 0.25f);
    EXPECT_EQ (f.parameter.events.joinIntoString (" "), "begin value 0.250 end");

    // Moves the value off the default first; otherwise the alt-click below could pass without
    // doing anything.
    f.parameter.setValueNotifyingHost (0.8f);
    f.parameter.events.clear();
    f.slider.mouseDown (mouseAt (f.slider, { 10.0f, 50.0f },
                                 juce::ModifierKeys (left.getRawFlags() | juce::ModifierKeys::altModifier)));
    f.slider.mouseUp (mouseAt (f.slider, { 10.0f, 50.0f }, none));
    EXPECT_FLOAT_EQ (f.parameter.getValue(), 0.25f) << "alt-click returns the default too";
}

TEST (SliderParameterAttachment, ChangesFromTheMessageThreadShowAtOnceAndFromOtherThreadsOnTheNextTick)
{
    SliderFixture f (0.25f);

    f.parameter.setValueNotifyingHost (0.5f);
    EXPECT_FLOAT_EQ ((float) f.slider.getValue(), 0.5f);
    EXPECT_EQ (f.parameter.events.joinIntoString (" "), "value 0.500") << "showing the value writes nothing back";

    // Joining at once makes the result visible here and keeps the two threads from using the
    // parameter together.
    std::thread ([&] { f.parameter.setValueNotifyingHost (0.75f); }).join();
    EXPECT_FLOAT_EQ ((float) f.slider.getValue(), 0.5f) << "a control is never touched off the message thread";
    // Called by hand in place of the tick, since this test does not run the message loop.
    f.attachment->applyPendingChange();
    EXPECT_FLOAT_EQ ((float) f.slider.getValue(), 0.75f);
}

TEST (SliderParameterAttachment, OutlivingItsSliderIsHarmless)
{
    RecordingParameter parameter (0.25f);
    auto slider = std::make_unique<juce::Slider>();
    SliderParameterAttachment attachment (parameter, *slider);
    // The attachment is left without its slider, and the next line notifies it of a change. It
    // must notice that the control is gone instead of reaching for it.
    slider.reset();
    parameter.setValueNotifyingHost (0.1f);
    EXPECT_FLOAT_EQ (parameter.getValue(), 0.1f);
}

TEST (ButtonParameterAttachment, AClickThatChangesTheStateIsOneGestureAndParameterChangesSetTheToggle)
{
    RecordingParameter parameter (1.0f, 2);
    juce::ToggleButton button;
    button.setClickingTogglesState (true);
    ButtonParameterAttachment attachment (parameter, button);
    EXPECT_TRUE (button.getToggleState());

    // The click is delivered as a message, so nothing happens until the dispatch loop runs below.
    button.triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (parameter.getValue(), 0.0f);
    EXPECT_EQ (parameter.events.joinIntoString (" "), "begin value 0.000 end");

    parameter.events.clear();
    parameter.setValueNotifyingHost (1.0f);
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (parameter.events.joinIntoString (" "), "value 1.000") << "showing the state writes nothing back";
}
} // namespace
