// What a user waits for around the audio, through JUCE's own VST3 host as a DAW loads the plug-in: an instance
// created and prepared (the first of a process, and every further one while another lives), a sample-rate change
// between the usual rates, the rates a validator tries, and the resident memory each instance adds. Each case runs
// with the default program and with every module placed and on (the state a host restores before it prepares).
//
// The first instance of a process is measured in a fresh process each time (this executable runs itself with
// --first-instance), together with the scan that precedes it there (findAllTypesForFile, which instantiates the
// plug-in once). Times are wall-clock milliseconds and the process's CPU milliseconds (every thread, so work
// spread over threads shows): on a loaded machine the CPU figure is the steadier one. Beside each, the same work
// on the processor built in this process without the VST3 host ("in_process_ms").

#include "HostStateEditing.h"
#include "PluginProcessor.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace
{
constexpr int blockSize = 512;
const double usualRates[] = { 44100.0, 48000.0, 88200.0, 96000.0, 176400.0, 192000.0 };

enum Configuration
{
    defaultProgram,
    everyModuleOn
};

/** Wall and process CPU time of one stretch of work. */
struct Stopwatch
{
    Stopwatch()
        : wallStart (std::chrono::steady_clock::now())
        , cpuStart (processCpuMs())
    {
    }

    static double processCpuMs()
    {
        rusage usage {};
        getrusage (RUSAGE_SELF, &usage);
        return (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
               + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
    }

    double wallMs() const
    {
        return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - wallStart).count();
    }

    double cpuMs() const
    {
        return processCpuMs() - cpuStart;
    }

    std::chrono::steady_clock::time_point wallStart;
    double cpuStart;
};

/** The process's resident memory in MB. */
double residentMb()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

/** JUCE's message manager, left to the process's end as in the processor benchmarks. */
void runtime()
{
    [[maybe_unused]] static auto* const messageManager = juce::MessageManager::getInstance();
}

juce::VST3PluginFormat& format()
{
    static juce::VST3PluginFormat instance;
    return instance;
}

/** The built bundle, or the one KESTRUNE_VST3_BUNDLE names (to set an earlier build beside this one). */
juce::String bundlePath()
{
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("KESTRUNE_VST3_BUNDLE", {});
    return chosen.isNotEmpty() ? chosen : juce::String (KESTRUNE_VST3_BUNDLE_PATH);
}

const juce::PluginDescription& description()
{
    static const auto types = []
    {
        auto found = std::make_unique<juce::OwnedArray<juce::PluginDescription>>();
        format().findAllTypesForFile (*found, bundlePath());
        return found;
    }();

    if (types->isEmpty())
    {
        std::fprintf (stderr, "no plug-in in %s\n", bundlePath().toRawUTF8());
        std::abort();
    }

    return *types->getFirst();
}

std::unique_ptr<juce::AudioPluginInstance> createInstance (double rate)
{
    juce::String error;
    return format().createInstanceFromDescription (description(), rate, blockSize, error);
}

/** The host's state of an instance with all fifteen modules placed in order and switched on. */
const juce::MemoryBlock& everyModuleOnState()
{
    static const auto state = kestrune::test::everyModuleOnHostState (*createInstance (48000.0));
    return state;
}

/** Created, given its program and prepared, as a host opening a session does. */
std::unique_ptr<juce::AudioPluginInstance> openInstance (double rate, Configuration configuration)
{
    auto plugin = createInstance (rate);

    if (configuration == everyModuleOn)
        plugin->setStateInformation (everyModuleOnState().getData(), (int) everyModuleOnState().getSize());

    plugin->prepareToPlay (rate, blockSize);
    return plugin;
}

/** The same on the processor built here, without the VST3 host. */
double openInProcessMs (double rate, Configuration configuration)
{
    static const auto processorBytes = kestrune::test::processorStateOf (everyModuleOnState());
    const Stopwatch watch;
    KestruneProfilerAudioProcessor processor;

    if (configuration == everyModuleOn)
        processor.setStateInformation (processorBytes.data(), (int) processorBytes.size());

    processor.setRateAndBufferSizeDetails (rate, blockSize);
    processor.prepareToPlay (rate, blockSize);
    return watch.wallMs();
}

//==============================================================================
// The first instance of a process, in a child process: this executable with --first-instance <rate> <config>.

int runFirstInstance (double rate, Configuration configuration)
{
    runtime();
    const Stopwatch scan;
    description();
    const auto scanWall = scan.wallMs(), scanCpu = scan.cpuMs();

    // The every-module state is made before the clock starts: it takes an instance of its own.
    if (configuration == everyModuleOn)
        everyModuleOnState();

    const auto residentBefore = residentMb();
    const Stopwatch open;
    auto plugin = openInstance (rate, configuration);
    const auto openWall = open.wallMs(), openCpu = open.cpuMs();

    std::printf ("first-instance: %f %f %f %f %f\n", scanWall, scanCpu, openWall, openCpu,
                 residentMb() - residentBefore);
    std::fflush (stdout);
    plugin.reset();
    std::_Exit (0); // the statics JUCE and the bundle keep are not worth tearing down for a figure
}

std::string selfPath()
{
    return juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toStdString();
}

void firstInstanceInAProcess (benchmark::State& state)
{
    const auto rate = (double) state.range (0);
    const auto configuration = (Configuration) state.range (1);
    double scanWall = 0, scanCpu = 0, openWall = 0, openCpu = 0, resident = 0, worstOpen = 0;
    long runs = 0;

    for (auto _ : state)
    {
        juce::ChildProcess child;
        const juce::StringArray command { selfPath(), "--first-instance", juce::String (rate),
                                          juce::String ((int) configuration) };

        if (! child.start (command, juce::ChildProcess::wantStdOut))
        {
            state.SkipWithError ("could not start the child process");
            return;
        }

        // The plug-in prints its own timing lines on the same stream.
        const auto output = child.readAllProcessOutput();
        const auto line = output.fromFirstOccurrenceOf ("first-instance:", false, false);
        double values[5] {};

        if (std::sscanf (line.toRawUTF8(), "%lf %lf %lf %lf %lf", &values[0], &values[1], &values[2], &values[3],
                         &values[4])
            != 5)
        {
            state.SkipWithError (("unexpected child output: " + output.toStdString()).c_str());
            return;
        }

        scanWall += values[0];
        scanCpu += values[1];
        openWall += values[2];
        openCpu += values[3];
        resident += values[4];
        worstOpen = std::max (worstOpen, values[2]);
        ++runs;
    }

    state.counters["scan_ms"] = scanWall / (double) runs;
    state.counters["scan_cpu_ms"] = scanCpu / (double) runs;
    state.counters["first_ms"] = openWall / (double) runs;
    state.counters["first_cpu_ms"] = openCpu / (double) runs;
    state.counters["first_worst_ms"] = worstOpen;
    state.counters["first_resident_mb"] = resident / (double) runs;
}

//==============================================================================
void furtherInstance (benchmark::State& state)
{
    runtime();
    const auto rate = (double) state.range (0);
    const auto configuration = (Configuration) state.range (1);
    const auto first = openInstance (rate, configuration);
    openInProcessMs (rate, configuration); // the in-process road's own first time is not a further one
    double wall = 0, cpu = 0, worst = 0, inProcess = 0;
    long runs = 0;

    for (auto _ : state)
    {
        const Stopwatch watch;
        auto plugin = openInstance (rate, configuration);
        const auto ms = watch.wallMs();
        cpu += watch.cpuMs();
        wall += ms;
        worst = std::max (worst, ms);
        ++runs;

        state.PauseTiming();
        plugin.reset();
        inProcess += openInProcessMs (rate, configuration);
        state.ResumeTiming();
    }

    state.counters["further_ms"] = wall / (double) runs;
    state.counters["further_cpu_ms"] = cpu / (double) runs;
    state.counters["further_worst_ms"] = worst;
    state.counters["in_process_ms"] = inProcess / (double) runs;
}

/** prepareToPlay at the second rate on an instance prepared at the first. */
void rateChange (benchmark::State& state)
{
    runtime();
    const auto from = (double) state.range (0);
    const auto to = (double) state.range (1);
    const auto configuration = (Configuration) state.range (2);
    const auto plugin = openInstance (from, configuration);
    double wall = 0, cpu = 0, worst = 0;
    long runs = 0;

    for (auto _ : state)
    {
        const Stopwatch watch;
        plugin->releaseResources();
        plugin->prepareToPlay (to, blockSize);
        const auto ms = watch.wallMs();
        wall += ms;
        cpu += watch.cpuMs();
        worst = std::max (worst, ms);
        ++runs;

        state.PauseTiming();
        plugin->releaseResources();
        plugin->prepareToPlay (from, blockSize);
        state.ResumeTiming();
    }

    state.counters["change_ms"] = wall / (double) runs;
    state.counters["change_cpu_ms"] = cpu / (double) runs;
    state.counters["change_worst_ms"] = worst;
}

/** The rates a validator tries: the prepare at the odd rate, then the next prepare at 44.1 kHz. */
void oddRate (benchmark::State& state)
{
    runtime();
    const auto rate = (double) state.range (0) / 100.0;
    const auto configuration = (Configuration) state.range (1);
    const auto plugin = openInstance (48000.0, configuration);
    double odd = 0, oddCpu = 0, next = 0, nextCpu = 0;
    long runs = 0;

    for (auto _ : state)
    {
        const Stopwatch atOdd;
        plugin->releaseResources();
        plugin->prepareToPlay (rate, blockSize);
        odd += atOdd.wallMs();
        oddCpu += atOdd.cpuMs();

        const Stopwatch after;
        plugin->releaseResources();
        plugin->prepareToPlay (44100.0, blockSize);
        next += after.wallMs();
        nextCpu += after.cpuMs();
        ++runs;
    }

    state.counters["odd_rate_ms"] = odd / (double) runs;
    state.counters["odd_rate_cpu_ms"] = oddCpu / (double) runs;
    state.counters["next_44k1_ms"] = next / (double) runs;
    state.counters["next_44k1_cpu_ms"] = nextCpu / (double) runs;
}

/** In a child process (--instances <count> <config>): the count of instances at 48 kHz, each prepared and run
    for ten seconds of audio, as a session plays (long enough for every ring that the default delays use to
    wrap); the resident memory before the first, after it, and after all.
    Run alone under a heap profiler, this is also the session whose owners of memory it lists. */
int runInstances (int count, Configuration configuration)
{
    runtime();
    description();

    if (configuration == everyModuleOn)
        everyModuleOnState();

    const auto before = residentMb();
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> instances;
    double afterFirst = 0.0;
    juce::AudioBuffer<float> buffer (2, blockSize);
    juce::MidiBuffer midi;

    for (int i = 0; i < count; ++i)
    {
        instances.push_back (openInstance (48000.0, configuration));

        for (int block = 0; block < 10 * 48000 / blockSize; ++block)
        {
            for (int channel = 0; channel < 2; ++channel)
                for (int n = 0; n < blockSize; ++n)
                    buffer.setSample (channel, n, 0.25f * std::sin (0.03f * (float) (block * blockSize + n)));

            instances.back()->processBlock (buffer, midi);
        }

        if (i == 0)
            afterFirst = residentMb();
    }

    std::printf ("instances: %f %f %f\n", before, afterFirst, residentMb());
    std::fflush (stdout);
    instances.clear();
    std::_Exit (0);
}

void residentPerInstance (benchmark::State& state)
{
    const auto configuration = (Configuration) state.range (0);
    constexpr int count = 8;
    double firstMb = 0, furtherMb = 0;

    for (auto _ : state)
    {
        juce::ChildProcess child;

        if (! child.start ({ selfPath(), "--instances", juce::String (count), juce::String ((int) configuration) },
                           juce::ChildProcess::wantStdOut))
        {
            state.SkipWithError ("could not start the child process");
            return;
        }

        const auto line = child.readAllProcessOutput().fromFirstOccurrenceOf ("instances:", false, false);
        double before = 0, afterFirst = 0, afterAll = 0;

        if (std::sscanf (line.toRawUTF8(), "%lf %lf %lf", &before, &afterFirst, &afterAll) != 3)
        {
            state.SkipWithError ("unexpected child output");
            return;
        }

        firstMb = afterFirst - before;
        furtherMb = (afterAll - afterFirst) / (count - 1);
    }

    state.counters["first_instance_mb"] = firstMb;
    state.counters["further_instance_mb"] = furtherMb;
}

void usualRatesAndConfigurations (benchmark::internal::Benchmark* benchmark)
{
    for (const auto configuration : { defaultProgram, everyModuleOn })
        for (const auto rate : usualRates)
            benchmark->Args ({ (long) rate, configuration });
}

void ratePairs (benchmark::internal::Benchmark* benchmark)
{
    for (const auto configuration : { defaultProgram, everyModuleOn })
        for (const auto from : usualRates)
            for (const auto to : usualRates)
                if (from != to)
                    benchmark->Args ({ (long) from, (long) to, configuration });
}

void validatorRates (benchmark::internal::Benchmark* benchmark)
{
    for (const auto configuration : { defaultProgram, everyModuleOn })
        for (const long centiHertz : { 123457L, 12345678L, 123456780L })
            benchmark->Args ({ centiHertz, configuration });
}
} // namespace

BENCHMARK (firstInstanceInAProcess)
    ->Apply (usualRatesAndConfigurations)
    ->Iterations (3)
    ->Unit (benchmark::kMillisecond);
BENCHMARK (furtherInstance)->Apply (usualRatesAndConfigurations)->Iterations (5)->Unit (benchmark::kMillisecond);
BENCHMARK (rateChange)->Apply (ratePairs)->Iterations (3)->Unit (benchmark::kMillisecond);
BENCHMARK (oddRate)->Apply (validatorRates)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (residentPerInstance)
    ->Arg (defaultProgram)
    ->Arg (everyModuleOn)
    ->Iterations (1)
    ->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    if (argc == 4 && std::strcmp (argv[1], "--first-instance") == 0)
        return runFirstInstance (std::atof (argv[2]), (Configuration) std::atoi (argv[3]));

    if (argc == 4 && std::strcmp (argv[1], "--instances") == 0)
        return runInstances (std::atoi (argv[2]), (Configuration) std::atoi (argv[3]));

    benchmark::Initialize (&argc, argv);

    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
