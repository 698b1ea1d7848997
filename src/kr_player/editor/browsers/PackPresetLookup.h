#pragma once

#include <juce_core/juce_core.h>

#include <map>
#include <utility>

class KestruneProfilesManager;

namespace Sorvik
{
class Program;
}

/**
    The pack presets that stored presets were made from, while one browser gathers its rows: a pack preset is
    found only in a pack that is loaded at that moment (no waiting for one still loading), as the first program
    of the pack's bank named exactly so. Many presets come from one pack preset, so each (pack, preset) is
    looked up once. Lives for one gathering, on the message thread.
*/
class PackPresetLookup
{
public:
    explicit PackPresetLookup (const KestruneProfilesManager& profiles);

    /** The pack preset, or null when the pack is unknown, not loaded now, or has no program of that name. */
    const Sorvik::Program* findPreset (const juce::String& pack, const juce::String& preset);

private:
    const KestruneProfilesManager& profiles;
    std::map<std::pair<juce::String, juce::String>, const Sorvik::Program*> found;
};
