// Writing and reading a full-size program (the plug-in's state is one program of about 230 parameters),
// beside JUCE's own JSON writer and parser on an equivalent document.

#include "core/programs/Program.h"

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>
#include <simdjson.h>

namespace
{
constexpr int numParameters = 230;

// Values rise from 0 to 229/230 in equal steps. The index in each name keeps it unique, as in
// "Module 5 Parameter 57", which matters because readProgramWithJuce sets values by name.
Sorvik::Program makeFullProgram()
{
    Sorvik::Program program ("Bench", numParameters, 3300);

    for (int i = 0; i < numParameters; ++i)
        program.addParameter (i, "Module " + std::to_string (i / 10) + " Parameter " + std::to_string (i),
                              Sorvik::ParametricComponent::Range {}, static_cast<float> (i) / numParameters);

    for (int i = 0; i < 19; ++i)
        program.addMetadata ("ModulePosition" + std::to_string (i), i);

    return program;
}

// Builds an object with the name and an array in which each parameter is an object of its own,
// with the parameter name as the key and its value as the number.
juce::var toJuceVar (const Sorvik::Program& program)
{
    juce::Array<juce::var> parameters;

    for (const auto* parameter : program.getParameters())
    {
        // The object is reference counted: the var made from it below takes ownership, so nothing
        // here deletes it.
        auto* member = new juce::DynamicObject();
        member->setProperty (juce::Identifier (parameter->name), static_cast<double> (parameter->value));
        parameters.add (juce::var (member));
    }

    auto* root = new juce::DynamicObject();
    root->setProperty ("Name", juce::String (program.getName()));
    root->setProperty ("Parameters", parameters);
    return juce::var (root);
}

void writeProgram (benchmark::State& state)
{
    const auto program = makeFullProgram();

    // Building the document and turning it into text are both timed, as they are on the JUCE side.
    for (auto _ : state)
        benchmark::DoNotOptimize (program.toJson().dump());
}

void writeProgramWithJuce (benchmark::State& state)
{
    const auto program = makeFullProgram();

    // The last argument asks for output on one line, without indentation.
    for (auto _ : state)
        benchmark::DoNotOptimize (juce::JSON::toString (toJuceVar (program), true));
}

void readProgram (benchmark::State& state)
{
    auto program = makeFullProgram();
    const auto text = program.toJson().dump();
    // Kept across rounds so that its buffers are reused. A parsed document lives in the parser's
    // memory and becomes invalid at the next parse, so each round must finish with it before the
    // next begins.
    simdjson::dom::parser parser;

    for (auto _ : state)
    {
        // value() throws if the text does not parse.
        auto result = program.fromJson (parser.parse (text).value(), nullptr);
        benchmark::DoNotOptimize (result);
    }
}

void readProgramWithJuce (benchmark::State& state)
{
    auto program = makeFullProgram();
    // Uses the text of the program's own writer, so both readers parse the same document. The
    // loops below rely on "Parameters" being an array of objects keyed by parameter name.
    const juce::String text (program.toJson().dump());

    for (auto _ : state)
    {
        const auto parsed = juce::JSON::parse (text);

        // The same work of applying each value to the program by name.
        for (const auto& item : *parsed["Parameters"].getArray())
            for (const auto& property : item.getDynamicObject()->getProperties())
                program.setValue (property.name.toString().toStdString(), static_cast<float> (property.value));

        benchmark::DoNotOptimize (program);
    }
}
} // namespace

BENCHMARK (writeProgram);
BENCHMARK (writeProgramWithJuce);
BENCHMARK (readProgram);
BENCHMARK (readProgramWithJuce);
