/*
 * Keeps the answer for each pack and preset pair, misses included, so a pack that finishes loading
 * midway stays unmatched for this object's lifetime.
 */
#include "PackPresetLookup.h"

#include "presets/KestruneProfilesManager.h"

PackPresetLookup::PackPresetLookup (const KestruneProfilesManager& profilesToUse)
    : profiles (profilesToUse)
{
}

const Sorvik::Program* PackPresetLookup::findPreset (const juce::String& pack, const juce::String& preset)
{
    const auto [entry, added] = found.try_emplace ({ pack, preset }, nullptr);

    if (! added)
        return entry->second;

    const auto index = profiles.findProductIndex (pack.toStdString());

    // The bank is read only once its pack is loaded; this early return leaves the null stored
    // above as the answer.
    if (index == -1 || profiles.getProducts()[(std::size_t) index]->getLoadState() != ProgramBankReference::loaded)
        return nullptr;

    const auto name = preset.toStdString();

    for (const auto* packPreset : profiles.getProgramBankForProduct (index).getPrograms())
        if (packPreset->getName() == name)
            return entry->second = packPreset;

    return nullptr;
}
