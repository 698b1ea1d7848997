#pragma once

#include "core/containers/LinkedList.h"

#include <nlohmann/json.hpp>

#include <atomic>
#include <vector>

namespace Sorvik
{
/**
    The history of an application's edits: a list of steps, each a list of actions, and the position of the
    last step in effect. What an action means, and how it is applied, is the application's business
    (undoAction, redoAction); the handler only decides which actions to apply and in which order.

    A new action drops every undone step first. Between openStepGroup and closeStepGroup the actions are
    collected and become one step. There is no limit on the history and no lock: the application calls
    everything from one thread.
*/
class AbstractUndoRedoHandler
{
public:
    struct Action
    {
        nlohmann::json kind;   ///< "Parameter" or "Metadata"
        nlohmann::json target; ///< the parameter index or the metadata key
        nlohmann::json oldValue;
        nlohmann::json newValue;
    };

    using Step = std::vector<Action>;

    AbstractUndoRedoHandler() = default;
    virtual ~AbstractUndoRedoHandler() = default;

    AbstractUndoRedoHandler (const AbstractUndoRedoHandler&) = delete;
    AbstractUndoRedoHandler& operator= (const AbstractUndoRedoHandler&) = delete;

    /** Records an action after the change it describes has succeeded. */
    virtual void addStep (const Action& action);
    virtual bool canUndo() const;
    virtual bool canRedo() const;

    /** Applies the old values of the current step, last action first; false when there is nothing to undo. */
    virtual bool undo();

    /** Applies the new values of the next step, first action first; false when there is nothing to redo. */
    virtual bool redo();

    /** Forgets every step; an open group stays open. */
    virtual void clear();

    /** Must apply the value without recording a new step. During undo the position has not yet moved. */
    virtual void undoAction (const Action& action) = 0;

    /** Must apply the value without recording a new step. During redo the position has already moved. */
    virtual void redoAction (const Action& action) = 0;

    void openStepGroup();

    /** The collected actions become one step; a group that collected nothing leaves the history as it was. */
    void closeStepGroup();

    //==============================================================================
    int getNumSteps() const noexcept
    {
        return stepCount.load (std::memory_order_acquire);
    }

    /** Index of the last step in effect; -1 when nothing can be undone. */
    int getPosition() const noexcept
    {
        return position.load (std::memory_order_acquire);
    }

private:
    void dropRedoTail();
    void publishStepCount() noexcept
    {
        stepCount.store (steps.getCount(), std::memory_order_release);
    }

    LinkedList<Step> steps;
    Step pendingActions;
    bool grouping = false;
    // The editor asks whether undo and redo are possible on its own thread while a host thread may restore a
    // state, which clears the history: those two answers come from values that can be read from any thread.
    std::atomic<int> position { -1 };
    std::atomic<int> stepCount { 0 };
};
} // namespace Sorvik
