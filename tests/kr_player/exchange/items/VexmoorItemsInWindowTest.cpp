// A list of exchange item rows, the item details popup and the pack popup in a real window over the plug-in's
// editor while audio plays, at the smallest, the default and the largest scale, driven with the X pointer; the
// screen's pixels are shot into the build folder's "exchange-items-screenshots" and checked for size and drawn
// content. Skipped without a display.

#include "ItemFixture.h"

#include "ExchangeScreenshots.h"
#include "ScreenImage.h"
#include "XDisplayAccess.h"

namespace
{
using namespace kestrune::test;

struct VexmoorItemsInWindow : ItemFixture
{
    juce::Image shoot (juce::Component& component, const juce::String& name)
    {
        return shootExchangeView (component, "exchange-items-screenshots", name, 60);
    }

    void moveTo (juce::Point<int> screenPoint)
    {
        ASSERT_TRUE (XDisplayAccess::movePointer (screenPoint.x, screenPoint.y));
        shown->pump (80);
    }

    static juce::uint32 authorColour (const VexmoorItem& row)
    {
        return row.mAuthorLabel.findColour (juce::Label::textColourId).getARGB();
    }

    /** The text fits its label when it is one that is never cut. */
    static void expectFits (const juce::Label& label, const juce::String& what)
    {
        EXPECT_LE (label.getFont().getStringWidthFloat (label.getText()), (float) label.getWidth() + 1.0f)
            << what << ": " << label.getText();
        EXPECT_LE (label.getFont().getHeight(), (float) label.getHeight() + 1.0f) << what;
    }
};

TEST_F (VexmoorItemsInWindow, RowsAndTheirPopupsAtThreeScales)
{
    ASSERT_TRUE (XDisplayAccess::movePointer (0, 0)) << "needs XTEST";
    // The rows stand where the exchange lists its items, below its header, whose search field stays on top.
    const auto listTop = exchange->mItemList.getY();
    const auto largest = juce::jmin ((double) (exchange->getWidth() - 40) / 880.0,
                                     (double) (exchange->getHeight() - listTop - 20) / (4 * 176.0));
    const double scalesToShow[] = { 0.5, 0.75, largest };

    auto chain = entity ("c1", "Warm Glue Chain", "full_signal_chain");
    chain.mBelongs = true;
    chain.mDownloadCount = 1234;
    chain.mUserName = "Mara Voss";
    auto* metadata = new juce::DynamicObject();
    metadata->setProperty ("TraceCategory", "Drums");
    metadata->setProperty ("TraceCompressor", "Opto, slow release");
    metadata->setProperty ("TraceNotes", "Made on a tape machine");
    chain.mEntityMetadata = juce::var (metadata);
    auto comp = entity ("k1", "Bus Compressor", "compressor");
    comp.mBookmarked = true;
    comp.mDownloaded = true;
    auto pack = entity ("p1", "Drum Pack", "folder_type", { "Snare", "kick", "_Room", "Hat", "Tom" });
    pack.mDownloadCount = 25000000;
    auto model = entity ("m1", "Tube Model", "entity_type_9");

    for (const auto scale : scalesToShow)
    {
        const auto tag = "-" + juce::String (scale, 2);
        // The pointer off the rows, where the last scale's clicks left it over an author's name.
        moveTo ({ 0, 0 });
        exchange->mScaleFactor = scale;
        rows.clear();
        juce::Component list;
        exchange->addAndMakeVisible (list);
        const auto rowWidth = (int) (880 * scale), rowHeight = (int) (176 * scale);
        list.setBounds (20, listTop, rowWidth, rowHeight * 4);
        for (const auto* shownEntity : { &chain, &comp, &pack, &model })
        {
            rows.push_back (std::make_unique<VexmoorItem> (*shownEntity, *manager, *exchange));
            list.addAndMakeVisible (*rows.back());
            rows.back()->setBounds (0, rowHeight * (int) (rows.size() - 1), rowWidth, rowHeight);
        }

        // The list: nothing of the exchange's own on top of it, every row drawn, every label's text within it, no
        // widget over the text column or another.
        for (auto* child : exchange->getChildren())
            if (child != &list && child->isVisible() && child->isAlwaysOnTop())
            {
                EXPECT_FALSE (child->getBounds().intersects (list.getBounds())) << child->getName() << " at " << scale;
            }
        const auto listShot = shoot (list, "rows" + tag);
        for (auto& row : rows)
        {
            const auto what = row->mEntity.mName + " at " + std::to_string (scale);
            EXPECT_GT (countNonBackgroundPixels (listShot, row->getBounds()), row->getWidth() * row->getHeight() / 20)
                << what;
            for (auto* label : { &row->mNameLabel, &row->mTypeLabel, &row->mDownloadsLabel, &row->mAuthorLabel })
            {
                expectFits (*label, what);
                EXPECT_TRUE (row->getLocalBounds().contains (label->getBounds())) << what << " " << label->getText();
            }
            if (row->mTracesLabel.isVisible())
                expectFits (row->mTracesLabel, what);

            std::vector<juce::Component*> widgets { &row->mDownloadWidget, &row->mBookmarkWidget };
            for (auto* optional : { static_cast<juce::Component*> (&row->mAuditionWidget),
                                    static_cast<juce::Component*> (&row->mDeleteWidget),
                                    static_cast<juce::Component*> (row->mFolderWidget.get()) })
                if (optional != nullptr && optional->isVisible())
                    widgets.push_back (optional);
            for (std::size_t i = 0; i < widgets.size(); ++i)
            {
                EXPECT_TRUE (row->getLocalBounds().contains (widgets[i]->getBounds())) << what;
                EXPECT_LE (row->mNameLabel.getRight(), widgets[i]->getX() + 1) << what;
                for (std::size_t j = i + 1; j < widgets.size(); ++j)
                    EXPECT_FALSE (widgets[i]->getBounds().intersects (widgets[j]->getBounds())) << what;
            }
            EXPECT_FALSE (row->mUserImageButton.getBounds().intersects (row->mNameLabel.getBounds())) << what;
        }

        // The pointer over the author's name, then over the picture, then away.
        auto& chainRow = *rows[0];
        moveTo (chainRow.mAuthorLabel.getScreenBounds().getCentre());
        EXPECT_EQ (authorColour (chainRow), 0xff00e000u) << scale;
        moveTo (chainRow.mUserImageButton.getScreenBounds().getCentre());
        EXPECT_EQ (authorColour (chainRow), 0xff00e000u) << scale;
        moveTo (chainRow.mTypeLabel.getScreenBounds().getCentre());
        EXPECT_EQ (authorColour (chainRow), 0xffaeaeaeu) << scale;

        // The row's body: the details popup, its download widget clicked, the dialog cancelled, closed outside.
        clickAt (chainRow.mNameLabel.getScreenBounds().getCentre());
        auto* details = modalPopup<VexmoorItemDetailsView>();
        ASSERT_NE (details, nullptr) << scale;
        EXPECT_EQ (details->getWidth(), (int) (425 * scale));
        EXPECT_EQ (details->mHeaderLabel.getText(), "Trace Details:");
        EXPECT_TRUE (exchange->getLocalBounds().contains (details->getBounds())) << scale;
        const auto detailsShot = shoot (*details, "item-popup" + tag);
        EXPECT_GT (countNonBackgroundPixels (detailsShot, detailsShot.getBounds()), 200) << scale;
        for (auto* label : { &details->mAuthorLabel, &details->mNameLabel, &details->mHeaderLabel })
            expectFits (*label, "popup at " + std::to_string (scale));

        clickAt (details->mDownloadWidget.getScreenBounds().getCentre());
        ASSERT_NE (details->mSaveWindow, nullptr) << scale;
        EXPECT_TRUE (details->mSaveWindow->isCurrentlyModal());
        shoot (*details->mSaveWindow, "download-dialog" + tag);
        details->mSaveWindow->exitModalState (0);
        shown->pump (40);

        juce::Component::SafePointer<juce::Component> detailsGone (details);
        clickAt (exchange->localPointToGlobal (juce::Point<int> (exchange->getWidth() - 5, exchange->getHeight() - 5)));
        EXPECT_TRUE (waitUntilGone (detailsGone)) << scale;
        if (detailsGone != nullptr)
            detailsGone->exitModalState (0);

        // The pack row's traces label: the pack popup, sorted, closed outside.
        auto& packRow = *rows[2];
        clickAt (packRow.mTracesLabel.getScreenBounds().getCentre());
        auto* packPopup = modalPopup<TracePackDetailsView>();
        ASSERT_NE (packPopup, nullptr) << scale;
        EXPECT_EQ (packPopup->mListText.getText(), "Hat\nkick\nSnare\nTom\n_Room");
        EXPECT_EQ (packPopup->mHeaderLabel.getText(), "Pack Items (5):");
        const auto packShot = shoot (*packPopup, "pack-popup" + tag);
        EXPECT_GT (countNonBackgroundPixels (packShot, packShot.getBounds()), 200) << scale;
        juce::Component::SafePointer<juce::Component> packGone (packPopup);
        clickAt (exchange->localPointToGlobal (juce::Point<int> (exchange->getWidth() - 5, exchange->getHeight() - 5)));
        EXPECT_TRUE (waitUntilGone (packGone)) << scale;
        if (packGone != nullptr)
            packGone->exitModalState (0);

        // The author's name opens the profile, not a popup.
        exchange->mProfileUserName.reset();
        clickAt (chainRow.mAuthorLabel.getScreenBounds().getCentre());
        EXPECT_EQ (exchange->mProfileUserName, std::optional<std::string> ("Mara Voss")) << scale;
        EXPECT_EQ (juce::Component::getCurrentlyModalComponent(), nullptr) << scale;

        rows.clear();
    }
}
} // namespace
