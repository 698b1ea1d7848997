#pragma once

#include "GlobalSearchResultRow.h"
#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingMixin.h"

#include <functional>

class VexmoorMainComponent;

/** The global search box; its field is real, its results are a placeholder until the search exists. */
class GlobalSearchComponent final : public AutoScalingMixin<juce::Component>
{
public:
    static constexpr int designWidth = 681;

    explicit GlobalSearchComponent (const juce::String& name);

    /** The two layout proportions: the field's share of the width and the filter bar's. */
    void setLayoutProportions (double field, double filterBar);
    /** Closes the result list: the design size becomes (681, collapsed height). */
    void hideResults();

    void resized() override;
    void paint (juce::Graphics& g) override;

    int collapsedHeight = 30;
    double fieldProportion = 1.0 / 3.0;
    double filterBarProportion = 1.0 / 3.0;
    VexmoorMainComponent* exchangeView = nullptr;
    std::function<void()> showExchange;
    /** The local half of the search, installed by the editor. */
    LocalSearchProvider localSearchProvider;
    juce::TextEditor searchField { "Search" };
};
