/*
 * Shows a trace's details in a modal popup opened from a card. The constructor gets the details
 * text from the plug-in interface and fills the parts; only then can getDesignHeight count the
 * lines, and showTraceDetails passes that height on for sizing. Shared layout and decoration come
 * from FeatureCardPopupLayout.
 */
#include "FeatureCardTraceDetailsView.h"

#include "FeatureCardPopupLayout.h"
#include "exchange/VexmoorManager.h"
#include "exchange/actions/DetailLines.h"

FeatureCardTraceDetailsView::FeatureCardTraceDetailsView (FeatureCardBase* opener, VexmoorMainComponent& main,
                                                          const DiscoverItemEntity& item, VexmoorManager& manager)
    : AdvancedPopupMixin<FeatureCardBase> (main, manager, item)
{
    // Kept as a weak pointer, so the popup may outlive the card that opened it.
    mLinkedCard = opener;
    mCloseButton.onClick = [this] { closePopup(); };

    FeatureCardPopupLayout::styleTextBox (mDetailsText, false);

    std::string details;
    // With no exchange item or no plug-in interface the details stay empty, and the title below
    // says so.
    if (const auto* exchangeItem = getExchangeItem(); exchangeItem != nullptr && mManager.mPluginInterface != nullptr)
        details =
            mManager.mPluginInterface->getEntityDetailsText (exchangeItem->mEntityMetadata, exchangeItem->mEntityType);
    formatDetailLines (details);
    mDetailsText.setText (juce::String::fromUTF8 (details.c_str()), true);

    mDetailsTitle.setText (details.empty() ? "No details available." : "Trace Details:", juce::dontSendNotification);
    mDetailsTitle.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (mDetailsTitle);

    FeatureCardPopupLayout::showParts (*this, mCloseButton, mDetailsText, item);
}

int FeatureCardTraceDetailsView::getDesignHeight() const
{
    return FeatureCardPopupLayout::designHeightFor (countDetailLines (mDetailsText.getText().toStdString()));
}

void FeatureCardTraceDetailsView::paint (juce::Graphics& g)
{
    // The mix-in paints first; otherwise its background would cover the separator and picture.
    AdvancedPopupMixin<FeatureCardBase>::paint (g);
    FeatureCardPopupLayout::paintDecor (*this, g);
}

void FeatureCardTraceDetailsView::resized()
{
    FeatureCardPopupLayout::layOut (*this, mCloseButton, mDetailsTitle, mDetailsText, textHeightUnits);
}

void FeatureCardTraceDetailsView::closePopup()
{
    // Ending the modal state also leads to the popup's deletion, because present asked for that.
    exitModalState (0);
}

void showTraceDetails (juce::Component* openerCard, VexmoorMainComponent& main, const DiscoverItemEntity& item,
                       VexmoorManager& manager)
{
    // The cast gives null when the opener is null or not a feature card, and the popup then simply
    // has no linked card.
    auto* popup = new FeatureCardTraceDetailsView (dynamic_cast<FeatureCardBase*> (openerCard), main, item, manager);
    FeatureCardPopupLayout::present (*popup, main, popup->getDesignHeight(), [popup] { popup->ensureDropShadow(); });
}
