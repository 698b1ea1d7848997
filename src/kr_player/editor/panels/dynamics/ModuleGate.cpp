/*
 * Runs the gate's panel from a table of knob rows and ties it to the analyser's view. The
 * constructor turns each row into a knob, caption and value label, and layout reads the same rows
 * again by index. Switching the gate on, or clicking its title, brings up the waveform view;
 * switching it off goes back towards the spectrum. Meters and title colour are refreshed from the
 * processor's current state.
 */
#include "ModuleGate.h"

#include "PluginProcessor.h"
#include "editor/panels/ModulePanelHelpers.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

using namespace ModulePanelHelpers;
using Sorvik::juce_ext::CustomImageCache;

namespace
{
// One knob's image, caption, value format and places; the centres are in design units.
struct KnobRow
{
    const char* image;
    const char* caption;
    ValueText text;
    juce::Point<int> knobCentre, valueCentre, captionCentre;
};

const std::vector<KnobRow>& knobRows()
{
    // Row order is parameter order: row i is bound to firstKnobParameter + i, so THRESHOLD, at
    // index 3, gets firstKnobParameter + 3. Moving or inserting a row rebinds the knobs after it,
    // while the place on the panel depends on the centres alone. The table is built on the first
    // call and then shared.
    static const std::vector<KnobRow> rows {
        { "KnobModuleRow2.png", "ATTACK", { 0, 2, "ms", 0.01f, 1000.0f }, { 184, 105 }, { 184, 73 }, { 184, 140 } },
        { "KnobModuleRow2.png", "HOLD", { 0, 2, "ms", 1.0f, 250.0f }, { 184, 185 }, { 184, 153 }, { 184, 220 } },
        { "KnobModuleRow2.png", "RELEASE", { 0, 2, "ms", 0.01f, 5000.0f }, { 184, 271 }, { 184, 239 }, { 184, 306 } },
        { "KnobModuleRow1.png", "THRESHOLD", { 0, 1, "dB", -60.0f, 0.0f }, { 45, 105 }, { 45, 73 }, { 45, 140 } },
        { "KnobModuleRow1.png", "RANGE", { 0, 1, "dB", 0.0f, 100.0f }, { 45, 185 }, { 45, 153 }, { 45, 220 } },
        { "KnobModuleRow4.png", "SIDECHAIN", { 1, 0, "Hz", 0.0f, 500.0f }, { 45, 271 }, { 45, 239 }, { 45, 306 } },
    };
    return rows;
}
} // namespace

ModuleGate::ModuleGate (KestruneProfilerAudioProcessor& processorToUse, bool isPreview, const std::string& moduleId)
    : TitleClickModule (processorToUse, moduleId, "GATE")
    , statusButton (CustomImageCache::getImage ("ButtonOnOff.png"), false, {})
    , outputLeft (makeMeter (48))
    , outputRight (makeMeter (48))
    , background (CustomImageCache::getImage ("ModuleGateDark.png"))
{
    for (auto* meter : { &outputLeft, &outputRight })
    {
        setUpMeter (*meter, false);
        addAndMakeVisible (*meter);
    }

    // Each entry is allocated on its own, so its components keep their addresses while the vector
    // grows.
    for (const auto& row : knobRows())
        knobs.push_back (std::make_unique<LabelledKnob> (row.image, row.caption));
    for (auto& entry : knobs)
        addAndMakeVisible (entry->caption);

    refreshDivider = 4;
    addAndMakeVisible (title);
    outputCaption.setFontWithHeightProportion (Sorvik::juce_ext::FontsLookAndFeel::getBoldFont(), 0.5f);
    addAndMakeVisible (outputCaption);

    statusButton.setClickingTogglesState (true);
    attachButton (statusButton, statusParameter);
    for (size_t i = 0; i < knobs.size(); ++i)
        attachSlider (knobs[i]->knob, firstKnobParameter + static_cast<int> (i));
    // Besides the parameter attachment, the panel itself listens, so that a click can also change
    // the analyser's view.
    statusButton.addListener (this);

    for (size_t i = 0; i < knobs.size(); ++i)
        pairValueLabel (knobs[i]->knob, knobs[i]->valueLabel, knobRows()[i].text);
    // They show themselves while their knob is handled.
    for (auto& entry : knobs)
        addChildComponent (entry->valueLabel);

    // No notification, or building a preview would run buttonClicked and switch the analyser's
    // view.
    if (isPreview)
        statusButton.setToggleState (false, juce::dontSendNotification);

    setDesignSize (229, 415);
}

ModuleGate::~ModuleGate()
{
    // Done in the destructor's body, while the button member still exists.
    statusButton.removeListener (this);
}

bool ModuleGate::gateIsFollowed() const
{
    // Read afresh on each call, so paint and titleClicked judge by the current view and not by a
    // stored flag.
    const auto view = AnalyserView::read (processor);
    return view.gate && ! view.showSpectrum && ! view.limiter && ! view.clipper;
}

void ModuleGate::buttonClicked (juce::Button* button)
{
    if (button != &statusButton)
        return;

    // JUCE flips the toggle before it reports the click, so this is already the new state.
    if (statusButton.getToggleState())
    {
        showWaveformView (false, false, true);
        return;
    }

    showSpectrumUnlessLimiterIsFollowed();
}

void ModuleGate::refreshState()
{
    IdentifiableModule::refreshState();

    const auto view = AnalyserView::read (processor);
    const auto followed = ! view.showSpectrum && ! view.limiter && ! view.clipper;
    title.setColour (juce::Label::textColourId, juce::Colour (followed ? followedTitleColour : titleColour));
}

void ModuleGate::refreshMeters()
{
    // With the module off both meters are set to 0, or they would keep showing the last level.
    if (parameterValue (processor, statusParameter) < 0.5f)
    {
        outputLeft.setLevel (0.0f);
        outputRight.setLevel (0.0f);
        return;
    }

    const auto& gate = processor.getCaptureHost().getCore().gate;
    const auto left = levelMeterValue (gate.getOutputLevel (0));
    outputLeft.setLevel (left);
    // Channel 1 is read only when both channels are metered; otherwise the right meter repeats the
    // left one.
    outputRight.setLevel (metersBothChannels (processor) ? levelMeterValue (gate.getOutputLevel (1)) : left);
}

void ModuleGate::layoutComponents()
{
    IdentifiableModule::layoutComponents();
    if (ResizeHelper == nullptr)
        return;

    auto& resize = *ResizeHelper;
    placeHeader (resize, statusButton, title, 114);
    resize.setSize (outputCaption, 74, 24);
    resize.setBounds (outputCaption, 114, 69);

    for (auto* meter : { &outputLeft, &outputRight })
        resize.setSize (*meter, 3, 207);
    resize.setBounds (outputLeft, 109, 185);
    resize.setBounds (outputRight, 119, 185);

    for (size_t i = 0; i < knobs.size(); ++i)
    {
        // The same index fits both lists, because the knobs were created from these rows in order.
        const auto& row = knobRows()[i];
        placeKnob (resize, { knobs[i]->knob, knobs[i]->valueLabel, knobs[i]->caption, 86, row.knobCentre,
                             row.valueCentre, row.captionCentre });
    }
}

void ModuleGate::paint (juce::Graphics& g)
{
    if (background != nullptr)
        background->drawAt (g, getLocalBounds());

    // Comes after the background, which would otherwise cover it.
    paintTitleHighlight (g, gateIsFollowed());
}

bool ModuleGate::isModuleOn() const
{
    // Taken from the button and not the parameter, so a preview, whose button is set to off,
    // reports off.
    return statusButton.getToggleState();
}

void ModuleGate::titleClicked()
{
    // A click on the title of a gate already followed changes nothing.
    if (gateIsFollowed())
        return;

    showWaveformView (false, false, true);
    // Updates the title's colour at once instead of waiting for the next refresh.
    refreshState();
}
