/*
 * Shows one discover item as a card and sends a click to the view that suits its kind. The
 * constructor settles mKind once from the item, and the widgets, the subtitle's word and the click
 * action follow from it. Hover and press state lives in mCardListener, is also set by the author
 * label's listener, and is read by paint. Expansions are looked up by title each time they are
 * needed, so every use has to cope with a null result. Positions are design units, turned into
 * pixels by the current scale in resized and paint.
 */
#include "DiscoverBrowserFeatureCard.h"

#include "FeatureCardTraceDetailsView.h"
#include "FeatureCardTracePackDetailsView.h"
#include "editor/browsers/PresetListBrowserInterface.h"
#include "exchange/ExchangeAlerts.h"
#include "exchange/MainComponentAccess.h"
#include "exchange/VexmoorManager.h"
#include "exchange/packs/ArtistPackDetailsView.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"
#include "presets/ArtistPackInterface.h"

#include <cmath>
#include <cstdio>

namespace
{
using Sorvik::juce_ext::CustomImageCache;
using Sorvik::juce_ext::ExchangeWidget;
using Sorvik::juce_ext::FontsLookAndFeel;

constexpr juce::uint32 cardColour = 0xff1a1a1a;
constexpr juce::uint32 pictureGround = 0xff222222;
constexpr juce::uint32 separatorColour = 0xff292929;
constexpr juce::uint32 authorHoverColour = 0xff00e000;
constexpr juce::uint32 authorLeftColour = 0xffb0b0b0;
// pictureX serves as both the left and the top inset of the picture.
constexpr float pictureX = 7.0f, pictureSide = 194.25f;
// A share of the picture's side: about 6.79 units for 194.25.
constexpr float pictureCornerFraction = 0.034941763f;
constexpr float cornerUnits = 8.0f;

/** Days since 1970-01-01 of a civil date (proleptic Gregorian). */
long daysFromCivil (int y, int m, int d)
{
    // Years are counted from March, which puts the leap day last; January and February belong to
    // the year before.
    y -= m <= 2 ? 1 : 0;
    // An era is 400 years, or 146097 days. The - 399 makes the division round down for negative
    // years.
    const long era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = (unsigned) (y - era * 400);
    // Day of the year with 1 March as 0; 1 January is 306.
    const auto doy = (unsigned) ((153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1);
    const auto doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // 719468 moves the origin from 1 March of year 0 to 1970-01-01. For that date era 4 gives
    // 584388 and doe is 135080, so the result is 0.
    return era * 146097 + (long) doe - 719468;
}
} // namespace

DiscoverBrowserFeatureCard::DiscoverBrowserFeatureCard (VexmoorMainComponent& main, VexmoorManager& manager,
                                                        PresetListBrowserInterface& browser,
                                                        const DiscoverItemEntity& item)
    : FeatureCardBase (main, manager, item)
    , mBrowser (browser)
{
    setSize (designWidth, designHeight);
    // With false the listener hears only events on the card itself, so pressing a button on it
    // does not also open the card.
    addMouseListener (&mCardListener, false);
    mAuthorLabel.addMouseListener (&mLabelListener, false);

    mTitleLabel.setText (juce::String::fromUTF8 (shortenTitle (item.mTitle).c_str()), juce::dontSendNotification);

    juce::String kindWord = "Trace";
    if (item.mItemType == DiscoverItemType::DownloadablePack)
    {
        mKind = expansion;
        kindWord = "Expansion";
        initializeExpansionWidgets();
    }
    else
    {
        const auto* exchangeItem = getExchangeItem();
        // A pack needs both the Preset type and a folder as its exchange item. Everything else
        // that is not an expansion counts as a trace, including an item without an exchange item.
        const auto isPack = item.mItemType == DiscoverItemType::Preset && exchangeItem != nullptr
                            && exchangeItem->mEntityType == ItemDownloads::folderItemType;
        mKind = isPack ? pack : trace;
        kindWord = isPack ? "Pack" : "Trace";
        initializeExchangeWidgets();
    }

    resized();

    mAuthorLabel.setText (juce::String::fromUTF8 (authorName().c_str()), juce::dontSendNotification);
    mSubtitleLabel.setText (formatSubtitle (kindWord, item, juce::Time::getCurrentTime()), juce::dontSendNotification);

    mTitleLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    mAuthorLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    mSubtitleLabel.setColour (juce::Label::textColourId, juce::Colours::white.withAlpha ((juce::uint8) 0x80));
    setUserImage (item.mImage, item.mImageUrl);

    // Clicks on the title and subtitle are the card's; the author opens a profile.
    mTitleLabel.setInterceptsMouseClicks (false, false);
    mSubtitleLabel.setInterceptsMouseClicks (false, false);
    mAuthorLabel.setInterceptsMouseClicks (true, false);
    for (auto* label : { &mTitleLabel, &mAuthorLabel, &mSubtitleLabel })
        addAndMakeVisible (*label);

    // The author label's width is measured from its text, which was not yet set at the earlier
    // calls.
    resized();
}

DiscoverBrowserFeatureCard::~DiscoverBrowserFeatureCard()
{
    // The listeners are members of this class and are destroyed before the Component base, so they
    // are unregistered while they still exist.
    mAuthorLabel.removeMouseListener (&mLabelListener);
    removeMouseListener (&mCardListener);
}

void DiscoverBrowserFeatureCard::initializeExpansionWidgets()
{
    mFolderWidget = std::make_shared<ExchangeWidget> (CustomImageCache::getImage ("VX_Folder_Icon_Filmstrip.png"),
                                                      false, false, juce::String());
    addAndMakeVisible (*mFolderWidget);
    mBookmarkWidget->setVisible (false);
    mDownloadWidget->setVisible (false);
    // Looks the pack up at the click instead of keeping a pointer; if it is no longer found the
    // click does nothing.
    mFolderWidget->onClick = [this]
    {
        if (auto* expansionPack = findExpansion())
            showArtistPackDetails (this, mMainComponent, mManager, mBrowser, *expansionPack);
    };
    mFolderWidget->setClickingTogglesState (false);
    // The order in mWidgets decides the place: the first entry gets the right-hand slot, the
    // second the one to its left.
    mWidgets = { mFolderWidget };
}

void DiscoverBrowserFeatureCard::initializeExchangeWidgets()
{
    mFolderWidget = std::make_shared<ExchangeWidget> (CustomImageCache::getImage ("VX_Folder_Icon_Filmstrip.png"),
                                                      false, false, "Folder");
    addAndMakeVisible (*mFolderWidget);
    addAndMakeVisible (*mBookmarkWidget);
    mBookmarkWidget->setVisible (false);
    // Made for both kinds but shown only on a pack. On a trace it stays out of mWidgets, so
    // resized gives it no place.
    mFolderWidget->setVisible (mKind == pack);
    mWidgets = { mDownloadWidget };

    const auto* exchangeItem = getExchangeItem();
    if (mKind == trace)
    {
        // The second slot of a trace is filled only when the plugin interface exists and can
        // audition this entity type.
        if (exchangeItem != nullptr && mManager.mPluginInterface != nullptr
            && mManager.mPluginInterface->isAuditionable (exchangeItem->mEntityType))
        {
            mAuditionWidget->setVisible (true);
            mWidgets.push_back (mAuditionWidget);
        }
    }
    else
    {
        mFolderWidget->onClick = [this] { showTracePackDetails (this, mMainComponent, mItem, mManager); };
        mFolderWidget->setClickingTogglesState (false);
        mWidgets.push_back (mFolderWidget);
    }
}

ArtistPackInterface* DiscoverBrowserFeatureCard::findExpansion() const
{
    // Matches on the full title of the item, not on the shortened text in the label.
    return MainComponentAccess::findArtistPack (mMainComponent, mItem.mTitle);
}

std::string DiscoverBrowserFeatureCard::authorName() const
{
    // An exchange item's user name comes first, then the artist of the matching expansion. With
    // neither the name is empty.
    if (const auto* exchangeItem = getExchangeItem())
        return exchangeItem->mUserName;

    if (const auto* expansionPack = findExpansion())
        return expansionPack->getArtistName();

    return {};
}

std::string DiscoverBrowserFeatureCard::shortenTitle (const std::string& title)
{
    // The limit counts bytes, so a title with accented letters is cut after fewer characters. The
    // dots come on top of the limit.
    if (title.size() <= (std::size_t) maxTitleBytes)
        return title;

    // Never inside a character: continuation bytes of UTF-8 are 10xxxxxx.
    auto cut = (std::size_t) maxTitleBytes;
    // title[cut] is the first byte to be dropped. If it is the second byte of a two-byte letter,
    // cut moves back one and the whole letter goes.
    while (cut > 0 && (static_cast<unsigned char> (title[cut]) & 0xc0) == 0x80)
        --cut;

    return title.substr (0, cut) + "...";
}

juce::String DiscoverBrowserFeatureCard::formatReleaseAge (const std::string& releaseDate, juce::Time now)
{
    int y = 0, mo = 0, d = 0, h = 0, mi = 0, sec = 0;
    char tail = 0;
    // The last %c catches anything after the seconds: "2024-03-01T10:00:00" fills six fields and
    // passes, while one more character makes seven and fails.
    const auto fields =
        std::sscanf (releaseDate.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c", &y, &mo, &d, &h, &mi, &sec, &tail);
    const auto parsed = fields == 6 && mo >= 1 && mo <= 12 && d >= 1 && d <= 31 && h >= 0 && h <= 23 && mi >= 0
                        && mi <= 59 && sec >= 0 && sec <= 60;

    // A date that does not parse counts as one long past.
    if (! parsed)
        return "30+ days ago";

    // Counts calendar days, not spans of 24 hours: something released late yesterday is already "1
    // day ago" just after midnight. getMonth starts at 0, hence the + 1. From 2024-02-28 to
    // 2024-03-01 is 2 days.
    const auto days = daysFromCivil (now.getYear(), now.getMonth() + 1, now.getDayOfMonth()) - daysFromCivil (y, mo, d);

    if (days < 0)
        return "Prerelease";
    if (days == 0)
        return "Today";
    if (days == 1)
        return "1 day ago";
    // Day 30 still gets its number; from day 31 on the text is "30+ days ago".
    if (days <= 30)
        return juce::String (days) + " days ago";
    return "30+ days ago";
}

juce::String DiscoverBrowserFeatureCard::formatSubtitle (const juce::String& kindWord, const DiscoverItemEntity& item,
                                                         juce::Time now)
{
    if (! item.mShowReleaseDate)
        return kindWord;

    return kindWord + juce::String::fromUTF8 (" \xe2\x80\xa7 ") + formatReleaseAge (item.mReleaseDate, now);
}

float DiscoverBrowserFeatureCard::scale() const
{
    return (float) MainComponentAccess::scaleOf (mMainComponent);
}

juce::Rectangle<int> DiscoverBrowserFeatureCard::scaled (float x, float y, float w, float h) const
{
    // Edges round outwards. The widget at 175, 264 with side 29 at a scale of 0.5 spans 87 to 102
    // and 132 to 147, so it is 15 pixels square.
    const auto s = scale();
    const auto left = (int) std::floor (x * s), top = (int) std::floor (y * s);
    return { left, top, (int) std::ceil ((x + w) * s) - left, (int) std::ceil ((y + h) * s) - top };
}

void DiscoverBrowserFeatureCard::resized()
{
    const auto s = scale();

    mTitleLabel.setFont (FontsLookAndFeel::getBoldFont().withHeight (17.0f * s));
    mTitleLabel.setBounds (scaled (8, 212, 210, 17));

    // The author's hover and click area covers its name only.
    const auto authorFont = FontsLookAndFeel::getRegularFont().withHeight (13.5f);
    // Measured with the unscaled font because scaled applies the factor afterwards; the scaled
    // font would count it twice. A name 60.7 wide gives 60 + 18 = 78 units.
    const auto authorWidth = (int) authorFont.getStringWidthFloat (mAuthorLabel.getText()) + 18;
    mAuthorLabel.setFont (FontsLookAndFeel::getRegularFont().withHeight (13.5f * s));
    mAuthorLabel.setBounds (scaled (8, 234, (float) authorWidth, 14));

    mSubtitleLabel.setFont (FontsLookAndFeel::getRegularFont().withHeight (13.5f * s));
    mSubtitleLabel.setBounds (scaled (8, 271, 210, 14));

    const float widgetX[] = { 175.0f, 143.0f };
    // The bound of 2 matches widgetX; a third widget would keep its old bounds.
    for (std::size_t i = 0; i < mWidgets.size() && i < 2; ++i)
        if (mWidgets[i] != nullptr)
            mWidgets[i]->setBounds (scaled (widgetX[i], 264, 29, 29));
}

void DiscoverBrowserFeatureCard::paint (juce::Graphics& g)
{
    const auto s = scale();
    // The true includes child components, so the card stays lit while the pointer is over one of
    // its buttons.
    const auto hovered = mCardListener.mMouseOver || isMouseOverOrDragging (true);

    const auto card = scaled (0, 0, designWidth, designHeight).toFloat();
    g.setColour (hovered ? juce::Colour (cardColour).brighter (0.02f) : juce::Colour (cardColour));
    g.fillRoundedRectangle (card, cornerUnits * s);

    juce::Rectangle<float> square (pictureX * s, pictureX * s, pictureSide * s, pictureSide * s);
    // mSettled is tested first, so mPicture is not read before it is set. Until then, or with an
    // invalid image, the default icon is drawn.
    auto* picture = mSettled.load() && mPicture != nullptr && mPicture->getImage().isValid() ? mPicture.get() : nullptr;
    auto place = square;
    // Fits the picture inside the square with its proportions kept: 400 x 200 becomes 194.25 x
    // 97.125 at scale 1. The rounded clip then follows the picture's own edges, not the square's.
    if (picture != nullptr)
        place = juce::RectanglePlacement (juce::RectanglePlacement::centred)
                    .appliedTo (picture->getImage().getBounds().toFloat(), square);

    {
        // Ends the rounded clip with this block; the separator and the press shade lie outside it.
        const juce::Graphics::ScopedSaveState state (g);
        juce::Path clip;
        clip.addRoundedRectangle (place, pictureCornerFraction * pictureSide * s);
        g.reduceClipRegion (clip);
        g.fillAll (juce::Colour (pictureGround));

        if (picture != nullptr)
            picture->drawAt (g, place.getSmallestIntegerContainer());
        else if (auto* icon = CustomImageCache::getDrawable (defaultIconName))
            icon->drawWithin (g, square, juce::RectanglePlacement::centred, 1.0f);
    }

    const auto w = (float) getWidth(), h = (float) getHeight();
    g.setColour (juce::Colour (separatorColour));
    // The top is cut to a whole pixel and the height is one pixel at any scale, which keeps the
    // line sharp. A height of 300 puts it at 259.
    g.fillRect (juce::Rectangle<float> (0.045f * w, (float) (int) (0.865f * h), (0.95f - 0.045f) * w, 1.0f));

    // Painted last so that it darkens the picture and separator too.
    if (mCardListener.mMouseOver && mCardListener.mMouseDown)
    {
        g.setColour (juce::Colours::black.withAlpha ((juce::uint8) 0x39));
        g.fillRoundedRectangle (getLocalBounds().toFloat(), cornerUnits * s);
    }
}

void DiscoverBrowserFeatureCard::openExpansion()
{
    auto* expansionPack = findExpansion();
    if (expansionPack == nullptr)
        return;

    const auto name = expansionPack->getName();
    const auto state = expansionPack->getState();

    if (state == ArtistPackInterface::stateLoaded && expansionPack->getNumPresets() >= 1)
    {
        // The pack browser ends up on the pack with the exchange browser closed.
        MainComponentAccess::hide (mMainComponent);
        mBrowser.showPackBrowserForPack (name);
        MainComponentAccess::runExit (mMainComponent);
        mBrowser.showPackBrowserForPack (name);
        return;
    }

    // Any other state, and a loaded pack without presets, makes the click do nothing.
    if (state != ArtistPackInterface::stateFailed)
        return;

    // The answer arrives through a callback, by which time the card may have been deleted; the
    // safe pointer is then null.
    juce::Component::SafePointer<DiscoverBrowserFeatureCard> card (this);
    ExchangeAlerts::askQuestion (
        *this, "Warning",
        "An error has occurred when trying to load the selected Expansion Pack.\nDo you want to try to reload it?",
        "Yes", "No",
        [card] (int answer)
        {
            auto* live = card.getComponent();
            if (answer != 1 || live == nullptr)
                return;

            // The pack is looked up again because the list may have changed while the question was
            // open.
            if (auto* again = live->findExpansion())
            {
                again->reload();
                const auto packName = again->getName();
                // Taken before runExit so that the card is not used after it.
                auto& browser = live->mBrowser;
                MainComponentAccess::runExit (live->mMainComponent);
                browser.showPackBrowserForPack (packName);
            }
        });
}

//==============================================================================
void DiscoverBrowserFeatureCard::FeatureCardMouseListener::mouseEnter (const juce::MouseEvent&)
{
    mMouseOver = true;
    card.repaint();
}

void DiscoverBrowserFeatureCard::FeatureCardMouseListener::mouseExit (const juce::MouseEvent&)
{
    mMouseOver = false;
    card.repaint();
}

void DiscoverBrowserFeatureCard::FeatureCardMouseListener::mouseDown (const juce::MouseEvent&)
{
    mMouseDown = true;
    card.repaint();
}

void DiscoverBrowserFeatureCard::FeatureCardMouseListener::mouseUp (const juce::MouseEvent&)
{
    // The press is cleared and a repaint requested before acting, since the action may leave the
    // exchange browser.
    mMouseDown = false;
    card.repaint();

    switch (card.mKind)
    {
        case trace:
            showTraceDetails (&card, card.mMainComponent, card.mItem, card.mManager);
            break;
        case pack:
            showTracePackDetails (&card, card.mMainComponent, card.mItem, card.mManager);
            break;
        case expansion:
            card.openExpansion();
            break;
    }
}

void DiscoverBrowserFeatureCard::LabelMouseListener::mouseEnter (const juce::MouseEvent&)
{
    card.mAuthorLabel.setColour (juce::Label::textColourId, juce::Colour (authorHoverColour));
    // Moving from the card onto its author label sends the card a mouseExit; setting the flag
    // again keeps the hover look.
    card.mCardListener.mMouseOver = true;
    card.repaint();
}

void DiscoverBrowserFeatureCard::LabelMouseListener::mouseExit (const juce::MouseEvent&)
{
    card.mAuthorLabel.setColour (juce::Label::textColourId, juce::Colour (authorLeftColour));
}

void DiscoverBrowserFeatureCard::LabelMouseListener::mouseUp (const juce::MouseEvent&)
{
    // The card's listener does not hear clicks on the label, so this opens the profile alone.
    MainComponentAccess::showUserProfile (card.mMainComponent, card.authorName());
}
