#pragma once

#include <juce_core/juce_core.h>

/** What kestrune_host was asked to do, parsed from its command line. */
struct HostOptions
{
    juce::File plugin;
    juce::File input;      ///< audio file to process; when empty, a signal is generated
    juce::String generate; ///< "sine", "impulse" or "noise"
    double seconds = 2.0;  ///< length of a generated signal
    juce::File output;     ///< WAV file to write; optional
    double sampleRate = 48000.0;
    int blockSize = 512;
    int channels = 2;
    bool floatOutput = false; ///< 32-bit float WAV instead of 24-bit integer
    bool stateRoundTrip = false;
    juce::File saveState;
    juce::File loadState;
    juce::File editorShots; ///< folder for screenshots of the editor in a real window; optional
    juce::StringArray presetArrows; ///< "next" and "previous", clicked in the editor's header before processing
    int tracks = 0;         ///< instances opened side by side as tracks of a session; 0: one, no session
    bool helpRequested = false;

    /** Fills options from the arguments (without the program name). On failure
        the result's message says which argument was wrong. */
    static juce::Result parse (const juce::StringArray& args, HostOptions& options);

    static juce::String usage();
};
