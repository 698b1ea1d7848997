// The exchange browser inside the plug-in's editor in a real window under the window manager while audio runs,
// driven with the X pointer and keys: opened from the sidebar at the smallest, default and largest size, a search
// typed into its bar, its back button hovered, pressed and clicked, its sort box opened and a sort chosen, the own
// profile opened from the sidebar, and Escape closing it. The history is checked after each step. Screenshots go
// to the build folder's "exchange-screenshots" and are checked for their size and for what is drawn where the
// controls sit. Skipped without a display (scripts/run-tests.sh provides one).

#include "ManagerFixture.h"

#include "api/VexmoorClient.h"

#include "ScreenImage.h"
#include "XDisplayAccess.h"
#include "editor/sidebar/SidebarComponent.h"

#include <string>

namespace
{
using namespace kestrune::test;
using Main = VexmoorMainComponent;

constexpr unsigned long keyA = 0x61, keyB = 0x62, keyDown = 0xff54, keyReturn = 0xff0d, keyEscape = 0xff1b;

juce::File shotFolder()
{
    auto folder = juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getSiblingFile ("exchange-screenshots");
    folder.createDirectory();
    return folder;
}

/** The screen over the area as the user sees it, saved under the name. */
juce::Image shoot (juce::Rectangle<int> screenArea, const juce::String& name)
{
    auto image = grabScreenImage (screenArea);
    EXPECT_TRUE (image.isValid()) << name;
    const auto file = shotFolder().getChildFile (name + ".png");
    file.deleteFile();
    juce::FileOutputStream out (file);
    EXPECT_TRUE (out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out)) << name;
    return image;
}

struct ExchangeBrowserInWindow : ManagerFixture
{
    void SetUp() override
    {
        ManagerFixture::SetUp();
        if (IsSkipped())
            return;

        // Only the editor's own browser here.
        row.reset();
        exchange.reset();
        VexmoorSignIn::userSignIn.setFromToken (userToken, "ann@example.com", "Ann");

        // The editor's browser asks the fake for its landing page each time it opens on it: a page with nothing
        // to show, which leaves the offline link.
        shown->processor->getVexmoorManager().mClient = std::make_shared<VexmoorClient> (endpoints);
        for (int i = 0; i < 12; ++i)
            service.answerOn ("POST", "/v1/presets/multiple_with_discover",
                              { 200, R"({"preset_results":[],"discover_items":[]})" });
    }

    KestruneProfilerAudioProcessorEditor& editor()
    {
        return *shown->editor;
    }
    Main& browser()
    {
        return editor().exchangeView;
    }

    void pump (int milliseconds = 150)
    {
        shown->pump (milliseconds);
    }
    void click (juce::Point<int> at)
    {
        ASSERT_TRUE (XDisplayAccess::clickPointer (at.x, at.y));
        pump (300);
    }
    void press (unsigned long key)
    {
        ASSERT_TRUE (XDisplayAccess::pressKey (key));
        pump (200);
    }
    /** Runs the message loop until the condition holds, for at most about five seconds: on a loaded machine the
        X server's events can come in later than the fixed pumps above. */
    template <typename Condition>
    bool settles (Condition condition)
    {
        for (int slice = 0; slice < 1000 && ! condition(); ++slice)
            pump (5);
        return condition();
    }
    juce::Point<int> sidebarEntry (SidebarComponent::Entry entry)
    {
        auto& holder = *editor().modulesComponent.sidebar.concertina.getHolder (entry);
        return holder.getScreenBounds().getCentre().withX (holder.getScreenX() + holder.getWidth() / 3);
    }

    /** The history as its views, with the profile's user where there is one. */
    std::string history()
    {
        std::string text;
        for (const auto& entry : browser().mHistory)
            text += (text.empty() ? "" : " ") + std::to_string ((int) entry.mView)
                    + (entry.mProfileUserName ? ":" + *entry.mProfileUserName : "");
        return text;
    }

    /** The area of a child of the browser within a screenshot of the browser. */
    juce::Rectangle<int> areaOf (juce::Component& child)
    {
        return browser().getLocalArea (&child, child.getLocalBounds());
    }
};

const std::pair<const char*, int> sizes[] = { { "smallest", 800 }, { "default", 1200 }, { "largest", 1600 } };

TEST_F (ExchangeBrowserInWindow, OpensFromTheSidebarAtEverySizeWithItsHeaderInPlace)
{
    for (const auto& [sizeName, width] : sizes)
    {
        SCOPED_TRACE (sizeName);
        editor().setSize (width, width * 952 / 1600);
        pump();
        click (sidebarEntry (SidebarComponent::discover));

        ASSERT_TRUE (settles ([&] { return browser().isShowing(); }));
        EXPECT_EQ (history(), "0");
        EXPECT_EQ (editor().currentExchangePage, 1);
        const auto s = width / 1600.0;
        EXPECT_DOUBLE_EQ (browser().mScaleFactor, s);
        EXPECT_EQ (browser().getBounds(),
                   juce::Rectangle<int> ((int) (197 * s), (int) (61 * s), (int) (1403 * s), (int) (891 * s)));

        const auto image = shoot (browser().getScreenBounds(), juce::String ("exchange-landing-") + sizeName);
        ASSERT_EQ (image.getWidth(), browser().getWidth());
        ASSERT_EQ (image.getHeight(), browser().getHeight());

        // The close button, the search bar with its placeholder and the landing page are drawn where they sit,
        // inside the browser and apart from each other.
        for (auto* part :
             std::initializer_list<juce::Component*> { browser().mCloseButton.get(), browser().mSearchBar.get() })
        {
            const auto area = areaOf (*part);
            EXPECT_TRUE (browser().getLocalBounds().contains (area)) << part->getName();
            EXPECT_GT (countPixelsUnlikeFirst (image, area), area.getWidth() * area.getHeight() / 20)
                << part->getName() << " " << area.toString();
        }
        EXPECT_FALSE (areaOf (*browser().mCloseButton).intersects (areaOf (*browser().mSearchBar)));
        EXPECT_GT (countNonBackgroundPixels (image, browser().getLocalBounds().withTrimmedTop (image.getHeight() / 3)),
                   0)
            << "the landing page's placeholder";

        // The placeholder fits its bar at every size: the text's font is no taller than the bar.
        EXPECT_LE (browser().mSearchBar->getFont().getHeight(), (float) browser().mSearchBar->getHeight());

        // Past the double-click time, as a user closing it would be: a second click sooner is a double click.
        pump (juce::MouseEvent::getDoubleClickTimeout() + 100);
        click (sidebarEntry (SidebarComponent::discover));
        EXPECT_TRUE (settles ([&] { return ! browser().isVisible(); })) << "the same entry closes it";
    }

    EXPECT_GT (shown->blocks(), 0) << "audio ran meanwhile";
}

TEST_F (ExchangeBrowserInWindow, ASearchABackButtonAndTheSortBoxAsAUserMeetsThem)
{
    for (const auto& [sizeName, width] : sizes)
    {
        SCOPED_TRACE (sizeName);
        editor().setSize (width, width * 952 / 1600);
        pump();
        click (sidebarEntry (SidebarComponent::discover));
        ASSERT_TRUE (settles ([&] { return browser().isShowing(); }));
        ASSERT_EQ (history(), "0");

        // Typed into the bar: the search results, one step.
        click (browser().mSearchBar->getScreenBounds().getCentre());
        press (keyA);
        press (keyB);
        settles ([&] { return browser().mSearchBar->getText() == "ab"; });
        EXPECT_EQ (browser().mSearchBar->getText(), "ab");
        EXPECT_EQ (history(), "0 1");
        EXPECT_EQ (browser().mCurrentView, Main::searchResults);
        EXPECT_TRUE (browser().mSearchBar->mClearButton->isVisible()) << "text it can clear, and the focus";
        shoot (browser().getScreenBounds(), juce::String ("exchange-search-") + sizeName);

        // The back button: brighter under the pointer, darker while pressed; its release goes back.
        auto& back = *browser().mBackButton;
        ASSERT_TRUE (back.isShowing());
        const auto centre = back.getScreenBounds().getCentre();
        const juce::Point<int> onDisc { back.getScreenX() + back.getWidth() / 5, centre.y };
        ASSERT_TRUE (XDisplayAccess::movePointer (centre.x + 40, centre.y + 40));
        pump();
        const auto idle = grabScreenImage ({ onDisc.x, onDisc.y, 1, 1 }).getPixelAt (0, 0);
        ASSERT_TRUE (XDisplayAccess::movePointer (centre.x, centre.y));
        pump();
        const auto hovered = shoot (back.getScreenBounds(), juce::String ("exchange-back-hovered-") + sizeName);
        ASSERT_TRUE (XDisplayAccess::setButton (centre.x, centre.y, true));
        pump();
        const auto pressed = shoot (back.getScreenBounds(), juce::String ("exchange-back-pressed-") + sizeName);
        const auto local = onDisc - back.getScreenPosition();
        EXPECT_EQ (idle.getRed(), 0x1a);
        EXPECT_EQ (hovered.getPixelAt (local.x, local.y).getRed(), 0x1e);
        EXPECT_EQ (pressed.getPixelAt (local.x, local.y).getRed(), 0x19);
        EXPECT_GT (countPixelsUnlikeFirst (hovered, hovered.getBounds()), 0) << "the icon over the disc";
        ASSERT_TRUE (XDisplayAccess::setButton (centre.x, centre.y, false));
        settles ([&] { return history() == "0"; });
        EXPECT_EQ (history(), "0");
        EXPECT_EQ (browser().mCurrentView, Main::landingPage);
        EXPECT_EQ (browser().mSearchBar->getText(), "") << "leaving the search clears it";

        // A list, as a landing row's "Show all" opens it; its sort box opened with the pointer.
        browser().showItemList (10, std::nullopt);
        EXPECT_EQ (history(), "0 2");
        EXPECT_EQ (browser().mTitleLabel.getText(), "Trending");
        auto& sortBox = browser().mSortBox;
        ASSERT_TRUE (sortBox.isShowing());
        browser().mItemList.calls.clear();
        click (sortBox.getScreenBounds().getCentre());
        shown->pumpUntil ([] { return juce::Component::getCurrentlyModalComponent() != nullptr; });
        pump();
        const auto menuArea = sortBox.getScreenBounds().withHeight (sortBox.getHeight() * 9);
        const auto menu = shoot (menuArea, juce::String ("exchange-sort-open-") + sizeName);
        EXPECT_GT (countNonBackgroundPixels (menu, menu.getBounds().withTrimmedTop (sortBox.getHeight())),
                   menu.getWidth() * sortBox.getHeight() / 4)
            << "the seven sorts below the box";

        // Down from "Trending", the last, stays there; up once is "Bookmarked".
        press (0xff52);
        press (keyReturn);
        settles ([&] { return sortBox.getText() == "Bookmarked"; });
        EXPECT_EQ (sortBox.getText(), "Bookmarked");
        EXPECT_EQ (browser().mTitleLabel.getText(), "Bookmarked");
        EXPECT_EQ (browser().mItemList.calls,
                   (std::vector<std::string> { "page 1 sort 9 search '' user '' filter ''" }));
        pump (300); // the closed menu's area repainted
        shoot (browser().getScreenBounds(), juce::String ("exchange-list-") + sizeName);

        // The own profile from the sidebar; back to the landing page with a click.
        click (sidebarEntry (SidebarComponent::myProfile));
        settles ([&] { return history() == "0 3:Ann"; });
        EXPECT_EQ (history(), "0 3:Ann");
        EXPECT_EQ (sortBox.getText(), "Latest");
        EXPECT_EQ (browser().mItemList.calls.back(), "page 1 sort 3 search '' user 'Ann' filter ''");
        shoot (browser().getScreenBounds(), juce::String ("exchange-profile-") + sizeName);
        click (browser().mBackButton->getScreenBounds().getCentre());
        settles ([&] { return history() == "0"; });
        EXPECT_EQ (history(), "0");
        EXPECT_TRUE (browser().mLandingPage.isShowing());

        // Escape clicks "Exit Discover" while nothing in the window holds the keys.
        juce::Component::unfocusAllComponents();
        press (keyEscape);
        EXPECT_TRUE (settles ([&] { return ! browser().isVisible(); }));
        EXPECT_EQ (editor().currentExchangePage, 0);
    }

    EXPECT_GT (shown->blocks(), 0) << "audio ran meanwhile";
}
} // namespace
