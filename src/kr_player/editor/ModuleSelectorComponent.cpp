/*
 * Lists the module types that are not in the chain as named pictures, and offers them for
 * dragging, double click or Return in the search field. The inner list holds pictures and labels
 * in two vectors with the same order; the outer component holds the search field, the viewport and
 * its clip. Search text goes through setSearchText to filter or clearFilter, which set visibility;
 * arrangeItems then stacks the visible entries and calls back to fitListToContent. Pictures are
 * rendered one per timer tick into a map reached through the processor, so they outlive the
 * editor.
 */
#include "ModuleSelectorComponent.h"

#include "ModulePanelFactory.h"
#include "PluginEditor.h"
#include "PluginProcessor.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/CustomImageCache.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

#include <algorithm>
#include <chrono>
#include <iostream>

namespace
{
constexpr auto none = ModuleDescriptions::noModule;
constexpr juce::uint32 labelTextColour = 0xFFD8D3D2;
constexpr juce::uint32 accent = 0xFFFD9536;
constexpr juce::uint32 searchBackground = 0xFF2A2A2A;

// One picture per tick: the message loop keeps drawing and answering between them.
constexpr int pictureInterval = 15;

// Reads the type that the list stores on each picture. A missing property has to be caught as void
// first: converted to int it would give 0, which is a real module type.
ModuleType typeOf (const juce::Component& component)
{
    const auto& value = component.getProperties()["moduleType"];
    return value.isVoid() ? none : (int) value;
}

juce::Font semiBold (float height)
{
    return Sorvik::juce_ext::FontsLookAndFeel::getSemiBoldFont().withHeight (height);
}

} // namespace

//==============================================================================
ModuleSelectorComponent::ViewportChildComponent::ViewportChildComponent (
    KestruneProfilerAudioProcessor& processorToUse, KestruneProfilerAudioProcessorEditor& editorToUse)
    : Sorvik::juce_ext::AudioApplicationEditor (processorToUse, "ModuleSelectorViewportChildComponent")
    , processor (processorToUse)
    , editor (editorToUse)
    , labelLookAndFeel (std::make_unique<RoundedLabelLookAndFeel>())
{
    refreshDivider = 4;

    std::vector<std::pair<juce::String, ModuleType>> entries;
    for (ModuleType type = 0; type < ModuleDescriptions::numModuleTypes; ++type)
        entries.emplace_back (juce::String (processor.moduleDescriptions->descriptions.at (type).mName), type);

    // Case is ignored and runs of digits compare as numbers, so "EQ 2" comes before "EQ 10". After
    // sorting, an index no longer tells the type, which is why each picture carries its own.
    std::stable_sort (entries.begin(), entries.end(),
                      [] (const auto& a, const auto& b) { return a.first.compareNatural (b.first, false) < 0; });

    for (const auto& [name, type] : entries)
    {
        auto image = std::make_unique<juce::ImageComponent> (name);
        image->getProperties().set ("moduleType", type);
        // The list handles the mouse events of its pictures, so e.eventComponent in the handlers
        // below is the picture that was hit.
        image->addMouseListener (this, false);
        image->setSize (itemWidth, itemHeight);
        addAndMakeVisible (*image);
        images.push_back (std::move (image));
    }

    // Pictures rendered for an earlier editor are shown at once; the missing ones come after the first frame.
    showMadePictures();

    // The map holds at most one picture per type, so comparing sizes is enough to see whether one
    // is missing.
    if (processor.moduleDescriptions->moduleImages.size() < images.size())
        pictureMaker.startTimer (pictureInterval);
    else
        std::cout << "Module image generation took: 0ms" << std::endl;

    // Labels come in a second pass, which puts them in front of the pictures and pairs labels[i]
    // with images[i]. updateLabels relies on that pairing.
    for (auto& image : images)
    {
        auto label = std::make_unique<Sorvik::juce_ext::AutoResizableLabel> ("ModuleLabel", image->getName());
        label->setFontWithHeightProportion (Sorvik::juce_ext::FontsLookAndFeel::getSemiBoldFont(), 0.5f);
        label->setMinimumHorizontalScale (1.0f);
        label->setJustificationType (juce::Justification::left);
        // Clicks on a name fall through to the picture below, so pressing or dragging the text
        // works as well.
        label->setInterceptsMouseClicks (false, false);
        label->setLookAndFeel (labelLookAndFeel.get());
        label->setColour (juce::Label::textColourId, juce::Colour (labelTextColour));
        addAndMakeVisible (*label);
        labels.push_back (std::move (label));
    }

    setDesignSize (designWidth, listDesignHeight);
}

ModuleSelectorComponent::ViewportChildComponent::~ViewportChildComponent()
{
    // The timer stops first because its callback walks the images that are deleted below.
    pictureMaker.stopTimer();

    // JUCE expects that no component still uses a look-and-feel when it is deleted.
    for (auto& label : labels)
        label->setLookAndFeel (nullptr);

    labels.clear();
    images.clear();
}

// Fills only entries without a valid image, so it can run after each rendering without setting the
// others again.
void ModuleSelectorComponent::ViewportChildComponent::showMadePictures()
{
    const auto& pictures = processor.moduleDescriptions->moduleImages;

    for (auto& image : images)
        if (const auto made = pictures.find (typeOf (*image)); made != pictures.end() && ! image->getImage().isValid())
            image->setImage (made->second, juce::RectanglePlacement::centred);
}

// One step of the picture timer: renders the first missing picture in list order. It returns true
// while it waits or has rendered, and false once nothing is missing. With three pictures missing,
// three ticks render and the fourth stops the timer and logs the total.
bool ModuleSelectorComponent::ViewportChildComponent::makeNextPicture()
{
    auto& pictures = processor.moduleDescriptions->moduleImages;
    const auto missing =
        std::find_if (images.begin(), images.end(),
                      [&pictures] (const auto& image) { return pictures.count (typeOf (*image)) == 0; });

    // Until the editor has drawn once, ticks pass without rendering, so the panels do not hold up
    // its first appearance.
    if (missing != images.end() && ! editor.hasShownFirstFrame())
        return true;

    if (missing != images.end())
    {
        const auto started = std::chrono::steady_clock::now();
        const auto type = typeOf (**missing);
        // A temporary preview panel is drawn off screen at its own size and then dropped; only the
        // snapshot stays. createModulePanel must know the type, because the pointer is used
        // directly.
        const auto panel = createModulePanel (type, processor, true);
        pictures.emplace (type, panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f));
        showMadePictures();
        // Only the rendering itself is summed, not the gaps between ticks or the wait for the
        // first frame.
        renderingMs += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - started).count();
        return true;
    }

    pictureMaker.stopTimer();
    std::cout << "Module image generation took: " << (long long) renderingMs << "ms" << std::endl;
    return false;
}

void ModuleSelectorComponent::ViewportChildComponent::PictureMaker::timerCallback()
{
    owner.makeNextPicture();
}

// Applies the test to every picture and reports whether any visibility changed, which lets callers
// skip a layout that would give the same result.
bool ModuleSelectorComponent::ViewportChildComponent::showWhere (
    const std::function<bool (const juce::ImageComponent&)>& visible)
{
    auto changed = false;

    for (auto& image : images)
    {
        const auto show = visible (*image);
        changed = changed || show != image->isVisible();
        image->setVisible (show);
    }

    return changed;
}

void ModuleSelectorComponent::ViewportChildComponent::scrollToTop()
{
    // Without a surrounding viewport there is nothing to scroll.
    if (auto* viewport = findParentComponentOfClass<juce::Viewport>())
        viewport->setViewPosition (0, 0);
}

// The text must already be in lower case, since only the names are lowered here: "eq" finds a name
// such as "Post EQ", while "EQ" would find none.
void ModuleSelectorComponent::ViewportChildComponent::filter (const juce::String& lowerCaseText)
{
    filterText = lowerCaseText;
    scrollToTop();

    const auto changed = showWhere (
        [this] (const juce::ImageComponent& image)
        {
            // A position other than 0 means the module is already in the chain. It stays hidden
            // even when its name matches.
            if (processor.getModulePosition (typeOf (image)) != 0)
                return false;

            return filterText.isEmpty() || image.getName().toLowerCase().contains (filterText);
        });

    // arrangeItems updates the labels too; this call covers the case where no visibility changed.
    updateLabels();

    if (changed)
        arrangeItems();
}

// Shows the modules outside the chain again. Unlike filter, it lays the list out even if no
// visibility changed.
void ModuleSelectorComponent::ViewportChildComponent::clearFilter()
{
    filterText.clear();
    scrollToTop();
    showWhere ([this] (const juce::ImageComponent& image)
               { return processor.getModulePosition (typeOf (image)) == 0; });
    updateLabels();
    arrangeItems();
}

// Follows changes of the chain: an inserted module leaves the list and a removed one returns. With
// search text set, the whole filter has to run again, because the plain position test would bring
// back entries that the text excludes.
void ModuleSelectorComponent::ViewportChildComponent::refreshState()
{
    if (filterText.isNotEmpty())
    {
        filter (filterText);
        return;
    }

    if (showWhere ([this] (const juce::ImageComponent& image)
                   { return processor.getModulePosition (typeOf (image)) == 0; }))
    {
        updateLabels();
        arrangeItems();
    }
}

// Stacks the visible pictures from the top; hidden ones take no space. Height and gap are each cut
// to whole pixels before they are added, so the distance between rows is the same throughout.
void ModuleSelectorComponent::ViewportChildComponent::arrangeItems()
{
    const auto s = getWidth() / (double) designWidth;
    const auto width = (int) (itemWidth * s);
    const auto height = (int) (itemHeight * s);
    auto y = (int) (listTop * s);

    for (auto& image : images)
    {
        if (! image->isVisible())
            continue;

        image->setBounds (0, y, width, height);
        y += height + (int) (itemGap * s);
    }

    updateLabels();

    // The selector sets this callback only after the list is constructed, so an earlier layout has
    // to do without it.
    if (onItemsArranged)
        onItemsArranged();
}

void ModuleSelectorComponent::ViewportChildComponent::updateLabels()
{
    jassert (labels.size() == images.size());

    const auto s = getWidth() / (double) designWidth;
    // A label is half the design width wide and starts 12 design units left of the middle. The
    // lower limits matter at small scales: at 0.8 the height is 19 px, but at 0.25 it would be 6
    // and is raised to 8.
    const auto labelWidth = juce::jmax (10, (int) (designWidth * 0.5 * s));
    const auto labelHeight = juce::jmax (8, (int) (24 * s));
    const auto labelX = (int) ((designWidth * 0.5 - 12) * s);
    // The text's margins scale with the text: fixed ones would cut the longest name at the smallest size.
    const auto margin = juce::roundToInt (5 * s);

    for (std::size_t i = 0; i < labels.size() && i < images.size(); ++i)
    {
        auto& label = *labels[i];
        const auto& image = *images[i];
        label.setVisible (image.isVisible());

        if (! image.isVisible())
            continue;

        label.setText (image.getName(), juce::dontSendNotification);
        label.setBorderSize ({ 1, margin, 1, margin });
        // Centres the label on its picture: for a picture at y 100 with height 60, a label 24 px
        // high lands at y 118.
        label.setBounds (labelX, (int) ((image.getHeight() - labelHeight) * 0.5 + image.getY()), labelWidth,
                         labelHeight);
    }
}

int ModuleSelectorComponent::ViewportChildComponent::getNumVisibleItems() const
{
    return (int) std::count_if (images.begin(), images.end(), [] (const auto& image) { return image->isVisible(); });
}

// The first visible entry in name order, which Return inserts; none when the search matches
// nothing.
ModuleType ModuleSelectorComponent::ViewportChildComponent::getFirstVisibleModule() const
{
    for (const auto& image : images)
        if (image->isVisible())
            return typeOf (*image);

    return none;
}

void ModuleSelectorComponent::ViewportChildComponent::layoutComponents()
{
    arrangeItems();
}

void ModuleSelectorComponent::ViewportChildComponent::mouseEnter (const juce::MouseEvent& e)
{
    if (auto* image = dynamic_cast<juce::ImageComponent*> (e.eventComponent))
        image->setAlpha (0.9f);
}

void ModuleSelectorComponent::ViewportChildComponent::mouseExit (const juce::MouseEvent& e)
{
    if (auto* image = dynamic_cast<juce::ImageComponent*> (e.eventComponent))
        image->setAlpha (1.0f);
}

void ModuleSelectorComponent::ViewportChildComponent::mouseDown (const juce::MouseEvent& e)
{
    // Presses on the list's own background arrive here as well. They carry no type, so this stores
    // none and mouseDrag starts nothing.
    pressedModule = typeOf (*e.eventComponent);
}

void ModuleSelectorComponent::ViewportChildComponent::mouseDrag (const juce::MouseEvent& e)
{
    auto* image = dynamic_cast<juce::ImageComponent*> (e.eventComponent);

    if (pressedModule == none || image == nullptr)
        return;

    // Drag events keep coming while the mouse moves, so a drag starts only when none is active.
    // The type number travels as the drag description, and for the empty image JUCE takes a
    // snapshot of the picture.
    if (auto* container = juce::DragAndDropContainer::findParentDragContainerFor (image);
        container != nullptr && ! container->isDragAndDropActive())
        container->startDragging (juce::var (pressedModule), image, juce::ScaledImage(), false);
}

void ModuleSelectorComponent::ViewportChildComponent::mouseUp (const juce::MouseEvent&)
{
    pressedModule = none;
}

void ModuleSelectorComponent::ViewportChildComponent::mouseDoubleClick (const juce::MouseEvent& e)
{
    const auto type = typeOf (*e.eventComponent);

    if (type == none)
        return;

    // Appends the module behind the last one in the chain. The entry is not hidden here but by the
    // next visibility test, such as the one in refreshState.
    processor.insertModuleInChain (type, processor.getLastModulePosition() + 1, true, true);
    updateLabels();
}

// Renders every missing picture in one go, without waiting for a first frame, into the map the
// list reads. A selector built afterwards finds the map full and starts no timer.
void ModuleSelectorComponent::renderMissingPictures (KestruneProfilerAudioProcessor& processor)
{
    auto& pictures = processor.moduleDescriptions->moduleImages;

    for (ModuleType type = 0; type < ModuleDescriptions::numModuleTypes; ++type)
    {
        if (pictures.count (type) != 0)
            continue;

        const auto panel = createModulePanel (type, processor, true);
        pictures.emplace (type, panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f));
    }
}

//==============================================================================
void ModuleSelectorComponent::RoundedLabelLookAndFeel::drawLabel (juce::Graphics& g, juce::Label& label)
{
    const auto bounds = label.getLocalBounds();
    g.setColour (label.findColour (juce::Label::backgroundColourId));
    // The corner radius follows the height: a label 20 px high gets a radius of 4.
    g.fillRoundedRectangle (bounds.toFloat(), 0.2f * (float) label.getHeight());

    juce::Colour outline;

    // While the label is being edited, its text editor shows the text, so only the background and
    // the outline are painted here.
    if (! label.isBeingEdited())
    {
        const auto alpha = label.isEnabled() ? 1.0f : 0.5f;
        const auto font = getLabelFont (label);
        g.setColour (label.findColour (juce::Label::textColourId).withMultipliedAlpha (alpha));
        g.setFont (font);
        const auto textArea = getLabelBorderSize (label).subtractedFrom (bounds);
        // Allows as many lines as fit, but at least one: an area 40 px high with a 12 px font
        // gives three, one 10 px high still gives one.
        g.drawFittedText (label.getText(), textArea, label.getJustificationType(),
                          juce::jmax (1, (int) ((float) textArea.getHeight() / font.getHeight())),
                          label.getMinimumHorizontalScale());
        outline = label.findColour (juce::Label::outlineColourId).withMultipliedAlpha (alpha);
    }
    else
    {
        outline = label.findColour (juce::Label::outlineColourId);
    }

    g.setColour (outline);
    g.drawRect (bounds);
}

void ModuleSelectorComponent::RoundedSearchBarLookAndFeel::fillTextEditorBackground (juce::Graphics& g, int width,
                                                                                     int height,
                                                                                     juce::TextEditor& editor)
{
    g.setColour (editor.findColour (juce::TextEditor::backgroundColourId));
    // Uses the same radius as the outline, so the fill does not stick out at the corners.
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 2.0f);
}

void ModuleSelectorComponent::RoundedSearchBarLookAndFeel::drawTextEditorOutline (juce::Graphics& g, int width,
                                                                                  int height, juce::TextEditor& editor)
{
    if (! editor.isEnabled())
        return;

    const auto focused = editor.hasKeyboardFocus (true);
    g.setColour (
        editor.findColour (focused ? juce::TextEditor::focusedOutlineColourId : juce::TextEditor::outlineColourId));
    // A line is centred on its path, so the half-pixel inset keeps the 1 px stroke inside the
    // field and on whole pixels.
    g.drawRoundedRectangle (0.5f, 0.5f, (float) width - 1.0f, (float) height - 1.0f, 2.0f, 1.0f);
}

//==============================================================================
ModuleSelectorComponent::ModuleSelectorComponent (KestruneProfilerAudioProcessor& processorToUse,
                                                  KestruneProfilerAudioProcessorEditor& editorToUse,
                                                  const std::string& name)
    : Sorvik::juce_ext::AudioApplicationEditor (processorToUse, juce::String (name))
    , processor (processorToUse)
    , editor (editorToUse)
    , viewportChild (processorToUse, editorToUse)
    , roundedSearchBarLookAndFeel (std::make_unique<RoundedSearchBarLookAndFeel>())
{
    refreshDivider = 4;
    setWantsKeyboardFocus (false);

    viewport.setSize (designWidth, designHeight);
    // The viewport keeps its place under the search field; scrolled pictures end at the field's band.
    listClip.setInterceptsMouseClicks (false, true);
    addAndMakeVisible (listClip);
    listClip.addAndMakeVisible (viewport);
    // The list is a member, so false keeps the viewport from deleting it.
    viewport.setViewedComponent (&viewportChild, false);
    // Shows a vertical bar only, and rules out sideways scrolling even without a bar.
    viewport.setScrollBarsShown (true, false, false, false);
    viewport.setSize (181, designHeight);

    using Sorvik::juce_ext::CustomImageCache;
    using Sorvik::juce_ext::IconTextEditor;

    if (const auto* icon = CustomImageCache::getDrawable ("IconSearch.svg"))
        searchBox.setIcon (icon);

    searchBox.setSelectAllWhenFocused (true);
    searchBox.setBaseFont (Sorvik::juce_ext::FontsLookAndFeel::getBoldFont());
    searchBox.setText ({}, false);
    searchBox.setClearButton (CustomImageCache::getDrawable ("IconReset.svg"), juce::Colours::white);
    searchBox.setIconSizeProportion (0.65f);
    searchBox.setTextHeightProportion (0.65f);
    searchBox.setClearButtonSizeProportion (0.65f);
    searchBox.setExtraTextIndents (2, 0);
    searchBox.setHorizontalMarginProportion (0.06f);
    // The rounded look: a plain rectangle reads as a second list entry at the column's narrow width.
    searchBox.setLookAndFeel (roundedSearchBarLookAndFeel.get());

    searchBox.onTextChange = [this] { setSearchText (searchBox.getText()); };
    searchBox.onReturnKey = [this] { searchReturnPressed(); };
    searchBox.onEscapeKey = [this]
    {
        // Passing true sends the change notification, so the emptied text goes through
        // setSearchText and the full list returns.
        searchBox.setText ({}, true);
        searchBox.giveAwayKeyboardFocus();
    };
    searchBox.onFocusLost = [this] { searchBox.setHighlightedRegion ({}); };

    addAndMakeVisible (searchBox);
    searchBox.setTextToShowWhenEmpty ("Search modules...", juce::Colour (0xFFFFFFFF));
    searchBox.setColour (juce::TextEditor::backgroundColourId, juce::Colour (searchBackground));
    searchBox.setColour (juce::TextEditor::textColourId, juce::Colour (0xFFFFFFFF));
    searchBox.applyColourToAllText (juce::Colour (0xFFFFFFFF));
    // The outline is the editor's quiet grey, the accent while typing.
    searchBox.setColour (juce::TextEditor::outlineColourId, juce::Colour (0xFF3F3F3F));
    searchBox.setColour (juce::TextEditor::focusedOutlineColourId, juce::Colour (accent));
    searchBox.setColour (juce::TextEditor::highlightedTextColourId, juce::Colour (accent));
    searchBox.setColour (juce::TextEditor::highlightColourId, juce::Colour (searchBackground).contrasting (0.1f));
    searchBox.setColour (juce::CaretComponent::caretColourId, juce::Colour (accent).withAlpha ((juce::uint8) 0x80));
    searchBox.setColour (IconTextEditor::iconFocusedColourId, juce::Colour (accent));
    searchBox.setColour (IconTextEditor::iconColourId, juce::Colour (0xFFFFFFFF));
    searchBox.setColour (IconTextEditor::clearButtonColourId, juce::Colour (0xFFFFFFFF));

    // Set before the design size, so that a layout started by it can already fit the list.
    viewportChild.onItemsArranged = [this] { fitListToContent(); };
    setDesignSize (designWidth, designHeight);
}

ModuleSelectorComponent::~ModuleSelectorComponent()
{
    // The field must let go of the look before it is deleted, and the viewport must not keep
    // pointing at a list that is going away.
    searchBox.setLookAndFeel (nullptr);
    viewport.setViewedComponent (nullptr, false);
}

void ModuleSelectorComponent::setSearchText (const juce::String& text)
{
    // Spaces around the text do not count: going from "comp" to "comp " leaves the list and its
    // scroll position as they are.
    const auto trimmed = text.trim();

    if (trimmed == searchText)
        return;

    searchText = trimmed;

    if (trimmed.isEmpty())
        viewportChild.clearFilter();
    else
        viewportChild.filter (trimmed.toLowerCase());
}

// Inserts the best entry by list order behind the last module, then resets the search. If no entry
// is visible, nothing is inserted but the search is still reset.
void ModuleSelectorComponent::searchReturnPressed()
{
    if (searchBox.getText().isNotEmpty())
        if (const auto first = viewportChild.getFirstVisibleModule(); first != none)
            processor.insertModuleInChain (first, processor.getLastModulePosition() + 1, true, true);

    // TextEditor::clear sends no change notification, so the stored text and the filter are reset
    // by hand. With the old searchText left in place, typing the same word again would be taken
    // for no change.
    searchBox.clear();
    searchText.clear();
    viewportChild.clearFilter();
}

void ModuleSelectorComponent::refreshMeters()
{
    // Passes the selector's tick on to the list by calling its timer callback directly.
    viewportChild.timerCallback();
}

void ModuleSelectorComponent::layoutComponents()
{
    if (ResizeHelper == nullptr)
        return;

    const auto s = getWidth() / (double) designWidth;
    searchBox.setBaseFont (semiBold ((float) (12.0 * s)));
    searchBox.setSize (150, 22);
    ResizeHelper->setTopLeftPosition (searchBox, 10, 5);
    viewport.setScrollBarThickness ((int) (s * 10));
    // The list is the viewport's content: the scroll position places it, only its width follows the scale.
    viewportChild.setSize ((int) (designWidth * s), viewportChild.getHeight());
    // The design position is the selector's: the clip spans the selector while the viewport is placed.
    listClip.setBounds (getLocalBounds());
    ResizeHelper->setTopLeftPosition (viewport, 10, 0);
    // Has to come last: it sizes the viewport and moves the clip, starting from the position just
    // set.
    fitListToContent();
}

// The content height is a fixed 53 design units plus one item and gap for each visible entry; with
// none visible at scale 2 the list is 106 px high. The viewport takes the same height up to the
// scaled design height, and beyond that the list scrolls.
void ModuleSelectorComponent::fitListToContent()
{
    const auto s = getWidth() / (double) designWidth;
    const auto n = viewportChild.getNumVisibleItems();
    const auto H = 53 + (itemHeight + itemGap) * n;
    // If the new size lays the list out again, arrangeItems calls back into this method. The same
    // number of entries gives the same size, and JUCE reports no resize for an equal size, so the
    // cycle ends.
    viewportChild.setSize (viewportChild.getWidth(), (int) (H * s));
    viewport.setSize (viewport.getWidth(), juce::jmin ((int) (designHeight * s), (int) (H * s)));
    placeListClip();
}

void ModuleSelectorComponent::placeListClip()
{
    // The viewport's place in the selector, kept while it lives inside the clip.
    const auto area = viewport.getBounds() + listClip.getPosition();
    // The cut stops at the bottom of the area, so a very short list leaves an empty clip rather
    // than a negative height.
    const auto top =
        juce::jmin (area.getBottom(), area.getY() + (int) (listClipTop * getWidth() / (double) designWidth));
    listClip.setBounds (area.withTop (top));
    // Offsets the viewport against the clip so that it stays in place on screen. With the area at
    // y 0 and a cut of 30, the clip sits at 30 and the viewport at -30 inside it. Adding both
    // gives 0 again, so repeated calls do not drift.
    viewport.setTopLeftPosition (area.getPosition() - listClip.getPosition());
}

void ModuleSelectorComponent::onVisibilityChanged()
{
    // Each showing starts at the top of the list; hiding leaves the scroll position alone.
    if (isVisible())
        viewport.setViewPosition (0, 0);
}
