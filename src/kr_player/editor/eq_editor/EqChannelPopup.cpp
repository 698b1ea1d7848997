/*
 * Edits one EQ band at a time by tying the popup's switches and sliders to that band's host
 * parameters. bindToBand() swaps the attachments and parameter pointers, then sets visibility,
 * positions and texts. isPassFilter and currentShape decide which rows show, so a change to either
 * has to be followed by updateControlVisibility() and layoutControls(). The shape can change from
 * the menu through shapeChosen() or from the host through refreshState(), and both paths call
 * onLayoutChanged while the popup is visible.
 */
#include "EqChannelPopup.h"

#include "EqControlBand.h"
#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

#include <algorithm>

namespace
{
using Sorvik::juce_ext::CustomImageCache;

constexpr int designWidth = 175, designHeight = 119;
/** The popup's height below its plate, left clear for the shape menu. */
constexpr double plateReserve = 34.0;
constexpr int rowX = 75;

// A null parameter is skipped, which lets removeBand() pass its pointers whatever kind of band is
// bound.
void resetToDefault (juce::AudioProcessorParameter* parameter)
{
    if (parameter == nullptr)
        return;

    const auto value = parameter->getDefaultValue();
    parameter->setValue (value);
    parameter->sendValueChangedMessageToListeners (value);
}

// The caller checks for null. setValue() alone would leave the parameter's listeners unaware of
// the change.
void setAndTell (juce::AudioProcessorParameter* parameter, float value)
{
    parameter->setValue (value);
    parameter->sendValueChangedMessageToListeners (value);
}
} // namespace

EqChannelPopup::EqChannelPopup (KestruneProfilerAudioProcessor& processor, const std::string& name)
    : Sorvik::juce_ext::AudioApplicationEditor (processor, name)
    , upArrowIcon (CustomImageCache::getImage ("IconUpArrow.png"), {})
    , downArrowIcon (CustomImageCache::getImage ("IconDownArrow.png"), {})
    , listenButton (CustomImageCache::getImage ("ButtonEQListen.png"), false, {})
    , onOffButton (CustomImageCache::getImage ("ButtonEQOnOff.png"), false, {})
    , removeButton (CustomImageCache::getImage ("ButtonEQClose.png"), false, {})
    , shapeMenu (processor, "EqShapeSelectionMenu")
{
    for (auto* arrow : { &upArrowIcon, &downArrowIcon })
    {
        arrow->setClickingTogglesState (false);
        arrow->getProperties().set ("DisableMouseOverlay", "true");
        arrow->setColour (juce::TextButton::buttonColourId, juce::Colours::transparentBlack);
        arrow->setColour (juce::TextButton::buttonOnColourId, juce::Colours::transparentBlack);
        arrow->setInterceptsMouseClicks (false, false);
        arrow->setSize (20, 20);
        addChildComponent (*arrow);
    }

    for (auto* button : { &listenButton, &onOffButton, &removeButton })
    {
        button->setSize (20, 20);
        addAndMakeVisible (*button);
    }

    removeButton.setClickingTogglesState (false);
    removeButton.onClick = [this] { removeBand(); };

    shapeButton.setSize (20, 20);
    addChildComponent (shapeButton);
    shapeButton.onClick = [this] { openShapeMenu(); };

    // Builds one value row from a label that shows the text and a slider of the same size that
    // takes the mouse. The slider is added after the label and so lies above it. Both start hidden
    // until they are made visible further down or by updateControlVisibility().
    const auto row = [this] (Sorvik::juce_ext::HiddenSlider& slider, Sorvik::juce_ext::KnobListeningValueLabel& label,
                             bool doubleClickEdits)
    {
        slider.setSliderStyle (juce::Slider::LinearVertical);
        slider.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        slider.setRange (0.0, 1.0);
        slider.valueLabel = &label;
        slider.doubleClickEditsLabel = doubleClickEdits;
        label.linkSlider (&slider);
        label.snapsToSteps = false; // the rows show the exact value: defaults read as they stand
        label.setJustificationType (juce::Justification::centredLeft);
        label.setFontWithHeightProportion (juce::Font(), 0.7f);
        label.setColour (juce::Label::textColourId, juce::Colour (0xff9f9fa2));
        label.setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
        label.setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
        label.setColour (juce::Label::outlineWhenEditingColourId, juce::Colours::transparentBlack);
        label.setAlwaysVisible (true);
        slider.setSize (60, 18);
        label.setSize (60, 18);
        addChildComponent (label);
        addChildComponent (slider);
    };

    row (frequencySlider, frequencyLabel, true);
    row (gainSlider, gainLabel, true);
    row (qSlider, qLabel, true);
    // The slope rows choose from fixed lists, nine entries for a pass filter and six for a band,
    // and are the ones without double-click editing.
    row (passSlopeSlider, passSlopeLabel, false);
    row (bandSlopeSlider, bandSlopeLabel, false);

    frequencyLabel.setTextToValueMapper (Sorvik::ParameterTextToValueMapper (1, 0, "Hz", 20.0f, 22000.0f));
    gainLabel.setTextToValueMapper (Sorvik::ParameterTextToValueMapper (0, 1, "dB", -15.0f, 15.0f));
    qLabel.valueToText = [] (float v)
    { return juce::String::formatted ("Q: %.2f", EqControlBand::qFromNormalised (v)); };
    qLabel.textToValue = [] (const juce::String& text) { return qTextToValue (text); };
    passSlopeLabel.setTextToValueMapper (Sorvik::ParameterTextToValueMapper (
        std::vector<std::string> { "6 dB/oct", "12 dB/oct", "18 dB/oct", "24 dB/oct", "30 dB/oct", "36 dB/oct",
                                   "48 dB/oct", "72 dB/oct", "96 dB/oct" }));
    bandSlopeLabel.setTextToValueMapper (Sorvik::ParameterTextToValueMapper (
        std::vector<std::string> { "12 dB/oct", "24 dB/oct", "36 dB/oct", "48 dB/oct", "72 dB/oct", "96 dB/oct" }));

    for (auto* slope : { &passSlopeSlider, &bandSlopeSlider })
    {
        slope->onMouseEnter = [this] { setArrowsLit (true); };
        slope->onMouseExit = [this] { setArrowsLit (false); };
    }

    gainSlider.setMouseDragSensitivity (500);
    // The frequency row is made visible here, as updateControlVisibility() switches only the other
    // rows.
    frequencyLabel.setVisible (true);
    frequencySlider.setVisible (true);

    shapeMenu.onShapeSelected = [this] (int shape) { shapeChosen (shape); };
    addChildComponent (shapeMenu);

    // The design size comes first because the layout works in its units. No band is bound yet, so
    // the rows follow the defaults: not a pass filter, shape 0.
    setDesignSize (designWidth, designHeight);
    layoutComponents();
    updateControlVisibility();
    layoutControls();
}

EqChannelPopup::~EqChannelPopup()
{
    // The attachments go before the controls they hold.
    soloAttachment.reset();
    statusAttachment.reset();
    frequencyAttachment.reset();
    gainAttachment.reset();
    qAttachment.reset();
    passSlopeAttachment.reset();
    bandSlopeAttachment.reset();
}

// The inverse of EqControlBand::qFromNormalised(). Typing 2.0 gives p = 1.8 / 19.8 = 0.0909 and
// returns 0.4737, which maps back to a Q of 2. Text without a number reads as 0 and ends at the
// lower limit.
float EqChannelPopup::qTextToValue (const juce::String& text)
{
    auto trimmed = text.startsWith ("Q:") ? text.substring (2) : text;
    const auto v = trimmed.replace (",", ".", true).getFloatValue();

    if (v >= 20.0f)
        return 1.0f;
    if (v <= 0.2f)
        return 0.0f;

    const auto p = (v - 0.2f) / 19.8f;
    return 9.0f * p / (8.0f * p + 1.0f);
}

void EqChannelPopup::bindToBand (EqControlBand& band, int rangeId)
{
    using Sorvik::juce_ext::ButtonParameterAttachment;
    using Sorvik::juce_ext::SliderParameterAttachment;

    // The old attachments go first: two on one control would hand the new band's values to the old band.
    for (auto* attachment : { &soloAttachment, &statusAttachment })
        attachment->reset();
    for (auto* attachment :
         { &frequencyAttachment, &gainAttachment, &qAttachment, &passSlopeAttachment, &bandSlopeAttachment })
        attachment->reset();

    isPassFilter = band.isPassFilter();
    shapeButton.setVisible (! isPassFilter);
    soloAttachment = std::make_unique<ButtonParameterAttachment> (*band.soloParameter, listenButton);
    statusAttachment = std::make_unique<ButtonParameterAttachment> (*band.statusParameter, onOffButton);
    statusParameter = band.statusParameter;
    frequencyAttachment = std::make_unique<SliderParameterAttachment> (*band.frequencyParameter, frequencySlider);
    frequencyParameter = band.frequencyParameter;

    if (isPassFilter)
    {
        // For a pass filter only the slope gets a row besides frequency. The pointers for shape,
        // bandwidth and gain become null, so removeBand() and refreshState() cannot touch the
        // previous band's parameters.
        passSlopeAttachment = std::make_unique<SliderParameterAttachment> (*band.getSlopeParameter(), passSlopeSlider);
        shapeParameter = bandwidthParameter = gainParameter = nullptr;
        slopeParameter = band.getSlopeParameter();
    }
    else
    {
        gainAttachment = std::make_unique<SliderParameterAttachment> (*band.getGainParameter(), gainSlider);
        qAttachment = std::make_unique<SliderParameterAttachment> (*band.bandwidthOrSlopeParameter, qSlider);
        bandSlopeAttachment = std::make_unique<SliderParameterAttachment> (*band.getSlopeParameter(), bandSlopeSlider);
        shapeParameter = band.getShapeParameter();
        bandwidthParameter = band.bandwidthOrSlopeParameter;
        gainParameter = band.getGainParameter();
        slopeParameter = band.getSlopeParameter();
        // Read before showShape() and the layout below, which depend on it. refreshState() then
        // finds the same shape and has no layout change to report.
        currentShape = band.getShape();
    }

    dbRangeId = rangeId >= 1 && rangeId <= 4 ? rangeId : 4;
    showShape (currentShape);
    updateControlVisibility();
    layoutControls();
    refreshState();
}

void EqChannelPopup::showShape (int shape)
{
    if (shape >= 0 && shape < (int) shapeButton.images.size() && shapeButton.imageIndex != shape)
    {
        shapeButton.imageIndex = shape;
        shapeButton.repaint();
    }
}

void EqChannelPopup::setArrowsLit (bool lit)
{
    upArrowIcon.setToggleState (lit, juce::dontSendNotification);
    downArrowIcon.setToggleState (lit, juce::dontSendNotification);
}

// Shapes up to Notch have a slope row and those from LowShelf on a gain row; Q shows for every
// band that is not a pass filter. layoutControls() makes the same split, so the two must be
// changed together.
void EqChannelPopup::updateControlVisibility()
{
    const auto sloped = ! isPassFilter && currentShape <= Notch;
    const auto gained = ! isPassFilter && currentShape >= LowShelf;

    passSlopeSlider.setVisible (isPassFilter);
    passSlopeLabel.setVisible (isPassFilter);
    qSlider.setVisible (! isPassFilter);
    qLabel.setVisible (! isPassFilter);
    bandSlopeSlider.setVisible (sloped);
    bandSlopeLabel.setVisible (sloped);
    gainSlider.setVisible (gained);
    gainLabel.setVisible (gained);
    upArrowIcon.setVisible (isPassFilter || sloped);
    downArrowIcon.setVisible (isPassFilter || sloped);

    // Visible sliders go above the labels and arrows so that they receive the drags; false leaves
    // the keyboard focus where it is.
    for (auto* slider : { &passSlopeSlider, &bandSlopeSlider, &qSlider, &gainSlider, &frequencySlider })
        if (slider->isVisible())
            slider->toFront (false);

    // The number is the drag distance in pixels for the full range, so Q moves ten times more
    // slowly on LowPass and HighPass.
    qSlider.setMouseDragSensitivity (currentShape == LowPass || currentShape == HighPass ? 1000 : 100);
}

// Does nothing until ResizeHelper exists. Rows are 18 units apart at 25, 43 and 61, each slider at
// the same place as its label; controls that the current layout does not use keep their old
// bounds.
void EqChannelPopup::layoutControls()
{
    if (ResizeHelper == nullptr)
        return;

    const auto place = [this] (juce::Component& slider, juce::Component& label, int y)
    {
        ResizeHelper->setBounds (label, rowX, y);
        ResizeHelper->setBounds (slider, rowX, y);
    };

    place (frequencySlider, frequencyLabel, 25);
    auto arrowsY = 0;

    if (isPassFilter)
    {
        place (passSlopeSlider, passSlopeLabel, 43);
        arrowsY = 40;
    }
    else if (currentShape <= Notch)
    {
        place (qSlider, qLabel, 43);
        place (bandSlopeSlider, bandSlopeLabel, 61);
        arrowsY = 58;
    }
    else
    {
        place (gainSlider, gainLabel, 43);
        place (qSlider, qLabel, 61);
    }

    if (arrowsY > 0)
    {
        ResizeHelper->setBounds (upArrowIcon, 109, arrowsY);
        ResizeHelper->setBounds (downArrowIcon, 109, arrowsY + 8);
    }
}

void EqChannelPopup::layoutComponents()
{
    if (ResizeHelper == nullptr)
        return;

    // A scale transform works about the parent's origin, so it moves a button as well as shrinking
    // it: with 0.9 a left edge at 125 appears at 112.5.
    for (auto* button :
         { (juce::Component*) &onOffButton, (juce::Component*) &listenButton, (juce::Component*) &removeButton })
        button->setTransform (juce::AffineTransform::scale (0.9f));
    for (auto* arrow : { &upArrowIcon, &downArrowIcon })
        arrow->setTransform (juce::AffineTransform::scale (0.8f));

    ResizeHelper->setBounds (onOffButton, 25, 25);
    ResizeHelper->setBounds (listenButton, 125, 25);
    ResizeHelper->setBounds (removeButton, 150, 25);
    ResizeHelper->setBounds (shapeButton, 25, 61);
    layoutControls();
}

void EqChannelPopup::paint (juce::Graphics& g)
{
    // The plate stops short of the popup's lower edge by the reserve, scaled with the width: 34 at
    // width 175, 68 at width 350.
    CustomImageCache::getImage ("BackgroundEQPopup.png")
        ->drawAt (g, { 0, 0, getWidth(), getHeight() - juce::roundToInt (plateReserve * getWidth() / designWidth) });
}

void EqChannelPopup::openShapeMenu()
{
    if (ResizeHelper != nullptr)
    {
        // Dividing by the scale brings the button's bottom back to design units. With that bottom
        // at 81 the plate's edge at 85 is lower and wins, so the menu's top goes to 94.
        const auto s = ResizeHelper->getScale();
        const auto buttonBottom = shapeButton.getBoundsInParent().getBottom() / s;
        // Below the button, but no higher than the plate's lower edge: the menu hangs in the popup's reserve
        // under the plate instead of lying across its border and the value rows.
        const auto top = std::max (buttonBottom, (double) (designHeight - plateReserve));
        ResizeHelper->setBounds (shapeMenu, designWidth / 2 + 1, static_cast<int> (9 + top));
    }

    if (currentShape >= 0 && currentShape < (int) shapeMenu.shapeButtons.size())
    {
        // The toggles are set without notification, so that marking the current shape is not taken
        // for a new choice.
        for (std::size_t i = 0; i < shapeMenu.shapeButtons.size(); ++i)
            shapeMenu.shapeButtons[i]->setToggleState ((int) i == currentShape, juce::dontSendNotification);

        shapeMenu.selectedShape = currentShape;
    }

    shapeMenu.setVisible (true);
    shapeMenu.toFront (false);
}

void EqChannelPopup::shapeChosen (int shape)
{
    // Choosing the shape already in force only closes the menu. updatingShape refuses a nested
    // change while the parameter is being written.
    if (shape >= 0 && shape <= Bell && shape != currentShape && ! updatingShape)
    {
        currentShape = shape;
        showShape (shape);

        if (shapeParameter != nullptr)
        {
            updatingShape = true;
            // Writes the middle of the shape's seventh of the range, away from the borders where
            // rounding could pick a neighbour: shape 2 gives 0.357, and shapeFromNormalised()
            // takes 7 x 0.357 = 2.5 back to 2.
            setAndTell (shapeParameter, (float) shape * 0.14285715f + 0.071428575f);
            updatingShape = false;
        }

        updateControlVisibility();
        layoutControls();

        if (isVisible() && onLayoutChanged)
            onLayoutChanged();

        repaint();
    }

    shapeMenu.setVisible (false);
}

// Removing a band means default values, status 0 and a hidden popup. The attachments and pointers
// stay, so the popup remains bound to the same band.
void EqChannelPopup::removeBand()
{
    for (auto* parameter : { frequencyParameter, gainParameter, bandwidthParameter, slopeParameter, shapeParameter })
        resetToDefault (parameter);

    if (statusParameter != nullptr)
        setAndTell (statusParameter, 0.0f);

    setVisible (false);
}

void EqChannelPopup::refreshState()
{
    // A label being typed in is left alone, or the refresh would overwrite the user's text.
    for (auto* label : { &frequencyLabel, &gainLabel, &qLabel, &bandSlopeLabel, &passSlopeLabel })
        if (! label->isBeingEdited() && label->getLinkedSlider() != nullptr)
            label->updateText (*label->getLinkedSlider());

    // Without a shape parameter there is nothing to read, as with a pass filter or before the
    // first binding. While shapeChosen() is writing, its choice stands and is not read back.
    if (shapeParameter == nullptr || updatingShape)
    {
        showShape (currentShape);
    }
    else
    {
        const auto shape = EqControlBand::shapeFromNormalised (shapeParameter->getValue());

        // The parameter was changed from elsewhere, by host automation for example, so rows and
        // layout follow here instead of in shapeChosen().
        if (shape != currentShape)
        {
            currentShape = shape;
            showShape (shape);
            updateControlVisibility();
            layoutControls();

            if (isVisible() && onLayoutChanged)
                onLayoutChanged();
        }
        else
        {
            showShape (shape);
        }
    }

    // Range id 4 drags the full 30 dB in 500 pixels, about 17 per dB; range id 1 takes 2500, about
    // 83 per dB, for finer control.
    gainSlider.setMouseDragSensitivity (dbRangeId == 1 ? 2500 : dbRangeId == 2 ? 1750 : dbRangeId == 3 ? 1250 : 500);
}
