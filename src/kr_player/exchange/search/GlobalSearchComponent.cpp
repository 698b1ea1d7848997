/*
 * Turns each edit of the search field into a local search and, after a pause, an exchange search,
 * and shows both in one drop-down tree. The two paths meet in showGroupResults, which stores a
 * group's rows and score under its name; rebuildResultTree then remakes the filter bar and every
 * tree item from that stored state. Filter clicks and show-more lines change only a toggle or an
 * entry in mExpandedItems and go through the same rebuild. Opening is a side effect of a rebuild,
 * while hideResults is the way back: it clears the stored rows, the expansions and the text, and
 * ends the modal state. Answers that may come late hold the component through a SafePointer and do
 * nothing once it is gone.
 */
#include "GlobalSearchComponent.h"

#include "ExchangeWebSearch.h"
#include "editor/search/LocalSearch.h"
#include "editor/sidebar/MixAssistantPopup.h"
#include "exchange/VexmoorMainComponent.h"
#include "exchange/VexmoorManager.h"
#include "exchange/items/VexmoorItemBase.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/VexmoorLookAndFeel.h"

#include <cmath>

using Sorvik::juce_ext::IconTextEditor;

//==============================================================================
GlobalSearchComponent::FilterBarComponent::FilterBarComponent (GlobalSearchComponent* owner, juce::Colour accent,
                                                               juce::Colour background, juce::Colour highlight,
                                                               juce::Colour text, juce::Colour secondary)
    : mOwner (owner)
    , mAccentColour (accent)
    , mBackgroundColour (background)
    , mHighlightColour (highlight)
    , mTextColour (text)
    , mSecondaryTextColour (secondary)
{
    setName ("FilterBarComponent");
    // The bar itself lets clicks through; only its buttons take them.
    setInterceptsMouseClicks (false, true);
    mFlexBox.flexDirection = juce::FlexBox::Direction::row;
    mFlexBox.flexWrap = juce::FlexBox::Wrap::noWrap;
    mFlexBox.alignContent = juce::FlexBox::AlignContent::center;
    mFlexBox.alignItems = juce::FlexBox::AlignItems::center;
    mFlexBox.justifyContent = juce::FlexBox::JustifyContent::flexStart;
    // "All" starts on, which rebuildResultTree reads as no filter.
    mAllButton = addFilterButton ("All", true);
}

GlobalSearchComponent::FilterBarComponent::~FilterBarComponent()
{
    // Flex items point at the buttons without owning them, so they are dropped before the buttons
    // are destroyed.
    mFlexBox.items.clear();
}

std::unique_ptr<juce::TextButton> GlobalSearchComponent::FilterBarComponent::addFilterButton (const juce::String& text,
                                                                                              bool toggled)
{
    auto button = std::make_unique<juce::TextButton> (text);
    button->setClickingTogglesState (true);
    // Buttons with the same radio group id under one parent exclude each other: turning one on
    // turns the others off, and a click on the one already on leaves it on.
    button->setRadioGroupId (1);
    // Set without notification and before the listener is added, so making a button in the middle
    // of a rebuild cannot start another rebuild.
    button->setToggleState (toggled, juce::dontSendNotification);
    button->addListener (this);
    button->setLookAndFeel (&Sorvik::juce_ext::VexmoorLookAndFeel::getInstance());
    button->setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentBlack);
    button->getProperties().set ("TextButtonFontProportion", 0.87);
    addAndMakeVisible (*button);
    return button;
}

void GlobalSearchComponent::FilterBarComponent::setColours (juce::Colour accent, juce::Colour background,
                                                            juce::Colour highlight, juce::Colour text,
                                                            juce::Colour secondary)
{
    mAccentColour = accent;
    mBackgroundColour = background;
    mHighlightColour = highlight;
    mTextColour = text;
    mSecondaryTextColour = secondary;

    // Colours are kept per button, so this must run again after a button is added;
    // rebuildResultTree does so on each pass that has groups. The "on" background is the accent at
    // alpha 0x4c, 76 of 255 or about 30 percent.
    const auto colour = [&] (juce::TextButton& button)
    {
        button.setColour (juce::TextButton::textColourOnId, text);
        button.setColour (juce::TextButton::textColourOffId, text);
        button.setColour (juce::TextButton::buttonColourId, highlight);
        button.setColour (juce::TextButton::buttonOnColourId, accent.withAlpha ((juce::uint8) 0x4c));
    };
    colour (*mAllButton);
    for (auto& [name, button] : mGroupButtons)
        colour (*button);
}

void GlobalSearchComponent::FilterBarComponent::buttonClicked (juce::Button*)
{
    // The toggle state is the only record of the chosen filter, and the rebuild reads it back from
    // the buttons. A click changes no rows, so this rebuild erases no button, not even the one
    // being clicked.
    mOwner->rebuildResultTree();
}

void GlobalSearchComponent::FilterBarComponent::resized()
{
    // The left margin is taken off the width as well: at scale 1 a bar 900 wide lays its buttons
    // out from 10 over 890. The lower limit of 0 covers a bar that has no size yet.
    const auto margin = static_cast<int> (10 * mOwner->mScaleFactor);
    mFlexBox.performLayout (juce::Rectangle<int> (margin, 0, std::max (0, getWidth() - margin), getHeight()));
}

void GlobalSearchComponent::FilterBarComponent::paint (juce::Graphics&)
{
}

//==============================================================================
GlobalSearchComponent::GlobalSearchComponent (int designWidth, VexmoorManager& manager,
                                              VexmoorPluginInterface::PluginProcessorInterface* processor,
                                              MixAssistantPopup* mixAssistantPopup, std::string componentName)
    : mDesignWidth (designWidth)
    , mManager (manager)
    , mProcessor (processor)
    , mMixAssistantPopup (mixAssistantPopup)
{
    setName (juce::String::fromUTF8 (componentName.data(), static_cast<int> (componentName.size())));

    // The parts are owned by this component's unique_ptr members; adding them to a parent below
    // only shows them and passes no ownership. The filter bar and the tree are children of the
    // drop-down, so hiding that hides both.
    mSearchField = std::make_unique<IconTextEditor> ("Search");
    mResultTree = std::make_unique<MyTreeView> ("Search Results List", this);
    mDropDown = std::make_unique<MyPopUpComponent> (this, mBackgroundColour);
    mFilterBar = std::make_unique<FilterBarComponent> (this, mAccentColour, mBackgroundColour, mHighlightColour,
                                                       mTextColour, mSecondaryTextColour);

    mDropDown->addChildComponent (*mFilterBar);
    mDropDown->addAndMakeVisible (*mResultTree);
    mResultTree->setRootItemVisible (false);
    mResultTree->setDefaultOpenness (true);

    // The component is wider than its field, so the empty space beside the field must let clicks
    // through to what lies below.
    setInterceptsMouseClicks (false, true);
    addAndMakeVisible (*mSearchField);
    addChildComponent (*mDropDown);

    // The key listener sits on both the field and the tree; keyPressed tells them apart by its
    // origin argument.
    mSearchField->addListener (this);
    mSearchField->addKeyListener (this);
    mResultTree->addKeyListener (this);

    mSearchField->setExtraTextIndents (2, 0);
    mSearchField->setJustification (juce::Justification::centredLeft);

    mTextEditorLook = std::make_unique<Sorvik::juce_ext::GlobalSearchComponentTextEditorLookAndFeel>();
    mSearchField->setLookAndFeel (mTextEditorLook.get());
    mSearchField->getProperties().set ("MenuIsOpen", "false");

    mSearchField->setIcon (Sorvik::juce_ext::CustomImageCache::getDrawable ("IconSearch.svg"));
    mSearchField->setBaseFont (juce::Font (Sorvik::juce_ext::FontsLookAndFeel::getBoldTypeface()));
    mSearchField->setClearButton (Sorvik::juce_ext::CustomImageCache::getDrawable ("IconReset.svg"), mTextColour);
    mSearchField->setIconSizeProportion (0.5f);
    mSearchField->setTextHeightProportion (0.522f);
    mSearchField->setClearButtonSizeProportion (0.5f);

    if (auto* clear = mSearchField->getClearButton())
        clear->onClick = [this]
        {
            hideResults();
            mSearchField->setText ({}, true);
        };

    mResultTree->setLookAndFeel (mTextEditorLook.get());
    mTextEditorLook->mArrowColour = mTextColour;
    mTextEditorLook->mSeparatorColour = mSecondaryTextColour;
    mDropDown->setBackgroundColour (mBackgroundColour);
    mFilterBar->setColours (mAccentColour, mBackgroundColour, mHighlightColour, mTextColour, mSecondaryTextColour);

    mSearchField->setTextToShowWhenEmpty ("Quick search...", mTextColour);
    mSearchField->setColour (juce::TextEditor::focusedOutlineColourId, juce::Colours::transparentBlack);
    mSearchField->setColour (juce::TextEditor::outlineColourId, juce::Colours::transparentBlack);
    mSearchField->setColour (juce::TextEditor::backgroundColourId, mBackgroundColour);
    mSearchField->setColour (juce::TextEditor::textColourId, mTextColour);
    mSearchField->setColour (juce::TextEditor::highlightedTextColourId, mAccentColour);
    mSearchField->setColour (juce::TextEditor::highlightColourId, mHighlightColour);
    mSearchField->setColour (juce::CaretComponent::caretColourId, mAccentColour.withAlpha ((juce::uint8) 0x80));
    mSearchField->setColour (IconTextEditor::iconFocusedColourId, mAccentColour);
    mSearchField->setColour (IconTextEditor::iconColourId, mTextColour);
    mSearchField->setColour (IconTextEditor::clearButtonColourId, mTextColour);
    mResultTree->setColour (juce::TreeView::backgroundColourId, mBackgroundColour);
    mResultTree->setColour (juce::TreeView::selectedItemBackgroundColourId,
                            mHighlightColour.withAlpha ((juce::uint8) 0));

    // Comes last because it leads to resized, which uses the field, the drop-down, the filter bar
    // and the tree without null checks.
    setDesignSize (mDesignWidth, mCollapsedHeight);
}

GlobalSearchComponent::~GlobalSearchComponent()
{
    // The timer and the modal state are ended first, so neither calls into a component that is
    // half taken down.
    stopTimer();
    if (isCurrentlyModal (false))
        exitModalState (0);

    // The tree view does not own its root item; mRootItem does. The link is cut here, as are the
    // listener and look-and-feel pointers below, so none is left pointing at something destroyed.
    mResultTree->setRootItem (nullptr);
    mResultTree->removeKeyListener (this);
    mSearchField->removeKeyListener (this);
    mSearchField->removeListener (this);
    mResultTree->setLookAndFeel (nullptr);
    mSearchField->setLookAndFeel (nullptr);
    mSaveHelperItem.reset();
}

std::string GlobalSearchComponent::readQuery() const
{
    return mSearchField->getText().trim().toLowerCase().toStdString();
}

void GlobalSearchComponent::setDesignSize (int width, int height)
{
    // Stored before any size change, because resized reads the unscaled pair and not the pixel
    // size.
    mUnscaledWidth = width;
    mUnscaledHeight = height;
    const auto pixelWidth = static_cast<int> (width * mScaleFactor);
    const auto pixelHeight = static_cast<int> (height * mScaleFactor);

    // JUCE calls resized only when the size really changes. A rebuild at the same size still has
    // to lay out the drop-down and refresh the tree, hence the direct call.
    if (getWidth() == pixelWidth && getHeight() == pixelHeight)
        resized();
    else
        setSizeInPixels (pixelWidth, pixelHeight);
}

std::unique_ptr<MyTreeViewItem> GlobalSearchComponent::makeItem (int kind, std::string title, std::string secondary,
                                                                 std::function<void()> action, double score)
{
    return std::make_unique<MyTreeViewItem> (kind, std::move (title), std::move (secondary), std::move (action), score,
                                             this, mAccentColour, mHighlightColour, mTextColour, mSecondaryTextColour);
}

//==============================================================================
void GlobalSearchComponent::textEditorTextChanged (juce::TextEditor&)
{
    if (mMixAssistantPopup != nullptr)
        mMixAssistantPopup->setVisible (false);

    // Must precede the rebuild in showGroupResults, or groups of the new query would open with the
    // expansions of the old one.
    mExpandedItems.clear();
    // Empties the exchange group at once, since its old rows belong to the previous text and a new
    // answer takes at least the pause. This also opens the drop-down, through the rebuild.
    showGroupResults (LocalSearchGroups::discover, {}, 0.0);
    mCurrentQuery = readQuery();
    requestItemUpdate();

    // The limit counts UTF-8 bytes and not characters: "ab" is 2 and is not sent, while "é1" is 3
    // and is. Without a main component no request is made, as the rows' actions need one.
    if (const auto query = readQuery(); query.size() >= 3 && mMainComponent != nullptr)
    {
        mPendingWebQuery = query;
        // Starting a running timer restarts its countdown. With "dru" typed at 0 ms and "drum" at
        // 200 ms, the first tick comes at about 700 ms and asks for "drum" alone.
        startTimer (500);
    }
}

void GlobalSearchComponent::requestItemUpdate()
{
    // With an empty query or no provider set, the groups stored earlier stay as they are.
    if (mCurrentQuery.empty() || ! localSearchProvider)
        return;

    // The provider calls back with one group at a time, each call replacing that group and
    // rebuilding the tree. The weak pointer lets a call arrive after this component has gone.
    juce::Component::SafePointer<GlobalSearchComponent> self (this);
    localSearchProvider (mCurrentQuery,
                         [self] (std::string groupName, std::vector<GlobalSearchResultRow> rows, double groupScore)
                         {
                             if (self != nullptr)
                                 self->showGroupResults (groupName, std::move (rows), groupScore);
                         });
}

void GlobalSearchComponent::timerCallback()
{
    // Returning without stopping the timer makes this a retry every 500 ms: while a request is
    // out, a newer query waits here until the reply clears the flag. So at most one request is
    // under way, and none is sent for text that has since changed.
    if (readQuery() != mPendingWebQuery || mWebSearchInFlight)
        return;

    stopTimer();
    mWebSearchInFlight = true;
    performWebSearch (mPendingWebQuery);
}

std::function<void()> GlobalSearchComponent::makeCreatorAction (const std::string& creator)
{
    juce::Component::SafePointer<GlobalSearchComponent> self (this);
    return [self, creator]
    {
        // Checked when the action runs, not when it is made, because either may have gone or been
        // unset in between.
        if (self == nullptr || self->mMainComponent == nullptr)
            return;
        if (self->onBeforeShowProfile)
            self->onBeforeShowProfile();
        self->mMainComponent->showUserProfile (creator);
    };
}

std::function<void()> GlobalSearchComponent::makeEntityAction (const VexmoorEntity& entity)
{
    // The entity is captured by copy, so the action does not depend on the reply or the stored
    // rows, which hideResults clears.
    juce::Component::SafePointer<GlobalSearchComponent> self (this);
    return [self, entity]
    {
        if (self == nullptr || self->mMainComponent == nullptr)
            return;
        // The hidden item is the save's dialog owner; the previous one (and its dialog) goes.
        self->mSaveHelperItem.reset();
        self->mSaveHelperItem =
            std::make_unique<VexmoorItemBase> (entity, self->mManager, *self->mMainComponent, false);
        self->addChildComponent (*self->mSaveHelperItem);
        self->mSaveHelperItem->initiateSave (self->mProcessor);
    };
}

void GlobalSearchComponent::performWebSearch (const std::string& query)
{
    // The job holds no member of this component: its actions and its reply hold it weakly.
    juce::Component::SafePointer<GlobalSearchComponent> self (this);
    ExchangeWebSearch::post (
        mManager, query,
        [self] (const std::string& creator)
        {
            // Made on the pool: the action only captures the weak reference and the name.
            return [self, creator]
            {
                if (self != nullptr)
                    self->makeCreatorAction (creator)();
            };
        },
        [self] (const VexmoorEntity& entity)
        {
            return [self, entity]
            {
                if (self != nullptr)
                    self->makeEntityAction (entity)();
            };
        },
        [self] (ExchangeSearchReply reply)
        {
            if (self == nullptr)
                return;
            // Cleared before the rows are shown and also after a failure, or the timer would hold
            // back each later query for good.
            self->mWebSearchInFlight = false;
            // A failed request is an empty group and no message.
            self->showGroupResults (LocalSearchGroups::discover, std::move (reply.rows), 0.0);
        });
}

void GlobalSearchComponent::showGroupResults (const std::string& groupName, std::vector<GlobalSearchResultRow> rows,
                                              double groupScore)
{
    // Sorted before storing because the rebuild shows only the first two rows of a group until it
    // is expanded, so the order decides which ones are seen.
    sortSearchResultRows (rows);
    // An empty list is stored too: it wipes the group's earlier rows, and the rebuild then leaves
    // out its button and its branch.
    mRowsByGroup[groupName] = std::move (rows);
    mScoreByGroup[groupName] = groupScore;
    rebuildResultTree();
}

void GlobalSearchComponent::rebuildResultTree()
{
    const auto s = mScaleFactor;
    // Detached first, because the assignment below destroys the old root with all its items while
    // the tree would still point at it.
    mResultTree->setRootItem (nullptr);
    mRootItem = makeItem (MyTreeViewItem::rootKind, {}, {}, {}, 0.0);

    if (! mRowsByGroup.empty())
    {
        auto& buttons = mFilterBar->mGroupButtons;
        // Removes buttons of groups that no longer have rows. The erase result is the next valid
        // iterator, so the loop must not advance by itself after an erase.
        for (auto it = buttons.begin(); it != buttons.end();)
        {
            const auto group = mRowsByGroup.find (it->first);
            it = (group == mRowsByGroup.end() || group->second.empty()) ? buttons.erase (it) : std::next (it);
        }

        // If the button that was on has just been erased, no group is on, and "All" has to take
        // over so that one button of the bar is always lit.
        bool anyGroupOn = false;
        for (const auto& [name, button] : buttons)
            anyGroupOn = anyGroupOn || button->getToggleState();
        mFilterBar->mAllButton->setToggleState (! anyGroupOn, juce::dontSendNotification);

        auto& flex = mFilterBar->mFlexBox;
        // Cleared before any layout runs, since the old items may still point at buttons erased
        // above.
        flex.items.clear();
        const auto margin = juce::FlexItem::Margin (static_cast<float> (4 * s));
        flex.items.add (juce::FlexItem (*mFilterBar->mAllButton)
                            .withWidth (static_cast<float> (76 * s))
                            .withHeight (static_cast<float> (mFilterButtonHeight * s))
                            .withMargin (margin)
                            .withFlex (0.0f, 1.0f));

        for (const auto& [groupName, rows] : mRowsByGroup)
        {
            if (rows.empty())
                continue;

            // The label counts the entries under the rows and not the rows themselves: two rows
            // with 4 and 3 children give "(7)".
            std::size_t children = 0;
            for (const auto& row : rows)
                children += row.children.size();
            const auto label = juce::String::fromUTF8 (groupName.data(), static_cast<int> (groupName.size())) + " ("
                               + juce::String (static_cast<juce::int64> (children)) + ")";

            // The lookup inserts a null pointer for a new group, which the next test fills. An
            // existing button is kept and only relabelled, so a chosen filter survives new
            // results.
            auto& button = buttons[groupName];
            if (button == nullptr)
                button = mFilterBar->addFilterButton (label, false);
            else if (button->getButtonText() != label)
            {
                button->setButtonText (label);
                button->repaint();
            }

            const auto font =
                button->getLookAndFeel().getTextButtonFont (*button, static_cast<int> (mFilterButtonHeight * s));
            // Text width rounded up plus 20 units of padding: at scale 1 a label 61.3 wide gives
            // 62 + 20 = 82. The flex values let a button shrink in a narrow bar but not grow.
            const auto width = 20 * s + std::ceil (font.getStringWidthFloat (label));
            flex.items.add (juce::FlexItem (*button)
                                .withWidth (static_cast<float> (width))
                                .withHeight (static_cast<float> (mFilterButtonHeight * s))
                                .withMargin (margin)
                                .withFlex (0.0f, 1.0f));
        }

        // Buttons made in this pass have no bar colours yet, and the direct layout call is needed
        // because the bar's own size may not have changed.
        mFilterBar->setColours (mAccentColour, mBackgroundColour, mHighlightColour, mTextColour, mSecondaryTextColour);
        mFilterBar->resized();
        mFilterBar->setVisible (true);
    }
    else
    {
        mFilterBar->setVisible (false);
    }

    // Stays empty when "All" is on, and an empty filter lets each group through below.
    std::string activeFilter;
    if (! mFilterBar->mAllButton->getToggleState())
        for (const auto& [name, button] : mFilterBar->mGroupButtons)
            if (button->getToggleState())
            {
                activeFilter = name;
                break;
            }

    // Expansion is looked up by identifier string because each rebuild makes new items, so a
    // pointer would not outlast it.
    const auto expanded = [this] (const juce::TreeViewItem& item)
    {
        const auto found = mExpandedItems.find (item.getItemIdentifierString().toStdString());
        return found != mExpandedItems.end() && found->second;
    };
    const auto showMore = [this] (std::size_t hidden)
    { return makeItem (MyTreeViewItem::showMoreKind, "Show " + std::to_string (hidden) + " more", {}, {}, -1.0); };

    for (const auto& [groupName, rows] : mRowsByGroup)
    {
        if ((! activeFilter.empty() && groupName != activeFilter) || rows.empty())
            continue;

        auto* group =
            mRootItem->addSorted (makeItem (MyTreeViewItem::groupKind, groupName, {}, {}, mScoreByGroup[groupName]));

        for (std::size_t i = 0; i < rows.size(); ++i)
        {
            const auto& row = rows[i];
            // Raises the group to the best score among the rows visited: a group stored with 0 and
            // rows of 120 and 100 ends at 120.
            group->mScore = std::max (group->mScore, row.score);

            // A group not expanded shows two rows and one line for the rest: with 5 rows that line
            // reads "Show 3 more". Exactly two rows never reach this test, so no line for zero is
            // made.
            if (i >= 2 && ! expanded (*group))
            {
                group->addSorted (showMore (rows.size() - 2));
                break;
            }

            auto* rowItem = group->addSorted (
                makeItem (MyTreeViewItem::rowKind, row.title, row.secondaryText, row.action, row.score));

            for (std::size_t j = 0; j < row.children.size(); ++j)
            {
                // The same limit of two one level down, keyed by the row's own identifier, so each
                // row expands apart from its group.
                if (j >= 2 && ! expanded (*rowItem))
                {
                    rowItem->addSorted (showMore (row.children.size() - 2));
                    break;
                }

                const auto& child = row.children[j];
                rowItem->addSorted (
                    makeItem (MyTreeViewItem::entryKind, child.title, child.secondaryText, child.action, child.score));
            }
        }
    }

    // Attached only once the tree is complete, so the view does not have to follow each insertion.
    mResultTree->setRootItem (mRootItem.get());
    // Must come before the size change, because resized lays out the drop-down and its children
    // only while it is visible.
    mDropDown->setVisible (true);
    mSearchField->getProperties().set ("MenuIsOpen", "true");

    // With the default sizes this is 30 + 6 + 400 + 47 = 483 units with the filter bar and 436
    // without it.
    setDesignSize (mDesignWidth,
                   mCollapsedHeight + mDropDownGap + mListHeight + (mFilterBar->isVisible() ? mFilterBarHeight : 0));

    mDropDown->repaint();
    mSearchField->repaint();

    // Rebuilds happen on each edit and each arriving group; the test enters the modal state only
    // when this component is not already the foremost modal one.
    if (juce::Component::getCurrentlyModalComponent() != this)
        enterModalState (true, nullptr, false);
}

void GlobalSearchComponent::hideResults()
{
    mDropDown->setVisible (false);
    // Only detached: the items stay alive in mRootItem until the next rebuild, so a call from
    // within an item's own handler does not destroy that item.
    mResultTree->setRootItem (nullptr);
    mExpandedItems.clear();
    // No change message may be sent here: textEditorTextChanged would store a group and open the
    // drop-down again. The clear button is updated by hand for the same reason.
    mSearchField->setText ({}, false);
    mSearchField->updateClearButtonVisibility();
    mRowsByGroup.clear();
    mScoreByGroup.clear();

    // The false argument also finds this component when another modal one lies on top of it.
    if (isCurrentlyModal (false))
        exitModalState (0);

    mSearchField->getProperties().set ("MenuIsOpen", "false");
    mSearchField->repaint();
    // Runs after the drop-down is hidden, so resized places the field alone and the height falls
    // back to 30 units.
    setDesignSize (mDesignWidth, mCollapsedHeight);
}

// The identifier is that of the group or row whose children are hidden, not of the show-more line.
// The rebuild destroys all current items, so a caller running inside one must not use it
// afterwards.
void GlobalSearchComponent::expandHiddenRows (const std::string& itemIdentifier)
{
    auto* viewport = mResultTree->getViewport();
    const auto position = viewport != nullptr ? viewport->getViewPosition() : juce::Point<int>();
    // Held to the end of the method, so it covers the rebuild and both restoring steps.
    const auto suspender = std::make_shared<MyTreeView::MouseListenerSuspender> (*mResultTree);
    const auto openness = mResultTree->getOpennessState (false);

    mExpandedItems[itemIdentifier] = true;
    rebuildResultTree();

    // Openness comes before the scroll position, since opening and closing lines changes the
    // content height the position refers to.
    if (openness != nullptr)
        mResultTree->restoreOpennessState (*openness, false);
    if (viewport != nullptr)
        viewport->setViewPosition (position);
}

//==============================================================================
void GlobalSearchComponent::textEditorReturnKeyPressed (juce::TextEditor&)
{
    // The root is hidden, so row 0 is the first group line. With no results, or with the drop-down
    // closed, there is no such row and the focus stays in the field.
    if (auto* first = mResultTree->getItemOnRow (0))
    {
        mResultTree->grabKeyboardFocus();
        first->setSelected (true, true);
        mResultTree->scrollToKeepItemVisible (first);
    }
}

void GlobalSearchComponent::textEditorEscapeKeyPressed (juce::TextEditor&)
{
    hideResults();
}

void GlobalSearchComponent::textEditorFocusLost (juce::TextEditor&)
{
}

bool GlobalSearchComponent::keyPressed (const juce::KeyPress& key, juce::Component* origin)
{
    // Combinations with Shift, Ctrl, Alt or Command are left to the field, the tree and the host.
    if (key.getModifiers().isAnyModifierKeyDown())
        return false;

    // Returns true so that callers can pass it on as "key used", which keeps the tree from
    // handling the same key.
    const auto backToField = [this]
    {
        mSearchField->grabKeyboardFocus();
        mSearchField->moveCaretToEnd();
        return true;
    };

    if (key.getKeyCode() == juce::KeyPress::downKey && origin == mSearchField.get())
    {
        textEditorReturnKeyPressed (*mSearchField);
        return true;
    }

    if (origin != mResultTree.get())
        return false;

    // Escape in the tree only goes back to the field and leaves the results open; Escape in the
    // field itself closes them.
    if (key.getKeyCode() == juce::KeyPress::escapeKey)
        return backToField();

    if (key.getKeyCode() == juce::KeyPress::upKey)
    {
        if (mResultTree->getRootItem() == nullptr)
            return backToField();

        // Up leaves the tree only from its first row or when nothing is selected. From lower rows
        // the key falls through to false and the tree moves its own selection.
        auto* firstSelected = mResultTree->getSelectedItem (0);
        if (firstSelected == nullptr || firstSelected == mResultTree->getItemOnRow (0))
            return backToField();
    }

    return false;
}

void GlobalSearchComponent::focusOfChildComponentChanged (FocusChangeType cause)
{
    auto* focused = juce::Component::getCurrentlyFocusedComponent();

    // Only a click or Tab puts the caret in the field: the host or the editor focusing it by code while the
    // drop-down is closed does not. Our own moves (Down, Escape, hover over the rows) keep theirs.
    if (cause == focusChangedDirectly && focused == mSearchField.get() && ! mDropDown->isVisible())
    {
        giveAwayKeyboardFocus();
        // Read again because the line above has just moved the focus, and the test below must
        // judge the new state.
        focused = juce::Component::getCurrentlyFocusedComponent();
    }

    // A null focus does not close the results, so they stay when no component of the application
    // has the focus. Focus on this component or any descendant keeps them open too.
    if (focused != nullptr && focused != this && ! isParentOf (focused) && mDropDown->isVisible())
        hideResults();
}

// JUCE calls this on the modal component when input is aimed at something it blocks, such as a
// click elsewhere in the editor.
void GlobalSearchComponent::inputAttemptWhenModal()
{
    hideResults();
}

void GlobalSearchComponent::resized()
{
    // All figures here are unscaled units. For a width of 900 the field starts at 300 and is 300
    // wide, the middle third.
    const auto width = mUnscaledWidth;
    const auto height = mUnscaledHeight;

    setBoundsScaled (*mSearchField, static_cast<int> (mEditorXRatio * static_cast<float> (width)), 0,
                     static_cast<int> (static_cast<float> (width) * mEditorWidthRatio), mCollapsedHeight);

    if (mDropDown->isVisible())
    {
        // With the default sizes the panel starts at 36, so a component height of 483 leaves it
        // 447.
        const auto top = mCollapsedHeight + mDropDownGap;
        setBoundsScaled (*mDropDown, 0, top, width, height - top);
    }

    // The panel's children are laid out while it shows; a closed panel has no size to share.
    const auto dropWidth = mDropDown->mUnscaledWidth;
    const auto dropHeight = mDropDown->mUnscaledHeight;
    if (mDropDown->isVisible() && mFilterBar->isVisible())
        mDropDown->setBoundsScaled (*mFilterBar, 0, 0, dropWidth, mFilterBarHeight);

    if (mDropDown->isVisible() && mResultTree->isVisible())
    {
        // The tree takes over the filter bar's space when that is hidden. In a panel 447 high with
        // the bar shown it starts at 47 and gets 447 - 47 - 10 = 390, the last 10 being kept free
        // for the corners.
        const auto top = mFilterBar->isVisible() ? mFilterBarHeight : 0;
        mDropDown->setBoundsScaled (*mResultTree, mListInset, top, dropWidth - mListInset,
                                    dropHeight - top - mCornerSize);
    }

    // There is no root item until the first rebuild, yet the constructor already leads here.
    if (mRootItem != nullptr)
        mRootItem->treeHasChanged();

    // The tree's indent is in pixels and has to follow the scale by hand: 20 units at scale 1.5
    // become 30.
    mResultTree->setIndentSize (static_cast<int> (mIndentSize * mScaleFactor));
}

void GlobalSearchComponent::paint (juce::Graphics&)
{
}
