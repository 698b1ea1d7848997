/*
 * Builds the lo-fi panel and links it to the processor. The five knobs and the switch are attached
 * to their parameters, but the type is carried by hand: comboBoxChanged writes the selector's
 * position as a value from 0 to 1, and refreshState reads it back silently, so that the two do not
 * trigger each other. The selector itself stays hidden behind typeButton, which opens its popup
 * and repeats its text.
 */
#include "ModuleLoFi.h"

#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

#include <cmath>

using Sorvik::juce_ext::CustomImageCache;

namespace
{
constexpr int statusIndex = 211;
constexpr int typeIndex = 216;

Sorvik::juce_ext::FilmStripKnob knob (const char* image)
{
    return Sorvik::juce_ext::FilmStripKnob (CustomImageCache::getImage (image), 111, false, {});
}
} // namespace

ModuleLoFi::ModuleLoFi (KestruneProfilerAudioProcessor& processorToUse, bool isPreview, const std::string& moduleId)
    : IdentifiableModule (processorToUse, moduleId)
    , onOffButton (CustomImageCache::getImage ("ButtonOnOff.png"), false, {})
    , qualityKnob (knob ("KnobModuleRow2.png"))
    , antiAliasKnob (knob ("KnobModuleRow2.png"))
    , bitsKnob (CustomImageCache::getImage ("KnobModuleRow4.png"), 111, {})
    , resolutionKnob (knob ("KnobModuleRow3.png"))
    , mixKnob (knob ("KnobModuleRow4.png"))
    , display (processorToUse)
{
    refreshDivider = 4;
    title.setInterceptsMouseClicks (false, false);
    // The display lets clicks pass through itself, while its child components can still receive
    // them.
    display.setInterceptsMouseClicks (false, true);

    // Ids start at 1 because JUCE keeps 0 for "nothing selected". The order matters: positions 0,
    // 1 and 2 become the parameter values 0, 0.5 and 1.
    typeSelector.addItem ("Rectangular", 1);
    typeSelector.addItem ("Triangular", 2);
    typeSelector.addItem ("Gaussian", 3);
    // Chosen silently and before the listener is added, so building the panel does not write the
    // parameter.
    typeSelector.setSelectedId (1, juce::dontSendNotification);
    typeButton.setButtonText (typeSelector.getText());
    addAndMakeVisible (typeButton);
    addChildComponent (typeSelector);
    typeSelector.addListener (this);
    typeButton.onClick = [this] { typeSelector.showPopup(); };

    typeCaption.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (typeCaption);
    addAndMakeVisible (title);
    addAndMakeVisible (display);
    for (auto* caption : { &qualityCaption, &antiAliasCaption, &bitsCaption, &resolutionCaption, &mixCaption })
    {
        caption->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*caption);
    }
    typeCaption.setFontWithHeightProportion (juce::Font (Sorvik::juce_ext::FontsLookAndFeel::getBoldTypeface()),
                                             0.5666667f);

    // This order is shared by indices, valueLabels and the places table in layoutComponents, so a
    // knob has to move in all of them together. Index 216 is left out of the list below because it
    // belongs to the type selector.
    const std::array<Sorvik::juce_ext::FilmStripKnob*, 5> knobs { &qualityKnob, &antiAliasKnob, &bitsKnob,
                                                                  &resolutionKnob, &mixKnob };
    const std::array<int, 5> indices { 212, 213, 214, 215, 217 };

    for (size_t i = 0; i < knobs.size(); ++i)
        attachSlider (*knobs[i], indices[i]);

    // The same limits as in the knob's value label below; change both together.
    bitsKnob.setSnapRange (2.0, 16.0);

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        knobs[i]->setValueLabel (&valueLabels[i]);
        valueLabels[i].linkSlider (knobs[i]);
        // Position 2 is bitsKnob, shown as a plain number from 2 to 16; the other four read as
        // percentages.
        valueLabels[i].setTextToValueMapper (i == 2 ? Sorvik::ParameterTextToValueMapper (0, 0, "", 2.0f, 16.0f)
                                                    : Sorvik::ParameterTextToValueMapper (0, 0, "%", 0.0f, 100.0f));
    }

    attachButton (onOffButton, statusIndex);

    for (auto& label : valueLabels)
    {
        label.setSize (64, 24);
        addChildComponent (label);
    }

    if (isPreview)
        onOffButton.setToggleState (false, juce::dontSendNotification);

    setDesignSize (229, 415);
}

ModuleLoFi::~ModuleLoFi()
{
    typeSelector.removeListener (this);
}

// Rounds to the nearest of three positions: 0.2 gives 0.4 and so 0, while 0.25 gives 0.5, which
// lround takes up to 1. Values outside 0 to 1 are clamped first.
int ModuleLoFi::typeIndexForValue (float value)
{
    return static_cast<int> (std::lround (2.0f * juce::jlimit (0.0f, 1.0f, value)));
}

// Undoes typeIndexForValue for positions 0 to 2. It does not clamp, so callers must rule out -1
// beforehand.
float ModuleLoFi::valueForTypeIndex (int index)
{
    return static_cast<float> (index) / 2.0f;
}

void ModuleLoFi::paint (juce::Graphics& g)
{
    if (auto* image = CustomImageCache::getImage ("ModuleLoFiDark.png"))
        image->drawAt (g, getLocalBounds());
}

void ModuleLoFi::comboBoxChanged (juce::ComboBox* comboBox)
{
    // The position is -1 when nothing is selected, which would turn into the value -0.5.
    if (comboBox != &typeSelector || typeSelector.getSelectedItemIndex() < 0)
        return;

    if (auto* parameter = processor.getParameters()[typeIndex])
    {
        // The gesture calls let the host take this as one complete edit. Listeners are sent the
        // value read back from the parameter, so they hear what it actually holds.
        parameter->beginChangeGesture();
        parameter->setValue (valueForTypeIndex (typeSelector.getSelectedItemIndex()));
        parameter->sendValueChangedMessageToListeners (parameter->getValue());
        parameter->endChangeGesture();
    }
}

void ModuleLoFi::refreshState()
{
    IdentifiableModule::refreshState();

    // Silent, because a notification would run comboBoxChanged and write the value just read back
    // as a new edit.
    if (const auto* parameter = processor.getParameters()[typeIndex])
        typeSelector.setSelectedItemIndex (typeIndexForValue (parameter->getValue()), juce::dontSendNotification);

    typeButton.setTextIfChanged (typeSelector.getText());
}

void ModuleLoFi::layoutComponents()
{
    IdentifiableModule::layoutComponents();

    if (ResizeHelper == nullptr)
        return;

    const auto s = ResizeHelper->getScale();

    // Starting sizes, set while the helper has none on record for the title, which stands for the
    // other components here.
    if (ResizeHelper->getDesignSize (title).isEmpty())
    {
        title.setSize (132, 36);
        for (auto* caption : { &qualityCaption, &bitsCaption, &mixCaption, &typeCaption })
            caption->setSize (72, 24);
        antiAliasCaption.setSize (100, 24);
        resolutionCaption.setSize (90, 24);
        // Wider than 60: "Rectangular" fits whole.
        typeSelector.setSize (90, 24);
        typeButton.setSize (90, 24);
        display.setSize (208, 82);
    }

    onOffButton.setTransform (juce::AffineTransform::scale (0.2f));
    ResizeHelper->setBounds (onOffButton, 20, 25);

    struct Place
    {
        Sorvik::juce_ext::FilmStripKnob* knob;
        juce::Component* caption;
        int x, y;
    };
    const Place places[] = { { &qualityKnob, &qualityCaption, 45, 185 },
                             { &antiAliasKnob, &antiAliasCaption, 184, 185 },
                             { &bitsKnob, &bitsCaption, 45, 356 },
                             { &resolutionKnob, &resolutionCaption, 114, 271 },
                             { &mixKnob, &mixCaption, 184, 356 } };

    // The caption goes 35 units below the knob's centre and the value label 32 above. The helper
    // is given unscaled positions, but the label is scaled by hand: for qualityKnob at scale 2 its
    // centre is 90, 306.
    for (size_t i = 0; i < 5; ++i)
    {
        places[i].knob->setTransform (juce::AffineTransform::scale (0.4693f));
        ResizeHelper->setBounds (*places[i].knob, places[i].x, places[i].y);
        ResizeHelper->setBounds (*places[i].caption, places[i].x, places[i].y + 35);
        valueLabels[i].setCentrePosition (juce::roundToInt (places[i].x * s),
                                          juce::roundToInt ((places[i].y - 32) * s));
    }

    ResizeHelper->setBounds (typeCaption, 115, 344);
    ResizeHelper->setBounds (title, 114, 25);
    ResizeHelper->setTopLeftPosition (display, 12, 63);
    // The hidden selector shares the button's place, so its popup opens where the user clicked.
    ResizeHelper->setBounds (typeSelector, 114, 366);
    ResizeHelper->setBounds (typeButton, 114, 366);
}
