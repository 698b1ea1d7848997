/*
 * Adds a tinted icon and a clear button to a single-line text field and keeps both in proportion
 * to its size. The size, margin, indent and font setters store their value and run updateLayout,
 * as do resizes and text changes. updateLayout derives the indents, font and button position and
 * ends by showing or hiding the button. The icon is no child component: it is painted from copies
 * that tintIcons prepares for the focused and unfocused states.
 */
#include "IconTextEditor.h"

namespace Sorvik::juce_ext
{
IconTextEditor::IconTextEditor (const juce::String& name)
    : juce::TextEditor (name)
{
    setMultiLine (false);
    setColour (iconFocusedColourId, juce::Colours::white);
    setColour (iconColourId, juce::Colours::white);
    setColour (clearButtonColourId, juce::Colours::white);
    // The field listens to itself, so that textEditorTextChanged can redo the layout when text
    // appears or goes.
    addListener (this);
}

IconTextEditor::~IconTextEditor()
{
    removeListener (this);
}

// Keeps its own copy, so the caller's drawable may go away afterwards; null removes the icon.
void IconTextEditor::setIcon (const juce::Drawable* newIcon)
{
    icon = newIcon != nullptr ? newIcon->createCopy() : nullptr;
    tintIcons();
    updateLayout();
    repaint();
}

// Replaces an earlier button; null just removes it. The colour is baked into the image here, and
// colourChanged redoes only the icon, so a new colour needs another call.
void IconTextEditor::setClearButton (const juce::Drawable* drawable, juce::Colour colour)
{
    if (clearButton != nullptr)
        removeChildComponent (clearButton.get());

    clearButton.reset();

    if (drawable == nullptr)
        return;

    auto image = drawable->createCopy();
    image->replaceColour (juce::Colours::black, colour);
    setColour (clearButtonColourId, colour);
    clearButton = std::make_unique<juce::DrawableButton> ("Clear", juce::DrawableButton::ImageFitted);
    clearButton->setImages (image.get());
    clearButton->setWantsKeyboardFocus (false);
    // Clearing is a text change like any other: the owner's onTextChange sees it.
    clearButton->onClick = [this] { setText ({}, true); };
    // Added hidden; updateLayout then shows it if the field has text.
    addChildComponent (*clearButton);
    updateLayout();
}

void IconTextEditor::setIconSizeProportion (float proportion)
{
    iconProportion = proportion;
    updateLayout();
}

void IconTextEditor::setTextHeightProportion (float proportion)
{
    textProportion = proportion;
    updateLayout();
}

void IconTextEditor::setClearButtonSizeProportion (float proportion)
{
    clearProportion = proportion;
    updateLayout();
}

void IconTextEditor::setHorizontalMarginProportion (float proportion)
{
    marginProportion = proportion;
    updateLayout();
}

void IconTextEditor::setExtraTextIndents (int left, int right)
{
    extraLeftIndent = left;
    extraRightIndent = right;
    updateLayout();
}

void IconTextEditor::setBaseFont (const juce::Font& font)
{
    baseFont = font;
    updateLayout();
}

int IconTextEditor::iconSide() const
{
    return icon != nullptr ? juce::roundToInt (getHeight() * iconProportion) : 0;
}

juce::Rectangle<float> IconTextEditor::getIconArea() const
{
    if (icon == nullptr)
        return {};

    const auto side = (float) iconSide();
    const auto margin = getWidth() * marginProportion;
    return { margin, (getHeight() - side) * 0.5f, side, side };
}

// At 200 by 40 with a margin of 10, an icon of 20 and a clear button of 16, the text starts at 10
// + 20 + 5 = 35. The right border is 10 + 16 + 5 = 31 with text and 10 without, before any extra
// indents.
void IconTextEditor::updateLayout()
{
    // Setting the border resizes the text area, which comes back here.
    if (getHeight() <= 0 || layingOut)
        return;

    const juce::ScopedValueSetter<bool> guard (layingOut, true);

    const auto margin = juce::roundToInt (getWidth() * marginProportion);
    const auto clearSide = clearButton != nullptr ? juce::roundToInt (getHeight() * clearProportion) : 0;
    const auto left = margin + (icon != nullptr ? iconSide() + margin / 2 : 0) + extraLeftIndent;
    // The clear button takes room only while it shows: the empty field's hint may use the whole width.
    const auto clearShown = clearSide > 0 && ! isEmpty();
    const auto right = margin + (clearShown ? clearSide + margin / 2 : 0) + extraRightIndent;

    // The font is at least 1 high, and the top indent centres one line: a 20-high font in a field
    // of 40 starts at 10.
    const auto font = baseFont.withHeight (juce::jmax (1.0f, getHeight() * textProportion));
    applyFontToAllText (font, true);
    setIndents (left, juce::jmax (0, juce::roundToInt ((getHeight() - font.getHeight()) * 0.5f)));
    setBorder (juce::BorderSize<int> (0, 0, 0, right));

    // Placed even while hidden, so it is in position as soon as it shows.
    if (clearButton != nullptr)
        clearButton->setBounds (getWidth() - margin - clearSide, (getHeight() - clearSide) / 2, clearSide, clearSide);

    updateClearButton();
}

void IconTextEditor::updateClearButton()
{
    if (clearButton != nullptr)
        clearButton->setVisible (! isEmpty());
}

void IconTextEditor::resized()
{
    juce::TextEditor::resized();
    updateLayout();
}

// Painted after the children, so the text area cannot cover the icon. Both tinted copies exist
// whenever the icon does, because tintIcons makes them together.
void IconTextEditor::paintOverChildren (juce::Graphics& g)
{
    juce::TextEditor::paintOverChildren (g);

    if (icon == nullptr)
        return;

    const auto& tinted = hasKeyboardFocus (true) ? iconTintedFocused : iconTinted;
    tinted->drawWithin (g, getIconArea(), juce::RectanglePlacement::centred, 1.0f);
}

void IconTextEditor::tintIcons()
{
    iconTinted.reset();
    iconTintedFocused.reset();

    if (icon == nullptr)
        return;

    // The icon's own colour is black; it is drawn in the two colours of the field's state.
    iconTinted = icon->createCopy();
    iconTinted->replaceColour (juce::Colours::black, findColour (iconColourId));
    iconTintedFocused = icon->createCopy();
    iconTintedFocused->replaceColour (juce::Colours::black, findColour (iconFocusedColourId));
}

// The tints hold fixed colours, so they must be rebuilt before the repaint.
void IconTextEditor::colourChanged()
{
    juce::TextEditor::colourChanged();
    tintIcons();
    repaint();
}

void IconTextEditor::textEditorTextChanged (juce::TextEditor&)
{
    updateLayout();
}

void IconTextEditor::focusGained (FocusChangeType cause)
{
    juce::TextEditor::focusGained (cause);
    // The icon's tint depends on the focus, so gaining or losing it needs a repaint.
    repaint();

    if (onFocusGained)
        onFocusGained (cause);
}

void IconTextEditor::focusLost (FocusChangeType cause)
{
    juce::TextEditor::focusLost (cause);
    repaint();
}
} // namespace Sorvik::juce_ext
