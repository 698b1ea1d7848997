#pragma once

#include "FeatureCardBase.h"
#include "editor/popups/AdvancedPopupMixin.h"

/**
    The modal popup of a pack of traces (an exchange folder), opened from its discover card: as the trace popup,
    with the names of the traces it holds, sorted without regard to case, under "Pack Items (n):". It grows with
    the list up to ten names; a longer list scrolls.
*/
class FeatureCardTracePackDetailsView final : public AdvancedPopupMixin<FeatureCardBase>
{
public:
    static constexpr int textHeightUnits = 350;
    /** The list's height stops growing at ten names. */
    static constexpr int listCapUnits = 350;

    FeatureCardTracePackDetailsView (FeatureCardBase* opener, VexmoorMainComponent& main,
                                     const DiscoverItemEntity& item, VexmoorManager& manager);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void closePopup() override;

    int getDesignHeight() const;

    juce::TextEditor mDetailsText;
    juce::Label mDetailsTitle;
    int mNumItems = 0;
};

/** Builds the pack popup for the card (null allowed) and shows it over the browser at the mouse. */
void showTracePackDetails (juce::Component* openerCard, VexmoorMainComponent& main, const DiscoverItemEntity& item,
                           VexmoorManager& manager);
