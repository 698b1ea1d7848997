/*
 * Hosts two user presets panels as tabs and tells the preset list browser which tab is on show.
 * Becoming visible hides the pack browser and reports the current tab; later switches are reported
 * through currentTabChanged. The exit button runs the close callback, then hides the component.
 * resized places everything from design units and needs the tab buttons' real widths to centre
 * them.
 */
#include "PresetTabsComponent.h"

#include "MyTabBarButton.h"
#include "editor/browsers/PresetListBrowserInterface.h"

namespace
{
const juce::Colour presetTabTextColour (0xFFAFAFAF);
const juce::Colour presetTabFrontOutlineColour (0xFF4D4D4D);
} // namespace

PresetTabsComponent::PresetTabsComponent (PresetListBrowserInterface& browser, VexmoorManager& manager,
                                          std::function<void()> onClose, juce::Colour tabColour)
    : AutoScalingMixin<juce::TabbedComponent> (juce::TabbedButtonBar::TabsAtTop)
    , mPresetListBrowser (browser)
    , mExitButton (std::make_unique<Sorvik::juce_ext::CloseButtonX> ("Exit Presets"))
    , mOnClose (std::move (onClose))
    , mMyPresetsView (manager, false, false)
    , mMyTracesView (manager, true, true)
{
    setName ("PresetTabsComponent");

    mExitButton->onClick = [this]
    {
        if (mOnClose)
            mOnClose();

        setVisible (false);
    };

    // The false keeps ownership of the pages with this object, whose members they are. Adding the
    // first tab makes it current, which already runs resized and currentTabChanged from within
    // this constructor, so the exit button and the browser reference have to be set before.
    addTab ("My Presets", tabColour, &mMyPresetsView, false);
    addTab ("My Traces", tabColour, &mMyTracesView, false);

    auto& bar = getTabbedButtonBar();
    bar.setColour (juce::TabbedButtonBar::tabOutlineColourId, juce::Colours::transparentBlack);
    bar.setColour (juce::TabbedButtonBar::tabTextColourId, presetTabTextColour);
    bar.setColour (juce::TabbedButtonBar::frontOutlineColourId, presetTabFrontOutlineColour);
    bar.setColour (juce::TabbedButtonBar::frontTextColourId, juce::Colour (0xFFFD9536));

    addAndMakeVisible (*mExitButton);
}

PresetTabsComponent::~PresetTabsComponent()
{
    // The pages are members: the tabbed component lets go of them before they go.
    clearTabs();
}

void PresetTabsComponent::visibilityChanged()
{
    if (isVisible())
    {
        mPresetListBrowser.hidePackBrowser();
        mPresetListBrowser.presetTabChanged (getTabbedButtonBar().getCurrentTabIndex());
    }

    // JUCE reports a visibility change only to the component whose own flag changed, so the page
    // on show is told by hand, on hiding as well as on showing.
    if (auto* page = getCurrentContentComponent())
        page->visibilityChanged();
}

void PresetTabsComponent::currentTabChanged (int newCurrentTabIndex, const juce::String&)
{
    mPresetListBrowser.presetTabChanged (newCurrentTabIndex);
}

juce::TabBarButton* PresetTabsComponent::createTabButton (const juce::String& tabName, int tabIndex)
{
    // The tab bar takes ownership of the returned button.
    return new MyTabBarButton (tabName, getTabbedButtonBar(), this, tabIndex);
}

void PresetTabsComponent::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colour (0xff040404));
}

void PresetTabsComponent::resized()
{
    const auto w = mUnscaledWidth;
    const auto h = mUnscaledHeight;
    const auto f = mScaleFactor;

    const auto side = static_cast<int> (17 * f);
    mExitButton->setSize (side, side);
    // At 1403 wide and factor 1 the centre is at 1380, 18: the height comes from (48 + 2 × 9) / 2
    // − 15.
    mExitButton->setCentrePosition (static_cast<int> (static_cast<int> (w - 22.5) * f),
                                    static_cast<int> (((mHeaderHeight + 2 * mHeaderMargin) / 2 - 15) * f));

    auto& bar = getTabbedButtonBar();
    setBoundsScaled (bar, static_cast<int> (0.15 * w), mTabBarTop, static_cast<int> (0.7 * w), mTabBarHeight);

    // With the default sizes the pages start at 32 + 38 + 20 = 90, which leaves them 801 of 891
    // units.
    const auto top = mTabBarHeight + mTabBarTop + mTabBarGap;
    // Summed in real pixels after the bar has its size, then divided by the factor for centring.
    // Buttons 300 pixels wide at factor 1.5 are 200 units, so the bar goes to (1403 − 200) × 0.5,
    // cut to 601 units, which is 901 pixels.
    int buttonsWidth = 0;

    for (int i = 0; i < getNumTabs(); ++i)
    {
        if (auto* page = getTabContentComponent (i))
            setBoundsScaled (page, 0, top, w, h - top);

        if (auto* button = bar.getTabButton (i))
            buttonsWidth += button->getWidth();
    }

    // The buttons sit at the bar's left, so moving the bar centres them over the page.
    bar.setTopLeftPosition (static_cast<int> (static_cast<int> ((w - buttonsWidth / f) * 0.5) * f),
                            static_cast<int> (mTabBarTop * f));
}
