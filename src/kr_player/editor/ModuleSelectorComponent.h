#pragma once

#include "extensions/juce/AudioApplicationEditor.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/AutoResizableLabel.h"
#include "extensions/juce/modules/sorvik_gui_basics/widgets/IconTextEditor.h"
#include "program/ModuleDescriptions.h"

#include <functional>
#include <memory>
#include <vector>

class KestruneProfilerAudioProcessor;
class KestruneProfilerAudioProcessorEditor;

/**
    The column under the sidebar's entries that offers the modules not in the chain: a picture of each
    module's panel with its name, filtered by the search field above. A picture dragged onto the module strip
    is inserted where it is dropped; a double-click, or Return after a search (the first match), appends the
    module to the chain. The pictures are rendered from preview panels after the editor's first frame, one per
    turn of the message loop, so that the editor shows at once (rendering them, and decoding the panels' pictures
    for it, took most of a first editor's opening), and kept in the shared module registry for every later
    editor. Message thread only.
*/
class ModuleSelectorComponent final : public Sorvik::juce_ext::AudioApplicationEditor
{
public:
    static constexpr int designWidth = 196, designHeight = 439;
    static constexpr int itemWidth = 82, itemHeight = 150, itemGap = 13, listTop = 40;
    static constexpr int listDesignHeight = listTop + ModuleDescriptions::numModuleTypes * (itemHeight + itemGap);

    /** The list of module pictures inside the viewport. */
    class ViewportChildComponent final : public Sorvik::juce_ext::AudioApplicationEditor
    {
    public:
        ViewportChildComponent (KestruneProfilerAudioProcessor& processor,
                                KestruneProfilerAudioProcessorEditor& editor);
        ~ViewportChildComponent() override;

        /** Shows the modules not in the chain whose lower-case names contain the text. */
        void filter (const juce::String& lowerCaseText);
        /** Shows every module not in the chain. */
        void clearFilter();
        /** Stacks the visible entries from the top, then places the labels. */
        void arrangeItems();
        void updateLabels();
        int getNumVisibleItems() const;
        /** The first visible entry's type in list order; noModule when none. */
        ModuleType getFirstVisibleModule() const;

        void mouseEnter (const juce::MouseEvent& e) override;
        void mouseExit (const juce::MouseEvent& e) override;
        void mouseDown (const juce::MouseEvent& e) override;
        void mouseDrag (const juce::MouseEvent& e) override;
        void mouseUp (const juce::MouseEvent& e) override;
        void mouseDoubleClick (const juce::MouseEvent& e) override;
        void refreshState() override;
        void layoutComponents() override;
        void paint (juce::Graphics&) override
        {
        }

        /** Renders one picture the registry lacks, once the editor has shown its first frame, and shows it; false
            when there was none left to render. Prints the time rendering took when the last is in. */
        bool makeNextPicture();

        std::function<void()> onItemsArranged;
        KestruneProfilerAudioProcessor& processor;
        KestruneProfilerAudioProcessorEditor& editor;
        std::vector<std::unique_ptr<juce::ImageComponent>> images;
        std::vector<std::unique_ptr<Sorvik::juce_ext::AutoResizableLabel>> labels;
        std::unique_ptr<juce::LookAndFeel_V4> labelLookAndFeel;
        ModuleType pressedModule = ModuleDescriptions::noModule;
        juce::String filterText;

    private:
        /** Sets each entry visible exactly when the predicate holds; true when any entry changed. */
        bool showWhere (const std::function<bool (const juce::ImageComponent&)>& visible);
        void scrollToTop();
        /** Gives every entry the registry's picture of its module, where it has one. */
        void showMadePictures();

        /** Renders the missing pictures one per tick after the first frame. */
        struct PictureMaker final : juce::Timer
        {
            explicit PictureMaker (ViewportChildComponent& ownerToUse)
                : owner (ownerToUse)
            {
            }

            void timerCallback() override;

            ViewportChildComponent& owner;
        };

        PictureMaker pictureMaker { *this };
        double renderingMs = 0.0;
    };

    /** Draws a label on a rounded background with a 1-pixel outline. */
    class RoundedLabelLookAndFeel final : public juce::LookAndFeel_V4
    {
    public:
        void drawLabel (juce::Graphics& g, juce::Label& label) override;
    };

    /** Draws the search field as a rounded rectangle with a rounded outline. */
    class RoundedSearchBarLookAndFeel final : public juce::LookAndFeel_V4
    {
    public:
        void fillTextEditorBackground (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
        void drawTextEditorOutline (juce::Graphics& g, int width, int height, juce::TextEditor& editor) override;
    };

    ModuleSelectorComponent (KestruneProfilerAudioProcessor& processor, KestruneProfilerAudioProcessorEditor& editor,
                             const std::string& name);
    ~ModuleSelectorComponent() override;

    /** Applies the trimmed text as the filter unless it is the one applied last. */
    void setSearchText (const juce::String& text);
    /** Return in the search field: appends the first match when the field holds text, then clears it. */
    void searchReturnPressed();

    void refreshMeters() override;
    void layoutComponents() override;
    void onVisibilityChanged() override;
    void paint (juce::Graphics&) override
    {
    }

    /** Renders the picture of every module type the shared registry has none of, from a preview panel at
        scale 1; the pictures stay in the registry for every later selector. */
    static void renderMissingPictures (KestruneProfilerAudioProcessor& processor);

    /** Fits the list and the viewport to the visible entries: 53 + 163 per entry, the viewport at most 439. */
    void fitListToContent();

    /** Keeps the clip round the viewport on the viewport's area below the search field's band. */
    void placeListClip();

    /** Top of the pictures' visible area in design units: the search field's band, 5 above it, 22 of its own and
        5 below. The list starts lower (listTop) so that nothing is hidden until it scrolls. */
    static constexpr int listClipTop = 32;

    KestruneProfilerAudioProcessor& processor;
    KestruneProfilerAudioProcessorEditor& editor;
    ViewportChildComponent viewportChild;
    /** Holds the viewport and cuts off what scrolls up into the search field's band. */
    juce::Component listClip;
    juce::Viewport viewport;
    Sorvik::juce_ext::IconTextEditor searchBox;
    juce::String searchText;
    std::unique_ptr<RoundedSearchBarLookAndFeel> roundedSearchBarLookAndFeel;
};
