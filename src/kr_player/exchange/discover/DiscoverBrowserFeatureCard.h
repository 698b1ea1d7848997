#pragma once

#include "FeatureCardBase.h"

#include <string>
#include <vector>

class ArtistPackInterface;
class PresetListBrowserInterface;

/**
    One 210 x 298 card of the landing page's "New releases" strip: a picture, the title, the author and the kind
    with the release's age, and its action icons. A trace shows download (and, for a complete signal chain,
    audition) and opens its detail popup; a pack of traces shows download and folder and opens its pack popup;
    an artist expansion shows the folder (its details popup) and opens the pack in the pack browser, or offers
    to reload it when its loading failed. The author opens that user's profile.

    Laid out and painted in design units at the browser's scale. Message thread.
*/
class DiscoverBrowserFeatureCard final : public FeatureCardBase
{
public:
    enum CardKind
    {
        expansion = 0,
        pack = 1,
        trace = 2
    };

    static constexpr int designWidth = 210, designHeight = 298;
    static constexpr int maxTitleBytes = 24;

    DiscoverBrowserFeatureCard (VexmoorMainComponent& main, VexmoorManager& manager,
                                PresetListBrowserInterface& browser, const DiscoverItemEntity& item);
    ~DiscoverBrowserFeatureCard() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** The title as shown: cut to its first 24 bytes (never inside a character) and "..." when longer. */
    static std::string shortenTitle (const std::string& title);

    /** The release's age for a release date "%Y-%m-%dT%H:%M:%S" as seen on the local calendar day of now:
        "Prerelease", "Today", "1 day ago", "n days ago" up to 30, then "30+ days ago" (also for a date that
        does not parse). */
    static juce::String formatReleaseAge (const std::string& releaseDate, juce::Time now);

    /** The kind word and, when the item shows its date, " ‧ " and the release's age. */
    static juce::String formatSubtitle (const juce::String& kindWord, const DiscoverItemEntity& item, juce::Time now);

    /** The folder icon's and the card's action on the expansion, by its load state. */
    void openExpansion();

    /** Lets the mouse listeners reach the card. */
    struct FeatureCardMouseListener final : juce::MouseListener
    {
        explicit FeatureCardMouseListener (DiscoverBrowserFeatureCard& owner)
            : card (owner)
        {
        }

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        DiscoverBrowserFeatureCard& card;
        bool mMouseOver = false;
        bool mMouseDown = false;
    };

    struct LabelMouseListener final : juce::MouseListener
    {
        explicit LabelMouseListener (DiscoverBrowserFeatureCard& owner)
            : card (owner)
        {
        }

        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;

        DiscoverBrowserFeatureCard& card;
    };

    std::vector<std::shared_ptr<Sorvik::juce_ext::ExchangeWidget>> mWidgets;
    CardKind mKind = trace;
    PresetListBrowserInterface& mBrowser;
    FeatureCardMouseListener mCardListener { *this };
    LabelMouseListener mLabelListener { *this };
    juce::Label mTitleLabel;
    juce::Label mAuthorLabel;
    juce::Label mSubtitleLabel;

private:
    void initializeExpansionWidgets();
    void initializeExchangeWidgets();
    /** The expansion the card's title names, or null. */
    ArtistPackInterface* findExpansion() const;
    /** The user whose profile the author opens. */
    std::string authorName() const;
    /** The design rectangle at the browser's scale: left and top floored, right and bottom ceiled. */
    juce::Rectangle<int> scaled (float x, float y, float w, float h) const;
    float scale() const;
};
