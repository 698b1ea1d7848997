#include "VexmoorMainComponent.h"

#include "editor/PlaceholderPainting.h"
#include "presets/ProgramBankReference.h"

#include <algorithm>

VexmoorMainComponent::VexmoorMainComponent (PresetListBrowserInterface&, juce::Component*,
                                            std::function<void()> closeCallback)
    : onClose (std::move (closeCallback))
{
    setName ("VexmoorMainComponent");
    sortBox.addItemList ({ "Newest", "Oldest", "Name", "Rating", "Popular" }, 1);
    filterBox.addItemList ({ "All", "Traces", "Presets" }, 1);
    addAndMakeVisible (sortBox);
    addAndMakeVisible (filterBox);
}

void VexmoorMainComponent::switchToView (ExchangeViewType view, bool addToHistory)
{
    if (addToHistory)
        history.push_back (currentView);

    currentView = view;
    repaint();
}

void VexmoorMainComponent::requestMyProfileScreen()
{
    switchToView (myProfileView, true);
}

void VexmoorMainComponent::sortAndStorePointerList (std::vector<ProgramBankReference*> entries)
{
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const ProgramBankReference* a, const ProgramBankReference* b)
                      { return a->getId() < b->getId(); });
    packs = std::move (entries);
}

void VexmoorMainComponent::resized()
{
    const auto s = mScaleFactor;
    sortBox.setBounds ((int) (1100 * s), (int) (16 * s), (int) (130 * s), (int) (28 * s));
    filterBox.setBounds ((int) (1250 * s), (int) (16 * s), (int) (130 * s), (int) (28 * s));
}

void VexmoorMainComponent::paint (juce::Graphics& g)
{
    static const char* const viewNames[] = { "Exchange: Discover", "Exchange: Search", "Exchange: My Profile" };
    g.fillAll (juce::Colour (0xff141416));
    paintPlaceholder (g, getLocalBounds().reduced (16).withTrimmedTop (48), viewNames[currentView]);
}
