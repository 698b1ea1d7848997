#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <unordered_set>
#include <vector>

/**
    One filterable column of a browser: the distinct values the column holds in the rows the browser offers,
    under a header with the column's title and a reset button. Several values can be selected; the listeners
    (the browser) hear every selection change and every click. Message thread.
*/
class BrowserFilterListComponent final : public juce::Component, public juce::ListBoxModel, public juce::KeyListener
{
public:
    class Listener
    {
    public:
        virtual ~Listener() = default;
        virtual void filterSelectionChanged (int columnId, juce::StringArray selectedValues) = 0;
        virtual void filterListClicked (int columnId) = 0;
    };

    class HeaderComponent final : public juce::Component
    {
    public:
        HeaderComponent (BrowserFilterListComponent& owner, const juce::String& title);
        ~HeaderComponent() override;

        void mouseMove (const juce::MouseEvent& event) override;
        void mouseWheelMove (const juce::MouseEvent&, const juce::MouseWheelDetails&) override;
        juce::MouseCursor getMouseCursor() override;
        void paint (juce::Graphics& g) override;
        void resized() override;

        static juce::Font getTitleFont (float height);

        BrowserFilterListComponent& owner;
        juce::String title;
        juce::DrawableButton buttonReset { "buttonReset", juce::DrawableButton::ImageFitted };
        bool isOverResizeEdge = false;
        bool isResizing = false;
    };

    BrowserFilterListComponent (int columnId, const juce::String& columnName, const juce::String& namePrefix);
    ~BrowserFilterListComponent() override;

    /** The width that shows the title and every value uncut. */
    int getFitWidth() const;

    /** Adds the value unless an equal one (natural order, letter case counted) is offered already. */
    void insertValue (const juce::String& value);
    /** Drops every value (the list box is not told: call updateContent). */
    void clearValues();
    const std::vector<juce::String>& getValues() const noexcept
    {
        return values;
    }

    /** Empties the selection and deselects every row. */
    void clearSelection();

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;

    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void listBoxItemClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;

    bool keyPressed (const juce::KeyPress& key, juce::Component* originatingComponent) override;

    HeaderComponent& getHeader() noexcept
    {
        return *header;
    }

    juce::ListBox listBox;
    juce::StringArray selectedValues;
    juce::StringArray keptValues;
    juce::StringArray noValueTexts;
    const int columnId;
    bool columnVisible = true;
    int columnWidth = 200;
    int minimumWidth = 50;
    int maximumWidth = 1000;
    juce::ListenerList<Listener> listeners;
    bool isLastClicked = false;

private:
    void resetSelection();
    void notifyClicked();

    // Kept in natural order; exact texts seen so far make the common repeat a hash lookup.
    std::vector<juce::String> values;
    std::unordered_set<juce::String> exactValues;
    HeaderComponent* header = nullptr;
};
