/*
 * Keeps two lists in step, a pane holder and a size record at each index, and turns the records
 * into bounds. A click on a content pane goes from its holder to the panel, which closes the other
 * open panes, stores sizes fitted to its height and animates the holders there. A plain resize
 * fits a temporary copy and leaves the stored sizes alone. Headers and sizes are set by content
 * pointer, so the pane must be added first.
 */
#include "CustomConcertinaPanel.h"

#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

//==============================================================================
void CustomConcertinaPanel::PanelSizes::Panel::setSize (int newSize) noexcept
{
    size = juce::jlimit (minSize, maxSize, newSize);
}

int CustomConcertinaPanel::PanelSizes::Panel::expand (int n) noexcept
{
    // The bound of 0 covers a negative n and a size already above maxSize, so expanding never
    // shrinks a pane. Size 12, maximum 100 and n 200 add 88.
    const auto added = juce::jmax (0, juce::jmin (n, maxSize - size));
    size += added;
    return added;
}

int CustomConcertinaPanel::PanelSizes::Panel::reduce (int n) noexcept
{
    const auto removed = juce::jmax (0, juce::jmin (n, size - minSize));
    size -= removed;
    return removed;
}

int CustomConcertinaPanel::PanelSizes::sumOfSizes() const noexcept
{
    int sum = 0;
    for (const auto& panel : panels)
        sum += panel.size;
    return sum;
}

int CustomConcertinaPanel::PanelSizes::sumOfMinimumSizes() const noexcept
{
    int sum = 0;
    for (const auto& panel : panels)
        sum += panel.minSize;
    return sum;
}

CustomConcertinaPanel::PanelSizes CustomConcertinaPanel::PanelSizes::fittedInto (int totalHeight) const
{
    auto fitted = *this;
    auto& p = fitted.panels;
    // Panes cannot go below their minimums, so the result may be taller than asked.
    const auto total = juce::jmax (totalHeight, sumOfMinimumSizes());
    auto diff = total - sumOfSizes();

    if (diff > 0)
    {
        std::vector<std::size_t> open;

        for (std::size_t i = 0; i < p.size(); ++i)
            if (p[i].minSize < p[i].size && p[i].size < p[i].maxSize)
                open.push_back (i);

        // Each pane gets the rest divided by the number of panes still to be served: 101 pixels
        // over two open panes give 50 to the lower and 51 to the upper. Further passes hand out
        // what a pane at its maximum could not take.
        for (int pass = 0; pass < 4 && diff > 0; ++pass)
            for (auto i = (int) open.size() - 1; i >= 0 && diff > 0; --i)
                diff -= p[open[(std::size_t) i]].expand (diff / (i + 1));

        // With no open pane left to grow, the lowest one with room takes the rest: three closed
        // panes of 12 in a height of 300 leave 264, and the last becomes 276.
        for (int pass = 0; pass < 4 && diff > 0; ++pass)
            for (auto i = (int) p.size() - 1; i >= 0 && diff > 0; --i)
                diff -= p[(std::size_t) i].expand (diff);
    }
    else if (diff < 0)
    {
        // Sizes 12, 200 and 100 with minimums of 12 are 62 too tall for 250, so the last pane
        // drops to 38 and the others stay.
        for (auto i = (int) p.size() - 1; i >= 0 && diff < 0; --i)
            diff += p[(std::size_t) i].reduce (-diff);
    }

    return fitted;
}

CustomConcertinaPanel::PanelSizes CustomConcertinaPanel::PanelSizes::withResizedPanel (int index, int targetSize,
                                                                                       int panelHeight) const
{
    auto resized = *this;
    auto& panel = resized.panels[(std::size_t) index];

    if (panelHeight <= 0)
    {
        panel.size = targetSize;
        return resized;
    }

    // The fit may still take height from this very pane, so asking for the full panel height gives
    // it what the others leave.
    panel.setSize (targetSize);
    return resized.fittedInto (juce::jmax (panelHeight, resized.sumOfMinimumSizes()));
}

//==============================================================================
CustomConcertinaPanel::PanelHeader::PanelHeader (Sorvik::juce_ext::CachedResampledImage* iconNotSelected,
                                                 Sorvik::juce_ext::CachedResampledImage* iconSelected,
                                                 const juce::String& titleToUse)
    : icons { iconNotSelected, iconSelected }
    , title (titleToUse)
{
    setInterceptsMouseClicks (false, true);
    setRepaintsOnMouseActivity (true);
}

void CustomConcertinaPanel::PanelHeader::resized()
{
    // The title's glyphs depend on the width only; they are laid out here, never while painting.
    const auto u = getWidth() / 196.0f;
    // The next call appends, so without the clear each resize would add the title once more.
    titleGlyphs.clear();
    titleGlyphs.addLineOfText (Sorvik::juce_ext::FontsLookAndFeel::getSemiBoldFont().withHeight (16.053333f * u), title,
                               0.0f, 0.0f);
}

void CustomConcertinaPanel::PanelHeader::paint (juce::Graphics& g)
{
    const auto u = getWidth() / 196.0f;

    if (isHighlighted)
    {
        g.setColour (juce::Colour (highlightColour));
        g.fillRoundedRectangle (6.0f, 1.0f, (float) juce::jmax (0, getWidth() - 12),
                                (float) juce::jmax (0, getHeight() - 2), 4.0f);
    }

    g.setColour (juce::Colour (iconColour));

    // The header does not own its icons, so they must live as long as it can paint.
    if (auto* icon = icons[isSelected ? 1 : 0]; icon != nullptr)
        icon->drawAt (g,
                      { juce::roundToInt (5.0f * u), 0, juce::roundToInt (35.0f * u), juce::roundToInt (35.0f * u) });

    g.setColour (juce::Colour (isSelected ? selectedTitleColour : titleColour));
    titleGlyphs.draw (
        g, juce::AffineTransform::translation ((float) (int) (50.0f * u), (float) (int) (0.65f * (float) getHeight())));
}

//==============================================================================
CustomConcertinaPanel::PanelHolder::PanelHolder (std::unique_ptr<juce::Component> contentToOwn, bool action,
                                                 std::function<void()> click, std::function<void()> shiftClick)
    : content (std::move (contentToOwn))
    , isAction (action)
    , onClick (std::move (click))
    , onShiftClick (std::move (shiftClick))
{
    setRepaintsOnMouseActivity (true);
    setWantsKeyboardFocus (false);
    setInterceptsMouseClicks (true, true);
    addAndMakeVisible (*content);
}

void CustomConcertinaPanel::PanelHolder::setHighlighted (bool highlighted)
{
    if (auto* panelHeader = dynamic_cast<PanelHeader*> (header.get());
        panelHeader != nullptr && panelHeader->isHighlighted != highlighted)
    {
        panelHeader->isHighlighted = highlighted;
        panelHeader->repaint();
    }
}

void CustomConcertinaPanel::PanelHolder::mouseEnter (const juce::MouseEvent&)
{
    setHighlighted (true);
}

void CustomConcertinaPanel::PanelHolder::mouseExit (const juce::MouseEvent&)
{
    setHighlighted (false);
}

void CustomConcertinaPanel::PanelHolder::clicked (const juce::MouseEvent& e)
{
    if (isAction)
    {
        if (onShiftClick && e.mods.isShiftDown())
            onShiftClick();
        else if (onClick)
            onClick();
        return;
    }

    if (auto* panel = findParentComponentOfClass<CustomConcertinaPanel>())
        panel->panelHeaderClicked (content.get());
}

void CustomConcertinaPanel::PanelHolder::mouseDown (const juce::MouseEvent& e)
{
    clicked (e);
}

void CustomConcertinaPanel::PanelHolder::mouseDoubleClick (const juce::MouseEvent& e)
{
    clicked (e);
}

void CustomConcertinaPanel::PanelHolder::resized()
{
    // Outside a panel, or before the panel lists this pane, the whole height counts as header and
    // the content gets none. Inside one, a pane 212 tall with a minimum of 12 gives its content
    // 200.
    auto minSize = getHeight();

    if (auto* panel = dynamic_cast<CustomConcertinaPanel*> (getParentComponent()))
        if (const auto index = panel->indexOf (content.get()); index >= 0)
            minSize = panel->getCurrentSizes().panels[(std::size_t) index].minSize;

    const auto h = juce::jmin (getHeight(), minSize);

    if (header != nullptr)
        header->setBounds (0, 0, getWidth(), h);

    content->setBounds (0, h, getWidth(), getHeight() - h);
}

//==============================================================================
CustomConcertinaPanel::CustomConcertinaPanel()
    : currentSizes (std::make_unique<PanelSizes>())
{
    setWantsKeyboardFocus (false);
}

// Members go in reverse: the animator, then the holders from the last to the first, then the size records.
CustomConcertinaPanel::~CustomConcertinaPanel() = default;

juce::Component* CustomConcertinaPanel::getPanel (int index) const noexcept
{
    auto* holder = holders[index];
    return holder != nullptr ? holder->content.get() : nullptr;
}

CustomConcertinaPanel::PanelHolder* CustomConcertinaPanel::getHolder (int index) const noexcept
{
    return holders[index];
}

int CustomConcertinaPanel::indexOf (const juce::Component* content) const noexcept
{
    for (int i = 0; i < holders.size(); ++i)
        if (holders[i]->content.get() == content)
            return i;

    return -1;
}

void CustomConcertinaPanel::addHolder (std::unique_ptr<PanelHolder> holder)
{
    // Layout reads the record at each holder's index, so both must be in place before resized
    // runs.
    currentSizes->panels.push_back ({ headerHeight, headerHeight, unlimited });
    addAndMakeVisible (*holder);
    holders.add (holder.release());
    resized();
}

void CustomConcertinaPanel::addPanel (std::unique_ptr<juce::Component> content)
{
    jassert (indexOf (content.get()) < 0);
    addHolder (std::make_unique<PanelHolder> (
        std::move (content), false, [] {}, nullptr));
}

juce::Component* CustomConcertinaPanel::addActionPanel (std::function<void()> onClick,
                                                        std::function<void()> onShiftClick)
{
    auto content = std::make_unique<juce::Component>();
    // Taken before the move, after which the pane owns the content; the caller's pointer only
    // serves to look the pane up.
    auto* pane = content.get();
    addHolder (
        std::make_unique<PanelHolder> (std::move (content), true, std::move (onClick), std::move (onShiftClick)));
    return pane;
}

void CustomConcertinaPanel::setCustomPanelHeader (juce::Component* content, std::unique_ptr<juce::Component> header)
{
    const auto index = indexOf (content);
    jassert (index >= 0);

    if (index < 0)
        return; // the header goes with the unique pointer

    auto* holder = holders[index];

    // Passing the header the pane already has would leave two owners that both delete it, so the
    // argument gives it up.
    if (holder->header.get() == header.get())
    {
        header.release();
        return;
    }

    holder->header = std::move (header);

    if (holder->header != nullptr)
        holder->addAndMakeVisible (*holder->header);

    // The pane's own bounds have not changed, so the new header is placed by a direct call.
    holder->resized();
}

void CustomConcertinaPanel::setPanelHeaderSize (juce::Component* content, int headerSize)
{
    const auto index = indexOf (content);
    jassert (index >= 0);

    if (index < 0)
        return;

    auto& panel = currentSizes->panels[(std::size_t) index];
    // The size moves with the minimum to keep the content height: 212 with a header of 12 becomes
    // 235 with one of 35, and the content stays at 200.
    panel.size += headerSize - panel.minSize;
    panel.minSize = headerSize;
    resized();
}

bool CustomConcertinaPanel::setPanelSize (juce::Component* content, int contentHeight)
{
    const auto index = indexOf (content);
    jassert (index >= 0);

    if (index < 0)
        return false;

    auto& records = currentSizes->panels;
    const auto target = contentHeight + records[(std::size_t) index].minSize;
    const auto before = records[(std::size_t) index].size;

    *currentSizes = currentSizes->withResizedPanel (index, target, getHeight());
    applyLayout (getFittedSizes(), true);
    // Compared after fitting, so a pane that asked for more but got the height it had counts as
    // unchanged.
    return currentSizes->panels[(std::size_t) index].size != before;
}

void CustomConcertinaPanel::panelHeaderClicked (juce::Component* content)
{
    // Fitting takes height from the bottom up, so open panes above the clicked one would otherwise
    // keep theirs. The test uses the height on screen, which also catches a last pane that merely
    // fills the leftover.
    for (auto* holder : holders)
        if (holder->content.get() != content && holder->content->getHeight() != 0)
            setPanelSize (holder->content.get(), 0);

    // An open pane that already has all the spare height cannot grow, and that is the sign to
    // close it. With three panes of 12 in 300, a click on the first makes it 276; a second click
    // closes it and the last pane takes the spare 264.
    if (! setPanelSize (content, getHeight()))
        setPanelSize (content, 0);
}

CustomConcertinaPanel::PanelSizes CustomConcertinaPanel::getFittedSizes() const
{
    return currentSizes->fittedInto (getHeight());
}

void CustomConcertinaPanel::applyLayout (const PanelSizes& sizes, bool animate)
{
    // Running animations stop where they are, since their next step would overwrite the bounds set
    // below.
    if (! animate)
        animator.cancelAllAnimations (false);

    auto y = gap;

    for (int i = 0; i < holders.size(); ++i)
    {
        const auto size = sizes.panels[(std::size_t) i].size;
        const juce::Rectangle<int> bounds (0, y, getWidth(), size);

        if (animate)
            animator.animateComponent (holders[i], bounds, 1.0f, animationMs, false, 1.0, 1.0);
        else
            holders[i]->setBounds (bounds);

        y += size + gap;
    }
}

void CustomConcertinaPanel::resized()
{
    // The fitted sizes are not stored, so a panel made low and then tall again gives its panes
    // their earlier heights back.
    applyLayout (getFittedSizes(), false);
}

std::unique_ptr<juce::AccessibilityHandler> CustomConcertinaPanel::createAccessibilityHandler()
{
    return std::make_unique<juce::AccessibilityHandler> (*this, juce::AccessibilityRole::group);
}
