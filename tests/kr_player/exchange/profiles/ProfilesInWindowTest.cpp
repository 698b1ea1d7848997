// The views of users in a real window over the plug-in's editor while audio plays, at the smallest, the default
// and the largest scale, driven with the X pointer: another user's page (followed with a click), the own page
// and its edit mode, the followers popup (follow inside it, then a click on an entry that opens the profile),
// compact entries (hover, follow, a click on a label), and the sign-up editor in its alert. The screen's pixels
// are shot into the build folder's "exchange-profiles-screenshots" and checked for size, drawn content and text
// that fits. Skipped without a display.

#include "ProfileFixture.h"

#include "ExchangeScreenshots.h"
#include "ScreenImage.h"
#include "XDisplayAccess.h"

#include "exchange/ExchangeAlerts.h"
#include "exchange/profiles/UserProfileComponent.h"
#include "exchange/profiles/UserProfileEditor.h"
#include "exchange/profiles/UserProfileItem.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AlertManager.h"

namespace
{
using namespace kestrune::test;

struct ProfilesInWindow : ProfileFixture
{
    juce::Image shoot (juce::Component& component, const juce::String& name)
    {
        auto image = shootExchangeView (component, "exchange-profiles-screenshots", name, 80);
        EXPECT_EQ (image.getBounds(), component.getLocalBounds()) << name;
        return image;
    }

    void click (juce::Component& target, juce::Point<int> local = { -1, -1 })
    {
        const auto point = local.x < 0 ? target.getScreenBounds().getCentre() : target.localPointToGlobal (local);
        ASSERT_TRUE (XDisplayAccess::clickPointer (point.x, point.y));
        shown->pump (100);
    }

    /** The label's or button's text is no wider than the component, and the component inside its parent. */
    static void expectTextFits (const juce::Component& component, const juce::String& text, const juce::Font& font,
                                const std::string& tag)
    {
        if (! component.isVisible())
            return;
        EXPECT_LE (font.getStringWidthFloat (text), (float) component.getWidth() + 0.5f) << tag << ": " << text;
        if (auto* parent = component.getParentComponent())
            EXPECT_TRUE (parent->getLocalBounds().contains (component.getBounds())) << tag << ": " << text;
    }

    static void expectButtonsFit (juce::Component& view, const std::string& tag)
    {
        for (auto* child : view.getChildren())
            if (auto* button = dynamic_cast<juce::TextButton*> (child); button != nullptr && button->isVisible())
                expectTextFits (*button, button->getButtonText(),
                                button->getLookAndFeel().getTextButtonFont (*button, button->getHeight()), tag);
    }

    /** No two visible children of the view overlap, but the ones the layout puts on one place. */
    static void expectNoOverlap (juce::Component& view, const std::string& tag)
    {
        const auto& children = view.getChildren();
        for (int i = 0; i < children.size(); ++i)
            for (int j = i + 1; j < children.size(); ++j)
            {
                auto* a = children[i];
                auto* b = children[j];
                if (! a->isVisible() || ! b->isVisible() || dynamic_cast<juce::Drawable*> (a) != nullptr
                    || dynamic_cast<juce::Drawable*> (b) != nullptr)
                    continue;
                EXPECT_FALSE (a->getBounds().intersects (b->getBounds()))
                    << tag << ": " << a->getName() << " over " << b->getName();
            }
    }

    template <typename View, typename... Args>
    View& onBrowser (juce::Rectangle<int> bounds, Args&&... args)
    {
        auto made = std::make_unique<View> (std::forward<Args> (args)...);
        auto& view = *made;
        exchange->addAndMakeVisible (view);
        view.setBounds (bounds);
        views.push_back (std::move (made));
        return view;
    }
};

TEST_F (ProfilesInWindow, PagesPopupEntriesAndTheSignUpEditorAtThreeScales)
{
    ASSERT_TRUE (XDisplayAccess::movePointer (0, 0)) << "needs XTEST";
    const auto largest = juce::jmin (1.5, (exchange->getWidth() - 20) / 1000.0, (exchange->getHeight() - 20) / 560.0);
    const double scales[] = { 0.5, 1.0, largest };

    for (const auto scale : scales)
    {
        const auto tag = "-" + juce::String (scale, 2);
        const auto t = tag.toStdString();
        exchange->mScaleFactor = scale;
        const auto px = [scale] (int units) { return (int) std::ceil (units * scale); };

        // Another user's page, followed with the pointer.
        auto other = user ("Cara Lindqvist", 12, {}, 10);
        other.mBio = "Mixing and mastering engineer. Analog chains, tape and tubes, for rock and jazz records.";
        auto& otherPage = onBrowser<UserProfileComponent> ({ 10, 10, px (600), px (200) }, other, *exchange, *manager);
        const auto otherShot = shoot (otherPage, "other-profile" + tag);
        EXPECT_GT (countNonBackgroundPixels (otherShot, otherShot.getBounds()), px (600) * px (200) / 30) << t;
        expectButtonsFit (otherPage, "other" + t);
        expectNoOverlap (otherPage, "other" + t);
        expectTextFits (otherPage.mNameLabel, otherPage.mNameLabel.getText(), otherPage.mNameLabel.getFont(), t);
        ASSERT_NE (otherPage.mBadge, nullptr);
        EXPECT_TRUE (otherPage.mNameLabel.getBounds().expanded (1).contains (
            otherPage.mBadge->getBoundsInParent().toNearestInt().reduced (1)))
            << t << ": the badge ends the name";
        service.answerOn ("POST", "/v1/user_actions/follow/Cara Lindqvist", { 200, "{}" });
        click (otherPage.mFollowButton);
        settle();
        EXPECT_EQ (otherPage.mFollowButton.getButtonText(), "Following") << t;
        EXPECT_EQ (otherPage.mFollowersButton.getButtonText(), "13 Followers") << t;
        shoot (otherPage, "other-profile-followed" + tag);

        // The own page, and its edit mode through Edit clicked with the pointer.
        auto own = user ("Ann", 3);
        own.mAccumulationStatus = VexmoorMonetizationState::eligible;
        own.mShowDashboard = true;
        auto& ownPage =
            onBrowser<UserProfileComponent> ({ 10, px (220), px (600), px (200) }, own, *exchange, *manager);
        shoot (ownPage, "own-profile" + tag);
        expectButtonsFit (ownPage, "own" + t);
        expectNoOverlap (ownPage, "own" + t);
        click (ownPage.mEditButton);
        ASSERT_TRUE (ownPage.editMode) << t;
        const auto editShot = shoot (ownPage, "own-profile-edit" + tag);
        EXPECT_GT (countNonBackgroundPixels (editShot, ownPage.mChangeButton.getBounds()), 50) << t;
        expectButtonsFit (ownPage, "edit" + t);
        click (ownPage.mDiscardButton);
        EXPECT_FALSE (ownPage.editMode) << t;

        // The followers popup: follow inside it leaves it open, a click on a name closes it and opens the profile.
        service.answerOn ("GET", "/v1/user_following/followers/Cara Lindqvist",
                          { 200, R"([{"name":"Dee","num_followers":3,"user_checkmark":10},
                                     {"name":"Eve Marguerite Okonkwo-Halvorsen","is_following":true},
                                     {"name":"Finn"}])" });
        click (otherPage.mFollowersButton);
        settle();
        auto* list = shownList();
        ASSERT_NE (list, nullptr) << t;
        auto* popup = list->getParentComponent();
        EXPECT_TRUE (exchange->getLocalBounds().contains (popup->getBounds())) << t;
        shoot (*popup, "followers-popup" + tag);
        expectTextFits (list->mTitleLabel, list->mTitleLabel.getText(), list->mTitleLabel.getFont(), t);
        for (auto& entry : list->mEntries)
        {
            expectNoOverlap (*entry, "entry" + t);
            EXPECT_LE (entry->mFollowButton.getLookAndFeel()
                           .getTextButtonFont (entry->mFollowButton, entry->mFollowButton.getHeight())
                           .getStringWidthFloat ("Following"),
                       (float) entry->mFollowButton.getWidth())
                << t;
        }
        ASSERT_NE (list->mEntries[0]->mBadge, nullptr);
        EXPECT_GE (list->mEntries[0]->mBadge->getBoundsInParent().getX(),
                   (float) (list->mEntries[0]->mNameLabel.getX()
                            + list->mEntries[0]->mNameLabel.getFont().getStringWidthFloat ("Dee")))
            << t << ": the badge follows the name";
        service.answerOn ("POST", "/v1/user_actions/follow/Finn", { 200, "{}" });
        click (list->mEntries[2]->mFollowButton);
        settle();
        ASSERT_EQ (shownList(), list) << t << ": follow leaves the popup open";
        EXPECT_EQ (list->mEntries[2]->mFollowButton.getButtonText(), "Following") << t;
        EXPECT_EQ (otherPage.mFollowersButton.getButtonText(), "13 Followers") << t << ": the page's count stays";
        juce::Component::SafePointer<juce::Component> popupGone (popup);
        click (list->mEntries[0]->mNameLabel);
        shown->pumpUntil ([&] { return popupGone == nullptr; });
        shown->pump (60);
        EXPECT_EQ (exchange->mProfileUserName, std::optional<std::string> ("Dee")) << t;
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << t;

        // Compact entries: hover, follow with the pointer, then a click on a label opens the profile.
        auto& entry = onBrowser<UserProfileItem> ({ 10, px (430), px (440), px (110) }, *exchange, *manager,
                                                  user ("Gus Whitfield-Arrowsmith", 12));
        const auto plain = shoot (entry, "compact-entry" + tag);
        // A point of the plate above the name and left of the follow icon.
        const auto entryUnit = entry.getWidth() / 880.0;
        const auto plateAt = juce::Point<int> ((int) (entry.getWidth() * 0.8),
                                               (int) (entry.getWidth() * 6.0 / 440.0 + 10 * entryUnit) + 1);
        EXPECT_EQ (plain.getPixelAt (plateAt.x, plateAt.y), juce::Colour (UserProfileItem::plateColour)) << t;
        ASSERT_TRUE (XDisplayAccess::movePointer (entry.getScreenX() + plateAt.x, entry.getScreenY() + plateAt.y));
        shown->pump (100);
        const auto lit = shoot (entry, "compact-entry-hover" + tag);
        EXPECT_EQ (lit.getPixelAt (plateAt.x, plateAt.y), UserProfileItem::plateFor (true)) << t;
        for (auto* label : { &entry.mNameLabel, &entry.mFollowersLabel, &entry.mPresetsLabel })
            EXPECT_LE (label->getFont().getStringWidthFloat (label->getText()),
                       (float) (entry.getWidth() - label->getX()))
                << t << ": " << label->getText();
        service.answerOn ("POST", "/v1/user_actions/follow/Gus Whitfield-Arrowsmith", { 200, "{}" });
        click (*entry.mFollowWidget);
        settle();
        EXPECT_TRUE (entry.mFollowWidget->getToggleState()) << t;
        EXPECT_EQ (entry.mFollowersLabel.getText(), "13 Followers") << t;
        EXPECT_EQ (exchange->mProfileUserName, std::optional<std::string> ("Dee")) << t << ": follow opens nothing";
        shoot (entry, "compact-entry-followed" + tag);
        click (entry.mPresetsLabel, { 5, entry.mPresetsLabel.getHeight() / 2 });
        EXPECT_EQ (exchange->mProfileUserName, std::optional<std::string> ("Gus Whitfield-Arrowsmith")) << t;

        views.clear();
        // Back to the landing page while hidden, so it asks the service for nothing between the scales.
        exchange->setVisible (false);
        exchange->switchToView (VexmoorMainComponent::landingPage, false);
        exchange->setVisible (true);
        shown->pump (40);
    }

    // The sign-up editor in its "Save" / "Skip" alert (fixed pixels, like the alert itself).
    auto* form = new UserProfileEditor (user ("Ann"), *manager);
    auto* window = AlertManager::createAlertWindow (juce::MessageBoxIconType::NoIcon, {}, {}, shown->editor.get(),
                                                    ExchangeAlerts::popupLook());
    window->addCustomComponent (form);
    window->addButton ("Save", 1, juce::KeyPress (juce::KeyPress::returnKey));
    window->addButton ("Skip", 0, juce::KeyPress (juce::KeyPress::escapeKey));
    int answered = -1;
    AlertManager::showAlert (window, juce::ModalCallbackFunction::create ([&] (int r) { answered = r; }), false, form,
                             0);
    shown->pump (80);
    const auto formShot = shoot (*window, "signup-editor");
    EXPECT_GT (countNonBackgroundPixels (formShot, form->getBounds()), 2000);
    EXPECT_TRUE (window->getLocalBounds().contains (form->getBounds()));
    for (auto* label : { &form->mTitleLabel, &form->mHeadingLabel })
        expectTextFits (*label, label->getText(), label->getFont(), "signup");
    expectButtonsFit (*form, "signup");
    // Skip clicked with the pointer ends the alert with 0.
    auto* skip = buttonIn (*window, "Skip");
    ASSERT_NE (skip, nullptr);
    click (*skip);
    shown->pumpUntil ([&] { return answered != -1; });
    EXPECT_EQ (answered, 0);
}
} // namespace
