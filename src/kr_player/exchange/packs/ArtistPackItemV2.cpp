/*
 * Lays out, paints and wires up one pack's tile. The constructor connects the clicks and hover
 * listeners, and resized() derives each child's place from the tile's width. paint() draws the
 * card and the picture itself, in the square pictureArea() gives, while mImageButton covers the
 * same square in whole pixels to take the mouse. A click on the tile goes to openPack(), which
 * acts on the pack's state at that moment. Both hover listeners write one shared thing, the artist
 * label's text colour.
 */
#include "ArtistPackItemV2.h"

#include "ArtistPackDetailsView.h"
#include "editor/browsers/PresetListBrowserInterface.h"
#include "exchange/ExchangeAlerts.h"
#include "exchange/MainComponentAccess.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"
#include "presets/ArtistPackInterface.h"

#include <algorithm>
#include <cmath>

using Sorvik::juce_ext::FontsLookAndFeel;

namespace
{
// Rounds outwards, so a fractional edge never trims the box: x 57.5 with width 401.5 becomes x 57
// with width 402.
juce::Rectangle<int> enclosing (float x, float y, float w, float h)
{
    return juce::Rectangle<float> (x, y, w, h).getSmallestIntegerContainer();
}
} // namespace

ArtistPackItemV2::ArtistPackItemV2 (VexmoorMainComponent& main, VexmoorManager& manager,
                                    PresetListBrowserInterface& browser, ArtistPackInterface& pack,
                                    SyncConfigManager& syncConfig)
    : ArtistPackItemBase (main, manager, browser, pack, syncConfig)
    , mImageListener (std::make_unique<UserImageMouseListener> (*this))
{
    mArtistLabel.addMouseListener (&mArtistLabelListener, false);
    mImageButton.addMouseListener (mImageListener.get(), false);

    // The name and subtitle leave their clicks to the tile; the artist's name keeps its own.
    mNameLabel.setInterceptsMouseClicks (false, false);
    mSubtitleLabel.setInterceptsMouseClicks (false, false);

    mNameLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    mArtistLabel.setColour (juce::Label::textColourId, juce::Colour (artistColour));
    mSubtitleLabel.setColour (juce::Label::textColourId, juce::Colour (artistColour));

    onClick = [this] { openPack(); };
    mFolderButton->onClick = [this]
    { showArtistPackDetails (this, mMainComponent, mManager, mPresetListBrowser, mPack); };
    // The picture's click comes through the button's own onClick, so its mouse listener handles
    // hover alone; the artist label has no such callback and gets its click from mouseUp.
    mImageButton.onClick = [this] { MainComponentAccess::showUserProfile (mMainComponent, mPack.getArtistName()); };
    addAndMakeVisible (mImageButton);
}

ArtistPackItemV2::~ArtistPackItemV2()
{
    mImageButton.removeMouseListener (mImageListener.get());
    // The artist label is inherited and outlives mArtistLabelListener, a member of this class, so
    // it must drop its pointer to the listener here.
    mArtistLabel.removeMouseListener (&mArtistLabelListener);
}

juce::Rectangle<float> ArtistPackItemV2::pictureArea() const
{
    // k turns design units into pixels and mf is the margin round the card. For a tile of 440 x
    // 100, k is 0.5, mf is 6 and inner is 88, which gives a square of side 41.5 at (16.5, 29.25),
    // centred on the card's height.
    const auto k = (float) getWidth() / 880.0f;
    const auto mf = (float) getWidth() * 6.0f / 440.0f;
    const auto inner = std::max (0.0f, (float) getHeight() - 2.0f * mf);
    return { mf + 21.0f * k, mf + inner / 2.0f - 41.5f * k, 83.0f * k, 83.0f * k };
}

void ArtistPackItemV2::resized()
{
    const auto k = (float) getWidth() / 880.0f;
    const auto mf = (float) getWidth() * 6.0f / 440.0f;
    const auto mi = (int) mf;

    // The box is rounded first and then moved by whole pixels, so the margin cannot change its
    // size.
    mFolderButton->setBounds (enclosing (774 * k, 38 * k, 60 * k, 60 * k).translated (mi, mi));

    // The count hangs from the folder button, whose bounds must therefore be set first. At width
    // 880 the button's centre is (816, 80) and the count's is (816, 130).
    const auto centre = mFolderButton->getBounds().getCentre();
    const auto countWidth = (int) (135 * k), countHeight = (int) (43 * k);
    mPresetCountLabel.setBounds (
        juce::Rectangle<int> (countWidth, countHeight).withCentre ({ centre.x, centre.y + (int) (50 * k) }));
    mPresetCountLabel.setFont (FontsLookAndFeel::getRegularFont().withHeight (26.5f * k));

    // The row constants are in design units; mi, a pixel count, joins them before the scaling.
    const auto yN = (float) (int) (mi + 17) * k;
    const auto yA = (float) (int) (mi + 62) * k;
    const auto yS = (float) (int) (mi + 107) * k;
    // The translation adds the margin to each row's scaled position: at width 880, where mi is 12,
    // the rows come out at 29, 74 and 119 and land at 41, 86 and 131.
    mNameLabel.setBounds (enclosing (115 * k, yN, 803 * k, 32 * k).translated (mi, mi));
    mArtistLabel.setBounds (enclosing (115 * k, yA, 803 * k, 32 * k).translated (mi, mi));
    mSubtitleLabel.setBounds (enclosing (115 * k, yS, 803 * k, 32 * k).translated (mi, mi));

    mNameLabel.setFont (FontsLookAndFeel::getBoldFont().withHeight (30 * k));
    for (auto* label : { &mArtistLabel, &mSubtitleLabel })
        label->setFont (FontsLookAndFeel::getRegularFont().withHeight (30 * k));

    // The artist's hover and click area covers its name only.
    const auto textWidth = (int) (mArtistLabel.getFont().getStringWidthFloat (mArtistLabel.getText()) + 10);
    // At k 0.5, a name 100 pixels wide gives textWidth 110 and a label 125 wide and 16 high. A
    // long name stops at the row's width plus the same 30 units.
    mArtistLabel.setSize ((int) (30 * k + (float) std::min (mArtistLabel.getWidth(), textWidth)), (int) (32 * k));

    // Halves go to even, as the default rounding mode does.
    const auto side = (int) std::nearbyint (83 * k);
    // Same geometry as pictureArea(), rounded to pixels; change both together, or the click area
    // drifts off the painted picture.
    const auto inner = std::max (0.0f, (float) getHeight() - 2.0f * mf);
    mImageButton.setBounds ((int) std::nearbyint (mf + 21 * k), (int) std::nearbyint (mf + inner / 2.0f - 41.5f * k),
                            side, side);
}

void ArtistPackItemV2::paint (juce::Graphics& g)
{
    const auto mf = (float) getWidth() * 6.0f / 440.0f;
    const auto w = std::max (0.0f, (float) getWidth() - 2.0f * mf);
    const auto h = std::max (0.0f, (float) getHeight() - 2.0f * mf);

    const auto colour = juce::Colour (tileColour);
    // Passing true counts the children too, so the card stays bright while the pointer is over a
    // label or button inside it.
    g.setColour (isMouseOver (true) ? colour.brighter (0.02f) : colour);
    g.fillRoundedRectangle ({ mf, mf, w, h }, 0.015f * w);

    drawUserImage (g, juce::Colours::transparentBlack, pictureArea());
}

void ArtistPackItemV2::openPack()
{
    const auto state = mPack.getState();

    // A loaded pack without presets fails this test and also the one for a failed pack, so its
    // click does nothing.
    if (state == ArtistPackInterface::stateLoaded && mPack.getNumPresets() >= 1)
    {
        MainComponentAccess::runExit (mMainComponent);
        mPresetListBrowser.showPackBrowserForPack (mPack.getName());
        return;
    }

    if (state != ArtistPackInterface::stateFailed)
        return;

    // The answer can arrive after the tile has been deleted; the safe pointer then reads null,
    // where a captured this would dangle.
    juce::Component::SafePointer<ArtistPackItemV2> tile (this);
    ExchangeAlerts::askQuestion (
        *this, "Warning",
        "An error has occurred when trying to load the selected Expansion Pack.\nDo you want to try to reload it?",
        "Yes", "No",
        [tile] (int answer)
        {
            auto* live = tile.getComponent();
            if (answer != 1 || live == nullptr)
                return;

            // The pack browser shows the pack while it reloads; the exchange browser stays open.
            live->mPack.reload();
            live->mPresetListBrowser.showPackBrowserForPack (live->mPack.getName());
        });
}

//==============================================================================
void ArtistPackItemV2::MyLabelMouseListener::mouseEnter (const juce::MouseEvent&)
{
    tile.mArtistLabel.setColour (juce::Label::textColourId, juce::Colour (artistHoverColour));
}

void ArtistPackItemV2::MyLabelMouseListener::mouseExit (const juce::MouseEvent&)
{
    tile.mArtistLabel.setColour (juce::Label::textColourId, juce::Colour (artistColour));
}

void ArtistPackItemV2::MyLabelMouseListener::mouseUp (const juce::MouseEvent&)
{
    MainComponentAccess::showUserProfile (tile.mMainComponent, tile.mPack.getArtistName());
}

void ArtistPackItemV2::UserImageMouseListener::mouseEnter (const juce::MouseEvent&)
{
    // Hovering the picture lights up the name, showing that both lead to the same profile.
    tile.mArtistLabel.setColour (juce::Label::textColourId, juce::Colour (artistHoverColour));
}

void ArtistPackItemV2::UserImageMouseListener::mouseExit (const juce::MouseEvent&)
{
    tile.mArtistLabel.setColour (juce::Label::textColourId, juce::Colour (artistColour));
}
