/*
 * Tests the undo and redo history through a handler that records each callback instead of changing
 * an application. Most cases are short text scripts that run() turns into calls on the handler;
 * the log of callbacks and the final step count, position and flags are then compared with a table
 * row. The position is the index of the last applied step and is -1 when none is applied. Adding a
 * step calls neither callback, so the log holds just what undo and redo did, plus the lines run()
 * writes itself.
 */
#include "core/application/AbstractUndoRedoHandler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace
{
using Action = Sorvik::AbstractUndoRedoHandler::Action;

/** Applies actions to a map of values by target and logs each call with the position it saw:
    "-B@1" is B undone at position 1, "+A@0" is A redone at position 0. */
struct RecordingHandler : Sorvik::AbstractUndoRedoHandler
{
    // String targets are taken raw, since dump() would put quotes around them; other targets use
    // their JSON text, so the number 3 becomes "3".
    static std::string targetOf (const Action& action)
    {
        return action.target.is_string() ? action.target.get<std::string>() : action.target.dump();
    }

    void undoAction (const Action& action) override
    {
        // The position logged here is still that of the step being undone; the handler moves it
        // down afterwards. In redoAction it has already moved up to the step being redone.
        log.push_back ("-" + targetOf (action) + "@" + std::to_string (getPosition()));
        values[targetOf (action)] = action.oldValue;
    }

    void redoAction (const Action& action) override
    {
        log.push_back ("+" + targetOf (action) + "@" + std::to_string (getPosition()));
        values[targetOf (action)] = action.newValue;
    }

    std::vector<std::string> log;
    std::map<std::string, nlohmann::json> values;
};

Action metadataAction (const std::string& key, const nlohmann::json& oldValue, const nlohmann::json& newValue)
{
    return { "Metadata", key, oldValue, newValue };
}

/** Runs a script of space-separated words: a capital letter adds an action on that key, "undo", "redo",
    "open", "close", "clear", and "count" (logs the number of steps). A refused undo or redo is logged. */
void run (RecordingHandler& handler, const std::string& script)
{
    std::size_t start = 0;

    while (start < script.size())
    {
        // find() gives npos for the last word, so the end is clamped to the script's size; start
        // then lands past the end and stops the loop.
        const auto end = std::min (script.find (' ', start), script.size());
        const auto word = script.substr (start, end - start);
        start = end + 1;

        if (word == "undo")
        {
            if (! handler.undo())
                handler.log.push_back ("no undo");
        }
        else if (word == "redo")
        {
            if (! handler.redo())
                handler.log.push_back ("no redo");
        }
        else if (word == "open")
            handler.openStepGroup();
        else if (word == "close")
            handler.closeStepGroup();
        else if (word == "clear")
            handler.clear();
        else if (word == "count")
            handler.log.push_back ("steps " + std::to_string (handler.getNumSteps()));
        else
            handler.addStep (metadataAction (word, 0, 1));
    }
}

TEST (AbstractUndoRedoHandler, Scripts)
{
    struct Case
    {
        const char* script;
        std::vector<std::string> log;
        int steps;
        // Index of the last applied step: 2 after "A B C", -1 once everything is undone.
        int position;
        bool canUndo;
        bool canRedo;
    };

    // Rules these rows fix: a new action drops the undone steps, but an empty group does not. They
    // go when an action arrives, not when the group opens, hence "steps 1" inside the open group
    // and "steps 2" after it closes. A group undoes backwards and redoes forwards at one position.
    // Opening a group again discards what the open one held, a second close does nothing, and
    // clear leaves an open group and its actions in place.
    const Case cases[] = {
        { "", {}, 0, -1, false, false },
        { "A B C", {}, 3, 2, true, false },
        { "A B undo C redo", { "-B@1", "no redo" }, 2, 1, true, false },
        { "A B undo C undo undo undo", { "-B@1", "-C@1", "-A@0", "no undo" }, 2, -1, false, true },
        { "A undo undo", { "-A@0", "no undo" }, 1, -1, false, true },
        { "A B undo undo redo redo redo", { "-B@1", "-A@0", "+A@0", "+B@1", "no redo" }, 2, 1, true, false },
        { "open A B close undo redo", { "-B@0", "-A@0", "+A@0", "+B@0" }, 1, 0, true, false },
        { "A undo open close redo", { "-A@0", "+A@0" }, 1, 0, true, false },
        { "A B C undo undo open D count close count undo undo undo",
          { "-C@2", "-B@1", "steps 1", "steps 2", "-D@1", "-A@0", "no undo" },
          2,
          -1,
          false,
          true },
        { "A B undo clear undo redo", { "-B@1", "no undo", "no redo" }, 0, -1, false, false },
        { "open A clear B close undo", { "-B@0", "-A@0" }, 1, -1, false, true },
        { "open A open B close undo", { "-B@0" }, 1, -1, false, true },
        { "open A close close undo undo", { "-A@0", "no undo" }, 1, -1, false, true },
        { "A open B close C undo undo undo", { "-C@2", "-B@1", "-A@0" }, 3, -1, false, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.script);
        RecordingHandler handler;
        run (handler, c.script);

        EXPECT_EQ (handler.log, c.log);
        EXPECT_EQ (handler.getNumSteps(), c.steps);
        EXPECT_EQ (handler.getPosition(), c.position);
        EXPECT_EQ (handler.canUndo(), c.canUndo);
        EXPECT_EQ (handler.canRedo(), c.canRedo);
    }
}

TEST (AbstractUndoRedoHandler, GroupedChangesOfOneTargetUndoToTheFirstAndRedoToTheLast)
{
    RecordingHandler handler;
    handler.openStepGroup();
    handler.addStep (metadataAction ("Routing", "a", "b"));
    handler.addStep (metadataAction ("Routing", "b", "c"));
    handler.addStep ({ "Parameter", 3, 0.25, 0.75 });
    handler.closeStepGroup();

    // Undo runs the group backwards, so Routing goes to "b" first and then to "a"; in forward
    // order it would end at "b".
    handler.undo();
    EXPECT_EQ (handler.values.at ("Routing"), "a");
    EXPECT_EQ (handler.values.at ("3"), 0.25);

    // Redo runs forwards, through "b" to "c".
    handler.redo();
    EXPECT_EQ (handler.values.at ("Routing"), "c");
    EXPECT_EQ (handler.values.at ("3"), 0.75);
}

TEST (AbstractUndoRedoHandler, HistoryHasNoLimit)
{
    constexpr int numSteps = 5000;
    RecordingHandler handler;

    for (int i = 0; i < numSteps; ++i)
        handler.addStep (metadataAction ("K" + std::to_string (i), 0, 1));

    EXPECT_EQ (handler.getNumSteps(), numSteps);

    int undone = 0;

    // undo() returns false once nothing is left, which ends the loop and makes the count the
    // number of steps kept.
    while (handler.undo())
        ++undone;

    EXPECT_EQ (undone, numSteps);
    // Newest first: the last of the 5000 steps sits at index 4999, so a history that dropped old
    // steps would log a lower position.
    EXPECT_EQ (handler.log.front(), "-K4999@4999");
    EXPECT_EQ (handler.log.back(), "-K0@0");
}
} // namespace
