/*
 * Builds the scrolling list of users and scales it with its width. The constructor makes one row
 * per user, attaches the row's children and click listener, and places it in a content component
 * that the viewport scrolls. The rows belong to mEntries, while the content component and the
 * viewport merely refer to what they show.
 */
#include "UserProfilesList.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

UserProfilesList::UserProfilesList (const juce::String& title, const juce::Array<VexmoorUserInfo>& users,
                                    VexmoorMainComponent& main, VexmoorManager& manager)
    : mTitleLabel (title, title)
    , mCloseButton (std::make_unique<Sorvik::juce_ext::CloseButtonX> ("Close User Profiles List"))
{
    for (const auto& user : users)
    {
        auto entry = std::make_unique<UserProfileListItem> (user, main, manager);
        entry->addAndMakeVisible (entry->mNameLabel);
        entry->addAndMakeVisible (entry->mFollowButton);
        if (entry->mBadge != nullptr)
            entry->addAndMakeVisible (*entry->mBadge);
        // True extends the listener to the row's children, so a click on the name counts as well.
        entry->addMouseListener (&entry->mMouseListener, true);
        mContent.addAndMakeVisible (*entry);
        // The vector holds pointers, so its growth leaves each row at its address, which the
        // content component and the row's own listener rely on.
        mEntries.push_back (std::move (entry));
    }

    mCloseButton->onClick = [this]
    {
        // The parent is the alert window that hosts the list; ending its modal state closes it.
        // Without a parent the click does nothing.
        if (auto* window = getParentComponent())
            window->exitModalState (0);
    };

    mTitleLabel.setJustificationType (juce::Justification::centred);
    // False leaves ownership here: the content is a member and must not be deleted by the
    // viewport.
    mViewport.setViewedComponent (&mContent, false);
    addAndMakeVisible (mTitleLabel);
    addAndMakeVisible (*mCloseButton);
    addAndMakeVisible (mViewport);
    // Comes last because it triggers resized(), which needs the rows and children in place.
    setSize (designWidth, designHeight);
}

UserProfilesList::~UserProfilesList()
{
    mViewport.setViewedComponent (nullptr, false);
}

void UserProfilesList::resized()
{
    const auto b = (double) getWidth() / designWidth;
    const auto d = (int) (23 * b);
    const auto width = getWidth();
    const auto height = getHeight();

    // Each part takes at most what the earlier ones left, so no size goes negative in a tiny
    // window. At 384 x 456 the header and gap take 23 each and the bottom 30, leaving 380 for the
    // viewport.
    const auto header = juce::jmin (height, d);
    const auto closeWidth = juce::jmin (width, d);
    const auto titleX = juce::jmin (width - closeWidth, d);
    mTitleLabel.setBounds (titleX, 0, width - closeWidth - titleX, header);
    mCloseButton->setBounds (width - closeWidth, 0, closeWidth, header);

    const auto gap = juce::jmin (height - header, d);
    const auto bottom = juce::jmin (height - header - gap, (int) (30 * b));
    mViewport.setBounds (0, header + gap, width, height - header - gap - bottom);

    const auto count = (int) mEntries.size();
    // Rows repeat every 70 units and the last has no gap after it: six rows at b = 1 need 410.
    // Zero rows are handled apart, as the formula would give -10. The width is then 376, the row's
    // own design width.
    mContent.setSize ((int) (mViewport.getWidth() - 8 * b), count == 0 ? 0 : (int) (count * 70 * b - 10 * b));
    for (int i = 0; i < count; ++i)
        mEntries[(size_t) i]->setBounds (0, (int) (i * 70 * b), mContent.getWidth(), (int) (60 * b));

    mTitleLabel.setFont (
        juce::Font (Sorvik::juce_ext::FontsLookAndFeel::getBoldTypeface()).withHeight ((float) (23 * b)));
}
