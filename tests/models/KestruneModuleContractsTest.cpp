/*
 * Pins down the outward behaviour of the audio modules: names, rates, parameter lists, latencies,
 * status switching, pass-through at the defaults, listening, metadata and key texts. A table pairs
 * a factory with the figures expected of one module, and the shared tests loop over it, building
 * new modules inside the loop so that settings from one check do not reach the next. The flags in
 * a row decide how the pass-through test scales its input and which outputs it compares, so
 * changing a module's defaults can mean changing its row too. Later tests build particular classes
 * directly, and those that set parameters by plain number rely on the order given in the table's
 * lists.
 */
#include "models/chain/KestruneModuleKeys.h"
#include "models/character/KestruneCassetteProcessor.h"
#include "models/character/KestruneLofiProcessor.h"
#include "models/dynamics/Compressor1176Model.h"
#include "models/dynamics/CompressorCaptraModel.h"
#include "models/dynamics/CompressorSSLModel.h"
#include "models/dynamics/KestruneClipperProcessor.h"
#include "models/dynamics/KestruneDeesserProcessor.h"
#include "models/dynamics/KestruneGateProcessor.h"
#include "models/dynamics/KestruneTransientDesignerProcessor.h"
#include "models/dynamics/StudioLimiterModel.h"
#include "models/eq/StudioEqModel.h"
#include "models/preamp/SaturationCaptraModel.h"
#include "models/preamp/TubeAndTapePreampModel.h"

#include "core/application/ProcessingMode.h"

#include "AllocationCounter.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace
{
using Sorvik::ProcessingMode;
using Module = Sorvik::ProgrammableSpecializedAudioProcessor<double>;

// One entry of a module's parameter list, used both for the expected rows and for what a module
// reports. The default is a position within the range, not a value in its units: the gate's
// threshold of 0.6666667 over -60..0 means -60 + 0.6666667 * 60 = -20 dB. Rows that leave out the
// range get 0..1.
struct Parameter
{
    std::string name;
    float defaultValue;
    float min = 0.0f;
    float max = 1.0f;

    // Compares the name and the three floats exactly, with no tolerance, so a literal in the table
    // has to round to the very float the module holds. That is why some defaults carry eight or
    // nine digits.
    bool operator== (const Parameter&) const = default;
};

// GoogleTest finds this operator through the namespace of Parameter and prints list elements with
// it. Without it a failed list comparison would show raw bytes instead of names and ranges.
std::ostream& operator<< (std::ostream& stream, const Parameter& p)
{
    return stream << "{\"" << p.name << "\", " << p.defaultValue << ", " << p.min << ".." << p.max << "}";
}

// Reads the list in index order, so comparing the result with a table row checks positions as well
// as contents. Two swapped parameters fail even when both are otherwise right.
std::vector<Parameter> parametersOf (Module& module)
{
    std::vector<Parameter> list;

    for (int i = 0; i < module.getNumParameters(); ++i)
    {
        const auto& range = module.getParameterRange (i);
        list.push_back ({ module.getParameter (i).name, module.getParameterDefault (i), range.min, range.max });
    }

    return list;
}

// An aggregate filled by position in the table. Inserting or reordering a field shifts the values
// in the rows, and neighbouring bools or floats would still compile, so new fields belong at the
// end with a default.
struct ModuleCase
{
    const char* label;
    // Builds a new instance on each call and hands ownership to the caller. Tests call it again
    // whenever they need a module in its initial state.
    std::function<std::unique_ptr<Module>()> make;
    std::string componentName;
    float sampleRate;
    std::vector<Parameter> parameters;
    // Both latencies are in samples and describe a module as constructed, before a test changes
    // its sample rate. A zero here also makes delayOf skip asking the module.
    float processingLatency = 0.0f;
    float bypassLatency = 0.0f;
    // The compressor models apply their gain to single-precision samples, so even at unity gain a processed
    // double block comes back rounded to float.
    bool roundsToFloat = false;
    // The limiter holds full-scale noise below -0.2 dBFS; at half scale its defaults leave the signal alone.
    bool limitsFullScale = false;
    // The EQ's defaults are two first-order filters (20 Hz and 22 kHz), so only its bypass is a plain delay.
    bool filtersAtDefaults = false;
    // Modules whose defaults already change the signal (the transient designer's limiter, the lo-fi quantiser, the
    // gate's -20 dB threshold, the de-esser's -40 dB threshold, the cassette's tape, the tube-and-tape preamp):
    // only their bypass is a plain delay; their own tests measure what processing does.
    bool shapesAtDefaults = false;
};

// Builds the list for three compressors from two flags: fet picks the ratio range 1.5..20, the
// knee limit 6 and an auto release that starts off; captured renames the entry at index 8 and
// widens the SmoothingParam range to 0..400. Both variants keep the same length and order, so an
// index means the same position in all three.
std::vector<Parameter> compressorParameters (bool fet, bool captured)
{
    std::vector<Parameter> list {
        { "Status", 1.0f },
        { "Input Level", 0.5f, -18.0f, 18.0f },
        { "Threshold", 1.0f, -40.0f, 0.0f },
        { "Ratio", 0.5f, fet ? 1.5f : 0.0f, fet ? 20.0f : 1.0f },
        { "Attack", 1.0f, 0.5f, 400.0f },
        { "Release", 1.0f, 1.0f, 2000.0f },
        { "Knee", 0.0f, 0.0f, fet ? 6.0f : 30.0f },
        { "SideChain HP Frequency", 0.0f, 10.0f, 500.0f },
        captured ? Parameter { "Parameter 8", 0.5f } : Parameter { "Auto Release", fet ? 0.0f : 1.0f },
        { "Output Level", 0.5f, -18.0f, 18.0f },
        { "Dry Level", 0.0f },
        { "Wet Level", 1.0f },
        { "Stereo Link", 0.0f },
        { "Auto Makeup Gain", 0.0f },
        { "Auto Makeup Offset", 1.0f, -18.0f, 0.0f },
        captured ? Parameter { "SmoothingParam", 0.0f, 0.0f, 400.0f } : Parameter { "SmoothingParam", 0.0f },
        { "InvRatioAttackFF", 1.0f },
        { "InvRatioAttackFB", 0.0f },
        { "InvRatioReleaseFF", 1.0f },
        { "InvRatioReleaseFB", 0.0f },
    };
    return list;
}

// The order fixes the indices other tests use: 0 is the overall status, 1 to 4 the high-pass, 5 to
// 19 the three bands with five entries each, 20 to 23 the low-pass, 24 to 26 the shapes and 27 to
// 29 the orders. The solos therefore sit at 2, 6, 11, 16 and 21.
std::vector<Parameter> eqParameters()
{
    std::vector<Parameter> list { { "Status", 1.0f },
                                  { "HPF Status", 1.0f },
                                  { "HPF Solo", 0.0f },
                                  { "HPF Freq", 0.0f, 20.0f, 22000.0f },
                                  { "HPF Slope", 0.0f } };

    for (const auto* band : { "Band 1 ", "Band 2 ", "Band 3 " })
    {
        // A std::string is needed here because adding two C strings with + does not compile.
        const std::string prefix (band);
        list.push_back ({ prefix + "Status", 1.0f });
        list.push_back ({ prefix + "Solo", 0.0f });
        list.push_back ({ prefix + "Freq", 0.5f, 20.0f, 22000.0f });
        list.push_back ({ prefix + "Gain", 0.5f, -15.0f, 15.0f });
        list.push_back ({ prefix + "Q", 0.5f, 0.2f, 20.0f });
    }

    list.push_back ({ "LPF Status", 1.0f });
    list.push_back ({ "LPF Solo", 0.0f });
    list.push_back ({ "LPF Freq", 1.0f, 20.0f, 22000.0f });
    list.push_back ({ "LPF Slope", 0.0f });

    // Shapes and orders follow the low-pass instead of sitting with their bands, so a band's
    // entries are not contiguous: band 1 has 5 to 9, then 24 and 27.
    for (const auto* band : { "Band 1 Shape", "Band 2 Shape", "Band 3 Shape" })
        list.push_back ({ band, 1.0f });

    for (const auto* band : { "Band 1 Order", "Band 2 Order", "Band 3 Order" })
        list.push_back ({ band, 0.0f });

    return list;
}

// Shared by both preamp models, so an edit here changes what is expected of both. Drive and Level
// default to 0.5, the middle of -36..36.
std::vector<Parameter> preampParameters()
{
    return { { "Status", 1.0f },   { "Drive", 0.5f, -36.0f, 36.0f },
             { "Bass", 0.5f },     { "Mids", 0.5f },
             { "Treble", 0.5f },   { "Tube Mix", 0.5f },
             { "Tape Mix", 0.5f }, { "Level", 0.5f, -36.0f, 36.0f } };
}

// T is named by the caller and Args are deduced. The arguments are captured by copy because the
// returned function outlives this call and runs many times; capturing by reference would leave it
// reading dead parameters.
template <typename T, typename... Args>
std::function<std::unique_ptr<Module>()> maker (Args... args)
{
    return [=] { return std::make_unique<T> (args...); };
}

// Builds the table anew on each call; a range-based for keeps the returned vector alive for the
// whole loop. The trailing values of a row are the two latencies, then roundsToFloat,
// limitsFullScale, filtersAtDefaults and shapesAtDefaults. To set a late flag, the earlier ones
// must be written out, as the EQ row does with false, false, true.
std::vector<ModuleCase> moduleCases()
{
    return {
        { "Compressor1176Model", maker<Sorvik::Compressor1176Model>(), "1176 Compressor", 44100.0f,
          compressorParameters (true, false), 0.0f, 0.0f, true },
        { "CompressorSSLModel", maker<Sorvik::CompressorSSLModel>(), "SSL Compressor", 44100.0f,
          compressorParameters (false, false), 0.0f, 0.0f, true },
        { "CompressorCaptraModel", maker<Sorvik::CompressorCaptraModel>(), "Captra Compressor", 44100.0f,
          compressorParameters (false, true), 0.0f, 0.0f, true },
        { "StudioEqModel", maker<Sorvik::StudioEqModel>(), "Studio Eq", 96000.0f, eqParameters(), 0.0f, 0.0f, false,
          false, true },
        { "StudioLimiterModel",
          maker<Sorvik::StudioLimiterModel> (96000.0f),
          "Studio Limiter",
          96000.0f,
          { { "Status", 1.0f },
            { "Threshold", 1.0f, -30.0f, 0.0f },
            { "Release", 1.0f, 50.0f, 500.0f },
            { "Look Ahead", 0.0f, 1.2f, 4.9f },
            { "Ceiling", 1.0f, -30.0f, 0.0f },
            { "Stereo Link", 0.0f } },
          220.0f,
          220.0f,
          false,
          true },
        { "TubeAndTapePreampModel", maker<Sorvik::TubeAndTapePreampModel> (96000.0f), "Tube and Tape Preamp", 96000.0f,
          preampParameters(), 0.0f, 0.0f, false, false, false, true },
        { "SaturationCaptraModel", maker<Sorvik::SaturationCaptraModel>(), "Captra Preamp", 96000.0f,
          preampParameters() },
        { "KestruneClipperProcessor",
          maker<Sorvik::KestruneClipperProcessor>(),
          "Clipper",
          96000.0f,
          { { "Status", 1.0f }, { "Celing", 1.0f }, { "Softness", 0.0f }, { "OutputGain", 0.25f } } },
        { "KestruneTransientDesignerProcessor",
          maker<Sorvik::KestruneTransientDesignerProcessor>(),
          "Transient Shaper",
          96000.0f,
          { { "Status", 1.0f },
            { "Output Gain", 0.5f },
            { "Attack", 0.5f },
            { "Sustain", 0.5f },
            { "Sidechain Filter", 0.0f },
            { "Sidechain Filter Frequency", 0.11468813f },
            { "Limiter", 1.0f },
            { "Bandpass", 1.0f } },
          0.0f,
          0.0f,
          false,
          false,
          false,
          true },
        { "KestruneDeesserProcessor",
          maker<Sorvik::KestruneDeesserProcessor>(),
          "Deesser",
          96000.0f,
          { { "Status", 1.0f },
            { "Output Gain", 0.5f },
            { "Threshold", 0.5f },
            { "Mix", 0.5f },
            { "Frequency", 0.5f },
            { "Listen", 0.5f },
            { "Parameter 6", 0.5f },
            { "Parameter 7", 0.5f } },
          0.0f,
          0.0f,
          false,
          false,
          false,
          true },
        { "KestruneGateProcessor",
          maker<Sorvik::KestruneGateProcessor>(),
          "Gate Processor",
          96000.0f,
          { { "Status", 0.0f },
            { "Attack", 0.0f, 0.01f, 1000.0f },
            { "Hold", 0.056224901f, 1.0f, 250.0f },
            { "Release", 0.049998097f, 0.01f, 5000.0f },
            { "Threshold", 0.6666667f, -60.0f, 0.0f },
            { "Range", 1.0f, 0.0f, 100.0f },
            { "Internal Sidechain Highpass Cutoff", 0.0f, 0.0f, 500.0f } },
          0.0f,
          0.0f,
          false,
          false,
          false,
          true },
        { "KestruneLofiProcessor",
          maker<Sorvik::KestruneLofiProcessor>(),
          "LoFi Processor",
          96000.0f,
          { { "Status", 1.0f },
            { "Quality", 1.0f },
            { "Anti-Aliasing", 0.5f },
            { "Bits", 1.0f, 2.0f, 16.0f },
            { "Resolution", 0.0f },
            { "Resolution Type", 0.0f },
            { "Mix", 1.0f } },
          1.0f,
          1.0f,
          false,
          false,
          false,
          true },
        { "KestruneCassetteProcessor",
          maker<Sorvik::KestruneCassetteProcessor>(),
          "Cassette Processor",
          96000.0f,
          { { "Status", 1.0f },
            { "Drive", 0.0f },
            { "Tension", 0.0f },
            { "Wow", 0.0f },
            { "Flutter", 0.0f },
            { "Warble Status", 0.0f },
            { "Age", 0.0f },
            { "Hiss", 0.0f } },
          0.0f,
          0.0f,
          false,
          false,
          false,
          true },
    };
}

// The fixed seed gives the same samples on every run of one build, in the range -1 up to but not
// including 1. Another standard library may turn the same generator into other values, which does
// no harm because outputs are compared with this input and not with stored numbers.
std::vector<double> makeNoise (std::size_t length, unsigned seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<double> distribution (-1.0, 1.0);
    std::vector<double> signal (length);

    for (auto& sample : signal)
        sample = distribution (generator);

    return signal;
}

// How far each module delays the signal it passes through: its reported latency.
int delayOf (const ModuleCase& c, Module& module)
{
    // The table's latency only tells whether there is a delay; its length comes from the module,
    // since it follows the sample rate. The limiter's row says 220, yet at the 48000 Hz of the
    // block test it reports 240.
    return static_cast<int> (c.processingLatency == 0.0f ? 0.0f : module.getLatency());
}

//==============================================================================
TEST (KestruneModuleContracts, ComponentNameRateBlockSizeAndParameterLists)
{
    for (const auto& c : moduleCases())
    {
        // Adds the module's label to failure messages inside this pass, which would otherwise look
        // alike for all rows.
        SCOPED_TRACE (c.label);
        const auto module = c.make();

        EXPECT_EQ (module->getComponentName(), c.componentName);
        EXPECT_EQ (module->getSampleRate(), c.sampleRate);
        // The block size is not a table field: 128 is expected of every module as constructed.
        EXPECT_EQ (module->getMaximumBlockSize(), 128);
        EXPECT_EQ (parametersOf (*module), c.parameters);

        // Every value starts at its default.
        for (int i = 0; i < module->getNumParameters(); ++i)
            EXPECT_EQ (module->getParameterValue (i), module->getParameterDefault (i)) << i;
    }
}

// Compares the two reported figures with the table on a module nobody has configured. The delay
// the samples really get is measured by the block test further down.
TEST (KestruneModuleContracts, LatenciesMatchTheDelayTheSignalGets)
{
    for (const auto& c : moduleCases())
    {
        SCOPED_TRACE (c.label);
        const auto module = c.make();

        EXPECT_EQ (module->getProcessingLatency(), c.processingLatency);
        EXPECT_EQ (module->getBypassLatency(), c.bypassLatency);
    }
}

TEST (KestruneModuleContracts, StatusSwitchesTheModulesOwnMode)
{
    for (const auto& c : moduleCases())
    {
        SCOPED_TRACE (c.label);
        const auto module = c.make();

        // The limiter, the EQ, the clipper and the gate switch through their secondary mode, which latency and entries
        // follow as well.
        const bool secondary = c.componentName == "Studio Limiter" || c.componentName == "Studio Eq"
                               || c.componentName == "Clipper" || c.componentName == "Gate Processor";
        // Reads the mode afresh on each call, so it sees the effect of the parameter change just
        // before it.
        auto mode = [&] { return secondary ? module->getSecondaryMode() : module->getProcessingMode(); };

        // The values 0.49 and 0.5 sit on either side of the switching point. Going to bypass first
        // matters: the following check for Process then proves a real change and cannot pass on
        // the initial state alone.
        module->setParameterValue (0, 0.49f);
        EXPECT_EQ (mode(), ProcessingMode::Bypass);
        module->setParameterValue (0, 0.5f);
        EXPECT_EQ (mode(), ProcessingMode::Process);
    }
}

// At its defaults every module hands its signal on unchanged, delayed by exactly the latency it reports; in bypass
// as well. Double and float, mono and stereo, in place. The compressor models' defaults (threshold 0 dB) reduce
// no gain while the side chain stays below full scale, which full-scale noise overshoots through the side-chain
// high-pass; they get it at half scale. Their gain stage rounds to float. The limiter gets half scale too. The EQ
// is one channel per model: a stereo block passes a single model unchanged, a mono block is filtered (its own
// tests measure how).
TEST (KestruneModuleContracts, ProcessingAndBypassPassTheSignalDelayedByTheLatencyWithoutAllocating)
{
    // Eight blocks of 128 make 1024 samples, well beyond the longest delay here. With the
    // limiter's 240 samples at 48000 Hz, 784 are still compared with real input.
    constexpr int blockSize = 128;
    constexpr int blocks = 8;
    const auto noise = makeNoise (blockSize * blocks, 7);

    for (const auto& c : moduleCases())
    {
        // A copy per module, because the scaling below changes it and must not add up from one row
        // to the next.
        auto input = noise;

        if (c.roundsToFloat || c.limitsFullScale)
            for (auto& sample : input)
                sample *= 0.5;

        for (const auto mode : { ProcessingMode::Process, ProcessingMode::Bypass })
        {
            SCOPED_TRACE (std::string (c.label) + (mode == ProcessingMode::Process ? " process" : " bypass"));
            const auto module = c.make();
            // The rate has to be set before the delay is read, since the latency depends on it.
            module->setSampleRate (48000.0f);
            module->setMaximumBlockSize (blockSize);
            // The gate starts with its status off, so it is switched on here. This comes before
            // setProcessingMode because for several modules the status parameter sets that same
            // mode, and the reverse order could turn the bypass run back into processing.
            module->setParameterValue (0, 1.0f);
            module->setProcessingMode (mode);
            const auto delay = delayOf (c, *module);

            // All buffers are created before the counters start, so their own allocations are not
            // counted. Both sides carry the same noise, which lets one expected value serve left
            // and right.
            std::vector<double> left (input), right (input);
            std::vector<float> leftFloat (input.begin(), input.end());

            {
                // The counter lives in its own scope around the processing calls, so the total is
                // read before the comparisons below can build failure messages and allocate.
                const kestrune::test::AllocationCounter counter;

                for (int b = 0; b < blocks; ++b)
                {
                    auto* l = left.data() + b * blockSize;
                    auto* r = right.data() + b * blockSize;
                    module->runStereo (l, r, l, r, blockSize);
                }

                EXPECT_EQ (counter.total(), 0u);
            }

            // Modules that shape the signal at their defaults still run above for the allocation
            // check; only the comparison is left out, and only while processing.
            const auto comparesOutput = ! (c.shapesAtDefaults && mode == ProcessingMode::Process);

            for (std::size_t i = 0; comparesOutput && i < input.size(); ++i)
            {
                // The first delay samples must be silence, then the input follows: with a delay of
                // 240, output 239 is 0.0 and output 240 equals input[0]. The index is tested
                // before the subtraction because the unsigned difference would otherwise wrap
                // around.
                auto expected =
                    i >= static_cast<std::size_t> (delay) ? input[i - static_cast<std::size_t> (delay)] : 0.0;

                // Only the processing path goes through the single-precision gain stage, so in
                // bypass the full double value is still demanded.
                if (c.roundsToFloat && mode == ProcessingMode::Process)
                    expected = static_cast<float> (expected);

                // An ASSERT leaves the whole test at the first wrong sample, which avoids a
                // thousand messages but also means the modules after it are not run.
                ASSERT_EQ (left[i], expected) << i;
                ASSERT_EQ (right[i], expected) << i;
            }

            // The mono run below reuses this module and expects silence during the delay. Without
            // the reset, a delaying module would first put out the tail of the stereo run.
            module->reset();

            {
                const kestrune::test::AllocationCounter counter;

                for (int b = 0; b < blocks; ++b)
                {
                    auto* l = leftFloat.data() + b * blockSize;
                    module->runMono (l, l, blockSize);
                }

                EXPECT_EQ (counter.total(), 0u);
            }

            // The EQ joins the exclusions here, because it filters a mono block but passes a
            // stereo one.
            if ((c.filtersAtDefaults || c.shapesAtDefaults) && mode == ProcessingMode::Process)
                continue;

            for (std::size_t i = 0; i < input.size(); ++i)
            {
                // The float buffer was converted from the same doubles, so the delayed sample
                // converts to identical bits and an exact comparison holds.
                const auto expected = i >= static_cast<std::size_t> (delay)
                                          ? static_cast<float> (input[i - static_cast<std::size_t> (delay)])
                                          : 0.0f;
                ASSERT_EQ (leftFloat[i], expected) << i;
            }
        }
    }
}

//==============================================================================
TEST (KestruneModuleContracts, StudioLimiterLatencyIsFiveMillisecondsInWholeSamples)
{
    struct Case
    {
        float rate;
        float latency;
    };

    // 220.5 samples at 44100 Hz goes to the even neighbour.
    const Case cases[] = { { 44100.0f, 220.0f }, { 48000.0f, 240.0f }, { 96000.0f, 480.0f }, { 192000.0f, 960.0f } };

    for (const auto& c : cases)
    {
        // Built at 96000 Hz for every case, so the expected figures can only come from the
        // setSampleRate call. Five milliseconds are 0.005 * 48000 = 240 samples, and 480 at 96000
        // Hz.
        Sorvik::StudioLimiterModel limiter (96000.0f);
        limiter.setSampleRate (c.rate);
        EXPECT_EQ (limiter.getLatency(), c.latency) << c.rate;

        // Switching the status off must not move the latency, or the signal would jump in time on
        // bypass.
        limiter.setParameterValue (0, 0.0f);
        EXPECT_EQ (limiter.getLatency(), c.latency) << c.rate;

        // Index 3 is Look Ahead, here at the top of its range. The reported latency stays fixed
        // whatever look-ahead is chosen; the status is still off at this point.
        limiter.setParameterValue (3, 1.0f);
        EXPECT_EQ (limiter.getLatency(), c.latency) << c.rate;
    }
}

TEST (KestruneModuleContracts, StudioLimiterGainBuffersReadOneAfterABlock)
{
    Sorvik::StudioLimiterModel limiter (96000.0f);
    // The maximum matches the block run below, so that one call covers all 64 entries read from
    // the gain buffers. At half scale the default settings reduce nothing, hence a gain of exactly
    // 1.
    limiter.setMaximumBlockSize (64);
    std::vector<double> left (64, 0.5), right (64, -0.5);
    limiter.runStereo (left.data(), right.data(), left.data(), right.data(), 64);

    for (int i = 0; i < 64; ++i)
    {
        EXPECT_EQ (limiter.getGainBufferLeft()[i], 1.0);
        EXPECT_EQ (limiter.getGainBufferRight()[i], 1.0);
    }

    EXPECT_EQ (limiter.getGainLeft(), 1.0);
    EXPECT_EQ (limiter.getGainRight(), 1.0);
}

TEST (KestruneModuleContracts, StudioEqListensWhileAnySoloIsOn)
{
    struct Case
    {
        int index;
        float value;
        bool listening;
    };

    // The indices 2, 6, 11, 16 and 21 are the solos of the high-pass, the three bands and the
    // low-pass, which count as on from 0.5. The false rows try a solo just below that and
    // neighbouring parameters: 1 and 20 are statuses, 7 and 22 frequencies.
    const Case cases[] = { { 2, 0.5f, true },   { 6, 1.0f, true },   { 11, 0.5f, true }, { 16, 0.7f, true },
                           { 21, 0.5f, true },  { 2, 0.49f, false }, { 7, 1.0f, false }, { 1, 1.0f, false },
                           { 20, 1.0f, false }, { 22, 1.0f, false } };

    for (const auto& c : cases)
    {
        // A new EQ per case, since a solo left on by an earlier row would keep it listening and
        // hide a wrong result.
        Sorvik::StudioEqModel eq;
        EXPECT_FALSE (eq.isListening());
        eq.setParameterValue (c.index, c.value);
        EXPECT_EQ (eq.isListening(), c.listening) << c.index << " at " << c.value;
    }
}

// At the defaults the bands are flat peaks and the high- and low-pass are first order at 20 Hz and 22 kHz
// (-3.01 dB there); elements past the low-pass read -20 dB.
TEST (KestruneModuleContracts, StudioEqResponseCurveAtTheDefaults)
{
    Sorvik::StudioEqModel eq;
    const std::vector<float> frequencies { 20.0f, 1000.0f, 22000.0f };
    // Starts with one value that no element should return, so the size check shows that the call
    // resizes the vector to the three frequencies. Later passes reuse it and would expose results
    // left over from the element before.
    std::vector<float> response { 99.0f };

    for (unsigned element = 0; element < 7; ++element)
    {
        eq.getResponseCurve (element, frequencies, response);
        ASSERT_EQ (response.size(), 3u);

        // Elements run from the high-pass at 0 through bands 1 to 3 to the low-pass at 4; 5 and 6
        // lie past the end. Element 0 must be tested before the <= 3 branch, which would otherwise
        // demand a flat curve of it. The figure -3.0103 is 10 * log10 (0.5), half power.
        if (element == 0)
            EXPECT_NEAR (response[0], -3.0103f, 0.001f);
        else if (element == 4)
            EXPECT_NEAR (response[2], -3.0103f, 0.001f);
        else if (element <= 3)
            EXPECT_EQ (response, std::vector<float> (3, 0.0f)) << element;
        else
            EXPECT_EQ (response, std::vector<float> (3, -20.0f)) << element;
    }
}

TEST (KestruneModuleContracts, DeesserListensOnlyWithListenAndStatusOn)
{
    struct Case
    {
        float listen;
        float status;
        bool listening;
    };

    // Either value at 0.5 is enough for its own switch, but both have to be on; each false row has
    // at least one below 0.5.
    const Case cases[] = { { 0.5f, 1.0f, true },
                           { 1.0f, 0.5f, true },
                           { 0.49f, 1.0f, false },
                           { 1.0f, 0.49f, false },
                           { 0.0f, 0.0f, false } };

    for (const auto& c : cases)
    {
        Sorvik::KestruneDeesserProcessor deesser;
        deesser.setParameterValue (Sorvik::KestruneDeesserProcessor::listenIndex, c.listen);
        deesser.setParameterValue (0, c.status);
        EXPECT_EQ (deesser.isListening(), c.listening) << c.listen << ", " << c.status;
    }
}

TEST (KestruneModuleContracts, NoOtherModuleListens)
{
    for (const auto& c : moduleCases())
    {
        // The de-esser's defaults, Listen 0.5 and Status 1.0, are the very pair the test above
        // expects to listen, so it cannot meet this check.
        if (c.componentName == "Deesser")
            continue;

        SCOPED_TRACE (c.label);
        EXPECT_FALSE (c.make()->isListening());
    }
}

TEST (KestruneModuleContracts, CompressorMixParametersSetDryAndWetLevels)
{
    Sorvik::CompressorSSLModel model;
    EXPECT_EQ (model.getDryLevel(), 0.0);
    EXPECT_EQ (model.getWetLevel(), 1.0);

    // The values 0.75 and 0.25 are exact in binary, so they survive the step from float to double
    // and can be compared without a tolerance. A value such as 0.7 would not.
    model.setParameterValue (Sorvik::KestruneCompressorModel::dryLevelIndex, 0.75f);
    model.setParameterValue (Sorvik::KestruneCompressorModel::wetLevelIndex, 0.25f);
    EXPECT_EQ (model.getDryLevel(), 0.75);
    EXPECT_EQ (model.getWetLevel(), 0.25);
    EXPECT_EQ (model.getGainLeft(), 1.0);
    EXPECT_EQ (model.getGainRight(), 1.0);
}

TEST (KestruneModuleContracts, ModelsCarryTheSaturationModelEntry)
{
    const std::vector<std::function<std::unique_ptr<Module>()>> makers {
        maker<Sorvik::Compressor1176Model>(), maker<Sorvik::CompressorSSLModel>(),
        maker<Sorvik::CompressorCaptraModel>(), maker<Sorvik::TubeAndTapePreampModel> (96000.0f),
        maker<Sorvik::SaturationCaptraModel>()
    };

    for (const auto& make : makers)
    {
        const auto model = make();
        SCOPED_TRACE (model->getComponentName());
        EXPECT_EQ (model->getMetadataValue ("SaturationModel"), nlohmann::json (""));

        // The entry is a JSON string whose text happens to be JSON, not a JSON object, and it must
        // come back as that same string. Storing it must also leave the latency at zero.
        const auto result = model->setMetadataValue ("SaturationModel", nlohmann::json ("{\"model\":1}"));
        EXPECT_TRUE (result.succeeded);
        EXPECT_EQ (model->getMetadataValue ("SaturationModel"), nlohmann::json ("{\"model\":1}"));
        EXPECT_EQ (model->getLatency(), 0.0f);
    }
}

TEST (KestruneModuleContracts, CassetteSharesOneHissLoaderAndKeepsItAtItsRate)
{
    Sorvik::KestruneCassetteProcessor first;
    Sorvik::KestruneCassetteProcessor second;

    ASSERT_NE (first.getHissLoader(), nullptr);
    EXPECT_EQ (first.getHissLoader(), second.getHissLoader());
    // Compares addresses, not contents: the loader has to return a reference to a buffer it keeps,
    // the same one for repeated requests at a rate. Returning a fresh buffer each time would fail
    // here.
    EXPECT_EQ (first.getHissBuffer(), &first.getHissLoader()->getResampled (96000));

    first.setSampleRate (48000.0f);
    EXPECT_EQ (first.getHissBuffer(), &first.getHissLoader()->getResampled (48000));
    // The loader is shared but the chosen rate is not: moving the first processor to 48000 Hz must
    // leave the second on the 96000 Hz buffer.
    EXPECT_EQ (second.getHissBuffer(), &second.getHissLoader()->getResampled (96000));
}

//==============================================================================
TEST (KestruneModuleKeys, TextsAreExact)
{
    namespace Keys = Sorvik::KestruneModuleKeys;

    struct Case
    {
        const std::string& constant;
        std::string text;
    };

    // Two names may carry the same text, as the two delay defaults do, while the two reverb
    // defaults differ in Short and Medium. Each constant therefore has its own row.
    const Case cases[] = {
        { Keys::CaptraSaturationDescription, "CaptraSaturationDescription" },
        { Keys::MatchingEq, "MatchingEq" },
        { Keys::DelayModel, "DelayModel" },
        { Keys::ReverbModel, "ReverbModel" },
        { Keys::ModulePositionEq1, "ModulePositionEq1" },
        { Keys::ModulePositionColor, "ModulePositionColor" },
        { Keys::ModulePositionTransientShaper, "ModulePositionTransientShaper" },
        { Keys::ModulePositionCompressor, "ModulePositionCompressor" },
        { Keys::ModulePositionDeesser, "ModulePositionDeesser" },
        { Keys::ModulePositionEq2, "ModulePositionEq2" },
        { Keys::ModulePositionDelay, "ModulePositionDelay" },
        { Keys::ModulePositionReverb, "ModulePositionReverb" },
        { Keys::ModulePositionLimiter, "ModulePositionLimiter" },
        { Keys::ModulePositionClipper, "ModulePositionClipper" },
        { Keys::ModulePositionEq3, "ModulePositionEq3" },
        { Keys::ModulePositionCompressor2, "ModulePositionCompressor2" },
        { Keys::ModulePositionLofi, "ModulePositionLofi" },
        { Keys::ModulePositionCassette, "ModulePositionCassette" },
        { Keys::ModulePositionGate, "ModulePositionGate" },
        { Keys::SaturationModel, "SaturationModel" },
        { Keys::IRName, "IRName" },
        { Keys::Model, "Model" },
        { Keys::DefaultDelayModel, "Default/Reflection/Studio Tape.wav" },
        { Keys::DefaultReverbModel, "Heaven/Chamber 1/Short.wav" },
        { Keys::DefaultDelayModuleModel, "Default/Reflection/Studio Tape.wav" },
        { Keys::DefaultReverbModuleIRName, "Heaven/Chamber 1/Medium.wav" },
        { Keys::ReverbArchiveFile, "Reverb.rsc" },
        { Keys::DelayArchiveFile, "Delay.rsc" },
        { Keys::ProductArchiveName, "Kestrune" },
        { Keys::TapeHissEntry, "AmpexTape_Stereo96kHz.wav" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (c.constant, c.text);

    // The lengths the program files rely on.
    EXPECT_EQ (Keys::CaptraSaturationDescription.size(), 27u);
    // ModulePosition has 14 characters and TransientShaper 15, which gives 29. These lengths stand
    // apart from the texts above, so a change made to both a constant and its row is still noticed
    // when it alters the length.
    EXPECT_EQ (Keys::ModulePositionTransientShaper.size(), 29u);
    EXPECT_EQ (Keys::ModulePositionCompressor.size(), 24u);
    EXPECT_EQ (Keys::ModulePositionCompressor2.size(), 25u);
    EXPECT_EQ (Keys::DefaultDelayModel.size(), 34u);
    EXPECT_EQ (Keys::DefaultReverbModel.size(), 26u);
}
} // namespace
