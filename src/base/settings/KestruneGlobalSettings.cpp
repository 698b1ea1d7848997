/*
 * Opens the settings file, registers its eight sections and hands out one shared instance. The
 * section id ties these together: it picks the section's name, and its parity picks the type that
 * the two getters cast to.
 */
#include "KestruneGlobalSettings.h"

#include "extensions/juce/PluginProperties.h"

const char* const KestruneGlobalSettings::sectionNames[8] = {
    "Pack Table Settings",
    "Pack Filter Component Settings",
    "Trace Table Settings",
    "Trace Filter Component Settings",
    "User Preset Table Settings",
    "User Preset Filter Component Settings",
    "Favorite Presets Table Settings",
    "Favorite Presets Filter Component Settings",
};

const juce::File& KestruneGlobalSettings::getSettingsFile()
{
    static const auto file = juce::File::getSpecialLocation (juce::File::userDocumentsDirectory)
                                 .getChildFile (Sorvik::PluginProperties::makeProductPath ("/Settings.json"));
    return file;
}

KestruneGlobalSettings::KestruneGlobalSettings (const juce::File& file)
    : PluginGlobalSettings (file)
{
    if (! file.exists())
        file.create();

    for (int id = 0; id < 8; ++id)
    {
        if (id % 2 == 0)
            addSubSettings (id, std::make_unique<TableSettings> (*this, sectionNames[id]));
        else
            addSubSettings (id, std::make_unique<BrowserFilterComponentSettings> (*this, sectionNames[id]));
    }

    // Loading comes last, once the eight sections that receive the data are registered.
    load();
}

std::shared_ptr<KestruneGlobalSettings> KestruneGlobalSettings::getInstance()
{
    static juce::SpinLock lock;
    // A weak pointer does not keep the instance alive; it only finds one that a caller still
    // holds.
    static std::weak_ptr<KestruneGlobalSettings> shared;

    // Held through construction, so two threads arriving together cannot each build an instance.
    const juce::SpinLock::ScopedLockType scoped (lock);

    if (auto live = shared.lock())
        return live;

    // The constructor is private, so std::make_shared could not call it.
    std::shared_ptr<KestruneGlobalSettings> made (new KestruneGlobalSettings (getSettingsFile()));
    shared = made;
    return made;
}

TableSettings& KestruneGlobalSettings::getTableSettings (SubSettingsId id) const
{
    // The cast checks nothing at run time and jassert acts only in debug builds, so callers must
    // pass an even id.
    jassert (id % 2 == 0);
    return *static_cast<TableSettings*> (getSubSettings (id));
}

BrowserFilterComponentSettings& KestruneGlobalSettings::getFilterSettings (SubSettingsId id) const
{
    jassert (id % 2 == 1);
    return *static_cast<BrowserFilterComponentSettings*> (getSubSettings (id));
}
