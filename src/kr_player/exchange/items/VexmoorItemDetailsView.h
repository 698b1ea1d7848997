#pragma once

#include "VexmoorItemBase.h"
#include "editor/popups/AdvancedPopupMixin.h"

/**
    The modal popup of one exchange item, opened from its row: the author's picture and name, the item's name,
    its bookmark and download widgets (the row's own actions, mirrored onto the row) and its details, one label
    and value per line under "Trace Details:". It closes on its close button, a click outside it, or once a
    download started from it has its files or a delete succeeded, and is deleted when it closes.
*/
class VexmoorItemDetailsView final : public AdvancedPopupMixin<VexmoorItemBase>
{
public:
    static constexpr int textHeightUnits = 259;

    VexmoorItemDetailsView (VexmoorItemBase* sourceItem, VexmoorMainComponent& mainComponent,
                            const VexmoorEntity& entity, VexmoorManager& manager);

    /** Creates, places and shows the popup over the browser at the mouse; the modal manager owns it. */
    static void showForItem (VexmoorItemBase* sourceItem, VexmoorMainComponent& mainComponent,
                             const VexmoorEntity& entity, VexmoorManager& manager);

    void itemStateChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The popup's design height (before the browser's scale) for its details text. */
    int getDesignHeight() const;

    /** What both item popups share once built: the names in white, the close button wired and shown, the
        audition and folder widgets hidden and disabled, and the text box in the popups' look. */
    static void prepareParts (VexmoorItemBase& popup, juce::Component& closeButton, juce::TextEditor& text);

    juce::TextEditor mDetailsText;
    juce::Label mHeaderLabel;
};
