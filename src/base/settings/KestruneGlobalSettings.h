#pragma once

#include "settings/PluginGlobalSettings.h"
#include "settings/subsettings/BrowserFilterComponentSettings.h"
#include "settings/subsettings/TableSettings.h"

#include <memory>

/** The sections of "Settings.json", in the order a new file holds them: even ids are browser tables
    (TableSettings), odd ids their filter panes (BrowserFilterComponentSettings). */
enum SubSettingsId
{
    PackTable = 0,
    PackFilterComponent = 1,
    TraceTable = 2,
    TraceFilterComponent = 3,
    UserPresetTable = 4,
    UserPresetFilterComponent = 5,
    FavoritePresetsTable = 6,
    FavoritePresetsFilterComponent = 7,
};

/**
    The plug-in's settings file, "Settings.json" in the product folder under the user's documents folder:
    the column layouts the four preset browsers store with "Save as default settings". One shared instance
    lives while some browser holds it; the next one after that reads the file again. Message thread only,
    but for getInstance, which any thread may call.
*/
class KestruneGlobalSettings final : public PluginGlobalSettings
{
public:
    /** The live instance, or a new one that has read the file (creating it when missing). Never fails:
        sections that did not load start empty. */
    static std::shared_ptr<KestruneGlobalSettings> getInstance();

    /** Where the file lives; worked out once per process. */
    static const juce::File& getSettingsFile();

    /** The section names in id order. */
    static const char* const sectionNames[8];

    TableSettings& getTableSettings (SubSettingsId id) const;
    BrowserFilterComponentSettings& getFilterSettings (SubSettingsId id) const;

private:
    explicit KestruneGlobalSettings (const juce::File& file);
};
