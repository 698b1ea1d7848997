#pragma once

#include "BrowserFilterListComponent.h"
#include "settings/subsettings/BrowserFilterComponentSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <unordered_map>
#include <utility>
#include <vector>

/**
    A browser's filter pane: one filter list per filterable column, side by side. The browser feeds the
    lists through the value refresh (begin, add for every row and column, end) and reads each list's
    selection when it filters. Message thread.
*/
class BrowserFilterComponent final : public juce::Component
{
public:
    /** The two flags of a value refresh: refill the last-clicked list too, and drop every selection. */
    struct RefreshOptions
    {
        bool refreshLastClicked = false;
        bool dropSelections = false;
    };

    BrowserFilterComponent (const std::vector<std::pair<int, juce::String>>& columns,
                            BrowserFilterListComponent::Listener* listener, BrowserFilterComponentSettings* settings,
                            std::unordered_map<int, BrowserFilterColumnSettings>* instanceLayouts);
    ~BrowserFilterComponent() override;

    void beginValueRefresh (RefreshOptions options);
    void addCellValues (int columnId, const juce::String& cellText, RefreshOptions options);
    void endValueRefresh (RefreshOptions options);

    /** Some list has a selected value. */
    bool hasSelection() const;
    /** Empties every list's selection and deselects its rows. */
    void clearSelections();

    void paint (juce::Graphics&) override;

    const std::vector<std::pair<int, juce::String>> columns;
    juce::OwnedArray<BrowserFilterListComponent> lists;

private:
    bool isLeftAlone (const BrowserFilterListComponent& list, RefreshOptions options) const;

    BrowserFilterComponentSettings* settings;
    std::unordered_map<int, BrowserFilterColumnSettings>* instanceLayouts;
};
