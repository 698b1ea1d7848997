/*
 * Ties the limiter's knobs, switches and six meters to the processor's parameters and program
 * attributes. One stored offset links threshold and ceiling: toggleLink writes it,
 * sliderValueChanged uses it to move the partner's parameter, and refreshState shows it on the
 * link button. Switching the limiter on or off, or clicking the title, can also change what the
 * analyser shows. refreshMeters reads the running limiter separately, and layoutComponents does
 * its placing only once the resize helper exists.
 */
#include "ModuleLimiterComponent.h"

#include "PluginProcessor.h"
#include "editor/panels/ModulePanelHelpers.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

#include <algorithm>

using namespace ModulePanelHelpers;
using Sorvik::juce_ext::CustomImageCache;
using Sorvik::juce_ext::FontsLookAndFeel;

ModuleLimiterComponent::ModuleLimiterComponent (KestruneProfilerAudioProcessor& processorToUse, bool isPreview,
                                                const std::string& moduleId)
    : TitleClickModule (processorToUse, moduleId, "LIMITER")
    , statusButton (CustomImageCache::getImage ("ButtonOnOff.png"), false, {})
    , linkButton (CustomImageCache::getImage ("ButtonLink.png"), true, {})
    , thresholdKnob (CustomImageCache::getImage ("KnobModuleRow4.png"), 111, false, {})
    , ceilingKnob (CustomImageCache::getImage ("KnobModuleRow4.png"), 111, false, {})
    , releaseKnob (CustomImageCache::getImage ("KnobModuleRow4.png"), 111, false, {})
    , meters { makeMeter (48), makeMeter (48), makeMeter (48), makeMeter (48), makeMeter (48), makeMeter (48) }
    , background (CustomImageCache::getImage ("ModuleLimiterDark.png"))
{
    refreshDivider = 4;
    setOpaque (true);

    for (size_t i = 0; i < meters.size(); ++i)
    {
        setUpMeter (meters[i], i == 2 || i == 3);
        addAndMakeVisible (meters[i]);
    }

    // No parameter is attached to this button: a click rewrites the program attribute, and
    // refreshState sets how the button looks.
    linkButton.onClick = [this] { toggleLink(); };
    // JUCE then flips the state before it calls the listeners, so buttonClicked reads the new
    // state.
    statusButton.setClickingTogglesState (true);
    attachButton (statusButton, statusParameter);
    addAndMakeVisible (linkButton);
    linkButton.setAlwaysOnTop (true);
    attachSlider (thresholdKnob, thresholdParameter);
    attachSlider (releaseKnob, releaseParameter);
    attachSlider (ceilingKnob, ceilingParameter);
    // Only threshold and ceiling take part in the link, so the release knob gets no listener.
    thresholdKnob.addListener (this);
    ceilingKnob.addListener (this);

    pairValueLabel (thresholdKnob, thresholdValue, { 0, 1, "dB", -30.0f, 0.0f });
    pairValueLabel (releaseKnob, releaseValue, { 0, 0, "ms", 5.0f, 500.0f });
    pairValueLabel (ceilingKnob, ceilingValue, { 0, 1, "dB", -30.0f, 0.0f });

    for (auto* caption : { &reductionCaption, &inputCaption, &outputCaption })
        caption->setFontWithHeightProportion (FontsLookAndFeel::getBoldFont(), 0.5f);
    for (auto* label : { &thresholdValue, &releaseValue, &ceilingValue })
    {
        styleAlwaysVisibleValueLabel (*label);
        addAndMakeVisible (*label);
    }
    for (auto* caption :
         { &thresholdCaption, &ceilingCaption, &releaseCaption, &reductionCaption, &inputCaption, &outputCaption })
        addAndMakeVisible (*caption);
    addAndMakeVisible (title);

    statusButton.addListener (this);
    setDesignSize (229, 415);

    if (isPreview)
    {
        // Set without notification, so that showing a preview does not run buttonClicked and
        // change the analyser's view.
        statusButton.setToggleState (false, juce::dontSendNotification);
        thresholdValue.setText ("0.0 dB", juce::dontSendNotification);
        ceilingValue.setText ("0.0 dB", juce::dontSendNotification);
        releaseValue.setText ("252 ms", juce::dontSendNotification);
    }
}

ModuleLimiterComponent::~ModuleLimiterComponent()
{
    thresholdKnob.removeListener (this);
    ceilingKnob.removeListener (this);
    statusButton.removeListener (this);
}

// The difference of two normalised values lies between -1 and 1, so -2 can mark the unlinked state
// without clashing with a real offset. While linked, a click stores that marker; otherwise it
// stores the current difference, for example 0.4 - 0.9 = -0.5 for threshold 0.4 and ceiling 0.9.
void ModuleLimiterComponent::toggleLink()
{
    const auto offset = readAttributeNumber (processor, linkKey, unlinked);
    const auto value = offset >= -1.0 ? unlinked
                                      : static_cast<double> (parameterValue (processor, thresholdParameter))
                                            - parameterValue (processor, ceilingParameter);
    processor.setProgramAttributeWithUndo (linkKey, value);
}

// Keeps threshold minus ceiling at the stored offset by moving the other knob's parameter. With an
// offset of -0.5, threshold 0.45 gives ceiling 0.45 + 0.5 = 0.95, and ceiling 0.8 gives threshold
// 0.3. The clamp holds the partner within 0 to 1 and leaves the stored offset as it was.
void ModuleLimiterComponent::sliderValueChanged (juce::Slider* slider)
{
    const auto offset = readAttributeNumber (processor, linkKey, unlinked);
    if (offset < -1.0)
        return;

    if (slider == &thresholdKnob)
        setParameterAsGesture (processor, ceilingParameter,
                               static_cast<float> (std::clamp (thresholdKnob.getValue() - offset, 0.0, 1.0)));
    else if (slider == &ceilingKnob)
        setParameterAsGesture (processor, thresholdParameter,
                               static_cast<float> (std::clamp (ceilingKnob.getValue() + offset, 0.0, 1.0)));
}

void ModuleLimiterComponent::buttonClicked (juce::Button* button)
{
    if (button != &statusButton)
        return;

    if (statusButton.getToggleState())
    {
        // All four flags are written in one call, leaving the waveform view on the limiter alone.
        writeSessionFlags (processor, { { "ShowSpectrum", false },
                                        { "WaveformViewIsLimiter", true },
                                        { "WaveformViewIsGate", false },
                                        { "WaveformViewIsClipper", false } });
        return;
    }

    // Kept as built: back to the spectrum only while the view follows something other than the limiter.
    showSpectrumUnlessLimiterIsFollowed();
}

void ModuleLimiterComponent::refreshState()
{
    IdentifiableModule::refreshState();

    // No notification, because showing the stored link state must not count as a click.
    linkButton.setToggleState (readAttributeNumber (processor, linkKey, unlinked) >= -1.0, juce::dontSendNotification);

    // A label being typed into is skipped, otherwise the refresh would overwrite the user's text.
    for (auto* label : { &releaseValue, &thresholdValue, &ceilingValue })
        if (auto* knob = label->getLinkedSlider(); knob != nullptr && ! label->isBeingEdited())
            label->updateText (*knob);

    // The limiter flag alone is not enough for the followed colour: the waveform view must also be
    // showing in place of the spectrum.
    const auto view = AnalyserView::read (processor);
    title.setColour (juce::Label::textColourId,
                     juce::Colour (! view.showSpectrum && view.limiter ? followedTitleColour : titleColour));
}

void ModuleLimiterComponent::refreshMeters()
{
    if (parameterValue (processor, statusParameter) < 0.5f)
    {
        for (auto& meter : meters)
            meter.setLevel (0.0f);
        return;
    }

    auto& host = processor.getCaptureHost();
    // The cast gives both branches the same type, so the reference names the running limiter
    // itself and no copy is made.
    Sorvik::KestruneLimiterModel& limiter = host.getCore().isLimiterLast()
                                                ? static_cast<Sorvik::KestruneLimiterModel&> (host.getFinalLimiter())
                                                : host.getCore().limiter;

    const auto inputLeft = levelMeterValue (limiter.getInputLevelLeft());
    const auto reductionLeft = gainReductionMeterValue (limiter.getGainLeft());
    const auto outputLeft = levelMeterValue (limiter.getOutputLevelLeft());
    // When only one channel is metered, the right meters repeat the left readings.
    const auto stereo = metersBothChannels (processor);

    meters[0].setLevel (inputLeft);
    meters[1].setLevel (stereo ? levelMeterValue (limiter.getInputLevelRight()) : inputLeft);
    meters[2].setLevel (reductionLeft);
    meters[3].setLevel (stereo ? gainReductionMeterValue (limiter.getGainRight()) : reductionLeft);
    meters[4].setLevel (outputLeft);
    meters[5].setLevel (stereo ? levelMeterValue (limiter.getOutputLevelRight()) : outputLeft);
}

// Positions are in the 229 by 415 design space and name a component's centre: a value label 60
// wide at x 35 spans 5 to 65. Each label, caption and meter therefore gets its size before it is
// placed.
void ModuleLimiterComponent::layoutComponents()
{
    IdentifiableModule::layoutComponents();
    if (ResizeHelper == nullptr)
        return;

    auto& resize = *ResizeHelper;
    placeHeader (resize, statusButton, title, 115);
    linkButton.setTransform (juce::AffineTransform::scale (0.5f));
    for (auto* knob : { &thresholdKnob, &ceilingKnob, &releaseKnob })
        knob->setTransform (juce::AffineTransform::scale (0.4693f));

    resize.setBounds (linkButton, 75, 320);
    resize.setBounds (thresholdKnob, 35, 356);
    resize.setBounds (ceilingKnob, 114, 356);
    resize.setBounds (releaseKnob, 193, 356);

    const std::pair<juce::Component*, juce::Point<int>> labels[] = {
        { &thresholdValue, { 35, 308 } },
        { &ceilingValue, { 114, 308 } },
        { &releaseValue, { 193, 308 } },
    };
    for (const auto& [label, centre] : labels)
    {
        resize.setSize (*label, 60, 24);
        resize.setBounds (*label, centre.x, centre.y);
    }

    const std::pair<juce::Component*, juce::Point<int>> captions[] = {
        { &thresholdCaption, { 36, 391 } }, { &ceilingCaption, { 114, 391 } }, { &releaseCaption, { 193, 391 } },
        { &inputCaption, { 35, 69 } },      { &outputCaption, { 114, 69 } },   { &reductionCaption, { 193, 69 } },
    };
    for (const auto& [caption, centre] : captions)
    {
        resize.setSize (*caption, 74, 24);
        resize.setBounds (*caption, centre.x, centre.y);
    }

    // Input, output and gain reduction pairs, left to right.
    const int meterX[] = { 30, 40, 188, 198, 109, 119 };
    // meterX follows the array's order, not the order on the panel: the reduction pair, indices 2
    // and 3, sits at 188 and 198, to the right of the output pair at 109 and 119.
    for (size_t i = 0; i < meters.size(); ++i)
    {
        resize.setSize (meters[i], 3, 207);
        resize.setBounds (meters[i], meterX[i], 185);
    }
}

void ModuleLimiterComponent::paint (juce::Graphics& g)
{
    if (background != nullptr)
        background->drawAt (g, getLocalBounds());

    const auto view = AnalyserView::read (processor);
    paintTitleHighlight (g, ! view.showSpectrum && view.limiter);
}

// Asks the button and not the parameter, so a preview, whose button is forced off, counts as off.
bool ModuleLimiterComponent::isModuleOn() const
{
    return statusButton.getToggleState();
}

// Refreshing straight away recolours the title with the click instead of at the next refresh.
void ModuleLimiterComponent::titleClicked()
{
    showWaveformView (true, false, false);
    refreshState();
}
