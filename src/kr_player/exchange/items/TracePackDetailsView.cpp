/*
 * Shows the sorted names of a pack's traces in a popup opened from an item row. The constructor
 * fills the list and stores the count, from which the title and the height follow, so
 * showForItem() asks for the height only after construction. The close button and
 * itemStateChanged() share one way out, which ends the modal state. Parts are prepared with
 * VexmoorItemDetailsView and arranged by FeatureCardPopupLayout.
 */
#include "TracePackDetailsView.h"

#include "VexmoorItemDetailsView.h"
#include "exchange/discover/FeatureCardPopupLayout.h"

#include <algorithm>

TracePackDetailsView::TracePackDetailsView (VexmoorItemBase* sourceItem, const VexmoorEntity& entity,
                                            VexmoorMainComponent& mainComponent, VexmoorManager& manager)
    : AdvancedPopupMixin<VexmoorItemBase> (entity, manager, mainComponent, true)
{
    mSourceItem = sourceItem;

    const auto names = sortedNames (mEntity);
    mNumItems = names.size();

    FeatureCardPopupLayout::styleTextBox (mListText, false);
    mListText.setText (names.joinIntoString ("\n"), true);

    mHeaderLabel.setText ("Pack Items (" + juce::String (mNumItems) + "):", juce::dontSendNotification);
    mHeaderLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (mHeaderLabel);

    VexmoorItemDetailsView::prepareParts (*this, mCloseButton, mListText);
    mCloseButton.onClick = [this] { itemStateChanged(); };
}

juce::StringArray TracePackDetailsView::sortedNames (const VexmoorEntity& entity)
{
    juce::StringArray names;
    // The byte count is passed along, so the conversion does not depend on finding a terminator.
    for (const auto& child : entity.mChildrenPresets)
        names.add (juce::String::fromUTF8 (child.mName.c_str(), (int) child.mName.size()));

    // The sort is stable, so names that differ only in case, such as "Bass" and "bass", keep their
    // order from the pack.
    std::stable_sort (names.begin(), names.end(),
                      [] (const juce::String& a, const juce::String& b)
                      { return a.toUpperCase().compare (b.toUpperCase()) < 0; });
    return names;
}

int TracePackDetailsView::getDesignHeight() const
{
    // The height follows the number of names until listCapUnits stops it.
    return FeatureCardPopupLayout::designHeightFor (mNumItems, listCapUnits);
}

void TracePackDetailsView::itemStateChanged()
{
    // A state change of the item closes the popup instead of refreshing it.
    exitModalState (0);
}

void TracePackDetailsView::paint (juce::Graphics& g)
{
    AdvancedPopupMixin<VexmoorItemBase>::paint (g);
    FeatureCardPopupLayout::paintDecorFor (*this, mNameLabel, *this, g);
}

void TracePackDetailsView::resized()
{
    // The base's labels and widgets are handed over together with this class's list, so one call
    // places them all.
    FeatureCardPopupLayout::layOutParts ({ *this, mAuthorLabel, mNameLabel, mBookmarkWidget, mDownloadWidget },
                                         mCloseButton, mHeaderLabel, mListText, textHeightUnits);
}

void TracePackDetailsView::showForItem (VexmoorItemBase* sourceItem, const VexmoorEntity& entity,
                                        VexmoorMainComponent& mainComponent, VexmoorManager& manager)
{
    auto* popup = new TracePackDetailsView (sourceItem, entity, mainComponent, manager);
    FeatureCardPopupLayout::present (*popup, mainComponent, popup->getDesignHeight(),
                                     [popup] { popup->ensureDropShadow(); });
}
