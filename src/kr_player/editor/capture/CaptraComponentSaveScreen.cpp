/*
 * Shows the wizard's last step, where a finished capture is refined and saved. The constructor
 * sets up a completion icon, two centred lines of text and a save button, and layout places them
 * in design coordinates. The screen stores nothing itself: the button calls the wizard, which owns
 * the dialog and the saving.
 */
#include "CaptraComponentSaveScreen.h"

#include "CaptraComponent.h"
#include "CaptureStepHeader.h"
#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

CaptraComponentSaveScreen::CaptraComponentSaveScreen (CaptraComponent& captraComponent,
                                                      KestruneProfilerAudioProcessor& processor,
                                                      const juce::String& name)
    : Sorvik::juce_ext::AudioApplicationEditor (processor, name)
    , mProcessor (processor)
    , mCaptraComponent (captraComponent)
{
    refreshDivider = 4;
    // Without a drawable the icon stays empty and the rest of the screen is unaffected.
    if (const auto* glyph = Sorvik::juce_ext::CustomImageCache::getRecolouredDrawable (
            "check-mark-glyphbank.svg", CaptureScreens::glyphColour, 0xff7aa975))
        mCompleteIcon.setImages (glyph);
    // The icon is decoration, so clicks pass through it.
    mCompleteIcon.setInterceptsMouseClicks (false, false);
    mCompleteIcon.setSize (80, 80);
    addAndMakeVisible (mCompleteIcon);

    // Both labels share one style and differ in text and width; the tuple holds pointers so that
    // the loop changes the members themselves.
    for (auto [label, text, width] :
         { std::tuple { &mCompleteLabel, "Tracing complete!", 350 },
           std::tuple { &mRefineLabel, "Refine your preset by tweaking the module parameters.", 750 } })
    {
        label->setText (text, juce::dontSendNotification);
        label->setFontWithHeightProportion (CaptureScreens::regularFont (14.0f), 0.87142855f);
        label->setColour (juce::Label::textColourId, juce::Colour (CaptureScreens::textColour));
        label->setJustificationType (juce::Justification::centred);
        label->setBorderSize ({});
        label->setSize (width, 21);
        addAndMakeVisible (*label);
    }

    mSaveButton.getProperties().set ("TextButtonSpecialFont", true);
    mSaveButton.setSize (85, 33);
    mSaveButton.onClick = [this] { mCaptraComponent.initiateSave(); };
    addAndMakeVisible (mSaveButton);
    setDesignSize (CaptureScreens::designWidth, CaptureScreens::designHeight);
}

CaptraComponentSaveScreen::~CaptraComponentSaveScreen() = default;

void CaptraComponentSaveScreen::paint (juce::Graphics& g)
{
    // Step 3 matches this screen's index in the wizard. The last argument is the current scale: 1
    // at the design width, 2 at twice that.
    CaptureScreens::paintStepHeader (g, CaptureScreens::stepNames(), 3, getWidth(),
                                     (float) getWidth() / (float) CaptureScreens::designWidth);
}

void CaptraComponentSaveScreen::layoutComponents()
{
    // Positions are applied through the helper, so a layout call before it exists does nothing.
    if (ResizeHelper == nullptr)
        return;
    ResizeHelper->setBounds (mCompleteIcon, 579, 169);
    ResizeHelper->setBounds (mCompleteLabel, 579, 258);
    ResizeHelper->setBounds (mRefineLabel, 579, 280);
    ResizeHelper->setBounds (mSaveButton, 579, 395);
}
