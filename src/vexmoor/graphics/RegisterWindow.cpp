/*
 * Wires and lays out the user-name dialog. The constructor sets the texts and callbacks, then
 * calls setSize last, so that resized first runs with all the children in place. Save, Cancel,
 * Return and Escape end in finish, which hands on only a number; the typed name stays in the
 * public editor.
 */
#include "RegisterWindow.h"

#include "BinaryData.h"

namespace
{
juce::Typeface::Ptr interBold()
{
    // The font data is turned into a typeface at the first call only; later calls share that one.
    static const auto typeface =
        juce::Typeface::createSystemTypefaceFor (BinaryData::InterBold_ttf, BinaryData::InterBold_ttfSize);
    return typeface;
}

juce::Typeface::Ptr interRegular()
{
    static const auto typeface =
        juce::Typeface::createSystemTypefaceFor (BinaryData::InterRegular_ttf, BinaryData::InterRegular_ttfSize);
    return typeface;
}

juce::Font boldFont (float height)
{
    return juce::Font (interBold()).withHeight (height);
}
} // namespace

RegisterWindow::RegisterWindow()
    : mTitleLabel ("Join the community", "Join the community")
    , mSubtitleLabel ("Create a username for your profile", "Create a username for your profile")
    , mHintLabel ("Use between 6-30 characters.", "Use between 6-30 characters.")
    , mNoteLabel ("This appears in your Discover profile.", "This appears in your Discover profile.")
    , mSaveButton ("Save username")
    , mCancelButton ("Cancel")
{
    mTitleLabel.setJustificationType (juce::Justification::centred);
    mSubtitleLabel.setJustificationType (juce::Justification::centred);
    mHintLabel.setJustificationType (juce::Justification::centredLeft);
    mNoteLabel.setJustificationType (juce::Justification::centredLeft);

    mUserNameEditor.setMultiLine (false);
    mUserNameEditor.setJustification (juce::Justification::centredLeft);
    mUserNameEditor.setTextToShowWhenEmpty ("Create username", juce::Colour (0xff656565));

    for (auto* button : { &mSaveButton, &mCancelButton })
        button->getProperties().set ("TextButtonFontProportion", buttonFontProportion);

    for (auto* child : std::initializer_list<juce::Component*> {
             &mTitleLabel, &mSubtitleLabel, &mHintLabel, &mUserNameEditor, &mNoteLabel, &mSaveButton, &mCancelButton })
        addAndMakeVisible (child);

    mUserNameEditor.onReturnKey = [this] { finish (1); };
    mSaveButton.onClick = [this] { finish (1); };
    mUserNameEditor.onEscapeKey = [this] { finish (0); };
    mCancelButton.onClick = [this] { finish (0); };

    setSize (initialWidth, initialHeight);
}

RegisterWindow::~RegisterWindow() = default;

void RegisterWindow::finish (int result)
{
    // The modal component is the parent, not this one, so the result has to be given there.
    // Without a parent nothing happens.
    if (auto* holder = getParentComponent())
        holder->exitModalState (result);
}

void RegisterWindow::resized()
{
    const auto w = getWidth();
    const auto h = getHeight();
    // Text and box heights follow the window's height through s, widths follow its width. At 350 x
    // 340, s is about 1.003, contentWidth 309, left 20, lineHeight 13 and boxHeight 40.
    const float s = (float) h * 0.9587379f / 325.0f;
    const float cw = 0.884f * (float) w;
    const float mx = 0.058f * (float) w;

    const int contentWidth = (int) cw;
    const int left = (int) mx;
    const int lineHeight = (int) (13.0f * s);
    const int boxHeight = (int) (40.0f * s);

    mTitleLabel.setBounds (20, 5, contentWidth, lineHeight);
    mSubtitleLabel.setBounds (left, mTitleLabel.getBottom() + 10, contentWidth, 40);

    const int buttonX = (int) (0.19f * cw + mx);
    const int buttonWidth = (int) (0.62f * cw);
    // The tops of the buttons are fixed pixels and do not scale, so boxHeight must stay at 48 or
    // less (263 - 215) to keep Save clear of Cancel.
    mSaveButton.setBounds (buttonX, 215, buttonWidth, boxHeight);
    mCancelButton.setBounds (buttonX, 263, buttonWidth, boxHeight);

    // Places the name box between the subtitle and the buttons. At the initial size Save ends at
    // 255 and the subtitle starts at 28, so (227 + 5.5) / 2 gives 116; the hint then starts at 101
    // and the note at 158.
    const int editorY = (int) (((double) (mSaveButton.getBottom() - mSubtitleLabel.getY()) + 5.5 * (double) s) * 0.5);
    mUserNameEditor.setBounds (left, editorY, contentWidth, boxHeight);
    mHintLabel.setBounds (left, (int) ((float) editorY - 13.0f * s - 1.0f), contentWidth, lineHeight);
    mNoteLabel.setBounds (left, (int) ((float) mUserNameEditor.getBottom() + s + 1.0f), contentWidth, lineHeight);

    mTitleLabel.setFont (boldFont (13.0f * s));
    mHintLabel.setFont (boldFont (13.0f * s));
    mNoteLabel.setFont (boldFont (13.0f * s));
    mSubtitleLabel.setFont (boldFont (22.0f));
    // setFont would affect only text added later; this also changes what has already been typed.
    mUserNameEditor.applyFontToAllText (juce::Font (interRegular()).withHeight (17.0f * s));
}
