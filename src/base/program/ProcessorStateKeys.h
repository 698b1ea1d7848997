#pragma once

#include <string>

/** Keys of the processor's session values that saved projects carry; each constant is named by its text. */
namespace ProcessorStateKeys
{
extern const std::string AnalyzerEqControlIsMaster;       // integer 0, 1 or 2; 1
extern const std::string LockControlsTransientDesigner;   // boolean; false
extern const std::string VexmoorViewInListMode;           // boolean; true
extern const std::string LockControlsCompressor2;         // boolean; false
extern const std::string PackBrowserPrevSearchText;       // string; empty
extern const std::string PackBrowserFilterVisible;        // boolean; false
extern const std::string TraceBrowserTraceTypeMode;       // integer 0 to 3; 0
extern const std::string TraceBrowserPrevSearchText;      // string; empty
extern const std::string TraceBrowserFilterVisible;       // boolean; false
extern const std::string UserPresetBrowserVisible;        // boolean; false
extern const std::string UserPresetBrowserSearchText;     // string; empty
extern const std::string UserPresetBrowserPrevSearchText; // string; empty
extern const std::string UserPresetBrowserFilterVisible;  // boolean; false
extern const std::string FavouritesBrowserVisible;        // boolean; false
extern const std::string FavouritesBrowserSearchText;     // string; empty
extern const std::string FavouritesBrowserPrevSearchText; // string; empty
extern const std::string FavouritesBrowserFilterVisible;  // boolean; false
} // namespace ProcessorStateKeys
