#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <string>

class GlobalSearchComponent;

/**
    One line of the quick search's result tree: the invisible root (kind 0), a group header (1), a result row
    such as a folder, pack or creator (2), an entry such as a preset, capture or exchange item (3), or a
    "Show N more" line (4). Siblings stay ordered by score, then by unique name ("title@secondary").
    Choosing a line with an action closes the drop-down, then runs the action.
*/
class MyTreeViewItem final : public juce::TreeViewItem
{
public:
    enum Kind
    {
        rootKind = 0,
        groupKind = 1,
        rowKind = 2,
        entryKind = 3,
        showMoreKind = 4
    };

    MyTreeViewItem (int kind, std::string title, std::string secondaryText, std::function<void()> action, double score,
                    GlobalSearchComponent* owner, juce::Colour accent, juce::Colour highlight, juce::Colour text,
                    juce::Colour secondaryTextColour);

    bool mightContainSubItems() override;
    juce::String getUniqueName() const override;
    int getItemHeight() const override;
    void paintItem (juce::Graphics& g, int width, int height) override;
    void paintOpenCloseButton (juce::Graphics& g, const juce::Rectangle<float>& area, juce::Colour background,
                               bool isMouseOver) override;
    void itemClicked (const juce::MouseEvent& event) override;

    /** Choosing the line: a click, or Return while it is selected. */
    void myItemClicked();

    /** Adds the item among this one's children in sibling order; returns it. */
    MyTreeViewItem* addSorted (std::unique_ptr<MyTreeViewItem> item);

    /** The sibling order: -1 when a goes before b. */
    static int compareItems (const MyTreeViewItem& a, const MyTreeViewItem& b);

    /** The lighter text colour of a selected line: each of red, green and blue moves 2/7 of the way to white. */
    static juce::Colour lighten (juce::Colour colour);

    /** The text as drawn: the title's and secondary text's runs with the query's first match in the accent
        colour (kinds 2 to 4), or the upper-cased header (kind 1). */
    juce::AttributedString makeText (bool selected) const;

    const int mKind;
    const std::string mTitle;
    std::string mSecondaryText;
    std::function<void()> mAction;
    GlobalSearchComponent* const mOwner;
    double mScore;
    const juce::Colour mAccentColour, mHighlightColour, mTextColour, mSecondaryTextColour;

private:
    // The laid-out text is kept until its size, selection or the query change, so painting allocates nothing.
    juce::TextLayout mLayout;
    int mLayoutWidth = -1, mLayoutHeight = -1;
    bool mLayoutSelected = false;
    std::string mLayoutQuery;
};
