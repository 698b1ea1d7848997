#pragma once

#include "VexmoorItemBase.h"

/**
    One exchange item as a row of the exchange browser's lists (collections, paged lists, search results,
    bookmarks): the author's picture, the item's name, author and type in a text column, and the action widgets
    with the download count (and for a pack its folder widget and number of traces) at the right.

    A click on the author's name or picture opens the author's profile; a click anywhere else on the row (or on
    a pack's folder widget) opens the item's details popup, for a pack the pack popup. The author's name turns
    green while the pointer is over it or the picture. Laid out on 880 units across the row's width; the list
    sets the row's height. Message thread only.
*/
class VexmoorItem : public VexmoorItemBase
{
public:
    static constexpr float referenceWidth = 880.0f;
    static constexpr juce::uint32 backgroundColour = 0xff1a1a1a;
    static constexpr juce::uint32 secondaryTextColour = 0xffaeaeae;
    static constexpr juce::uint32 authorHoverColour = 0xff00e000;

    VexmoorItem (VexmoorEntity entity, VexmoorManager& manager, VexmoorMainComponent& mainComponent);
    ~VexmoorItem() override;

    void paint (juce::Graphics& g) override;
    void resized() override;
    void clicked() override;
    void focusOfChildComponentChanged (juce::Component::FocusChangeType cause) override;

    /** The details popup, or for a pack the pack popup, over the browser. */
    void openPopup();
    void openAuthorProfile();

    /** The row's margin in pixels for its width. */
    static float marginFor (int width);

    /** The pixel rectangle of a rectangle in units for a row of that width: scaled, widened to whole pixels and
        moved by the whole-pixel margin. */
    static juce::Rectangle<int> unitsToPixels (int width, float x, float y, float w, float h);

    /** Turns the author's name green while the pointer is over it, and opens the profile on a release. */
    struct MyLabelMouseListener : juce::MouseListener
    {
        explicit MyLabelMouseListener (VexmoorItem& rowToUse)
            : row (rowToUse)
        {
        }
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        VexmoorItem& row;
    };

    /** Turns the author's name green while the pointer is over the author's picture. */
    struct UserImageMouseListener : juce::MouseListener
    {
        explicit UserImageMouseListener (VexmoorItem& rowToUse)
            : row (rowToUse)
        {
        }
        void mouseEnter (const juce::MouseEvent&) override;
        void mouseExit (const juce::MouseEvent&) override;
        VexmoorItem& row;
    };

    VexmoorMainComponent& mPopupParent;
    MyLabelMouseListener mAuthorLabelListener { *this };
    std::unique_ptr<UserImageMouseListener> mUserImageListener;
    juce::Label mTypeLabel;
    juce::ImageButton mUserImageButton;
};
