// The right mouse button on configurable controls and knobs, the drag distance, and what counts as the user's
// own change of a knob. The suite's environment is registered in WidgetKitTest.cpp.

#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/ConfigurableControl.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FilmStripKnob.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/KnobListeningValueLabel.h"

#include <gtest/gtest.h>

namespace
{
using namespace Sorvik::juce_ext;

/** Puts the module-wide settings back as the test found them. */
struct SettingsScope
{
    // The settings are static and shared by all tests in the process, so one left changed would
    // leak into the next test.
    ~SettingsScope()
    {
        SliderMidiAware::valueEditModifiers = modifiers;
        SliderMidiAware::useLongDragDistance = longDrag;
        ConfigurableControl::rightClickOpensMenu = rightClick;
    }
    // The three initialisers copy the settings when the scope is built, so a test has to create it
    // before changing any of them.
    juce::ModifierKeys modifiers = SliderMidiAware::valueEditModifiers;
    bool longDrag = SliderMidiAware::useLongDragDistance;
    bool rightClick = ConfigurableControl::rightClickOpensMenu;
};

// Builds an event whose press point stays at 20, 20 while the current point can differ. The last
// field, whether the mouse was dragged, is true only if y has moved, so { 20, 0 } reads as a drag
// 20 pixels up.
juce::MouseEvent press (juce::Component& c, int rawFlags, juce::Point<float> at = { 20.0f, 20.0f })
{
    return { juce::Desktop::getInstance().getMainMouseSource(),
             at,
             juce::ModifierKeys (rawFlags),
             1.0f,
             0.0f,
             0.0f,
             0.0f,
             0.0f,
             &c,
             &c,
             juce::Time (1000),
             { 20.0f, 20.0f },
             juce::Time (1000),
             1,
             at.y != 20.0f };
}

TEST (ConfigurableControl, OnlyTheExactTriggerOpensAMenuThatHoldsAnItem)
{
    struct Case
    {
        int items; // 0 none, 1 separators only, 2 an item
        int flags;
        bool shows;
    };
    // The flags are compared as a whole: 32 opens the menu, while 34 and 33, which are 32 with one
    // more modifier bit, do not. Separators alone count as an empty menu.
    const Case cases[] = {
        { 2, 32, true },  { 2, 34, false }, { 2, 18, false }, { 2, 33, false },
        { 2, 16, false }, { 0, 32, false }, { 1, 32, false },
    };
    for (const auto& c : cases)
    {
        MidiConfigurableControl control;
        EXPECT_EQ (control.popupTriggerModifiers.getRawFlags(), 32);
        // A case with an item gets the separator too, so it also shows that a leading separator
        // does not hide the item.
        if (c.items >= 1)
            control.menu.addSeparator();
        if (c.items == 2)
            control.menu.addItem (1, "Learn");
        EXPECT_EQ (control.shouldShowMenu (juce::ModifierKeys (c.flags)), c.shows) << c.items << " " << c.flags;
    }

    SettingsScope scope;
    ConfigurableControl::rightClickOpensMenu = false;
    // Built after the setting was turned off, and its trigger is 0, where the controls built above
    // had 32.
    MidiConfigurableControl without;
    EXPECT_EQ (without.popupTriggerModifiers.getRawFlags(), 0);
}

TEST (SliderMidiAware, ARightClickOpensTheMenuTheValueEditorOrTheSliderAsSet)
{
    SettingsScope scope;
    struct Case
    {
        const char* what;
        int editFlags; // the setting
        bool menuItem, label;
        int flags; // the press
        bool editorOpens, dragStarts;
    };
    const Case cases[] = {
        { "after the processor: right-click with a menu", 32, true, true, 32, false, false },
        { "after the processor: right-click, no menu", 32, false, true, 32, true, false },
        { "after the processor: right-click, no label", 32, false, false, 32, false, false },
        { "after the processor: left button", 32, false, true, 16, false, true },
        { "before: right-click goes to the slider", 34, false, true, 32, false, true },
        { "before: control-right-click edits", 34, false, true, 34, true, false },
        { "before: control-left-click does not", 34, false, true, 18, false, true },
    };
    for (const auto& c : cases)
    {
        // The setting is static, so each case writes its own value before it builds its knob.
        SliderMidiAware::valueEditModifiers = juce::ModifierKeys (c.editFlags);
        juce::Component parent;
        parent.setSize (300, 300);
        FilmStripKnob knob (CustomImageCache::getImage ("KnobModuleRow2.png"), 111, false, "Knob");
        KnobListeningValueLabel label;
        parent.addAndMakeVisible (knob);
        parent.addChildComponent (label);
        if (c.label)
        {
            // Two links are needed: the label follows the slider, and the knob knows which label
            // to open. Without them the label still sits in the parent, so the check below can
            // show that it stayed closed.
            label.linkSlider (&knob);
            knob.setValueLabel (&label);
        }
        if (c.menuItem)
            knob.menu.addItem (1, "Learn");
        // Starting from the middle leaves room to move, so a value other than 0.5 afterwards means
        // the slider took the drag.
        knob.setValue (0.5, juce::dontSendNotification);

        knob.mouseDown (press (knob, c.flags));
        knob.mouseDrag (press (knob, c.flags, { 20.0f, 0.0f }));
        EXPECT_EQ (label.isBeingEdited(), c.editorOpens) << c.what;
        EXPECT_EQ (knob.getValue() != 0.5, c.dragStarts) << c.what;
        // Closes an editor that may be open, discarding its text, before the label and knob are
        // destroyed.
        label.hideEditor (true);
    }
}

TEST (SliderMidiAware, TheLongDragSettingIsReadWhenASliderIsBuilt)
{
    SettingsScope scope;
    SliderMidiAware::useLongDragDistance = false;
    SliderMidiAware shortDrag (juce::Slider::RotaryVerticalDrag, "a");
    SliderMidiAware::useLongDragDistance = true;
    SliderMidiAware longDrag (juce::Slider::RotaryVerticalDrag, "b");
    // Checked after the setting has become true: a slider keeps the distance it was built with.
    EXPECT_EQ (shortDrag.getMouseDragSensitivity(), 250);
    EXPECT_EQ (longDrag.getMouseDragSensitivity(), 500);
}

TEST (SliderMidiAware, TellsTheUsersChangesFromTheProgramsOwn)
{
    SliderMidiAware knob (juce::Slider::RotaryVerticalDrag, "k");
    struct Seen : juce::Slider::Listener
    {
        void sliderValueChanged (juce::Slider* s) override
        {
            // Asks during the notification itself, because the flag holds only while the change is
            // under way and is false again afterwards.
            fromUser.push_back (dynamic_cast<SliderMidiAware&> (*s).isChangingFromUser());
        }
        std::vector<bool> fromUser;
    } seen;
    knob.addListener (&seen);

    // The notification is synchronous, so the listener has run by the time the call returns and
    // the entries come in the order of the calls.
    knob.setValue (0.2, juce::sendNotificationSync); // an attachment showing its parameter
    knob.setValueFromUser (0.4);                     // typed
    knob.mouseWheelMove (press (knob, 0), juce::MouseWheelDetails { 0.0f, 0.5f, false, false, false });
    EXPECT_EQ (seen.fromUser, (std::vector<bool> { false, true, true }));
    EXPECT_FALSE (knob.isChangingFromUser());
    // seen is declared after the knob and so is destroyed first. The knob must not keep a pointer
    // to it.
    knob.removeListener (&seen);
}
} // namespace
