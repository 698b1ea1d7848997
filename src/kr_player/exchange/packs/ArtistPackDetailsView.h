#pragma once

#include "ArtistPackItemBase.h"
#include "editor/popups/AdvancedPopupMixin.h"

/**
    The details popup of an artist pack, opened from its tile's folder button or from an expansion's discover
    card: the pack's picture, the artist's name, "Artist Expansion" and the pack's description. It is itself a
    pack item of the same pack, without the folder button and subtitle. It closes on its close button, Escape
    or a click outside it, and is deleted when it closes.
*/
class ArtistPackDetailsView final : public AdvancedPopupMixin<ArtistPackItemBase>
{
public:
    static constexpr int designWidth = 425, designHeight = 213;

    ArtistPackDetailsView (VexmoorMainComponent& main, VexmoorManager& manager, PresetListBrowserInterface& browser,
                           ArtistPackInterface& pack, SyncConfigManager& syncConfig);

    void closePopup() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    juce::TextEditor mDescription;
    juce::Label mDescriptionCaption;
    juce::Label mAuthorLabel;
    juce::Label mTitleLabel;
};

/** Builds the pack's details popup and shows it over the browser at the mouse; the popup owns itself. The
    opener (the tile's or card's button, possibly null) is not kept. */
void showArtistPackDetails (juce::Component* opener, VexmoorMainComponent& main, VexmoorManager& manager,
                            PresetListBrowserInterface& browser, ArtistPackInterface& pack);
