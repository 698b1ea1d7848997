/*
 * Checks the registry that describes each module type by its status parameter, parameter lists,
 * attribute keys, position key and lock key. Each row holds its indices twice, once for the
 * processor's layout and once for a second layout with other gaps, and the two lists correspond
 * entry by entry. The rows are checked against the prototype program, so a renumbered slot or a
 * renamed position attribute shows up here too. The last test covers the lifetime of the shared
 * instance.
 */
#include "program/ModuleDescriptions.h"
#include "program/KestrunePrototypeProgram.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
TEST (ModuleDescriptions, HasOneRowPerModuleType)
{
    const ModuleDescriptions registry;
    EXPECT_EQ (registry.descriptions.size(), 15u);

    // Counts up from 0 to the first type without a row, which must be the noModule value. With 15
    // rows at 0 to 14 the walk ends at 15; a gap in the numbering would end it earlier.
    ModuleType type = 0;
    while (registry.descriptions.find (type) != registry.descriptions.end())
        ++type;
    EXPECT_EQ (type, ModuleDescriptions::noModule);
    // The cast discards the result, as only the exception matters.
    EXPECT_THROW ((void) registry.descriptions.at (15), std::out_of_range);
    EXPECT_TRUE (registry.moduleImages.empty());
}

// One expected row. The parameter count and the attribute list each apply to both layouts, while
// the status index is given per layout because the numbering drifts apart: 140 against 125 for the
// clipper, 211 against 191 for the lo-fi.
struct RowCase
{
    ModuleType type;
    const char* name;
    int status, captraStatus;
    const char* positionKey;
    const char* lockKey;
    std::size_t numParameters;
    std::vector<std::string> attributes;
};

TEST (ModuleDescriptions, RowsNameTheirModulesKeysAndParameters)
{
    const RowCase cases[] = {
        { 0, "EQ 1", 1, 1, "ModulePositionEq1", "LockControlsPreEq", 24, {} },
        { 1,
          "COLOR",
          2,
          2,
          "ModulePositionColor",
          "LockControlsPreamp",
          7,
          { "SaturationModel", "CaptraSaturationDescription" } },
        { 2, "SHAPER", 4, 4, "ModulePositionTransientShaper", "LockControlsTransientDesigner", 7, {} },
        { 3,
          "COMPRESSOR",
          3,
          3,
          "ModulePositionCompressor",
          "LockControlsCompressor",
          24,
          { "CompressorModel", "CaptraCompressorDescription" } },
        { 4, "DEESSER", 5, 5, "ModulePositionDeesser", "LockControlsDeesser", 7, {} },
        { 5, "EQ 2", 7, 7, "ModulePositionEq2", "LockControlsPostEq", 24, {} },
        { 6, "DELAY", 10, 9, "ModulePositionDelay", "LockControlsDelay", 10, { "DelayModel" } },
        { 7, "REVERB", 11, 10, "ModulePositionReverb", "LockControlsReverb", 7, { "ReverbModel" } },
        { 8, "LIMITER", 12, 11, "ModulePositionLimiter", "LockControlsLimiter", 4, {} },
        { 9, "CLIPPER", 140, 125, "ModulePositionClipper", "LockControlsClipper", 3, {} },
        { 10, "EQ 3", 144, 129, "ModulePositionEq3", "LockControlsEq3", 24, {} },
        { 11,
          "COMPRESSOR 2",
          168,
          148,
          "ModulePositionCompressor2",
          "LockControlsCompressor2",
          24,
          { "Compressor2Model", "CaptraCompressor2Description" } },
        { 12, "LOFI", 211, 191, "ModulePositionLofi", "LockControlsLofi", 6, {} },
        { 13, "CASSETTE", 218, 198, "ModulePositionCassette", "LockControlsCassette", 7, {} },
        { 14, "GATE", 226, 206, "ModulePositionGate", "LockControlsGate", 6, {} },
    };

    const ModuleDescriptions registry;
    const auto& program = KestrunePrototypeProgram::get();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto& row = registry.descriptions.at (c.type);
        EXPECT_EQ (row.mName, c.name);
        EXPECT_EQ (row.mStatusParameterIndex, c.status);
        EXPECT_EQ (row.mCaptraStatusParameterIndex, c.captraStatus);
        EXPECT_EQ (row.mPositionKey, c.positionKey);
        EXPECT_EQ (row.mCaptraPositionKey, c.positionKey);
        EXPECT_EQ (row.mLockKey, c.lockKey);
        EXPECT_EQ (row.mParameterIndices.size(), c.numParameters);
        EXPECT_EQ (row.mCaptraParameterIndices.size(), c.numParameters);
        EXPECT_EQ (row.mAttributeKeys, c.attributes);
        EXPECT_EQ (row.mCaptraAttributeKeys, c.attributes);

        // Every listed parameter exists in the processor's layout (110 excepted) and none is a solo switch.
        for (const int index : row.mParameterIndices)
        {
            // The limiter lists index 110 although that slot is a reserved placeholder without a
            // name, so the name checks cannot apply to it.
            if (index == 110)
                continue;
            const auto* name = KestrunePrototypeProgram::getSlots()[(size_t) index].name;
            // A std::string must not be built from a null pointer, so a nameless slot has to end
            // the test before the next line.
            ASSERT_NE (name, nullptr) << index;
            EXPECT_EQ (std::string (name).find ("Solo"), std::string::npos) << name;
        }

        // Compares the last six characters: "Gate Status" has eleven, so the part from position 5
        // is taken. This catches a status index that points at a neighbouring parameter.
        EXPECT_EQ (program.getParameter (c.status)->name.substr (program.getParameter (c.status)->name.size() - 6),
                   "Status");
        EXPECT_EQ (program.getMetadataMap().count (c.positionKey), 1u);
    }
}

TEST (ModuleDescriptions, PairsTheTwoLayoutsAcrossTheirGaps)
{
    const ModuleDescriptions registry;
    // Zips the first entries of both lists. The count must not exceed the length of either list,
    // because the element access is unchecked.
    const auto pairs = [&registry] (ModuleType type, std::size_t count)
    {
        const auto& row = registry.descriptions.at (type);
        std::vector<std::pair<int, int>> result;
        for (std::size_t i = 0; i < count; ++i)
            result.emplace_back (row.mParameterIndices[i], row.mCaptraParameterIndices[i]);
        return result;
    };

    // The first list skips 14, the high-pass solo switch, while the second runs on without a gap,
    // so the distance grows from 1 to 2. In the next row it is the second list that skips a
    // number, 32, and the distance shrinks from 6 to 5. No constant offset can therefore convert
    // one layout to the other.
    EXPECT_EQ (pairs (0, 3), (std::vector<std::pair<int, int>> { { 13, 12 }, { 15, 13 }, { 16, 14 } }));
    EXPECT_EQ (pairs (1, 3), (std::vector<std::pair<int, int>> { { 36, 30 }, { 37, 31 }, { 38, 33 } }));
    // The placeholder 110 stays in the list as the partner of 101. Dropping it would pair 111 with
    // the wrong entry.
    EXPECT_EQ (registry.descriptions.at (8).mParameterIndices, (std::vector<int> { 108, 109, 110, 111 }));
    EXPECT_EQ (registry.descriptions.at (8).mCaptraParameterIndices, (std::vector<int> { 99, 100, 101, 102 }));
    EXPECT_EQ (registry.descriptions.at (10).mParameterIndices.back(), 210);
    EXPECT_EQ (registry.descriptions.at (10).mCaptraParameterIndices.back(), 190);
}

// Callers share one object as long as somebody holds it, and the registry itself must not keep it
// alive. The test needs to be the only holder, or the weak pointer would not expire.
TEST (ModuleDescriptions, IsSharedWhileHeldAndRebuiltAfterwards)
{
    auto first = ModuleDescriptions::getInstance();
    auto second = ModuleDescriptions::getInstance();
    EXPECT_EQ (first, second);

    // The image marks this instance: if the last call still found it, the old object would have
    // survived.
    first->moduleImages[3] = juce::Image (juce::Image::RGB, 2, 2, true);
    const std::weak_ptr<ModuleDescriptions> weak = first;
    first.reset();
    second.reset();
    EXPECT_TRUE (weak.expired());
    EXPECT_TRUE (ModuleDescriptions::getInstance()->moduleImages.empty());
}
} // namespace
