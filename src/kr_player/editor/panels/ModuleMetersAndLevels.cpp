/*
 * Shows the processor's input and output levels and binds the faders, knobs and switches to its
 * parameters. The constructor configures the child components, attaches them by parameter index
 * and leaves positions to layoutComponents. From then on refreshMeters carries tracker levels into
 * meters, lights and readouts, while refreshState brings the labels and the visible controls in
 * line with parameters and session. The session value behind readShowGlobalControls decides the
 * layout, and meterRange has to change along with it, because showColumn scales levels by it.
 * Clicks travel the other way, as session writes or reset requests to the trackers.
 */
#include "ModuleMetersAndLevels.h"

#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/LookProperties.h"

#include <cmath>

using Sorvik::juce_ext::CustomImageCache;

namespace
{
// Positions in the processor's parameter list. They must match the order in which the processor
// adds its parameters, since the controls are attached by these numbers and getParameters() is
// indexed with them.
constexpr int phaseInvertIndex = 125;
constexpr int inputLevelIndex = 0;
constexpr int outputLevelIndex = 124;
constexpr int mixIndex = 116;
constexpr int stereoBalanceIndex = 117;
constexpr int stereoLinkIndex = 118;
constexpr int midSideBalanceIndex = 119;
constexpr int midSideProcessingIndex = 120;

const juce::Colour labelGrey { 0xff9f9fa2 };
const juce::Colour accent { 0xff956a53 };
const char* const showGlobalControlsKey = "ShowGlobalControls";

// Design x of each column's centre, indexed by Column: the two input columns, then the two output
// columns, on a strip 234 wide.
constexpr std::array<int, 4> meterX { 53, 64, 172, 182 };
// The readouts are wider than the meters and need centres of their own: the input pair stands 35
// apart here, against 11 for its meters.
constexpr std::array<int, 4> readoutX { 40, 75, 158, 192 };

// A gain of 1 gives 0 dB and 0.5 gives about -6.0. Zero gives minus infinity, which showColumn
// raises to the bottom of the scale for the peak values.
float decibels (float linear)
{
    return 20.0f * std::log10 (linear);
}

// The range in dB doubles as the number of steps, so one step stands for 1 dB at either range.
Sorvik::juce_ext::VectorVerticalMeter makeMeter (float range)
{
    return Sorvik::juce_ext::VectorVerticalMeter (juce::Colour(), static_cast<int> (range), {});
}

Sorvik::juce_ext::ImageClippingIndicator makeClipLight()
{
    return Sorvik::juce_ext::ImageClippingIndicator (CustomImageCache::getImage ("IndicatorClipping.png"),
                                                     juce::Colour());
}

Sorvik::juce_ext::FilmStripKnob makeGlobalKnob()
{
    return Sorvik::juce_ext::FilmStripKnob (CustomImageCache::getImage ("KnobModuleRow4.png"), 111, false, {});
}

void setTransparentButtonColours (juce::TextButton& button, juce::Colour text)
{
    button.setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
    // JUCE's standard look draws a text button's outline in the ComboBox outline colour, so this
    // is the id that hides the frame.
    button.setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    button.setColour (juce::TextButton::textColourOffId, text);
    button.setColour (juce::TextButton::textColourOnId, text);
}

// showColumn calls this twice per column on every refresh, and text rounded to one decimal often
// stays the same. Comparing first saves those repaints.
void setTextIfChanged (juce::Button& button, const juce::String& text)
{
    if (button.getButtonText() != text)
    {
        button.setButtonText (text);
        button.repaint();
    }
}
} // namespace

// The order of the members in the class matters here: processor is set before meterRange, whose
// initialiser reads the session through it, and meterRange before meters, which take their step
// count from it.
ModuleMetersAndLevels::ModuleMetersAndLevels (KestruneProfilerAudioProcessor& processorToUse, const std::string& id)
    : Sorvik::juce_ext::AudioApplicationEditor (processorToUse, juce::String::fromUTF8 (id.c_str()))
    , processor (processorToUse)
    , meterRange (readShowGlobalControls() ? 48.0f : 72.0f)
    , phaseInvertButton (CustomImageCache::getImage ("ButtonPhaseInvert.png"), false, {})
    , showGlobalControlsButton (CustomImageCache::getImage ("ButtonArrows.png"), true, {})
    , inputFader (juce::Slider::LinearVertical, {})
    , outputFader (juce::Slider::LinearVertical, {})
    , meters { { makeMeter (meterRange), makeMeter (meterRange), makeMeter (meterRange), makeMeter (meterRange) } }
    , clipLights { { makeClipLight(), makeClipLight(), makeClipLight(), makeClipLight() } }
    , mixKnob (makeGlobalKnob())
    , stereoBalanceKnob (makeGlobalKnob())
    , midSideBalanceKnob (makeGlobalKnob())
    , stereoLinkSlider ({})
    , readoutLook (Sorvik::juce_ext::getSharedLook<Sorvik::juce_ext::ModuleTextLookAndFeel>())
{
    refreshDivider = 4;

    for (auto& meter : meters)
    {
        meter.setEnabled (false);
        // Clicks pass through the meters to whatever lies behind them.
        meter.setInterceptsMouseClicks (false, false);
        meter.overRangeColour = juce::Colour (0xffff0000);
        meter.showPeakMarker = true;
        meter.peakMarkerImage = CustomImageCache::getImage ("IndicatorMeters.png");
        meter.showPeakBand = true;
        meter.barWidthProportion = 0.3f;
        addAndMakeVisible (meter);
    }

    // Each side's two lights go out together.
    clipLights[input1].linkedLights = { &clipLights[input2] };
    // The pointers refer to elements of a member array, so they hold for as long as the panel
    // exists.
    clipLights[input2].linkedLights = { &clipLights[input1] };
    clipLights[output1].linkedLights = { &clipLights[output2] };
    clipLights[output2].linkedLights = { &clipLights[output1] };

    for (auto& light : clipLights)
    {
        light.setSize (10, 10);
        addAndMakeVisible (light);
    }

    attachButton (phaseInvertButton, phaseInvertIndex);

    showGlobalControlsButton.setClickingTogglesState (true);
    // Takes over the stored value without a notification. A click handler run from here would
    // write the session and lay out a half-built panel.
    showGlobalControlsButton.setToggleState (readShowGlobalControls(), juce::dontSendNotification);
    showGlobalControlsButton.onClick = [this] { showGlobalControlsClicked(); };
    addAndMakeVisible (showGlobalControlsButton);

    for (auto* fader : { &inputFader, &outputFader })
        fader->setSize (30, 376);
    attachSlider (inputFader, inputLevelIndex);
    attachSlider (outputFader, outputLevelIndex);

    // 0.5 is unity gain: the faders' text is their gain in dB.
    for (auto [label, fader] : { std::pair { &inputFaderLabel, &inputFader }, { &outputFaderLabel, &outputFader } })
    {
        label->setFontWithHeightProportion (juce::Font(), 0.6666667f);
        label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
        label->setColour (juce::Label::textColourId, labelGrey);
        label->setEditable (false, false, true);
        // The parameter runs from 0 to 1 and the gain from 0 to 2: 0.25 reads -6.0, 0.5 reads 0.0
        // and 1.0 reads 6.0.
        label->valueToText = [] (float v) { return juce::String (decibels (2.0f * v), 1); };
        label->linkSlider (fader);
        label->setAlwaysVisible (true);
        label->setSize (36, 20);
        addAndMakeVisible (*label);
    }

    for (int column = 0; column < numColumns; ++column)
    {
        // Captured by value in the click handlers below, as the loop variable is gone by the time
        // they run.
        const auto inputSide = column == input1 || column == input2;

        for (auto* readout : { &peakReadouts[(size_t) column], &rmsReadouts[(size_t) column] })
        {
            // One size for "-0.5" and "-123.2" alike: the widest number fits the button at the look's share of
            // its height, so no number is squeezed and the column does not jump as the levels change.
            readout->setLookAndFeel (readoutLook.get());
            setTransparentButtonColours (*readout, labelGrey);
            readout->setSize (38, 22);
            addAndMakeVisible (*readout);
        }

        peakReadouts[(size_t) column].onClick = [this, inputSide] { resetReadouts (inputSide, true); };
        rmsReadouts[(size_t) column].onClick = [this, inputSide] { resetReadouts (inputSide, false); };
    }

    for (auto* knob : { &mixKnob, &stereoBalanceKnob, &midSideBalanceKnob })
        knob->setTransform (juce::AffineTransform::scale (0.4693f));

    attachSlider (mixKnob, mixIndex);
    attachSlider (stereoBalanceKnob, stereoBalanceIndex);
    attachSlider (midSideBalanceKnob, midSideBalanceIndex);

    // The fields are curve, decimals, unit, minimum and maximum, so the mix reads as a whole
    // percentage from 0 to 100.
    mixLabel.setTextToValueMapper ({ 0, 0, "%", 0.0f, 100.0f });
    stereoBalanceLabel.valueToText = [] (float v) { return balanceText (v, "L", "R"); };
    midSideBalanceLabel.valueToText = [] (float v) { return balanceText (v, "M", "S"); };

    for (auto [label, knob] : { std::pair { &mixLabel, &mixKnob },
                                { &stereoBalanceLabel, &stereoBalanceKnob },
                                { &midSideBalanceLabel, &midSideBalanceKnob } })
    {
        label->linkSlider (knob);
        knob->setValueLabel (label);
        // Added hidden, unlike the fader labels. applyShowGlobalControls hides these three as
        // well, but does not show them.
        addChildComponent (*label);
    }

    mixLabel.setSize (56, 24);
    stereoBalanceLabel.setSize (96, 24);
    midSideBalanceLabel.setSize (96, 24);

    // The link is changed by dragging on its value: the slider lies over the label.
    stereoLinkLabel.valueToText = [] (float v) { return juce::String (static_cast<int> (v * 100.0f)) + " %"; };
    stereoLinkLabel.setFontWithHeightProportion (juce::Font (Sorvik::juce_ext::FontsLookAndFeel::getBoldTypeface()),
                                                 0.5208333f);
    stereoLinkLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    stereoLinkLabel.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    stereoLinkLabel.setColour (juce::Label::textColourId, accent);
    stereoLinkLabel.setAlwaysVisible (true);
    stereoLinkLabel.setSize (50, 24);
    // JUCE puts children added later in front. The label goes in before the slider is attached, so
    // that the slider stays on top and receives the drag.
    addAndMakeVisible (stereoLinkLabel);
    stereoLinkSlider.valueLabel = &stereoLinkLabel;
    stereoLinkSlider.setSize (56, 24);
    attachSlider (stereoLinkSlider, stereoLinkIndex);
    stereoLinkLabel.linkSlider (&stereoLinkSlider);

    midSideSwitch.setClickingTogglesState (true);
    setTransparentButtonColours (midSideSwitch, accent);
    midSideSwitch.getProperties().set ("DisableMouseOverlay", "true");
    midSideSwitch.getProperties().set ("TextButtonSpecialFont", "true");
    midSideSwitch.setSize (56, 24);
    attachButton (midSideSwitch, midSideProcessingIndex);

    // The button already holds the stored value at this point, so this call only sets what is
    // visible and skips the branch that lays out and refreshes.
    applyShowGlobalControls();
    setDesignSize (234, 460);
}

// readoutLook is declared after the buttons and is therefore released before they are destroyed.
// JUCE wants no component to refer to a look that is being deleted, so the buttons let go of it
// first.
ModuleMetersAndLevels::~ModuleMetersAndLevels()
{
    for (auto* readouts : { &peakReadouts, &rmsReadouts })
        for (auto& readout : *readouts)
            readout.setLookAndFeel (nullptr);
}

// Runs in the constructor's initialiser list too, so it may use nothing but processor. The type is
// tested before the value is fetched, and a value of another type is never converted.
bool ModuleMetersAndLevels::readShowGlobalControls() const
{
    const auto& value = processor.getSessionMetadata (showGlobalControlsKey);
    return value.is_boolean() && value.get<bool>();
}

// The side the knob turns towards stays at 100 while the other falls linearly to 0. At 0.5 both
// read 100; at 0.75 the first is (1 - 0.25 * 2) * 100 = 50, giving "50% L | 100% R"; at 1.0 the
// first reads 0. Fractions are cut off.
juce::String ModuleMetersAndLevels::balanceText (float v, const char* first, const char* second)
{
    const auto a = v <= 0.5f ? 100 : static_cast<int> ((1.0f - (v - 0.5f) * 2.0f) * 100.0f);
    const auto b = v >= 0.5f ? 100 : static_cast<int> ((1.0f - (0.5f - v) * 2.0f) * 100.0f);
    return juce::String (a) + "% " + first + " | " + juce::String (b) + "% " + second;
}

// Range and step count change together, otherwise the steps would no longer stand for 1 dB. The
// same level then lands elsewhere: -24 dB sits at 0.5 of the 48 dB scale and at 0.67 of the 72 dB
// one.
void ModuleMetersAndLevels::setMeterRange (bool globalControlsShown)
{
    meterRange = globalControlsShown ? 48.0f : 72.0f;

    for (auto& meter : meters)
        meter.setNumberOfSteps (static_cast<int> (meterRange));
}

void ModuleMetersAndLevels::showGlobalControlsClicked()
{
    const auto shown = showGlobalControlsButton.getToggleState();
    // Stored before anything else, because applyShowGlobalControls and layoutComponents read the
    // session value back and not the button. With both equal, applyShowGlobalControls also skips
    // its own layout and refresh.
    processor.setSessionMetadata (showGlobalControlsKey, shown);
    setMeterRange (shown);
    applyShowGlobalControls();
    layoutComponents();
    repaint();
    // The levels still drawn were scaled to the old range, so they are computed again at once.
    refreshMeters();
}

void ModuleMetersAndLevels::applyShowGlobalControls()
{
    const auto shown = readShowGlobalControls();
    // JUCE's array returns null for an index past its end, and a missing parameter then counts as
    // switched off.
    const auto* midSide = processor.getParameters()[midSideProcessingIndex];
    const auto midSideOn = midSide != nullptr && midSide->getValue() >= 0.5f;

    // The two balance knobs share one position, so at most one of them may be visible: the
    // mid/side one from a parameter value of 0.5 upwards, the stereo one below it.
    midSideBalanceKnob.setVisible (shown && midSideOn);
    stereoBalanceKnob.setVisible (shown && ! midSideOn);
    midSideSwitch.setVisible (shown);
    mixKnob.setVisible (shown);
    stereoLinkSlider.setVisible (shown);
    stereoLinkLabel.setVisible (shown);

    if (! shown)
        for (auto* label : { &mixLabel, &stereoBalanceLabel, &midSideBalanceLabel })
            label->setVisible (false);

    // A restored session may hold another value than the button shows.
    if (showGlobalControlsButton.getToggleState() != shown)
    {
        // No notification, since the value came from the session and need not be written back to
        // it.
        showGlobalControlsButton.setToggleState (shown, juce::dontSendNotification);
        setMeterRange (shown);
        layoutComponents();
        repaint();
        refreshMeters();
    }
}

// Turns one tracker's linear values into positions on the scale, where 0 is the bottom
// (-meterRange dB) and 1 is 0 dB, and into the text of the column's two readouts.
void ModuleMetersAndLevels::showColumn (Column column, const LevelMeter& tracker)
{
    const auto range = meterRange;
    // The relaxed loads do not wait for the audio thread, nor do they tie the four values
    // together: they may stem from different audio blocks, which matters little for a display.
    const auto envelope = tracker.releasePeak.load (std::memory_order_relaxed);
    const auto held = tracker.heldPeak.load (std::memory_order_relaxed);
    const auto rms = std::sqrt (tracker.meanSquare.load (std::memory_order_relaxed));
    const auto maximum = tracker.peak.load (std::memory_order_relaxed);

    // The floor turns the minus infinity of silence into 0. There is no ceiling: at a range of 48,
    // -12 dB gives 36 / 48 = 0.75, while +6 dB gives 54 / 48 = 1.125, and that excess is what
    // lights the clip light.
    const auto bandEnd = (juce::jmax (decibels (envelope), -range) + range) / range;
    const auto peak = (juce::jmax (decibels (held), -range) + range) / range;
    const auto level = (range + decibels (rms)) / range;

    auto& light = clipLights[(size_t) column];
    light.level = bandEnd;

    // The light latches: it is lit at the first level above 0 dB, and lower levels do not put it
    // out here. Testing lit avoids a repaint on each refresh while clipping lasts.
    if (bandEnd > 1.0f && ! light.lit)
    {
        light.lit = true;
        light.repaint();
    }

    meters[(size_t) column].setLevels (bandEnd, peak, level);
    // Shows the tracker's peak value, not the held peak that positions the marker on the meter.
    setTextIfChanged (peakReadouts[(size_t) column], juce::String (decibels (maximum), 1));
    setTextIfChanged (rmsReadouts[(size_t) column], juce::String (decibels (rms), 1));
}

void ModuleMetersAndLevels::refreshMeters()
{
    const auto routing = processor.getRouting();
    // The input pair shows two channels only for routing 2, the output pair for any routing but 0.
    // In all other cases, and with a single channel, the second column repeats the left tracker.
    const auto ownInput2 = processor.getTotalNumInputChannels() >= 2 && routing == 2;
    const auto ownOutput2 = processor.getTotalNumOutputChannels() >= 2 && routing != 0;

    showColumn (input1, processor.inputMeterLeft);
    showColumn (input2, ownInput2 ? processor.inputMeterRight : processor.inputMeterLeft);
    showColumn (output1, processor.outputMeterLeft);
    showColumn (output2, ownOutput2 ? processor.outputMeterRight : processor.outputMeterLeft);
}

// Both trackers of the side are asked, even while the second column repeats the left one. The text
// does not change here but at a later refreshMeters, once the trackers hold new values.
void ModuleMetersAndLevels::resetReadouts (bool inputSide, bool peak)
{
    auto& first = inputSide ? processor.inputMeterLeft : processor.outputMeterLeft;
    auto& second = inputSide ? processor.inputMeterRight : processor.outputMeterRight;

    for (auto* tracker : { &first, &second })
        peak ? tracker->requestPeakReset() : tracker->requestRmsReset();
}

void ModuleMetersAndLevels::refreshState()
{
    const auto* midSide = processor.getParameters()[midSideProcessingIndex];
    setTextIfChanged (midSideSwitch, midSide != nullptr && midSide->getValue() >= 0.5f ? "M / S" : "L / R");

    // The pair type is written out because fader, knob and hidden slider are different classes and
    // the list needs one common type. A label being edited is passed over, or the refresh would
    // replace what the user is typing.
    for (auto [label, slider] :
         { std::pair<Sorvik::juce_ext::KnobListeningValueLabel*, juce::Slider*> { &inputFaderLabel, &inputFader },
           { &outputFaderLabel, &outputFader },
           { &stereoBalanceLabel, &stereoBalanceKnob },
           { &stereoLinkLabel, &stereoLinkSlider },
           { &midSideBalanceLabel, &midSideBalanceKnob } })
        if (! label->isBeingEdited())
            label->updateText (*slider);

    // Picks up changes made elsewhere: a switched mid/side parameter swaps the balance knobs, and
    // a restored session may change the whole layout.
    applyShowGlobalControls();
}

void ModuleMetersAndLevels::layoutComponents()
{
    // Without the helper there is no scale to place anything by, so the call does nothing.
    if (ResizeHelper == nullptr)
        return;

    // Coordinates below are centre points in the 234 by 460 design. With the controls shown, the
    // faders shrink from 376 to 262 and their centre moves up from 232 to 186, which frees the
    // lower part of the strip.
    const auto shown = readShowGlobalControls();
    const auto scale = ResizeHelper->getScale();
    const auto faderHeight = shown ? 262 : 376;
    const auto meterHeight = shown ? 248 : 340;
    const auto faderY = shown ? 186 : 232;
    const auto meterY = shown ? 186 : 234;

    showGlobalControlsButton.setTransform (juce::AffineTransform::scale (0.5f));
    phaseInvertButton.setTransform (juce::AffineTransform::scale (shown ? 0.4f : 0.5f));
    ResizeHelper->setBounds (showGlobalControlsButton, 117, shown ? 343 : 450);
    ResizeHelper->setBounds (phaseInvertButton, 117, shown ? 326 : 426);

    // Faders and meters change height with the controls: their design size is taken anew each time.
    for (auto [fader, x] : { std::pair { &inputFader, 28 }, { &outputFader, 208 } })
    {
        ResizeHelper->setSize (*fader, 30, faderHeight);
        ResizeHelper->setBounds (*fader, x, faderY);
    }

    ResizeHelper->setBounds (inputFaderLabel, 28, shown ? 321 : 414);
    ResizeHelper->setBounds (outputFaderLabel, 208, shown ? 321 : 414);

    for (size_t column = 0; column < numColumns; ++column)
    {
        ResizeHelper->setSize (meters[column], 10, meterHeight);
        ResizeHelper->setBounds (meters[column], meterX[column], meterY);
        ResizeHelper->setBounds (peakReadouts[column], readoutX[column], 27);
        ResizeHelper->setBounds (rmsReadouts[column], readoutX[column], 46);
        ResizeHelper->setBounds (clipLights[column], meterX[column], 65);
    }

    // The global controls are placed even while hidden, so they are in the right spot whenever
    // they become visible.
    ResizeHelper->setBounds (midSideSwitch, 37, 400);
    ResizeHelper->setBounds (mixKnob, 192, 406);
    ResizeHelper->setBounds (stereoBalanceKnob, 113, 406);
    ResizeHelper->setBounds (midSideBalanceKnob, 113, 406);
    ResizeHelper->setBounds (stereoLinkSlider, 37, 433);
    ResizeHelper->setBounds (stereoLinkLabel, 37, 439);

    // Only the position of these labels follows the scale; their size stays as set in the
    // constructor. At a scale of 1.5 the mix label is centred on 288, 543.
    const auto place = [scale] (juce::Component& label, int x, int y)
    { label.setCentrePosition (juce::roundToInt (x * scale), juce::roundToInt (y * scale)); };
    place (mixLabel, 192, 362);
    place (stereoBalanceLabel, 113, 362);
    place (midSideBalanceLabel, 113, 362);

    // Comes last because it needs the final height. JUCE takes the drag distance in pixels for the
    // full range: a fader 376 high gets 289.
    for (auto* fader : { &inputFader, &outputFader })
        fader->setMouseDragSensitivity (static_cast<int> (0.77 * fader->getHeight()));
}
