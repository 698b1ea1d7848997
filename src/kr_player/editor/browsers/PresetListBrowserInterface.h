#pragma once

#include <optional>
#include <string>

/** How the exchange views, the preset tabs, the user-presets pages and the global search open the preset
    browsers; the editor implements it. */
class PresetListBrowserInterface
{
public:
    virtual void hidePackBrowser() = 0;
    virtual void showPackBrowserForPack (const std::string& packId) = 0;
    virtual void showPackBrowser (const std::optional<std::string>& searchText);
    /** The preset tabs show the tab of this index; the editor does nothing with it. */
    virtual void presetTabChanged (int tabIndex);
    virtual ~PresetListBrowserInterface();
};
