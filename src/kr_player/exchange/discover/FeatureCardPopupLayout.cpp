/*
 * Gives the detail popups one geometry, look and way of opening. Positions are written in units of
 * a fixed-width grid and multiplied by pixels per unit, so the popup's current width alone sets
 * the scale of layout and decoration. Each row is placed from the pixel bottom of the label above
 * it, which makes the order of the layout steps matter. present sizes the popup, and so triggers
 * its layout, before placing it and making it modal.
 */
#include "FeatureCardPopupLayout.h"

#include "FeatureCardBase.h"
#include "exchange/ExchangeAlerts.h"
#include "exchange/MainComponentAccess.h"
#include "exchange/VexmoorMainComponent.h"
#include "exchange/actions/PopupPlacement.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

#include <cmath>

using Sorvik::juce_ext::FontsLookAndFeel;

int FeatureCardPopupLayout::designHeightFor (int lines, int capUnits)
{
    // Text and base height are in the fine grid, so the sum is halved to get design units. Four
    // lines give (140 + 313) / 2 = 226.5, cut to 226; with a cap of 100 they give 206. The cap
    // limits the text part only, not the whole height.
    auto text = lineStepUnits * (float) lines;
    if (capUnits >= 0)
        text = std::min (text, (float) capUnits);
    return (int) ((text + baseHeightUnits) * 0.5f);
}

void FeatureCardPopupLayout::showParts (FeatureCardBase& popup, juce::Component& closeButton, juce::TextEditor& text,
                                        const DiscoverItemEntity& item)
{
    // Without an exchange item both labels keep the text they had, but they are still shown below.
    if (const auto* exchangeItem = popup.getExchangeItem())
    {
        popup.mUserNameLabel.setText (juce::String::fromUTF8 (exchangeItem->mUserName.c_str()),
                                      juce::dontSendNotification);
        popup.mItemNameLabel.setText (juce::String::fromUTF8 (exchangeItem->mName.c_str()), juce::dontSendNotification);
    }

    for (auto* label : { &popup.mUserNameLabel, &popup.mItemNameLabel })
    {
        label->setColour (juce::Label::textColourId, juce::Colours::white);
        popup.addAndMakeVisible (*label);
    }
    popup.addAndMakeVisible (text);
    popup.addAndMakeVisible (closeButton);

    popup.mBookmarkWidget->setVisible (true);
    popup.mBookmarkWidget->setEnabled (true);
    // The folder icon may be null, as the card base doesn't create one, so both pointers are
    // checked before use.
    for (auto* hidden : { popup.mAuditionWidget.get(), popup.mFolderWidget.get() })
        if (hidden != nullptr)
        {
            hidden->setVisible (false);
            hidden->setEnabled (false);
        }

    popup.setUserImage (item.mImage, item.mImageUrl);
}

void FeatureCardPopupLayout::styleTextBox (juce::TextEditor& box, bool wordWrap)
{
    box.setMultiLine (true, wordWrap);
    box.setLineSpacing (1.25f);
    box.setScrollbarsShown (true);
    box.setIndents (0, 0);
    box.setJustification (juce::Justification::topLeft);
    box.setReadOnly (true);
    // Colour 0 has zero alpha, so the background and both outlines vanish and the popup's own
    // background shows through.
    box.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0));
    box.setColour (juce::TextEditor::outlineColourId, juce::Colour (0));
    box.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (0));
    box.setColour (juce::TextEditor::textColourId, juce::Colour (0xd1ffffff));
}

juce::Rectangle<int> FeatureCardPopupLayout::enclosing (float x, float y, float w, float h, float u)
{
    // Edges are rounded outwards. At u = 0.5 the close button's 810, 13, 29, 29 covers 405 to
    // 419.5 and 6.5 to 21, which becomes 405, 6, 15, 15.
    return juce::Rectangle<float> (x * u, y * u, w * u, h * u).getSmallestIntegerContainer();
}

void FeatureCardPopupLayout::layOut (FeatureCardBase& popup, juce::Component& closeButton, juce::Label& title,
                                     juce::TextEditor& text, int textHeightUnits)
{
    // Both widgets are dereferenced here, so the popup must have its bookmark and download icons
    // before it is laid out.
    layOutParts ({ popup, popup.mUserNameLabel, popup.mItemNameLabel, *popup.mBookmarkWidget, *popup.mDownloadWidget },
                 closeButton, title, text, textHeightUnits);
}

void FeatureCardPopupLayout::layOutParts (const Parts& parts, juce::Component& closeButton, juce::Label& title,
                                          juce::TextEditor& text, int textHeightUnits)
{
    const auto u = (float) parts.popup.getWidth() / gridWidth;
    // A popup without a width has no scale, and below would divide by zero.
    if (u <= 0.0f)
        return;

    // A row below a label starts at that label's bottom, taken back to whole grid units.
    const auto below = [u] (const juce::Component& label) { return (float) (int) ((float) label.getBottom() / u); };

    closeButton.setBounds (enclosing (810, 13, 29, 29, u));

    parts.author.setFont (FontsLookAndFeel::getBoldFont().withHeight (52 * u));
    parts.author.setBounds (enclosing (305, 30, 485, 55, u));

    parts.name.setFont (FontsLookAndFeel::getBoldFont().withHeight (32 * u));
    parts.name.setBounds (enclosing (305, below (parts.author) + 10, 485, 35, u));

    // Traced at u = 0.5: the author ends at pixel 43, which is unit 86, so the name starts at 96.
    // It ends at pixel 66, unit 132, so the icons start at 142.
    const auto iconRow = below (parts.name) + 10;
    parts.bookmark.setBounds (enclosing (310, iconRow, 49, 49, u));
    parts.download.setBounds (enclosing (369, iconRow, 49, 49, u));

    title.setFont (FontsLookAndFeel::getItalicFont().withHeight (30 * u));
    // The title starts 94 units below the name. The icons end 59 units below it, which leaves 35
    // units for the separator that paintDecorFor draws.
    title.setBounds (enclosing (305, below (parts.name) + 35 + 49 + 10, 485, 35, u));

    // The font height depends on u, so it is applied to the text already in the box at every
    // layout.
    text.applyFontToAllText (FontsLookAndFeel::getRegularFont().withHeight (28 * u));
    text.setBounds (enclosing (313, below (title) + 10, 477, (float) textHeightUnits, u));
}

void FeatureCardPopupLayout::paintDecor (FeatureCardBase& popup, juce::Graphics& g)
{
    paintDecorFor (popup, popup.mItemNameLabel, popup, g);
}

void FeatureCardPopupLayout::paintDecorFor (juce::Component& popup, const juce::Label& name,
                                            UserImageHelperBase& picture, juce::Graphics& g)
{
    const auto v = (float) popup.getWidth() / (float) designWidth;
    const auto outline = popup.findColour (juce::AlertWindow::outlineColourId);

    // This is in design units, half as fine as the layout grid: 5 is the gap above the icons, 24.5
    // their height and 10 the space under them. The sum must follow layOutParts, or the line would
    // cross the icons or the title. At v = 1 with the name ending at 66, the line is at 105.5.
    const auto y = ((float) name.getBottom() / v + 5.0f + 24.5f + 10.0f) * v;
    g.setColour (outline);
    g.drawLine (152.5f * v, y, 395.0f * v, y, 1.0f);

    picture.drawUserImage (g, outline, { 15.0f * v, 15.0f * v, 122.5f * v, 122.5f * v });
}

void FeatureCardPopupLayout::present (juce::Component& popup, VexmoorMainComponent& main, int designHeight,
                                      const std::function<void()>& makeShadow)
{
    const auto s = MainComponentAccess::scaleOf (main);
    popup.setSize ((int) (designWidth * s), (int) (designHeight * s));
    PopupPlacement::addAtMouse (main, popup, s);

    if (&popup.getLookAndFeel() != ExchangeAlerts::popupLook())
        popup.setLookAndFeel (ExchangeAlerts::popupLook());

    if (makeShadow)
        makeShadow();

    popup.setAlwaysOnTop (true);
    popup.setOpaque (false);
    popup.setVisible (true);
    // The last argument makes JUCE delete the popup when its modal state ends, so it must be
    // created with new and have no other owner.
    popup.enterModalState (true, nullptr, true);
}
