/*
 * Passes the panel's mouse events to the shared title-click helper, whose state decides both the
 * hover highlight and whether a release counts as a click. The subclass supplies isModuleOn() and
 * titleClicked(). The view chosen for the analyser is kept in session flags of the processor, so
 * panels share it without knowing each other.
 */
#include "TitleClickModule.h"

#include "ModulePanelHelpers.h"
#include "PluginProcessor.h"

TitleClickModule::TitleClickModule (KestruneProfilerAudioProcessor& processorToUse, const std::string& moduleId,
                                    const juce::String& titleText)
    : IdentifiableModule (processorToUse, moduleId)
    , title (titleText)
{
    // Clicks on the title reach the panel.
    title.setInterceptsMouseClicks (false, false);
}

void TitleClickModule::mouseMove (const juce::MouseEvent& event)
{
    titleClick.mouseMove (event);
}

void TitleClickModule::mouseEnter (const juce::MouseEvent& event)
{
    titleClick.mouseEnter (event);
}

void TitleClickModule::mouseExit (const juce::MouseEvent& event)
{
    titleClick.mouseExit (event);
}

void TitleClickModule::mouseDown (const juce::MouseEvent& event)
{
    titleClick.mouseDown (event);
}

void TitleClickModule::mouseDrag (const juce::MouseEvent& event)
{
    titleClick.mouseDrag (event);
}

void TitleClickModule::mouseUp (const juce::MouseEvent& event)
{
    // The helper is asked first, so it sees the release even while the module is off.
    if (titleClick.mouseUp (event) && isModuleOn())
        titleClicked();
}

void TitleClickModule::paintTitleHighlight (juce::Graphics& g, bool alreadyFollowed) const
{
    // The last argument is the scale against a design width of 229: a panel 458 pixels wide gives
    // 2.
    if (titleClick.isHovered() && isModuleOn() && ! alreadyFollowed)
        titleClick.paintHighlight (g, 24.0f, static_cast<float> (getWidth()) / 229.0f);
}

void TitleClickModule::showWaveformView (bool limiter, bool clipper, bool gate)
{
    ModulePanelHelpers::writeSessionFlags (processor, { { "ShowSpectrum", false },
                                                        { "WaveformViewIsLimiter", limiter },
                                                        { "WaveformViewIsClipper", clipper },
                                                        { "WaveformViewIsGate", gate } });
}

void TitleClickModule::showSpectrumUnlessLimiterIsFollowed()
{
    const auto view = ModulePanelHelpers::AnalyserView::read (processor);
    // Only "ShowSpectrum" is written. A clipper or gate flag can stay true beneath the spectrum,
    // so code asking what is followed has to test showSpectrum too.
    if (! view.showSpectrum && ! view.limiter)
    {
        processor.setSessionMetadata ("ShowSpectrum", true);
        refreshState();
    }
}
