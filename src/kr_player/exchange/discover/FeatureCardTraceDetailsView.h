#pragma once

#include "FeatureCardBase.h"
#include "editor/popups/AdvancedPopupMixin.h"

/**
    The modal popup of one trace, opened from its discover card: the author's picture and name, the trace's name,
    its bookmark and download icons (the card's own flows, mirrored onto the card it was opened from) and its
    details, one label and value per line under "Trace Details:". It closes on its close button, Escape, a click
    outside it, or when a download started from it has its files, and is deleted when it closes.
*/
class FeatureCardTraceDetailsView final : public AdvancedPopupMixin<FeatureCardBase>
{
public:
    static constexpr int textHeightUnits = 259;

    FeatureCardTraceDetailsView (FeatureCardBase* opener, VexmoorMainComponent& main, const DiscoverItemEntity& item,
                                 VexmoorManager& manager);

    void paint (juce::Graphics& g) override;
    void resized() override;
    void closePopup() override;

    /** The popup's design height for its details text. */
    int getDesignHeight() const;

    juce::TextEditor mDetailsText;
    juce::Label mDetailsTitle;
};

/** Builds the trace popup for the card (null allowed) and shows it over the browser at the mouse. */
void showTraceDetails (juce::Component* openerCard, VexmoorMainComponent& main, const DiscoverItemEntity& item,
                       VexmoorManager& manager);
