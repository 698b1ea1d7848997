/*
 * Builds, lays out and refreshes the panel that the FET, VCA and captured compressor views share.
 * Parameters::of() turns slot and kind into parameter indices, the constructor binds the controls
 * to them, and layoutComponents() places them from a second table, so a new knob needs an entry in
 * both. The FET and VCA views add their release modes with offerReleaseModes(). Their
 * refreshState() then keeps the selector's text current, and each kind's refreshState() calls
 * showMakeupOrOffset(). refreshMeters() reads the selected compressor model itself.
 */
#include "ModuleCompressorView.h"

#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

#include <cmath>
#include <tuple>

using namespace ModulePanelHelpers;
using Sorvik::juce_ext::CustomImageCache;

namespace
{
Sorvik::juce_ext::FilmStripKnob makeKnob (const char* image)
{
    // Returned as a temporary, the knob is built directly in the member it initialises; juce
    // components cannot be copied.
    return Sorvik::juce_ext::FilmStripKnob (CustomImageCache::getImage (image), 111, false, {});
}
} // namespace

ModuleCompressorView::Parameters ModuleCompressorView::Parameters::of (Kind kind, bool isSecondCompressor,
                                                                       bool useTraceModelParameters)
{
    // The second slot's plain parameters lie 127 places after the first's; only the switch is apart.
    const int slot = isSecondCompressor ? 127 : 0;
    // The indices go to the fields by position and are plain ints, so reordering the fields would
    // silently bind controls to the wrong parameters. In the second slot 51 becomes 178, while the
    // switch is 168 and not 3 + 127.
    Parameters p { isSecondCompressor ? 168 : 3,
                   51 + slot,
                   48 + slot,
                   42 + slot,
                   43 + slot,
                   44 + slot,
                   45 + slot,
                   46 + slot,
                   53 + slot,
                   49 + slot,
                   50 + slot,
                   47 + slot,
                   52 + slot };

    // Only these six indices are replaced; threshold, input, makeup and the others stay the slot's
    // plain ones. The first slot uses 126 to 131, or 132 to 137 with the trace model's set; the
    // second uses 181 to 186, or 187 to 192.
    if (kind == Kind::captured)
    {
        // Each captured set holds ratio, attack, release, knee, side-chain filter and mix in a row.
        const int first = (isSecondCompressor ? 181 : 126) + (useTraceModelParameters ? 6 : 0);
        p.ratio = first;
        p.attack = first + 1;
        p.release = first + 2;
        p.knee = first + 3;
        p.sidechain = first + 4;
        p.mix = first + 5;
    }

    return p;
}

ModuleCompressorView::ModuleCompressorView (KestruneProfilerAudioProcessor& processorToUse, Kind kindToUse,
                                            bool isPreview, bool isSecond, bool useTraceModelParameters,
                                            const std::string& name)
    : AudioApplicationEditor (processorToUse, juce::String::fromUTF8 (name.c_str()))
    , kind (kindToUse)
    , isSecondCompressor (isSecond)
    , parameters (Parameters::of (kindToUse, isSecond, useTraceModelParameters))
    , statusButton (CustomImageCache::getImage ("ButtonOnOff.png"), false, {})
    , autoMakeupButton (CustomImageCache::getImage ("ButtonOnOffSmall.png"), false, {})
    , inputKnob (makeKnob ("KnobModuleRow4.png"))
    , thresholdKnob (makeKnob ("KnobModuleRow1.png"))
    , ratioKnob (makeKnob ("KnobModuleRow3.png"))
    , attackKnob (makeKnob ("KnobModuleRow2.png"))
    , releaseKnob (makeKnob ("KnobModuleRow2.png"))
    , mixKnob (makeKnob ("KnobModuleRow4.png"))
    , sidechainKnob (makeKnob ("KnobModuleRow3.png"))
    , makeupKnob (makeKnob ("KnobModuleRow1.png"))
    , kneeKnob (makeKnob ("KnobModuleRow4.png"))
    , offsetKnob (makeKnob ("KnobModuleRow1.png"))
    , meters { makeMeter (48), makeMeter (48) }
    , title (isSecond ? "COMPRESSOR 2" : "COMPRESSOR")
    , processor (processorToUse)
{
    refreshDivider = 4;
    title.setInterceptsMouseClicks (false, false);

    for (auto& meter : meters)
    {
        setUpMeter (meter, true);
        addAndMakeVisible (meter);
    }

    auto& button = releaseSelector.button;
    button.setColour (juce::TextButton::textColourOffId, juce::Colour (selectorTextColour));
    button.setColour (juce::TextButton::textColourOnId, juce::Colour (selectorTextColour));
    button.getProperties().set ("TextButtonSpecialFont", "true");
    // A captured compressor has no release modes of its own.
    releaseSelector.setEnabled (kind != Kind::captured);
    releaseSelector.setSize (52, 24);
    addAndMakeVisible (releaseSelector);

    // Each row joins a knob, its label, its parameter and the label's format and range. Makeup and
    // offset are separate parameters, though the panel shows one of them at a time.
    const std::tuple<Sorvik::juce_ext::FilmStripKnob*, Sorvik::juce_ext::KnobListeningValueLabel*, int, ValueText>
        knobs[] = {
            { &inputKnob, &inputValue, parameters.input, { 0, 1, "dB", -18.0f, 18.0f } },
            { &thresholdKnob, &thresholdValue, parameters.threshold, { 0, 1, "dB", -40.0f, 0.0f } },
            { &ratioKnob, &ratioValue, parameters.ratio, { 1, 1, "", 1.5f, 20.0f } },
            { &attackKnob, &attackValue, parameters.attack, { 0, 2, "ms", 0.5f, 400.0f } },
            { &releaseKnob, &releaseValue, parameters.release, { 0, 0, "ms", 1.0f, 2000.0f } },
            { &mixKnob, &mixValue, parameters.mix, { 0, 1, "%", 0.0f, 100.0f } },
            { &sidechainKnob, &sidechainValue, parameters.sidechain, { 0, 0, "Hz", 0.0f, 500.0f } },
            { &makeupKnob, &makeupValue, parameters.makeup, { 0, 1, "dB", -18.0f, 18.0f } },
            { &kneeKnob, &kneeValue, parameters.knee, { 0, 1, "dB", 0.0f, 30.0f } },
            { &offsetKnob, &offsetValue, parameters.offset, { 0, 1, "dB", -18.0f, 0.0f } },
        };

    // Without a knee the knob is neither attached, labelled, shown nor placed; every pass over the
    // knobs has to repeat this test.
    for (const auto& [knob, value, index, text] : knobs)
        if (knob != &kneeKnob || hasKnee())
            attachSlider (*knob, index);

    for (const auto& [knob, value, index, text] : knobs)
        if (knob != &kneeKnob || hasKnee())
            pairValueLabel (*knob, *value, text);

    // The FET keeps the plain ratio text from the table. The others get their own conversions
    // after pairValueLabel(), so that call cannot replace them. The typing conversion also needs
    // the knob, to fall back on its present position.
    if (kind != Kind::fet)
    {
        ratioValue.valueToText = [] (float position) { return ratioText (position); };
        ratioValue.textToValue = [this] (const juce::String& text) { return ratioPosition (text, ratioKnob); };
    }

    statusButton.setClickingTogglesState (true);
    autoMakeupButton.setClickingTogglesState (true);
    attachButton (statusButton, parameters.status);
    attachButton (autoMakeupButton, parameters.autoMakeup);

    for (auto* caption :
         { &thresholdCaption, &autoCaption, &releaseModeCaption, &makeupCaption, &attackCaption, &releaseCaption,
           &ratioCaption, &sidechainCaption, &inputCaption, &kneeCaption, &mixCaption })
    {
        // A caption skipped here gets no parent, which is how layoutComponents() recognises it.
        if ((caption == &releaseModeCaption && kind != Kind::fet) || (caption == &kneeCaption && ! hasKnee()))
            continue;
        addAndMakeVisible (*caption);
    }

    // The FET's mode caption lies on the selector in the selector's colour at full brightness.
    releaseModeCaption.setColour (juce::Label::textColourId, juce::Colour (selectorTextColour).withBrightness (1.2f));
    addAndMakeVisible (title);

    // They show themselves while their knob is handled.
    for (const auto& [knob, value, index, text] : knobs)
        if (knob != &kneeKnob || hasKnee())
            addChildComponent (*value);

    // Comes after attachButton(), so the state set there does not undo it, and sends no
    // notification, so the preview does not switch the real compressor off.
    if (isPreview)
        statusButton.setToggleState (false, juce::dontSendNotification);

    setDesignSize (229, 415);
}

ModuleCompressorView::~ModuleCompressorView() = default;

// Position 0 reads 1.00, 0.25 reads 2.00, 0.75 reads -2.00 and 1 reads -1.00.
juce::String ModuleCompressorView::ratioText (float position)
{
    auto v = position;
    // The formula divides by zero at 0.5, so positions around it are moved aside. Exactly 0.5
    // falls in this first band and reads "inf"; the second band catches positions just above it,
    // which read "-inf".
    if (v > 0.4999999f && v <= 0.5f)
        v = 0.4999999f;
    if (v >= 0.5f && v < 0.5000001f)
        v = 0.5000001f;

    const auto ratio = 1.0f / (1.0f - 2.0f * v);
    // Beyond 50 either way the number gives way to infinity: position 0.495 is a ratio of about
    // 100 and reads "inf".
    if (ratio > 50.0f)
        return "inf";
    if (ratio < -50.0f)
        return "-inf";
    return juce::String (ratio, 2);
}

// Inverts ratioText(). Text without a number parses as 0 and, like any ratio between -1 and 1,
// leaves the knob at its snapped position, since no position stands for such a ratio.
float ModuleCompressorView::ratioPosition (const juce::String& text, const juce::Slider& ratioKnob)
{
    const auto ratio = static_cast<float> (text.getDoubleValue());

    // Written so that a ratio that is no number stays too.
    if (! (std::abs (ratio) >= 1.0f))
        return Sorvik::juce_ext::KnobListeningValueLabel::getSnappedSliderValue (ratioKnob);

    // Typing 4 gives (1 - 0.25) * 0.5 = 0.375, and -2 gives 0.75; both read back as the same
    // ratio.
    return (1.0f - 1.0f / ratio) * 0.5f;
}

void ModuleCompressorView::offerReleaseModes (std::initializer_list<const char*> modes,
                                              float (*valueOf) (int itemIndex))
{
    auto& box = releaseSelector.comboBox;
    // Ids start at 1 because a juce ComboBox keeps 0 for "nothing selected". The conversion below
    // works on the index, which starts at 0.
    int id = 1;
    for (const auto* mode : modes)
        box.addItem (mode, id++);

    releaseSelector.onSelectionChange = [this, valueOf]
    {
        // The follower learns of the choice before the parameter changes, so it already knows of
        // it when the host is notified.
        releaseFollower.choiceSeen();
        setParameterNotifyingHost (processor, parameters.releaseMode,
                                   valueOf (releaseSelector.comboBox.getSelectedItemIndex()));
    };
}

void ModuleCompressorView::showMakeupOrOffset()
{
    // Both knobs lie on the same spot, so exactly one may be visible: offset while auto makeup is
    // on, makeup while it is off.
    const auto automatic = parameterValue (processor, parameters.autoMakeup) >= 0.5f;
    makeupKnob.setVisible (! automatic);
    offsetKnob.setVisible (automatic);
}

void ModuleCompressorView::showSelectedReleaseMode()
{
    auto& button = releaseSelector.button;
    const auto text = releaseSelector.comboBox.getText();

    // The button carries its own text, copied from the combo box; an unchanged text costs no
    // repaint.
    if (button.getButtonText() != text)
    {
        button.setButtonText (text);
        button.repaint();
    }
}

void ModuleCompressorView::refreshMeters()
{
    // A compressor that is off shows empty meters, and its model is not consulted.
    if (parameterValue (processor, parameters.status) < 0.5f)
    {
        for (auto& meter : meters)
            meter.setLevel (0.0f);
        return;
    }

    // The model is fetched on every refresh and not kept, so the meters follow a change of the
    // selected one.
    auto& model = processor.getCaptureHost().getCore().getSelectedCompressorModel (isSecondCompressor ? 1 : 0);
    const auto left = gainReductionMeterValue (model.getGainLeft());
    meters[0].setLevel (left);
    // The left reading fills both meters unless both channels are metered.
    meters[1].setLevel (metersBothChannels (processor) ? gainReductionMeterValue (model.getGainRight()) : left);
}

void ModuleCompressorView::layoutComponents()
{
    if (ResizeHelper == nullptr)
        return;

    auto& resize = *ResizeHelper;
    const auto scale = resize.getScale();

    for (auto* toggle : { &statusButton, &autoMakeupButton })
        toggle->setTransform (juce::AffineTransform::scale (0.2f));

    resize.setBounds (statusButton, 20, 25);
    resize.setBounds (autoMakeupButton, 215, 75);
    resize.setSize (releaseSelector, 52, 24);
    // The integer division gives 114, the column that the knee knob and the release-mode caption
    // also use.
    resize.setBounds (releaseSelector, 229 / 2, 309);

    // Each row holds the centre of the knob and that of its value label, in design units. Makeup
    // and offset share theirs on purpose, as showMakeupOrOffset() shows one at a time.
    const std::tuple<Sorvik::juce_ext::FilmStripKnob*, Sorvik::juce_ext::KnobListeningValueLabel*, juce::Point<int>,
                     juce::Point<int>>
        knobs[] = {
            { &inputKnob, &inputValue, { 45, 356 }, { 45, 312 } },
            { &thresholdKnob, &thresholdValue, { 45, 105 }, { 45, 73 } },
            { &ratioKnob, &ratioValue, { 45, 271 }, { 45, 227 } },
            { &attackKnob, &attackValue, { 45, 185 }, { 45, 141 } },
            { &releaseKnob, &releaseValue, { 184, 185 }, { 184, 141 } },
            { &mixKnob, &mixValue, { 184, 356 }, { 184, 312 } },
            { &sidechainKnob, &sidechainValue, { 184, 271 }, { 184, 227 } },
            { &makeupKnob, &makeupValue, { 184, 105 }, { 184, 73 } },
            { &kneeKnob, &kneeValue, { 114, 356 }, { 114, 312 } },
            { &offsetKnob, &offsetValue, { 184, 105 }, { 184, 73 } },
        };

    for (const auto& [knob, value, centre, valueCentre] : knobs)
    {
        if (knob == &kneeKnob && ! hasKnee())
            continue;
        knob->setTransform (juce::AffineTransform::scale (0.4693f));
        resize.setBounds (*knob, centre.x, centre.y);
    }

    for (size_t i = 0; i < meters.size(); ++i)
    {
        resize.setSize (meters[i], 3, 187);
        // The two meters lie five units either side of the middle column, 114.
        resize.setBounds (meters[i], i == 0 ? 109 : 119, 195);
    }

    for (const auto& [knob, value, centre, valueCentre] : knobs)
        if (knob != &kneeKnob || hasKnee())
            placeUnscaled (*value, 64, 24, valueCentre.x, valueCentre.y, scale);

    const std::tuple<juce::Component*, int, int, int> captions[] = {
        { &thresholdCaption, 86, 45, 140 }, { &autoCaption, 50, 184, 66 },       { &releaseModeCaption, 50, 114, 309 },
        { &makeupCaption, 66, 184, 140 },   { &attackCaption, 64, 45, 220 },     { &releaseCaption, 68, 184, 220 },
        { &ratioCaption, 64, 45, 306 },     { &sidechainCaption, 78, 184, 306 }, { &inputCaption, 64, 45, 391 },
        { &kneeCaption, 64, 114, 391 },     { &mixCaption, 64, 184, 391 },
    };

    for (const auto& [caption, width, x, y] : captions)
    {
        // Captions that the constructor left out for this kind have no parent and need no place.
        if (caption->getParentComponent() != this)
            continue;
        resize.setSize (*caption, width, 24);
        resize.setBounds (*caption, x, y);
    }

    resize.setSize (title, 160, 36);
    resize.setBounds (title, kind == Kind::captured ? 114 : 115, 25);
}

// Draws a line from the release caption, at height 220, down to the right edge of the mode
// selector, at height 309, with corners rounded over three units. Moving either in
// layoutComponents() means moving these points too.
void ModuleCompressorView::paintReleaseBracket (juce::Graphics& g) const
{
    const auto s = static_cast<float> (getWidth()) / 229.0f;
    juce::Path bracket;
    bracket.startNewSubPath (155.0f * s, 220.0f * s);
    bracket.lineTo (149.0f * s, 220.0f * s);
    bracket.quadraticTo (146.0f * s, 220.0f * s, 146.0f * s, 223.0f * s);
    bracket.lineTo (146.0f * s, 306.0f * s);
    bracket.quadraticTo (146.0f * s, 309.0f * s, 143.0f * s, 309.0f * s);
    bracket.lineTo (137.0f * s, 309.0f * s);

    g.setColour (juce::Colour (ModulePanelHelpers::titleColour));
    // The thickness comes to getWidth() / 488: about 0.47 pixels at the design width of 229, and 1
    // pixel at a width of 488.
    g.strokePath (
        bracket, juce::PathStrokeType (s * 229.0f / 488.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));
}
