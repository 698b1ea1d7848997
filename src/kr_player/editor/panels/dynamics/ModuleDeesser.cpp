/*
 * Binds the de-esser's controls to host parameters, shows its gain reduction, and dims the panel
 * while listening. Picks in the two invisible selectors go to the parameters in comboBoxChanged,
 * and refreshState brings parameter values back to the selectors and then to their text buttons.
 * Layout places the controls first and builds the veil image from their final bounds. Painting
 * just draws that image when the listen parameter is on, so moving a control means building the
 * veil again.
 */
#include "ModuleDeesser.h"

#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

#include <algorithm>
#include <cmath>

using namespace ModulePanelHelpers;
using Sorvik::juce_ext::CustomImageCache;

ModuleDeesser::ModuleDeesser (KestruneProfilerAudioProcessor& processorToUse, bool isPreview,
                              const std::string& moduleId)
    : IdentifiableModule (processorToUse, moduleId)
    , statusButton (CustomImageCache::getImage ("ButtonOnOff.png"), false, {})
    , listenButton (CustomImageCache::getImage ("ButtonEQListen.png"), false, {})
    , outputGainKnob (CustomImageCache::getImage ("KnobModuleRow1.png"), 111, false, {})
    , thresholdKnob (CustomImageCache::getImage ("KnobModuleRow2.png"), 111, false, {})
    , mixKnob (CustomImageCache::getImage ("KnobModuleRow2.png"), 111, false, {})
    , frequencyKnob (CustomImageCache::getImage ("KnobModuleRow1.png"), 111, false, {})
    , reductionLeft (makeMeter (48))
    , reductionRight (makeMeter (48))
    , background (CustomImageCache::getImage ("ModuleDeesserDark.png"))
{
    attachSlider (outputGainKnob, outputGainParameter);
    attachSlider (thresholdKnob, thresholdParameter);
    attachSlider (mixKnob, mixParameter);
    attachSlider (frequencyKnob, frequencyParameter);
    pairValueLabel (outputGainKnob, outputGainValue, { 0, 1, "dB", -12.0f, 12.0f });
    pairValueLabel (thresholdKnob, thresholdValue, { 0, 1, "dB", -80.0f, 0.0f });
    pairValueLabel (mixKnob, mixValue, { 0, 0, "%", 0.0f, 100.0f });
    pairValueLabel (frequencyKnob, frequencyValue, { 0, 0, "Hz", 600.0f, 10000.0f });

    listenButton.setClickingTogglesState (true);
    attachButton (listenButton, listenParameter);
    // The veil is drawn in paintOverChildren from the listen parameter, so a click has to repaint
    // the whole panel and not just the button.
    listenButton.onClick = [this] { repaint(); };
    filterButton.onClick = [this] { filterSelector.showPopup(); };
    modeButton.onClick = [this] { modeSelector.showPopup(); };
    statusButton.setClickingTogglesState (true);
    attachButton (statusButton, statusParameter);

    // Ids start at 1 because JUCE keeps 0 for no selection. The item index, which is what gets
    // turned into a parameter value, starts at 0: "BP" has id 2 and index 1.
    filterSelector.addItem ("HP", 1);
    filterSelector.addItem ("BP", 2);
    modeSelector.addItem ("Split", 1);
    modeSelector.addItem ("Wideband", 2);
    for (auto [selector, button] : { std::pair { &modeSelector, &modeButton }, { &filterSelector, &filterButton } })
    {
        // Transparent rather than hidden, so the selector keeps its place on the panel and its
        // popup opens there when the text button is clicked.
        selector->setAlpha (0.0f);
        addComboBox (*selector);
        addAndMakeVisible (*button);
    }

    for (auto* meter : { &reductionLeft, &reductionRight })
    {
        setUpMeter (*meter, true);
        addAndMakeVisible (*meter);
    }
    for (auto* caption :
         { &outputCaption, &thresholdCaption, &mixCaption, &frequencyCaption, &audioCaption, &sidechainCaption })
        addAndMakeVisible (*caption);
    // Clicks on the title fall through to what lies beneath it.
    title.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (title);
    // They show themselves while their knob is handled.
    for (auto* label : { &outputGainValue, &thresholdValue, &mixValue, &frequencyValue })
        addChildComponent (*label);
    refreshDivider = 4;

    if (isPreview)
    {
        // Set without a notification, so showing the preview as off does not count as a click. The
        // two texts below last until refreshState copies the selectors' own texts over them.
        statusButton.setToggleState (false, juce::dontSendNotification);
        filterButton.setTextIfChanged ("Highpass");
        modeButton.setTextIfChanged ("Split");
    }

    setDesignSize (229, 415);
}

ModuleDeesser::~ModuleDeesser() = default;

void ModuleDeesser::comboBoxChanged (juce::ComboBox* box)
{
    if (box == &modeSelector)
    {
        // The follower learns of the pick before the parameter is written and the host notified.
        modeFollower.choiceSeen();
        setParameterNotifyingHost (processor, wideBandParameter,
                                   selectorValueForIndex (modeSelector.getSelectedItemIndex()));
    }
    else if (box == &filterSelector)
    {
        filterFollower.choiceSeen();
        setParameterNotifyingHost (processor, bandPassParameter,
                                   selectorValueForIndex (filterSelector.getSelectedItemIndex()));
    }
}

void ModuleDeesser::refreshState()
{
    IdentifiableModule::refreshState();

    // The selectors must follow the parameters before their texts are copied to the buttons; the
    // other way round, the buttons would show the previous choice until the next refresh.
    modeFollower.follow (parameterValue (processor, wideBandParameter));
    filterFollower.follow (parameterValue (processor, bandPassParameter));
    filterButton.setTextIfChanged (filterSelector.getText());
    modeButton.setTextIfChanged (modeSelector.getText());
}

void ModuleDeesser::refreshMeters()
{
    // Stays 0 while the module is off, so the meters drop to rest instead of holding the last
    // reported gain.
    auto level = 0.0f;
    if (parameterValue (processor, statusParameter) >= 0.5f)
        level = gainReductionMeterValue (processor.getCaptureHost().getCore().deesser.getReportedGain());

    // One gain for both channels.
    reductionLeft.setLevel (level);
    reductionRight.setLevel (level);
}

void ModuleDeesser::layoutComponents()
{
    IdentifiableModule::layoutComponents();
    if (ResizeHelper == nullptr)
        return;

    auto& resize = *ResizeHelper;
    placeHeader (resize, statusButton, title, 114);
    // Set before the veil is built: getBoundsInParent includes the transform, so the clear window
    // fits the button at 0.4 of its size.
    listenButton.setTransform (juce::AffineTransform::scale (0.4f));
    resize.setBounds (listenButton, 114, 87);

    // The three points of a row are the centres of knob, value label and caption, in units of the
    // 229 by 415 design.
    const KnobPlacement knobs[] = {
        { frequencyKnob, frequencyValue, frequencyCaption, 86, { 45, 105 }, { 45, 73 }, { 45, 140 } },
        { outputGainKnob, outputGainValue, outputCaption, 72, { 184, 105 }, { 184, 73 }, { 184, 140 } },
        { thresholdKnob, thresholdValue, thresholdCaption, 86, { 45, 185 }, { 45, 141 }, { 45, 220 } },
        { mixKnob, mixValue, mixCaption, 64, { 184, 185 }, { 184, 141 }, { 184, 220 } },
    };
    for (const auto& place : knobs)
        placeKnob (resize, place);

    resize.setSize (reductionLeft, 3, 187);
    resize.setBounds (reductionLeft, 109, 195);
    resize.setSize (reductionRight, 3, 187);
    resize.setBounds (reductionRight, 119, 195);

    resize.setSize (audioCaption, 64, 24);
    resize.setBounds (audioCaption, 114, 311);
    resize.setSize (sidechainCaption, 78, 24);
    resize.setBounds (sidechainCaption, 114, 356);
    placeSelector (resize, modeSelector, modeButton, { 114, 330 });
    placeSelector (resize, filterSelector, filterButton, { 114, 375 });

    // Must stay last, as the windows are taken from the bounds just set above.
    rebuildListenOverlay();
}

std::array<juce::Rectangle<int>, 3> ModuleDeesser::getOverlayWindows() const
{
    // Panel pixels per design unit, from the width alone: a panel 458 pixels wide gives 2. The
    // height is expected to scale alike.
    const auto s = static_cast<float> (getWidth()) / 229.0f;
    // Adds a margin on every side of 3 design units plus a share of the rectangle's own size. At
    // scale 1, a width of 100 with a share of 0.1 gets 13 on each side and becomes 126.
    const auto grown = [s] (juce::Rectangle<float> r, float widthShare, float heightShare)
    {
        const auto mx = 3.0f * s + widthShare * r.getWidth();
        const auto my = 3.0f * s + heightShare * r.getHeight();
        return juce::Rectangle<float> (r.getX() - mx, r.getY() - my, std::max (0.0f, r.getWidth() + 2.0f * mx),
                                       std::max (0.0f, r.getHeight() + 2.0f * my));
    };
    // An empty rectangle is ignored, so a component without a size cannot stretch the window
    // towards its position.
    const auto unite = [] (juce::Rectangle<float> a, juce::Rectangle<float> b) {
        return a.isEmpty() ? b : b.isEmpty() ? a : a.getUnion (b);
    };
    // Position and size lose their fractions separately, so the right edge can move inwards: x
    // 10.7 with width 20.6 ends at 30, not 31.
    const auto truncated = [] (juce::Rectangle<float> r)
    {
        return juce::Rectangle<int> (static_cast<int> (r.getX()), static_cast<int> (r.getY()),
                                     static_cast<int> (r.getWidth()), static_cast<int> (r.getHeight()));
    };

    const auto frequency =
        unite (frequencyKnob.getBoundsInParent().toFloat(), frequencyCaption.getBoundsInParent().toFloat());
    // The fixed rectangle, in design units, sets the least area kept clear; the button's bounds
    // can only enlarge it.
    const auto filter =
        unite ({ 70.0f * s, 345.0f * s, 90.0f * s, 30.0f * s }, filterButton.getBoundsInParent().toFloat());
    return { truncated (grown (frequency, 0.1f, 0.075f)), truncated (grown (filter, 0.05f, 0.05f)),
             truncated (grown (listenButton.getBoundsInParent().toFloat(), 0.05f, 0.05f)) };
}

void ModuleDeesser::rebuildListenOverlay()
{
    // A default image is invalid, which makes paintOverChildren skip the veil.
    if (getWidth() <= 0 || getHeight() <= 0)
    {
        listenOverlay = {};
        return;
    }

    // Starts fully transparent, since the windows are never painted clear, only left out of the
    // fill.
    juce::Image overlay (juce::Image::ARGB, 4 * getWidth(), 4 * getHeight(), true);
    const auto windows = getOverlayWindows();
    // 0x99 is 153, or 0.6 of 255, the same strength the fade below starts from; changing one alone
    // leaves a visible edge. The cast picks the overload that takes 0 to 255 rather than a float
    // from 0 to 1.
    const auto veil = juce::Colours::black.withAlpha (static_cast<juce::uint8> (0x99));

    {
        // The inner scope ends this drawing context before the pixels are opened directly below.
        juce::Graphics g (overlay);
        juce::RectangleList<int> darkened (overlay.getBounds());
        for (const auto& w : windows)
            darkened.subtract (w * 4);
        g.setColour (veil);
        g.fillRectList (darkened);
    }

    // Each window fades into the veil over 36 image pixels of its inner edge.
    constexpr int fade = 36;
    juce::Image::BitmapData pixels (overlay, juce::Image::BitmapData::readWrite);
    for (const auto& window : windows)
    {
        // The loop runs over the part inside the image, so no pixel outside is written, while
        // distances are measured from the unclipped window. A window reaching 20 pixels past the
        // left edge thus starts there at distance 20, not 0.
        const auto area = (window * 4).getIntersection (overlay.getBounds());
        const auto w = window * 4;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
            {
                // Distance to the nearest edge, 0 on the outermost pixel; right and bottom are
                // exclusive, hence the minus 1.
                const auto d = std::min ({ x - w.getX(), w.getRight() - 1 - x, y - w.getY(), w.getBottom() - 1 - y });
                if (d > fade)
                    continue;
                // Falls linearly from the veil's strength to nothing: distance 0 gives 153, 12
                // gives 102 and 36 gives 0.
                const auto alpha =
                    static_cast<int> (std::lround ((1.0 - d / static_cast<double> (fade)) * 0.6 * 255.0));
                pixels.setPixelColour (x, y,
                                       juce::Colours::black.withAlpha (static_cast<juce::uint8> (std::max (0, alpha))));
            }
    }

    listenOverlay = overlay;
}

void ModuleDeesser::paint (juce::Graphics& g)
{
    if (background != nullptr)
        background->drawAt (g, getLocalBounds());
}

void ModuleDeesser::paintOverChildren (juce::Graphics& g)
{
    // Asks the parameter rather than the button, so host automation of listening counts as well.
    if (parameterValue (processor, listenParameter) < 0.5f || ! listenOverlay.isValid() || g.getClipBounds().isEmpty())
        return;

    // The image has four times the panel's width and height, so it is scaled down here and keeps
    // its proportions.
    g.drawImage (listenOverlay, getLocalBounds().toFloat(), juce::RectanglePlacement::centred);
}
