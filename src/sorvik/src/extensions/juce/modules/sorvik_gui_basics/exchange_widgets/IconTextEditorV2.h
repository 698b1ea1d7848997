#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace Sorvik::juce_ext
{
/**
    A single-line text field with a clear icon at its right end. The icon shows while the field holds text, can be
    edited and is enabled, and (unless mAlwaysShowClearIcon) has the focus; clicking it runs onClear, empties the
    field with a change notification and keeps the focus in the field. The icon's side, its margin and the font
    follow the field's size; a placeholder is drawn in the text colour while the field is empty and unfocused.
*/
class IconTextEditorV2 : public juce::TextEditor, public juce::TextEditor::Listener
{
public:
    enum ColourIds
    {
        iconColourId = 1000,
        focusedIconColourId = 1001,
        /** The colour the clear icon is filled in. */
        clearIconColourId = 1002
    };

    IconTextEditorV2();
    ~IconTextEditorV2() override;

    /** A copy of the icon becomes the clear icon (with its click target "buttonClear"); null removes both. */
    void setClearIcon (const juce::Drawable* icon);
    void setPlaceholder (const juce::String& text, juce::Colour colour);
    /** Owners call it after changing the text without a notification. */
    void updateClearIconVisibility();
    /** Places the clear icon, sets the font height and the text borders from the field's size. */
    void layoutIcon();

    void focusGained (juce::Component::FocusChangeType cause) override;
    void focusLost (juce::Component::FocusChangeType cause) override;
    void textEditorTextChanged (juce::TextEditor& editor) override;
    void resized() override;
    void paint (juce::Graphics& g) override;
    void paintOverChildren (juce::Graphics& g) override;

    std::function<void (juce::Component::FocusChangeType)> onFocusGained;
    std::function<void()> onClear;
    std::unique_ptr<juce::Drawable> mClearDrawable;
    juce::Rectangle<float> mClearIconArea;
    std::unique_ptr<juce::DrawableButton> mClearButton;
    int mLeftIndent = 10;
    int mExtraLeftIndent = 0;
    int mIconAreaWidth = 0;
    int mRightIndent = 0;
    float mIconSizeProportion = 0.5f;
    float mIconMarginProportion = 0.025f;
    bool mAlwaysShowClearIcon = true;
    juce::String mPlaceholderText;
    juce::Colour mPlaceholderColour;

private:
    bool mLayingOut = false;
};
} // namespace Sorvik::juce_ext
