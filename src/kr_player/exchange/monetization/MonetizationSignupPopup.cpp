#include "MonetizationSignupPopup.h"

#include "MonetizationFAQContent.h"
#include "MonetizationText.h"
#include "api/VexmoorActionRecords.h"
#include "editor/PluginEditor.h"
#include "exchange/VexmoorManager.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/PopupAlertsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AlertManager.h"
#include "graphics/MyThreadWithProgressWindowSelfDestruct.h"

#include <iostream>

namespace
{
constexpr auto pitch = "Turn your presets into a new income stream today.\n"
                       "Earn royalties every time your sounds are used and enjoy\n"
                       "seamless automatic payouts.\n"
                       "\n"
                       "Signing up is free, secure, and only takes a few minutes.";
} // namespace

MonetizationSignupPopup::MonetizationSignupPopup (VexmoorManager& managerToUse)
    : manager (managerToUse)
    , popupLook (Sorvik::juce_ext::ActivationComponentsLookAndFeel::getSharedInstance())
{
    titleLabel.setName ("Monetize your account?");
    titleLabel.setText ("Monetize your account?", juce::dontSendNotification);
    titleLabel.setJustificationType (juce::Justification::centred);
    titleLabel.setFont (MonetizationText::interBold (22.0f));

    pitchLabel.setText (pitch, juce::dontSendNotification);
    pitchLabel.setJustificationType (juce::Justification::centred);
    pitchLabel.setFont (MonetizationText::interBold (12.0f));

    for (auto* child : std::initializer_list<juce::Component*> { &titleLabel, &pitchLabel, &startButton, &declineButton,
                                                                 &learnMoreLink })
        addAndMakeVisible (child);

    startButton.getProperties().set ("TextButtonFontProportion", 0.622);
    declineButton.getProperties().set ("TextButtonFontProportion", 0.622);

    // The option stays on for every holder of the shared look.
    popupLook->setDarkText (true);
    declineButton.setLookAndFeel (popupLook.get());
    declineButton.addShortcut (juce::KeyPress (juce::KeyPress::escapeKey));

    // The colour goes where JUCE's link reads it, and also where labels keep theirs, as the sign-up lists it.
    learnMoreLink.setColour (juce::HyperlinkButton::textColourId, juce::Colour (0xff5bacd4));
    learnMoreLink.setColour (juce::Label::textColourId, juce::Colour (0xff5bacd4));
    learnMoreLink.setFont (juce::Font (12.0f, juce::Font::underlined).withTypefaceStyle ("Regular"), false,
                           juce::Justification::horizontallyCentred);

    startButton.onClick = [this] { endWith (1); };
    declineButton.onClick = [this] { endWith (0); };
    learnMoreLink.onClick = [this] { onLearnMore(); };

    setSize (350, 340);
}

MonetizationSignupPopup::~MonetizationSignupPopup()
{
    declineButton.setLookAndFeel (nullptr);
}

void MonetizationSignupPopup::resized()
{
    const auto w = (float) getWidth();
    const auto p = 0.058f * w;
    const auto q = 0.884f * w;

    titleLabel.setBounds ((int) p, 40, (int) q, 30);
    pitchLabel.setBounds ((int) p, 90, (int) q, 100);
    declineButton.setBounds ((int) ((q - 180.0f) * 0.5f + p), 210, 85, 30);
    startButton.setBounds ((int) ((q - 180.0f) * 0.5f + p + 95.0f), 210, 85, 30);
    learnMoreLink.setBounds ((int) (0.5f * q + p - 100.0f), 255, 200, 20);
}

void MonetizationSignupPopup::endWith (int result)
{
    if (auto* window = getParentComponent())
        window->exitModalState (result);
}

void MonetizationSignupPopup::onLearnMore()
{
    juce::WeakReference<MonetizationSignupPopup> weakThis (this);

    // The client is shared with the job, which may outlive the popup, its window and the manager.
    auto job = [weakThis, client = manager.mClient]
    {
        VexmoorEula eula;
        const auto error = client->getEula ("ce_faq", eula);
        juce::MessageManager::callAsync (
            [weakThis, error, markdown = juce::String::fromUTF8 (eula.mContents.c_str())]
            {
                if (auto* popup = weakThis.get())
                    popup->showQuestionsAndAnswers (error, markdown);
            });
    };

    (new MyThreadWithProgressWindowSelfDestruct ("Loading", std::move (job), this))->launch();
}

void MonetizationSignupPopup::showQuestionsAndAnswers (const juce::String& error, const juce::String& markdown)
{
    if (error.isNotEmpty())
    {
        auto* editor = findParentComponentOfClass<KestruneProfilerAudioProcessorEditor>();
        if (editor == nullptr)
        {
            std::cerr << "Exchange: no plug-in editor above the view to show \"Error\" on" << std::endl;
            return;
        }

        AlertManager::showMessage (juce::MessageBoxIconType::WarningIcon, "Error",
                                   "Failed to load FAQ content. " + error, "OK", editor, nullptr,
                                   &Sorvik::juce_ext::PopupAlertsLookAndFeel::getInstance(), false, 8);
        return;
    }

    auto content = std::make_unique<MonetizationFAQContent>();
    MonetizationText::showMarkdown (content->display, markdown);

    // Laid out at 350 by 540, then made as large as the laid-out text, so the box shows all of it unscrolled.
    content->setSize (350, 540);
    const auto& laidOut = content->display.getContent();

    // A box taller than the screen would have both its ends off it, the text out of reach: a text that long gets
    // a box as tall as the screen allows around the box's border, and scrolls inside it with a scroll bar that
    // says so, as the terms do.
    constexpr auto callOutBorder = 20;
    const auto* screen = juce::Desktop::getInstance().getDisplays().getDisplayForRect (learnMoreLink.getScreenBounds());
    const auto tallest = screen != nullptr ? screen->userArea.getHeight() - 2 * callOutBorder : laidOut.getHeight();

    if (laidOut.getHeight() <= tallest)
        content->setSize (laidOut.getWidth(), laidOut.getHeight());
    else
    {
        content->display.getViewport().setScrollBarsShown (true, false, false, false);
        content->setSize (350, juce::jmax (0, tallest));
    }

    juce::CallOutBox::launchAsynchronously (std::move (content), learnMoreLink.getScreenBounds(), nullptr);
}
