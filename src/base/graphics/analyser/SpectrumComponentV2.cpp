/*
 * Draws the analyser with an EQ layer over it and keeps the shown EQ, the dB scale and the solo
 * shading in step. A range choice runs from the combo box through rangeChosen and applyRange to
 * setGridDbRange, which after its first call only sets a target that timerCallback approaches tick
 * by tick. Handles and labels both read eqDbRange, so they move together. The scale depends on
 * where the range button lies, so none is applied until resized has placed it. updateEqSelection
 * decides which EQ the model holds and whether its layer is visible.
 */
#include "SpectrumComponentV2.h"

#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/FontsLookAndFeel.h"

#include <cmath>

namespace
{
/** The nearest integer, ties to even. */
int nearest (double v)
{
    // Under the default rounding mode 2.5 gives 2 and 3.5 gives 4, unlike std::round, which moves
    // halves away from zero.
    return static_cast<int> (std::nearbyint (v));
}

const char* rangeText (int id)
{
    return id == 1 ? "3 dB" : id == 2 ? "6 dB" : id == 3 ? "10 dB" : "15 dB";
}

// Each EQ's own switch (host parameter) and chain position: it can be shown while on and in the chain.
struct EqSlot
{
    int statusParameter;
    const char* positionKey;
};
// The session's stored number, 0 to 2, indexes this table and is also the type handed to the
// model, so the rows must keep their order.
const EqSlot eqSlots[] = { { 1, "ModulePositionEq1" }, { 7, "ModulePositionEq2" }, { 144, "ModulePositionEq3" } };
} // namespace

SpectrumComponentV2::SpectrumComponentV2 (KestruneProfilerAudioProcessor& p)
    : PureSpectrumComponent (p)
    , model (p)
    , plot (model, *this, p)
    , controlPoints (model, *this)
    , rangeButton (Sorvik::juce_ext::CustomImageCache::getImage ("ButtonEQSelect.png"), false, {})
    , rangeLabel ({}, "15 dB")
    , bandPopup (std::make_unique<EqChannelPopup> (p, "EqChannelPopup"))
{
    useGridDbRange = true;

    for (auto* child :
         std::initializer_list<juce::Component*> { &plot, &controlPoints, &rangeButton, &rangeLabel, &rangeBox })
        addAndMakeVisible (*child);

    // Added without being made visible, so the popup stays hidden until something shows it.
    addChildComponent (*bandPopup);

    // The label lies over the range button, so clicks have to pass through it to reach the button.
    rangeLabel.setInterceptsMouseClicks (false, false);
    rangeLabel.setJustificationType (juce::Justification::centred);
    rangeLabel.setFontWithHeightProportion (Sorvik::juce_ext::FontsLookAndFeel::getBoldFont(), 0.21f);
    rangeLabel.setMinimumHorizontalScale (1.0f);
    rangeLabel.setColour (juce::Label::textColourId, juce::Colour (0xff956a53));
    rangeLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    rangeLabel.toFront (false);

    for (int id = 1; id <= 4; ++id)
        rangeBox.addItem (rangeText (id), id);
    // Matches the label's initial "15 dB" and userRangeId's initial 4. No notification is needed,
    // as resized applies the selected range.
    rangeBox.setSelectedId (4, juce::dontSendNotification);
    rangeBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff13161b));
    // The box is fully transparent: it supplies the list and the place where the popup opens,
    // while the button and the label give the visible picture.
    rangeBox.setAlpha (0.0f);
    rangeBox.onChange = [this] { rangeChosen(); };

    rangeButton.setClickingTogglesState (false);
    rangeButton.setToggleState (true, juce::dontSendNotification);
    rangeButton.onClick = [this] { rangeBox.showPopup(); };

    // Runs after the children are added, because it compares the wanted visibility with the plot's
    // current one and may touch the popup.
    updateEqSelection();
    startTimer (33);
}

SpectrumComponentV2::~SpectrumComponentV2()
{
    stopTimer();
    bandPopup.reset();
}

//==============================================================================
float SpectrumComponentV2::xToFrequency (float x) const
{
    return PureSpectrumComponent::xToFrequency (x);
}

float SpectrumComponentV2::frequencyToX (float frequency) const
{
    return PureSpectrumComponent::frequencyToX (frequency);
}

std::pair<float, float> SpectrumComponentV2::rangeOf (int id) noexcept
{
    switch (id)
    {
        case 1:
            return { 3.0f, 1.0f };
        case 2:
            return { 6.0f, 1.0f };
        case 3:
            return { 10.0f, 2.0f };
        default:
            return { 15.0f, 3.0f };
    }
}

PureSpectrumComponent::DbRange SpectrumComponentV2::scaleFor (int id, float height, int buttonMiddle) noexcept
{
    // Example for item 4 at height 400 with the button's middle at 12: span is 376 and v is 400 *
    // 15 / 376 = 15.96. On a scale of ±15.96 the +15 level then lies 12 pixels below the top.
    const auto [r, step] = rangeOf (id);
    const auto span = height - 2.0f * (float) buttonMiddle;

    // The +R level lands on the middle of the range button, where the label names it; 0 dB stays in the middle.
    if (std::abs (span) >= 1.0f)
        if (const auto v = std::clamp (height * r / span, -100.0f, 100.0f); v > 0.0f)
            return { -v, v, step };

    // Used when the span is under one pixel or negative, as with a button middle below half the
    // height. Item 4 then gets 1.2 * 15 + 1, a scale of ±19.
    const auto fallback = 1.2f * r + 1.0f;
    return { -fallback, fallback, step };
}

void SpectrumComponentV2::rangeChosen()
{
    const auto id = rangeBox.getSelectedId();

    // A combo box reports 0 when no item is selected.
    if (id == 0)
        return;

    // A range that changes while a band is being dragged is shown but not stored, so userRangeId
    // keeps the choice made outside a drag.
    if (! draggedBand.has_value())
        userRangeId = id;

    rangeLabel.setText (rangeText (id), juce::dontSendNotification);
    applyRange (id);
}

void SpectrumComponentV2::applyRange (int id)
{
    const auto height = getHeight();

    // Before the first layout there is no button middle to measure from. Returning here also
    // leaves eqDbRangeSet false, so the first real range is set without animation.
    if (height <= 0 || rangeButton.getWidth() <= 0 || rangeButton.getHeight() <= 0)
        return;

    const auto m = rangeButton.getY() + rangeButton.getHeight() / 2;
    const auto range = scaleFor (id, (float) height, m);
    setGridDbRange (range.minimum, range.maximum, range.step);
}

void SpectrumComponentV2::setGridDbRange (float minimum, float maximum, float step)
{
    if (! eqDbRangeSet)
    {
        eqDbRange = rangeAnimationTarget = gridDbRange = { minimum, maximum, step };
        rangeAnimationSteps = 0;
        eqDbRangeSet = true;
        rebuildStaticLayers();
        return;
    }

    // Compares with the target, not the current range, so repeating a request during an animation
    // does not start it again.
    const auto differs = [] (float a, float b) { return std::abs (a - b) > 0.01f; };

    if (! differs (minimum, rangeAnimationTarget.minimum) && ! differs (maximum, rangeAnimationTarget.maximum)
        && ! differs (step, rangeAnimationTarget.step))
        return;

    // The start is taken from the displayed range only when no animation is running.
    if (rangeAnimationSteps < 1)
    {
        rangeAnimationStart[0] = eqDbRange.minimum;
        rangeAnimationStart[1] = eqDbRange.maximum;
    }

    rangeAnimationTarget = { minimum, maximum, step };
    rangeAnimationSteps = 10;
    startTimer (16);
}

void SpectrumComponentV2::timerCallback()
{
    PureSpectrumComponent::timerCallback();
    model.takeOffThreadChanges();

    if (rangeAnimationSteps > 0)
    {
        // The steps count down from 10, so the first tick has s = 9 and t = 0.1 and the tenth has
        // s = 0 and t = 1. Going from a maximum of 15.96 to 6.38, the first tick shows about 15.0.
        const auto s = rangeAnimationSteps - 1;
        const auto t = std::min (1.0f, (float) (10 - s) / 10.0f);
        eqDbRange.minimum = rangeAnimationStart[0] + t * (rangeAnimationTarget.minimum - rangeAnimationStart[0]);
        eqDbRange.maximum = rangeAnimationStart[1] + t * (rangeAnimationTarget.maximum - rangeAnimationStart[1]);
        // The grid takes the new step from the first tick on. The labels read eqDbRange.step,
        // which changes only when the animation ends.
        gridDbRange = { eqDbRange.minimum, eqDbRange.maximum, rangeAnimationTarget.step };
        rangeAnimationSteps = s;

        // Assigning the target itself removes any rounding left by the interpolation and brings
        // the new step into eqDbRange.
        if (s == 0)
            eqDbRange = gridDbRange = rangeAnimationTarget;

        rebuildStaticLayers();
    }

    plot.repaint();
    controlPoints.repaint();
    repaint();
}

//==============================================================================
void SpectrumComponentV2::updateEqSelection()
{
    // A missing or non-integer entry counts as -1, which means no EQ is shown.
    const auto& stored = processor.getSessionMetadata ("AnalyzerEqControlIsMaster");
    const auto e = stored.is_number_integer() ? stored.get<int>() : -1;
    auto invalid = e < 0 || e > 2;

    if (! invalid)
    {
        const auto& slot = eqSlots[e];
        const auto* status = processor.getHostParameter (slot.statusParameter);
        const auto& position = processor.getProgramAttribute (slot.positionKey);
        // The EQ can be shown only if its status parameter exists and is at least 0.5, and its
        // stored position is an integer of 1 or more.
        invalid =
            status == nullptr || status->getValue() < 0.5f || ! position.is_number_integer() || position.get<int>() < 1;
    }

    const auto newType = invalid ? -1 : e;

    // The type can stay -1 or the same EQ between calls, and then only the visibility is brought
    // up to date and solo is left as it is.
    if (newType == model.getEqType())
    {
        setEqControlsVisible (! invalid);
        return;
    }

    // Solo never survives a change of the shown EQ.
    for (auto& band : model.getBands())
        if (band->soloParameter->getValue() >= 0.5f)
        {
            // setValue alone does not tell the parameter's listeners, so the message is sent
            // separately. This has to come before setEqType, while the model still has the type
            // being left.
            band->soloParameter->setValue (0.0f);
            band->soloParameter->sendValueChangedMessageToListeners (0.0f);
        }

    model.setEqType (newType);
    setEqControlsVisible (! invalid);
    repaint();
}

void SpectrumComponentV2::setEqControlsVisible (bool show)
{
    // The plot's visibility stands for the whole layer, so the plot and the control points must be
    // switched together, here.
    if (show == plot.isVisible())
        return;

    plot.setVisible (show);
    controlPoints.setVisible (show);

    if (! show)
    {
        // Hover, drag and popup state refer to bands of the layer being hidden. Clearing it keeps
        // an unfinished drag from carrying over to the next time the layer is shown.
        hoveredBand.reset();
        draggedBand.reset();
        popupBand.reset();
        bandwidthDrag = frequencyAndBandwidthDrag = false;

        if (plot.hoveredBand || plot.pressedBand)
        {
            plot.hoveredBand.reset();
            plot.pressedBand.reset();
            plot.repaint();
        }

        if (controlPoints.hoveredBand)
        {
            controlPoints.hoveredBand.reset();
            controlPoints.repaint();
        }

        if (bandPopup->isVisible())
            bandPopup->setVisible (false);
    }

    repaint();
}

float SpectrumComponentV2::getControlPointY (const EqControlBand* band, std::size_t index) const
{
    const auto height = static_cast<float> (getHeight());

    // Without a band the handle rests at mid-height. Otherwise the index alone picks the level, so
    // band and index must belong together.
    if (band == nullptr)
        return 0.5f * height;

    return levelToY (model.getControlPointLevel (index), eqDbRange, height);
}

//==============================================================================
void SpectrumComponentV2::resized()
{
    PureSpectrumComponent::resized();

    const auto w = static_cast<double> (getWidth());
    const auto h = static_cast<double> (getHeight());
    const auto bw = 0.040727902 * w;
    const auto bh = 0.10730594 * h;

    plot.setBounds (getLocalBounds());
    controlPoints.setBounds (getLocalBounds());
    // At 1000 by 400 the button gets x 959, y -9, width 41 and height 43. It starts slightly above
    // the top edge, and its middle is -9 + 21 = 12.
    rangeButton.setBounds (nearest (w - bw), nearest (-0.02283105 * h), nearest (bw), nearest (bh));
    rangeLabel.setBounds (rangeButton.getX() - 2, rangeButton.getY(), nearest (bw + 4), nearest (bh));
    rangeBox.setSize (nearest (bw), nearest (0.5 * bh));
    rangeBox.setTopLeftPosition (rangeButton.getX(),
                                 static_cast<int> (0.2 * (rangeButton.getY() + rangeButton.getHeight())));

    // Must follow the button's setBounds, since the scale is computed from the button's middle.
    applyRange (rangeBox.getSelectedId());
}

void SpectrumComponentV2::paint (juce::Graphics& g)
{
    PureSpectrumComponent::paint (g);
    paintScaleLabels (g);
    paintSoloShading (g);
}

std::vector<int> SpectrumComponentV2::scaleLabelLevels() const
{
    std::vector<int> levels;
    const auto height = static_cast<float> (getHeight());
    const auto r = static_cast<int> (rangeOf (rangeBox.getSelectedId()).first);
    const auto [minimum, maximum, step] = eqDbRange;

    // A step near zero would divide badly below and keep the loop from advancing.
    if (std::abs (step) <= 0.001f)
        return levels;

    // Starts at the first multiple of the step inside the range. For ±15.96 with step 3 that is
    // -15, and after 0 and ±15 are dropped the labels are ±3, ±6, ±9 and ±12.
    for (auto v = std::ceil (minimum / step) * step; v <= maximum; v += step)
    {
        const auto n = static_cast<int> (std::round (v));
        const auto y = levelToY (v, eqDbRange, height);

        if (std::abs (v) >= 0.1f && n != r && n != -r && y >= 0.0f && y <= height)
            levels.push_back (n);
    }

    return levels;
}

void SpectrumComponentV2::paintScaleLabels (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto height = static_cast<float> (getHeight());
    g.setColour (colours[label]);
    g.setFont (0.029223744f * height);

    // Taking 6 from the level's y centres the 12-pixel text box on it.
    for (const auto n : scaleLabelLevels())
        g.drawText (juce::String (n), nearest (width - 30), nearest (levelToY ((float) n, eqDbRange, height) - 6), 25,
                    12, juce::Justification::centredRight, false);
}

void SpectrumComponentV2::paintSoloShading (juce::Graphics& g)
{
    const EqControlBand* soloed = nullptr;

    // Only the first soloed band is shaded, even if several are on.
    for (auto& band : model.getBands())
        if (band->soloParameter->getValue() >= 0.5f)
        {
            soloed = band.get();
            break;
        }

    if (soloed == nullptr)
        return;

    const auto region = soloed->getSoloRegion();
    const auto w = static_cast<float> (getWidth());
    const auto h = getHeight();
    const auto x = [this] (float f) { return frequencyToX (f); };
    // The cast selects the 0 to 255 overload of withAlpha: 0x59 is about 35 % black and 0x0a about
    // 4 %.
    const auto solid = juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x59));
    const auto faint = juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x0a));

    // One full-height strip from x0 to x1 (edges truncated), shaded from colour a at xa to b at xb, with an extra
    // solid stop at xs when given.
    const auto strip = [&] (float x0, float x1, juce::Colour a, float xa, juce::Colour b, float xb, float xs)
    {
        const auto left = static_cast<int> (x0), right = static_cast<int> (x1);

        if (right - left <= 0)
            return;

        juce::ColourGradient gradient (a, xa, 0.0f, b, xb, 0.0f, false);

        // A negative xs means no extra stop. The second test avoids dividing by zero when both
        // gradient ends coincide.
        if (xs >= 0.0f && std::abs (xb - xa) > 0.0f)
            gradient.addColour (std::clamp ((double) ((xs - xa) / (xb - xa)), 0.0, 1.0), solid);

        g.setGradientFill (gradient);
        g.fillRect (left, 0, right - left, h);
    };

    const auto lo = region.lowerFrequency, hi = region.upperFrequency;

    if (region.singleEdge)
    {
        // With an edge at 1000 Hz, shading down is solid up to about 870 Hz and fades towards
        // 1000; shading up starts faint at 1000 Hz and is solid from 1150.
        if (region.extendsDown)
            strip (0.0f, x (lo), solid, 0.0f, faint, x (lo), x (lo / 1.15f));
        else
            strip (x (lo), w, faint, x (lo), solid, w, x (1.15f * lo));
    }
    else if (region.outsideBand)
    {
        strip (0.0f, x (lo), solid, 0.0f, faint, x (lo), x (lo / 1.15f));
        strip (x (hi), w, faint, x (hi), solid, w, x (1.15f * hi));
    }
    else
    {
        // Shades the band itself in three parts. For 500 to 2000 Hz it fades in up to 575, stays
        // solid to about 1739 and fades out at 2000. If the edges are less than a factor of 1.3225
        // apart, the middle strip has no width and is skipped.
        strip (x (lo), x (1.15f * lo), faint, x (lo), solid, x (1.15f * lo), -1.0f);
        strip (x (1.15f * lo), x (hi / 1.15f), solid, 0.0f, solid, w, -1.0f);
        strip (x (hi / 1.15f), x (hi), solid, x (hi / 1.15f), faint, x (hi), -1.0f);
    }
}
