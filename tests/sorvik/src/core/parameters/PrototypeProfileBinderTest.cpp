/*
 * Pins the profile layout that PrototypeProfileBinder produces: slot numbers, names, defaults,
 * metadata and the identity of the application it belongs to. The same prototype is checked from
 * several sides, first as one whole JSON text, then slot by slot, then through the bank built from
 * it. The bank test goes on to load a small document and compares the result with the prototype's
 * own JSON after a handful of edits. Programs pick up the signed-in user when they are created, so
 * the layout tests run with the process-wide sign-in records emptied.
 */
#include "core/parameters/PrototypeProfileBinder.h"
#include "core/application/ApplicationDescriptor.h"
#include "core/application/CaptraApplicationDescriptor.h"
#include "core/exchange/VexmoorSignIn.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>
#include <vector>

namespace
{
using Sorvik::ParametricComponent;

// Keeps the layout tests independent of who is signed in. The pinned JSON expects an empty UserID,
// and a record left in accountSignIn would be stamped into each program created afterwards.
struct CaptraLayout : ::testing::Test
{
    // Clearing has to happen before the test body creates a binder, because the user ID is taken
    // when a program is constructed, not when it is written out.
    void SetUp() override
    {
        VexmoorSignIn::accountSignIn.clear();
        VexmoorSignIn::userSignIn.clear();
    }
    // The records are static and outlive the fixture, so they are emptied again for whatever test
    // runs next in the same process.
    void TearDown() override
    {
        VexmoorSignIn::accountSignIn.clear();
        VexmoorSignIn::userSignIn.clear();
    }
};

// The stored form of every profile: checked by eye against the layout table, then pinned whole.
const char* const prototypeJson =
    R"({"Attributes":{"Bank":"","Version":3300},"Favourited":false,"IdFromVX":"",)"
    R"("Metadata":{"CaptraCompressor2Description":"","CaptraCompressorDescription":"",)"
    R"("CaptraSaturationDescription":"","Compressor2Model":"1176","CompressorModel":"1176",)"
    R"("DelayModel":"Default/Reflection/Studio Tape.wav","MatchingEq":"","ModulePositionCassette":0,)"
    R"("ModulePositionClipper":0,"ModulePositionColor":2,"ModulePositionCompressor":4,)"
    R"("ModulePositionCompressor2":0,"ModulePositionDeesser":5,"ModulePositionDelay":7,)"
    R"("ModulePositionEq1":1,"ModulePositionEq2":6,"ModulePositionEq3":0,"ModulePositionGate":0,)"
    R"("ModulePositionLimiter":9,"ModulePositionLofi":0,"ModulePositionReverb":8,)"
    R"("ModulePositionTransientShaper":3,"ReverbModel":"Heaven/Chamber 1/Short.wav","Routing":"",)"
    R"("SaturationModel":"Default","TraceCategory":"Misc","TraceCompressor":"Unknown",)"
    R"("TraceEffect":"Unknown","TraceMasterEq":"Unknown","TraceNotes":"Unknown","TracePreamp":"Unknown"},)"
    R"("Name":"Default","Parameters":[{"Input Level":0.5},{"PreEq Status":1.0},{"Preamp Status":1.0},)"
    R"({"Compressor Status":1.0},{"TransientDesigner Status":0.0},{"Deesser Status":0.0},)"
    R"({"Parameter 6":0.5},{"MasterEq Status":1.0},{"Parameter 8":0.5},{"Delay Status":0.0},)"
    R"({"Reverb Status":0.0},{"Limiter Status":1.0},{"PreEq HPStatus":1.0},{"PreEq HPFrequency":0.0},)"
    R"({"PreEq HPSlope":0.0},{"PreEq Band1Status":1.0},{"PreEq Band1Frequency":0.5},)"
    R"({"PreEq Band1Gain":0.5},{"PreEq Band1Bandwidth":0.5},{"PreEq Band2Status":1.0},)"
    R"({"PreEq Band2Frequency":0.5},{"PreEq Band2Gain":0.5},{"PreEq Band2Bandwidth":0.5},)"
    R"({"PreEq Band3Status":1.0},{"PreEq Band3Frequency":0.5},{"PreEq Band3Gain":0.5},)"
    R"({"PreEq Band3Bandwidth":0.5},{"PreEq LPStatus":1.0},{"PreEq LPFrequency":1.0},{"PreEq LPSlope":0.0},)"
    R"({"Preamp Drive":0.5},{"Preamp Bass":0.5},{"Preamp Mids":0.5},{"Preamp Treble":0.5},)"
    R"({"Preamp Tube Mix":0.5},{"Preamp Tape Mix":0.5},{"Preamp Level":0.5},{"Compressor InputLevel":0.5},)"
    R"({"Compressor Threshold":0.5},{"Compressor Ratio":0.5},{"Compressor Attack":0.5},)"
    R"({"Compressor Release":0.5},{"Compressor Knee":0.0},{"Compressor AutoRelease":0.0},)"
    R"({"Compressor SideChainFilter":0.0},{"Compressor OutputLevel":0.5},{"Compressor AutoMakeupGain":0.0},)"
    R"({"Compressor AutoMakeupOffset":1.0},{"Compressor Mix":1.0},{"TransientDesigner OutputGain":0.5},)"
    R"({"TransientDesigner Attack":0.5},{"TransientDesigner Sustain":0.5},)"
    R"({"TransientDesigner SidechainOn":0.0},{"TransientDesigner SidechainFreq":0.11468812823295593},)"
    R"({"TransientDesigner Limiter":0.0},{"TransientDesigner Bandpass":1.0},{"Deesser OutputGain":0.5},)"
    R"({"Deesser Threshold":1.0},{"Deesser Mix":1.0},{"Deesser Frequency":0.3617021143436432},)"
    R"({"Deesser Listen":0.0},{"Deesser Wideband":0.0},{"Deesser Bandpass":0.0},{"MasterEq HPStatus":1.0},)"
    R"({"MasterEq HPFrequency":0.0},{"MasterEq HPSlope":0.0},{"MasterEq Band1Status":1.0},)"
    R"({"MasterEq Band1Frequency":0.5},{"MasterEq Band1Gain":0.5},{"MasterEq Band1Bandwidth":0.5},)"
    R"({"MasterEq Band2Status":1.0},{"MasterEq Band2Frequency":0.5},{"MasterEq Band2Gain":0.5},)"
    R"({"MasterEq Band2Bandwidth":0.5},{"MasterEq Band3Status":1.0},{"MasterEq Band3Frequency":0.5},)"
    R"({"MasterEq Band3Gain":0.5},{"MasterEq Band3Bandwidth":0.5},{"MasterEq LPStatus":1.0},)"
    R"({"MasterEq LPFrequency":1.0},{"MasterEq LPSlope":0.0},{"Delay Mix":0.5},{"Delay Time":0.5},)"
    R"({"Delay Tempo":0.5},{"Delay Bpm Sync":0.0},{"Delay Feedback":0.5},{"Delay HPF":0.0},)"
    R"({"Delay LPF":1.0},{"Delay Modulation Factor":0.0},{"Delay Modulation Rate":0.5},)"
    R"({"Delay PingPong Mode":0.0},{"Reverb Mix":0.5},{"Reverb PreDelay":0.0},{"Reverb Decay":0.5},)"
    R"({"Reverb HPF":0.0},{"Reverb LPF":1.0},{"Reverb Modulation Factor":0.0},)"
    R"({"Reverb Modulation Rate":0.5},{"PreLimiter OutputLevel":0.5},{"Limiter Threshold":1.0},)"
    R"({"Limiter Release":0.5},{"Parameter 101":0.5},{"Limiter Ceiling":1.0},{"Parameter 103":0.5},)"
    R"({"Parameter 104":0.5},{"Parameter 105":0.5},{"Mix Level":1.0},{"Stereo Balance":0.5},)"
    R"({"StereoLink":0.0},{"MidSide Balance":0.5},{"MidSide Processing":0.0},{"Output Level":0.5},)"
    R"({"CompressorCaptra Ratio":0.5},{"CompressorCaptra Attack":0.5},{"CompressorCaptra Release":0.5},)"
    R"({"CompressorCaptra Knee":0.0},{"CompressorCaptra SideChainFilt":0.0},{"CompressorCaptra Mix":1.0},)"
    R"({"CompressorTraceModel Ratio":0.5},{"CompressorTraceModel Attack":0.5},)"
    R"({"CompressorTraceModel Release":0.5},{"CompressorTraceModel Knee":0.0},)"
    R"({"CompressorTraceModel SideChainF":0.0},{"CompressorTraceModel Mix":1.0},)"
    R"({"Preamp DriveLevelLink":0.0},{"Clipper Status":0.0},{"Clipper Ceiling":1.0},)"
    R"({"Clipper Softness":0.0},{"Clipper OutputGain":0.25},{"Eq3 Status":0.0},{"Eq3 HPStatus":0.0},)"
    R"({"Eq3 HPFrequency":0.0},{"Eq3 HPSlope":0.0},{"Eq3 Band1Status":1.0},)"
    R"({"Eq3 Band1Frequency":0.7708389759063721},{"Eq3 Band1Gain":0.5},{"Eq3 Band1Bandwidth":0.5},)"
    R"({"Eq3 Band2Status":1.0},{"Eq3 Band2Frequency":0.29577499628067017},{"Eq3 Band2Gain":0.5},)"
    R"({"Eq3 Band2Bandwidth":0.5},{"Eq3 Band3Status":1.0},{"Eq3 Band3Frequency":0.06917200237512589},)"
    R"({"Eq3 Band3Gain":0.5},{"Eq3 Band3Bandwidth":0.5},{"Eq3 LPStatus":0.0},{"Eq3 LPFrequency":1.0},)"
    R"({"Eq3 LPSlope":0.0},{"Compressor2 Status":0.0},{"Compressor2 InputLevel":0.5},)"
    R"({"Compressor2 Threshold":1.0},{"Compressor2 Ratio":0.5},{"Compressor2 Attack":0.5},)"
    R"({"Compressor2 Release":0.5},{"Compressor2 Knee":0.0},{"Compressor2 AutoRelease":0.0},)"
    R"({"Compressor2 SideChainFilter":0.0},{"Compressor2 OutputLevel":0.5},)"
    R"({"Compressor2 AutoMakeupGain":0.0},{"Compressor2 AutoMakeupOffset":1.0},{"Compressor2 Mix":1.0},)"
    R"({"Compressor2Captra Ratio":0.5},{"Compressor2Captra Attack":0.5},{"Compressor2Captra Release":0.5},)"
    R"({"Compressor2Captra Knee":0.0},{"Compressor2Captra SideChainFilt":0.0},)"
    R"({"Compressor2Captra Mix":1.0},{"Compressor2TraceModel Ratio":0.5},)"
    R"({"Compressor2TraceModel Attack":0.5},{"Compressor2TraceModel Release":0.5},)"
    R"({"Compressor2TraceModel Knee":0.0},{"Compressor2TraceModel SideChainF":0.0},)"
    R"({"Compressor2TraceModel Mix":1.0},{"PreEq Band1Shape":1.0},{"PreEq Band2Shape":1.0},)"
    R"({"PreEq Band3Shape":1.0},{"MasterEq Band1Shape":1.0},{"MasterEq Band2Shape":1.0},)"
    R"({"MasterEq Band3Shape":1.0},{"PreEq Band1Slope":0.0},{"PreEq Band2Slope":0.0},)"
    R"({"PreEq Band3Slope":0.0},{"MasterEq Band1Slope":0.0},{"MasterEq Band2Slope":0.0},)"
    R"({"MasterEq Band3Slope":0.0},{"Eq3 Band1Shape":1.0},{"Eq3 Band2Shape":1.0},{"Eq3 Band3Shape":1.0},)"
    R"({"Eq3 Band1Slope":0.0},{"Eq3 Band2Slope":0.0},{"Eq3 Band3Slope":0.0},{"LoFi Status":1.0},)"
    R"({"LoFi Quality":1.0},{"LoFi Anti-Aliasing":0.5},{"LoFi Bits":1.0},{"LoFi Resolution":0.0},)"
    R"({"LoFi Resolution Type":0.0},{"LoFi Mix":1.0},{"Cassette Status":1.0},{"Cassette Drive":0.0},)"
    R"({"Cassette Tension":0.0},{"Cassette Wow":0.0},{"Cassette Flutter":0.0},)"
    R"({"Cassette Warble Status":0.0},{"Cassette Age":1.0},{"Cassette Hiss":0.0},{"Gate Status":0.0},)"
    R"({"Gate Attack":0.5},{"Gate Hold":0.5},{"Gate Release":0.5},{"Gate Threshold":0.5},)"
    R"({"Gate Range":0.5},{"Gate In Sidechain HP Cutoff":0.0}],"UserID":"","UserName":""})";

// Checks the descriptor against literals where this application sets its own value, and against a
// plain base descriptor where it is expected to leave the default alone.
TEST (CaptraApplicationDescriptor, Identity)
{
    const CaptraApplicationDescriptor d;
    const Sorvik::ApplicationDescriptor base;

    // The identifier is four characters packed with the first in the highest byte: K is 0x4B, R
    // 0x52, C 0x43 and P 0x50, which gives 0x4B524350. The next line pins the same number, so both
    // spellings must change together.
    EXPECT_EQ (d.getIdentifier(), ('K' << 24) | ('R' << 16) | ('C' << 8) | 'P');
    EXPECT_EQ (d.getIdentifier(), 0x4B524350);
    EXPECT_EQ (d.getName(), "Kestrune - Captra");
    EXPECT_EQ (d.getDisplayName(), "Kestrune - Captra");
    EXPECT_EQ (d.getDescription(), "Kestrune - Captra");
    EXPECT_EQ (d.getCompanyName(), "Orvanta");
    // The version is a number with one decimal digit per part: 3110 reads as 3, 1, 1, 0. The short
    // text drops the last digit and the long text keeps it.
    EXPECT_EQ (d.getVersion(), 3110);
    EXPECT_EQ (d.getVersionText (false), "3.1.1");
    EXPECT_EQ (d.getVersionText (true), "3.1.1.0");
    // The title joins the name, the short version and the architecture, so the expected text
    // changes whenever the version does.
    EXPECT_EQ (d.getFullTitle(), "Kestrune - Captra v3.1.1 x86_64");
    // The program version is separate from the application version: 3300 here against 3110 above.
    // It is the number written as Attributes.Version in stored profiles, so raising one must not
    // silently move the other.
    EXPECT_EQ (d.getProgramVersion(), 3300);
    EXPECT_EQ (d.getProgramVersionText(), "3.3.0");
    // Must agree with the number of slots in the prototype, which EverySlotHasTheUnitRangeRecord
    // checks as 213 too.
    EXPECT_EQ (d.getParameterCount(), 213);
    // Comparing with a base instance rather than with literals means a change to the shared
    // defaults does not break this test, while an override in this descriptor does.
    EXPECT_EQ (d.getWebsite(), base.getWebsite());
    EXPECT_EQ (d.getEmail(), base.getEmail());
    EXPECT_EQ (d.getExtraText1(), base.getExtraText1());
    EXPECT_EQ (d.getExtraText2(), base.getExtraText2());
    EXPECT_EQ (d.getExtraText3(), base.getExtraText3());
}

// Compares the whole text at once, so a renamed, moved, added or dropped entry, or a changed
// default, fails here even if no other test names that slot.
TEST_F (CaptraLayout, PrototypeJsonIsPinned)
{
    const PrototypeProfileBinder binder;
    // dump() without arguments writes compact JSON with object keys sorted, while Parameters is an
    // array and so keeps slot order. Defaults are floats widened to double, which is why
    // 0.11468813f appears as 0.11468812823295593 in the pinned text.
    EXPECT_EQ (binder.getPrototype().toJson().dump(), prototypeJson);
    EXPECT_EQ (binder.getDescriptor().getName(), "Kestrune - Captra");
}

// Spells out index, name and default for slots that are easy to get wrong, so a failure names the
// slot instead of showing two very long strings that differ somewhere.
TEST_F (CaptraLayout, NotableSlots)
{
    // One row per slot. The name is the key under which a value is stored in a profile, so it has
    // to match letter for letter.
    struct Case
    {
        int index;
        const char* name;
        float defaultValue;
    };

    // Slots 6, 8, 101 and 103 to 105 carry the name and the 0.5 that a new Program gives a slot
    // nobody has set up, yet they still take up an index. Removing one would shift all slots after
    // it. Shortened names such as "CompressorCaptra SideChainFilt" are the stored keys as they
    // stand, so completing the word would stop existing profiles from matching.
    const Case cases[] = {
        { 6, "Parameter 6", 0.5f },
        { 8, "Parameter 8", 0.5f },
        { 101, "Parameter 101", 0.5f },
        { 102, "Limiter Ceiling", 1.0f },
        { 103, "Parameter 103", 0.5f },
        { 104, "Parameter 104", 0.5f },
        { 105, "Parameter 105", 0.5f },
        { 34, "Preamp Tube Mix", 0.5f },
        { 53, "TransientDesigner SidechainFreq", 0.11468813f },
        { 59, "Deesser Frequency", 0.3617021f },
        { 84, "Delay Bpm Sync", 0.0f },
        { 90, "Delay PingPong Mode", 0.0f },
        { 108, "StereoLink", 0.0f },
        { 116, "CompressorCaptra SideChainFilt", 0.0f },
        { 122, "CompressorTraceModel SideChainF", 0.0f },
        { 125, "Clipper Status", 0.0f },
        { 128, "Clipper OutputGain", 0.25f },
        { 129, "Eq3 Status", 0.0f },
        { 134, "Eq3 Band1Frequency", 0.770839f },
        { 138, "Eq3 Band2Frequency", 0.295775f },
        { 142, "Eq3 Band3Frequency", 0.069172f },
        { 148, "Compressor2 Status", 0.0f },
        { 165, "Compressor2Captra SideChainFilt", 0.0f },
        { 171, "Compressor2TraceModel SideChainF", 0.0f },
        { 191, "LoFi Status", 1.0f },
        { 193, "LoFi Anti-Aliasing", 0.5f },
        { 198, "Cassette Status", 1.0f },
        { 206, "Gate Status", 0.0f },
        { 212, "Gate In Sidechain HP Cutoff", 0.0f },
    };

    // The reference taken from the binder is used through the whole loop, so the binder is kept as
    // a named local rather than a temporary.
    const PrototypeProfileBinder binder;
    const auto& prototype = binder.getPrototype();

    for (const auto& c : cases)
    {
        // Looks the slot up both ways, name to index and index to name. A second slot with the
        // same name earlier in the layout would show up here as a wrong index.
        EXPECT_EQ (prototype.indexOf (c.name), c.index) << c.name;
        EXPECT_EQ (prototype.getParameter (c.index)->name, c.name);
        // Exact float comparison is intended: the literal is rounded to the nearest float just as
        // the stored default is, so 0.770839f equals the value printed as 0.7708389759063721.
        EXPECT_EQ (prototype.getParameter (c.index)->defaultValue, c.defaultValue) << c.name;
    }
}

// Walks the complete layout and checks what the slots have in common: range 0 to 1 with both ends
// included, no curve or skew, and no unit or labels.
TEST_F (CaptraLayout, EverySlotHasTheUnitRangeRecord)
{
    const PrototypeProfileBinder binder;
    const auto& prototype = binder.getPrototype();

    // Checked first and fatally, so the loop below cannot pass on an empty or shortened list.
    ASSERT_EQ (prototype.getNumParameters(), 213);
    EXPECT_EQ (prototype.getName(), "Default");
    EXPECT_EQ (prototype.getVersion(), 3300);
    // Building the layout must not count as an edit, or a freshly created profile would already
    // look changed.
    EXPECT_FALSE (prototype.isModified());

    for (const auto* p : prototype.getParameters())
    {
        // The checks in the loop do not mention the slot themselves, so the trace adds its name to
        // each failure message.
        SCOPED_TRACE (p->name);
        // A fresh prototype sits at its defaults. The pinned JSON shows current values, so this
        // equality is what makes that text a record of the defaults as well.
        EXPECT_EQ (p->value, p->defaultValue);
        EXPECT_EQ (p->range.min, 0.0f);
        EXPECT_EQ (p->range.max, 1.0f);
        EXPECT_EQ (p->range.curve, 0);
        EXPECT_EQ (p->range.skew, 0.0f);
        EXPECT_EQ (p->range.centre, 0.0f);
        EXPECT_TRUE (p->range.minIncluded);
        EXPECT_TRUE (p->range.maxIncluded);
        EXPECT_EQ (p->labelCount, 1);
        EXPECT_EQ (p->decimals, 2);
        EXPECT_EQ (p->unit, "");
        EXPECT_TRUE (p->labels.empty());
        // A NotStored flag would keep the slot out of the JSON, so zero flags here go with all 213
        // slots being present in the pinned text.
        EXPECT_EQ (p->flags, 0u);
    }

    // The 31 entries are 15 module positions and 16 texts.
    ASSERT_EQ (prototype.getMetadataMap().size(), 31u);

    for (const auto& [key, entry] : prototype.getMetadataMap())
    {
        SCOPED_TRACE (key);
        EXPECT_EQ (entry.value, entry.defaultValue);
        // As with the parameters, no flag means the entry is written to stored profiles.
        EXPECT_EQ (entry.flags, 0u);
        // Module positions are integers; everything else is text.
        EXPECT_TRUE (key.rfind ("ModulePosition", 0) == 0 ? entry.value.is_number_integer() : entry.value.is_string());
    }
}

// Checks the bank twice: as the binder hands it over, with one program made from the prototype,
// and after reading a document whose single program mentions two parameters and two metadata
// entries.
TEST_F (CaptraLayout, BankIsBuiltAroundTheFinishedPrototype)
{
    PrototypeProfileBinder binder;
    auto& bank = binder.getBank();

    EXPECT_EQ (bank.getName(), "Default");
    EXPECT_EQ (bank.getVersion(), 3300);
    EXPECT_EQ (bank.getDefaultProgram(), 0);
    // Compares addresses, because the bank has to refer to the binder's own descriptor and not to
    // an equal copy.
    EXPECT_EQ (&bank.getDescriptor(), &binder.getDescriptor());
    ASSERT_EQ (bank.getPrograms().getCount(), 1);

    // The expected JSON starts from the prototype and is edited step by step, so the test states
    // just the differences and follows the layout when it changes.
    auto expected = binder.getPrototype().toJson();
    // A program held by a bank carries the bank's name, whereas the prototype itself leaves Bank
    // empty. That is the one difference between the two here.
    expected["Attributes"]["Bank"] = "Default";
    EXPECT_EQ (bank.getPrograms()[0]->toJson(), expected);
    EXPECT_EQ (bank.getPrototype().toJson(), binder.getPrototype().toJson());

    // A stored profile lands in the layout's slots; what it does not mention keeps the layout's defaults.
    simdjson::dom::parser parser;
    // The application name has to match the descriptor's display name or the document is refused.
    // Version is given as 3300 because a bank without a usable version falls to 0 and passes that
    // on to its programs, which would break the comparison below.
    const auto result = bank.fromJson (
        parser
            .parse (std::string (
                R"({"Name":"Profiles","Application":{"Name":"Kestrune - Captra"},"Attributes":{"Version":3300},)"
                R"("Programs":[)"
                R"({"Name":"Vocal","Parameters":[{"Gate Range":0.25},{"StereoLink":1}],)"
                R"("Metadata":{"ModulePositionGate":10,"TraceCategory":"Vocals"}}]})"))
            .value(),
        nullptr);

    // Fatal, since after a refusal the bank would still hold its old program and the comparisons
    // below would only report confusing differences.
    ASSERT_EQ (result.message, "OK");
    // Still one program: reading replaces the "Default" program instead of adding to it.
    ASSERT_EQ (bank.getPrograms().getCount(), 1);

    const auto& vocal = *bank.getPrograms()[0];
    expected["Name"] = "Vocal";
    expected["Attributes"]["Bank"] = "Profiles";
    // Gate Status is slot 206, which puts Gate Range at 211. The double braces build an object
    // with one key; single braces would make a two-element array.
    expected["Parameters"][211] = { { "Gate Range", 0.25 } };
    // The document stores the integer 1; the slot holds a float, so the expected value is written
    // as 1.0.
    expected["Parameters"][108] = { { "StereoLink", 1.0 } };
    // Replaces the layout's 0 and remains an integer, the type the layout uses for module
    // positions.
    expected["Metadata"]["ModulePositionGate"] = 10;
    expected["Metadata"]["TraceCategory"] = "Vocals";
    EXPECT_EQ (vocal.toJson(), expected);
}
} // namespace
