/*
 * Lays an editable EQ view over the live spectrum: response curves, draggable band handles, a
 * selectable dB scale and a popup for one band. The mouse handlers first settle which band is
 * hovered; presses, drags, clicks and the wheel then act on that band and write to its parameters.
 * The dB scale in `eqDbRange` ties drawing and editing together, since handle positions, curve
 * hits, labels and dragged gains are computed from it. Range changes from the menu, a layout or a
 * drag pass through `applyRange`, and the timer moves the scale to its new limits. Hover, popup
 * and drag are held as band indices, so they are dropped whenever another EQ is shown.
 */
#include "SpectrumComponentV2.h"

#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

#include <cmath>
#include <limits>
#include <utility>

namespace
{
/** The nearest integer, ties to even. */
int nearest (double v)
{
    return static_cast<int> (std::nearbyint (v));
}

// An id outside 1 to 3, including 0 for no selection, reads as 15 dB, which matches the default
// case of `rangeOf`.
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
// Indexed by the stored session value, so `updateEqSelection` must check for 0 to 2 before it
// reads an entry.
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

    // The order sets the stacking: later children lie above earlier ones, so the handles are drawn
    // over the curves and the range controls over both.
    for (auto* child :
         std::initializer_list<juce::Component*> { &plot, &controlPoints, &rangeButton, &rangeLabel, &rangeBox })
        addAndMakeVisible (*child);

    // Added without being shown; `showBandPopup` makes it visible once a band is bound to it.
    addChildComponent (*bandPopup);

    // The label lies over the range button and must let clicks fall through to the controls
    // beneath it.
    rangeLabel.setInterceptsMouseClicks (false, false);
    rangeLabel.setJustificationType (juce::Justification::centred);
    rangeLabel.setFontWithHeightProportion (Sorvik::juce_ext::FontsLookAndFeel::getBoldFont(), 0.21f);
    rangeLabel.setMinimumHorizontalScale (1.0f);
    rangeLabel.setColour (juce::Label::textColourId, juce::Colour (0xff956a53));
    rangeLabel.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    rangeLabel.toFront (false);

    for (int id = 1; id <= 4; ++id)
        rangeBox.addItem (rangeText (id), id);
    // Selected silently and before `onChange` is set, so `rangeChosen` does not run during
    // construction. The first `resized` applies the scale, once the button has bounds.
    rangeBox.setSelectedId (4, juce::dontSendNotification);
    rangeBox.setColour (juce::ComboBox::backgroundColourId, juce::Colour (0xff13161b));
    // Fully transparent: the box supplies the menu and holds the selected id, while the button and
    // the label are what the user sees.
    rangeBox.setAlpha (0.0f);
    rangeBox.onChange = [this] { rangeChosen(); };

    rangeButton.setClickingTogglesState (false);
    rangeButton.setToggleState (true, juce::dontSendNotification);
    rangeButton.onClick = [this] { rangeBox.showPopup(); };
    bandPopup->onLayoutChanged = [this] { updateBandPopupPosition(); };

    updateEqSelection();
    startTimer (33);
}

SpectrumComponentV2::~SpectrumComponentV2()
{
    // Both timers stop before anything is taken down, because their callbacks use this object and
    // its members.
    stopTimer();
    popupTimer.cancel();
    endDrag(); // a host is never left inside a gesture, also when the editor closes mid-drag
    // The popup may still be bound to one of the model's bands, so it goes first, while the
    // members are all alive.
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

// Gives the range's level R and its grid step in dB. Ids outside 1 to 3 fall to 15 dB.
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

// Solves `levelToY` for the symmetric limit v that puts +R at `buttonMiddle`: v = height * R /
// (height - 2 * buttonMiddle). With a height of 438, a middle of 13 and R = 15, v = 6570 / 412 =
// 15.95, and +15 dB lands at y = 13.
PureSpectrumComponent::DbRange SpectrumComponentV2::scaleFor (int id, float height, int buttonMiddle) noexcept
{
    const auto [r, step] = rangeOf (id);
    const auto span = height - 2.0f * (float) buttonMiddle;

    // The +R level lands on the middle of the range button, where the label names it; 0 dB stays in the middle.
    if (std::abs (span) >= 1.0f)
        if (const auto v = std::clamp (height * r / span, -100.0f, 100.0f); v > 0.0f)
            return { -v, v, step };

    // Reached when the span is under one pixel or negative, as in a very low view, where the
    // formula would divide by almost nothing or turn the scale over. R = 15 gives 19 dB here.
    const auto fallback = 1.2f * r + 1.0f;
    return { -fallback, fallback, step };
}

void SpectrumComponentV2::rangeChosen()
{
    const auto id = rangeBox.getSelectedId();

    // A combo box reports 0 when nothing is selected, which names no range.
    if (id == 0)
        return;

    // A range the drag picked arrives here later, possibly after the release: it stays the drag's.
    const auto picked = std::exchange (automaticRangePending, 0);

    // `userRangeId` is the floor for narrowing in `automaticRangeId`, so a range picked by a drag
    // must not replace it. The pending id has just been cleared, so a later menu choice of the
    // same id counts as the user's.
    if (! draggedBand.has_value() && id != picked)
        userRangeId = id;

    rangeLabel.setText (rangeText (id), juce::dontSendNotification);
    applyRange (id);
}

void SpectrumComponentV2::applyRange (int id)
{
    const auto height = getHeight();

    // Without a laid-out button there is no middle to align the scale to. `resized` calls this
    // again after placing the button.
    if (height <= 0 || rangeButton.getWidth() <= 0 || rangeButton.getHeight() <= 0)
        return;

    const auto m = rangeButton.getY() + rangeButton.getHeight() / 2;
    const auto range = scaleFor (id, (float) height, m);
    setGridDbRange (range.minimum, range.maximum, range.step);
}

// The first range is taken at once, so the view does not open with a moving scale. Later ranges
// become the target of an animation that `timerCallback` carries out.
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

    // The comparison is with the target, not with the scale shown now, so a repeated request for
    // the same range during an animation does not start it over.
    const auto differs = [] (float a, float b) { return std::abs (a - b) > 0.01f; };

    if (! differs (minimum, rangeAnimationTarget.minimum) && ! differs (maximum, rangeAnimationTarget.maximum)
        && ! differs (step, rangeAnimationTarget.step))
        return;

    if (rangeAnimationSteps < 1)
    {
        rangeAnimationStart[0] = eqDbRange.minimum;
        rangeAnimationStart[1] = eqDbRange.maximum;
    }

    rangeAnimationTarget = { minimum, maximum, step };
    // Ten ticks at a requested 16 ms make the move last about 160 ms.
    rangeAnimationSteps = 10;
    startTimer (16);
}

void SpectrumComponentV2::timerCallback()
{
    PureSpectrumComponent::timerCallback();
    model.takeOffThreadChanges();

    if (rangeAnimationSteps > 0)
    {
        const auto s = rangeAnimationSteps - 1;
        // Counts up as the remaining steps count down: the first tick has s = 9 and t = 0.1, the
        // last s = 0 and t = 1.
        const auto t = std::min (1.0f, (float) (10 - s) / 10.0f);
        eqDbRange.minimum = rangeAnimationStart[0] + t * (rangeAnimationTarget.minimum - rangeAnimationStart[0]);
        eqDbRange.maximum = rangeAnimationStart[1] + t * (rangeAnimationTarget.maximum - rangeAnimationStart[1]);
        // The limits glide, but the step is the target's from the first tick, as a step between
        // two ranges would put grid lines on odd levels.
        gridDbRange = { eqDbRange.minimum, eqDbRange.maximum, rangeAnimationTarget.step };
        rangeAnimationSteps = s;

        // Assigning the target itself removes the rounding left by the interpolation.
        if (s == 0)
            eqDbRange = gridDbRange = rangeAnimationTarget;

        // The grid is drawn into an image beforehand, so a moved scale stays invisible until that
        // image is drawn again.
        rebuildStaticLayers();
    }

    plot.repaint();
    controlPoints.repaint();
    repaint();
}

//==============================================================================
void SpectrumComponentV2::updateEqSelection()
{
    const auto& stored = processor.getSessionMetadata ("AnalyzerEqControlIsMaster");
    // A stored value that is not an integer becomes -1 and is treated like an index out of range:
    // no EQ is shown.
    const auto e = stored.is_number_integer() ? stored.get<int>() : -1;
    auto invalid = e < 0 || e > 2;

    if (! invalid)
    {
        const auto& slot = eqSlots[e];
        const auto* status = processor.getHostParameter (slot.statusParameter);
        const auto& position = processor.getProgramAttribute (slot.positionKey);
        // The EQ counts as shown when its switch reads 0.5 or more and its chain position is an
        // integer of at least 1. A missing parameter counts as off.
        invalid =
            status == nullptr || status->getValue() < 0.5f || ! position.is_number_integer() || position.get<int>() < 1;
    }

    const auto newType = invalid ? -1 : e;

    // With the type unchanged the bands keep their indices, so hover, drag and solo may stay and
    // just the visibility is brought up to date.
    if (newType == model.getEqType())
    {
        setEqControlsVisible (! invalid);
        return;
    }

    // The indices would name another EQ's bands: a drag ends, the hover and the popup go.
    forgetBands();

    // Solo never survives a change of the shown EQ.
    for (auto& band : model.getBands())
        if (band->soloParameter->getValue() >= 0.5f)
        {
            // `setValue` alone does not tell the listeners, so the change is also sent to keep the
            // host and other views in step.
            band->soloParameter->setValue (0.0f);
            band->soloParameter->sendValueChangedMessageToListeners (0.0f);
        }

    // Must follow the solo loop, which still has to reach the bands of the EQ being left.
    model.setEqType (newType);
    setEqControlsVisible (! invalid);
    repaint();
}

// The plot's visibility stands for that of the handles too, so the two must be switched together
// here.
void SpectrumComponentV2::setEqControlsVisible (bool show)
{
    if (show == plot.isVisible())
        return;

    plot.setVisible (show);
    controlPoints.setVisible (show);

    if (! show)
        forgetBands();

    repaint();
}

// Ending the drag comes first because it closes the open host gestures. Cancelling the timer keeps
// a waiting hover from opening the popup for an index that no longer applies. Calling this twice
// in a row does no harm.
void SpectrumComponentV2::forgetBands()
{
    endDrag();
    hoveredBand.reset();
    popupBand.reset();
    boundBand.reset();
    popupTimer.cancel();
    setOverlayHover ({});
    hidePopup();
}

float SpectrumComponentV2::getControlPointY (const EqControlBand* band, std::size_t index) const
{
    const auto height = static_cast<float> (getHeight());

    // Half the height is the 0 dB line, as the scale is symmetric around zero.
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
    // The factors are fractions of the view: at 1154 by 438 they give a 47 by 47 pixel button
    // whose top lies 10 pixels above the view.
    const auto bw = 0.040727902 * w;
    const auto bh = 0.10730594 * h;

    plot.setBounds (getLocalBounds());
    controlPoints.setBounds (getLocalBounds());
    rangeButton.setBounds (nearest (w - bw), nearest (-0.02283105 * h), nearest (bw), nearest (bh));
    rangeLabel.setBounds (rangeButton.getX() - 2, rangeButton.getY(), nearest (bw + 4), nearest (bh));
    rangeBox.setSize (nearest (bw), nearest (0.5 * bh));
    rangeBox.setTopLeftPosition (rangeButton.getX(),
                                 static_cast<int> (0.2 * (rangeButton.getY() + rangeButton.getHeight())));

    // Must come after the button is placed, since the scale is aligned to its middle.
    applyRange (rangeBox.getSelectedId());

    // The popup scales with the view, from its design size at the view's.
    const auto scale = std::min (w / 1154.0, h / 438.0);
    // At least one pixel each way, so a tiny view does not give the popup an empty size.
    bandPopup->setSize (std::max (1, nearest (175.0 * scale)), std::max (1, nearest (119.0 * scale)));

    if (bandPopup->isVisible())
        updateBandPopupPosition();
}

void SpectrumComponentV2::paint (juce::Graphics& g)
{
    // The base paints first, so the labels and the solo shading lie on top of the spectrum. Child
    // components, such as the curves and handles, are painted after this method and stay unshaded.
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

    // A step of zero would divide by zero below and keep the loop from advancing.
    if (std::abs (step) <= 0.001f)
        return levels;

    // Starts at the first multiple of the step inside the range. For limits of ±15.95 and a step
    // of 3 the levels run from -15 to 15; leaving out 0 and ±15 keeps -12 to -3 and 3 to 12.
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

    // Each text box is 12 pixels high and starts 6 above its level, so the number is centred on
    // the line; it ends 5 pixels from the right edge.
    for (const auto n : scaleLabelLevels())
        g.drawText (juce::String (n), nearest (width - 30), nearest (levelToY ((float) n, eqDbRange, height) - 6), 25,
                    12, juce::Justification::centredRight, false);
}

void SpectrumComponentV2::paintSoloShading (juce::Graphics& g)
{
    const EqControlBand* soloed = nullptr;

    // One band is shaded even if several are soloed: the first, the same one `firstSoloedBand`
    // finds.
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
    // The cast picks the 8-bit overload of `withAlpha`: 0x59 is 89 of 255, about 35 % black, and
    // 0x0a is about 4 %.
    const auto solid = juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x59));
    const auto faint = juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x0a));

    // One full-height strip from x0 to x1 (edges truncated), shaded from colour a at xa to b at xb, with an extra
    // solid stop at xs when given.
    const auto strip = [&] (float x0, float x1, juce::Colour a, float xa, juce::Colour b, float xb, float xs)
    {
        // Neighbouring strips are given the same edge value, so truncating it the same way leaves
        // neither a gap nor a doubled column between them.
        const auto left = static_cast<int> (x0), right = static_cast<int> (x1);

        if (right - left <= 0)
            return;

        juce::ColourGradient gradient (a, xa, 0.0f, b, xb, 0.0f, false);

        // A negative `xs` means no extra stop. The position is turned into a fraction of the
        // gradient and clamped, since a colour stop has to lie between 0 and 1.
        if (xs >= 0.0f && std::abs (xb - xa) > 0.0f)
            gradient.addColour (std::clamp ((double) ((xs - xa) / (xb - xa)), 0.0, 1.0), solid);

        g.setGradientFill (gradient);
        g.fillRect (left, 0, right - left, h);
    };

    const auto lo = region.lowerFrequency, hi = region.upperFrequency;

    if (region.singleEdge)
    {
        // The shading stays solid up to a factor of 1.15 from the edge and then fades. For an edge
        // at 1000 Hz, the downward case is solid to about 870 Hz and faint at 1000; the upward
        // case is faint at 1000 and solid from 1150.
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
        // Here the shading lies between the two edges and fades in and out inside them. When `hi`
        // is less than about 1.32 times `lo`, the middle strip has no width and is skipped.
        strip (x (lo), x (1.15f * lo), faint, x (lo), solid, x (1.15f * lo), -1.0f);
        strip (x (1.15f * lo), x (hi / 1.15f), solid, 0.0f, solid, w, -1.0f);
        strip (x (hi / 1.15f), x (hi), solid, x (hi / 1.15f), faint, x (hi), -1.0f);
    }
}

//==============================================================================
// Mouse editing of the bands and the band popup.

std::size_t SpectrumComponentV2::gridIndexOf (float frequency, std::size_t last) noexcept
{
    if (frequency <= 18.5f)
        return 0;
    if (frequency >= 22000.0f)
        return last;

    // Equal frequency ratios take equal numbers of grid steps. With `last` = 100, 638 Hz, the
    // geometric middle of 18.5 and 22000, gives index 50.
    const auto position = (double) last * std::log (frequency / 18.5) / std::log (22000.0 / 18.5);
    return std::min (last, static_cast<std::size_t> (std::round (position))); // halves away from zero
}

// Returns the range id to switch to, or 0 to stay. `need` is the smallest range that holds the
// gain, with 0.1 dB to spare.
int SpectrumComponentV2::automaticRangeId (float gain, int current, int userChoice) noexcept
{
    const auto a = std::abs (gain);
    const auto need = a <= 3.1f ? 1 : a <= 6.1f ? 2 : a <= 10.1f ? 3 : 4;

    // Widening waits until the gain has passed the shown range by a little, so a gain resting on its edge does
    // not switch back and forth; narrowing stops at the range the user chose.
    if (need > current && current >= 1 && current <= 3)
    {
        // With 6 dB shown, a gain of 6.15 needs the next range but stays, while 6.2 switches. The
        // scale reaches slightly past R, so a drag can pass the edge: in a view 438 high with the
        // button's middle at 13, the 3 dB range ends at 3.19.
        const float edges[] = { 3.175f, 6.175f, 10.175f };
        return a > edges[current - 1] ? need : 0;
    }

    // A gain that falls fast past several ranges at once narrows straight to the user's choice.
    const auto narrower = std::max (need, userChoice);
    // With 15 dB shown and 6 dB chosen by the user, a gain of 2 needs id 1 but gets id 2.
    return narrower < current ? narrower : 0;
}

juce::Point<int> SpectrumComponentV2::popupPosition (juce::Point<float> handle, juce::Point<int> popupSize,
                                                     juce::Point<int> viewSize) noexcept
{
    const auto [pw, ph] = popupSize.toDouble();
    const auto [w, h] = viewSize.toDouble();
    const auto gap = popupGapFactor * h;

    // The upper bound is held at 0 or more because `std::clamp` requires ordered limits, and a
    // popup wider than the view would break that.
    const auto x = std::clamp ((double) handle.x - pw / 2.0, 0.0, std::max (0.0, w - pw));
    auto y = (double) handle.y - ph - gap;

    if (! (y > 0.0))
        y = handle.y + gap; // no room above: below the handle

    // Below the handle the popup may run past the bottom, so it is pushed back into the view. One
    // taller than the view starts at the top.
    y = std::min (std::max (y, 0.0), std::max (0.0, h - ph));
    return { static_cast<int> (x), static_cast<int> (y) };
}

// Stays squared so callers can compare it with a factor times the squared height and need no root.
// The index must be a valid band.
double SpectrumComponentV2::squaredDistanceToHandle (std::size_t index, juce::Point<int> position) const
{
    const auto& band = *model.getBands()[index];
    const auto dx = (double) position.x - frequencyToX (band.getFrequency());
    const auto dy = (double) position.y - getControlPointY (&band, index);
    return dx * dx + dy * dy;
}

// Looks for a band in three steps: the hovered handle, then the nearest handle, then the area
// between a response curve and the 0 dB line.
std::optional<std::size_t> SpectrumComponentV2::bandAt (juce::Point<int> position) const
{
    const auto& bands = model.getBands();
    const auto h = (double) getHeight();

    // The hovered band is tested first against its own keep radius, so where handles lie close
    // together a nearer neighbour does not take over while the mouse remains within it.
    if (hoveredBand && *hoveredBand < bands.size()
        && squaredDistanceToHandle (*hoveredBand, position) < keepRadiusFactor * h * h)
        return hoveredBand;

    std::optional<std::size_t> nearest;
    // Starting from the pick radius makes one comparison serve as both limit and minimum. At equal
    // distance the lower index wins.
    auto best = pickRadiusFactor * h * h;

    for (std::size_t i = 0; i < bands.size(); ++i)
        if (const auto d = squaredDistanceToHandle (i, position); d < best)
        {
            nearest = i;
            best = d;
        }

    if (nearest)
        return nearest;

    const auto& grid = model.getFrequencies();
    const auto& responses = model.getBandResponses();

    if (grid.empty() || bands.empty())
        return {};

    // Relies on the model's frequency grid being spaced logarithmically over the same 18.5 to
    // 22000 Hz as `gridIndexOf`.
    const auto e = gridIndexOf (xToFrequency ((float) position.x), grid.size() - 1);
    const auto y = (float) position.y;
    const auto height = (float) h;
    const auto y0 = levelToY (0.0f, eqDbRange, height);

    for (std::size_t i = 0; i < bands.size() && i < responses.size(); ++i)
    {
        // Where a band changes the level by less than 1 dB, its area is too thin to aim at and
        // would catch the mouse along the 0 dB line.
        if (e >= responses[i].size() || std::abs (responses[i][e]) < 1.0f)
            continue;

        const auto yr = levelToY (responses[i][e], eqDbRange, height);
        // The area has a margin of 3 pixels on both sides. When the curve practically lies on the
        // 0 dB line, the distance to that line decides alone. Where areas overlap, the first band
        // in order is returned.
        const auto hit = std::abs (yr - y0) < 0.1f ? std::abs (y - y0) <= 3.0f
                         : yr <= y0                ? yr - 3.0f <= y && y <= y0 + 3.0f // a boost
                                                   : y0 - 3.0f <= y && y <= yr + 3.0f;               // a cut

        if (hit)
            return i;
    }

    return {};
}

std::optional<std::size_t> SpectrumComponentV2::firstSoloedBand() const
{
    const auto& bands = model.getBands();

    for (std::size_t i = 0; i < bands.size(); ++i)
        if (bands[i]->soloParameter->getValue() >= 0.5f)
            return i;

    return {};
}

// The two overlays keep their own copies of the hovered band, so hover changes go through here to
// keep them equal.
void SpectrumComponentV2::setOverlayHover (std::optional<std::size_t> band)
{
    if (plot.hoveredBand != band)
    {
        plot.hoveredBand = band;
        plot.repaint();
    }

    if (controlPoints.hoveredBand != band)
    {
        controlPoints.hoveredBand = band;
        controlPoints.repaint();
    }
}

void SpectrumComponentV2::hidePopup()
{
    if (bandPopup->isVisible())
        bandPopup->setVisible (false);
}

void SpectrumComponentV2::mouseMove (const juce::MouseEvent& e)
{
    if (model.getEqType() < 0 || draggedBand)
    {
        // With nothing hovered and no popup band there is nothing to clear, which spares a repaint
        // per mouse move.
        if (! hoveredBand && ! popupBand)
            return;

        hoveredBand.reset();
        popupBand.reset();
        setOverlayHover ({});
        hidePopup();
        repaint();
        return;
    }

    // Nothing changes while the mouse is over the popup.
    if (bandPopup->isVisible() && bandPopup->getScreenBounds().contains (e.getScreenPosition()))
        return;

    const auto found = bandAt (e.getPosition());
    const auto hoverChanged = found != hoveredBand;

    if (hoverChanged)
    {
        hoveredBand = found;
        setOverlayHover (found);
    }

    if (const auto soloed = firstSoloedBand())
    {
        // A soloed band keeps its popup open, wherever the mouse is.
        popupBand = soloed;

        // `popupBand` is the band the popup should show or is waiting for; `boundBand` is the one
        // it was last filled with. If they differ, the popup has to be bound again, not just
        // moved.
        if (! bandPopup->isVisible() || boundBand != soloed)
            showBandPopup();
        else
            updateBandPopupPosition();

        repaint();
    }
    else if (hoveredBand)
    {
        const auto band = *hoveredBand;
        const auto waitingForThisBand = popupTimer.isPending() && popupBand == band;

        if ((! bandPopup->isVisible() || popupBand != band) && ! waitingForThisBand)
        {
            // Each band waits out its own hover from its first move over it; moving on to another band within
            // the delay replaces the waiting call, so only the last one opens.
            popupBand = band;
            popupTimer.start (std::max (1, popupDelayMs),
                              [this, band]
                              {
                                  // Checked again when the delay is over, as the mouse may have
                                  // moved on or a solo may have begun in the meantime.
                                  if (popupBand == band && ! firstSoloedBand())
                                      showBandPopup();
                              });
        }
        else if (bandPopup->isVisible() && boundBand == band && ! waitingForThisBand)
        {
            updateBandPopupPosition();
        }
    }
    else
    {
        // A call still waiting in the timer compares against this value, so clearing it also keeps
        // that call from opening the popup.
        popupBand.reset();
        hidePopup();
    }

    if (hoverChanged)
        repaint();
}

// Opens a host gesture and records the parameter, so that `endDrag` can close it.
void SpectrumComponentV2::beginDragGesture (juce::AudioProcessorParameter* parameter)
{
    if (parameter == nullptr)
        return;

    parameter->beginChangeGesture();

    for (auto& slot : dragGestures)
        if (slot == nullptr)
        {
            slot = parameter;
            return;
        }

    jassertfalse; // a press begins at most two gestures
}

void SpectrumComponentV2::endDrag()
{
    // The exchange empties each slot before its gesture is closed, so a second `endDrag` finds
    // nothing and no gesture is ended twice.
    for (auto& parameter : dragGestures)
        if (auto* p = std::exchange (parameter, nullptr))
            p->endChangeGesture();

    draggedBand.reset();
    bandwidthDrag = frequencyAndBandwidthDrag = false;

    if (plot.pressedBand)
    {
        plot.pressedBand.reset();
        plot.repaint();
    }
}

// Works from the band that the last `mouseMove` found, and decides by button and filter kind which
// parameters the drag will change, because their gestures must be open before the first write.
void SpectrumComponentV2::mouseDown (const juce::MouseEvent& e)
{
    const auto& bands = model.getBands();
    const auto h = (double) getHeight();

    if (model.getEqType() < 0 || ! hoveredBand || *hoveredBand >= bands.size())
        return;

    if (squaredDistanceToHandle (*hoveredBand, e.getPosition()) >= pickRadiusFactor * h * h)
        return; // a press on a curve starts no drag

    // `draggedBand` stays empty for these presses, which lets `mouseUp` get past its drag branch
    // to the reset and the on/off switch.
    if (e.mods.isAltDown() || e.getNumberOfClicks() > 1)
        return; // these act on release

    endDrag(); // a press without the release of the one before
    draggedBand = hoveredBand;

    if (plot.pressedBand != draggedBand)
    {
        plot.pressedBand = draggedBand;
        plot.repaint();
    }

    auto& band = *bands[*draggedBand];
    auto* bandwidth = band.bandwidthOrSlopeParameter;

    if (e.mods.isRightButtonDown())
    {
        // The value at the press is kept, and `mouseDrag` adds the whole distance to it, so
        // rounding does not build up over many small moves.
        dragStartBandwidth = bandwidth->getValue();
        bandwidthDrag = true;
        beginDragGesture (bandwidth);
    }
    else if (band.isPassFilter())
    {
        beginDragGesture (band.frequencyParameter);
    }
    else if (band.getShapeParameter() == nullptr || band.getShape() > Notch)
    {
        beginDragGesture (band.frequencyParameter);
        beginDragGesture (band.getGainParameter());
    }
    else
    {
        // The shapes without gain: up and down turns the bandwidth.
        frequencyAndBandwidthDrag = true;
        dragStartBandwidth = bandwidth->getValue();
        // Set along with the combined flag so that `mouseWheelMove` also keeps off the bandwidth;
        // `mouseDrag` therefore has to test the combined flag first.
        bandwidthDrag = true;
        beginDragGesture (bandwidth);
        beginDragGesture (band.frequencyParameter);
    }

    // A press opens the popup at once, without waiting out the hover delay.
    if (! bandPopup->isVisible())
        showBandPopup();
}

void SpectrumComponentV2::setFrequencyFromDrag (EqControlBand& band, float frequency)
{
    const auto current = band.getFrequency();
    const auto difference = std::abs (current - frequency);

    // Already there: no write, so a drag along the edge sends the host nothing.
    if (difference < std::numeric_limits<float>::min()
        || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (current), std::abs (frequency)))
        return;

    auto* parameter = band.frequencyParameter;
    const auto value = EqControlBand::normalisedFromFrequency (frequency);
    parameter->setValue (value);
    parameter->sendValueChangedMessageToListeners (value);
}

void SpectrumComponentV2::mouseDrag (const juce::MouseEvent& e)
{
    const auto& bands = model.getBands();

    if (! draggedBand || *draggedBand >= bands.size())
        return;

    auto& band = *bands[*draggedBand];
    const auto w = getWidth(), h = getHeight();
    // Dragging beyond the view holds the band at the edge, so frequency and gain stay within what
    // the axes show.
    const auto x = std::clamp (e.getPosition().x, 0, w);
    const auto y = std::clamp (e.getPosition().y, 0, h);
    const auto frequency = xToFrequency ((float) x);

    // 150 px of vertical movement span the whole bandwidth; up raises it.
    const auto draggedBandwidth = [&]
    {
        const auto d = std::nearbyint (e.position.y - e.mouseDownPosition.y);
        // Upward movement is negative in y, hence the negative divisor: 30 pixels up from 0.5
        // gives 0.5 + 0.2 = 0.7.
        return std::clamp (dragStartBandwidth + d / -150.0f, 0.0f, 1.0f);
    };

    if (frequencyAndBandwidthDrag)
    {
        band.setParameterValueNotifyingHost (draggedBandwidth());
        setFrequencyFromDrag (band, frequency);
    }
    else if (bandwidthDrag)
    {
        band.setParameterValueNotifyingHost (draggedBandwidth());
    }
    else if (! e.mods.isRightButtonDown())
    {
        const auto [minimum, maximum, step] = eqDbRange;
        // The inverse of `levelToY`: y = 0 is the maximum and y = h the minimum. On a scale of
        // ±15.95, a quarter of the way down gives about +7.97 dB.
        const auto gain = minimum + (maximum - minimum) * (1.0f - (float) y / (float) h);
        setFrequencyFromDrag (band, frequency);
        band.setGainFromControlPoint (gain);

        if (const auto id = automaticRangeId (gain, rangeBox.getSelectedId(), userRangeId); id != 0)
        {
            // Set before the notification is queued, so `rangeChosen` can tell this range from one
            // the user picked. The box holds the new id at once, so the next move is already
            // judged against it.
            automaticRangePending = id;
            rangeBox.setSelectedId (id, juce::sendNotificationAsync);
        }
    }

    if (bandPopup->isVisible())
        updateBandPopupPosition();
}

void SpectrumComponentV2::mouseUp (const juce::MouseEvent& e)
{
    const auto& bands = model.getBands();

    if (draggedBand)
    {
        // The drag must be over before `mouseMove` runs, which would otherwise take its drag
        // branch and clear the hover without searching for a band.
        endDrag();
        mouseMove (e);
        return;
    }

    if (! hoveredBand || *hoveredBand >= bands.size())
    {
        resetPeaks();
        return;
    }

    auto& band = *bands[*hoveredBand];

    if (! e.mods.isAltDown() && e.getNumberOfClicks() >= 2)
    {
        auto* status = band.statusParameter;
        // Switches the band to the opposite state, inside a gesture of its own so the host sees
        // one complete edit.
        const auto value = status->getValue() <= 0.5f ? 1.0f : 0.0f;
        status->beginChangeGesture();
        status->setValue (value);
        status->sendValueChangedMessageToListeners (value);
        status->endChangeGesture();
    }
    else if (e.mods.isAltDown())
    {
        band.resetToDefaults();
        // The reset may have moved the handle away from the mouse, so the hover is worked out
        // again.
        mouseMove (e);
    }
    else if (const auto soloed = firstSoloedBand())
    {
        // A click on the soloed band's area ends its solo; on another band's it does nothing.
        if (*soloed == *hoveredBand)
        {
            band.soloParameter->setValue (0.0f);
            band.soloParameter->sendValueChangedMessageToListeners (0.0f);
            // With this cleared, the next move over the band waits out the hover delay afresh.
            popupBand.reset();
        }
    }
    else
    {
        resetPeaks();
    }
}

void SpectrumComponentV2::mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails& wheel)
{
    const auto& bands = model.getBands();

    // Pass filters are left out because their shared parameter is a slope. During a bandwidth drag
    // the gesture on that parameter is already open, and the drag would overwrite the wheel's
    // change from its own start value.
    if (wheel.isInertial || ! hoveredBand || bandwidthDrag || *hoveredBand >= bands.size()
        || bands[*hoveredBand]->isPassFilter())
        return;

    auto& band = *bands[*hoveredBand];
    auto* bandwidth = band.bandwidthOrSlopeParameter;
    // A wheel delta of 0.1 moves the normalised bandwidth by 0.05, and the result stays between 0
    // and 1.
    const auto value = std::clamp (bandwidth->getValue() + 0.5f * wheel.deltaY, 0.0f, 1.0f);
    bandwidth->beginChangeGesture();
    band.setParameterValueNotifyingHost (value);
    bandwidth->endChangeGesture();

    if (bandPopup->isVisible())
        updateBandPopupPosition();
}

void SpectrumComponentV2::showBandPopup()
{
    const auto& bands = model.getBands();

    if (model.getEqType() < 0 || ! popupBand)
    {
        hidePopup();
        return;
    }

    // The index may be left from a longer list of bands, so it is checked before use and dropped
    // if it no longer fits.
    if (*popupBand >= bands.size())
    {
        hidePopup();
        popupBand.reset();
        return;
    }

    const auto id = rangeBox.getSelectedId();
    bandPopup->bindToBand (*bands[*popupBand], id >= 1 && id <= 4 ? id : 4);
    boundBand = popupBand;
    // Must come before the position update, which returns early while the popup is hidden.
    bandPopup->setVisible (true);
    updateBandPopupPosition();
}

void SpectrumComponentV2::updateBandPopupPosition()
{
    const auto& bands = model.getBands();

    if (! popupBand || ! bandPopup->isVisible())
        return;

    if (*popupBand >= bands.size())
    {
        hidePopup();
        popupBand.reset();
        return;
    }

    const auto index = *popupBand;
    const juce::Point<float> handle { frequencyToX (bands[index]->getFrequency()),
                                      getControlPointY (bands[index].get(), index) };
    bandPopup->setTopLeftPosition (
        popupPosition (handle, { bandPopup->getWidth(), bandPopup->getHeight() }, { getWidth(), getHeight() }));

    const auto id = rangeBox.getSelectedId();
    // A drag can change the range while the popup is open, so the id is passed on with every move
    // of the popup; no selection counts as 15 dB.
    bandPopup->dbRangeId = id >= 1 && id <= 4 ? id : 4;

    if (bandPopup->isShowing())
        bandPopup->timerCallback(); // one refresh tick: the rows follow the drag
}
