#pragma once

#include "ProfileCard.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

class VexmoorMainComponent;
class VexmoorManager;

/**
    The creators of the exchange's search hits, below the search results' sections: "Artists" over a centred row
    of up to six creator cards, or a busy spinner while a search runs. Laid out at the browser's scale. Message
    thread.
*/
class ProfileSearchResultsView final : public juce::Component
{
public:
    static constexpr int maxCards = 6;

    ProfileSearchResultsView (VexmoorMainComponent* main, VexmoorManager& manager);
    ~ProfileSearchResultsView() override;

    /** One card per run of the same creator among the entities, in order, at most six; hides the spinner. */
    void setCards (const std::vector<VexmoorEntity>& entities);

    void resized() override;

    VexmoorMainComponent* mMainComponent;
    VexmoorManager& mManager;
    juce::Label mTitleLabel;
    /** Outside 0..1, so the bar runs its endless animation. */
    double mProgress = 1.1;
    juce::ProgressBar mProgressBar { mProgress };
    std::vector<std::unique_ptr<ProfileCard>> mCards;
    int mRowWidth = 0;
};
