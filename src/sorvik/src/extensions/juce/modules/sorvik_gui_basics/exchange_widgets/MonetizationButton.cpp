/*
 * Paints a rounded button with an icon at the left and a child label for its text. Painting and
 * layout both work from the button's height, so the icon and the label's start stay in line, while
 * the label's font follows the owner's scale factor and is refreshed only in resized().
 */
#include "MonetizationButton.h"

#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingHelper.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/VexmoorUserProfileLookAndFeel.h"

namespace Sorvik::juce_ext
{
MonetizationButton::MonetizationButton (AutoScalingHelper& owner)
    : juce::Button ("User Profile Monetization Button")
    , mOwner (owner)
    , mLookAndFeel (VexmoorUserProfileLookAndFeel::getSharedInstance())
    , mIcon (CustomImageCache::getImage ("VX_Monetization_Icon.png")->getImage())
{
    setLookAndFeel (mLookAndFeel.get());
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xff00e000));

    mLabel.setText ("Monetize my tones", juce::dontSendNotification);
    mLabel.setJustificationType (juce::Justification::centredLeft);
    mLabel.setColour (juce::Label::textColourId, juce::Colour (0xff000000));
    // Clicks on the text fall through to the button.
    mLabel.setInterceptsMouseClicks (false, false);
    addAndMakeVisible (mLabel);

    setTooltip ("Enable Monetization");
}

MonetizationButton::~MonetizationButton()
{
    // Detaches the look-and-feel before the shared pointer to it is released with the members.
    setLookAndFeel (nullptr);
}

void MonetizationButton::paintButton (juce::Graphics& g, bool hovered, bool down)
{
    auto colour = findColour (juce::TextButton::buttonColourId);

    if (down)
        colour = colour.darker (0.4f);
    else if (hovered)
        colour = colour.darker (0.25f);

    const auto width = (float) getWidth();
    const auto height = (float) getHeight();
    g.setColour (colour);
    g.fillRoundedRectangle (0.0f, 0.0f, width, height, 0.45f * height);

    // An empty image would make the scale divide by zero. At a height of 40 the icon fills 30 x 30
    // at (3, 5), whatever its own proportions.
    if (mIcon.getWidth() >= 1 && mIcon.getHeight() >= 1)
        g.drawImageTransformed (mIcon, juce::AffineTransform::scale (0.75f * height / (float) mIcon.getWidth(),
                                                                     0.75f * height / (float) mIcon.getHeight())
                                           .translated (3.0f, 0.125f * height));
}

void MonetizationButton::resized()
{
    mLabel.setFont (FontsLookAndFeel::getSemiBoldFont().withHeight ((float) (17.0 * mOwner.mScaleFactor)));
    // At a height of 40 the text box starts at 33, the icon's right edge.
    mLabel.setBounds ((int) (0.75 * getHeight()) + 3, 0, getWidth(), getHeight());
}
} // namespace Sorvik::juce_ext
