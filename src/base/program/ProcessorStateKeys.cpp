/*
 * Defines, once for the whole program, the strings under which session values are kept. The extern
 * declarations in the header give them external linkage; without those, a const at namespace scope
 * would be private to this file. Saved projects carry these texts, so changing one cuts existing
 * projects off from the value stored under the old text. Static initialisers in other source files
 * must not read them, as start-up order across files is not fixed.
 */
#include "ProcessorStateKeys.h"

namespace ProcessorStateKeys
{
const std::string AnalyzerEqControlIsMaster = "AnalyzerEqControlIsMaster";
const std::string LockControlsTransientDesigner = "LockControlsTransientDesigner";
const std::string VexmoorViewInListMode = "VexmoorViewInListMode";
const std::string LockControlsCompressor2 = "LockControlsCompressor2";
const std::string PackBrowserPrevSearchText = "PackBrowserPrevSearchText";
const std::string PackBrowserFilterVisible = "PackBrowserFilterVisible";
const std::string TraceBrowserTraceTypeMode = "TraceBrowserTraceTypeMode";
const std::string TraceBrowserPrevSearchText = "TraceBrowserPrevSearchText";
const std::string TraceBrowserFilterVisible = "TraceBrowserFilterVisible";
const std::string UserPresetBrowserVisible = "UserPresetBrowserVisible";
const std::string UserPresetBrowserSearchText = "UserPresetBrowserSearchText";
const std::string UserPresetBrowserPrevSearchText = "UserPresetBrowserPrevSearchText";
const std::string UserPresetBrowserFilterVisible = "UserPresetBrowserFilterVisible";
const std::string FavouritesBrowserVisible = "FavouritesBrowserVisible";
const std::string FavouritesBrowserSearchText = "FavouritesBrowserSearchText";
const std::string FavouritesBrowserPrevSearchText = "FavouritesBrowserPrevSearchText";
const std::string FavouritesBrowserFilterVisible = "FavouritesBrowserFilterVisible";
} // namespace ProcessorStateKeys
