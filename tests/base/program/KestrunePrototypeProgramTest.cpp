/*
 * Pins the fixed parameter layout and the attribute defaults of the prototype program. The slot
 * table is checked first, since a slot's position in it is its index, and the other tests look
 * parameters up by those same numbers. They then compare names, choice labels and normalised
 * defaults, converting some defaults to plain units through the parameter's own range. The last
 * test compares the metadata map with a full table, so adding, dropping or retyping an attribute
 * fails here.
 */
#include "program/KestrunePrototypeProgram.h"

#include "core/parameters/ParametricComponent.h"

#include <gtest/gtest.h>

#include <set>

namespace
{
using Kind = KestrunePrototypeProgram::Kind;

// An unused slot keeps its place as a placeholder with a null name and the reserved kind. Removing
// one instead would shift the later indices, so the slot at position i has to report index i.
TEST (KestrunePrototypeProgram, SlotsStayAtTheirIndicesWithReservedPlaceholders)
{
    const auto& slots = KestrunePrototypeProgram::getSlots();
    // The comparisons below work in both directions: an index in this set must be a placeholder,
    // and an index outside it must have a name and a real kind. Giving slot 110 a name, for
    // example, fails until 110 leaves the set.
    const std::set<int> reserved { 6, 8, 9, 110, 112, 113, 114, 115, 121, 122, 123, 139 };
    std::set<int> captureHostIndices;

    for (int i = 0; i < KestrunePrototypeProgram::numSlots; ++i)
    {
        const auto& slot = slots[(size_t) i];
        EXPECT_EQ (slot.index, i);
        EXPECT_EQ (slot.name == nullptr, reserved.count (i) == 1) << i;
        EXPECT_EQ (slot.kind == Kind::reserved, reserved.count (i) == 1) << i;

        // A negative index means the slot drives no capture-host parameter, so only the others
        // have to be unique. The insert reports false in its second member when the number was
        // already taken.
        if (slot.captureHostIndex >= 0)
        {
            EXPECT_TRUE (captureHostIndices.insert (slot.captureHostIndex).second)
                << "two slots drive capture-host parameter " << slot.captureHostIndex;
        }
    }

    // What the processor keeps: the gains, the polarity and the preamp's drive-level link.
    for (const int own : { 0, 124, 125, 138 })
        EXPECT_EQ (slots[(size_t) own].captureHostIndex, -1) << own;
}

TEST (KestrunePrototypeProgram, NamesTheSlotsThePanelsAttachTo)
{
    const auto& program = KestrunePrototypeProgram::get();
    // This is an assertion rather than an expectation because the lookups below dereference
    // parameters up to index 232, the last one of 233.
    ASSERT_EQ (program.getNumParameters(), 233);

    const std::pair<int, const char*> named[] = {
        { 0, "Input Level" },
        { 1, "PreEq Status" },
        { 4, "TransientDesigner Status" },
        { 5, "Deesser Status" },
        { 7, "MasterEq Status" },
        { 13, "PreEq HPStatus" },
        { 14, "PreEq HPSolo" },
        { 35, "PreEq LPSlope" },
        { 38, "Preamp Treble" },
        { 54, "TransientDesigner OutputGain" },
        { 100, "Delay PingPong Mode" },
        { 111, "Limiter Ceiling" },
        { 118, "StereoLink" },
        { 124, "Output Level" },
        { 125, "Phase Invert" },
        { 137, "CompressorTraceModel Mix" },
        { 138, "Preamp DriveLevelLink" },
        { 140, "Clipper Status" },
        { 167, "Eq3 LPSlope" },
        { 192, "Compressor2TraceModel Mix" },
        { 193, "PreEq Band1Shape" },
        { 204, "MasterEq Band3Slope" },
        { 210, "Eq3 Band3Slope" },
        { 211, "LoFi Status" },
        { 216, "LoFi Resolution Type" },
        { 226, "Gate Status" },
        { 232, "Gate In Sidechain HP Cutoff" },
    };

    for (const auto& [index, name] : named)
        EXPECT_EQ (program.getParameter (index)->name, name) << index;

    // The extra parentheses keep the commas of the braced list from being read as separate macro
    // arguments.
    EXPECT_EQ (program.getParameter (125)->labels, (std::vector<std::string> { "Off", "On" }));
    // The lo-fi noise shape: three choices, stored at 0, 0.5 and 1.
    EXPECT_EQ (program.getParameter (216)->labels,
               (std::vector<std::string> { "Rectangular", "Triangular", "Gaussian" }));
}

// Defaults are held in normalised form, so 0.5 for the two level parameters is the middle of their
// travel, not a gain. The values in the table are exact binary fractions such as 0.25 and 0.5,
// which is why they can be compared without a tolerance.
TEST (KestrunePrototypeProgram, DefaultsGiveUnityGainAndTheStockEqBands)
{
    const auto& program = KestrunePrototypeProgram::get();
    const std::pair<int, float> defaults[] = {
        { 0, 0.5f },   { 124, 0.5f }, { 125, 0.0f },  { 1, 1.0f },   { 4, 0.0f },   { 10, 0.0f },
        { 14, 0.0f },  { 15, 0.0f },  { 34, 1.0f },   { 70, 0.0f },  { 116, 1.0f }, { 118, 0.0f },
        { 140, 0.0f }, { 142, 0.0f }, { 143, 0.25f }, { 193, 1.0f }, { 226, 0.0f }, { 228, 0.5f },
        // The compressor and the limiter start at their top threshold and ceiling: no level change on insert.
        { 43, 1.0f },  { 108, 1.0f }, { 111, 1.0f },  { 170, 1.0f },
    };

    for (const auto& [index, value] : defaults)
        EXPECT_EQ (program.getParameter (index)->defaultValue, value) << index;

    // The EQ bands start at 200 Hz, 1 kHz and 6 kHz, flat.
    for (const int firstBand : { 19, 74, 151 })
        for (const auto& [offset, hertz] : { std::pair { 0, 200.0f }, { 5, 1000.0f }, { 10, 6000.0f } })
        {
            // Each band's frequency lies five indices after the previous one, with its gain right
            // behind it. For the first EQ that gives frequencies at 19, 24 and 29 and gains at 20,
            // 25 and 30. The tolerance is one percent of the target, so 10 Hz at 1 kHz.
            const auto& parameter = *program.getParameter (firstBand + offset);
            EXPECT_NEAR (Sorvik::ParametricComponent::toPlainValue (parameter.range, parameter.defaultValue), hertz,
                         0.01f * hertz)
                << parameter.name;
            const auto& gain = *program.getParameter (firstBand + offset + 1);
            EXPECT_FLOAT_EQ (Sorvik::ParametricComponent::toPlainValue (gain.range, gain.defaultValue), 0.0f);
        }
}

TEST (KestrunePrototypeProgram, CarriesTheThirtySixAttributesWithTheirDefaults)
{
    const auto& metadata = KestrunePrototypeProgram::get().getMetadataMap();
    // The table below has 36 different keys, so this size together with finding each key rules out
    // an attribute the table does not know.
    EXPECT_EQ (metadata.size(), 36u);

    const std::pair<const char*, nlohmann::json> defaults[] = {
        { "CompressorModel", "1176" },
        { "Compressor2Model", "1176" },
        { "SaturationModel", "Default" },
        { "DelayModel", "Default/Reflection/Studio Tape.wav" },
        { "ReverbModel", "Heaven/Chamber 1/Short.wav" },
        { "Routing", "Stereo" },
        { "LinkThresholdCeiling", -2.0 },
        { "ProfileReference", "RGVmYXVsdA==|RGVmYXVsdA==" },
        { "ProfilePack", "Default" },
        { "ProfileName", "Default" },
        { "MatchingEq", "" },
        { "CaptraCompressorDescription", "" },
        { "CaptraCompressor2Description", "" },
        { "CaptraSaturationDescription", "" },
        { "CaptraPresetType", "UserPreset" },
        { "TracePreamp", "Default" },
        { "TraceCompressor", "Default" },
        { "TraceMasterEq", "Default" },
        { "TraceEffect", "Default" },
        { "TraceNotes", "Default" },
        { "TraceCategory", "Misc" },
        { "ModulePositionEq1", 1 },
        { "ModulePositionColor", 2 },
        { "ModulePositionTransientShaper", 3 },
        { "ModulePositionCompressor", 4 },
        { "ModulePositionDeesser", 5 },
        { "ModulePositionEq2", 6 },
        { "ModulePositionDelay", 7 },
        { "ModulePositionReverb", 8 },
        { "ModulePositionLimiter", 9 },
        { "ModulePositionClipper", 0 },
        { "ModulePositionEq3", 0 },
        { "ModulePositionCompressor2", 0 },
        { "ModulePositionLofi", 0 },
        { "ModulePositionCassette", 0 },
        { "ModulePositionGate", 0 },
    };

    for (const auto& [key, value] : defaults)
    {
        // Stops before the lookup with at, which would throw for a missing key.
        ASSERT_EQ (metadata.count (key), 1u) << key;
        EXPECT_EQ (metadata.at (key).value, value) << key;
        // JSON numbers compare by value across their types, so 1 equals 1.0. The type is checked
        // separately to keep the module positions integers and LinkThresholdCeiling a
        // floating-point number.
        EXPECT_EQ (metadata.at (key).value.type(), value.type()) << key;
    }
}
} // namespace
