/*
 * Exercises how a ProgramBank is created from a prototype, read from JSON, reported to a
 * compatibility handler and sorted. A document is parsed by simdjson, its name, application,
 * metadata and programs are checked, and each accepted program is filled into a fresh copy of the
 * prototype. A refused document must leave the bank unchanged, which the tests prove by comparing
 * a text snapshot of the whole bank from before and after. The fixture supplies the small
 * prototype, the descriptor and the parser that the banks and documents depend on.
 */
#include "core/programs/ProgramBank.h"
#include "core/application/ApplicationDescriptor.h"
#include "core/exchange/VexmoorSignIn.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <string>
#include <vector>

namespace
{
using Sorvik::ApplicationDescriptor;
using Sorvik::Program;
using Sorvik::ProgramBank;
using Range = Sorvik::ParametricComponent::Range;

// Sets up a three-slot prototype with differing defaults and one text metadata entry. Each test
// builds its own bank from it, and may change the prototype or the descriptor before doing so.
struct ProgramBankTest : ::testing::Test
{
    void SetUp() override
    {
        VexmoorSignIn::accountSignIn.clear();
        VexmoorSignIn::userSignIn.clear();
        // Only the name is set, and documents naming "Kestrune" are accepted, so the display name
        // follows the name until a test sets it separately.
        descriptor.setName ("Kestrune");
        // The text "3.3.0" becomes the number 3300, which is the version a new bank and its first
        // program get.
        descriptor.setProgramVersion ("3.3.0");
        prototype.addParameter (0, "Gain", Range {}, 0.5f);
        // 0.1 has no exact float form, so this slot shows up as 0.10000000149011612 in the
        // expected texts.
        prototype.addParameter (1, "Drive", Range {}, 0.1f);
        prototype.addParameter (2, "Mix", Range {}, 1.0f);
        prototype.addMetadata ("Colour", "Red");
    }

    // The returned element points into the parser member and is valid until the next parse, so
    // each result is passed straight to fromJson and not kept.
    simdjson::dom::element parse (const std::string& text)
    {
        return parser.parse (text).value();
    }

    /** One line per program: name, bank, version, values and metadata, so whole banks compare at once. */
    static std::vector<std::string> describe (const ProgramBank& bank)
    {
        // The first line describes the bank itself: "Factory v3300 default 1" followed by its
        // attributes as JSON. Including the attributes lets the refusal test notice metadata that
        // was taken over before a later error.
        std::vector<std::string> lines { bank.getName() + " v" + std::to_string (bank.getVersion()) + " default "
                                         + std::to_string (bank.getDefaultProgram()) + " "
                                         + nlohmann::json (bank.getAttributes()).dump() };

        for (const auto* program : bank.getPrograms())
        {
            // Values are listed in slot order without names, so the three numbers are Gain, Drive
            // and Mix. Whole floats print with a decimal, as in 1.0.
            auto values = nlohmann::json::array();

            for (const auto* parameter : program->getParameters())
                values.push_back (parameter->value);

            // A JSON object sorts its keys, so the text does not depend on the order in which
            // metadata was added.
            auto metadata = nlohmann::json::object();

            for (const auto& [key, entry] : program->getMetadataMap())
                metadata[key] = entry.value;

            // Name, bank, version, values and metadata are separated by bars, for example
            // Bright|Factory|3300|[0.5,0.5,0.0]|{"Colour":"Red"}.
            lines.push_back (program->getName() + "|" + program->getBank() + "|"
                             + std::to_string (program->getVersion()) + "|" + values.dump() + "|" + metadata.dump());
        }

        return lines;
    }

    ApplicationDescriptor descriptor;
    // Three slots and version 0. The version differs from the descriptor's 3300 on purpose here:
    // it shows that programs in a bank get the bank's version and not the prototype's.
    Program prototype { "Init", 3, 0 };
    // Shared by all parse calls of a test, and as a fixture member it outlives the elements handed
    // out.
    simdjson::dom::parser parser;
};

/** A document for the bank's application with the given members after "Name" and "Application". */
std::string document (const std::string& members)
{
    // The comma is added only when there are members, so an empty argument still gives valid JSON.
    // Passing "Programs":[] yields
    // {"Name":"Factory","Application":{"Name":"Kestrune"},"Programs":[]}.
    return R"({"Name":"Factory","Application":{"Name":"Kestrune"})" + (members.empty() ? "" : "," + members) + "}";
}

// A new bank is usable at once: it holds one program with the prototype's name and values, but
// with its own bank name and version.
TEST_F (ProgramBankTest, NewBankHoldsOneCopyOfThePrototype)
{
    // Moves the value away from the 0.5 default, so the expected 0.25 proves that the copy takes
    // current values.
    prototype.setValue (0, 0.25f);
    const ProgramBank bank ("User", prototype, descriptor);

    EXPECT_EQ (describe (bank), (std::vector<std::string> { R"(User v3300 default 0 {})",
                                                            R"(Init|User|3300|[0.25,0.10000000149011612,1.0]|)"
                                                            R"({"Colour":"Red"})" }));
    // Bank name and version are applied to the copy alone; the prototype kept by the bank still
    // has version 0.
    EXPECT_EQ (bank.getPrototype().getName(), "Init");
    EXPECT_EQ (bank.getPrototype().getVersion(), 0);
    // The bank refers to the caller's descriptor by address, so the descriptor must outlive the
    // bank.
    EXPECT_EQ (&bank.getDescriptor(), &descriptor);
}

// Covers three programs in one document: a complete one, one without a name, which is dropped
// without failing the read, and one that sets two parameters in a single object.
TEST_F (ProgramBankTest, ReadsProgramsIntoCopiesOfThePrototype)
{
    ProgramBank bank ("User", prototype, descriptor);
    const auto result = bank.fromJson (
        parse (document (R"("Attributes":{"Version":3300},"Metadata":{"Author":"Ann"},"Default Program":1,"Programs":[)"
                         R"({"Name":"Warm","Attributes":{"Bank":"Old","Version":7},"Parameters":[{"Gain":0.25}],)"
                         R"("Metadata":{"Colour":"Blue"}},)"
                         R"({"Parameters":[{"Gain":0.75}]},)"
                         R"({"Name":"Bright","Parameters":[{"Drive":0.5,"Mix":0}]}])")),
        nullptr);

    EXPECT_TRUE (result.succeeded);
    EXPECT_EQ (result.code, 0);
    EXPECT_EQ (result.message, "OK");
    // "Warm" asked for bank "Old" and version 7, but the bank's own name and version win. "Bright"
    // shows Gain at 0.5 and not at 0.25 or 0.75, because each program starts from the prototype
    // and inherits nothing from the entry before it.
    EXPECT_EQ (describe (bank), (std::vector<std::string> {
                                    R"(Factory v3300 default 1 {"Author":"Ann"})",
                                    R"(Warm|Factory|3300|[0.25,0.10000000149011612,1.0]|{"Colour":"Blue"})",
                                    R"(Bright|Factory|3300|[0.5,0.5,0.0]|{"Colour":"Red"})",
                                }));
    // Reading must write into copies only. A changed prototype would leak one program's values
    // into the next document read.
    EXPECT_EQ (bank.getPrototype().getParameter (0)->value, 0.5f);
}

// Checks which JSON forms count as numbers for the two bank fields, and what remains when the form
// is not accepted.
TEST_F (ProgramBankTest, VersionAndDefaultProgramRules)
{
    struct Case
    {
        const char* members;
        int version;
        int defaultProgram;
    };

    // Only JSON integers that fit signed 64 bits are taken; 3300.0 and "3300" both give 0. The
    // fresh bank starts at version 3300, so the zeros show that reading resets the field. Of
    // accepted numbers the low 32 bits remain: 4294970596 is 4294967296 + 3300 and gives 3300, and
    // 4294967297 gives 1.
    const Case cases[] = {
        { "", 0, 0 },
        { R"("Attributes":{"Version":3300},"Default Program":2)", 3300, 2 },
        { R"("Attributes":{"Version":3300.0},"Default Program":1.0)", 0, 0 },
        { R"("Attributes":{"Version":"3300"},"Default Program":"1")", 0, 0 },
        { R"("Attributes":[3300],"Default Program":-2)", 0, -2 },
        { R"("Attributes":{"Version":4294970596},"Default Program":4294967297)", 3300, 1 }, // low 32 bits
        { R"("Attributes":{"Version":18446744073709551615},"Default Program":18446744073709551615)", 0, 0 },
        { R"("Default Program":7)", 0, 7 }, // not checked against the programs read
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.members);
        ProgramBank bank ("User", prototype, descriptor);
        // Two named programs are appended to each row, with a comma only if the row has members,
        // so the default of 0 does not fall under the rule for empty arrays.
        const std::string members = std::string (c.members) + (*c.members != 0 ? "," : "")
                                    + R"("Programs":[{"Name":"A","Parameters":[]},{"Name":"B","Parameters":[]}])";

        ASSERT_TRUE (bank.fromJson (parse (document (members)), nullptr).succeeded);
        EXPECT_EQ (bank.getVersion(), c.version);
        EXPECT_EQ (bank.getDefaultProgram(), c.defaultProgram);
        // The version read for the bank is passed to its programs; the second one is checked to
        // show that this reaches beyond the first entry.
        EXPECT_EQ (bank.getPrograms()[1]->getVersion(), c.version);
    }
}

// An empty array is accepted and removes the program the bank was created with. With nothing to
// select, the requested default 2 is replaced by -1.
TEST_F (ProgramBankTest, EmptyProgramsArrayLeavesNoDefault)
{
    ProgramBank bank ("User", prototype, descriptor);
    const auto result = bank.fromJson (parse (document (R"("Default Program":2,"Programs":[])")), nullptr);

    EXPECT_TRUE (result.succeeded);
    EXPECT_EQ (describe (bank), (std::vector<std::string> { "Factory v0 default -1 {}" }));
}

// Each row breaks one thing and expects its own message. The bank has to be all or nothing:
// neither the name, the metadata nor the programs read before the error may remain.
TEST_F (ProgramBankTest, RefusedDocumentsLeaveTheBankAsItWas)
{
    struct Case
    {
        // Held as std::string because most rows are joined from pieces at run time; a plain
        // pointer into such a temporary would dangle.
        std::string document;
        const char* message;
    };

    const std::string programs = R"("Programs":[{"Name":"A","Parameters":[]}])";
    // Rows about the name, application or metadata include a valid Programs array, so the message
    // can come only from the broken member. Names compare exactly, so "kestrune" and "Kestrune2"
    // both fail. Bank metadata must be text, which rules out the number 2024. In the row with Gain
    // null, the array given for Mix is what causes the refusal, as Program accepts null.
    const Case cases[] = {
        { R"([])", "JSON root is not an Object." },
        { R"("Factory")", "JSON root is not an Object." },
        { R"({"Application":{"Name":"Kestrune"},)" + programs + "}", "Program Bank Name not valid." },
        { R"({"Name":7,"Application":{"Name":"Kestrune"},)" + programs + "}", "Program Bank Name not valid." },
        { R"({"Name":"Factory",)" + programs + "}", "Application object not present." },
        { R"({"Name":"Factory","Application":"Kestrune",)" + programs + "}", "Application object not present." },
        { R"({"Name":"Factory","Application":{},)" + programs + "}", "Application name not valid." },
        { R"({"Name":"Factory","Application":{"Name":null},)" + programs + "}", "Application name not valid." },
        { R"({"Name":"Factory","Application":{"Name":"Other"},)" + programs + "}", "Application name doesn't match." },
        { R"({"Name":"Factory","Application":{"Name":"kestrune"},)" + programs + "}",
          "Application name doesn't match." },
        { R"({"Name":"Factory","Application":{"Name":"Kestrune2"},)" + programs + "}",
          "Application name doesn't match." },
        { document (R"("Metadata":{"Author":"Ann"})"), "Error parsing programs array." },
        { document (R"("Metadata":{"Author":"Ann"},"Programs":{})"), "Error parsing programs array." },
        { document (R"("Metadata":{"Author":"Ann","Year":2024},)" + programs), "Program Bank Metadata not valid." },
        { document (R"("Programs":[{"Name":"A","Parameters":[]},{"Name":"B","Parameters":[{"Gain":"loud"}]}])"),
          "Error parsing programs array." },
        { document (R"("Programs":[{"Name":"A","Parameters":[0.5]}])"), "Error parsing programs array." },
        { document (R"("Programs":[{"Name":"A","Parameters":[{"Gain":null},{"Mix":[1]}]}])"),
          "Error parsing programs array." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.document);
        // A new bank per row keeps an accidental success in one row from affecting the next.
        ProgramBank bank ("User", prototype, descriptor);
        const auto before = describe (bank);
        const auto result = bank.fromJson (parse (c.document), nullptr);

        EXPECT_FALSE (result.succeeded);
        // The code is 0 on failure as well as on success, so callers have to look at succeeded or
        // the message.
        EXPECT_EQ (result.code, 0);
        EXPECT_EQ (result.message, c.message);
        // The snapshot covers attributes and programs too. That matters for rows such as the one
        // whose first program "A" is fine and whose second is not: "A" must not have been added.
        EXPECT_EQ (describe (bank), before);
    }
}

// Once a display name is set, it alone identifies the application; the plain name is no longer
// accepted.
TEST_F (ProgramBankTest, ApplicationIsMatchedByDisplayName)
{
    descriptor.setDisplayName ("Kestrune Presets");
    ProgramBank bank ("User", prototype, descriptor);
    const std::string programs = R"("Programs":[])";

    // document() always writes "Kestrune", which is still the descriptor's name but no longer its
    // display name.
    EXPECT_EQ (bank.fromJson (parse (document (programs)), nullptr).message, "Application name doesn't match.");

    const auto result = bank.fromJson (
        parse (R"({"Name":"Factory","Application":{"Name":"Kestrune Presets"},)" + programs + "}"), nullptr);
    EXPECT_EQ (result.message, "OK");
}

// With repeated keys the first one is used, at the top level and inside Application. The later
// "Other" would otherwise be refused, and the later empty Programs array would leave no program.
TEST_F (ProgramBankTest, FirstMemberOfAKeyCounts)
{
    ProgramBank bank ("User", prototype, descriptor);
    const auto result =
        bank.fromJson (parse (R"({"Name":"First","Name":"Second","Application":{"Name":"Kestrune","Name":"Other"},)"
                              R"("Programs":[{"Name":"A","Parameters":[]}],"Programs":[]})"),
                       nullptr);

    EXPECT_EQ (result.message, "OK");
    EXPECT_EQ (describe (bank),
               (std::vector<std::string> { "First v0 default 0 {}", R"(A|First|0|[0.5,0.10000000149011612,1.0]|)"
                                                                    R"({"Colour":"Red"})" }));
}

// Attributes pile up over several reads, unlike programs, which are replaced. After "Ann" is held,
// "Bob" is ignored and only "Genre" is new. The number 3 would normally refuse the document, but
// its key is already taken.
TEST_F (ProgramBankTest, AttributesKeepTheirFirstValue)
{
    ProgramBank bank ("User", prototype, descriptor);
    const std::string programs = R"("Programs":[])";

    ASSERT_TRUE (bank.fromJson (parse (document (R"("Metadata":{"Author":"Ann"},)" + programs)), nullptr).succeeded);

    // A key already held is skipped before its type is looked at.
    const auto result = bank.fromJson (
        parse (document (R"("Metadata":{"Author":"Bob","Genre":"Rock","Author":3},)" + programs)), nullptr);

    EXPECT_EQ (result.message, "OK");
    EXPECT_EQ (nlohmann::json (bank.getAttributes()).dump(), R"({"Author":"Ann","Genre":"Rock"})");
}

// The handler is passed on to each program read, so one recorder sees the calls of the whole
// document in order.
TEST_F (ProgramBankTest, HandlerSeesEveryProgramRead)
{
    // Writes each call as text with the program's name, so a single list checks both the order and
    // which program a call belongs to.
    struct Recorder : Program::BackwardCompatibilityHandler
    {
        void beginRead (Program&) override
        {
            // The name is left out here because at this point it has not been read from the
            // document yet.
            calls.push_back ("begin");
        }
        void unknownParameter (Program& program, const Program::Parameter& p) override
        {
            calls.push_back (program.getName() + " parameter " + p.name);
        }
        void unknownMetadata (Program& program, const Program::MetadataEntry& e) override
        {
            calls.push_back (program.getName() + " metadata " + e.name);
        }
        void endRead (Program& program) override
        {
            calls.push_back ("end " + program.getName());
        }
        std::vector<std::string> calls;
    };

    ProgramBank bank ("User", prototype, descriptor);
    Recorder recorder;
    const auto result =
        bank.fromJson (parse (document (R"("Programs":[{"Name":"A","Parameters":[{"Old Gain":0.2}]},{"Parameters":[]},)"
                                        R"({"Name":"B","Parameters":[],"Metadata":{"Tint":"x"}}])")),
                       &recorder);

    EXPECT_EQ (result.message, "OK");
    // The middle program has no name, so it gives a begin with no matching end. A handler that
    // prepares something in beginRead therefore cannot count on endRead to finish it.
    EXPECT_EQ (recorder.calls, (std::vector<std::string> { "begin", "A parameter Old Gain", "end A", "begin", "begin",
                                                           "B metadata Tint", "end B" }));
}

// Pins the order used for sorting: plain byte values, a shorter name before a longer one that
// starts with it, and no regard for language or case.
TEST (ProgramComparator, OrdersNamesByteWise)
{
    struct Case
    {
        const char* a;
        const char* b;
        int sign;
    };

    // "B" is 0x42 and "b" is 0x62, so capitals come first. The first byte of the accented name is
    // 0xC3, above "z" at 0x7A; compared as signed char it would be negative and sort before
    // everything else.
    const Case cases[] = {
        { "Bass", "Bass 2", -1 },
        { "Bass 2", "bass", -1 },
        { "bass", "Bass", 1 },
        { "Bass", "Bass", 0 },
        { "", "A", -1 },
        { "\xC3\x84lto", "zz", 1 }, // bytes compare unsigned
        { "", "", 0 },
    };

    const ProgramBank::ProgramComparator comparator;

    for (const auto& c : cases)
    {
        Program a (c.a, 0, 0);
        Program b (c.b, 0, 0);
        // The comparator works on pointers to programs, the form in which a bank lists them.
        Program* pa = &a;
        Program* pb = &b;
        const int order = comparator.compare (pa, pb);

        // Only the sign of the result is part of the contract, so it is reduced to -1, 0 or 1
        // before comparing.
        EXPECT_EQ ((order > 0) - (order < 0), c.sign) << c.a << " / " << c.b;
        // equals must agree with compare: true exactly when compare gives zero.
        EXPECT_EQ (comparator.equals (pa, pb), c.sign == 0) << c.a << " / " << c.b;
    }
}

// Applies the comparator to a real bank, with one name present twice to show that sorting does not
// merge equal names.
TEST_F (ProgramBankTest, SortsProgramsByName)
{
    ProgramBank bank ("User", prototype, descriptor);
    std::string programs;

    // Builds the array text by hand, adding a comma before each entry but the first. The escape
    // \x84 ends at "l" because that is no hex digit; a letter from a to f there would be swallowed
    // by the escape.
    for (const char* name : { "bass", "Bass 2", "Keys", "\xC3\x84lto", "Bass", "Alto", "Keys" })
        programs += std::string (programs.empty() ? "" : ",") + R"({"Name":")" + name + R"(","Parameters":[]})";

    ASSERT_TRUE (bank.fromJson (parse (document (R"("Programs":[)" + programs + "]")), nullptr).succeeded);
    bank.getPrograms().sort (ProgramBank::ProgramComparator {});

    std::vector<std::string> names;

    for (const auto* program : bank.getPrograms())
        names.push_back (program->getName());

    // Capitals, then lower case, then the name starting with byte 0xC3. The two "Keys" look alike
    // here, so the test says nothing about their order among themselves.
    EXPECT_EQ (names, (std::vector<std::string> { "Alto", "Bass", "Bass 2", "Keys", "Keys", "bass", "\xC3\x84lto" }));
}
} // namespace
