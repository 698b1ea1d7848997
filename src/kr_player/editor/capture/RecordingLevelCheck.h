#pragma once

#include <juce_core/juce_core.h>

/** The verdict on an imported recording's levels and the advice the user reads under "Audio Levels". */
struct RecordingLevelCheck
{
    enum class Verdict
    {
        good,
        adjust,
        clipping
    };

    Verdict verdict = Verdict::good;
    double adjustment = 0.0; // dB; positive: raise the gain
    juce::String message;
    const char* icon = "";
    juce::uint32 iconColour = 0;

    /** From the recording's headroom (dB below full scale of its peak), whether it clipped, and its first step's
        level over the test signal's (dB). */
    static RecordingLevelCheck evaluate (double headroomDb, bool clipped, double levelDifference);
};
