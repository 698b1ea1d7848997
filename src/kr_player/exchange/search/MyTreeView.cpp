/*
 * Turns vertical pointer movement into selection and keyboard focus, so that Return acts on the
 * row last pointed at. The tree listens to its own nested children, and a MouseListenerSuspender
 * takes that registration away and puts it back when it is destroyed.
 */
#include "MyTreeView.h"

#include "MyTreeViewItem.h"

MyTreeView::MouseListenerSuspender::MouseListenerSuspender (MyTreeView& tree)
    : mTree (&tree)
{
    tree.removeMouseListener (&tree);
}

MyTreeView::MouseListenerSuspender::~MouseListenerSuspender()
{
    // The pointer is null when the tree was deleted first; there is then nothing to register with.
    if (mTree != nullptr)
        mTree->addMouseListener (mTree.getComponent(), true);
}

MyTreeView::MyTreeView (const juce::String& name, GlobalSearchComponent* owner)
    : juce::TreeView (name)
    , mOwner (owner)
{
    // Moves over the rows (children of the tree's viewport) reach the tree too.
    addMouseListener (this, true);
}

MyTreeView::~MyTreeView()
{
    removeMouseListener (this);
}

void MyTreeView::mouseMove (const juce::MouseEvent& event)
{
    const auto screenY = event.getScreenPosition().y;
    // Screen coordinates are compared because the event may come from a child with its own origin.
    // Content scrolling under a still pointer therefore leaves the selection alone.
    if (screenY == mLastMouseY)
        return;

    mLastMouseY = screenY;
    grabKeyboardFocus();

    // getItemAt takes the tree's own coordinates and looks through the scrolled content itself.
    const auto inTree = event.getEventRelativeTo (this).getPosition();

    if (auto* item = getItemAt (inTree.y); item != nullptr && ! item->isSelected())
        item->setSelected (true, true);
}

bool MyTreeView::keyPressed (const juce::KeyPress& key)
{
    const auto modifiers = key.getModifiers();
    const auto plain =
        ! (modifiers.isShiftDown() || modifiers.isCtrlDown() || modifiers.isAltDown() || modifiers.isCommandDown());

    if (key.getKeyCode() == juce::KeyPress::returnKey && plain && getNumSelectedItems() > 0)
    {
        // Only the first selected item is chosen; Return with a modifier goes to the base class.
        if (auto* item = dynamic_cast<MyTreeViewItem*> (getSelectedItem (0)))
        {
            item->myItemClicked();
            return true;
        }
    }

    return juce::TreeView::keyPressed (key);
}
