#include "PresetListBrowserInterface.h"

void PresetListBrowserInterface::showPackBrowser (const std::optional<std::string>&)
{
}

void PresetListBrowserInterface::browserInterfaceReserved()
{
}

PresetListBrowserInterface::~PresetListBrowserInterface() = default;
