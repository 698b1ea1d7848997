#pragma once

#include "VexmoorItemBase.h"
#include "editor/popups/AdvancedPopupMixin.h"

/**
    The modal popup of a pack of traces, opened from its row: as the item details popup, but listing the names
    of the pack's traces (sorted without regard to case) under "Pack Items (N):". It grows with the list up to
    ten names; a longer list scrolls.
*/
class TracePackDetailsView final : public AdvancedPopupMixin<VexmoorItemBase>
{
public:
    static constexpr int textHeightUnits = 259;
    static constexpr int listCapUnits = 350;

    TracePackDetailsView (VexmoorItemBase* sourceItem, const VexmoorEntity& entity, VexmoorMainComponent& mainComponent,
                          VexmoorManager& manager);

    static void showForItem (VexmoorItemBase* sourceItem, const VexmoorEntity& entity,
                             VexmoorMainComponent& mainComponent, VexmoorManager& manager);

    /** The names of the pack's traces, compared as capitals (so "_" sorts after every letter), one per line. */
    static juce::StringArray sortedNames (const VexmoorEntity& entity);

    void itemStateChanged() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    int getDesignHeight() const;

    juce::TextEditor mListText;
    juce::Label mHeaderLabel;
    int mNumItems = 0;
};
