/*
 * Shows a titled grid of entries, filled row by row from the left. Entries are owned here and
 * added as hidden children; updateVisibility() decides which of them show, and resized() places
 * just those within the capacity. Code that edits mEntries directly must therefore call both, in
 * that order, as setItems() does. The buttons exist only when an action was given, so each use of
 * them checks for null. All measures are design units, converted with the main component's scale.
 */
#include "SingleCollectionFeature.h"

#include "DesignRect.h"
#include "exchange/MainComponentAccess.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/VexmoorDiscoverBrowserButtonLookAndFeel.h"

using Sorvik::juce_ext::FontsLookAndFeel;

SingleCollectionFeature::SingleCollectionFeature (VexmoorMainComponent& main, const std::string& title, int rows,
                                                  int columns, std::vector<std::unique_ptr<juce::Component>> entries,
                                                  CollectionId collectionId, std::function<void()> onShowAll,
                                                  std::function<void()> onOpenInBrowser, const std::string& emptyText)
    : mMain (main)
    , mButtonLookAndFeel (Sorvik::juce_ext::VexmoorDiscoverBrowserButtonLookAndFeel::getSharedInstance())
    , mTitleLabel (juce::String::fromUTF8 (title.c_str()), juce::String::fromUTF8 (title.c_str()))
    , mEmptyLabel (juce::String::fromUTF8 (emptyText.c_str()), juce::String::fromUTF8 (emptyText.c_str()))
    , mEntries (std::move (entries))
    , mRows (rows)
    , mColumns (columns)
    , mCapacity (rows * columns)
    , mDesignWidth (columns * cellWidth)
    , mCollectionId (collectionId)
{
    mEmptyLabel.setJustificationType (juce::Justification::centred);
    mEmptyLabel.setColour (juce::Label::textColourId, juce::Colour (0xffaeaeae));
    addAndMakeVisible (mEmptyLabel);

    addAndMakeVisible (mTitleLabel);
    for (auto& entry : mEntries)
        addChildComponent (*entry);
    // Neither button exists yet at this point, so this call settles only the entries, the empty
    // text and the spinner.
    updateVisibility();

    const auto addButton =
        [this] (std::unique_ptr<juce::TextButton>& slot, const char* text, std::function<void()> action)
    {
        // Without an action the slot stays null and no button is made.
        if (! action)
            return;
        slot = std::make_unique<juce::TextButton> (text);
        slot->setLookAndFeel (mButtonLookAndFeel.get());
        slot->onClick = std::move (action);
        addAndMakeVisible (*slot);
    };
    addButton (mShowAllButton, "Show all", std::move (onShowAll));
    addButton (mOpenInBrowserButton, "Open in browser", std::move (onOpenInBrowser));

    mSpinner.setPercentageDisplay (false);
    addChildComponent (mSpinner);

    mUnscaledWidth = mDesignWidth;
    mUnscaledHeight = mDesignHeight;
    // Setting the size runs resized(), so it comes last, when all parts exist. The starting height
    // covers one line: 37 + 94 = 131 units.
    setSize (mDesignWidth, mDesignHeight);
}

SingleCollectionFeature::~SingleCollectionFeature()
{
    // The shared look goes with its last holder; no button may point at it then.
    if (mShowAllButton != nullptr)
        mShowAllButton->setLookAndFeel (nullptr);
    if (mOpenInBrowserButton != nullptr)
        mOpenInBrowserButton->setLookAndFeel (nullptr);
}

void SingleCollectionFeature::setItems (std::vector<std::unique_ptr<juce::Component>>&& entries)
{
    // The old components are destroyed here, so pointers to former entries must not be kept across
    // this call.
    mEntries.clear();
    mEntries = std::move (entries);
    for (auto& entry : mEntries)
        addChildComponent (*entry);

    updateVisibility();
    mSpinner.setVisible (false);
    mEmptyLabel.setVisible (mEntries.empty());
    resized();
    repaint();
}

void SingleCollectionFeature::updateVisibility()
{
    // The spinner ends up hidden whatever its state was, so an owner that wants it running must
    // show it after this call.
    mSpinner.setVisible (true);
    mSpinner.setVisible (false);

    // With 2 rows of 3 columns the first six entries show, and a seventh is kept hidden until one
    // before it goes.
    for (std::size_t i = 0; i < mEntries.size(); ++i)
        mEntries[i]->setVisible ((int) i < mCapacity);

    mEmptyLabel.setVisible (mEntries.empty());
    if (mShowAllButton != nullptr)
        mShowAllButton->setVisible (! mEntries.empty());
}

void SingleCollectionFeature::resized()
{
    const auto s = (float) MainComponentAccess::scaleOf (mMain);
    const auto w = (float) (mColumns * cellWidth);

    mTitleLabel.setFont (FontsLookAndFeel::getBoldFont().withHeight (27.0f * s));
    mTitleLabel.setBounds (designToPixels (5, 0, (float) cellWidth, (float) titleHeight, s));

    // Both buttons hang on the right edge. With three columns w is 1320: "Show all" spans 1237 to
    // 1315 and "Open in browser" 1102 to 1232, leaving gaps of 5.
    if (mShowAllButton != nullptr)
        mShowAllButton->setBounds (designToPixels (w - 83, 6, 78, 26, s));
    if (mOpenInBrowserButton != nullptr)
        mOpenInBrowserButton->setBounds (designToPixels (w - 218, 6, 130, 26, s));

    for (int i = 0; i < (int) mEntries.size() && i < mCapacity; ++i)
    {
        const auto column = i % mColumns;
        const auto line = i / mColumns;
        mEntries[(std::size_t) i]->setBounds (designToPixels ((float) (column * cellWidth),
                                                              (float) (titleHeight + line * linePitch),
                                                              (float) cellWidth, (float) cellHeight, s));
    }

    const auto side = (int) (34.0f * s);
    mSpinner.setBounds (getLocalBounds().withSizeKeepingCentre (side, side));

    // The empty text is placed only while there are no entries, so removing the last one calls for
    // a new layout.
    if (mEntries.empty())
    {
        mEmptyLabel.setFont (FontsLookAndFeel::getRegularFont().withHeight (16.0f * s));
        mEmptyLabel.setBounds (getLocalBounds().withSizeKeepingCentre ((int) (0.9 * getWidth()), getHeight()));
    }
}
