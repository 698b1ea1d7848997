// The preset tabs: the layout at the editor's design width, the centred tab bar, the tab texts' colours front and
// back and under the mouse, the best tab length's limits, the browser told of shows and tab changes, and "Exit
// Presets" with and without a callback.

#include "UserPresetsTreeTestSupport.h"
#include "editor/browsers/PresetListBrowserInterface.h"
#include "editor/user_presets/MyTabBarButton.h"
#include "editor/user_presets/PresetTabsComponent.h"

namespace
{
using namespace kestrune::test;

// Writes each notification with its argument into one list, so a single comparison checks which
// calls came, how often and in what order.
struct RecordingBrowser : PresetListBrowserInterface
{
    void hidePackBrowser() override
    {
        calls.push_back ("hidePackBrowser");
    }
    void showPackBrowserForPack (const std::string& packId) override
    {
        calls.push_back ("showPackBrowserForPack " + packId);
    }
    void presetTabChanged (int tabIndex) override
    {
        calls.push_back ("presetTabChanged " + std::to_string (tabIndex));
    }
    std::vector<std::string> calls;
};

// The browser and the parent are members while each test holds its tabs in a local variable, so
// the tabs are destroyed before the two objects they were given.
class PresetTabsTest : public TreeSuite
{
protected:
    // Builds the tabs as a hidden child: addChildComponent() does not make them visible, so a
    // later setVisible (true) is a real change and notifies the browser. An empty onClose is
    // allowed.
    std::unique_ptr<PresetTabsComponent> makeTabs (std::function<void()> onClose, double scale = 1.0)
    {
        auto tabs = std::make_unique<PresetTabsComponent> (browser, processor->getVexmoorManager(), std::move (onClose),
                                                           juce::Colours::transparentBlack);
        // The factor is in place before the bounds are set, so the layout uses it: a width of 1403
        // gives pages 1052 wide at 0.75 and 701 wide at 0.5.
        parent.mScaleFactor = scale;
        parent.addChildComponent (*tabs);
        parent.setBoundsScaled (*tabs, 197, 61, 1403, 891);
        return tabs;
    }

    /** The button drawn alone, black behind it. */
    static juce::Image render (MyTabBarButton& button, bool over)
    {
        juce::Image image (juce::Image::ARGB, button.getWidth(), button.getHeight(), true);
        juce::Graphics g (image);
        // An opaque black ground turns the button's translucent colours into plain numbers: a
        // channel drawn at alpha 0.8 comes out at 0.8 of its value.
        g.fillAll (juce::Colours::black);
        button.paintButton (g, over, false);
        return image;
    }

    /** The brightest pixel's brightness, in 0..255 of its strongest channel. */
    static int brightest (const juce::Image& image)
    {
        // Glyph edges are blended and darker, so the maximum finds a pixel fully covered by text
        // and gives the text's own strength without knowing where the glyphs lie.
        int most = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
            {
                const auto c = image.getPixelAt (x, y);
                most = std::max ({ most, (int) c.getRed(), (int) c.getGreen(), (int) c.getBlue() });
            }
        return most;
    }

    RecordingBrowser browser;
    AutoScalingMixin<juce::Component> parent;
};

TEST_F (PresetTabsTest, AtTheEditorsWidthTheExitButtonPagesAndTabBarSitWhereDesigned)
{
    // Expected values are pixels at the given scale, with fractions cut off: an exit side of 17
    // becomes 12 at 0.75 (12.75) and 8 at 0.5 (8.5).
    struct Row
    {
        double scale;
        juce::Point<int> exitCentre;
        int exitSide, barY, barHeight;
        juce::Rectangle<int> page;
    };
    const Row rows[] = {
        { 1.0, { 1380, 18 }, 17, 38, 32, { 0, 90, 1403, 801 } },
        { 0.75, { 1035, 13 }, 12, 28, 24, { 0, 67, 1052, 600 } },
        { 0.5, { 690, 9 }, 8, 19, 16, { 0, 45, 701, 400 } },
    };
    for (const auto& row : rows)
    {
        auto tabs = makeTabs ({}, row.scale);
        auto& bar = tabs->getTabbedButtonBar();
        EXPECT_EQ (tabs->mExitButton->getName(), "Exit Presets");
        EXPECT_NEAR (tabs->mExitButton->getBounds().getCentreX(), row.exitCentre.x, 1) << row.scale;
        EXPECT_NEAR (tabs->mExitButton->getBounds().getCentreY(), row.exitCentre.y, 1) << row.scale;
        EXPECT_EQ (tabs->mExitButton->getWidth(), row.exitSide) << row.scale;
        EXPECT_EQ (tabs->mExitButton->getHeight(), row.exitSide) << row.scale;
        EXPECT_EQ (bar.getY(), row.barY) << row.scale;
        EXPECT_EQ (bar.getHeight(), row.barHeight) << row.scale;
        // Truncated twice, first in design units and then in pixels: 0.7 * 1403 gives 982, which
        // at 0.75 is 736.5 and so 736.
        EXPECT_EQ (bar.getWidth(), (int) ((int) (0.7 * 1403) * row.scale)) << "982 units";
        for (auto* page : { &tabs->mMyPresetsView, &tabs->mMyTracesView })
        {
            // The page fills what is left below the tab area: 90 + 801 = 891, the full design
            // height. The unscaled sizes below stay the same at every scale.
            EXPECT_EQ (page->getBounds(), row.page) << row.scale;
            EXPECT_EQ (page->mUnscaledWidth, 1403);
            EXPECT_EQ (page->mUnscaledHeight, 801);
        }

        // The buttons, at the bar's left, come out centred over the page within a pixel or two.
        const auto left = bar.getX() + bar.getTabButton (0)->getX();
        const auto right = bar.getX() + bar.getTabButton (1)->getRight();
        // Compares the gap left of the first button with the gap right of the second.
        EXPECT_NEAR (left, tabs->getWidth() - right, 2) << row.scale;
        EXPECT_LT (right - left, bar.getWidth()) << "both buttons at their best length";
    }
}

TEST_F (PresetTabsTest, TabTextsAreAccentInFrontGreyBehindAndBrighterUnderTheMouse)
{
    auto tabs = makeTabs ({});
    auto& bar = tabs->getTabbedButtonBar();
    auto* presets = dynamic_cast<MyTabBarButton*> (bar.getTabButton (0));
    auto* traces = dynamic_cast<MyTabBarButton*> (bar.getTabButton (1));
    ASSERT_NE (presets, nullptr);
    ASSERT_NE (traces, nullptr);
    EXPECT_EQ (presets->getButtonText(), "My Presets");
    EXPECT_EQ (traces->getButtonText(), "My Traces");

    struct Row
    {
        int front;
        juce::uint32 presetsColour, tracesColour;
    };
    // The third row returns to the first tab. It shows that the colours change back, and it leaves
    // "My Presets" in front, which the drawing checks below rely on.
    const Row rows[] = { { 0, 0xfffd9536, 0xffafafaf }, { 1, 0xffafafaf, 0xfffd9536 }, { 0, 0xfffd9536, 0xffafafaf } };
    for (const auto& row : rows)
    {
        tabs->setCurrentTabIndex (row.front);
        EXPECT_EQ (presets->getTextColour(), juce::Colour (row.presetsColour)) << row.front;
        EXPECT_EQ (traces->getTextColour(), juce::Colour (row.tracesColour)) << row.front;
    }

    // Alpha 0.8 at rest, 1.0 under the mouse; the tab behind fills faintly under the mouse only.
    const auto rest = brightest (render (*presets, false)), over = brightest (render (*presets, true));
    // The strongest channel is 0xfd = 253 at alpha 0.8 over a fill of 0.8 * 38: 202.4 + 6.1, about
    // 208. The tolerance takes up rounding in the blending.
    EXPECT_NEAR (rest, 0.8 * 0xfd + 0.2 * (0.8 * 0x26), 3) << "over the front tab's own fill at 0.8";
    EXPECT_NEAR (over, 0xfd, 4);
    const auto backRest = render (*traces, false), backOver = render (*traces, true);
    // Two pixels from the left edge at half height, the sample lies beside the centred text and so
    // sees only the fill.
    EXPECT_EQ (backRest.getPixelAt (2, traces->getHeight() / 2), juce::Colours::black) << "no fill behind";
    EXPECT_NE (backOver.getPixelAt (2, traces->getHeight() / 2), juce::Colours::black) << "a faint fill";
}

// The length is the text's width plus one depth, held between two and eight depths. At depth 30 an
// empty text still gets 60 and the very long one stops at 240.
TEST_F (PresetTabsTest, BestTabLengthsStayWithinTwoAndEightDepths)
{
    auto tabs = makeTabs ({});
    auto& bar = tabs->getTabbedButtonBar();
    auto* button = dynamic_cast<MyTabBarButton*> (bar.getTabButton (0));
    ASSERT_NE (button, nullptr);

    // Measures with the button's own font, so the expectation holds whichever typeface the machine
    // supplies. Rounding up keeps a fractional width from cutting the last glyph.
    const auto widthOf = [] (const juce::String& text, float height)
    { return (int) std::ceil (MyTabBarButton::getTabFont (height).getStringWidthFloat (text)); };

    struct Row
    {
        const char* text;
        int depth, expected; // -1: the text's width plus the depth
    };
    const Row rows[] = {
        { "", 30, 60 },           { "A", 30, 60 },
        { "My Presets", 30, -1 }, { "A very long name of a tab, longer than eight depths of any bar", 30, 240 },
        { "My Traces", 48, -1 },
    };
    for (const auto& row : rows)
    {
        button->setButtonText (row.text);
        // The font is 0.6 of the depth high, 18 for a depth of 30; the extra depth is the room
        // around the text.
        const auto expected = row.expected >= 0 ? row.expected : widthOf (row.text, 0.6f * row.depth) + row.depth;
        EXPECT_EQ (button->getBestTabLength (row.depth), expected) << row.text;
    }
}

TEST_F (PresetTabsTest, ShowingTellsTheBrowserAndExitHidesWithOrWithoutACallback)
{
    for (const bool withCallback : { false, true })
    {
        // Declared before the tabs, which hold a callback referring to it, so it outlives them.
        int closed = 0;
        auto tabs = makeTabs (withCallback ? std::function<void()> ([&closed] { ++closed; }) : nullptr);
        // Drops whatever was recorded during construction, leaving only what showing and switching
        // cause.
        browser.calls.clear();
        tabs->setVisible (true);
        tabs->setCurrentTabIndex (1);
        // Showing alone reports tab 0, although no tab was chosen; the switch then adds tab 1.
        EXPECT_EQ (browser.calls,
                   (std::vector<std::string> { "hidePackBrowser", "presetTabChanged 0", "presetTabChanged 1" }));

        // triggerClick() only posts the click, so nothing has happened until pump() runs the
        // messages.
        tabs->mExitButton->triggerClick();
        pump();
        EXPECT_FALSE (tabs->isVisible()) << withCallback;
        EXPECT_EQ (closed, withCallback ? 1 : 0);
    }
}
} // namespace
