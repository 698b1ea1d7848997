#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <string>
#include <vector>

class PresetListBrowserInterface;
class VexmoorMainComponent;
class VexmoorManager;
struct VexmoorEntity;

/**
    The discover landing page with its viewport, as the exchange browser holds it. Until the page itself is built
    it shows its name and records what the browser asks of it (calls), so the browser's navigation can be
    followed.
*/
class LandingPageViewportWrapper final : public juce::Component
{
public:
    LandingPageViewportWrapper (VexmoorMainComponent& main, VexmoorManager& manager,
                                PresetListBrowserInterface& browser);

    /** Re-requests the page's collections ("requestItemsUpdate"). */
    void requestItemsUpdate();
    /** A bookmark changed on the server while the page shows ("bookmark <id> <0|1>"); the page's rows apply it. */
    void applyBookmarkChange (const VexmoorEntity& entity);

    void paint (juce::Graphics& g) override;

    std::vector<std::string> calls;
};
