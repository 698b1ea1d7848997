#pragma once

#include "extensions/juce/modules/sorvik_gui_basics/looks/CachedResampledImage.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/**
    A vertical stack of panes, each a header over a content component. An action pane's header works as a
    button; a content pane opens and closes like an accordion. Panes start 10 pixels below the top and are
    10 pixels apart; the heights are fitted into the panel's height without those gaps, so the stack is
    10 × (panes + 1) pixels taller than the panel and its bottom is clipped. Message thread only.
*/
class CustomConcertinaPanel : public juce::Component
{
public:
    static constexpr int unlimited = 2147483647;
    static constexpr int gap = 10;
    static constexpr int animationMs = 150;

    /** One size record per pane, in pixels of pane height; a pane at its minimum (its header) is closed. */
    struct PanelSizes
    {
        struct Panel
        {
            int size, minSize, maxSize;

            /** Clamps into [minSize, maxSize]. */
            void setSize (int newSize) noexcept;
            /** Adds up to n (never past maxSize); returns what it added. */
            int expand (int n) noexcept;
            /** Removes up to n (never below minSize); returns what it removed. */
            int reduce (int n) noexcept;
        };

        /** A copy fitted into the total height (at least the sum of the minimum sizes): extra height goes to
            the open panes first, shared from the bottom up, then to the last pane that can grow; missing
            height is taken from the bottom up. */
        PanelSizes fittedInto (int totalHeight) const;
        /** A copy with the pane at targetSize: unclamped when panelHeight is 0 or less, otherwise clamped and
            the copy fitted into panelHeight. */
        PanelSizes withResizedPanel (int index, int targetSize, int panelHeight) const;
        int sumOfSizes() const noexcept;
        int sumOfMinimumSizes() const noexcept;

        std::vector<Panel> panels;
    };

    /** A pane's header: an icon for each selection state and a title. It lets clicks through to its pane. */
    class PanelHeader : public juce::Component
    {
    public:
        static constexpr juce::uint32 highlightColour = 0xff2b2b2b, iconColour = 0xff959595, titleColour = 0xffb9b9ba,
                                      selectedTitleColour = 0xfffd9536;

        PanelHeader (Sorvik::juce_ext::CachedResampledImage* iconNotSelected,
                     Sorvik::juce_ext::CachedResampledImage* iconSelected, const juce::String& title);

        void paint (juce::Graphics& g) override;
        void resized() override;

        const juce::String& getTitle() const noexcept
        {
            return title;
        }

        bool isSelected = false;
        bool isHighlighted = false;

    private:
        Sorvik::juce_ext::CachedResampledImage* icons[2];
        juce::String title;
        juce::GlyphArrangement titleGlyphs;
    };

    /** One pane: the header (owned) over the content (owned). */
    class PanelHolder : public juce::Component
    {
    public:
        PanelHolder (std::unique_ptr<juce::Component> content, bool isAction, std::function<void()> onClick,
                     std::function<void()> onShiftClick);

        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDoubleClick (const juce::MouseEvent& e) override;
        void paint (juce::Graphics&) override
        {
        }
        void resized() override;

        std::unique_ptr<juce::Component> content;
        std::unique_ptr<juce::Component> header;
        bool isAction;
        std::function<void()> onClick;
        std::function<void()> onShiftClick;

    private:
        void clicked (const juce::MouseEvent& e);
        void setHighlighted (bool highlighted);
    };

    CustomConcertinaPanel();
    ~CustomConcertinaPanel() override;

    /** Adds a content pane owning the component, which must not be in the panel yet. */
    void addPanel (std::unique_ptr<juce::Component> content);
    /** Adds an action pane (an empty content component) whose header click runs onClick, or onShiftClick
        when it is set and Shift is held. Returns its content component, which names the pane. */
    juce::Component* addActionPanel (std::function<void()> onClick, std::function<void()> onShiftClick);
    /** Gives the pane of that content its header, deleting the one it had. */
    void setCustomPanelHeader (juce::Component* content, std::unique_ptr<juce::Component> header);
    void setPanelHeaderSize (juce::Component* content, int headerSize);
    /** Resizes the pane to content height + its header, animated; true when its size changed. */
    bool setPanelSize (juce::Component* content, int contentHeight);
    /** The accordion: closes every other open pane and opens this one, or closes it when it stays. */
    void panelHeaderClicked (juce::Component* content);

    int getNumPanels() const noexcept
    {
        return holders.size();
    }
    juce::Component* getPanel (int index) const noexcept;
    PanelHolder* getHolder (int index) const noexcept;
    const PanelSizes& getCurrentSizes() const noexcept
    {
        return *currentSizes;
    }
    PanelSizes getFittedSizes() const;
    int indexOf (const juce::Component* content) const noexcept;

    void resized() override;
    std::unique_ptr<juce::AccessibilityHandler> createAccessibilityHandler() override;

    /** Size and minimum size of a newly added pane. */
    int headerHeight = 12;

private:
    void addHolder (std::unique_ptr<PanelHolder> holder);
    void applyLayout (const PanelSizes& sizes, bool animate);

    std::unique_ptr<PanelSizes> currentSizes;
    juce::OwnedArray<PanelHolder> holders;
    juce::ComponentAnimator animator;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomConcertinaPanel)
};
