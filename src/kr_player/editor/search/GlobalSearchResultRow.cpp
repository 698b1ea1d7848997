#include "GlobalSearchResultRow.h"

GlobalSearchResultRow::GlobalSearchResultRow (std::string titleToUse, std::string secondary,
                                              std::function<void()> actionToRun, int kindOfRow, double rowScore)
    : title (std::move (titleToUse))
    , secondaryText (std::move (secondary))
    , action (std::move (actionToRun))
    , kind (kindOfRow)
    , score (rowScore)
{
}
