#pragma once

#include "MyPopUpComponent.h"
#include "MyTreeView.h"
#include "MyTreeViewItem.h"
#include "api/VexmoorEntity.h"
#include "core/exchange/VexmoorPluginInterface.h"
#include "editor/search/GlobalSearchResultRow.h"
#include "extensions/juce/modules/sorvik_gui_basics/layout/AutoScalingMixin.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/GlobalSearchComponentTextEditorLookAndFeel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/IconTextEditor.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class MixAssistantPopup;
class VexmoorItemBase;
class VexmoorMainComponent;
class VexmoorManager;

/**
    The editor's quick search: one field that, while the user types, searches the local presets, captures and
    artist packs at once and the exchange after a 500 ms pause (queries of 3 bytes or more), and shows the hits
    in a drop-down below the field: a bar of filter buttons, one per result group, over a tree grouped by
    source. Choosing a hit closes the drop-down, clears the field and runs the hit's action.

    While the drop-down is open the component is modal: a click outside closes it. Everything runs on the
    message thread but the exchange request, which runs on the automatic sign-in's job pool and comes back
    through the message loop to this component only while it exists.
*/
class GlobalSearchComponent final : public AutoScalingMixin<juce::Component>,
                                    public juce::TextEditor::Listener,
                                    public juce::KeyListener,
                                    public juce::Timer
{
public:
    /** The row of filter buttons over the tree: "All" and one radio button per group with rows. */
    class FilterBarComponent final : public AutoScalingMixin<juce::Component>, public juce::Button::Listener
    {
    public:
        FilterBarComponent (GlobalSearchComponent* owner, juce::Colour accent, juce::Colour background,
                            juce::Colour highlight, juce::Colour text, juce::Colour secondary);
        ~FilterBarComponent() override;

        /** A radio button of the bar (group 1) that toggles when clicked; the caller owns it. */
        std::unique_ptr<juce::TextButton> addFilterButton (const juce::String& text, bool toggled);
        void setColours (juce::Colour accent, juce::Colour background, juce::Colour highlight, juce::Colour text,
                         juce::Colour secondary);

        void buttonClicked (juce::Button* button) override;
        void resized() override;
        void paint (juce::Graphics& g) override;

        GlobalSearchComponent* mOwner;
        std::unique_ptr<juce::TextButton> mAllButton;
        std::map<std::string, std::unique_ptr<juce::TextButton>> mGroupButtons;
        juce::FlexBox mFlexBox;
        juce::Colour mAccentColour, mBackgroundColour, mHighlightColour, mTextColour, mSecondaryTextColour;
    };

    GlobalSearchComponent (int designWidth, VexmoorManager& manager,
                           VexmoorPluginInterface::PluginProcessorInterface* processor,
                           MixAssistantPopup* mixAssistantPopup, std::string componentName);
    ~GlobalSearchComponent() override;

    /** The field's text, trimmed and lower-cased, as UTF-8. */
    std::string readQuery() const;

    void textEditorTextChanged (juce::TextEditor& editor) override;
    void textEditorReturnKeyPressed (juce::TextEditor& editor) override;
    void textEditorEscapeKeyPressed (juce::TextEditor& editor) override;
    void textEditorFocusLost (juce::TextEditor& editor) override;

    /** The local half: every group of the local search for the current query. */
    void requestItemUpdate();
    void timerCallback() override;
    /** The exchange half: one request on the sign-in's pool, its "Discover" rows shown when it answers. */
    void performWebSearch (const std::string& query);
    /** Takes one group's rows (sorted here) and rebuilds the drop-down. */
    void showGroupResults (const std::string& groupName, std::vector<GlobalSearchResultRow> rows, double groupScore);
    /** The filter bar and the tree from the stored groups; opens the drop-down. */
    void rebuildResultTree();
    /** Closes the drop-down and empties the field (without a change message). */
    void hideResults();
    /** A show-more line's step: the hidden rows under the item of that identifier are shown, keeping the open
        and closed lines and the scroll position. */
    void expandHiddenRows (const std::string& itemIdentifier);

    using juce::Component::keyPressed;
    bool keyPressed (const juce::KeyPress& key, juce::Component* origin) override;
    void focusOfChildComponentChanged (FocusChangeType cause) override;
    void inputAttemptWhenModal() override;
    void resized() override;
    void paint (juce::Graphics& g) override;

    std::unique_ptr<Sorvik::juce_ext::GlobalSearchComponentTextEditorLookAndFeel> mTextEditorLook;
    int mDesignWidth;
    float mEditorWidthRatio = 1.0f / 3.0f;
    float mEditorXRatio = 1.0f / 3.0f;
    int mCollapsedHeight = 30;
    int mRowHeight = 24;
    int mDropDownGap = 6;
    int mListHeight = 400;
    int mFilterBarHeight = 47;
    int mFilterButtonHeight = 25;
    int mListInset = 12;
    int mIndentSize = 20;
    int mCornerSize = 10;
    std::map<std::string, std::vector<GlobalSearchResultRow>> mRowsByGroup;
    std::map<std::string, double> mScoreByGroup;
    std::unique_ptr<FilterBarComponent> mFilterBar;
    std::unique_ptr<Sorvik::juce_ext::IconTextEditor> mSearchField;
    LocalSearchProvider localSearchProvider;
    VexmoorManager& mManager;
    VexmoorMainComponent* mMainComponent = nullptr;
    std::function<void()> onBeforeShowProfile;
    std::string mPendingWebQuery;
    std::string mCurrentQuery;
    bool mWebSearchInFlight = false;
    std::unique_ptr<MyTreeViewItem> mRootItem;
    std::unique_ptr<MyTreeView> mResultTree;
    std::unique_ptr<VexmoorItemBase> mSaveHelperItem;
    std::unique_ptr<MyPopUpComponent> mDropDown;
    std::unordered_map<std::string, bool> mExpandedItems;
    VexmoorPluginInterface::PluginProcessorInterface* mProcessor;
    juce::Colour mAccentColour { 0xfffd9536 };
    juce::Colour mBackgroundColour { 0xff2a2a2a };
    juce::Colour mHighlightColour { 0xff3f3f3f };
    juce::Colour mTextColour { 0xfffcfcfc };
    juce::Colour mSecondaryTextColour { 0xffb7b7b7 };

private:
    std::unique_ptr<MyTreeViewItem> makeItem (int kind, std::string title, std::string secondary,
                                              std::function<void()> action, double score);
    void setDesignSize (int width, int height);
    /** Makes the "Discover" rows' actions; they hold this component weakly and a copy of what they need. */
    std::function<void()> makeCreatorAction (const std::string& creator);
    std::function<void()> makeEntityAction (const VexmoorEntity& entity);

    MixAssistantPopup* mMixAssistantPopup;

    JUCE_DECLARE_NON_COPYABLE (GlobalSearchComponent)
};
