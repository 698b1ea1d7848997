/*
 * Adds a clear icon and a placeholder to a single-line text editor. layoutIcon derives the icon
 * rectangle, font height and text borders from the component size, and updateClearIconVisibility
 * is rerun when the text, focus or icon changes. The DrawableButton only takes clicks, while paint
 * fills the icon's outline over its bounds. The editor listens to itself to hear of text changes,
 * and the clear button and its drawable come and go together.
 */
#include "IconTextEditorV2.h"

namespace Sorvik::juce_ext
{
IconTextEditorV2::IconTextEditorV2()
{
    setMultiLine (false, false);

    const auto text = findColour (juce::TextEditor::textColourId);
    // Each colour channel is cut to 80 percent and truncated, so 255 becomes 204; the alpha is
    // kept.
    mPlaceholderColour = juce::Colour ((juce::uint8) (text.getRed() * 0.8), (juce::uint8) (text.getGreen() * 0.8),
                                       (juce::uint8) (text.getBlue() * 0.8), text.getAlpha());

    for (auto id : { iconColourId, focusedIconColourId, clearIconColourId })
        setColour (id, text);

    // Copying the inherited colour onto the editor itself fixes it against later look-and-feel
    // changes.
    setColour (juce::TextEditor::highlightColourId, findColour (juce::TextEditor::highlightColourId));
    setColour (juce::CaretComponent::caretColourId, text.withAlpha ((juce::uint8) 0x80));

    setJustification (juce::Justification::centredLeft);
    setIndents (0, 0);
    addListener (this);
    layoutIcon();
}

IconTextEditorV2::~IconTextEditorV2()
{
    removeListener (this);
}

void IconTextEditorV2::setClearIcon (const juce::Drawable* icon)
{
    if (icon == nullptr)
    {
        mClearDrawable.reset();
        mClearButton.reset();
        return;
    }

    mClearDrawable = icon->createCopy();

    // A later icon reuses the button and its handler, so just the drawable is replaced.
    if (mClearButton == nullptr)
    {
        mClearButton = std::make_unique<juce::DrawableButton> ("buttonClear", juce::DrawableButton::ImageFitted);
        mClearButton->setEdgeIndent (0);
        mClearButton->onClick = [this]
        {
            // Runs before the text is emptied, so the callback can still read it.
            if (onClear)
                onClear();

            setText ("", true);
            updateClearIconVisibility();
            grabKeyboardFocus();
        };
        addChildComponent (*mClearButton);
    }

    updateClearIconVisibility();
    layoutIcon();
}

void IconTextEditorV2::setPlaceholder (const juce::String& text, juce::Colour colour)
{
    mPlaceholderText = text;
    mPlaceholderColour = colour;
    setTextToShowWhenEmpty (text, colour);
}

void IconTextEditorV2::updateClearIconVisibility()
{
    if (mClearButton == nullptr)
        return;

    // Passing true counts focus held by a child, such as the clear button.
    mClearButton->setVisible (getTotalNumChars() > 0 && ! isReadOnly() && isEnabled()
                              && (mAlwaysShowClearIcon || hasKeyboardFocus (true)));
}

void IconTextEditorV2::layoutIcon()
{
    const auto width = (float) getWidth();
    const auto height = (float) getHeight();

    if (mClearButton != nullptr)
    {
        // With the default proportions, a 200 x 40 field gets a 20 pixel icon at (175, 10) and
        // reserves 30 pixels at the right: the side plus a 5 pixel margin on both sides.
        const auto side = (int) (mIconSizeProportion * height);
        const juce::Rectangle<int> bounds (
            (int) (width - (mIconMarginProportion * width + mIconSizeProportion * height)),
            (int) ((1.0f - mIconSizeProportion) * 0.5f * height), side, side);
        mClearButton->setBounds (bounds);
        mClearIconArea = bounds.toFloat();
        mIconAreaWidth = (int) (2.0f * mIconMarginProportion * width + mIconSizeProportion * height);
    }
    else
    {
        mIconAreaWidth = 0;
    }

    // A 20 pixel high field gets a font height of 12; from 30 pixels up it stays at 18.
    applyFontToAllText (getFont().withHeight (juce::jmin (0.6f * height, 18.0f)));

    // Setting the border lays the editor out again, which comes back here.
    if (! mLayingOut)
    {
        const juce::ScopedValueSetter<bool> layingOut (mLayingOut, true);
        setBorder ({ 0, mLeftIndent + mExtraLeftIndent, 0, mIconAreaWidth + mRightIndent });
    }

    setTextToShowWhenEmpty (mPlaceholderText, mPlaceholderColour);
}

void IconTextEditorV2::focusGained (juce::Component::FocusChangeType cause)
{
    juce::TextEditor::focusGained (cause);

    if (onFocusGained)
        onFocusGained (cause);

    updateClearIconVisibility();
}

void IconTextEditorV2::focusLost (juce::Component::FocusChangeType cause)
{
    juce::TextEditor::focusLost (cause);
    updateClearIconVisibility();
}

void IconTextEditorV2::textEditorTextChanged (juce::TextEditor& editor)
{
    if (&editor == this)
        updateClearIconVisibility();
}

void IconTextEditorV2::resized()
{
    // Comes before the base class, which places the text inside the borders set here.
    layoutIcon();
    juce::TextEditor::resized();
}

void IconTextEditorV2::paint (juce::Graphics& g)
{
    juce::TextEditor::paint (g);

    if (mClearButton == nullptr || ! mClearButton->isVisible() || mClearDrawable == nullptr)
        return;

    // Filling the outline, not drawing the icon, is what lets clearIconColourId decide its colour.
    auto outline = mClearDrawable->getOutlineAsPath();

    if (outline.isEmpty())
        return;

    outline.applyTransform (
        outline.getTransformToScaleToFit (mClearButton->getBounds().toFloat(), true, juce::Justification::centred));
    g.setColour (findColour (clearIconColourId));
    g.fillPath (outline);
}

void IconTextEditorV2::paintOverChildren (juce::Graphics& g)
{
    if (mPlaceholderText.isNotEmpty() && ! hasKeyboardFocus (false) && getTotalNumChars() == 0)
    {
        g.setColour (findColour (juce::TextEditor::textColourId));
        g.setFont (getFont());

        // Centred vertically, where the typed text will stand.
        if (getWidth() > 10 && getHeight() > 0)
            g.drawText (mPlaceholderText, juce::Rectangle<int> (10, 0, getWidth() - 10, getHeight()),
                        juce::Justification::centredLeft, false);
    }

    // The base class version is not called, so the outline has to be drawn here too.
    getLookAndFeel().drawTextEditorOutline (g, getWidth(), getHeight(), *this);
}
} // namespace Sorvik::juce_ext
