#pragma once

#include "ArtistPackItemBase.h"

#include <memory>

/**
    An artist pack's tile: a dark rounded card with the pack's picture, name, artist and subtitle, and the round
    folder button with the preset count under it. The tile opens the pack in the pack browser (closing the
    exchange browser) once it is loaded with presets, offers to reload a pack whose loading failed, and ignores
    clicks while loading or in any other state; the artist's name and the picture open the artist's profile; the
    folder button opens the details popup.

    Laid out from its own width: the design is 880 units across the tile. Message thread.
*/
class ArtistPackItemV2 final : public ArtistPackItemBase
{
public:
    static constexpr juce::uint32 tileColour = 0xff1a1a1a;
    static constexpr juce::uint32 artistColour = 0xffaeaeae;
    static constexpr juce::uint32 artistHoverColour = 0xff00e000;

    ArtistPackItemV2 (VexmoorMainComponent& main, VexmoorManager& manager, PresetListBrowserInterface& browser,
                      ArtistPackInterface& pack, SyncConfigManager& syncConfig);
    ~ArtistPackItemV2() override;

    void resized() override;
    void paint (juce::Graphics& g) override;

    /** The tile's click: by the pack's load state. */
    void openPack();

    /** Hover colours on the artist's name, and its click. */
    struct MyLabelMouseListener final : juce::MouseListener
    {
        explicit MyLabelMouseListener (ArtistPackItemV2& owner)
            : tile (owner)
        {
        }
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        ArtistPackItemV2& tile;
    };

    /** Hover colours on the artist's name while the pointer is on the picture. */
    struct UserImageMouseListener final : juce::MouseListener
    {
        explicit UserImageMouseListener (ArtistPackItemV2& owner)
            : tile (owner)
        {
        }
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        ArtistPackItemV2& tile;
    };

    MyLabelMouseListener mArtistLabelListener { *this };
    std::unique_ptr<UserImageMouseListener> mImageListener;
    juce::ImageButton mImageButton;

private:
    /** The picture's square in pixels, as painted. */
    juce::Rectangle<float> pictureArea() const;
};
