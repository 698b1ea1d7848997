/*
 * Turns a click on one of the large buttons into a capture mode and moves the wizard on. The
 * constructor ties the buttons to their mode numbers, and chooseMode() stores the number in the
 * processor's tracing manager, where the next screen picks it up. The texts are painted straight
 * onto the screen in design units scaled by its width, while the buttons are child components
 * placed through ResizeHelper.
 */
#include "CaptraComponentWelcomeScreen.h"

#include "CaptraComponent.h"
#include "CaptureStepHeader.h"
#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"

using Sorvik::juce_ext::CustomImageCache;

CaptraComponentWelcomeScreen::CaptraComponentWelcomeScreen (CaptraComponent& captraComponent,
                                                            KestruneProfilerAudioProcessor& processor,
                                                            const juce::String& name)
    : Sorvik::juce_ext::AudioApplicationEditor (processor, name)
    , mSignalChainButton (CustomImageCache::getImage ("Full Signal Chain Icon 2.0.png"),
                          "   Complete         Signal Chain")
    , mCompressorButton (CustomImageCache::getImage ("Compressor Icon 2.0.png"), "Compressor")
    , mModelButton (CustomImageCache::getImage ("Individual model Icon 2.0.png"), "Individual Model")
    , mProcessor (processor)
    , mCaptraComponent (captraComponent)
{
    refreshDivider = 4;
    // The mode numbers are not consecutive, and the setup screen tests for these same values: 4
    // selects the individual model, 1 the compressor, and 0 falls to its default branch.
    const std::pair<Sorvik::juce_ext::TextAndImageButton*, int> buttons[] = { { &mSignalChainButton, 0 },
                                                                              { &mCompressorButton, 1 },
                                                                              { &mModelButton, 4 } };
    for (auto [button, mode] : buttons)
    {
        auto& properties = button->getProperties();
        // Properties are looked up by name, so a misspelt key would merely add an unused entry
        // without an error.
        properties.set ("TextButtonUseTopProportionOnly", button == &mSignalChainButton ? 0.5 : (double) 0.34f);
        properties.set ("TextButtonBorderRadiusHeightProportion", (double) 0.11f);
        properties.set ("TextButtonBorderThicknessHeightProportion", 0.0187);
        properties.set ("TextButtonFontProportion", (double) 0.287f);
        properties.set ("TextButtonSpecialFont", true);
        button->setSize (162, 162);
        // The init-capture is needed because C++17 does not let a lambda capture a structured
        // binding by its plain name. It also gives the handler its own copy after the loop ends.
        button->onClick = [this, mode = mode] { chooseMode (mode); };
        addAndMakeVisible (*button);
    }
    setDesignSize (CaptureScreens::designWidth, CaptureScreens::designHeight);
}

CaptraComponentWelcomeScreen::~CaptraComponentWelcomeScreen() = default;

// The mode has to be stored before the screen changes, because the setup screen reads it on
// becoming visible to choose its buttons and layout.
void CaptraComponentWelcomeScreen::chooseMode (int mode)
{
    mProcessor.tracingManager.mMode = mode;
    mCaptraComponent.showScreen (1);
}

void CaptraComponentWelcomeScreen::paint (juce::Graphics& g)
{
    const auto scale = (float) getWidth() / (float) CaptureScreens::designWidth;
    CaptureScreens::paintStepHeader (g, CaptureScreens::stepNames(), 0, getWidth(), scale);

    const auto text = juce::Colour (CaptureScreens::textColour);
    const auto centred = juce::Justification::centredTop;
    // A column 600 wide from 279 has its middle at 579, the same axis on which the setup screen
    // centres its button row.
    const auto x = 279.0f * scale, width = 600.0f * scale;
    CaptureScreens::drawTextAtBaseline (g, "Welcome", CaptureScreens::boldFont (29.8f * scale), text, x, 113.0f * scale,
                                        width, centred);
    CaptureScreens::drawTextAtBaseline (g,
                                        "Welcome to the Kestrune Captra.\nThis setup will walk you through each step "
                                        "of the Tracing process.",
                                        CaptureScreens::regularFont (18.3f * scale), text, x, 141.0f * scale, width,
                                        centred);
    CaptureScreens::drawTextAtBaseline (g, "Select your signal chain type:", CaptureScreens::boldFont (19.0f * scale),
                                        text, x, 187.0f * scale, width, centred);
}

void CaptraComponentWelcomeScreen::layoutComponents()
{
    if (ResizeHelper == nullptr)
        return;
    // The positions are 216 apart and the buttons 162 wide, which leaves gaps of 54. A change of
    // button size needs new positions here.
    ResizeHelper->setBounds (mSignalChainButton, 361, 315);
    ResizeHelper->setBounds (mCompressorButton, 577, 315);
    ResizeHelper->setBounds (mModelButton, 793, 315);
}
