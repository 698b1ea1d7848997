#pragma once

#include "PluginVersionChecker.h"
#include "editor/popups/PaintBackgroundAndBorderMixin.h"
#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingMixin.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/BackButton.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/CloseButtonX.h"

#include <functional>
#include <memory>

/**
    The update popup: the installed and the latest version, the summary of the last update or what the
    reply means, the full changelog on a second page, and a button that opens the matching download.
    Every opening starts a fresh check and shows "Checking..." until the checker's notification; while it
    shows, a dimmer lies over the rest of the editor. Message thread only.
*/
class SoftwareUpdateViewComponent final : public PaintBackgroundAndBorderMixin<AutoScalingMixin<juce::Component>>,
                                          public juce::AsyncUpdater
{
public:
    static constexpr int designWidth = 530, designHeight = 360;
    static constexpr const char* productName = "Kestrune";

    enum class System
    {
        macOS,
        windows,
        other
    };

    /** Fills everything with black at alpha 0x80. */
    class BackgroundDimmer final : public juce::Component
    {
    public:
        BackgroundDimmer();
        void paint (juce::Graphics& g) override;
    };

    /** The name is not applied. */
    explicit SoftwareUpdateViewComponent (const juce::String& name);
    ~SoftwareUpdateViewComponent() override;

    void handleAsyncUpdate() override;
    void resized() override;
    void visibilityChanged() override;

    /** Shows page 1 (the changelog) or, while visible, page 0 for the update state. */
    void refreshView();
    /** Every child but the progress bar. */
    void setContentVisible (bool visible);
    /** Opens the download link for the latest version; a link that is not https is not opened. */
    void openInstallerLink();

    /** The link the action button opens on that system: the installer for the version (blanks become
        '_') on macOS and Windows, the product page elsewhere; every blank of the link becomes '+'. */
    static juce::String makeInstallerLink (const juce::String& latestVersion, const Sorvik::ServiceEndpoints& endpoints,
                                           System system);
    static System currentSystem();

    int page = 0;
    std::shared_ptr<PluginVersionChecker> checker;
    int updateState = 0;
    BackgroundDimmer dimmer;
    Sorvik::juce_ext::CloseButtonX closeButton { {} };
    Sorvik::juce_ext::BackButton backButton { {} };
    juce::Label titleLabel, messageLabel, whatsNewLabel;
    juce::TextEditor summaryEditor;
    juce::TextButton actionButton, checkButton;
    juce::HyperlinkButton changelogLink;
    juce::TextEditor changelogEditor;
    double progress = 100.0;
    juce::ProgressBar progressBar { progress };
    juce::Label installedCaptionLabel, latestCaptionLabel, installedVersionLabel, latestVersionLabel;

    /** Opens a link in the default browser; tests record it instead. */
    std::function<bool (const juce::URL&)> openLink = [] (const juce::URL& url)
    { return url.launchInDefaultBrowser(); };

private:
    void placeButton (juce::Button& button, int centreX, int centreY);
};
