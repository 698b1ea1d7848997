#pragma once

#include "ModuleCompressorView.h"

/**
    The FET compressor's view of a compressor slot: nine knobs, a release mode of "Manual" or "Auto" (written as
    0 and 1), and the mode's "AUTO" caption lying on the selector. Message thread only.
*/
class ModuleCompressor1176Component final : public ModuleCompressorView
{
public:
    ModuleCompressor1176Component (KestruneProfilerAudioProcessor& processor, bool isPreview, bool isSecondCompressor,
                                   const std::string& name);

    /** The release-mode value an item writes: 0 for "Manual", 1 for any other. */
    static float releaseModeValue (int itemIndex) noexcept;
    /** The item a stored release-mode value selects: "Auto" from 0.5 on. */
    static int releaseModeIndex (float value) noexcept;

    void paint (juce::Graphics& g) override;
    void refreshState() override;
};
