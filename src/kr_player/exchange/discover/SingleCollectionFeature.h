#pragma once

#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingMixin.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace Sorvik::juce_ext
{
class VexmoorDiscoverBrowserButtonLookAndFeel;
}
class VexmoorMainComponent;

/**
    One titled block of entries (item rows, user entries or pack tiles) on a grid of rows x columns cells of
    440 x 94 design units, one line every 98, below a title line of 37; "Show all" and "Open in browser" when
    their actions are given, a text for an empty block and a busy spinner its owner may show. Entries beyond the
    grid's capacity are kept but hidden. Laid out at the browser's scale. Message thread.
*/
class SingleCollectionFeature final : public AutoScalingMixin<juce::Component>
{
public:
    static constexpr int cellWidth = 440;
    static constexpr int cellHeight = 94;
    static constexpr int linePitch = 98;
    static constexpr int titleHeight = 37;

    /** The owner's row index and whether the row is filled from a request. */
    using CollectionId = std::pair<int, int>;

    SingleCollectionFeature (VexmoorMainComponent& main, const std::string& title, int rows, int columns,
                             std::vector<std::unique_ptr<juce::Component>> entries, CollectionId collectionId,
                             std::function<void()> onShowAll, std::function<void()> onOpenInBrowser,
                             const std::string& emptyText);
    ~SingleCollectionFeature() override;

    /** Replaces the entries wholesale, hides the spinner and lays out again. */
    void setItems (std::vector<std::unique_ptr<juce::Component>>&& entries);
    /** Entries inside the capacity show, the empty text shows only without entries, "Show all" only with. */
    void updateVisibility();

    void resized() override;

    VexmoorMainComponent& mMain;
    std::shared_ptr<Sorvik::juce_ext::VexmoorDiscoverBrowserButtonLookAndFeel> mButtonLookAndFeel;
    juce::Label mTitleLabel;
    juce::Label mEmptyLabel;
    std::vector<std::unique_ptr<juce::Component>> mEntries;
    std::unique_ptr<juce::TextButton> mShowAllButton;
    std::unique_ptr<juce::TextButton> mOpenInBrowserButton;
    /** Outside 0..1, so the bar runs its endless animation. */
    double mProgress = 1.1;
    juce::ProgressBar mSpinner { mProgress };
    int mRows;
    int mColumns;
    int mCapacity;
    int mDesignWidth;
    int mDesignHeight = titleHeight + cellHeight;
    CollectionId mCollectionId;
};
