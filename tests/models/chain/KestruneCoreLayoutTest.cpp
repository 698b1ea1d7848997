/*
 * Pins down the parameter table that KestruneCoreLayout::apply writes: names, defaults, ranges,
 * text and position entries, and the binders that map chain indices to module indices. Each test
 * that looks at the layout builds a fresh Layout, whose constructor runs apply, and then reads the
 * component and the binders without changing them. The expected values are written out by hand as
 * literals, so a shifted or renamed entry fails here instead of passing through a shared constant.
 * Chain indices 0 to 228 are the common key: the parameter groups, the binder runs and the list of
 * unbound indices all count in them and have to be changed together.
 */
#include "models/chain/KestruneCoreLayout.h"
#include "core/parameters/PrototypeProfileBinder.h"
#include "models/chain/KestruneChainOrder.h"

#include <gtest/gtest.h>

#include <map>
#include <vector>

namespace
{
using Sorvik::KestruneCoreLayout;
using Sorvik::ProgrammableComponent;

// A fixture by value: a test that declares one gets a component and binders already filled by
// apply, sharing nothing with other tests.
struct Layout
{
    // The two members are declared below but are constructed before this body runs, so apply
    // receives a component already made with numParameters and a constructed set of binders.
    Layout()
    {
        KestruneCoreLayout::apply (component, binders);
    }

    ProgrammableComponent component { "Kestrune Core", KestruneCoreLayout::numParameters };
    KestruneCoreLayout::Binders binders;
};

// A run of consecutive parameters. The chain index of an entry is firstIndex plus its place in the
// vectors: in the group starting at 30, "Preamp Mids" is at place 2 and so has index 32.
struct ParameterGroup
{
    // Redundant on purpose: it has to equal the summed sizes of the groups before it, which the
    // first test checks. Inserting a parameter therefore means raising this number in each later
    // group.
    int firstIndex;
    std::vector<std::string> names;
    // Runs parallel to names and has to be the same length. The values are normalised, not in the
    // parameter's own unit: "PreLimiter OutputLevel" has 0.5 here although its range is -18 to 18.
    std::vector<float> defaults;
};

// The chain's parameters family by family, as its programs store them.
const ParameterGroup parameterGroups[] = {
    { 0,
      { "Status", "PreEq Status", "Preamp Status", "Compressor Status", "TransientDesigner Status", "Deesser Status",
        "PostEq Status" },
      { 1, 1, 1, 1, 0, 0, 1 } },
    { 7,
      { "PreEq HPStatus",  "PreEq HPSolo",         "PreEq HPFrequency", "PreEq HPSlope",        "PreEq Band1Status",
        "PreEq Band1Solo", "PreEq Band1Frequency", "PreEq Band1Gain",   "PreEq Band1Bandwidth", "PreEq Band2Status",
        "PreEq Band2Solo", "PreEq Band2Frequency", "PreEq Band2Gain",   "PreEq Band2Bandwidth", "PreEq Band3Status",
        "PreEq Band3Solo", "PreEq Band3Frequency", "PreEq Band3Gain",   "PreEq Band3Bandwidth", "PreEq LPStatus",
        "PreEq LPSolo",    "PreEq LPFrequency",    "PreEq LPSlope" },
      { 1, 0, 0, 0, 1, 0, 0.5, 0.5, 0.5, 1, 0, 0.5, 0.5, 0.5, 1, 0, 0.5, 0.5, 0.5, 1, 0, 1, 0 } },
    { 30,
      { "Preamp Drive", "Preamp Bass", "Preamp Mids", "Preamp Treble", "Preamp TubeMix", "Preamp TapeMix",
        "Preamp Level" },
      { 0.5, 0.5, 0.5, 0.5, 0.5, 0.5, 0.5 } },
    { 37,
      { "Compressor InputLevel", "Compressor Threshold", "Compressor Ratio", "Compressor Attack", "Compressor Release",
        "Compressor Knee", "Compressor AutoRelease", "Compressor SideChainFilter", "Compressor OutputLevel",
        "Compressor AutoMakeupGain", "Compressor AutoMakeupOffset", "Compressor Mix", "Compressor StereoLink" },
      { 0.5, 0.5, 0.5, 0.5, 0.5, 0, 0, 0, 0.5, 0, 1, 1, 1 } },
    { 50,
      { "TransientDesigner OutputGain", "TransientDesigner Attack", "TransientDesigner Sustain",
        "TransientDesigner SidechainOn", "TransientDesigner SidechainFreq", "TransientDesigner Limiter",
        "TransientDesigner Bandpass" },
      { 0.5, 0.5, 0.5, 0, 0.11468813, 0, 1 } },
    { 57,
      { "Deesser OutputGain", "Deesser Threshold", "Deesser Mix", "Deesser Frequency", "Deesser Listen",
        "Deesser Wideband", "Deesser Bandpass" },
      { 0.5, 1, 1, 0.36170211, 0, 0, 0 } },
    { 64,
      { "PostEq HPStatus",       "PostEq HPSolo",         "PostEq HPFrequency",    "PostEq HPSlope",
        "PostEq Band1Status",    "PostEq Band1Solo",      "PostEq Band1Frequency", "PostEq Band1Gain",
        "PostEq Band1Bandwidth", "PostEq Band2Status",    "PostEq Band2Solo",      "PostEq Band2Frequency",
        "PostEq Band2Gain",      "PostEq Band2Bandwidth", "PostEq Band3Status",    "PostEq Band3Solo",
        "PostEq Band3Frequency", "PostEq Band3Gain",      "PostEq Band3Bandwidth", "PostEq LPStatus",
        "PostEq LPSolo",         "PostEq LPFrequency",    "PostEq LPSlope" },
      { 1, 0, 0.5, 0, 1, 0, 0.5, 0.5, 0.5, 1, 0, 0.5, 0.5, 0.5, 1, 0, 0.5, 0.5, 0.5, 1, 0, 1, 0 } },
    { 87,
      { "CompressorSmoothingParam", "CompressorInvRatioAttackFF", "CompressorInvRatioAttackFB",
        "CompressorInvRatioReleaseFF", "CompressorInvRatioReleaseFB" },
      { 0, 1, 0, 1, 0 } },
    { 92,
      { "CompressorCaptra Ratio", "CompressorCaptra Attack", "CompressorCaptra Release", "CompressorCaptra Knee",
        "CompressorCaptra SideChainFilt", "CompressorCaptra Mix" },
      { 0.5, 0.5, 0.5, 0, 0, 1 } },
    { 98,
      { "CompressorTraceModel Ratio", "CompressorTraceModel Attack", "CompressorTraceModel Release",
        "CompressorTraceModel Knee", "CompressorTraceModel SideChainF", "CompressorTraceModel Mix" },
      { 0.5, 0.5, 0.5, 0, 0, 1 } },
    { 104, { "PreLimiter OutputLevel" }, { 0.5 } },
    { 105, { "Delay Status", "Reverb Status" }, { 0, 0 } },
    { 107,
      { "Delay Mix", "Delay Time", "Delay Tempo", "Delay Bpm Sync", "Delay Feedback", "Delay HPF", "Delay LPF",
        "Delay Modulation Factor", "Delay Modulation Rate", "Delay Ping Pong Mode" },
      { 0.5, 0.5, 0.5, 0, 0.5, 0, 1, 0, 0.5, 0.5 } },
    { 117,
      { "Reverb Mix", "Reverb PreDelay", "Reverb Decay", "Reverb HPF", "Reverb LPF", "Reverb Modulation Factor",
        "Reverb Modulation Rate" },
      { 0.5, 0, 0.5, 0, 1, 0, 0.5 } },
    { 124,
      { "Limiter Status", "Limiter Threshold", "Limiter Release", "Limiter LookAhead", "Limiter Ceiling",
        "Limiter StereoLink" },
      { 1, 0.5, 0.5, 0, 0.5, 0.5 } },
    { 130, { "Clipper Status", "Clipper Ceiling", "Clipper Softness", "Clipper OutputGain" }, { 0, 1, 0, 0.25 } },
    { 134,
      { "Eq3 Status",      "Eq3 HPStatus",  "Eq3 HPSolo",         "Eq3 HPFrequency", "Eq3 HPSlope",
        "Eq3 Band1Status", "Eq3 Band1Solo", "Eq3 Band1Frequency", "Eq3 Band1Gain",   "Eq3 Band1Bandwidth",
        "Eq3 Band2Status", "Eq3 Band2Solo", "Eq3 Band2Frequency", "Eq3 Band2Gain",   "Eq3 Band2Bandwidth",
        "Eq3 Band3Status", "Eq3 Band3Solo", "Eq3 Band3Frequency", "Eq3 Band3Gain",   "Eq3 Band3Bandwidth",
        "Eq3 LPStatus",    "Eq3 LPSolo",    "Eq3 LPFrequency",    "Eq3 LPSlope" },
      { 1, 1, 0, 0, 0, 1, 0, 0.5, 0.5, 0.5, 1, 0, 0.5, 0.5, 0.5, 1, 0, 0.5, 0.5, 0.5, 1, 0, 1, 0 } },
    { 158,
      { "Compressor2 Status", "Compressor2 InputLevel", "Compressor2 Threshold", "Compressor2 Ratio",
        "Compressor2 Attack", "Compressor2 Release", "Compressor2 Knee", "Compressor2 AutoRelease",
        "Compressor2 SideChainFilter", "Compressor2 OutputLevel", "Compressor2 AutoMakeupGain",
        "Compressor2 AutoMakeupOffset", "Compressor2 Mix", "Compressor2 StereoLink", "Compressor2SmoothingParam",
        "Compressor2InvRatioAttackFF", "Compressor2InvRatioAttackFB", "Compressor2InvRatioReleaseFF",
        "Compressor2InvRatioReleaseFB" },
      { 1, 0.5, 0.5, 0.5, 0.5, 0.5, 0, 0, 0, 0.5, 0, 1, 1, 1, 0, 1, 0, 1, 0 } },
    { 177,
      { "Compressor2Captra Ratio", "Compressor2Captra Attack", "Compressor2Captra Release", "Compressor2Captra Knee",
        "Compressor2Captra SideChainFilt", "Compressor2Captra Mix" },
      { 0.5, 0.5, 0.5, 0, 0, 1 } },
    { 183,
      { "Compressor2TraceModel Ratio", "Compressor2TraceModel Attack", "Compressor2TraceModel Release",
        "Compressor2TraceModel Knee", "Compressor2TraceModel SideChainF", "Compressor2TraceModel Mix" },
      { 0.5, 0.5, 0.5, 0, 0, 1 } },
    { 189,
      { "PreEq Band1Shape", "PreEq Band2Shape", "PreEq Band3Shape", "PostEq Band1Shape", "PostEq Band2Shape",
        "PostEq Band3Shape", "PreEq Band1Slope", "PreEq Band2Slope", "PreEq Band3Slope", "PostEq Band1Slope",
        "PostEq Band2Slope", "PostEq Band3Slope", "Eq3 Band1Shape", "Eq3 Band2Shape", "Eq3 Band3Shape",
        "Eq3 Band1Slope", "Eq3 Band2Slope", "Eq3 Band3Slope" },
      { 1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 1, 1, 0, 0, 0 } },
    { 207,
      { "LoFi Status", "LoFi Quality", "LoFi Anti-Aliasing", "LoFi Bits", "LoFi Resolution", "LoFi Resolution Type",
        "LoFi Mix" },
      { 1, 1, 0.5, 1, 0, 0, 1 } },
    { 214,
      { "Cassette Status", "Cassette Drive", "Cassette Tension", "Cassette Wow", "Cassette Flutter",
        "Cassette Warble Status", "Cassette Age", "Cassette Hiss" },
      { 1, 0, 0, 0, 0, 0, 1, 0 } },
    { 222,
      { "Gate Status", "Gate Attack", "Gate Hold", "Gate Release", "Gate Threshold", "Gate Range",
        "Gate In Sidechain HP Cutoff" },
      { 0, 0, 0.056224901, 0.049998097, 0.5, 0.5, 0 } },
};

// Walks the groups in order with one running index and compares three views of each parameter: its
// registered description, its current value, and its entry in the current program.
TEST (KestruneCoreLayout, RegistersEveryParameterWithItsNameAndDefault)
{
    const Layout layout;
    int expectedIndex = 0;

    // Fatal, because the loop below asks for indices up to 228. The literal 229 is used instead of
    // numParameters so that a changed constant is noticed.
    ASSERT_EQ (layout.component.getNumParameters(), 229);

    for (const auto& group : parameterGroups)
    {
        // After the first group of 7 the running index is 7, which the second group has to name as
        // its start. A gap or overlap stops the test, since later comparisons would all be
        // shifted.
        ASSERT_EQ (group.firstIndex, expectedIndex) << "the groups leave no index out";
        // Has to come before the inner loop, which is bounded by names but also indexes defaults.
        ASSERT_EQ (group.names.size(), group.defaults.size());

        // The place i restarts with each group while expectedIndex runs on through all of them.
        for (std::size_t i = 0; i < group.names.size(); ++i, ++expectedIndex)
        {
            SCOPED_TRACE (expectedIndex);
            const auto& parameter = layout.component.getParameter (expectedIndex);
            EXPECT_EQ (parameter.name, group.names[i]);
            // Exact float comparison: both sides have to round to the same float, so a default
            // such as 0.11468813 needs its digits kept.
            EXPECT_EQ (parameter.defaultValue, group.defaults[i]);
            // Nothing has been set since apply, so the current value still has to be the default.
            EXPECT_EQ (layout.component.getParameterValue (expectedIndex), group.defaults[i]);
            EXPECT_EQ (layout.component.getCurrentProgram().getParameter (expectedIndex)->name, group.names[i]);
            EXPECT_EQ (parameter.unit, "");
            EXPECT_TRUE (parameter.labels.empty());
            EXPECT_EQ (parameter.flags, 0u);
        }
    }

    // Catches groups missing at the end of the table, which the check on firstIndex can't see: the
    // last group starts at 222 and holds 7 entries, giving 229.
    EXPECT_EQ (expectedIndex, 229);
}

// Index 104 is "PreLimiter OutputLevel", the one parameter with a range of its own. The curve,
// skew and centre have to be zero and both ends included for all indices, 104 among them.
TEST (KestruneCoreLayout, EveryRangeIsZeroToOneExceptThePreLimiterLevel)
{
    const Layout layout;

    for (int index = 0; index < 229; ++index)
    {
        SCOPED_TRACE (index);
        const auto& range = layout.component.getParameterRange (index);
        EXPECT_EQ (range.min, index == 104 ? -18.0f : 0.0f);
        EXPECT_EQ (range.max, index == 104 ? 18.0f : 1.0f);
        EXPECT_EQ (range.curve, 0);
        EXPECT_EQ (range.skew, 0.0f);
        EXPECT_EQ (range.centre, 0.0f);
        EXPECT_TRUE (range.minIncluded);
        EXPECT_TRUE (range.maxIncluded);
    }

    // Ties the default to the range: the normalised 0.5 on -18 to 18 gives -18 + 0.5 * 36 = 0.
    // Changing one end of the range alone would move this default away from zero.
    EXPECT_EQ (layout.component.getParameterPlainValue (104), 0.0f);
}

// Expects 19 entries: four empty texts and fifteen positions. Positions 1 to 9 are each used once,
// while the other six modules share 0, so a position value doesn't identify a module.
TEST (KestruneCoreLayout, RegistersTheTextEntriesAndTheModulePositions)
{
    const Layout layout;
    const std::map<std::string, nlohmann::json> expected {
        { "CaptraSaturationDescription", "" },
        { "MatchingEq", "" },
        { "DelayModel", "" },
        { "ReverbModel", "" },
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

    // Holds the plain values without their defaults, so that the whole set can be compared in one
    // step.
    std::map<std::string, nlohmann::json> actual;

    // The type is compared separately because nlohmann::json treats 1 and 1.0 as equal, so the
    // value comparison alone would accept a float position. A key that isn't expected makes
    // expected.at throw, which ends the test.
    for (const auto& [key, entry] : layout.component.getMetadata())
    {
        actual.emplace (key, entry.value);
        EXPECT_EQ (entry.defaultValue, entry.value) << key;
        // Positions are integers, never floats or texts, so that programs store them as such.
        EXPECT_EQ (entry.value.type(), expected.at (key).type()) << key;
    }

    // Comparing whole maps also finds an expected key that was never registered, which the loop
    // over the registered entries can't notice.
    EXPECT_EQ (actual, expected);
    EXPECT_EQ (layout.component.getMetadata().size(), 19u);
}

// Fixes which module number belongs to which key, for example 0 to "ModulePositionEq1" and 9 to
// "ModulePositionClipper". Code that places modules by number relies on this order.
TEST (KestruneCoreLayout, PositionKeysFollowTheModuleOrder)
{
    const char* const keys[] = { "ModulePositionEq1",        "ModulePositionColor",    "ModulePositionTransientShaper",
                                 "ModulePositionCompressor", "ModulePositionDeesser",  "ModulePositionEq2",
                                 "ModulePositionDelay",      "ModulePositionReverb",   "ModulePositionLimiter",
                                 "ModulePositionClipper",    "ModulePositionEq3",      "ModulePositionCompressor2",
                                 "ModulePositionLofi",       "ModulePositionCassette", "ModulePositionGate" };

    // The bound is numModules, so the key array needs at least that many entries; a new module has
    // to be added to it as well.
    for (int module = 0; module < Sorvik::KestruneChainOrder::numModules; ++module)
        EXPECT_EQ (KestruneCoreLayout::positionKey (module), keys[module]);
}

//==============================================================================
using Pairs = std::map<int, int>;

/** "a-b to c" binds a to c, a+1 to c+1 and so on. */
void addRun (Pairs& pairs, int first, int last, int moduleFirst)
{
    // The last index is included, so { 43, 43, 8 } yields the single pair 43 to 8, and { 37, 38, 1
    // } yields 37 to 1 and 38 to 2. An index given twice keeps its later target.
    for (int i = first; i <= last; ++i)
        pairs[i] = moduleFirst + i - first;
}

// Merges the runs of one binder, each written as first chain index, last chain index, first module
// index.
Pairs pairsOf (const std::vector<std::array<int, 3>>& runs)
{
    Pairs pairs;

    for (const auto& run : runs)
        addRun (pairs, run[0], run[1], run[2]);

    return pairs;
}

// Compares each binder with its runs in both directions, and over all chain indices, so that a
// surplus binding fails as well as a missing one.
TEST (KestruneCoreLayout, BindsEachChainIndexToItsModuleIndex)
{
    const Layout layout;
    // Rows are matched to binders by position, so they have to follow the order of Binders. For
    // the eq3Binder row, 135 to 157 give module indices 1 to 23 and 201 to 206 give 24 to 29,
    // since the shapes and slopes were placed far from the other EQ parameters. Most rows start
    // above module index 0, leaving the status parameter out; the LoFi, cassette and gate rows
    // start at 0 and include it.
    const std::vector<std::vector<std::array<int, 3>>> expected = {
        /* preEqBinder */ { { 7, 29, 1 }, { 189, 191, 24 }, { 195, 197, 27 } },
        /* eq3Binder */ { { 135, 157, 1 }, { 201, 206, 24 } },
        /* preampBinder */ { { 30, 36, 1 } },
        /* compressorBinder */
        { { 37, 38, 1 }, { 43, 43, 8 }, { 45, 45, 9 }, { 46, 47, 13 }, { 49, 49, 12 }, { 87, 91, 15 } },
        /* compressorModelBinder */ { { 39, 42, 3 }, { 44, 44, 7 } },
        /* compressorCaptraBinder */ { { 92, 96, 3 } },
        /* compressorTraceModelBinder */ { { 98, 102, 3 } },
        /* compressor2Binder */
        { { 159, 160, 1 }, { 165, 165, 8 }, { 167, 167, 9 }, { 168, 169, 13 }, { 171, 171, 12 }, { 172, 176, 15 } },
        /* compressor2ModelBinder */ { { 161, 164, 3 }, { 166, 166, 7 } },
        /* compressor2CaptraBinder */ { { 177, 181, 3 } },
        /* compressor2TraceModelBinder */ { { 183, 187, 3 } },
        /* transientDesignerBinder */ { { 50, 56, 1 } },
        /* deesserBinder */ { { 57, 63, 1 } },
        /* postEqBinder */ { { 64, 86, 1 }, { 192, 194, 24 }, { 198, 200, 27 } },
        /* limiterBinder */ { { 125, 129, 1 } },
        /* clipperBinder */ { { 131, 133, 1 } },
        /* lofiBinder */ { { 207, 213, 0 } },
        /* cassetteBinder */ { { 214, 221, 0 } },
        /* gateBinder */ { { 222, 228, 0 } },
    };
    // A second, independent tally of the rows above. For compressorBinder: 2 + 1 + 1 + 2 + 1 + 5 =
    // 12.
    const int pairCounts[] = { 29, 29, 7, 12, 5, 5, 5, 12, 5, 5, 5, 7, 7, 29, 5, 3, 7, 8, 7 };

    // Fatal, because the loop indexes expected with the number of each binder.
    ASSERT_EQ (expected.size(), layout.binders.size());

    for (std::size_t b = 0; b < layout.binders.size(); ++b)
    {
        SCOPED_TRACE (b);
        const auto& binder = layout.binders[b];
        const auto pairs = pairsOf (expected[b]);
        // Covers what the index loop can't: a binding to a chain index outside 0 to 228 would
        // still raise this count.
        EXPECT_EQ (binder.getNumBoundIndices(), pairCounts[b]);
        // Checks the table itself: overlapping runs would collapse in the map and leave fewer
        // pairs than counted.
        EXPECT_EQ ((int) pairs.size(), pairCounts[b]);

        for (int index = 0; index < 229; ++index)
        {
            const auto found = pairs.find (index);
            // Fatal, so that a bound index is looked up only where binder and table agree that
            // there is one.
            ASSERT_EQ (binder.isBound (index), found != pairs.end()) << index;

            if (found != pairs.end())
            {
                EXPECT_EQ (binder.getBoundIndex (index), found->second) << index;
                // The way back has to lead to the same chain index, which can't hold if two chain
                // indices of one binder share a module index.
                EXPECT_EQ (binder.getReverseBoundIndex (found->second), index) << index;
            }
        }
    }
}

// The complement of the binder test: the 19 binders hold 192 indices in total, and the 37 listed
// here make up the 229. An index moved into or out of a binder has to be changed in both tests.
TEST (KestruneCoreLayout, TheIndicesWithoutBinderAreTheOnesTheChainHandlesItself)
{
    const Layout layout;
    std::vector<int> unbound;

    for (int index = 0; index < 229; ++index)
    {
        // Counts binders across the whole layout, since the test above looks at one binder at a
        // time and wouldn't report an index claimed by two.
        int holders = 0;

        for (const auto& binder : layout.binders)
            holders += binder.isBound (index) ? 1 : 0;

        EXPECT_LE (holders, 1) << "no index is held by two binders: " << index;

        if (holders == 0)
            unbound.push_back (index);
    }

    // Indices 0 to 6 are the status switches of the first group, 48, 97 and 103 the three mixes of
    // the first compressor, and 104 the pre-limiter level. The list has to stay ascending, because
    // unbound is filled in index order and vectors compare in order.
    std::vector<int> expected { 0, 1, 2, 3, 4, 5, 6, 48, 97, 103, 104 };

    // From "Delay Status" through the delay and reverb parameters up to "Limiter Status" at 124;
    // the limiter's binder takes over at 125.
    for (int index = 105; index <= 124; ++index)
        expected.push_back (index);

    // The status switches of the clipper, Eq3 and second compressor (130, 134, 158), then the
    // second compressor's three mixes (170, 182, 188).
    for (const int index : { 130, 134, 158, 170, 182, 188 })
        expected.push_back (index);

    EXPECT_EQ (unbound, expected);
}

// Guards against taking one list for the other: the capture layout has 213 parameters and 31
// metadata entries where the chain has 229 and 19.
TEST (KestruneCoreLayout, IsItsOwnListBesideTheCaptureLayout)
{
    const Layout layout;
    const PrototypeProfileBinder capture;

    EXPECT_EQ (capture.getPrototype().getNumParameters(), 213);
    EXPECT_EQ (capture.getPrototype().getMetadataMap().size(), 31u);
    // The descriptor has to describe as many parameters as the prototype holds.
    EXPECT_EQ (capture.getDescriptor().getParameterCount(), 213);

    // Names the two lists spell differently, and the two entries only the chain has.
    EXPECT_EQ (layout.component.getParameter (116).name, "Delay Ping Pong Mode");
    EXPECT_EQ (layout.component.getParameter (129).name, "Limiter StereoLink");
    // indexOf gives -1 for a name it doesn't hold, so these checks show that the chain's spelling
    // is unknown to the capture list.
    EXPECT_EQ (capture.getPrototype().indexOf ("Delay Ping Pong Mode"), -1);
    EXPECT_EQ (capture.getPrototype().indexOf ("Limiter StereoLink"), -1);
    // One space makes the difference: "Delay PingPong Mode" is at 90 in the capture list, "Delay
    // Ping Pong Mode" at 116 in the chain. Neither the index nor the name can be carried from one
    // list to the other unchanged.
    EXPECT_EQ (capture.getPrototype().indexOf ("Delay PingPong Mode"), 90);
    EXPECT_EQ (layout.component.getCurrentProgram().indexOf ("Delay PingPong Mode"), -1);
}
} // namespace
