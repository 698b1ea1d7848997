/*
 * Builds the cassette panel from parallel arrays: one index selects a knob, its parameter, centre,
 * caption and value label. The constructor links these once, and layoutComponents walks the same
 * indices to place them. The warble switch stands outside the arrays, apart from its caption,
 * which is the seventh and last.
 */
#include "ModuleCassette.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

using Sorvik::juce_ext::CustomImageCache;

namespace
{
constexpr int statusIndex = 218;
constexpr int warbleIndex = 223;
// Index 223 is left out because it belongs to the warble switch. The order is drive, tension, wow,
// flutter, age, hiss, so wow and flutter fill the left column before age and hiss fill the right
// one; a change of order must be made in the centres, images and captions too.
constexpr std::array<int, ModuleCassette::numKnobs> knobIndices { 219, 220, 221, 222, 224, 225 };
constexpr std::array<juce::Point<int>, ModuleCassette::numKnobs> knobCentres {
    { { 45, 185 }, { 184, 185 }, { 45, 271 }, { 45, 356 }, { 184, 271 }, { 184, 356 } }
};

// JUCE components cannot be copied; the returned temporary becomes the array element itself.
Sorvik::juce_ext::FilmStripKnob knob (const char* image)
{
    return Sorvik::juce_ext::FilmStripKnob (CustomImageCache::getImage (image), 111, false, {});
}
} // namespace

ModuleCassette::ModuleCassette (KestruneProfilerAudioProcessor& processorToUse, bool isPreview,
                                const std::string& moduleId)
    : IdentifiableModule (processorToUse, moduleId)
    , onOffButton (CustomImageCache::getImage ("ButtonOnOff.png"), false, {})
    , warbleButton (CustomImageCache::getImage ("ButtonOnOffSmall.png"), false, {})
    , knobs { { knob ("KnobModuleRow2.png"), knob ("KnobModuleRow2.png"), knob ("KnobModuleRow3.png"),
                knob ("KnobModuleRow4.png"), knob ("KnobModuleRow3.png"), knob ("KnobModuleRow4.png") } }
    , captions { { Sorvik::juce_ext::CustomModuleGUILabel ("DRIVE"), Sorvik::juce_ext::CustomModuleGUILabel ("TENSION"),
                   Sorvik::juce_ext::CustomModuleGUILabel ("WOW"), Sorvik::juce_ext::CustomModuleGUILabel ("FLUTTER"),
                   Sorvik::juce_ext::CustomModuleGUILabel ("AGE"), Sorvik::juce_ext::CustomModuleGUILabel ("HISS"),
                   Sorvik::juce_ext::CustomModuleGUILabel ("WARBLE") } }
    , display (processorToUse)
{
    refreshDivider = 4;
    title.setInterceptsMouseClicks (false, false);
    // The display ignores clicks itself but lets its child components receive them.
    display.setInterceptsMouseClicks (false, true);

    addAndMakeVisible (title);
    addAndMakeVisible (display);
    for (auto& caption : captions)
    {
        caption.setInterceptsMouseClicks (false, false);
        addAndMakeVisible (caption);
    }

    for (size_t i = 0; i < numKnobs; ++i)
    {
        attachSlider (knobs[i], knobIndices[i]);
        // Linked both ways: the knob knows its label, and the label knows the knob whose value it
        // shows.
        knobs[i].setValueLabel (&valueLabels[i]);
        valueLabels[i].linkSlider (&knobs[i]);

        if (i == age)
            valueLabels[i].setTextToValueMapper (Sorvik::ParameterTextToValueMapper (ageTexts));
        else
            valueLabels[i].setTextToValueMapper ({ 0, 0, "%", 0.0f, 100.0f });
    }

    attachButton (onOffButton, statusIndex);
    attachButton (warbleButton, warbleIndex);

    for (auto& label : valueLabels)
    {
        // The size is fixed here; layoutComponents only moves the label's centre.
        label.setSize (64, 24);
        addChildComponent (label);
    }

    if (isPreview)
        onOffButton.setToggleState (false, juce::dontSendNotification);

    setDesignSize (229, 415);
}

ModuleCassette::~ModuleCassette() = default;

// Looks the image up at each paint and draws nothing if there is none.
void ModuleCassette::paint (juce::Graphics& g)
{
    // The cassette shares the reverb's background.
    if (auto* image = CustomImageCache::getImage ("ModuleReverbDark.png"))
        image->drawAt (g, getLocalBounds());
}

void ModuleCassette::layoutComponents()
{
    IdentifiableModule::layoutComponents();

    if (ResizeHelper == nullptr)
        return;

    const auto s = ResizeHelper->getScale();

    // Plain design sizes are set only while the helper has none recorded for the title, whose
    // check also decides for the captions and the display. They must be in place before the helper
    // positions these components below.
    if (ResizeHelper->getDesignSize (title).isEmpty())
    {
        title.setSize (132, 36);
        for (size_t i = 0; i < 6; ++i)
            captions[i].setSize (72, 24);
        captions[6].setSize (72, 18);
        display.setSize (208, 82);
    }

    for (size_t i = 0; i < numKnobs; ++i)
    {
        knobs[i].setTransform (juce::AffineTransform::scale (0.4693f));
        ResizeHelper->setBounds (knobs[i], knobCentres[i].x, knobCentres[i].y);
        ResizeHelper->setBounds (captions[i], knobCentres[i].x, knobCentres[i].y + 35);
        // Value labels bypass the helper, so the scale is applied by hand: at scale 2 the drive
        // label's centre is 45 x 2 = 90 and (185 - 32) x 2 = 306.
        valueLabels[i].setCentrePosition (juce::roundToInt (knobCentres[i].x * s),
                                          juce::roundToInt ((knobCentres[i].y - 32) * s));
    }

    onOffButton.setTransform (juce::AffineTransform::scale (0.2f));
    warbleButton.setTransform (juce::AffineTransform::scale (0.2f));
    ResizeHelper->setBounds (captions[6], 114, 277);
    ResizeHelper->setBounds (onOffButton, 20, 25);
    ResizeHelper->setBounds (warbleButton, 114, 292);
    ResizeHelper->setBounds (title, 114, 25);
    // Unlike the others, the display is placed by its corner: 208 wide from x 12, it ends at 220
    // of 229.
    ResizeHelper->setTopLeftPosition (display, 12, 63);
}
