/*
 * Shows a running capture by polling: refreshState() copies the tracing manager's atomic values
 * and derives from the step number which rows, bars and texts are visible. The constructor builds
 * all widgets hidden, and layoutComponents() gives them fixed places, some of them shared by
 * widgets that are never visible together. Nothing here starts or alters the capture. The title's
 * font and box are computed from a width alone, without needing an instance.
 */
#include "CaptraComponentTracingScreen.h"

#include "CaptureStepHeader.h"
#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/PopupAlertsLookAndFeel.h"

#include <cmath>

namespace
{
// The index is the manager's step number, so the order must match the steps as the capture runs
// them.
const char* const stepTexts[] = { "Aligning processed audio", "Analyzing compression curve",
                                  "Optimizing dynamic response", "Shaping frequency spectrum" };
}

CaptraComponentTracingScreen::CaptraComponentTracingScreen (CaptraComponent& captraComponent,
                                                            KestruneProfilerAudioProcessor& processor,
                                                            const juce::String& name)
    : Sorvik::juce_ext::AudioApplicationEditor (processor, name)
    , mProcessor (processor)
    , mCaptraComponent (captraComponent)
{
    refreshDivider = 4;
    for (int i = 0; i < 4; ++i)
    {
        auto& label = mStepLabels[(size_t) i];
        label.setText (stepTexts[i], juce::dontSendNotification);
        label.setFontWithHeightProportion (CaptureScreens::regularFont (14.0f), 0.87142855f);
        label.setColour (juce::Label::textColourId, juce::Colour (CaptureScreens::textColour));
        label.setJustificationType (juce::Justification::centredLeft);
        label.setBorderSize ({});
        label.setSize (350, 21);
        addChildComponent (label);

        auto& spinner = mStepSpinners[(size_t) i];
        // ProgressBar keeps a reference to the double, not a copy. The spinners and both bars thus
        // follow mShownProgress, which is declared before them and so is destroyed after them.
        spinner = std::make_unique<juce::ProgressBar> (mShownProgress);
        spinner->setPercentageDisplay (false);
        spinner->setColour (juce::ProgressBar::foregroundColourId, juce::Colour (CaptureScreens::accentColour));
        spinner->setColour (juce::ProgressBar::backgroundColourId, juce::Colour (0xff3a3a3a));
        spinner->setSize (21, 21);
        addChildComponent (*spinner);

        auto& check = mStepChecks[(size_t) i];
        check = std::make_unique<juce::DrawableButton> ("Step " + juce::String (i + 1) + " complete",
                                                        juce::DrawableButton::ImageFitted);
        if (const auto* glyph = Sorvik::juce_ext::CustomImageCache::getRecolouredDrawable (
                "check-mark-glyphbank.svg", CaptureScreens::glyphColour, CaptureScreens::accentColour))
            check->setImages (glyph);
        // The check mark is a button used as a picture, so it must not react to the mouse.
        check->setInterceptsMouseClicks (false, false);
        check->setSize (21, 21);
        addChildComponent (*check);
    }
    mTimeLeftLabel.setFontWithHeightProportion (CaptureScreens::regularFont (14.0f), 0.87142855f);
    mTimeLeftLabel.setColour (juce::Label::textColourId, juce::Colour (CaptureScreens::textColour));
    mTimeLeftLabel.setJustificationType (juce::Justification::centredLeft);
    mTimeLeftLabel.setBorderSize ({});
    mTimeLeftLabel.setSize (350, 21);
    addChildComponent (mTimeLeftLabel);
    for (auto* bar : { &mStepBar, &mTrainingBar })
    {
        bar->setLookAndFeel (&Sorvik::juce_ext::PopupAlertsLookAndFeel::getInstance());
        bar->setSize (215, 21);
        addChildComponent (*bar);
    }
    setDesignSize (CaptureScreens::designWidth, CaptureScreens::designHeight);
}

CaptraComponentTracingScreen::~CaptraComponentTracingScreen()
{
    // JUCE expects a LookAndFeel to be detached before a component using it goes away, so the
    // shared instance is cleared while the bars still exist.
    mStepBar.setLookAndFeel (nullptr);
    mTrainingBar.setLookAndFeel (nullptr);
}

void CaptraComponentTracingScreen::refreshState()
{
    const auto& manager = mProcessor.tracingManager;
    // Read once, so that all rows agree even if the capture moves on during the refresh.
    const int s = manager.mStep.load();
    mShownProgress = manager.mProgress.load();
    for (int i = 0; i < 4; ++i)
    {
        // At step 1, labels 0 and 1 show, row 0 has its check mark and row 1 its spinner. A
        // negative step hides all rows, and step 4 shows them all checked with no spinner.
        mStepLabels[(size_t) i].setVisible (s >= i);
        mStepSpinners[(size_t) i]->setVisible (s == i);
        mStepChecks[(size_t) i]->setVisible (s > i);
    }
    mStepBar.setVisible (s == 2);
    // Step 3 alone is not enough: a capture that trains no model shows neither the training bar
    // nor the time left.
    const bool training = s == 3 && manager.mUsesTraining.load();
    mTrainingBar.setVisible (training);
    mTimeLeftLabel.setText (timeLeftText (manager.mSecondsLeft.load()), juce::dontSendNotification);
    mTimeLeftLabel.setVisible (training);
}

juce::String CaptraComponentTracingScreen::timeLeftText (double secondsLeft)
{
    // Written as a negated comparison so that NaN, which fails every comparison, lands here
    // together with negative values.
    if (! (secondsLeft >= 0.0))
        return "Estimating the time left...";
    if (secondsLeft < 60.0)
        return "Less than a minute left";
    // Rounds up, so the estimate is not understated: 60 seconds give "About 1 minute left" and 61
    // give "About 2 minutes left".
    const auto minutes = static_cast<int> (std::ceil (secondsLeft / 60.0));
    return "About " + juce::String (minutes) + (minutes == 1 ? " minute left" : " minutes left");
}

void CaptraComponentTracingScreen::paint (juce::Graphics& g)
{
    const auto scale = (float) getWidth() / (float) CaptureScreens::designWidth;
    CaptureScreens::paintStepHeader (g, CaptureScreens::stepNames(), 2, getWidth(), scale);
    g.setColour (juce::Colour (CaptureScreens::textColour));
    g.setFont (titleFont (getWidth()));
    g.drawText (titleText, titleArea (getWidth()), juce::Justification::centred, true);
}

// Proportional to the width: 29 at the design width, 58 at twice that.
juce::Font CaptraComponentTracingScreen::titleFont (int width)
{
    return CaptureScreens::boldFont (29.0f * (float) width / (float) CaptureScreens::designWidth);
}

juce::Rectangle<float> CaptraComponentTracingScreen::titleArea (int width)
{
    // The box grows with the font: a fixed one cut the title short from the design size up.
    const auto scale = (float) width / (float) CaptureScreens::designWidth;
    return juce::Rectangle<float> (400.0f * scale, 40.0f * scale).withCentre ({ (float) width / 2.0f, 103.0f * scale });
}

void CaptraComponentTracingScreen::layoutComponents()
{
    if (ResizeHelper == nullptr)
        return;
    // Top edges of the step rows. A spinner at 454 is 21 wide and ends at 475, 6 before its label.
    // The check mark can take the same place because it appears once the spinner is hidden.
    const int rows[] = { 144, 178, 213, 247 };
    for (int i = 0; i < 4; ++i)
    {
        ResizeHelper->setTopLeftPosition (mStepLabels[(size_t) i], 481, rows[i]);
        ResizeHelper->setTopLeftPosition (*mStepSpinners[(size_t) i], 454, rows[i]);
        ResizeHelper->setTopLeftPosition (*mStepChecks[(size_t) i], 454, rows[i]);
    }
    // Uses the place of the last row. The bar shows at step 2 and that row's label from step 3 on,
    // so they do not overlap.
    ResizeHelper->setTopLeftPosition (mStepBar, 481, 247);
    ResizeHelper->setTopLeftPosition (mTrainingBar, 481, 282);
    ResizeHelper->setTopLeftPosition (mTimeLeftLabel, 481, 316);
}
