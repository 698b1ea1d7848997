#pragma once

#include "UserPresetsComponent.h"
#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingMixin.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CloseButtonX.h"

#include <functional>
#include <memory>

class PresetListBrowserInterface;
class VexmoorManager;

/**
    The editor's page of the user's own material: the tabs "My Presets" (tab 0) and "My Traces" (tab 1), each a
    user presets panel, under a tab bar centred over the page, with the "Exit Presets" button at the top right.
    Showing it hides the pack browser; the exit button hides it. Laid out in design units (1403 × 891 in the
    editor). Message thread only.
*/
class PresetTabsComponent final : public AutoScalingMixin<juce::TabbedComponent>, public juce::ActionListener
{
public:
    /** The browser is told of shows and tab changes; the manager only goes to the two panels; onClose (may be
        empty) runs before the exit button hides the tabs; the tab colour is both tabs' and the outline of the
        tabs behind. */
    PresetTabsComponent (PresetListBrowserInterface& browser, VexmoorManager& manager, std::function<void()> onClose,
                         juce::Colour tabColour);
    ~PresetTabsComponent() override;

    void visibilityChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;
    void currentTabChanged (int newCurrentTabIndex, const juce::String& newCurrentTabName) override;
    juce::TabBarButton* createTabButton (const juce::String& tabName, int tabIndex) override;
    void actionListenerCallback (const juce::String&) override
    {
    }

    PresetListBrowserInterface& mPresetListBrowser;
    std::unique_ptr<Sorvik::juce_ext::CloseButtonX> mExitButton;
    std::function<void()> mOnClose;
    UserPresetsComponent mMyPresetsView;
    UserPresetsComponent mMyTracesView;

    int mHeaderHeight = 48;
    int mHeaderMargin = 9;
    int mTabBarHeight = 32;
    int mTabBarTop = 38;
    /** Between the tab bar and the pages. */
    int mTabBarGap = 20;
};
