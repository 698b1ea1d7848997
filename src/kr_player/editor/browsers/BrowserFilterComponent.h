#pragma once

#include "BrowserFilterListComponent.h"
#include "settings/subsettings/BrowserFilterComponentSettings.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <unordered_map>
#include <utility>
#include <vector>

/**
    A browser's filter pane: one filter list per filterable column, side by side, arranged like a table
    header: a header dragged moves its column (leaving the band above or below the pane puts it back), the
    right edge of a header dragged or double-clicked sets or fits the width, and the header menu shows or
    hides columns, fits them, restores the factory layout or saves the layout as the user's default.

    The layout comes from the per-instance map when it knows the first column, else from the saved default,
    else the factory; the pane leaves its layout in the per-instance map when it goes. The browser feeds the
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

    static constexpr int paneHeight = 206;
    static constexpr int factoryWidth = 200;
    /** How near a header's right edge a press or double click counts as on it. */
    static constexpr int edgeZone = 5;
    /** How far above or below the pane a dragged column may go before it is put back. */
    static constexpr int dragBand = 50;

    /** The picture of the dragged column that follows the mouse. */
    class DragOverlayComp final : public juce::Component
    {
    public:
        explicit DragOverlayComp (juce::Image snapshot);
        ~DragOverlayComp() override;

        void paint (juce::Graphics& g) override;

        juce::Image image;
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

    /** Clamps the width of the visible list with that id and lays out when it changed. */
    void setColumnWidth (int columnId, int width);
    void resizeColumnToFit (int columnId);
    /** Moves the list with that id to newIndex (outside the lists: the last place). */
    void moveColumn (int columnId, int newIndex);
    /** The id of the list the event's component lies in, 0 for none. */
    int getListIdForEvent (const juce::MouseEvent& event) const;
    BrowserFilterListComponent* findVisibleList (int columnId) const;
    BrowserFilterListComponent* findList (int columnId) const;

    /** The header menu as a press on a header shows it. */
    juce::PopupMenu createHeaderMenu() const;
    /** What a chosen menu item does; 0 (dismissed) does nothing. */
    void handleMenuResult (int result);

    void mouseMove (const juce::MouseEvent& event) override;
    void mouseEnter (const juce::MouseEvent& event) override;
    void mouseDown (const juce::MouseEvent& event) override;
    void mouseDrag (const juce::MouseEvent& event) override;
    void mouseUp (const juce::MouseEvent& event) override;
    void mouseDoubleClick (const juce::MouseEvent& event) override;
    void paint (juce::Graphics&) override;
    void resized() override;

    const std::vector<std::pair<int, juce::String>> columns;
    juce::OwnedArray<BrowserFilterListComponent> lists;

    int hoveredListId = 0;
    bool mousePressedOnHeader = false;
    int draggedListId = 0;
    int dragOffsetX = 0;
    int dragStartIndex = 0;
    std::unique_ptr<DragOverlayComp> dragOverlay;
    int resizingListId = 0;
    int resizeStartWidth = 0;
    bool pressedOnResizeEdge = false;
    BrowserFilterListComponent::HeaderComponent* pressedHeader = nullptr;

private:
    bool isLeftAlone (const BrowserFilterListComponent& list, RefreshOptions options) const;
    juce::String getTitle (int columnId) const;
    int indexOfVisibleList (int columnId) const;
    /** The nearest index from `from` in the direction of step whose list is shown, else fallback. */
    int nearestVisibleIndex (int from, int step, int fallback) const;
    void addList (int columnId, int width, bool visible, BrowserFilterListComponent::Listener* listener);
    void startColumnDrag (const juce::MouseEvent& event);
    void moveDraggedColumn (const juce::MouseEvent& event);
    void cancelColumnDrag();
    void restoreFactoryLayout();
    void saveAsDefault();

    BrowserFilterComponentSettings* settings;
    std::unordered_map<int, BrowserFilterColumnSettings>* instanceLayouts;
    bool pressWasPopupMenu = false;
};
