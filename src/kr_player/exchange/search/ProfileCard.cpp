/*
 * Draws a user's picture, name and optional check mark, and turns a mouse release into onClick.
 * The constructor fills the label and creates the mark, resized() places both from the measured
 * name width, and paint() draws the picture and the hover or press overlay. The nested listener
 * keeps the pointer state that paint() reads. Layout constants are unscaled pixels, multiplied by
 * the main component's scale, or by 1 without one.
 */
#include "ProfileCard.h"

#include "exchange/MainComponentAccess.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

#include <cmath>

using Sorvik::juce_ext::FontsLookAndFeel;

namespace
{
/** Each channel c to 255 - (255 - c) / (1 + amount), truncated. */
juce::Colour brighterBy (juce::Colour colour, float amount)
{
    const auto channel = [amount] (juce::uint8 c) { return (juce::uint8) (255.0f - (255.0f - c) / (1.0f + amount)); };
    return juce::Colour (channel (colour.getRed()), channel (colour.getGreen()), channel (colour.getBlue()),
                         colour.getAlpha());
}
} // namespace

ProfileCard::ProfileCard (const VexmoorEntity& entity, VexmoorMainComponent* main, VexmoorManager& manager)
    : UserImageHelperButton (manager, juce::String())
    , mMainComponent (main)
    , mShowsCheckmark (entity.mUserCheckmark >= checkmarkFrom)
{
    // This runs resized() while the label is still empty and the check mark does not exist, so the
    // card has to be laid out again once it is constructed.
    setSize (190, 220);
    addMouseListener (&mMouseListener, false);

    mNameLabel.setText (displayName (entity.mUserName), juce::dontSendNotification);
    mNameLabel.setColour (juce::Label::textColourId, juce::Colour (0xffffffff));
    mNameLabel.setJustificationType (mShowsCheckmark ? juce::Justification::centredRight
                                                     : juce::Justification::centred);
    // The label and the mark let the mouse through, because the listener is registered for the
    // card alone and would miss events landing on a child.
    mNameLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (mNameLabel);

    setUserImage (entity.mImage, entity.mImageUrl);

    if (mShowsCheckmark)
    {
        if (auto* drawable = Sorvik::juce_ext::CustomImageCache::getDrawable ("checked.svg"))
        {
            // The image cache keeps the drawable it returns, so recolouring works on a copy. When
            // there is no such drawable, mCheckmark stays null and resized() skips it.
            mCheckmark = drawable->createCopy();
            mCheckmark->replaceColour (juce::Colour (0xff000000), juce::Colour (0xff2196f5));
            mCheckmark->setInterceptsMouseClicks (false, false);
            addAndMakeVisible (*mCheckmark);
        }
    }
}

ProfileCard::~ProfileCard()
{
    // The listener is a member and is destroyed before the Component base, so it is unregistered
    // while it still exists.
    removeMouseListener (&mMouseListener);
}

juce::String ProfileCard::displayName (const std::string& userName)
{
    if (userName.size() <= (size_t) maxNameBytes)
        return juce::String::fromUTF8 (userName.data(), (int) userName.size());
    // Cut by bytes, as the service counts them; a character cut in two reads as far as it is whole.
    return juce::String::fromUTF8 (userName.data(), maxNameBytes) + "...";
}

void ProfileCard::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto side = 0.9f * w;
    // At a width of 190 the picture is a square of 171, set in by 9.5, so it ends at 180.5, above
    // the name's top at 192.
    const auto inset = (w - side) / 2.0f;
    drawUserImage (g, juce::Colour (0xff292929), { inset, inset, side, side });

    if (mMouseListener.mIsMouseDown || mMouseListener.mIsMouseOver)
    {
        // Press wins over hover and brightens less: channel 26 becomes 46 when pressed and 55 when
        // hovered, then is laid over the card at alpha 0x33, a fifth of full opacity.
        const auto amount = mMouseListener.mIsMouseDown ? 0.1f : 0.15f;
        g.setColour (brighterBy (juce::Colour (0xff1a1a1a), amount).withAlpha ((juce::uint8) 0x33));
        g.fillRoundedRectangle (0.0f, 0.0f, w, h, 8.0f);
    }
}

void ProfileCard::resized()
{
    const auto s = mMainComponent != nullptr ? (float) MainComponentAccess::scaleOf (*mMainComponent) : 1.0f;
    const auto font = FontsLookAndFeel::getBoldFont().withHeight (17.0f * s);
    mNameLabel.setFont (font);
    const auto tw = font.getStringWidthFloat (mNameLabel.getText());

    auto labelWidth = 190;
    // Narrows the label so that its right-aligned name leaves room for the mark. At scale 1 with a
    // name 100 wide, (8 + 90) * -0.5 + 190 gives 141. The name's width is divided by the scale
    // because the formula works in unscaled pixels.
    if (mShowsCheckmark)
        labelWidth = (int) ((((int) (16.0f * s)) / 2 + (190.0f - tw / s)) * -0.5f + 190.0f);

    // Edges are rounded outwards so that a fractional scale does not cut the text: at 1.25 the
    // label runs from 240 to 262.
    const auto top = (int) std::floor (192.0f * s);
    const auto right = (int) std::ceil ((float) labelWidth * s);
    const auto bottom = (int) std::ceil (192.0f * s + 17.0f * s);
    mNameLabel.setBounds (0, top, right, bottom - top);

    if (mShowsCheckmark && mCheckmark != nullptr)
    {
        // The mark's box is the label's moved right by 16 scaled pixels. The mark sits at its
        // right end, so in the example above it ends at 157, just past the name.
        const auto area = juce::Rectangle<int> (mNameLabel.getX() + (int) (16.0f * s), mNameLabel.getY(),
                                                mNameLabel.getWidth(), mNameLabel.getHeight())
                              .toFloat();
        mCheckmark->setTransformToFit (area, juce::RectanglePlacement::xRight | juce::RectanglePlacement::yMid);
    }
}

void ProfileCard::ProfileCardMouseListener::mouseEnter (const juce::MouseEvent&)
{
    mIsMouseOver = true;
}

void ProfileCard::ProfileCardMouseListener::mouseExit (const juce::MouseEvent&)
{
    mIsMouseOver = false;
    mIsMouseDown = false;
}

void ProfileCard::ProfileCardMouseListener::mouseDown (const juce::MouseEvent&)
{
    mIsMouseDown = true;
}

void ProfileCard::ProfileCardMouseListener::mouseUp (const juce::MouseEvent&)
{
    // The press is cleared before the callback runs, and no member is used after it.
    mIsMouseDown = false;
    if (mOwner.onClick)
        mOwner.onClick();
}
