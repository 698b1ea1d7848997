/*
 * These tests check which hooks and listeners a programmable component runs, in what order, and
 * what state its current and reference programs end up in. The module under test and two listeners
 * write to one shared log, so a single comparison covers both the calls and their order. A normal
 * parameter change passes the lock, then validation, then the hooks, and reaches the listeners
 * last. Loading a program, changing a default and storing defaults take shorter paths with fewer
 * calls.
 */
#include "core/parameters/ProgrammableComponent.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace
{
using Range = Sorvik::ParametricComponent::Range;
using Sorvik::OperationResult;
using Sorvik::ParametricComponent;
using Sorvik::Program;
using Sorvik::ProgrammableComponent;

/** A component that logs every hook and can refuse values above a limit. */
struct Module : ProgrammableComponent
{
    explicit Module (std::vector<std::string>& sharedLog)
        : ProgrammableComponent ("Module", 3)
        , log (sharedLog)
    {
        // Registering parameters and metadata runs none of the logged hooks; the first test relies
        // on this, as it compares the log without clearing it.
        addParameter (0, "Gain", Range {}, 0.5f);
        addParameter (1, "Freq", { 20.0f, 20000.0f, 0, 0.0f, 0.0f, true, true }, 0.0f);
        addParameter (2, "Mix", Range {}, 1.0f);
        addMetadata ("Model", "A");
        addMetadata ("Colour", 1);
    }

    OperationResult validateParameterChange (int index, float value) override
    {
        log.push_back ("validate " + std::to_string (index));
        // The limit is 2.0 rather than 1.0, so ordinary normalised values pass and a test can
        // trigger a refusal on purpose with 3.0.
        if (value > 2.0f)
            return { false, 0, "Out of range" };
        return ProgrammableComponent::validateParameterChange (index, value);
    }

    void parameterWillChange (int index, float) override
    {
        log.push_back ("will " + std::to_string (index));
    }
    void parameterChanged (int index, float) override
    {
        log.push_back ("changed " + std::to_string (index));
    }
    void parameterDefaultChanged (int index, float) override
    {
        log.push_back ("default " + std::to_string (index));
    }
    void defaultsStored() override
    {
        log.push_back ("stored");
    }
    // This hook stands for a metadata change, both from the setter and from loading a program.
    void setProperty (const std::string& key, const nlohmann::json&) override
    {
        log.push_back ("property " + key);
    }

    // A reference to the fixture's log, which must outlive the module.
    std::vector<std::string>& log;
};

struct Listener : ProgrammableComponent::ParameterChangeListener
{
    Listener (std::vector<std::string>& sharedLog, std::string listenerName)
        : log (sharedLog)
        , name (std::move (listenerName))
    {
    }

    void parameterChanged (ProgrammableComponent&, int index, float) override
    {
        log.push_back (name + " " + std::to_string (index));
    }

    void metadataChanged (ProgrammableComponent&, const std::string& key, const nlohmann::json&) override
    {
        log.push_back (name + " " + key);
    }

    std::vector<std::string>& log;
    // Tells the two listeners apart in the shared log.
    std::string name;
};

struct Fixture : ::testing::Test
{
    // Must stay the first member: members are initialised in declaration order, and the module and
    // listeners bind to it.
    std::vector<std::string> log;
    Module module { log };
    Listener first { log, "first" };
    Listener second { log, "second" };

    void SetUp() override
    {
        // The order of registration is the order in which the listeners are called.
        module.getListeners().add (&first);
        module.getListeners().add (&second);
    }
};

using ProgrammableComponentTest = Fixture;

TEST_F (ProgrammableComponentTest, SettersRunHooksThenListenersInOrder)
{
    // Gain already holds 0.5. The full chain of hooks still runs, but the program is not marked as
    // modified.
    const auto same = module.setParameterValue (0, 0.5f);
    EXPECT_TRUE (same.succeeded);
    EXPECT_EQ (same.message, "OK");
    EXPECT_FALSE (module.getCurrentProgram().isModified());
    EXPECT_EQ (log, (std::vector<std::string> { "validate 0", "will 0", "changed 0", "first 0", "second 0" }));

    log.clear();
    // Metadata has no validate or will step: the property hook runs, then the listeners.
    module.setMetadataValue ("Model", "B");
    EXPECT_EQ (log, (std::vector<std::string> { "property Model", "first Model", "second Model" }));
    EXPECT_EQ (module.getMetadataValue ("Model"), "B");
    EXPECT_TRUE (module.getCurrentProgram().isModified());

    // The plain value is clamped to the range maximum of 20000, which is stored as 1.0.
    EXPECT_TRUE (module.setParameterPlainValue (1, 99999.0f).succeeded);
    EXPECT_EQ (module.getParameterValue (1), 1.0f);
    EXPECT_FLOAT_EQ (module.getParameterPlainValue (1), 20000.0f);
}

TEST_F (ProgrammableComponentTest, LocksAndValidationRefuseBeforeAnythingRuns)
{
    module.addParameterFlags (0, ParametricComponent::Flags::Locked);
    module.addMetadataFlags ("Model", ParametricComponent::Flags::Locked);

    const auto locked = module.setParameterValue (0, 0.9f);
    EXPECT_FALSE (locked.succeeded);
    EXPECT_EQ (locked.message, "Parameter locked");
    const auto lockedMetadata = module.setMetadataValue ("Model", "B");
    EXPECT_EQ (lockedMetadata.message, "Metadata locked");

    const auto refused = module.setParameterValue (2, 3.0f);
    EXPECT_EQ (refused.message, "Out of range");
    EXPECT_EQ (module.getParameterValue (2), 1.0f);
    // One entry proves both points: the locked parameter never reached validation, and the refused
    // one went no further than validation.
    EXPECT_EQ (log, (std::vector<std::string> { "validate 2" }));

    EXPECT_THROW (module.setMetadataValue ("Missing", 1), std::out_of_range);

    // The lock guards values, not defaults.
    log.clear();
    // A new default is written to the reference program's value and the current program's default,
    // while the live value stays at 0.5. Listeners are not told.
    EXPECT_TRUE (module.setParameterDefault (0, 0.25f).succeeded);
    EXPECT_EQ (module.getParameterDefault (0), 0.25f);
    EXPECT_EQ (module.getReferenceProgram().getParameter (0)->value, 0.25f);
    EXPECT_EQ (module.getCurrentProgram().getParameter (0)->defaultValue, 0.25f);
    EXPECT_EQ (module.getParameterValue (0), 0.5f);
    EXPECT_EQ (log, (std::vector<std::string> { "validate 0", "default 0" }));
}

TEST_F (ProgrammableComponentTest, LoadingPrograms)
{
    Program preset ("Preset", 3, 0);
    preset.addParameter (0, "Gain", Range {}, 0.1f);
    // The module has "Freq" in slot 1, so this name matches nothing there.
    preset.addParameter (1, "Unknown", Range {}, 0.2f);
    preset.addParameter (2, "Mix", Range {}, 0.3f);
    preset.addMetadata ("Colour", 5);
    preset.addMetadata ("Other", 6);
    preset.setFavourited (true);
    module.addParameterFlags (2, ParametricComponent::Flags::Locked);

    // With true, parameters are matched by name and locks are respected: Gain becomes 0.1, Freq
    // keeps 0 and the locked Mix keeps 1. The favourite mark is not taken over.
    module.loadProgram (preset, true);
    EXPECT_EQ (module.getParameterValue (0), 0.1f);
    EXPECT_EQ (module.getParameterValue (1), 0.0f);
    EXPECT_EQ (module.getParameterValue (2), 1.0f);
    EXPECT_EQ (module.getMetadataValue ("Colour"), 5);
    EXPECT_FALSE (module.getCurrentProgram().isFavourited());
    EXPECT_EQ (std::count (log.begin(), log.end(), "changed 0"), 1);

    log.clear();
    // With false, the log shows no validation, will hooks or listener calls. The property hook
    // runs for the module's own keys in key order, so "Model" appears although the preset lacks it
    // and "Other" does not.
    module.loadProgram (preset, false);
    EXPECT_EQ (module.getParameterValue (2), 0.3f); // copying bypasses the lock
    EXPECT_TRUE (module.getCurrentProgram().isFavourited());
    EXPECT_EQ (
        log, (std::vector<std::string> { "changed 0", "changed 1", "changed 2", "property Colour", "property Model" }));
}

TEST_F (ProgrammableComponentTest, StoredDefaultsBecomeTheReference)
{
    module.setParameterValue (0, 0.8f);
    module.setMetadataValue ("Model", "C");
    log.clear();
    // Current values become both the defaults and the reference, and both programs count as
    // unmodified. One hook covers the whole operation, with no call for each parameter.
    module.storeAsDefaults();

    EXPECT_FALSE (module.getCurrentProgram().isModified());
    EXPECT_FALSE (module.getReferenceProgram().isModified());
    EXPECT_EQ (module.getParameterDefault (0), 0.8f);
    EXPECT_EQ (module.getReferenceProgram().getParameter (0)->value, 0.8f);
    EXPECT_EQ (module.getReferenceProgram().findMetadata ("Model").value, "C");
    EXPECT_EQ (log, (std::vector<std::string> { "stored" }));

    module.setParameterValue (0, 0.1f);
    // The reset returns to the stored 0.8 and "C", not to the 0.5 and "A" set at construction.
    module.resetToReference();
    EXPECT_EQ (module.getParameterValue (0), 0.8f);
    EXPECT_EQ (module.getMetadataValue ("Model"), "C");
}
} // namespace
