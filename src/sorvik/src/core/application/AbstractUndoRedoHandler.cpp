/*
 * Runs a linear undo history: position is the index of the last applied step, and the steps after
 * it are the ones redo can bring back. A recorded action first cuts off that tail, then becomes a
 * step of its own or, while a group is open, waits in pendingActions until closeStepGroup.
 */
#include "AbstractUndoRedoHandler.h"

namespace Sorvik
{
void AbstractUndoRedoHandler::addStep (const Action& action)
{
    dropRedoTail();

    if (grouping)
    {
        pendingActions.push_back (action);
        return;
    }

    steps.push (Step { action });
    publishStepCount();
    ++position;
}

bool AbstractUndoRedoHandler::canUndo() const
{
    return position.load (std::memory_order_acquire) >= 0;
}

bool AbstractUndoRedoHandler::canRedo() const
{
    const auto count = stepCount.load (std::memory_order_acquire);
    return count > 0 && position.load (std::memory_order_acquire) < count - 1;
}

bool AbstractUndoRedoHandler::undo()
{
    const bool possible = canUndo();

    if (possible)
    {
        const auto& step = steps.get (position);

        // Backwards, because actions of one step may touch the same target: after 0 to 1 and 1 to
        // 2, undoing in reverse ends at 0, forwards it would end at 1.
        for (auto action = step.rbegin(); action != step.rend(); ++action)
            undoAction (*action);

        --position;
    }

    return possible;
}

bool AbstractUndoRedoHandler::redo()
{
    const bool possible = canRedo();

    if (possible)
    {
        ++position;

        for (const auto& action : steps.get (position))
            redoAction (action);
    }

    return possible;
}

void AbstractUndoRedoHandler::clear()
{
    while (steps.getCount() > 0)
        steps.removeAt (steps.getCount() - 1);

    publishStepCount();
    position = -1;
}

void AbstractUndoRedoHandler::openStepGroup()
{
    pendingActions.clear();
    grouping = true;
}

void AbstractUndoRedoHandler::closeStepGroup()
{
    if (! pendingActions.empty())
    {
        // Moved rather than copied: a second close without a new open must not record the group again.
        steps.push (std::move (pendingActions));
        pendingActions.clear();
        publishStepCount();
        ++position;
    }

    grouping = false;
}

void AbstractUndoRedoHandler::dropRedoTail()
{
    // With 5 steps and position 2, indices 4 and 3 go; at position -1 the whole list is emptied.
    while (steps.getCount() - 1 > position)
        steps.removeAt (steps.getCount() - 1);

    publishStepCount();
}
} // namespace Sorvik
