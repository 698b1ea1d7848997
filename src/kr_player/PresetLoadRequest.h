#pragma once

#include <string>

class KestruneProfilerAudioProcessorEditor;

/** A preset load waiting for the capture screen's consent: what loadPreset was asked to load. */
struct PresetLoadRequest
{
    KestruneProfilerAudioProcessorEditor* editor = nullptr;
    std::string typeFolder;
    std::string bank;
    std::string preset;
    bool secondCompressor = false;
};
