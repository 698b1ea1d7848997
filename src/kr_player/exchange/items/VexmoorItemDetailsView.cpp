/*
 * Fills an item popup with the text the plug-in interface gives for the entity, then sizes and
 * presents it. The constructor sets the text, getDesignHeight() counts its lines, and
 * showForItem() passes that height to the shared layout helper, so the text must be in place
 * before the popup is presented. The close button goes through itemStateChanged(), the same exit
 * that a finished action uses.
 */
#include "VexmoorItemDetailsView.h"

#include "exchange/VexmoorManager.h"
#include "exchange/actions/DetailLines.h"
#include "exchange/discover/FeatureCardPopupLayout.h"

VexmoorItemDetailsView::VexmoorItemDetailsView (VexmoorItemBase* sourceItem, VexmoorMainComponent& mainComponent,
                                                const VexmoorEntity& entity, VexmoorManager& manager)
    : AdvancedPopupMixin<VexmoorItemBase> (entity, manager, mainComponent, true)
{
    // Held as a safe pointer, so getOpenerView() returns null once the row has been deleted.
    mSourceItem = sourceItem;

    std::string details;
    // Without an adapter details stays empty, and the header label then says that there are none.
    if (auto* adapter = mManager.mPluginInterface.get())
        details = adapter->getEntityDetailsText (mEntity.mEntityMetadata, mEntity.mEntityType);
    formatDetailLines (details);

    FeatureCardPopupLayout::styleTextBox (mDetailsText, false);
    mDetailsText.setText (juce::String::fromUTF8 (details.c_str()), true);

    mHeaderLabel.setText (details.empty() ? "No details available." : "Trace Details:", juce::dontSendNotification);
    mHeaderLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (mHeaderLabel);

    prepareParts (*this, mCloseButton, mDetailsText);
    mCloseButton.onClick = [this] { itemStateChanged(); };
}

void VexmoorItemDetailsView::prepareParts (VexmoorItemBase& popup, juce::Component& closeButton, juce::TextEditor& text)
{
    popup.mAuthorLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    popup.mNameLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    popup.addAndMakeVisible (text);
    popup.addAndMakeVisible (closeButton);

    // The popup only saves and bookmarks: auditions start from the row.
    for (auto* hidden : { static_cast<juce::Component*> (&popup.mAuditionWidget),
                          static_cast<juce::Component*> (popup.mFolderWidget.get()) })
        if (hidden != nullptr)
        {
            // mFolderWidget is null for an item that is no pack, hence the test before this.
            hidden->setEnabled (false);
            hidden->setVisible (false);
        }
}

int VexmoorItemDetailsView::getDesignHeight() const
{
    return FeatureCardPopupLayout::designHeightFor (countDetailLines (mDetailsText.getText().toStdString()));
}

void VexmoorItemDetailsView::itemStateChanged()
{
    exitModalState (0);
}

void VexmoorItemDetailsView::paint (juce::Graphics& g)
{
    // The base paints first, so the decoration lies on top of it.
    AdvancedPopupMixin<VexmoorItemBase>::paint (g);
    FeatureCardPopupLayout::paintDecorFor (*this, mNameLabel, *this, g);
}

void VexmoorItemDetailsView::resized()
{
    FeatureCardPopupLayout::layOutParts ({ *this, mAuthorLabel, mNameLabel, mBookmarkWidget, mDownloadWidget },
                                         mCloseButton, mHeaderLabel, mDetailsText, textHeightUnits);
}

void VexmoorItemDetailsView::showForItem (VexmoorItemBase* sourceItem, VexmoorMainComponent& mainComponent,
                                          const VexmoorEntity& entity, VexmoorManager& manager)
{
    // The height can be asked for at once because the constructor has already set the text. The
    // lambda holds a plain pointer, so it must run while the popup still exists.
    auto* popup = new VexmoorItemDetailsView (sourceItem, mainComponent, entity, manager);
    FeatureCardPopupLayout::present (*popup, mainComponent, popup->getDesignHeight(),
                                     [popup] { popup->ensureDropShadow(); });
}
