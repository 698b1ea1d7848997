/*
 * Paints a pill in the background colour it is handed, with the alpha lowered by the button's
 * state. JUCE has already picked that colour from the on or off colour by the toggle state, so the
 * painting does not ask for the toggle state itself.
 */
#include "VexmoorUserProfileFollowBtnLookAndFeel.h"

#include "LookProperties.h"

namespace Sorvik::juce_ext
{
VexmoorUserProfileFollowBtnLookAndFeel::VexmoorUserProfileFollowBtnLookAndFeel()
{
    setColour (juce::TextButton::buttonColourId, juce::Colour (0xffffffff));
    setColour (juce::TextButton::buttonOnColourId, juce::Colour (0xff222222));
    setColour (juce::TextButton::textColourOffId, juce::Colour (0xff272727));
    setColour (juce::TextButton::textColourOnId, juce::Colour (0xffffffff));
}

std::shared_ptr<VexmoorUserProfileFollowBtnLookAndFeel> VexmoorUserProfileFollowBtnLookAndFeel::getSharedInstance()
{
    return getSharedLook<VexmoorUserProfileFollowBtnLookAndFeel>();
}

void VexmoorUserProfileFollowBtnLookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button,
                                                                   const juce::Colour& background, bool hovered, bool)
{
    // Puts the graphics state back on return, so the colour set below does not leak into what is
    // drawn next.
    const juce::Graphics::ScopedSaveState saved (g);
    // Pressing changes nothing; disabled wins over hovered.
    const auto factor = ! button.isEnabled() ? 0.5f : hovered ? 0.85f : 1.0f;
    // An opaque background gets alpha 217 when hovered (255 × 0.85 = 216.75) and 128 when
    // disabled.
    const auto alpha = juce::jmin (255, juce::roundToInt ((float) background.getAlpha() * factor));
    const auto height = (float) button.getHeight();

    g.setColour (background.withAlpha ((juce::uint8) alpha));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) button.getWidth(), height, 0.45f * height);
}
} // namespace Sorvik::juce_ext
