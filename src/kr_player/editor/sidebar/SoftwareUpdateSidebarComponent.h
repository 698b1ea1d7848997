#pragma once

#include "CustomConcertinaPanel.h"

#include <memory>

class PluginVersionChecker;

/** The sidebar's "Update" entry: its pane header with a badge when the version check finds a newer release
    ("Update available!") or an older one than this build ("Beta version"). Message thread only. */
class SoftwareUpdateSidebarComponent final : public CustomConcertinaPanel::PanelHeader, public juce::AsyncUpdater
{
public:
    SoftwareUpdateSidebarComponent (Sorvik::juce_ext::CachedResampledImage* iconNotSelected,
                                    Sorvik::juce_ext::CachedResampledImage* iconSelected, const juce::String& title);
    ~SoftwareUpdateSidebarComponent() override;

    void handleAsyncUpdate() override;
    void paint (juce::Graphics& g) override;
    void resized() override;

    std::shared_ptr<PluginVersionChecker> checker;
    int updateState = 0;
    juce::String badgeText;

private:
    void layOutBadge();

    juce::GlyphArrangement badgeGlyphs;
};
