#pragma once

#include "ModuleCompressorView.h"

/**
    The view of a compressor slot playing a captured compressor: the VCA view's knobs and ratio law, six of its
    knobs bound to the captured parameter set (the program's own capture, or with useTraceModelParameters the
    set of a capture referenced from a saved bank), and a disabled release-mode selector that reads "Manual".
    Message thread only.
*/
class ModuleCompressorTracedComponent final : public ModuleCompressorView
{
public:
    ModuleCompressorTracedComponent (KestruneProfilerAudioProcessor& processor, bool useTraceModelParameters,
                                     bool isPreview, bool isSecondCompressor, const std::string& name);

    void refreshState() override;

    const bool useTraceModelParameters;
};
