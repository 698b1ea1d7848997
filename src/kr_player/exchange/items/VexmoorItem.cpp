/*
 * Builds, lays out and paints one list row and routes its clicks. The constructor wires labels,
 * picture button and listeners onto what VexmoorItemBase has already built; resized() places them
 * on a grid of units, and paint() draws the picture by the same grid. Horizontal positions depend
 * on which widgets are visible, so visibility must be settled before resized() runs. Clicks end in
 * openPopup() or openAuthorProfile(), which both read mEntity and pass on mPopupParent.
 */
#include "VexmoorItem.h"

#include "TracePackDetailsView.h"
#include "VexmoorItemDetailsView.h"
#include "exchange/MainComponentAccess.h"
#include "exchange/VexmoorManager.h"
#include "extensions/juce/modules/sorvik_gui_basics/looks/FontsLookAndFeel.h"

#include <algorithm>
#include <cmath>

using Sorvik::juce_ext::FontsLookAndFeel;

namespace
{
// Units count from the row's margin, not from its edge: unitsToPixels() adds the margin
// afterwards. A slot is a 60-unit widget plus a gap of 12, hence 72.
constexpr float widgetUnits = 60.0f;
constexpr float widgetTopUnits = 38.0f;
constexpr float downloadXUnits = 774.0f;
constexpr float slotUnits = 72.0f;

// Pixels per unit: half the width over 440 equals the width over 880, so 880 pixels give 1.0 and
// 1320 give 1.5.
float unitOf (int width)
{
    return (float) ((double) width * 0.5 / 440.0);
}
} // namespace

VexmoorItem::VexmoorItem (VexmoorEntity entity, VexmoorManager& manager, VexmoorMainComponent& mainComponent)
    : VexmoorItemBase (std::move (entity), manager, mainComponent, true)
    , mPopupParent (mainComponent)
    , mUserImageListener (std::make_unique<UserImageMouseListener> (*this))
{
    // resized() asks whether this widget is visible when it sizes the text column, so a row
    // without it gets a wider column.
    if (mEntity.mBelongs)
        addAndMakeVisible (mDeleteWidget);

    if (mFolderWidget != nullptr)
        mFolderWidget->onClick = [this] { openPopup(); };

    mAuthorLabel.addMouseListener (&mAuthorLabelListener, false);
    mUserImageButton.addMouseListener (mUserImageListener.get(), false);

    mTracesLabel.setJustificationType (juce::Justification::centred);
    mNameLabel.setJustificationType (juce::Justification::centredLeft);
    mTypeLabel.setJustificationType (juce::Justification::centredLeft);
    mAuthorLabel.setJustificationType (juce::Justification::centredLeft);

    mTypeLabel.setColour (juce::Label::textColourId, juce::Colour (secondaryTextColour));
    addAndMakeVisible (mTypeLabel);
    if (auto* adapter = mManager.mPluginInterface.get())
        mTypeLabel.setText (juce::String::fromUTF8 (adapter->getEntityTypeDisplayName (mEntity.mEntityType).c_str()),
                            juce::dontSendNotification);

    mNameLabel.setColour (juce::Label::textColourId, juce::Colours::white);
    mAuthorLabel.setColour (juce::Label::textColourId, juce::Colour (secondaryTextColour));

    // Clicks on these labels fall through to the row and reach clicked(). mAuthorLabel is left out
    // because its listener needs the mouse events.
    for (auto* passesClicks : { &mNameLabel, &mTypeLabel, &mDownloadsLabel, &mTracesLabel })
        passesClicks->setInterceptsMouseClicks (false, false);

    mUserImageButton.onClick = [this] { openAuthorProfile(); };
    addAndMakeVisible (mUserImageButton);

    // The row is drawn from a cached image, so a visual change appears only after a repaint() has
    // invalidated that image.
    setBufferedToImage (true);
}

VexmoorItem::~VexmoorItem()
{
    // mAuthorLabel belongs to the base class and outlives mAuthorLabelListener, a member of this
    // one. Without the removal the label would keep a pointer to a destroyed listener.
    mAuthorLabel.removeMouseListener (&mAuthorLabelListener);
    mUserImageButton.removeMouseListener (mUserImageListener.get());
}

float VexmoorItem::marginFor (int width)
{
    return (float) ((double) width * 0.013636363636363636);
}

juce::Rectangle<int> VexmoorItem::unitsToPixels (int width, float x, float y, float w, float h)
{
    // At width 1000 the download widget covers 774 to 834 units, about 879.5 to 947.7 pixels,
    // which widens to 879 to 948. The margin of 13.6, cut to 13, then moves its left edge to 892.
    const auto s = (double) unitOf (width);
    const auto margin = (int) marginFor (width);
    const auto left = std::floor (x * s);
    const auto top = std::floor (y * s);
    const auto right = std::ceil ((x + w) * s);
    const auto bottom = std::ceil ((y + h) * s);
    return juce::Rectangle<int> ((int) left, (int) top, (int) (right - left), (int) (bottom - top))
        .translated (margin, margin);
}

void VexmoorItem::paint (juce::Graphics& g)
{
    const auto width = getWidth();
    const auto m = marginFor (width);
    const auto inner = juce::Rectangle<float> (m, m, std::max (0.0f, (float) width - 2.0f * m),
                                               std::max (0.0f, (float) getHeight() - 2.0f * m));
    const auto wi = inner.getWidth();
    const auto hi = inner.getHeight();

    // Passing true counts the children as well, so the highlight stays while the pointer is on a
    // widget.
    g.setColour (juce::Colour (backgroundColour).brighter (isMouseOver (true) ? 0.02f : 0.0f));
    g.fillRoundedRectangle (inner, 0.015f * wi);

    if (mEntityImage.isValid())
        g.drawImage (mEntityImage, { m + 0.58f * wi, m + 0.5f * hi, 0.3f * wi, 0.45f * hi },
                     juce::RectanglePlacement::centred);

    // 41.5 is half the picture's 83 units and centres it vertically. resized() repeats these
    // numbers for mUserImageButton; change both together, or the clickable area no longer matches
    // the picture.
    const auto s = unitOf (width);
    drawUserImage (g, juce::Colours::transparentBlack,
                   { m + 21.0f * s, m + hi / 2.0f - 41.5f * s, 83.0f * s, 83.0f * s });
}

void VexmoorItem::resized()
{
    const auto width = getWidth();
    const auto s = unitOf (width);
    const auto widgetAt = [width] (float x)
    { return unitsToPixels (width, x, widgetTopUnits, widgetUnits, widgetUnits); };

    mDownloadWidget.setBounds (widgetAt (downloadXUnits));
    mBookmarkWidget.setBounds (widgetAt (downloadXUnits - slotUnits));
    mAuditionWidget.setBounds (widgetAt (downloadXUnits - 2 * slotUnits));

    // n is the next free slot, counted leftwards from the download widget at 0. With the audition
    // widget visible it is 3, so the next widget stands at 774 - 3 * 72 = 558 units; without it n
    // is 2, giving 630.
    auto n = mAuditionWidget.isVisible() ? 3 : 2;
    if (mFolderWidget != nullptr)
    {
        mFolderWidget->setBounds (widgetAt ((float) (int) (downloadXUnits - slotUnits * (float) n)));
        ++n;
    }
    mDeleteWidget.setBounds (widgetAt ((float) (int) (downloadXUnits - slotUnits * (float) n)));

    // A label under a widget is centred 50 units below the widget's centre, in whole pixels.
    const auto underWidget = [s] (juce::Label& label, const juce::Component& widget, float widthUnits)
    {
        const auto b = widget.getBounds();
        label.setSize ((int) (widthUnits * s), (int) (43.0f * s));
        label.setCentrePosition (b.getX() + b.getWidth() / 2,
                                 (int) ((float) (b.getY() + b.getHeight() / 2) + 50.0f * s));
    };
    underWidget (mDownloadsLabel, mDownloadWidget, 80.0f);
    if (mFolderWidget != nullptr)
        underWidget (mTracesLabel, *mFolderWidget, 135.0f);

    // k is the slot of the leftmost widget, and the text column ends where that slot begins. With
    // audition but neither folder nor delete, n is 3 and k is 2: 659 - 144 = 515 units, and 115 +
    // 515 = 630, the audition widget's left edge.
    const auto k = n + (mDeleteWidget.isVisible() ? 1 : 0) - 1;
    const auto columnUnits = (float) (int) (659.0f - slotUnits * (float) k);
    const auto c = (float) (int) marginFor (width) + 62.0f;
    mNameLabel.setBounds (unitsToPixels (width, 115.0f, (float) (int) (c - 45.0f), columnUnits, 32.0f));
    mAuthorLabel.setBounds (unitsToPixels (width, 115.0f, (float) (int) c, columnUnits, 32.0f));
    mTypeLabel.setBounds (unitsToPixels (width, 115.0f, (float) (int) (c + 45.0f), columnUnits, 32.0f));

    const auto countFont = FontsLookAndFeel::getRegularFont().withHeight (26.5f * (float) width * 0.5f / 440.0f);
    mTracesLabel.setFont (countFont);
    mDownloadsLabel.setFont (countFont);
    mAuthorLabel.setFont (FontsLookAndFeel::getRegularFont().withHeight (30.0f * s));
    mTypeLabel.setFont (FontsLookAndFeel::getRegularFont().withHeight (30.0f * s));
    mNameLabel.setFont (juce::Font (FontsLookAndFeel::getBoldTypeface()).withHeight (30.0f * s));

    // The author's name is as wide as its text, so its hover and its click cover the name only.
    const auto textWidth = mAuthorLabel.getFont().getStringWidthFloat (mAuthorLabel.getText());
    // Read before setSize() below replaces the column's width. The label's font likewise has to be
    // set before the text is measured above.
    const auto columnWidth = mAuthorLabel.getWidth();
    mAuthorLabel.setSize ((int) (30.0f * s + (float) std::min ((int) (textWidth + 10.0f), columnWidth)),
                          (int) (32.0f * s));

    const auto m = marginFor (width);
    const auto hi = std::max (0.0f, (float) getHeight() - 2.0f * m);
    mUserImageButton.setBounds (juce::roundToInt (m + 21.0f * s), juce::roundToInt (m + hi / 2.0f - 41.5f * s),
                                juce::roundToInt (83.0f * s), juce::roundToInt (83.0f * s));
}

void VexmoorItem::clicked()
{
    openPopup();
}

void VexmoorItem::focusOfChildComponentChanged (juce::Component::FocusChangeType)
{
    repaint();
}

void VexmoorItem::openPopup()
{
    if (isFolder())
        TracePackDetailsView::showForItem (this, mEntity, mPopupParent, mManager);
    else
        VexmoorItemDetailsView::showForItem (this, mPopupParent, mEntity, mManager);
}

void VexmoorItem::openAuthorProfile()
{
    MainComponentAccess::showUserProfile (mPopupParent, std::string (mEntity.mUserName));
}

void VexmoorItem::MyLabelMouseListener::mouseEnter (const juce::MouseEvent&)
{
    row.mAuthorLabel.setColour (juce::Label::textColourId, juce::Colour (authorHoverColour));
}

void VexmoorItem::MyLabelMouseListener::mouseExit (const juce::MouseEvent&)
{
    row.mAuthorLabel.setColour (juce::Label::textColourId, juce::Colour (secondaryTextColour));
}

// A juce::Label has no onClick, so the release event takes its place. The picture is a button with
// an onClick of its own, which is why its listener has no mouseUp().
void VexmoorItem::MyLabelMouseListener::mouseUp (const juce::MouseEvent&)
{
    row.openAuthorProfile();
}

void VexmoorItem::UserImageMouseListener::mouseEnter (const juce::MouseEvent&)
{
    row.mAuthorLabel.setColour (juce::Label::textColourId, juce::Colour (authorHoverColour));
}

void VexmoorItem::UserImageMouseListener::mouseExit (const juce::MouseEvent&)
{
    row.mAuthorLabel.setColour (juce::Label::textColourId, juce::Colour (secondaryTextColour));
}
