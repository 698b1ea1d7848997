#pragma once

#include "settings/subsettings/RecordsSection.h"

/** One list of a browser's filter pane as "Save as default settings" stored it. */
struct BrowserFilterColumnSettings
{
    int id = -1;
    /** Position in the pane. */
    int index = -1;
    int width = 0;
    bool visible = false;

    static std::optional<BrowserFilterColumnSettings> fromObject (const juce::DynamicObject& object);
    void toObject (juce::DynamicObject& object) const;

    bool operator== (const BrowserFilterColumnSettings&) const = default;
};

/** A browser filter pane's section: its lists by id. The pane assigns records itself, then saves. */
class BrowserFilterComponentSettings final : public RecordsSection<BrowserFilterColumnSettings>
{
public:
    using RecordsSection::RecordsSection;

    /** Writes this section into the settings file; the error text, empty on success. */
    juce::String save();
};
