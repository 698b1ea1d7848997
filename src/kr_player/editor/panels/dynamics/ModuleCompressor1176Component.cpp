/*
 * Sets up the shared compressor view for the FET with two release modes. A choice is written
 * through releaseModeValue() and read back through releaseModeIndex(), so the two must stay
 * inverse: items 0 and 1 become 0 and 1 and return as the same items.
 */
#include "ModuleCompressor1176Component.h"

#include "PluginProcessor.h"

using namespace ModulePanelHelpers;

ModuleCompressor1176Component::ModuleCompressor1176Component (KestruneProfilerAudioProcessor& processorToUse,
                                                              bool isPreview, bool isSecondCompressor,
                                                              const std::string& name)
    : ModuleCompressorView (processorToUse, Kind::fet, isPreview, isSecondCompressor, false, name)
{
    offerReleaseModes ({ "Manual", "Auto" }, &ModuleCompressor1176Component::releaseModeValue);
}

float ModuleCompressor1176Component::releaseModeValue (int itemIndex) noexcept
{
    return itemIndex == 0 ? 0.0f : 1.0f;
}

int ModuleCompressor1176Component::releaseModeIndex (float value) noexcept
{
    return value >= 0.5f ? 1 : 0;
}

void ModuleCompressor1176Component::refreshState()
{
    showMakeupOrOffset();
    // The follower gets the stored mode before the button copies the combo box's text, so a
    // selection it changes shows in the same refresh.
    releaseFollower.followIndex (releaseModeIndex (parameterValue (processor, parameters.releaseMode)));
    showSelectedReleaseMode();
}

void ModuleCompressor1176Component::paint (juce::Graphics& g)
{
    paintReleaseBracket (g);
}
