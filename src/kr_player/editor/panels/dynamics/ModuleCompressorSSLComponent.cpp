/*
 * Sets up the shared compressor view for the VCA with four release modes, each owning a quarter of
 * the parameter's range. The order of the list, releaseModeValue() and releaseModeIndex() must
 * agree.
 */
#include "ModuleCompressorSSLComponent.h"

#include "PluginProcessor.h"

using namespace ModulePanelHelpers;

ModuleCompressorSSLComponent::ModuleCompressorSSLComponent (KestruneProfilerAudioProcessor& processorToUse,
                                                            bool isPreview, bool isSecondCompressor,
                                                            const std::string& name)
    : ModuleCompressorView (processorToUse, Kind::vca, isPreview, isSecondCompressor, false, name)
{
    offerReleaseModes ({ "Manual", "Auto", "Slow", "Fast" }, &ModuleCompressorSSLComponent::releaseModeValue);
}

float ModuleCompressorSSLComponent::releaseModeValue (int itemIndex) noexcept
{
    // Item 2, "Slow", writes 0.625; read back, 0.625 * 4 is 2.5, which truncates to 2.
    return static_cast<float> (itemIndex) * 0.25f + 0.125f;
}

int ModuleCompressorSSLComponent::releaseModeIndex (float value) noexcept
{
    const auto index = static_cast<int> (value * 4.0f);
    // Only a value of 1 gives 4 within the range, one past the last item.
    return index >= 4 ? index - 1 : index;
}

void ModuleCompressorSSLComponent::refreshState()
{
    releaseFollower.followIndex (releaseModeIndex (parameterValue (processor, parameters.releaseMode)));
    showSelectedReleaseMode();
    showMakeupOrOffset();
}

void ModuleCompressorSSLComponent::paint (juce::Graphics& g)
{
    paintReleaseBracket (g);
}
