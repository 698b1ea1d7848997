// The sidebar's stack of panes: how heights are shared out, where panes sit, and what clicks do.

#include "kr_player/editor/EditorFixture.h"

#include "editor/sidebar/CustomConcertinaPanel.h"

namespace
{
using namespace kestrune::test;
using Sizes = CustomConcertinaPanel::PanelSizes;

// The stack under test, with what its functions record. The click functions capture this, so a
// Panel has to stay where it was built: a copy or a moved one would still record into the old
// object. The pointers in panes own nothing; the content panes are handed over to the concertina.
struct Panel
{
    /** actionPanes action panes, then contentPanes content panes, every header headerSize, panel height. */
    Panel (int actionPanes, int contentPanes, int headerSize, int height)
    {
        // Only pane 0 gets a Shift function. The others pass an empty std::function, which lets a
        // test see what a Shift click does when there is nothing for it to run.
        for (int i = 0; i < actionPanes; ++i)
            panes.push_back (concertina.addActionPanel ([this, i] { clicks.push_back (i); },
                                                        i == 0 ? std::function<void()> ([this] { shiftClicks++; })
                                                               : std::function<void()>()));
        for (int i = 0; i < contentPanes; ++i)
        {
            auto content = std::make_unique<juce::Component>();
            // The pointer is taken before the move, because content is null afterwards.
            panes.push_back (content.get());
            concertina.addPanel (std::move (content));
        }
        for (auto* pane : panes)
            concertina.setPanelHeaderSize (pane, headerSize);
        // The size comes last, so that the layout it sets off already works with the header
        // heights.
        concertina.setSize (194, height);
    }

    std::vector<int> sizes() const
    {
        std::vector<int> result;
        for (const auto& p : concertina.getFittedSizes().panels)
            result.push_back (p.size);
        return result;
    }

    // Reads the tops from the holders themselves, so the real layout is checked and not only the
    // arithmetic behind sizes().
    std::vector<int> tops() const
    {
        std::vector<int> result;
        for (int i = 0; i < concertina.getNumPanels(); ++i)
            result.push_back (concertina.getHolder (i)->getY());
        return result;
    }

    CustomConcertinaPanel concertina;
    std::vector<juce::Component*> panes;
    std::vector<int> clicks;
    int shiftClicks = 0;
};

TEST (CustomConcertinaPanel, SharesHeightOutAndPlacesPanesTenPixelsApart)
{
    struct Case
    {
        const char* name;
        int actionPanes, contentPanes, headerSize, height;
        std::vector<int> sizes, tops;
    };
    // The heights add up to the panel's height without counting the gaps: 716 - 7 * 35 = 471 for
    // the last pane. Each top is the one before plus header plus 10, so 10, 55, 100. At twice the
    // scale the step is 70 + 10 = 80, as the gap does not grow with the headers. With a height of
    // 100 the eight headers need 280, and each pane stays at 35.
    const Case cases[] = {
        { "one pane takes the whole height", 0, 1, 35, 716, { 716 }, { 10 } },
        { "seven action panes and a content pane",
          7,
          1,
          35,
          716,
          { 35, 35, 35, 35, 35, 35, 35, 471 },
          { 10, 55, 100, 145, 190, 235, 280, 325 } },
        { "below the minimum the stack overflows",
          7,
          1,
          35,
          100,
          { 35, 35, 35, 35, 35, 35, 35, 35 },
          { 10, 55, 100, 145, 190, 235, 280, 325 } },
        { "the sidebar at twice the scale",
          7,
          1,
          70,
          1432,
          { 70, 70, 70, 70, 70, 70, 70, 942 },
          { 10, 90, 170, 250, 330, 410, 490, 570 } },
    };

    for (const auto& c : cases)
    {
        Panel panel (c.actionPanes, c.contentPanes, c.headerSize, c.height);
        EXPECT_EQ (panel.sizes(), c.sizes) << c.name;
        EXPECT_EQ (panel.tops(), c.tops) << c.name;
    }
}

TEST (CustomConcertinaPanel, FittingGivesOpenPanesTheExtraFromTheBottomUpAndTakesMissingHeightFromTheBottom)
{
    // Records {size, min, max}: two open panes share the growth, the closed one keeps its header.
    Sizes sizes { { { 50, 20, CustomConcertinaPanel::unlimited },
                    { 20, 20, CustomConcertinaPanel::unlimited },
                    { 30, 20, CustomConcertinaPanel::unlimited } } };

    // The sizes add up to 100, so 100 is left to share. The last open pane takes 100 / 2 = 50, and
    // the first, now the only one left, takes the remaining 50.
    const auto grown = sizes.fittedInto (200);
    EXPECT_EQ (grown.panels[0].size + grown.panels[1].size + grown.panels[2].size, 200);
    EXPECT_EQ (grown.panels[1].size, 20) << "a closed pane gets nothing while open ones can grow";
    EXPECT_EQ (grown.panels[2].size, 30 + 50) << "the last open pane takes diff / 2 first";
    EXPECT_EQ (grown.panels[0].size, 50 + 50);

    // Here 30 is missing. The last pane can give 10 before it reaches its minimum, the middle one
    // is there already, and the first gives the other 20.
    const auto shrunk = sizes.fittedInto (70);
    EXPECT_EQ (shrunk.panels[2].size, 20);
    EXPECT_EQ (shrunk.panels[1].size, 20);
    EXPECT_EQ (shrunk.panels[0].size, 30) << "missing height comes from the bottom up, never below a header";

    const auto floor = sizes.fittedInto (10);
    EXPECT_EQ (floor.sumOfSizes(), 60) << "nothing goes below the sum of the headers";

    // Both panes are at their minimum, so with no open pane to take the extra, closed ones do
    // grow. They stop at 25 each, and 50 of the 100 stays unused.
    const auto capped = Sizes { { { 20, 20, 25 }, { 20, 20, 25 } } }.fittedInto (100);
    EXPECT_EQ (capped.sumOfSizes(), 50) << "no pane grows past its maximum, even when height is left over";
}

TEST (CustomConcertinaPanel, ResizingAPaneKeepsItsSizeUnclampedWhileThePanelHasNoHeight)
{
    // The size passed in leaves the header out: 500 + 35 = 535 is stored. With no height there is
    // nothing to fit the panes into, so the request is kept whole.
    Panel panel (0, 2, 35, 0);
    EXPECT_TRUE (panel.concertina.setPanelSize (panel.panes[0], 500));
    EXPECT_EQ (panel.concertina.getCurrentSizes().panels[0].size, 535);

    // The other pane keeps its header, which leaves 300 - 35 = 265 for this one.
    Panel sized (0, 2, 35, 300);
    EXPECT_TRUE (sized.concertina.setPanelSize (sized.panes[0], 500));
    EXPECT_EQ (sized.concertina.getCurrentSizes().panels[0].size, 265) << "clamped and fitted into 300";
    EXPECT_EQ (sized.concertina.getCurrentSizes().panels[1].size, 35);
}

TEST (CustomConcertinaPanel, ZeroHeightPanelLaysPanesOutAtTheirHeaders)
{
    Panel panel (3, 1, 35, 0);
    EXPECT_EQ (panel.sizes(), (std::vector<int> { 35, 35, 35, 35 }));
    EXPECT_EQ (panel.tops(), (std::vector<int> { 10, 55, 100, 145 }));
}

TEST (CustomConcertinaPanel, ActionPanesRunTheirFunctionsAndContentPanesOpenAndClose)
{
    Panel panel (2, 2, 35, 400);
    auto& concertina = panel.concertina;

    concertina.getHolder (0)->mouseDown (mouseEventOn (*concertina.getHolder (0)));
    // Pane 1 was given an empty Shift function, so its ordinary click is expected to run.
    concertina.getHolder (1)->mouseDown (
        mouseEventOn (*concertina.getHolder (1), {}, juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (panel.clicks, (std::vector<int> { 0, 1 })) << "Shift without a Shift function runs the click";

    // Pane 0 has a Shift function, which runs instead of the click: the count of 3 below leaves no
    // room for a click recorded here.
    concertina.getHolder (0)->mouseDown (
        mouseEventOn (*concertina.getHolder (0), {}, juce::ModifierKeys::shiftModifier));
    EXPECT_EQ (panel.shiftClicks, 1);
    concertina.getHolder (0)->mouseDoubleClick (mouseEventOn (*concertina.getHolder (0)));
    EXPECT_EQ (panel.clicks.size(), 3u) << "a double click runs the function once more";

    // The spare height sits in the last pane; clicking the other content pane opens it as far as it goes,
    // and clicking it again, when it cannot grow, closes it and the spare height returns to the last pane.
    const auto records = [&concertina]
    {
        // Reads the stored heights, which a header click changes, where sizes() reads the fitted
        // ones.
        std::vector<int> sizes;
        for (const auto& p : concertina.getCurrentSizes().panels)
            sizes.push_back (p.size);
        return sizes;
    };
    EXPECT_EQ (panel.sizes(), (std::vector<int> { 35, 35, 35, 295 }));
    // Index 2 is the first content pane, after the two action panes. It takes the 400 - 3 * 35 =
    // 295, and the last pane falls back to its header.
    concertina.panelHeaderClicked (panel.panes[2]);
    EXPECT_EQ (records(), (std::vector<int> { 35, 35, 295, 35 }));
    concertina.panelHeaderClicked (panel.panes[2]);
    EXPECT_EQ (records(), (std::vector<int> { 35, 35, 35, 295 }));
}

TEST (CustomConcertinaPanel, HeadersAreHighlightedWhileTheMouseIsOverTheirPane)
{
    Panel panel (1, 0, 35, 100);
    // The raw pointer stays usable after the concertina has taken ownership, as long as the panel
    // lives.
    auto* header = new CustomConcertinaPanel::PanelHeader (nullptr, nullptr, "Discover");
    panel.concertina.setCustomPanelHeader (panel.panes[0], std::unique_ptr<juce::Component> (header));

    auto& holder = *panel.concertina.getHolder (0);
    EXPECT_EQ (header->getBounds(), juce::Rectangle<int> (0, 0, 194, 35));
    // The events go to the holder, since the header lets the mouse through; the highlight has to
    // be passed on from there.
    holder.mouseEnter (mouseEventOn (holder));
    EXPECT_TRUE (header->isHighlighted);
    holder.mouseExit (mouseEventOn (holder));
    EXPECT_FALSE (header->isHighlighted);
    // Starts as true, so the check below fails if the call leaves the flag untouched.
    bool takesClicks = true, childrenTakeClicks = false;
    header->getInterceptsMouseClicks (takesClicks, childrenTakeClicks);
    EXPECT_FALSE (takesClicks) << "clicks reach the pane";
}
} // namespace
