/*
 * Connects the shaper's knobs and switches to their parameters and shows the applied gain on two
 * pairs of small meters. The sidechain filter is picked through an invisible selector: the text
 * button opens its popup, comboBoxChanged writes the choice to the parameter, and refreshState
 * leads the selector back to the parameter and copies its text to the button. refreshMeters
 * combines the shaper's current values through meteredGain and splits the result into boost and
 * cut.
 */
#include "ModuleTransientDesigner.h"

#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

#include <algorithm>

using namespace ModulePanelHelpers;
using Sorvik::juce_ext::CustomImageCache;

ModuleTransientDesigner::ModuleTransientDesigner (KestruneProfilerAudioProcessor& processorToUse, bool isPreview,
                                                  const std::string& moduleId)
    : IdentifiableModule (processorToUse, moduleId)
    , statusButton (CustomImageCache::getImage ("ButtonOnOff.png"), false, {})
    , limiterButton (CustomImageCache::getImage ("ButtonOnOffSmall.png"), false, {})
    , sidechainButton (CustomImageCache::getImage ("ButtonOnOffSmall.png"), false, {})
    , outputKnob (CustomImageCache::getImage ("KnobModuleRow1.png"), 111, false, {})
    , attackKnob (CustomImageCache::getImage ("KnobModuleRow2.png"), 111, false, {})
    , sustainKnob (CustomImageCache::getImage ("KnobModuleRow2.png"), 111, false, {})
    , sidechainFrequencyKnob (CustomImageCache::getImage ("KnobModuleRow1.png"), 111, false, {})
    , meters { makeMeter (24), makeMeter (24), makeMeter (24), makeMeter (24) }
    , background (CustomImageCache::getImage ("ModuleTransientDark.png"))
{
    refreshDivider = 4;
    // Clicks on the title fall through to the panel behind it.
    title.setInterceptsMouseClicks (false, false);
    for (size_t i = 0; i < meters.size(); ++i)
    {
        // Meters 2 and 3 show cut, so they are set up to fill from the top.
        setUpMeter (meters[i], i >= 2);
        addAndMakeVisible (meters[i]);
    }

    // Inter Bold without the captions' extra kerning.
    const juce::Font plainBold (Sorvik::juce_ext::FontsLookAndFeel::getBoldTypeface());
    limiterCaption.setFontWithHeightProportion (plainBold, 0.5666667f);
    filterCaption.setFontWithHeightProportion (plainBold, 0.5666667f);
    for (auto* caption : { &outputCaption, &attackCaption, &sustainCaption, &sidechainFrequencyCaption, &limiterCaption,
                           &filterCaption })
        addAndMakeVisible (*caption);

    attachSlider (outputKnob, outputParameter);
    attachSlider (attackKnob, attackParameter);
    attachSlider (sustainKnob, sustainParameter);
    attachSlider (sidechainFrequencyKnob, sidechainFrequencyParameter);
    pairValueLabel (outputKnob, outputValue, { 0, 1, "dB", -20.0f, 20.0f });
    pairValueLabel (attackKnob, attackValue, { 0, 1, "dB", -15.0f, 15.0f });
    pairValueLabel (sustainKnob, sustainValue, { 0, 1, "dB", -24.0f, 24.0f });
    pairValueLabel (sidechainFrequencyKnob, sidechainFrequencyValue, { 0, 0, "Hz", 30.0f, 5000.0f });

    for (auto* button : { &limiterButton, &sidechainButton, &statusButton })
        button->setClickingTogglesState (true);
    attachButton (limiterButton, limiterParameter);
    attachButton (sidechainButton, sidechainOnParameter);
    attachButton (statusButton, statusParameter);
    addAndMakeVisible (title);
    // They show themselves while their knob is handled.
    for (auto* label : { &outputValue, &attackValue, &sustainValue, &sidechainFrequencyValue })
        addChildComponent (*label);

    // JUCE keeps item id 0 for "nothing selected", so the ids start at 1. The parameter is derived
    // from the item's index instead, 0 for HP and 1 for BP, so the order of these two lines
    // matters.
    filterSelector.addItem ("HP", 1);
    filterSelector.addItem ("BP", 2);
    // Transparent but still present, because the popup opens from it and its text feeds the
    // button.
    filterSelector.setAlpha (0.0f);
    addComboBox (filterSelector);
    filterButton.onClick = [this] { filterSelector.showPopup(); };
    addAndMakeVisible (filterButton);

    sidechainFrequencyKnob.addListener (this);

    if (isPreview)
    {
        statusButton.setToggleState (false, juce::dontSendNotification);
        // This text stands only until a refresh replaces it with the selector's own, HP or BP.
        filterButton.setTextIfChanged ("Highpass");
    }

    setDesignSize (229, 415);
}

// The knob is a member and outlives this body, so the panel stops listening before the knob is
// destroyed.
ModuleTransientDesigner::~ModuleTransientDesigner()
{
    sidechainFrequencyKnob.removeListener (this);
}

// An envelope of 0.5, an amount of 12 and a sustain term of -2 give 0.5 x 12 - 2 = 4 dB. NaN
// becomes 0 before the clamp, because comparisons with it are false and std::clamp would hand it
// on unchanged.
float ModuleTransientDesigner::meteredGain (double heldAttackEnvelope, double attackAmount, double sustainTerm) noexcept
{
    const auto gain = heldAttackEnvelope * attackAmount + sustainTerm;
    return std::isnan (gain) ? 0.0f : std::clamp (static_cast<float> (gain), -20.0f, 20.0f);
}

void ModuleTransientDesigner::sliderValueChanged (juce::Slider* slider)
{
    // Only the user's hand switches the sidechain on: automation, a preset or undo reach the knob through its
    // attachment and must leave the switch as stored.
    if (slider != &sidechainFrequencyKnob || ! sidechainFrequencyKnob.isChangingFromUser())
        return;

    // Writing only while the switch is off keeps a drag from sending the same value again with
    // every step of the knob.
    if (parameterValue (processor, sidechainOnParameter) < 0.5f)
        setParameterAsGesture (processor, sidechainOnParameter, 1.0f);
}

void ModuleTransientDesigner::comboBoxChanged (juce::ComboBox* box)
{
    if (box != &filterSelector)
        return;

    // The follower hears of the user's choice before the parameter changes.
    filterFollower.choiceSeen();
    setParameterNotifyingHost (processor, bandPassParameter,
                               selectorValueForIndex (filterSelector.getSelectedItemIndex()));
}

void ModuleTransientDesigner::refreshState()
{
    IdentifiableModule::refreshState();

    sidechainButton.setToggleState (parameterValue (processor, sidechainOnParameter) >= 0.5f,
                                    juce::dontSendNotification);
    // The selector has to follow the parameter first, since the button's text is then taken from
    // the selector.
    filterFollower.follow (parameterValue (processor, bandPassParameter));
    filterButton.setTextIfChanged (filterSelector.getText());
}

// Splits the gain by its sign, so at most one pair is lit. A gain of 5 dB gives boost 5 / 20 =
// 0.25, and -5 dB gives cut 1 - 15 / 20 = 0.25; 20 dB either way fills a pair. With the module
// off, both levels stay at 0 and the meters empty.
void ModuleTransientDesigner::refreshMeters()
{
    auto boost = 0.0f, cut = 0.0f;
    if (parameterValue (processor, statusParameter) >= 0.5f)
    {
        const auto& shaper = processor.getCaptureHost().getCore().transientDesigner;
        const auto gain =
            meteredGain (shaper.getHeldAttackEnvelope(), shaper.getAttackAmount(), shaper.getSustainTerm());
        boost = gain > 0.0f ? gain / 20.0f : 0.0f;
        cut = gain < 0.0f ? 1.0f - (gain + 20.0f) / 20.0f : 0.0f;
    }

    // One gain for both channels.
    meters[0].setLevel (boost);
    meters[1].setLevel (boost);
    meters[2].setLevel (cut);
    meters[3].setLevel (cut);
}

void ModuleTransientDesigner::layoutComponents()
{
    IdentifiableModule::layoutComponents();
    if (ResizeHelper == nullptr)
        return;

    auto& resize = *ResizeHelper;
    placeHeader (resize, statusButton, title, 114);

    // The three points are the centres of knob, value label and caption. The attack and sustain
    // values, at y 141, lie on top of the captions of the row above, at y 140; that works because
    // a value shows only while its knob is handled.
    const KnobPlacement knobs[] = {
        { sidechainFrequencyKnob,
          sidechainFrequencyValue,
          sidechainFrequencyCaption,
          78,
          { 45, 105 },
          { 45, 73 },
          { 45, 140 } },
        { outputKnob, outputValue, outputCaption, 72, { 184, 105 }, { 184, 73 }, { 184, 140 } },
        { attackKnob, attackValue, attackCaption, 64, { 45, 185 }, { 45, 141 }, { 45, 220 } },
        { sustainKnob, sustainValue, sustainCaption, 72, { 184, 185 }, { 184, 141 }, { 184, 220 } },
    };
    // This has to come before the sidechain switch is placed, which reads the frequency knob's new
    // x.
    for (const auto& place : knobs)
        placeKnob (resize, place);

    // Kept as built: the switch's x is the knob's left edge in the knob's own unscaled coordinates, taken as a
    // design coordinate.
    sidechainButton.setTransform (juce::AffineTransform::scale (0.2f));
    resize.setBounds (sidechainButton, sidechainFrequencyKnob.getX(), 75);

    // Boost and cut share the same two columns. The boost meters, 94 high around y 148, end at
    // 195, and the cut meters, 93 high around 241, begin at 194.5, so the bars grow away from a
    // common middle.
    const int meterX[] = { 109, 119, 109, 119 };
    for (size_t i = 0; i < meters.size(); ++i)
    {
        resize.setSize (meters[i], 3, i < 2 ? 94 : 93);
        resize.setBounds (meters[i], meterX[i], i < 2 ? 148 : 241);
    }

    limiterButton.setTransform (juce::AffineTransform::scale (0.2f));
    resize.setBounds (limiterButton, 85, 315);
    resize.setSize (limiterCaption, 64, 24);
    resize.setBounds (limiterCaption, 126, 315);
    resize.setSize (filterCaption, 78, 24);
    resize.setBounds (filterCaption, 114, 356);
    // Selector and button are placed with one shared point, so the popup opens where the button
    // is.
    placeSelector (resize, filterSelector, filterButton, { 114, 375 });
}

void ModuleTransientDesigner::paint (juce::Graphics& g)
{
    if (background != nullptr)
        background->drawAt (g, getLocalBounds());
}
