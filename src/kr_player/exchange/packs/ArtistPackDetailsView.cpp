/*
 * Builds, lays out and shows the details popup of a pack. showArtistPackDetails creates it on the
 * heap, sizes it by the main component's scale, places it at the mouse and enters a modal state
 * that also settles its deletion. resized and paint derive their coordinates from the current
 * width, so the layout scales with the popup. paint reads the title label's bounds, which resized
 * has set.
 */
#include "ArtistPackDetailsView.h"

#include "exchange/ExchangeAlerts.h"
#include "exchange/MainComponentAccess.h"
#include "exchange/VexmoorManager.h"
#include "exchange/actions/PopupPlacement.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"
#include "presets/ArtistPackInterface.h"
#include "services/AutoLoginManager.h"
#include "services/SyncConfigManager.h"

using Sorvik::juce_ext::FontsLookAndFeel;

ArtistPackDetailsView::ArtistPackDetailsView (VexmoorMainComponent& main, VexmoorManager& manager,
                                              PresetListBrowserInterface& browser, ArtistPackInterface& pack,
                                              SyncConfigManager& syncConfig)
    : AdvancedPopupMixin<ArtistPackItemBase> (main, manager, browser, pack, syncConfig)
    , mAuthorLabel ("Author", juce::String::fromUTF8 (pack.getArtistName().c_str()))
    , mTitleLabel ("Name", "Artist Expansion")
{
    mCloseButton.onClick = [this] { closePopup(); };

    // The base constructor has already added and shown these, so they are switched off here.
    mFolderButton->setVisible (false);
    mFolderButton->setEnabled (false);
    mSubtitleLabel.setVisible (false);
    mSubtitleLabel.setEnabled (false);

    mDescription.setMultiLine (true, true);
    mDescription.setScrollbarsShown (false);
    mDescription.setIndents (0, 0);
    mDescription.setJustification (juce::Justification::topLeft);
    mDescription.setReadOnly (true);
    mDescription.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0));
    mDescription.setColour (juce::TextEditor::outlineColourId, juce::Colour (0));
    mDescription.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0));
    mDescription.setColour (juce::TextEditor::textColourId, juce::Colour (0xd1ffffff));
    // The false keeps the editor from notifying its listeners of the change.
    mDescription.setText (juce::String::fromUTF8 (pack.getDescription().c_str()), false);
    mDescription.setLineSpacing (1.25f);

    mDescriptionCaption.setText ("Description:", juce::dontSendNotification);
    mDescriptionCaption.setJustificationType (juce::Justification::centredLeft);
    mAuthorLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    mTitleLabel.setColour (juce::Label::textColourId, juce::Colours::white);

    for (juce::Component* child :
         { (juce::Component*) &mDescriptionCaption, (juce::Component*) &mAuthorLabel, (juce::Component*) &mTitleLabel,
           (juce::Component*) &mDescription, (juce::Component*) &mCloseButton })
        addAndMakeVisible (*child);
}

void ArtistPackDetailsView::closePopup()
{
    // Only ends the modal state. JUCE deletes the popup afterwards, not within this call, so the
    // close button can call it from its own onClick.
    exitModalState (0);
}

void ArtistPackDetailsView::resized()
{
    // Positions below are in units of 1/850 of the width: at the design width of 425, s is 0.5 and
    // a font height of 52 becomes 26 pixels. A width of zero must stop here, because later lines
    // divide by s.
    const auto s = (float) getWidth() / 850.0f;
    if (s <= 0.0f)
        return;

    // Rounds outwards to whole pixels so that no fraction is cut off: at s = 0.5, x 305 and width
    // 485 span 152.5 to 395, which becomes 152 to 395.
    const auto enclosing = [s] (float x, float y, float w, float h)
    { return juce::Rectangle<float> (x * s, y * s, w * s, h * s).getSmallestIntegerContainer(); };

    // The inherited name, artist and count labels keep empty bounds: the popup shows its own.
    for (auto* unused : { &mNameLabel, &mArtistLabel, &mPresetCountLabel })
        unused->setBounds ({});

    mAuthorLabel.setFont (FontsLookAndFeel::getBoldFont().withHeight (52 * s));
    mAuthorLabel.setBounds (enclosing (305, 30, 485, 55));

    mTitleLabel.setFont (FontsLookAndFeel::getBoldFont().withHeight (32 * s));
    // Placed from the author label's rounded height, turned back into units. At s = 0.5 that label
    // is 28 pixels tall, so the title starts at 28 / 0.5 + 40 = 96 units, or 48 pixels.
    mTitleLabel.setBounds (enclosing (305, (float) (int) ((float) mAuthorLabel.getHeight() / s + 40), 485, 35));

    mDescriptionCaption.setFont (FontsLookAndFeel::getItalicFont().withHeight (30 * s));
    mDescriptionCaption.setBounds (enclosing (305, (float) (int) ((float) mTitleLabel.getBottom() / s + 35), 485, 35));

    // The text was set in the constructor, and setFont would affect only text inserted later, so
    // the font is applied to what is already there.
    mDescription.applyFontToAllText (FontsLookAndFeel::getRegularFont().withHeight (28 * s));
    mDescription.setBounds (
        enclosing (313, (float) (int) ((float) mDescriptionCaption.getBottom() / s + 10), 477, 350));

    mCloseButton.setBounds (enclosing (810, 13, 29, 29));
}

void ArtistPackDetailsView::paint (juce::Graphics& g)
{
    AdvancedPopupMixin<ArtistPackItemBase>::paint (g);

    // Units here are twice those in resized: u is 1 at a width of 425. The line's ends, 152.5 and
    // 395, therefore match the labels' edges at 305 and 790 there.
    const auto u = 2.0f * (float) getWidth() / 850.0f;
    const auto outline = findColour (juce::AlertWindow::outlineColourId);
    const auto y = ((float) mTitleLabel.getBottom() / u + 10.0f) * u;
    g.setColour (outline);
    g.drawLine (152.5f * u, y, 395.0f * u, y, 1.0f);

    drawUserImage (g, outline, { 15.0f * u, 15.0f * u, 122.5f * u, 122.5f * u });
}

void showArtistPackDetails (juce::Component*, VexmoorMainComponent& main, VexmoorManager& manager,
                            PresetListBrowserInterface& browser, ArtistPackInterface& pack)
{
    // The sync configuration is obtained from the login manager, so without one no popup opens.
    if (manager.mAutoLoginManager == nullptr)
        return;

    auto& syncConfig = SyncConfigManager::getOrCreate (*manager.mAutoLoginManager);
    auto* popup = new ArtistPackDetailsView (main, manager, browser, pack, syncConfig);

    const auto s = MainComponentAccess::scaleOf (main);
    popup->setSize ((int) (ArtistPackDetailsView::designWidth * s), (int) (ArtistPackDetailsView::designHeight * s));
    PopupPlacement::addAtMouse (MainComponentAccess::componentOf (main), *popup, s);

    // getLookAndFeel also finds a look inherited from a parent, so the popup gets its own setting
    // only when that differs.
    if (&popup->getLookAndFeel() != ExchangeAlerts::popupLook())
        popup->setLookAndFeel (ExchangeAlerts::popupLook());
    popup->ensureDropShadow();
    popup->setAlwaysOnTop (true);
    popup->setOpaque (false);
    popup->setVisible (true);
    // Takes the keyboard focus, has no callback, and the last true hands the popup to JUCE for
    // deletion once dismissed; nothing else here keeps the pointer.
    popup->enterModalState (true, nullptr, true);
}
