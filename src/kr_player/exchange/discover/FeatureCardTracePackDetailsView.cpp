/*
 * Lists the names of a pack's traces in a popup. The constructor gathers, sorts and joins them
 * once, and the resulting count drives both the title and the popup's height. The height is
 * therefore meaningful only on a built popup, so showTracePackDetails() constructs first and then
 * hands the popup over for display. Styling, placement and decoration go through
 * FeatureCardPopupLayout, to which this class supplies its parts and measures.
 */
#include "FeatureCardTracePackDetailsView.h"

#include "FeatureCardPopupLayout.h"

FeatureCardTracePackDetailsView::FeatureCardTracePackDetailsView (FeatureCardBase* opener, VexmoorMainComponent& main,
                                                                  const DiscoverItemEntity& item,
                                                                  VexmoorManager& manager)
    : AdvancedPopupMixin<FeatureCardBase> (main, manager, item)
{
    mLinkedCard = opener;
    mCloseButton.onClick = [this] { closePopup(); };

    FeatureCardPopupLayout::styleTextBox (mDetailsText, false);

    // Without an exchange item the list stays empty, and the title reads "Pack Items (0):".
    juce::StringArray names;
    if (const auto* exchangeItem = getExchangeItem())
        for (const auto& child : exchangeItem->mChildrenPresets)
            names.add (juce::String::fromUTF8 (child.mName.c_str()));

    // Case is ignored by comparing the names as capitals, so "_" sorts after every letter.
    std::stable_sort (names.begin(), names.end(),
                      [] (const juce::String& a, const juce::String& b)
                      { return a.toUpperCase().compare (b.toUpperCase()) < 0; });
    mNumItems = names.size();
    mDetailsText.setText (names.joinIntoString ("\n"), true);

    mDetailsTitle.setText ("Pack Items (" + juce::String (mNumItems) + "):", juce::dontSendNotification);
    mDetailsTitle.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (mDetailsTitle);

    FeatureCardPopupLayout::showParts (*this, mCloseButton, mDetailsText, item);
}

int FeatureCardTracePackDetailsView::getDesignHeight() const
{
    return FeatureCardPopupLayout::designHeightFor (mNumItems, listCapUnits);
}

void FeatureCardTracePackDetailsView::paint (juce::Graphics& g)
{
    AdvancedPopupMixin<FeatureCardBase>::paint (g);
    FeatureCardPopupLayout::paintDecor (*this, g);
}

void FeatureCardTracePackDetailsView::resized()
{
    FeatureCardPopupLayout::layOut (*this, mCloseButton, mDetailsTitle, mDetailsText, textHeightUnits);
}

void FeatureCardTracePackDetailsView::closePopup()
{
    // Ending the modal state also ends the popup's life, so nothing may use it afterwards.
    exitModalState (0);
}

void showTracePackDetails (juce::Component* openerCard, VexmoorMainComponent& main, const DiscoverItemEntity& item,
                           VexmoorManager& manager)
{
    // A null card, or a component that is no FeatureCardBase, gives a null opener, and the popup
    // opens without a linked card.
    auto* popup =
        new FeatureCardTracePackDetailsView (dynamic_cast<FeatureCardBase*> (openerCard), main, item, manager);
    FeatureCardPopupLayout::present (*popup, main, popup->getDesignHeight(), [popup] { popup->ensureDropShadow(); });
}
