/*
 * Shows the installed and latest versions and, depending on the checker's state, offers an update,
 * a downgrade or another check, with the changelog as a second page. Becoming visible clicks the
 * check button, which swaps the content for the progress bar and starts a refresh.
 * handleAsyncUpdate then copies the checker's state, brings the content back and calls
 * refreshView, which picks the children, texts and height for that state. Positions are kept in
 * design units and multiplied by mScaleFactor, and resized reads mUnscaledWidth and
 * mUnscaledHeight, so both must be set before setSize.
 */
#include "SoftwareUpdateViewComponent.h"

#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
// The height is given in design units; 28 at a scale of 1.5 gives a font 42 high.
juce::Font styledFont (const char* style, float height, double scale)
{
    return juce::Font (juce::Font::getDefaultSansSerifFontName(), style, (float) (height * scale));
}
} // namespace

SoftwareUpdateViewComponent::BackgroundDimmer::BackgroundDimmer()
{
    setName ("SoftwareUpdateDimmer");
}

void SoftwareUpdateViewComponent::BackgroundDimmer::paint (juce::Graphics& g)
{
    // 0x80 of 255 is about half opaque. The cast selects the byte overload of withAlpha; a plain
    // int would be ambiguous between that and the float one.
    g.fillAll (juce::Colours::black.withAlpha ((juce::uint8) 0x80));
}

SoftwareUpdateViewComponent::SoftwareUpdateViewComponent (const juce::String&)
{
    checker = PluginVersionChecker::getInstance();
    checker->addListener (this);

    // When no refresh is running, the state already known is shown. The update arrives through the
    // message loop, so it runs after this constructor has finished.
    if (! checker->isRefreshing())
        triggerAsyncUpdate();

    // Added without being shown, since it belongs to a running check. The fixed text replaces the
    // percentage a JUCE progress bar would draw.
    addChildComponent (progressBar);
    progressBar.setTextToDisplay ("Checking...");

    // The title label is added later and spans the full width from 8 to 48, over these buttons at
    // 16 to 40. Being always on top keeps them in front of it and clickable.
    closeButton.setAlwaysOnTop (true);
    backButton.setAlwaysOnTop (true);
    backButton.setColour (juce::TextButton::buttonColourId, juce::Colour (0xffe3e3e3));
    backButton.setColour (juce::TextButton::textColourOffId, juce::Colour (0xff030303));
    addAndMakeVisible (closeButton);
    addAndMakeVisible (backButton);
    closeButton.onClick = [this]
    {
        // Ends the modal state first, then hides the view; hiding it leads to visibilityChanged,
        // which takes the dimmer away.
        exitModalState (0);
        setVisible (false);
    };
    backButton.onClick = [this]
    {
        page = 0;
        refreshView();
    };

    addAndMakeVisible (titleLabel);
    titleLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (messageLabel);
    messageLabel.setJustificationType (juce::Justification::centredTop);
    addAndMakeVisible (whatsNewLabel);
    whatsNewLabel.setJustificationType (juce::Justification::centred);
    whatsNewLabel.setText ("What's new:", juce::dontSendNotification);

    // Set up as plain text to read: no caret, no menu, and a transparent highlight so that a
    // selection leaves no mark.
    addAndMakeVisible (summaryEditor);
    summaryEditor.setReadOnly (true);
    summaryEditor.setMultiLine (true, true);
    summaryEditor.setCaretVisible (false);
    summaryEditor.setPopupMenuEnabled (false);
    summaryEditor.setJustification (juce::Justification::centredTop);
    summaryEditor.setLineSpacing (1.5f);
    for (const auto id : { juce::TextEditor::outlineColourId, juce::TextEditor::highlightColourId,
                           juce::TextEditor::backgroundColourId })
        summaryEditor.setColour (id, juce::Colour (0x00000000));

    addAndMakeVisible (actionButton);
    // One button serves both "Update for free" and "Downgrade", because either way the installer
    // wanted is that of the latest version.
    actionButton.onClick = [this] { openInstallerLink(); };
    addAndMakeVisible (checkButton);
    checkButton.setButtonText ("Check For Updates");
    checkButton.onClick = [this]
    {
        // Leaves the progress bar alone on view; handleAsyncUpdate undoes both steps when the
        // result is there.
        setContentVisible (false);
        progressBar.setVisible (true);
        checker->asyncRefresh();
    };

    addAndMakeVisible (changelogLink);
    changelogLink.setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xffffffff));
    changelogLink.setButtonText ("View the full changelog");
    changelogLink.onClick = [this]
    {
        page = 1;
        refreshView();
    };

    addAndMakeVisible (changelogEditor);
    changelogEditor.setReadOnly (true);
    changelogEditor.setMultiLine (true, true);
    changelogEditor.setCaretVisible (false);
    changelogEditor.setPopupMenuEnabled (false);
    changelogEditor.setColour (juce::TextEditor::outlineColourId, juce::Colour (0x00000000));
    changelogEditor.setColour (juce::TextEditor::highlightColourId, juce::Colour (0x00000000));
    changelogEditor.setColour (juce::TextEditor::backgroundColourId, juce::Colour (0xff141414));

    // The installed version is read once, here. The latest starts empty and is filled in by
    // refreshView.
    const std::pair<juce::Label*, juce::String> versionLabels[] = { { &installedCaptionLabel, "Installed version:" },
                                                                    { &latestCaptionLabel, "Latest version:" },
                                                                    { &installedVersionLabel,
                                                                      checker->getInstalledVersion() },
                                                                    { &latestVersionLabel, {} } };
    for (const auto& [label, text] : versionLabels)
    {
        addAndMakeVisible (*label);
        label->setText (text, juce::dontSendNotification);
        label->setColour (juce::Label::textColourId, juce::Colour (0xff959595));
    }
    installedCaptionLabel.setJustificationType (juce::Justification::centredRight);
    latestCaptionLabel.setJustificationType (juce::Justification::centredRight);
    installedVersionLabel.setJustificationType (juce::Justification::centredLeft);
    latestVersionLabel.setJustificationType (juce::Justification::centredLeft);

    // The first setSize already leads to resized, which computes the layout from these two values.
    mUnscaledWidth = designWidth;
    mUnscaledHeight = designHeight;
    setSize ((int) (designWidth * mScaleFactor), (int) (designHeight * mScaleFactor));
}

SoftwareUpdateViewComponent::~SoftwareUpdateViewComponent()
{
    // Listening stops before the pending update is cancelled, so the checker can't cause a new one
    // in between. The dimmer is a child of the editor and not of this view, so it is taken out
    // separately.
    checker->removeListener (this);
    cancelPendingUpdate();

    if (auto* parent = dimmer.getParentComponent())
        parent->removeChildComponent (&dimmer);
}

void SoftwareUpdateViewComponent::handleAsyncUpdate()
{
    // Copied once, so that both switches in refreshView decide on the same state even if the
    // checker moves on.
    updateState = checker->getUpdateState();
    // Makes more visible than the page needs; refreshView then hides what doesn't belong to the
    // state.
    setContentVisible (true);
    progressBar.setVisible (false);
    page = 0;
    refreshView();
}

void SoftwareUpdateViewComponent::setContentVisible (bool visible)
{
    // Lists the children apart from the progress bar, which is shown in their place during a
    // check. A new child has to be added here too, or it stays on view behind the bar.
    for (auto* child : std::initializer_list<juce::Component*> {
             &closeButton, &backButton, &titleLabel, &messageLabel, &whatsNewLabel, &summaryEditor, &actionButton,
             &checkButton, &changelogLink, &changelogEditor, &installedCaptionLabel, &latestCaptionLabel,
             &installedVersionLabel, &latestVersionLabel })
        child->setVisible (visible);
}

void SoftwareUpdateViewComponent::placeButton (juce::Button& button, int centreX, int centreY)
{
    setSizeScaled (button, 180, 40);
    setCentreScaled (button, centreX, centreY);
}

void SoftwareUpdateViewComponent::refreshView()
{
    // The changelog page keeps the size the last state gave the view, so it returns before the
    // layout steps below. The title, close button and progress bar aren't touched by the hiding
    // loop.
    if (page == 1)
    {
        titleLabel.setText ("Changelog", juce::dontSendNotification);
        backButton.setVisible (true);
        changelogEditor.setVisible (true);
        changelogEditor.setText (checker->getChangelogContent(), false);

        for (auto* child : std::initializer_list<juce::Component*> {
                 &messageLabel, &whatsNewLabel, &summaryEditor, &actionButton, &checkButton, &changelogLink,
                 &installedCaptionLabel, &latestCaptionLabel, &installedVersionLabel, &latestVersionLabel })
            child->setVisible (false);

        return;
    }

    // A hidden view needs no layout: showing it starts a new check, and the result of that comes
    // back here.
    if (! isVisible())
        return;

    // Starting with these hidden means a case below names just what it shows, and nothing is left
    // over from the previous state or from the changelog page.
    for (auto* child :
         std::initializer_list<juce::Component*> { &backButton, &changelogEditor, &messageLabel, &whatsNewLabel,
                                                   &summaryEditor, &actionButton, &checkButton, &changelogLink })
        child->setVisible (false);

    for (auto* label : { &installedCaptionLabel, &latestCaptionLabel, &installedVersionLabel, &latestVersionLabel })
        label->setVisible (true);

    latestVersionLabel.setText (updateState == PluginVersionChecker::noVersionKnown ? juce::String ("-")
                                                                                    : checker->getLatestVersion(),
                                juce::dontSendNotification);

    const auto W = designWidth;
    const auto s = mScaleFactor;
    const auto product = juce::String (productName);
    auto H = designHeight;
    auto linkShown = true;

    switch (updateState)
    {
        // With H = 252 the check button is centred at 116 and covers 96 to 136, the changelog link
        // is centred at 167, and the version rows begin at 192 and 212.
        case PluginVersionChecker::upToDate:
            H = 252;
            titleLabel.setText ("No new updates available", juce::dontSendNotification);
            messageLabel.setText ("You already have the latest version of " + product + " installed.",
                                  juce::dontSendNotification);
            messageLabel.setVisible (true);
            checkButton.setVisible (true);
            break;

        case PluginVersionChecker::updateAvailable:
        {
            titleLabel.setText ("A new " + product + " is available", juce::dontSendNotification);
            whatsNewLabel.setVisible (true);
            summaryEditor.setVisible (true);
            // The text must be set before its height is measured.
            summaryEditor.setText (checker->getLastUpdateSummary(), true);
            const auto laidOut = summaryEditor.getTextHeight();
            // Both heights are in scaled pixels, so the smaller is divided by the scale to get
            // design units. At a scale of 1.5, text 90 high in an editor 180 high gives 60, and H
            // becomes 316. Longer text stops at the editor's 120 units, for an H of 376, and
            // scrolls. The text starts at 80 and the button's top is H - 156, so 20 units stay
            // between them whatever the length.
            const auto summaryHeight = (int) (juce::jmin (laidOut, summaryEditor.getHeight()) / s);
            H = 256 + summaryHeight;
            actionButton.setButtonText ("Update for free");
            actionButton.setVisible (true);
            break;
        }

        // The one state with two buttons, set side by side further down.
        case PluginVersionChecker::betaVersion:
            H = 270;
            titleLabel.setText ("Beta Version", juce::dontSendNotification);
            messageLabel.setText ("You have a beta version of " + product + " installed.\n"
                                      + "Click on \"Downgrade\" to get the latest release version.",
                                  juce::dontSendNotification);
            messageLabel.setVisible (true);
            actionButton.setButtonText ("Downgrade");
            actionButton.setVisible (true);
            checkButton.setVisible (true);
            break;

        // Takes the remaining states, noVersionKnown among them. There is no link here, so the
        // button can sit lower: centred at 134 it ends at 154, and the first version row begins at
        // 174.
        default:
            H = 234;
            titleLabel.setText ("Connection Error", juce::dontSendNotification);
            messageLabel.setText ("There is an error connecting to the update server.\n"
                                  "Please check your internet connection and try again.",
                                  juce::dontSendNotification);
            messageLabel.setVisible (true);
            checkButton.setVisible (true);
            linkShown = false;
            break;
    }

    changelogLink.setVisible (linkShown);

    // Stored before setSize, because resized runs inside that call and anchors the link and
    // version rows to the new height. If the pixel size stays the same, JUCE doesn't call resized
    // and the earlier layout stands.
    mUnscaledWidth = W;
    mUnscaledHeight = H;
    setSize ((int) (W * s), (int) (H * s));

    // The buttons' places depend on the state, so they are set here, after resized, which gives
    // them a size but no position.
    switch (updateState)
    {
        case PluginVersionChecker::upToDate:
            placeButton (checkButton, (int) (W * 0.5), H - 136);
            break;
        case PluginVersionChecker::updateAvailable:
            placeButton (actionButton, (int) (W * 0.5), H - 136);
            break;
        case PluginVersionChecker::betaVersion:
            // The centres are 0.4 * W apart and the buttons 180 wide, so they stay clear of one
            // another while W is above 450.
            placeButton (actionButton, (int) (W * 0.3), H - 136);
            placeButton (checkButton, (int) (W * 0.7), H - 136);
            break;
        default:
            placeButton (checkButton, (int) (W * 0.5), H - 100);
            break;
    }

    // The height differs between states, so the view is centred anew; without a parent there is
    // nothing to centre in.
    if (auto* parent = getParentComponent())
        setCentrePosition (parent->getWidth() / 2, parent->getHeight() / 2);
}

void SoftwareUpdateViewComponent::resized()
{
    const auto W = mUnscaledWidth;
    const auto H = mUnscaledHeight;
    const auto s = mScaleFactor;
    const auto halfW = (int) (W * 0.5);

    titleLabel.setFont (styledFont ("Bold", 28.0f, s));
    messageLabel.setFont (styledFont ("Regular", 16.0f, s));
    whatsNewLabel.setFont (styledFont ("Bold", 20.0f, s));
    summaryEditor.setFont (styledFont ("Regular", 16.0f, s));
    changelogLink.setFont (styledFont ("Regular", 14.0f, s).withStyle (juce::Font::underlined), false,
                           juce::Justification::centred);
    changelogEditor.setFont (styledFont ("Regular", 14.0f, s));
    for (auto* label : { &installedCaptionLabel, &latestCaptionLabel, &installedVersionLabel, &latestVersionLabel })
        label->setFont (styledFont ("Regular", 15.0f, s));

    // Rows near the top have fixed positions, while those that depend on H move with the bottom
    // edge. The changelog editor starts at 60 and is H - 92 high, which leaves 32 units below it,
    // the same as at its sides.
    setSizeScaled (titleLabel, W, 40);
    setCentreScaled (titleLabel, halfW, 28);
    setSizeScaled (messageLabel, W - 50, 100);
    setCentreScaled (messageLabel, halfW, 106);
    setSizeScaled (whatsNewLabel, W, 40);
    setCentreScaled (whatsNewLabel, halfW, 68);
    setSizeScaled (summaryEditor, W - 100, 120);
    setCentreScaled (summaryEditor, halfW, 140);
    setSizeScaled (changelogLink, W - 50, 24);
    setCentreScaled (changelogLink, halfW, H - 85);
    setSizeScaled (changelogEditor, W - 64, H - 92);
    setTopLeftScaled (changelogEditor, 32, 60);
    setSizeScaled (progressBar, 64, 64);
    setCentreScaled (progressBar, halfW, (int) (H * 0.5));
    setSizeScaled (closeButton, 24, 24);
    // Ends 16 units from the right edge, mirroring the back button's 16 on the left.
    setTopLeftScaled (closeButton, W - 40, 16);
    setSizeScaled (backButton, 24, 24);
    setTopLeftScaled (backButton, 16, 16);
    setSizeScaled (actionButton, 180, 40);
    setSizeScaled (checkButton, 180, 40);

    // The captions are 240 wide and end at the centre line, right-justified; the values begin
    // there, left-justified, so each pair meets in the middle.
    const std::pair<juce::Label*, std::pair<int, int>> versionLabels[] = {
        { &installedCaptionLabel, { halfW - 240, H - 60 } },
        { &latestCaptionLabel, { halfW - 240, H - 40 } },
        { &installedVersionLabel, { halfW, H - 60 } },
        { &latestVersionLabel, { halfW, H - 40 } },
    };
    for (const auto& [label, position] : versionLabels)
    {
        setSizeScaled (*label, 240, 24);
        setTopLeftScaled (*label, position.first, position.second);
    }
}

void SoftwareUpdateViewComponent::visibilityChanged()
{
    // triggerClick posts the click to the message loop, so the check begins after this callback
    // has returned.
    if (isVisible())
        checkButton.triggerClick();

    // isShowing also needs the parents to be visible, so the dimmer is added only when the view is
    // really on screen.
    if (isShowing())
    {
        auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>();

        // Climbs to the outermost editor, so that the dimmer covers the whole window when one
        // editor sits inside another. From a view in A, itself in B, editor becomes A, then B, and
        // the loop ends when no further one is found.
        for (auto* outer = editor; outer != nullptr;)
        {
            editor = outer;
            outer = outer->findParentComponentOfClass<juce::AudioProcessorEditor>();
        }

        if (editor != nullptr)
        {
            editor->addAndMakeVisible (dimmer);
            // The false keeps the dimmer from taking the keyboard focus.
            dimmer.toFront (false);
            dimmer.setSize (editor->getWidth(), editor->getHeight());
            dimmer.setCentrePosition (editor->getWidth() / 2, editor->getHeight() / 2);
        }
    }
    else if (auto* parent = dimmer.getParentComponent())
    {
        // Reached when the view or one of its parents is hidden; a dimmer that was never added has
        // no parent and is left alone.
        parent->removeChildComponent (&dimmer);
    }
}

juce::String SoftwareUpdateViewComponent::makeInstallerLink (const juce::String& latestVersion,
                                                             const Sorvik::ServiceEndpoints& endpoints, System system)
{
    // Spaces in the version become underscores in the file name: "2.1 beta" on macOS ends in
    // "_v2.1_beta.pkg". The system is a parameter, so the link for one platform can be built on
    // another.
    const auto v = latestVersion.replaceCharacter (' ', '_');
    juce::String link;

    switch (system)
    {
        case System::macOS:
            link = endpoints.macInstallerUrl + "/Kestrune_Universal_Mac_Installer_v" + v + ".pkg";
            break;
        case System::windows:
            link = endpoints.windowsInstallerUrl + "/Kestrune_PC_Installer_v" + v + ".exe";
            break;
        case System::other:
            // Other systems get the product page, and the version plays no part.
            link = endpoints.websiteUrl + "/products/kestrune-plugin";
            break;
    }

    // The version has no spaces left by now, so this affects those that came in with an endpoint
    // setting.
    return link.replaceCharacter (' ', '+');
}

SoftwareUpdateViewComponent::System SoftwareUpdateViewComponent::currentSystem()
{
#if JUCE_MAC
    // Chosen when compiling, so a build always reports the same system.
    return System::macOS;
#elif JUCE_WINDOWS
    return System::windows;
#else
    return System::other;
#endif
}

void SoftwareUpdateViewComponent::openInstallerLink()
{
    // The latest version is used for an update and a downgrade alike. An empty host setting gives
    // a link that begins with "/", which fails the test below, and the click then does nothing.
    const auto link = makeInstallerLink (checker->getLatestVersion(), checker->getEndpoints(), currentSystem());

    // The hosts are settings; whatever they hold, only an https link leaves the plug-in.
    if (! link.startsWithIgnoreCase ("https://"))
        return;

    openLink (juce::URL (link));
}
