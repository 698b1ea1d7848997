#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Sorvik::juce_ext
{
/**
    A single-line text editor used as a search field: an icon at its left, an optional clear button at its
    right, both sized as proportions of the field's height, and the text between them at a height that is
    a proportion of the field's height too. The clear button shows only while the field holds text and
    empties it with a change notification.
*/
class IconTextEditor : public juce::TextEditor, private juce::TextEditor::Listener
{
public:
    enum ColourIds
    {
        iconFocusedColourId = 1000,
        iconColourId = 1001,
        clearButtonColourId = 1002
    };

    explicit IconTextEditor (const juce::String& name = {});
    ~IconTextEditor() override;

    /** A copy of the drawable becomes the icon; null removes it. */
    void setIcon (const juce::Drawable* icon);
    /** Creates the clear button drawing a copy of the drawable in the colour, or removes it on null. */
    void setClearButton (const juce::Drawable* icon, juce::Colour colour);

    void setIconSizeProportion (float proportion);
    void setTextHeightProportion (float proportion);
    void setClearButtonSizeProportion (float proportion);
    /** The horizontal margin at both ends, as a proportion of the field's width. */
    void setHorizontalMarginProportion (float proportion);
    void setExtraTextIndents (int left, int right);
    /** The font whose height the field replaces by its own proportion of the height. */
    void setBaseFont (const juce::Font& font);

    bool hasIcon() const noexcept
    {
        return icon != nullptr;
    }
    juce::Button* getClearButton() const noexcept
    {
        return clearButton.get();
    }
    /** Shows the clear button when the field holds text, after a change made without a change message. */
    void updateClearButtonVisibility()
    {
        updateLayout();
    }

    /** Called after the field's own handling when it gains the keyboard focus. */
    std::function<void (FocusChangeType)> onFocusGained;

    /** Where the icon is drawn, in the field's coordinates; empty without icon. */
    juce::Rectangle<float> getIconArea() const;

    void paintOverChildren (juce::Graphics& g) override;
    void resized() override;
    void focusGained (FocusChangeType cause) override;
    void focusLost (FocusChangeType cause) override;
    void colourChanged() override;

private:
    void textEditorTextChanged (juce::TextEditor&) override;
    void updateLayout();
    void updateClearButton();
    void tintIcons();
    int iconSide() const;

    std::unique_ptr<juce::Drawable> icon, iconTinted, iconTintedFocused;
    std::unique_ptr<juce::DrawableButton> clearButton;
    juce::Font baseFont;
    float iconProportion = 0.65f, textProportion = 0.65f, clearProportion = 0.65f, marginProportion = 0.06f;
    int extraLeftIndent = 0, extraRightIndent = 0;
    bool layingOut = false;
};
} // namespace Sorvik::juce_ext
