#pragma once

#include <cassert>
#include <utility>

namespace Sorvik
{
/**
    A doubly linked list that owns its nodes. Positions count from the oldest node (index 0) to the newest
    (count - 1); every walk starts at the newest node, which is where the undo history is worked on.
    Indices are not checked.
*/
template <typename T>
class LinkedList
{
public:
    LinkedList() = default;

    virtual ~LinkedList()
    {
        while (newest != nullptr)
        {
            Node* const older = newest->older;
            delete newest;
            newest = older;
        }
    }

    LinkedList (const LinkedList&) = delete;
    LinkedList& operator= (const LinkedList&) = delete;

    /** The node is built completely before it is linked in, so a failed copy leaves the list unchanged. */
    void push (const T& value)
    {
        link (new Node { value, nullptr, newest });
    }

    void push (T&& value)
    {
        link (new Node { std::move (value), nullptr, newest });
    }

    T removeAt (int index)
    {
        Node* const node = nodeAt (index);

        if (node->newer != nullptr)
            node->newer->older = node->older;
        else
            newest = node->older;

        if (node->older != nullptr)
            node->older->newer = node->newer;

        T value (std::move (node->value));
        delete node;
        --count;
        return value;
    }

    T& get (int index) const
    {
        return nodeAt (index)->value;
    }

    int getCount() const noexcept
    {
        return count;
    }

private:
    struct Node
    {
        T value;
        Node* newer;
        Node* older;
    };

    void link (Node* node) noexcept
    {
        if (newest != nullptr)
            newest->newer = node;

        newest = node;
        ++count;
    }

    Node* nodeAt (int index) const
    {
        assert (index >= 0 && index < count);
        Node* node = newest;

        for (int steps = count - 1 - index; steps > 0; --steps)
            node = node->older;

        return node;
    }

    int count = 0;
    Node* newest = nullptr;
};
} // namespace Sorvik
