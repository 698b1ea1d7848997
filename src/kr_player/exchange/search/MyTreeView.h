#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

class GlobalSearchComponent;

/**
    The quick search's result tree. The row under the pointer becomes the selection (and the tree takes the
    keyboard focus) as the pointer moves up or down, not while it only moves sideways within a row; Return on
    a selected row chooses it.
*/
class MyTreeView final : public juce::TreeView
{
public:
    /** Keeps the tree from following the pointer while it lives (a show-more step rebuilds the rows under a
        still pointer); the last holder to let go gives the tree its hover selection back. */
    class MouseListenerSuspender
    {
    public:
        explicit MouseListenerSuspender (MyTreeView& tree);
        ~MouseListenerSuspender();

        MouseListenerSuspender (const MouseListenerSuspender&) = delete;
        MouseListenerSuspender& operator= (const MouseListenerSuspender&) = delete;

    private:
        juce::Component::SafePointer<MyTreeView> mTree;
    };

    MyTreeView (const juce::String& name, GlobalSearchComponent* owner);
    ~MyTreeView() override;

    void mouseMove (const juce::MouseEvent& event) override;
    bool keyPressed (const juce::KeyPress& key) override;

    int mLastMouseY = 0;
    GlobalSearchComponent* mOwner;
};
