/*
 * Gives the optional calls empty bodies, so an implementer overrides only those it needs.
 */
#include "PresetListBrowserInterface.h"

void PresetListBrowserInterface::showPackBrowser (const std::optional<std::string>&)
{
}

void PresetListBrowserInterface::presetTabChanged (int)
{
}

PresetListBrowserInterface::~PresetListBrowserInterface() = default;
