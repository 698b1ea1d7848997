/*
 * Covers a single Program: creation, writing to JSON, reading back, and the different ways of
 * copying. Written text goes through simdjson into fromJson, which changes the program in place
 * and tells an optional handler about entries the program does not know. Values that are read
 * become the new defaults, so a program counts as unmodified right after loading. Several tests
 * depend on the exact order in which fields are applied or on which fields a copy takes along, and
 * the static sign-in records are emptied around each test because they decide the user ID of new
 * programs.
 */
#include "core/programs/Program.h"
#include "core/exchange/VexmoorSignIn.h"

#include "ExchangeTokens.h"

#include <gtest/gtest.h>
#include <simdjson.h>

#include <cmath>
#include <limits>

namespace
{
using Range = Sorvik::ParametricComponent::Range;
using Sorvik::ParametricComponent;
using Sorvik::Program;

// Starts and ends each test signed out. Tests that sign in to check the stamping would otherwise
// leave their user ID in programs created by later ones.
struct SignedOut : ::testing::Test
{
    void SetUp() override
    {
        VexmoorSignIn::accountSignIn.clear();
        VexmoorSignIn::userSignIn.clear();
    }
    void TearDown() override
    {
        VexmoorSignIn::accountSignIn.clear();
        VexmoorSignIn::userSignIn.clear();
    }

    // Owns the memory behind parsed elements, so it has to live at least as long as the element
    // passed to fromJson.
    simdjson::dom::parser parser;
    simdjson::dom::element parse (const std::string& text)
    {
        // value() throws if the text is not valid JSON, which makes a typing error in a test
        // document show up at once.
        return parser.parse (text).value();
    }
};

/** Three named parameters and two metadata entries, as a module's program would have. */
Program makeProgram()
{
    Program program ("Warm", 3, 3300);
    program.addParameter (0, "Gain", Range {}, 0.5f);
    // Chosen because 0.1 is inexact as a float: it is written as 0.10000000149011612, which makes
    // the widening to double visible.
    program.addParameter (1, "Drive", Range {}, 0.1f);
    program.addParameter (2, "Mix", Range {}, 1.0f);
    // "b" is added before "a" on purpose, so the sorted order in the written JSON cannot come from
    // the order of insertion.
    program.addMetadata ("b", nlohmann::json::array ({ 1, "x" }));
    program.addMetadata ("a", true);
    return program;
}

// Keeps the handler calls as text, so a test can compare order and content in a single list.
struct Recorder : Program::BackwardCompatibilityHandler
{
    void beginRead (Program&) override
    {
        calls.push_back ("begin");
    }
    void unknownParameter (Program&, const ParametricComponent::Parameter& p) override
    {
        // std::to_string prints six decimals, so 0.25 is recorded as "parameter Old=0.250000".
        calls.push_back ("parameter " + p.name + "=" + std::to_string (p.value));
    }
    void unknownMetadata (Program&, const ParametricComponent::MetadataEntry& e) override
    {
        // The value is dumped as JSON because metadata can be of any JSON type, including objects
        // and arrays.
        calls.push_back ("metadata " + e.name + "=" + e.value.dump());
    }
    void endRead (Program&) override
    {
        calls.push_back ("end");
    }

    std::vector<std::string> calls;
};

// With both records filled, the ID comes from accountSignIn and not from userSignIn. The user name
// stays empty even though both records were given one.
TEST_F (SignedOut, SignInRecordStampsNewPrograms)
{
    VexmoorSignIn::userSignIn.setFromToken (kestrune::test::makeExchangeToken ("member-3", 2000000000),
                                            "ann@example.com", "guest#12");
    VexmoorSignIn::accountSignIn.setFromToken (kestrune::test::makeExchangeToken ("user-7", 2000000000),
                                               "ann@example.com", "Ann#3");

    // No parameters are added, so this also shows what an untouched slot holds: a name made from
    // its index and the value 0.5.
    const Program program ("Fresh", 2, 5);
    EXPECT_EQ (program.getUserId(), "user-7");
    EXPECT_EQ (program.getUserName(), "");
    EXPECT_EQ (program.getParameter (1)->name, "Parameter 1");
    EXPECT_EQ (program.getParameter (1)->value, 0.5f);
    EXPECT_EQ (program.getVersion(), 5);
    EXPECT_FALSE (program.isModified());
}

// Fixes the written form. Object keys come out sorted, while parameters form an array of one-key
// objects in slot order.
TEST_F (SignedOut, WritesCompactJsonInKeyOrder)
{
    auto program = makeProgram();
    program.setUserId ("u1");
    program.setUserName ("Ann");
    program.setBank ("Factory");
    program.addMetadata ("hidden", 1);
    // Flagged after it was added; the entry stays in the program but is missing from the text
    // expected below.
    program.addMetadataFlags ("hidden", ParametricComponent::Flags::NotStored);

    EXPECT_EQ (
        program.toJson().dump(),
        R"({"Attributes":{"Bank":"Factory","Version":3300},"Favourited":false,"IdFromVX":"",)"
        R"("Metadata":{"a":true,"b":[1,"x"]},"Name":"Warm",)"
        R"("Parameters":[{"Gain":0.5},{"Drive":0.10000000149011612},{"Mix":1.0}],"UserID":"u1","UserName":"Ann"})");

    // With its only slot not stored, the program still writes an empty Parameters array. It has
    // to, because the reader refuses a document in which that array is missing.
    Program empty ("Empty", 1, 0);
    empty.addFlags (0, ParametricComponent::Flags::NotStored);
    EXPECT_EQ (empty.toJson().dump(),
               R"({"Attributes":{"Bank":"","Version":0},"Favourited":false,"IdFromVX":"","Metadata":{},)"
               R"("Name":"Empty","Parameters":[],"UserID":"","UserName":""})");
}

// Writes an edited program and reads it into a second one with the same layout, which has an edit
// of its own that the read must replace.
TEST_F (SignedOut, RoundTripMakesDefaultsOfTheValues)
{
    auto written = makeProgram();
    written.setValue (0, 0.3f);
    written.setMetadataValue ("b", "changed");
    written.setFavourited (true);
    written.setIdFromVX ("vx-1");
    written.addFlags (2, ParametricComponent::Flags::NotStored);
    // Set on a slot that is not stored, so 0.2 must never reach the other side; the reader keeps
    // its own 1.0.
    written.setValue (2, 0.2f);

    auto read = makeProgram();
    read.setValue (0, 0.9f);
    // Makes sure the flag was really set before, otherwise finding it cleared after the read would
    // prove nothing.
    ASSERT_TRUE (read.isModified());
    const auto result = read.fromJson (parse (written.toJson().dump()), nullptr);

    ASSERT_TRUE (result.succeeded);
    EXPECT_EQ (result.message, "OK");
    EXPECT_FALSE (read.isModified());
    EXPECT_TRUE (read.isFavourited());
    EXPECT_EQ (read.getIdFromVX(), "vx-1");
    // Exact equality holds because a float widened to double and written with enough digits reads
    // back as the same float.
    EXPECT_EQ (read.getParameter (0)->value, 0.3f);
    // The default moves along with the value. This is why the program is unmodified after reading:
    // 0.3 is its new starting point.
    EXPECT_EQ (read.getParameter (0)->defaultValue, 0.3f);
    EXPECT_EQ (read.findMetadata ("b").defaultValue, "changed");
    EXPECT_EQ (read.getParameter (2)->value, 1.0f); // not stored, so untouched by reading
}

// Shows how far a refused read gets. Unlike a bank, a program is changed in place, so part of the
// document can already have been applied.
TEST_F (SignedOut, ReaderRefusals)
{
    struct Case
    {
        const char* document;
        const char* message;
        const char* nameAfter;
        const char* userIdAfter;
    };

    // The name is checked before anything is stored, so the first two rows change nothing. In the
    // last two rows the user ID is already "u9" when Parameters turns out to be unusable, while
    // the name is still "Warm". A caller that needs the old state intact has to read into a copy.
    const Case cases[] = {
        { R"([1,2])", "JSON root is not an Object.", "Warm", "keep" },
        { R"({"Name":5,"Parameters":[]})", "Program Name not valid.", "Warm", "keep" },
        { R"({"Name":"New","UserID":"u9","Parameters":{}})", "Parameters array not valid.", "Warm", "u9" },
        { R"({"Name":"New","UserID":"u9"})", "Parameters array not valid.", "Warm", "u9" },
    };

    for (const auto& c : cases)
    {
        auto program = makeProgram();
        program.setUserId ("keep");
        Recorder recorder;
        const auto result = program.fromJson (parse (c.document), &recorder);

        EXPECT_FALSE (result.succeeded);
        EXPECT_EQ (result.code, 0);
        EXPECT_EQ (result.message, c.message);
        EXPECT_EQ (program.getName(), c.nameAfter);
        EXPECT_EQ (program.getUserId(), c.userIdAfter);
        // beginRead has been called by then, even for a root that is not an object, but a refused
        // read never reaches endRead.
        EXPECT_EQ (recorder.calls, (std::vector<std::string> { "begin" }));
    }
}

// Fields of the wrong type do not fail the read. A version or bank that cannot be used leaves the
// old one in place, unlike in ProgramBank, where an unusable version becomes 0.
TEST_F (SignedOut, ReaderFieldRules)
{
    struct Case
    {
        const char* members;
        bool favourited;
        int version;
        const char* bank;
    };

    // 4294967301 is 4294967296 + 5, so 5 remains. The largest unsigned 64-bit number does not fit
    // a signed one and is treated like a wrong type, which keeps 7.
    const Case cases[] = {
        { R"("Favourited":true)", true, 7, "Old" },
        { R"("Favourited":"true")", false, 7, "Old" },
        { R"("Attributes":{"Version":3300.0})", false, 7, "Old" },
        { R"("Attributes":{"Version":3300,"Bank":"New"})", false, 3300, "New" },
        { R"("Attributes":{"Version":4294967301})", false, 5, "Old" },           // low 32 bits
        { R"("Attributes":{"Version":18446744073709551615})", false, 7, "Old" }, // beyond signed 64 bits
        { R"("Attributes":{"Bank":1})", false, 7, "Old" },
        { R"("Attributes":[])", false, 7, "Old" },
    };

    for (const auto& c : cases)
    {
        auto program = makeProgram();
        // 7 and "Old" are different from anything in the rows, so finding them afterwards proves
        // the field was left alone.
        program.setVersion (7);
        program.setBank ("Old");
        program.setUserName ("someone");
        const auto text = std::string (R"({"Name":"Minimal","Parameters":[],)") + c.members + "}";
        ASSERT_TRUE (program.fromJson (parse (text), nullptr).succeeded) << text;

        EXPECT_EQ (program.getName(), "Minimal");
        // A missing UserName clears the old "someone", whereas a missing version or bank is kept.
        EXPECT_EQ (program.getUserName(), "");
        EXPECT_EQ (program.isFavourited(), c.favourited) << text;
        EXPECT_EQ (program.getVersion(), c.version) << text;
        EXPECT_EQ (program.getBank(), c.bank) << text;
        // An empty Parameters array is valid and leaves the values as they were.
        EXPECT_EQ (program.getParameter (0)->value, 0.5f);
    }
}

// One parameter object may hold several names, integers are accepted as values, and unknown names
// go to the handler without failing the read.
TEST_F (SignedOut, ReaderParametersAndUnknownEntries)
{
    auto program = makeProgram();
    Recorder recorder;
    const auto text = R"({"Name":"N","Parameters":[{"Gain":1,"Mix":0},{"Old":0.25}],)"
                      R"("Metadata":{"a":false,"gone":{"k":1,"k":2}}})";
    ASSERT_TRUE (program.fromJson (parse (text), &recorder).succeeded);

    EXPECT_EQ (program.getParameter (0)->value, 1.0f);
    EXPECT_EQ (program.getParameter (0)->defaultValue, 1.0f);
    EXPECT_EQ (program.getParameter (2)->value, 0.0f);
    EXPECT_EQ (program.findMetadata ("a").value, false);
    // The repeated key "k" ends up as 2: inside a metadata value the last one wins. Unknown
    // parameters are reported before unknown metadata, following the order of reading.
    EXPECT_EQ (recorder.calls,
               (std::vector<std::string> { "begin", "parameter Old=0.250000", R"(metadata gone={"k":2})", "end" }));

    // A text value or a bare number in Parameters is not reported through the result but thrown as
    // a simdjson error. Code calling fromJson directly has to catch it; ProgramBank turns the same
    // input into a failed result.
    for (const char* broken : { R"({"Name":"N","Parameters":[{"Gain":"loud"}]})", R"({"Name":"N","Parameters":[3]})" })
    {
        try
        {
            program.fromJson (parse (broken), nullptr);
            // Reached only if nothing was thrown. FAIL returns from the test instead of throwing,
            // so the catch below cannot hide it.
            FAIL() << broken;
        }
        catch (const simdjson::simdjson_error& error)
        {
            EXPECT_EQ (error.error(), simdjson::INCORRECT_TYPE);
        }
    }
}

// JSON has no NaN, and nlohmann writes it as null. The reader has to skip such an entry and carry
// on, or one bad value would make a saved program impossible to load.
TEST_F (SignedOut, NaNValueDoesNotMakeTheProgramUnreadable)
{
    auto written = makeProgram();
    written.setValue (0, std::numeric_limits<float>::quiet_NaN());
    written.setValue (2, 0.25f);
    const auto text = written.toJson().dump();
    EXPECT_NE (text.find (R"({"Gain":null})"), std::string::npos);

    auto read = makeProgram();
    const auto result = read.fromJson (parse (text), nullptr);
    ASSERT_TRUE (result.succeeded);
    EXPECT_EQ (read.getParameter (0)->value, 0.5f); // keeps what it had
    // Comes after the null in the array, so it shows that reading continued past it.
    EXPECT_EQ (read.getParameter (2)->value, 0.25f);
}

// Stored as they were, such values drove the modules' mappings out of range and the chain to NaN.
TEST_F (SignedOut, DamagedValuesAreClampedAndUnreadableOnesTakeTheDefault)
{
    struct Case
    {
        const char* stored;
        float expected;
    };

    // Numbers a float can hold are clamped to 0 and 1, so -1e30 gives 0. Float ends near 3.4e38,
    // so 1e39 and 1e308 cannot be held and the default 0.1 is used instead of an end of the range.
    // The largest unsigned 64-bit integer is about 1.8e19, fits a float and clamps to 1.
    const Case cases[] = {
        { "100", 1.0f },
        { "1.0000001", 1.0f },
        { "-0.5", 0.0f },
        { "-1e30", 0.0f },
        { "1e39", 0.1f },
        { "-1e39", 0.1f },
        { "1e308", 0.1f },
        { "0.25", 0.25f },
        { "1", 1.0f },
        { "0", 0.0f },
        { "18446744073709551615", 1.0f },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.stored);
        auto program = makeProgram();
        Recorder recorder;
        // Puts the same number under a known and an unknown name, so both paths are checked with
        // each row.
        const auto text =
            std::string (R"({"Name":"N","Parameters":[{"Drive":)") + c.stored + R"(},{"Old":)" + c.stored + "}]}";
        ASSERT_TRUE (program.fromJson (parse (text), &recorder).succeeded);

        EXPECT_EQ (program.getParameter (1)->value, c.expected); // Drive's default is 0.1
        EXPECT_EQ (program.getParameter (1)->defaultValue, c.expected);

        // An unknown entry reaches the handler in range too, or not at all.
        const bool unreadable = c.expected == 0.1f;
        // Two calls are begin and end; the third is the unknown parameter in between. Testing for
        // 0.1 works as a marker because no readable row expects that value.
        EXPECT_EQ (recorder.calls.size(), unreadable ? 2u : 3u);

        if (! unreadable)
            EXPECT_EQ (recorder.calls[1], "parameter Old=" + std::to_string (c.expected));
    }
}

// Goes through the modified flag and then each way of copying, reusing one program, so later
// checks build on earlier steps and their order matters.
TEST_F (SignedOut, ModifiedFlagAndCopies)
{
    auto program = makeProgram();
    // Setting a value or metadata entry to what it already holds is no edit. setDefaultValue and
    // setPlainValue do not raise the flag either, even though they change something.
    program.setValue (0, 0.5f);
    program.setMetadataValue ("a", true);
    program.setDefaultValue (0, 0.9f);
    program.setPlainValue (1, 0.7f);
    EXPECT_FALSE (program.isModified());

    program.setMetadataValue ("a", false);
    EXPECT_TRUE (program.isModified());
    program.storeAsDefaults();
    EXPECT_FALSE (program.isModified());
    // NaN equals nothing, not even itself, so a comparison with the held value finds a difference
    // and the flag is raised.
    program.setValue ("Mix", std::numeric_limits<float>::quiet_NaN());
    EXPECT_TRUE (program.isModified());

    program.setBank ("B");
    program.setIdFromVX ("vx");
    const Program copy (program);
    // The source is modified at this point, but a copy starts out unmodified.
    EXPECT_FALSE (copy.isModified());
    EXPECT_EQ (copy.getBank(), "B");
    EXPECT_EQ (copy.getIdFromVX(), "vx");
    EXPECT_EQ (copy.getParameter (1)->value, 0.7f);
    // Different addresses show that the copy has its own parameters, so editing one program cannot
    // change the other.
    EXPECT_NE (copy.getParameter (1), program.getParameter (1));

    VexmoorSignIn::accountSignIn.setFromToken (kestrune::test::makeExchangeToken ("me", 2000000000), "me@example.com",
                                               "Me");
    const Program derived ("Derived", program);
    EXPECT_EQ (derived.getName(), "Derived");
    // A derived program belongs to whoever is signed in now. The source was created while signed
    // out, so the ID cannot have come from it.
    EXPECT_EQ (derived.getUserId(), "me");
    EXPECT_EQ (derived.getParameter (1)->defaultValue, 0.7f);

    // The clone keeps the program's name and takes the bank name and version passed in.
    const auto clone = Program::cloneIntoBank ("Bank", 12, program);
    EXPECT_EQ (clone->getBank(), "Bank");
    EXPECT_EQ (clone->getVersion(), 12);
    EXPECT_EQ (clone->getName(), "Warm");

    Program other ("Other", 1, 1);
    // "Drive" sits in slot 0 here but in slot 1 of the program made above, which tells matching by
    // name from matching by index.
    other.addParameter (0, "Drive", Range {}, 0.0f);
    other.setFavourited (true);
    other.setBank ("OtherBank");
    // Values are matched by name: slot 1 receives 0.0. The favourite mark comes along too, while
    // name and bank stay those of the receiver.
    program.copyValuesFrom (other);
    EXPECT_EQ (program.getName(), "Warm");
    EXPECT_EQ (program.getBank(), "B");
    EXPECT_TRUE (program.isFavourited());
    EXPECT_EQ (program.getParameter (1)->value, 0.0f);

    // Assignment takes everything, including the layout, so three slots become one.
    program = other;
    EXPECT_EQ (program.getNumParameters(), 1);
    EXPECT_EQ (program.getBank(), "OtherBank");

    auto target = makeProgram();
    // Lies between the two: name, bank and matching values are taken over, but the target keeps
    // its own layout, with Drive still in slot 1, and ends up unmodified.
    target.loadFrom (other);
    EXPECT_EQ (target.getName(), "Other");
    EXPECT_EQ (target.getBank(), "OtherBank");
    EXPECT_EQ (target.getParameter (1)->value, 0.0f);
    EXPECT_FALSE (target.isModified());
}
} // namespace
