/*
 * Builds and runs one EQ panel from constant tables of places and from a record that maps 30 slots
 * to the processor's parameter indices. Knobs and switches are bound through attachments, while
 * the slope selectors are handled by hand: comboBoxChanged writes a pick and refreshState reads
 * the parameter back. Edits made by the user while the module is on also store this EQ's index in
 * the session metadata for the analyser. refreshState and paint read that metadata again to colour
 * and highlight the title.
 */
#include "ModuleCommonEq.h"

#include "PluginProcessor.h"
#include "extensions/juce/ParameterAttachment.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

using Sorvik::juce_ext::CustomImageCache;

namespace
{
// One switch's image and design position; slot is its place in the record's parameterIndices, not
// a parameter index itself.
struct SwitchPlace
{
    int slot;
    const char* image;
    int x, y;
};
// The order must follow the Switch enum, because the constructor and layoutComponents use one
// index for this table and for switches. Entry 5, slot 20, is lpSwitch.
constexpr std::array<SwitchPlace, ModuleCommonEq::numSwitches> switchPlaces { {
    { 0, "ButtonOnOff.png", 20, 25 },
    { 1, "ButtonOnOffSmall.png", 14, 75 },
    { 5, "ButtonOnOffSmall.png", 14, 155 },
    { 10, "ButtonOnOffSmall.png", 14, 241 },
    { 15, "ButtonOnOffSmall.png", 14, 328 },
    { 20, "ButtonOnOffSmall.png", 215, 75 },
} };

// One knob's slot, image and position, with what its value label and its section switch need.
struct KnobPlace
{
    int slot;
    const char* image;
    int x, y;
    /** The section switch that turning this knob by hand switches on, or -1. */
    int statusSlot;
    /** 0 frequency, 1 gain, 2 Q (no value label). */
    int kind;
    int labelX, labelY;
};
// The order must follow the Knob enum: entry 0 is hpFrequency and entry 10 lpFrequency. The Q
// rows' label positions stay 0, 0 because those knobs get no label.
constexpr std::array<KnobPlace, ModuleCommonEq::numKnobs> knobPlaces { {
    { 3, "KnobModuleRow1.png", 44, 105, 1, 0, 44, 73 },
    { 7, "KnobModuleRow2.png", 183, 185, -1, 0, 183, 141 },
    { 8, "KnobModuleRow2.png", 44, 185, 5, 1, 44, 141 },
    { 9, "KnobModuleRow2.png", 113, 185, -1, 2, 0, 0 },
    { 12, "KnobModuleRow3.png", 183, 271, -1, 0, 183, 227 },
    { 13, "KnobModuleRow3.png", 44, 271, 10, 1, 44, 227 },
    { 14, "KnobModuleRow3.png", 113, 271, -1, 2, 0, 0 },
    { 17, "KnobModuleRow4.png", 183, 358, -1, 0, 183, 314 },
    { 18, "KnobModuleRow4.png", 44, 358, 15, 1, 44, 314 },
    { 19, "KnobModuleRow4.png", 113, 358, -1, 2, 0, 0 },
    { 22, "KnobModuleRow1.png", 183, 105, 20, 0, 183, 73 },
} };

struct CaptionPlace
{
    const char* text;
    int x, y;
};
// The captions array in the class has the same length, and the loops run over that array, so both
// sizes must change together.
constexpr std::array<CaptionPlace, 11> captionPlaces { {
    { "HP", 44, 140 },
    { "LP", 183, 140 },
    { "Hz", 183, 220 },
    { "Hz", 183, 306 },
    { "Hz", 183, 393 },
    { "dB", 44, 220 },
    { "dB", 44, 306 },
    { "dB", 44, 393 },
    { "Q", 113, 220 },
    { "Q", 113, 306 },
    { "Q", 113, 393 },
} };

// The slope slots have no knob or switch entry; comboBoxChanged and refreshState reach their
// parameters directly.
constexpr int hpSlopeSlot = 4;
constexpr int lpSlopeSlot = 23;
// A text's position is the slope index, so the list must hold numSlopes entries in the order of
// the parameter's steps.
const char* const slopeTexts[] = { "6 dB", "12 dB", "18 dB", "24 dB", "30 dB", "36 dB", "48 dB", "72 dB", "96 dB" };

// Slot 0 is the module switch, slots 1 to 23 run on from firstBandIndex, and slots 24 to 29 take
// the six separate indices. For EQ 1, starting at 68, slot 1 is 68, slot 23 is 90 and slot 24 is
// 196.
std::array<std::int32_t, 30> indicesFor (int statusIndex, int firstBandIndex, std::array<int, 6> shapesAndSlopes)
{
    std::array<std::int32_t, 30> indices {};
    indices[0] = statusIndex;
    for (int slot = 1; slot <= 23; ++slot)
        indices[(size_t) slot] = firstBandIndex + slot - 1;
    for (size_t i = 0; i < 6; ++i)
        indices[24 + i] = shapesAndSlopes[i];
    return indices;
}
} // namespace

ModuleCommonEq::EqParamsAndMetadata::EqParamsAndMetadata (const std::array<std::int32_t, 30>& indices,
                                                          std::string position, std::string lock, std::int32_t type,
                                                          std::int32_t index, std::string text)
    : parameterIndices (indices)
    , positionKey (std::move (position))
    , lockKey (std::move (lock))
    , moduleType (type)
    , eqIndex (index)
    , title (std::move (text))
{
}

// An index other than 1 or 2 falls through to the record of EQ 0.
ModuleCommonEq::EqParamsAndMetadata ModuleCommonEq::EqParamsAndMetadata::forEq (int eqIndex)
{
    if (eqIndex == 1)
        return {
            indicesFor (7, 68, { 196, 197, 198, 202, 203, 204 }), "ModulePositionEq2", "LockControlsPostEq", 5, 1, "EQ2"
        };
    if (eqIndex == 2)
        return { indicesFor (144, 145, { 205, 206, 207, 208, 209, 210 }),
                 "ModulePositionEq3",
                 "LockControlsEq3",
                 10,
                 2,
                 "EQ3" };
    return {
        indicesFor (1, 13, { 193, 194, 195, 199, 200, 201 }), "ModulePositionEq1", "LockControlsPreEq", 0, 0, "EQ1"
    };
}

// titleClick is built from title, so title has to stay declared before it in the class.
ModuleCommonEq::ModuleCommonEq (KestruneProfilerAudioProcessor& processorToUse, bool isPreview,
                                const std::string& moduleId, const EqParamsAndMetadata& record)
    : IdentifiableModule (processorToUse, moduleId)
    , params (record)
    , title (juce::String::fromUTF8 (record.title.c_str()))
    , titleClick (*this, title)
{
    for (size_t i = 0; i < numSwitches; ++i)
        switches[i] = std::make_unique<Sorvik::juce_ext::FilmStripToggleButton> (
            CustomImageCache::getImage (switchPlaces[i].image), false, juce::String());

    for (size_t i = 0; i < numKnobs; ++i)
    {
        knobs[i] = std::make_unique<Sorvik::juce_ext::FilmStripKnob> (CustomImageCache::getImage (knobPlaces[i].image),
                                                                      111, false, juce::String());
        if (knobPlaces[i].kind != 2)
            valueLabels[i] = std::make_unique<Sorvik::juce_ext::KnobListeningValueLabel>();
    }

    for (size_t i = 0; i < captions.size(); ++i)
        captions[i] = std::make_unique<Sorvik::juce_ext::CustomModuleGUILabel> (captionPlaces[i].text);

    refreshDivider = 4;
    setOpaque (true);

    for (auto* selector : { &hpSlopeSelector, &lpSlopeSelector })
    {
        // Item ids start at 1 because a ComboBox uses 0 for no selection.
        for (int i = 0; i < numSlopes; ++i)
            selector->addItem (slopeTexts[i], i + 1);
        // Id 2 is index 1, "12 dB", which matches the initial shown indices and the button texts.
        // Otherwise the first refresh could mistake the preset choice for a pick still on its way.
        selector->setSelectedId (2, juce::dontSendNotification);
        // The selectors stay hidden and serve as popup and state; the buttons added below are what
        // the user sees and clicks.
        addChildComponent (*selector);
        selector->addListener (this);
    }

    hpSlopeButton.setButtonText (slopeTexts[1]);
    lpSlopeButton.setButtonText (slopeTexts[1]);
    hpSlopeButton.onClick = [this] { hpSlopeSelector.showPopup(); };
    lpSlopeButton.onClick = [this] { lpSlopeSelector.showPopup(); };
    addAndMakeVisible (hpSlopeButton);
    addAndMakeVisible (lpSlopeButton);

    attachButton (*switches[moduleSwitch], params.parameterIndices[0]);
    title.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (title);

    // Captions are not controls: a press on one reaches the panel (and the strip's drag).
    for (auto& caption : captions)
    {
        caption->setInterceptsMouseClicks (false, false);
        addAndMakeVisible (*caption);
    }

    // With a skew of 0.5 the middle of the knob's travel stands at a quarter of its range, which
    // gives low frequencies more room.
    for (size_t i = 0; i < numKnobs; ++i)
        if (knobPlaces[i].kind == 0)
            knobs[i]->setSkewFactor (0.5, false);

    for (size_t i = 0; i < numKnobs; ++i)
        attachSlider (*knobs[i], params.parameterIndices[(size_t) knobPlaces[i].slot]);

    // Starts at 1 because the module switch was attached above.
    for (size_t i = 1; i < numSwitches; ++i)
        attachButton (*switches[i], params.parameterIndices[(size_t) switchPlaces[i].slot]);

    for (size_t i = 0; i < numKnobs; ++i)
    {
        auto* label = valueLabels[i].get();
        if (label == nullptr)
            continue;

        knobs[i]->setValueLabel (label);
        label->linkSlider (knobs[i].get());
        // The mapper follows the knob's kind; Q knobs never get here, so what is not a frequency
        // is a gain.
        label->setTextToValueMapper (knobPlaces[i].kind == 0
                                         ? Sorvik::ParameterTextToValueMapper (1, 0, "Hz", 20.0f, 22000.0f)
                                         : Sorvik::ParameterTextToValueMapper (0, 1, "dB", -15.0f, 15.0f));
        label->valueToText = nullptr;
        label->setSize (64, 24);
        addChildComponent (*label);
    }

    // Registered after the attachments are made, so a callback sent during that set-up does not
    // come through these registrations and select this EQ for the analyser.
    for (auto& knob : knobs)
        knob->addListener (this);
    for (auto& button : switches)
        button->addListener (this);

    // A preview shows its module switch off. While it is off, moduleIsOn keeps clicks and knob
    // turns from redirecting the analyser.
    if (isPreview)
        switches[moduleSwitch]->setToggleState (false, juce::dontSendNotification);

    setDesignSize (229, 415);
}

ModuleCommonEq::~ModuleCommonEq()
{
    // The controls outlive this body, since members are destroyed after it, so they must not keep
    // a pointer to the panel.
    for (auto& knob : knobs)
        knob->removeListener (this);
    for (auto& button : switches)
        button->removeListener (this);
}

float ModuleCommonEq::slopeValueForIndex (int index)
{
    // Returns the middle of the slope's ninth of the range, so float rounding cannot tip it into a
    // neighbour. Index 1 gives 1.5 / 9, about 0.167, and slopeIndexForValue turns that back into
    // 1.
    return (static_cast<float> (index) + 0.5f) / static_cast<float> (numSlopes);
}

int ModuleCommonEq::slopeIndexForValue (float value)
{
    // Truncation picks the ninth the value lies in: 0.5 gives 4. A value of exactly 1 would give
    // 9, so it is pulled back to 8.
    const auto index = static_cast<int> (value * static_cast<float> (numSlopes));
    return index >= numSlopes ? index - 1 : index;
}

bool ModuleCommonEq::moduleIsOn() const
{
    // Reads the switch on screen rather than the parameter, so in a preview it follows the state
    // set there.
    return switches[moduleSwitch]->getToggleState();
}

int ModuleCommonEq::readAnalyzerEq() const
{
    // Another type than an integer, in a damaged session, reads as the default EQ 2.
    const auto& value = processor.getSessionMetadata ("AnalyzerEqControlIsMaster");
    return value.is_number_integer() ? value.get<int>() : 1;
}

bool ModuleCommonEq::readShowSpectrum() const
{
    const auto& value = processor.getSessionMetadata ("ShowSpectrum");
    // Anything but a stored boolean counts as true, so the spectrum is hidden only by an explicit
    // false.
    return ! value.is_boolean() || value.get<bool>();
}

void ModuleCommonEq::writeParameter (int slot, float value)
{
    if (auto* parameter = processor.getParameters()[params.parameterIndices[(size_t) slot]])
    {
        // The gesture marks the write as one complete user edit for the host's automation.
        parameter->beginChangeGesture();
        parameter->setValueNotifyingHost (value);
        parameter->endChangeGesture();
    }
}

void ModuleCommonEq::selectForAnalyzer()
{
    // A switched-off EQ leaves the analyser's choice as it was.
    if (! moduleIsOn())
        return;

    processor.setSessionMetadata ("AnalyzerEqControlIsMaster", params.eqIndex);
    processor.setSessionMetadata ("AnalyzerShowEqControl", true);
}

void ModuleCommonEq::sliderValueChanged (juce::Slider* slider)
{
    // Automation, preset loads and undo reach the knobs through their attachments: only the user's own
    // turns switch a section on or point the analyser here.
    if (Sorvik::juce_ext::ParameterAttachment::isShowingParameterValue())
        return;

    for (size_t i = 0; i < numKnobs; ++i)
    {
        if (knobs[i].get() != slider)
            continue;

        // Turning band1Gain, slot 8, looks at slot 5, which for EQ 0 is parameter 17. The switch
        // is written only when it reads as off, so further turning sends no more gestures for it.
        const auto statusSlot = knobPlaces[i].statusSlot;
        if (statusSlot >= 0)
            if (auto* status = processor.getParameters()[params.parameterIndices[(size_t) statusSlot]];
                status != nullptr && status->getValue() < 0.5f)
                writeParameter (statusSlot, 1.0f);
    }

    selectForAnalyzer();
}

void ModuleCommonEq::buttonClicked (juce::Button*)
{
    // JUCE flips a toggle button before it reports the click, so switching the module on selects
    // this EQ, while switching it off does not.
    selectForAnalyzer();
}

void ModuleCommonEq::comboBoxChanged (juce::ComboBox* comboBox)
{
    const auto isHp = comboBox == &hpSlopeSelector;
    if (! isHp && comboBox != &lpSlopeSelector)
        return;

    // The index is -1 when nothing is selected, and there is no slope to write then.
    const auto index = comboBox->getSelectedItemIndex();
    if (index < 0)
        return;

    (isHp ? hpShownIndex : lpShownIndex) = index;
    // The shown index is updated before this write, so a refresh from here on no longer takes the
    // pick for a pending one. Picking "24 dB", index 3, writes 3.5 / 9, about 0.389.
    writeParameter (isHp ? hpSlopeSlot : lpSlopeSlot, slopeValueForIndex (index));
    selectForAnalyzer();
}

void ModuleCommonEq::titleClicked()
{
    if (! moduleIsOn())
        return;

    // Set even when the analyser already edits this EQ, so a click on the title brings back a
    // hidden spectrum.
    processor.setSessionMetadata ("ShowSpectrum", true);

    if (readAnalyzerEq() != params.eqIndex)
    {
        processor.setSessionMetadata ("AnalyzerEqControlIsMaster", params.eqIndex);
        processor.setSessionMetadata ("AnalyzerShowEqControl", true);
        // Recolours the title at once.
        refreshState();
    }
}

void ModuleCommonEq::refreshState()
{
    IdentifiableModule::refreshState();

    for (auto [selector, button, slot, shown] :
         { std::tuple { &hpSlopeSelector, &hpSlopeButton, hpSlopeSlot, &hpShownIndex },
           std::tuple { &lpSlopeSelector, &lpSlopeButton, lpSlopeSlot, &lpShownIndex } })
    {
        const auto* parameter = processor.getParameters()[params.parameterIndices[(size_t) slot]];
        // A missing parameter gives -1, which clears the selector below.
        const auto wanted = parameter != nullptr ? slopeIndexForValue (parameter->getValue()) : -1;
        const auto current = selector->getSelectedItemIndex();

        // A pick whose change notification has not arrived yet differs from both the last shown index and
        // the parameter: it is left for comboBoxChanged to write.
        const auto pending = current != *shown && current != wanted;

        // If index 1 is shown and the parameter agrees, a pick of 4 differs from both and is kept.
        // If automation moves the parameter to 6 instead, the selector still equals the shown
        // index and follows to 6.
        if (! pending)
        {
            // Sent without notification, or showing a parameter value would come back through
            // comboBoxChanged as a user's pick.
            selector->setSelectedId (wanted >= 0 && wanted < numSlopes ? wanted + 1 : 0, juce::dontSendNotification);
            *shown = selector->getSelectedItemIndex();
        }

        button->setTextIfChanged (selector->getText());
    }

    // paint makes the same test to decide on the hover highlight, so the two must stay in step.
    const auto selected = readAnalyzerEq() == params.eqIndex && readShowSpectrum();
    title.setColour (juce::Label::textColourId, juce::Colour (selected ? 0xfff7953a : 0xff9f9fa2));
}

void ModuleCommonEq::layoutComponents()
{
    IdentifiableModule::layoutComponents();

    if (ResizeHelper == nullptr)
        return;

    const auto scale = ResizeHelper->getScale();

    // The unscaled sizes are given only while the helper holds no design size for the title, so a
    // later layout does not reset them.
    if (ResizeHelper->getDesignSize (title).isEmpty())
    {
        title.setSize (160, 36);
        for (auto& caption : captions)
            caption->setSize (72, 24);
        for (juce::Component* c : { (juce::Component*) &hpSlopeSelector, (juce::Component*) &lpSlopeSelector,
                                    (juce::Component*) &hpSlopeButton, (juce::Component*) &lpSlopeButton })
            c->setSize (38, 24);
    }

    for (size_t i = 0; i < numSwitches; ++i)
    {
        // The components are larger than they appear: switches show at a fifth of their size and
        // knobs at 0.4693 of it.
        switches[i]->setTransform (juce::AffineTransform::scale (0.2f));
        ResizeHelper->setBounds (*switches[i], switchPlaces[i].x, switchPlaces[i].y);
    }

    for (size_t i = 0; i < numKnobs; ++i)
    {
        knobs[i]->setTransform (juce::AffineTransform::scale (0.4693f));
        ResizeHelper->setBounds (*knobs[i], knobPlaces[i].x, knobPlaces[i].y);

        // Value labels are centred here without the helper, so their design position is scaled by
        // hand: at scale 2, x = 44 becomes 88. The 64 by 24 size from the constructor is not
        // touched.
        if (valueLabels[i] != nullptr)
            valueLabels[i]->setCentrePosition (juce::roundToInt (knobPlaces[i].labelX * scale),
                                               juce::roundToInt (knobPlaces[i].labelY * scale));
    }

    for (size_t i = 0; i < captions.size(); ++i)
        ResizeHelper->setBounds (*captions[i], captionPlaces[i].x, captionPlaces[i].y);

    ResizeHelper->setBounds (title, 115, 25);
    // The selectors are placed although hidden, because a ComboBox opens its popup at its own
    // bounds; the visible buttons lie nearly on top.
    ResizeHelper->setBounds (hpSlopeSelector, 94, 103);
    ResizeHelper->setBounds (lpSlopeSelector, 134, 103);
    ResizeHelper->setBounds (hpSlopeButton, 96, 108);
    ResizeHelper->setBounds (lpSlopeButton, 132, 108);
}

void ModuleCommonEq::paint (juce::Graphics& g)
{
    if (auto* image = CustomImageCache::getImage ("ModuleEqDark.png"))
        image->drawAt (g, getLocalBounds());

    // The highlight appears only where a click would change something: the module is on, and this
    // EQ is not already selected with the spectrum showing.
    if (! titleClick.isHovered() || ! moduleIsOn())
        return;

    if (readAnalyzerEq() == params.eqIndex && readShowSpectrum())
        return;

    // Falls back to the unscaled size when there is no helper yet.
    const auto scale = ResizeHelper != nullptr ? static_cast<float> (ResizeHelper->getScale()) : 1.0f;
    titleClick.paintHighlight (g, 54.0f, scale);
}

void ModuleCommonEq::mouseMove (const juce::MouseEvent& event)
{
    // The title lets mouse events through, so they arrive at the panel and this handler and the
    // five below pass them on to titleClick.
    titleClick.mouseMove (event);
}

void ModuleCommonEq::mouseEnter (const juce::MouseEvent& event)
{
    titleClick.mouseEnter (event);
}

void ModuleCommonEq::mouseExit (const juce::MouseEvent& event)
{
    titleClick.mouseExit (event);
}

void ModuleCommonEq::mouseDown (const juce::MouseEvent& event)
{
    titleClick.mouseDown (event);
}

void ModuleCommonEq::mouseDrag (const juce::MouseEvent& event)
{
    titleClick.mouseDrag (event);
}

void ModuleCommonEq::mouseUp (const juce::MouseEvent& event)
{
    // The result of titleClick.mouseUp decides whether the release counts as a click on the title.
    if (titleClick.mouseUp (event))
        titleClicked();
}
