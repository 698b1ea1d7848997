/*
 * Refills the filter lists from table cells while keeping what was selected. A refresh runs in
 * order: beginValueRefresh sets the selections aside and empties the lists, addCellValues adds the
 * values of one cell at a time, and endValueRefresh restores the selections. Pass the same options
 * to all three, because each works out again which lists to skip.
 */
#include "BrowserFilterComponent.h"

BrowserFilterComponent::BrowserFilterComponent (const std::vector<std::pair<int, juce::String>>& columnsToUse,
                                                BrowserFilterListComponent::Listener*,
                                                BrowserFilterComponentSettings* settingsToUse,
                                                std::unordered_map<int, BrowserFilterColumnSettings>* layouts)
    : columns (columnsToUse)
    , settings (settingsToUse)
    , instanceLayouts (layouts)
{
    setSize (0, 206);
}

BrowserFilterComponent::~BrowserFilterComponent() = default;

void BrowserFilterComponent::paint (juce::Graphics&)
{
}

bool BrowserFilterComponent::hasSelection() const
{
    for (const auto* list : lists)
        if (! list->selectedValues.isEmpty())
            return true;

    return false;
}

void BrowserFilterComponent::clearSelections()
{
    for (auto* list : lists)
        list->clearSelection();
}

bool BrowserFilterComponent::isLeftAlone (const BrowserFilterListComponent& list, RefreshOptions options) const
{
    // The last clicked list keeps its values and selection through a refresh, unless the options
    // ask otherwise or it has no selected row.
    return list.isLastClicked && ! options.refreshLastClicked && list.listBox.getNumSelectedRows() > 0;
}

void BrowserFilterComponent::beginValueRefresh (RefreshOptions options)
{
    for (auto* list : lists)
    {
        if (isLeftAlone (*list, options))
            continue;

        list->keptValues.clear();

        // Copied before clearValues, so the selection outlasts the emptying of the list.
        if (! options.dropSelections)
            list->keptValues = list->selectedValues;

        list->clearValues();
        list->listBox.updateContent();
    }
}

void BrowserFilterComponent::addCellValues (int columnId, const juce::String& cellText, RefreshOptions options)
{
    BrowserFilterListComponent* list = nullptr;

    for (auto* candidate : lists)
        if (candidate->columnId == columnId)
        {
            list = candidate;
            break;
        }

    if (list == nullptr || isLeftAlone (*list, options))
        return;

    // A cell can hold several values: "Warm, , Bright" adds "Warm" and "Bright" and skips the
    // empty part.
    for (auto part : juce::StringArray::fromTokens (cellText, ",", {}))
    {
        part = part.trim();

        if (part.isEmpty())
            continue;

        auto noValue = false;

        // Texts that stand for no value are matched without regard to case and never become a
        // filter entry.
        for (const auto& text : list->noValueTexts)
            noValue = noValue || part.equalsIgnoreCase (text);

        if (! noValue)
            list->insertValue (part);
    }
}

void BrowserFilterComponent::endValueRefresh (RefreshOptions options)
{
    for (auto* list : lists)
    {
        if (isLeftAlone (*list, options))
            continue;

        if (options.dropSelections)
        {
            list->listBox.updateContent();
            continue;
        }

        // Kept values go back in even if no cell supplied them, so a selected value does not
        // vanish from its list.
        for (const auto& kept : list->keptValues)
            list->insertValue (kept);

        list->listBox.updateContent();

        if (list->keptValues.isEmpty())
            continue;

        // Rows are looked up again by text, since the refilled list may have a different order.
        // The list box must already know its new row count, hence updateContent first.
        juce::SparseSet<int> rows;
        const auto& values = list->getValues();

        for (int r = 0; r < static_cast<int> (values.size()); ++r)
            for (const auto& kept : list->keptValues)
                if (values[(std::size_t) r].equalsIgnoreCase (kept))
                    rows.addRange ({ r, r + 1 });

        list->listBox.setSelectedRows (rows, juce::sendNotification);
    }
}
