/*
 * Connects the clipper's parameters to a switch and three knobs, shows its levels and ties the
 * switch to the analyser. The constructor attaches the controls, refreshState() keeps the
 * permanent value labels in step and refreshMeters() reads the two channel processors. Switching
 * on writes the flags that make the waveform view follow the clipper, and switching off may bring
 * the spectrum back. A title click writes the same flags as switching on but leaves the parameter
 * alone. Which view is followed is read afresh from the session on each query, not stored in the
 * panel.
 */
#include "ModuleClipper.h"

#include "PluginProcessor.h"
#include "editor/panels/ModulePanelHelpers.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"
#include "models/dynamics/KestruneClipperProcessor.h"

#include <algorithm>
#include <cmath>

using namespace ModulePanelHelpers;
using Sorvik::juce_ext::CustomImageCache;

ModuleClipper::ModuleClipper (KestruneProfilerAudioProcessor& processorToUse, bool isPreview)
    : TitleClickModule (processorToUse, "ModuleClipper", "CLIPPER")
    , statusButton (CustomImageCache::getImage ("ButtonOnOff.png"), false, {})
    , ceilingKnob (CustomImageCache::getImage ("KnobModuleRow4.png"), 111, false, {})
    , softnessKnob (CustomImageCache::getImage ("KnobModuleRow4.png"), 111, false, {})
    , outputKnob (CustomImageCache::getImage ("KnobModuleRow4.png"), 111, false, {})
    , meters { makeMeter (48), makeMeter (48), makeMeter (48), makeMeter (48) }
    , background (CustomImageCache::getImage ("ModuleClipperDark.png"))
{
    refreshDivider = 4;
    for (size_t i = 0; i < meters.size(); ++i)
    {
        // The first two meters show gain reduction and the last two output; refreshMeters() relies
        // on this order.
        setUpMeter (meters[i], i < 2);
        addAndMakeVisible (meters[i]);
    }

    for (auto* caption : { &reductionCaption, &outputMeterCaption })
        caption->setFontWithHeightProportion (Sorvik::juce_ext::FontsLookAndFeel::getBoldFont(), 0.5f);
    for (auto* caption : { &clipCaption, &shapeCaption, &outputKnobCaption, &reductionCaption, &outputMeterCaption })
        addAndMakeVisible (*caption);

    attachSlider (ceilingKnob, ceilingParameter);
    attachSlider (softnessKnob, softnessParameter);
    attachSlider (outputKnob, outputParameter);
    pairValueLabel (ceilingKnob, ceilingValue, { 0, 1, "dB", -36.0f, 0.0f });
    pairValueLabel (softnessKnob, softnessValue, { 0, 0, "%", 0.0f, 100.0f });
    pairValueLabel (outputKnob, outputValue, { 0, 1, "dB", -12.0f, 36.0f });
    // Added without being made visible, unlike the ceiling and output labels below.
    addChildComponent (softnessValue);
    for (auto* label : { &ceilingValue, &outputValue })
    {
        styleAlwaysVisibleValueLabel (*label);
        addAndMakeVisible (*label);
    }
    // The softness label keeps the widget's look but the panels' font and centring.
    softnessValue.setFontWithHeightProportion (juce::Font (Sorvik::juce_ext::FontsLookAndFeel::getBoldTypeface()),
                                               0.5208333f);
    softnessValue.setJustificationType (juce::Justification::centred);

    statusButton.setClickingTogglesState (true);
    attachButton (statusButton, statusParameter);
    addAndMakeVisible (title);
    // Listening starts after attachButton(), so a notification sent while the attachment sets the
    // first state cannot reach buttonClicked() and change the analyser's view.
    statusButton.addListener (this);

    // A preview shows the switch off whatever the parameter holds; without a notification no
    // listener takes this for a user's choice.
    if (isPreview)
        statusButton.setToggleState (false, juce::dontSendNotification);

    setDesignSize (229, 415);
}

ModuleClipper::~ModuleClipper()
{
    statusButton.removeListener (this);
}

float ModuleClipper::reductionMeterValue (double reductionDecibels) noexcept
{
    // A NaN would pass through the max and min below, because comparisons with it are false, and
    // reach the meter.
    if (std::isnan (reductionDecibels))
        return 0.0f;
    // 6 dB gives 0.2 and 45 dB gives 1; a negative reduction gives 0.
    return static_cast<float> (std::min (std::max (reductionDecibels, 0.0), 30.0) / 30.0);
}

bool ModuleClipper::clipperIsFollowed() const
{
    // All four flags count, since the clipper flag may still be set while the spectrum is shown.
    const auto view = AnalyserView::read (processor);
    return view.clipper && ! view.showSpectrum && ! view.limiter && ! view.gate;
}

void ModuleClipper::buttonClicked (juce::Button* button)
{
    if (button != &statusButton)
        return;

    // The button toggles itself before it calls its listeners, so this is already the new state.
    if (statusButton.getToggleState())
    {
        showWaveformView (false, true, false);
        return;
    }

    showSpectrumUnlessLimiterIsFollowed();
}

void ModuleClipper::refreshState()
{
    IdentifiableModule::refreshState();

    // A label being edited is skipped, or a refresh would overwrite what the user is typing.
    for (auto* label : { &ceilingValue, &outputValue })
        if (auto* knob = label->getLinkedSlider(); knob != nullptr && ! label->isBeingEdited())
            label->updateText (*knob);

    const auto view = AnalyserView::read (processor);
    const auto followed = ! view.showSpectrum && ! view.limiter && ! view.gate;
    title.setColour (juce::Label::textColourId, juce::Colour (followed ? followedTitleColour : titleColour));
}

void ModuleClipper::refreshMeters()
{
    // While the clipper is off the meters are set to zero instead of holding their last level, and
    // the processors are not read.
    if (parameterValue (processor, statusParameter) < 0.5f)
    {
        for (auto& meter : meters)
            meter.setLevel (0.0f);
        return;
    }

    const auto& clipper = processor.getCaptureHost().getCore().clipper;
    // static_cast makes no run-time check: both channels must really hold a
    // KestruneClipperProcessor, and another type put there needs a change here.
    const auto& left = static_cast<const Sorvik::KestruneClipperProcessor&> (clipper.getLeft());
    const auto& right = static_cast<const Sorvik::KestruneClipperProcessor&> (clipper.getRight());
    const auto stereo = metersBothChannels (processor);

    const auto reduction = reductionMeterValue (left.getGainReductionLevel());
    const auto output = levelMeterValue (left.getOutputLevel());
    meters[0].setLevel (reduction);
    // Unless both channels are metered, the right meter repeats the left, so the pair moves
    // together.
    meters[1].setLevel (stereo ? reductionMeterValue (right.getGainReductionLevel()) : reduction);
    meters[2].setLevel (output);
    meters[3].setLevel (stereo ? levelMeterValue (right.getOutputLevel()) : output);
}

void ModuleClipper::layoutComponents()
{
    IdentifiableModule::layoutComponents();
    // Positions below are in units of the 229 by 415 design and need the helper to be scaled.
    if (ResizeHelper == nullptr)
        return;

    auto& resize = *ResizeHelper;
    placeHeader (resize, statusButton, title, 115);

    const std::pair<Sorvik::juce_ext::FilmStripKnob*, int> knobs[] = { { &ceilingKnob, 35 },
                                                                       { &softnessKnob, 114 },
                                                                       { &outputKnob, 193 } };
    for (const auto& [knob, x] : knobs)
    {
        knob->setTransform (juce::AffineTransform::scale (0.4693f));
        resize.setBounds (*knob, x, 356);
    }

    // Each pair straddles its column: 30 and 40 lie around 35, 188 and 198 around 193, where the
    // knobs and captions of those columns are placed.
    const int meterX[] = { 30, 40, 188, 198 };
    for (size_t i = 0; i < meters.size(); ++i)
    {
        resize.setSize (meters[i], 3, 207);
        resize.setBounds (meters[i], meterX[i], 185);
    }

    for (const auto& [label, x] : { std::pair { &ceilingValue, 35 }, { &outputValue, 193 } })
    {
        resize.setSize (*label, 60, 24);
        resize.setBounds (*label, x, 308);
    }
    placeUnscaled (softnessValue, 60, 24, 114, 312, resize.getScale());

    const std::tuple<juce::Component*, int, int> captions[] = {
        { &clipCaption, 35, 391 },     { &shapeCaption, 114, 391 },      { &outputKnobCaption, 193, 391 },
        { &reductionCaption, 35, 69 }, { &outputMeterCaption, 193, 69 },
    };
    for (const auto& [caption, x, y] : captions)
    {
        resize.setSize (*caption, 74, 24);
        resize.setBounds (*caption, x, y);
    }
}

void ModuleClipper::paint (juce::Graphics& g)
{
    if (background != nullptr)
        background->drawAt (g, getLocalBounds());

    // Drawn after the background, which would otherwise cover the highlight.
    paintTitleHighlight (g, clipperIsFollowed());
}

bool ModuleClipper::isModuleOn() const
{
    return statusButton.getToggleState();
}

void ModuleClipper::titleClicked()
{
    // Nothing is written when the view already follows the clipper. The switch needs no test here,
    // as mouseUp() has made it.
    if (clipperIsFollowed())
        return;

    showWaveformView (false, true, false);
    // Updates the title's colour at once instead of at the next refresh.
    refreshState();
}
