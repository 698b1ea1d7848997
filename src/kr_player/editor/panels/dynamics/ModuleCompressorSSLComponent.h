#pragma once

#include "ModuleCompressorView.h"

/**
    The VCA compressor's view of a compressor slot: a knee knob besides the FET view's nine, four release modes,
    and a ratio shown and typed by the VCA's own law, r = 1 / (1 - 2v): 1:1 at the left end, infinite at the
    middle, negative ratios past it. Message thread only.
*/
class ModuleCompressorSSLComponent final : public ModuleCompressorView
{
public:
    ModuleCompressorSSLComponent (KestruneProfilerAudioProcessor& processor, bool isPreview, bool isSecondCompressor,
                                  const std::string& name);

    /** The release-mode value an item writes: the middle of its quarter of the range. */
    static float releaseModeValue (int itemIndex) noexcept;
    /** The item a stored release-mode value selects: its quarter of the range, 1 selecting the last. */
    static int releaseModeIndex (float value) noexcept;

    void paint (juce::Graphics& g) override;
    void refreshState() override;
};
