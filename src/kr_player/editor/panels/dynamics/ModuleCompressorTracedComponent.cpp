/*
 * Shows a captured compressor through the shared view; no release modes are offered, so the
 * selector's text is set here directly.
 */
#include "ModuleCompressorTracedComponent.h"

// The base takes these flags in another order, with useTraceModel last; the compiler would not
// notice two swapped bools.
ModuleCompressorTracedComponent::ModuleCompressorTracedComponent (KestruneProfilerAudioProcessor& processorToUse,
                                                                  bool useTraceModel, bool isPreview,
                                                                  bool isSecondCompressor, const std::string& name)
    : ModuleCompressorView (processorToUse, Kind::captured, isPreview, isSecondCompressor, useTraceModel, name)
    , useTraceModelParameters (useTraceModel)
{
}

void ModuleCompressorTracedComponent::refreshState()
{
    showMakeupOrOffset();

    auto& button = releaseSelector.button;
    // The test spares a repaint when the text already stands.
    if (button.getButtonText() != "Manual")
    {
        button.setButtonText ("Manual");
        button.repaint();
    }
}
