/*
 * Adds a short status text to the Update entry's header, taken from the shared version checker. An
 * asynchronous update reads the checker's state, chooses the text and lays out its glyphs; paint
 * then only draws them, and resized lays them out again for the new size. The constructor
 * registers with the checker and the destructor undoes it.
 */
#include "SoftwareUpdateSidebarComponent.h"

#include "PluginVersionChecker.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

SoftwareUpdateSidebarComponent::SoftwareUpdateSidebarComponent (Sorvik::juce_ext::CachedResampledImage* iconNotSelected,
                                                                Sorvik::juce_ext::CachedResampledImage* iconSelected,
                                                                const juce::String& title)
    : PanelHeader (iconNotSelected, iconSelected, title)
    , checker (PluginVersionChecker::getInstance())
{
    checker->addListener (this);

    // With no check running, the state already known is read now. During a check there is no final
    // state to read yet.
    if (! checker->isRefreshing())
        triggerAsyncUpdate();
}

SoftwareUpdateSidebarComponent::~SoftwareUpdateSidebarComponent()
{
    // Unregistering comes first, so that the checker can no longer reach this object once the
    // pending update is cancelled.
    checker->removeListener (this);
    cancelPendingUpdate();
}

void SoftwareUpdateSidebarComponent::handleAsyncUpdate()
{
    updateState = checker->getUpdateState();
    badgeText = updateState == PluginVersionChecker::updateAvailable ? "Update available!"
                : updateState == PluginVersionChecker::betaVersion   ? "Beta version"
                                                                     : "";
    layOutBadge();
    repaint();
}

void SoftwareUpdateSidebarComponent::resized()
{
    PanelHeader::resized();
    layOutBadge();
}

void SoftwareUpdateSidebarComponent::layOutBadge()
{
    // Cleared before the early return, so an emptied text leaves no old glyphs behind.
    badgeGlyphs.clear();

    if (badgeText.isEmpty())
        return;

    const auto font = Sorvik::juce_ext::FontsLookAndFeel::getItalicFont();
    // For a header of 194 × 35 the line starts at 116 and is 71 wide, with its baseline at 16 and
    // a font height of 14.
    const auto lineWidth = (float) (int) (0.37 * getWidth());
    badgeGlyphs.addJustifiedText (font.withHeight (0.4f * (float) getHeight()), badgeText,
                                  (float) (int) (0.6 * getWidth()), (float) (int) (0.47 * getHeight()), lineWidth,
                                  juce::Justification::right);
}

void SoftwareUpdateSidebarComponent::paint (juce::Graphics& g)
{
    PanelHeader::paint (g);

    if (badgeText.isEmpty())
        return;

    g.setColour (juce::Colour (0xff959595));
    badgeGlyphs.draw (g);
}
