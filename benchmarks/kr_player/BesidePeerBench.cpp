// What a user meets around the audio, each figure beside the peer: a plain JUCE stereo gain plug-in built from
// benchmarks/kr_player/peer with the same JUCE, opened through the same JUCE VST3 host in the same run, the two
// alternating. What a fresh process pays is timed in fresh processes, each started here (this executable with a
// child mode): the scan's instantiation, the first instance (created, given its state and prepared at 48 kHz, 512
// samples), a further one while the first lives and one right after every instance was deleted, the resident
// memory of the first and of each further instance, the first editor's first frame on the X screen, the memory it
// adds and keeps after closing, the message thread's and the X server's share of a core while an open editor idles
// with audio running, at the default and the largest size, and a second editor's first frame. Processing paced as
// a host paces it (one 64-sample call per 1.33 ms on a thread of its own) is set beside back-to-back calls of the
// same instance. The table at the end gives medians over the runs, their range, the ratio to the peer and the load
// average before and after each figure: on a shared machine only the ratios mean much.
//
//   kr_player_beside_peer_bench [--runs=10] [--paced-seconds=20] [--paced-runs=2] [--idle-seconds=10]
//                               [google benchmark flags]
//
// KESTRUNE_VST3_BUNDLE=<path of a Kestrune.vst3> measures that bundle in place of this build's.
//
// The editor figures need an X display with a window manager (scripts/x-server.sh); without one they are skipped.
// The children run from the build folder, where the plug-in finds the generated archives, with a home of their
// own whose service file names a loopback port where nothing listens, so no editor reaches the maker's service.

#include "HostStateEditing.h"
#include "ScreenWatch.h"

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace
{
constexpr double hostRate = 48000.0;
constexpr int hostBlock = 512;
constexpr int pacedBlock = 64;

struct Settings
{
    int runs = 10;
    int pacedRuns = 2;
    double pacedSeconds = 20.0;
    double idleSeconds = 10.0;
};

Settings settings;

//==============================================================================
// Clocks and the process's figures.

double nowMs()
{
    return std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

double processCpuMs()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    return (double) (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
           + (double) (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

double threadCpuMs()
{
    timespec now {};
    clock_gettime (CLOCK_THREAD_CPUTIME_ID, &now);
    return (double) now.tv_sec * 1000.0 + (double) now.tv_nsec / 1.0e6;
}

/** The process's resident memory in MB. */
double residentMb()
{
    std::ifstream statm ("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return (double) resident * (double) sysconf (_SC_PAGESIZE) / (1024.0 * 1024.0);
}

/** User and system time of a process in milliseconds, from /proc; -1 when it cannot be read. */
double processCpuMsOf (int pid)
{
    std::ifstream stat ("/proc/" + std::to_string (pid) + "/stat");
    std::string text;
    std::getline (stat, text);
    const auto closing = text.rfind (')');

    if (pid <= 0 || closing == std::string::npos)
        return -1.0;

    std::istringstream fields (text.substr (closing + 2));
    std::string field;
    double utime = 0, stime = 0;

    // Fields 3 .. 13 come before utime (14) and stime (15).
    for (int index = 3; index <= 15 && fields >> field; ++index)
    {
        if (index == 14)
            utime = std::stod (field);
        if (index == 15)
            stime = std::stod (field);
    }

    return (utime + stime) * 1000.0 / (double) sysconf (_SC_CLK_TCK);
}

std::string loadAverage()
{
    std::ifstream file ("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

double percentile (std::vector<double> values, double fraction)
{
    if (values.empty())
        return 0.0;

    std::sort (values.begin(), values.end());
    const auto index = std::min (values.size() - 1, (std::size_t) std::ceil (fraction * (double) values.size()) - 1);
    return values[index];
}

double mean (const std::vector<double>& values)
{
    return values.empty() ? 0.0 : std::accumulate (values.begin(), values.end(), 0.0) / (double) values.size();
}

//==============================================================================
// What every child shares: JUCE's VST3 host, the plug-in's description as the parent's scan wrote it, and audio.

juce::PluginDescription readDescription (const juce::File& file)
{
    juce::PluginDescription description;

    if (const auto xml = juce::parseXML (file); xml == nullptr || ! description.loadFromXml (*xml))
    {
        std::fprintf (stderr, "no plug-in description in %s\n", file.getFullPathName().toRawUTF8());
        std::_Exit (2);
    }

    return description;
}

struct Host
{
    Host (const juce::File& descriptionFile, const juce::File& stateFile)
        : description (readDescription (descriptionFile))
    {
        if (stateFile.existsAsFile())
            stateFile.loadFileAsData (state);
    }

    /** Created, given its state and prepared, as a host opening a session does. */
    std::unique_ptr<juce::AudioPluginInstance> open (double rate, int block)
    {
        juce::String error;
        auto plugin = format.createInstanceFromDescription (description, rate, block, error);

        if (plugin == nullptr)
        {
            std::fprintf (stderr, "could not open the plug-in: %s\n", error.toRawUTF8());
            std::_Exit (2);
        }

        if (! state.isEmpty())
            plugin->setStateInformation (state.getData(), (int) state.getSize());

        plugin->prepareToPlay (rate, block);
        return plugin;
    }

    juce::VST3PluginFormat format;
    juce::PluginDescription description;
    juce::MemoryBlock state;
};

/** A second of a 220 Hz sine rising to 2 kHz over quiet noise, stereo, as a table the blocks are copied from. */
const std::vector<float>& signalTable()
{
    static const auto table = []
    {
        std::vector<float> samples (2 * (std::size_t) hostRate);
        std::uint32_t seed = 1;
        double phase = 0.0;

        for (std::size_t i = 0; i < samples.size() / 2; ++i)
        {
            const auto t = (double) i / hostRate;
            phase += 2.0 * juce::MathConstants<double>::pi * (220.0 + 1780.0 * t) / hostRate;
            seed = seed * 1664525u + 1013904223u;
            const auto noise = 0.02f * ((float) (seed >> 8) / 16777216.0f - 0.5f);
            samples[2 * i] = 0.5f * (float) std::sin (phase) + noise;
            samples[2 * i + 1] = 0.4f * (float) std::sin (1.5 * phase) + noise;
        }

        return samples;
    }();

    return table;
}

void fill (juce::AudioBuffer<float>& buffer, std::uint64_t firstSample)
{
    const auto& table = signalTable();
    const auto length = table.size() / 2;

    for (int i = 0; i < buffer.getNumSamples(); ++i)
    {
        const auto at = (std::size_t) ((firstSample + (std::uint64_t) i) % length);

        for (int channel = 0; channel < buffer.getNumChannels(); ++channel)
            buffer.setSample (channel, i, table[2 * at + (std::size_t) (channel & 1)]);
    }
}

void play (juce::AudioPluginInstance& plugin, double seconds, int block = hostBlock)
{
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;

    for (std::uint64_t sample = 0; sample < (std::uint64_t) (seconds * hostRate); sample += (std::uint64_t) block)
    {
        fill (buffer, sample);
        plugin.processBlock (buffer, midi);
    }
}

void pump (double milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil ((int) milliseconds);
}

/** Sleeps until an absolute time of the monotonic clock, in milliseconds of nowMs. */
void sleepUntilMs (double deadline)
{
    const auto since =
        std::chrono::steady_clock::time_point (std::chrono::duration_cast<std::chrono::steady_clock::duration> (
            std::chrono::duration<double, std::milli> (deadline)));
    std::this_thread::sleep_until (since);
}

/** The host's audio thread, paced at real time: one block per block's duration, at absolute times. */
class PacedAudio
{
public:
    PacedAudio (juce::AudioPluginInstance& pluginToRun, int blockSize)
        : plugin (pluginToRun)
        , block (blockSize)
        , thread ([this] { run(); })
    {
    }

    ~PacedAudio()
    {
        running = false;
        thread.join();
    }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer (2, block);
        juce::MidiBuffer midi;
        const auto period = 1000.0 * block / hostRate;
        auto deadline = nowMs();

        for (std::uint64_t sample = 0; running; sample += (std::uint64_t) block)
        {
            deadline += period;
            fill (buffer, sample);
            plugin.processBlock (buffer, midi);
            sleepUntilMs (deadline);
        }
    }

    juce::AudioPluginInstance& plugin;
    const int block;
    std::atomic<bool> running { true };
    std::thread thread;
};

[[noreturn]] void finish (const std::string& line)
{
    std::printf ("%s\n", line.c_str());
    std::fflush (stdout);
    // The statics JUCE and the bundle keep are not worth tearing down for a figure.
    std::_Exit (0);
}

std::string joined (std::initializer_list<double> values)
{
    std::ostringstream out;
    for (const auto value : values)
        out << ' ' << value;
    return out.str();
}

//==============================================================================
// The children.

int runDescribe (const juce::String& bundle, const juce::File& out)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle);

    if (found.isEmpty() || ! found.getFirst()->createXml()->writeTo (out))
    {
        std::fprintf (stderr, "no plug-in in %s\n", bundle.toRawUTF8());
        std::_Exit (2);
    }

    finish ("described:");
}

/** Our plug-in with all fifteen modules placed in order and switched on, as the host keeps it. */
int runMakeEveryModuleState (const juce::File& descriptionFile, const juce::File& out)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Host host (descriptionFile, {});
    auto plugin = host.open (hostRate, hostBlock);
    const auto state = kestrune::test::everyModuleOnHostState (*plugin);

    if (! out.replaceWithData (state.getData(), state.getSize()))
        std::_Exit (2);

    finish ("state:");
}

int runScan (const juce::String& bundle)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    const auto wall = nowMs(), cpu = processCpuMs();
    format.findAllTypesForFile (found, bundle);
    finish ("scan:" + joined ({ nowMs() - wall, processCpuMs() - cpu, (double) found.size() }));
}

int runOpen (const juce::File& descriptionFile, const juce::File& stateFile)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Host host (descriptionFile, stateFile);

    const auto residentBefore = residentMb();
    auto wall = nowMs();
    auto cpu = processCpuMs();
    auto first = host.open (hostRate, hostBlock);
    const auto firstMs = nowMs() - wall, firstCpuMs = processCpuMs() - cpu;

    // What the first instance holds once it has played and whatever it started in the background has settled.
    play (*first, 2.0);
    pump (1000);
    const auto firstMb = residentMb() - residentBefore;

    wall = nowMs();
    auto second = host.open (hostRate, hostBlock);
    const auto whileAliveMs = nowMs() - wall;

    second.reset();
    first.reset();
    wall = nowMs();
    auto third = host.open (hostRate, hostBlock);
    const auto afterDeletedMs = nowMs() - wall;

    // Each further instance, once it has played.
    play (*third, 2.0);
    pump (1000);
    const auto residentWithOne = residentMb();
    constexpr int further = 7;
    std::vector<std::unique_ptr<juce::AudioPluginInstance>> more;

    for (int i = 0; i < further; ++i)
    {
        more.push_back (host.open (hostRate, hostBlock));
        play (*more.back(), 2.0);
    }

    pump (1000);
    const auto furtherMb = (residentMb() - residentWithOne) / further;

    finish ("open:" + joined ({ firstMs, firstCpuMs, whileAliveMs, afterDeletedMs, firstMb, furtherMb }));
}

int runPaced (const juce::File& descriptionFile, const juce::File& stateFile, double seconds)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Host host (descriptionFile, stateFile);
    auto plugin = host.open (hostRate, pacedBlock);
    const auto calls = (std::size_t) (seconds * hostRate / pacedBlock);
    const auto period = 1000.0 * pacedBlock / hostRate;

    struct Calls
    {
        std::vector<double> wall, cpu;
    };

    // Both runs on a thread of their own, as a host's audio thread; the buffer is filled outside the timing.
    const auto runCalls = [&] (bool paced)
    {
        Calls timed;
        timed.wall.reserve (calls);
        timed.cpu.reserve (calls);

        std::thread thread (
            [&]
            {
                juce::AudioBuffer<float> buffer (2, pacedBlock);
                juce::MidiBuffer midi;
                auto deadline = nowMs();

                for (std::size_t call = 0; call < calls; ++call)
                {
                    fill (buffer, (std::uint64_t) call * pacedBlock);

                    if (paced)
                    {
                        deadline += period;
                        sleepUntilMs (deadline);
                    }

                    const auto cpu = threadCpuMs();
                    const auto wall = nowMs();
                    plugin->processBlock (buffer, midi);
                    timed.wall.push_back (1000.0 * (nowMs() - wall));
                    timed.cpu.push_back (1000.0 * (threadCpuMs() - cpu));
                }
            });

        thread.join();
        return timed;
    };

    runCalls (false); // warm: the first pass brings in what both timed runs find ready
    const auto backToBack = runCalls (false);
    const auto paced = runCalls (true);

    finish ("paced:"
            + joined ({ mean (backToBack.wall), percentile (backToBack.wall, 0.99), mean (paced.wall),
                        percentile (paced.wall, 0.99), mean (backToBack.cpu), mean (paced.cpu),
                        percentile (paced.cpu, 0.99) }));
}

//==============================================================================
// The editor child: the first frame is the first screen grab in which the editor's area shows a drawn picture.

/** The screen sampled every 8th row before a window opens, to tell the window's first frame from what lay there. */
struct ScreenRows
{
    static constexpr int step = 8;
    std::vector<std::vector<std::uint32_t>> rows;

    void read (ScreenWatch& watch)
    {
        rows.assign ((std::size_t) (watch.getScreenHeight() / step), {});

        for (std::size_t row = 0; row < rows.size(); ++row)
            watch.readRow (0, (int) row * step, watch.getScreenWidth(), rows[row]);
    }
};

/** Watches the area on a thread of its own until at least 40 % of its sampled pixels differ from the screen before
    and they hold at least 8 colours (a flat fill is no frame), and keeps the time. */
class FirstFrameWatch
{
public:
    FirstFrameWatch (const ScreenRows& before, juce::Rectangle<int> area)
        : thread ([this, &before, area] { run (before, area); })
    {
    }

    ~FirstFrameWatch()
    {
        stop = true;
        thread.join();
    }

    std::optional<double> seenAtMs() const
    {
        const auto at = seen.load();
        return at > 0.0 ? std::optional<double> (at) : std::nullopt;
    }

private:
    void run (const ScreenRows& before, juce::Rectangle<int> area)
    {
        ScreenWatch watch;
        std::vector<std::uint32_t> row;
        area = area.getIntersection ({ 0, 0, watch.getScreenWidth(), watch.getScreenHeight() });

        while (! stop && watch.isOpen())
        {
            long sampled = 0, differing = 0;
            std::vector<std::uint32_t> colours;

            for (int y = area.getY() + ScreenRows::step / 2; y < area.getBottom(); y += 4 * ScreenRows::step)
            {
                const auto index = (std::size_t) (y / ScreenRows::step);
                const auto& old = before.rows[index];

                if (! watch.readRow (area.getX(), index * ScreenRows::step, area.getWidth(), row))
                    continue;

                for (int x = 0; x < area.getWidth(); x += 2)
                {
                    const auto pixel = row[(std::size_t) x];
                    ++sampled;
                    differing += pixel != old[(std::size_t) (area.getX() + x)] ? 1 : 0;

                    if (colours.size() < 8 && std::find (colours.begin(), colours.end(), pixel) == colours.end())
                        colours.push_back (pixel);
                }
            }

            if (sampled > 0 && differing * 10 >= sampled * 4 && colours.size() >= 8)
            {
                seen = nowMs();
                return;
            }

            std::this_thread::sleep_for (std::chrono::microseconds (500));
        }
    }

    std::atomic<bool> stop { false };
    std::atomic<double> seen { 0.0 };
    std::thread thread;
};

struct OpenEditor
{
    double createMs = 0, frameMs = -1;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    std::unique_ptr<juce::Component> window;
};

/** Creates the editor as a host does when the user opens it, shows it at the screen's top-left and waits, running
    the message loop, until its first frame is on the screen (at most 20 s). */
OpenEditor openEditor (juce::AudioPluginInstance& plugin)
{
    OpenEditor opened;
    ScreenRows before;
    {
        ScreenWatch watch;
        before.read (watch);
    }

    const auto start = nowMs();
    opened.editor.reset (plugin.createEditorIfNeeded());
    opened.createMs = nowMs() - start;

    if (opened.editor == nullptr)
        return opened;

    opened.window = std::make_unique<juce::Component>();
    opened.window->setOpaque (true);
    opened.window->setBounds (0, 0, opened.editor->getWidth(), opened.editor->getHeight());
    opened.window->addAndMakeVisible (*opened.editor);
    opened.editor->setTopLeftPosition (0, 0);
    opened.window->addToDesktop (0);
    opened.window->setVisible (true);

    const FirstFrameWatch watch (before, opened.editor->getScreenBounds());

    for (const auto until = start + 20000.0; ! watch.seenAtMs() && nowMs() < until;)
        pump (2);

    if (const auto seen = watch.seenAtMs())
        opened.frameMs = *seen - start;

    return opened;
}

void close (OpenEditor& opened)
{
    if (opened.window != nullptr && opened.editor != nullptr)
        opened.window->removeChildComponent (opened.editor.get());

    opened.editor.reset();

    if (opened.window != nullptr)
        opened.window->removeFromDesktop();

    opened.window.reset();
}

/** The message thread's and the X server's share of a core, in per cent, while the loop runs for the time. */
std::pair<double, double> idleShares (double seconds, int serverPid)
{
    const auto wall = nowMs();
    const auto message = threadCpuMs();
    const auto server = processCpuMsOf (serverPid);
    pump (seconds * 1000.0);
    const auto elapsed = nowMs() - wall;
    const auto serverNow = processCpuMsOf (serverPid);
    return { 100.0 * (threadCpuMs() - message) / elapsed,
             server >= 0.0 && serverNow >= 0.0 ? 100.0 * (serverNow - server) / elapsed : -1.0 };
}

int runEditor (const juce::File& descriptionFile, double idleSeconds)
{
    const juce::ScopedJuceInitialiser_GUI gui;
    Host host (descriptionFile, {});
    auto plugin = host.open (hostRate, hostBlock);
    PacedAudio audio (*plugin, hostBlock);
    const auto serverPid = ScreenWatch::serverProcessId();

    // A host opens the editor right after the instance; a moment for the instance's own start-up.
    pump (300);
    const auto residentBefore = residentMb();
    auto first = openEditor (*plugin);

    if (first.frameMs < 0.0)
    {
        std::fprintf (stderr, "the first editor showed no frame\n");
        std::_Exit (3);
    }

    const auto atFrameMb = residentMb() - residentBefore;
    pump (2000);
    const auto [messageDefault, serverDefault] = idleShares (idleSeconds, serverPid);
    const auto openMb = residentMb() - residentBefore;

    first.editor->setSize (1600, 952);
    first.window->setSize (1600, 952);
    pump (2000);
    const auto [messageLargest, serverLargest] = idleShares (idleSeconds, serverPid);

    close (first);
    pump (2000);
    const auto afterCloseMb = residentMb() - residentBefore;

    auto second = openEditor (*plugin);
    close (second);

    finish ("editor:"
            + joined ({ first.createMs, first.frameMs, atFrameMb, openMb, afterCloseMb, second.createMs, second.frameMs,
                        messageDefault, serverDefault, messageLargest, serverLargest }));
}

//==============================================================================
// The parent: children started alternately for ours and the peer, and the table.

struct Plugin
{
    std::string name;
    juce::String bundle;
    juce::File description;
};

juce::File scratchFolder()
{
    static const auto folder = []
    {
        auto made = juce::File (KESTRUNE_BUILD_DIR).getChildFile ("beside-peer");
        made.createDirectory();
        return made;
    }();

    return folder;
}

std::string selfPath()
{
    // From the system, not from argv[0]: a relative path there would be read from the build folder the children
    // run in.
    return std::filesystem::read_symlink ("/proc/self/exe").string();
}

/** The numbers after "<tag>:" in a child's output, or none when the child failed. */
std::optional<std::vector<double>> runChild (const juce::StringArray& arguments, const char* tag,
                                             int timeoutMs = 600000)
{
    juce::ChildProcess child;
    juce::StringArray command { selfPath() };
    command.addArray (arguments);

    if (! child.start (command, juce::ChildProcess::wantStdOut))
        return std::nullopt;

    // The plug-in prints its own timing lines on the same stream; the figure line comes last.
    const auto output = child.readAllProcessOutput();
    child.waitForProcessToFinish (timeoutMs);
    const auto marker = juce::String (tag) + ":";

    if (! output.contains (marker))
    {
        std::fprintf (stderr, "child %s gave no figures:\n%s\n", arguments.joinIntoString (" ").toRawUTF8(),
                      output.getLastCharacters (2000).toRawUTF8());
        return std::nullopt;
    }

    std::vector<double> values;
    std::istringstream fields (
        output.fromLastOccurrenceOf (marker, false, false).upToFirstOccurrenceOf ("\n", false, false).toStdString());

    for (double value; fields >> value;)
        values.push_back (value);

    return values;
}

Plugin ours, peer;
juce::File everyModuleState;

/** One figure: every run's value for ours and the peer. */
struct Figure
{
    Figure (std::string figureName, std::string figureUnit, std::string figureTarget)
        : name (std::move (figureName))
        , unit (std::move (figureUnit))
        , target (std::move (figureTarget))
    {
    }

    std::string name, unit, target;
    std::vector<double> ours, peer;
};

struct Group
{
    std::string name, loadBefore, loadAfter;
    std::vector<Figure> figures;
};

std::vector<Group> table;

double median (std::vector<double> values)
{
    return percentile (std::move (values), 0.5);
}

void describe (Plugin& plugin)
{
    plugin.description = scratchFolder().getChildFile (juce::String (plugin.name) + "-description.xml");

    if (! runChild ({ "--describe", plugin.bundle, plugin.description.getFullPathName() }, "described"))
    {
        std::fprintf (stderr, "could not describe %s\n", plugin.bundle.toRawUTF8());
        std::exit (1);
    }
}

/** Runs the children runs times for ours and the peer, ours first in even runs and the peer first in odd ones, and
    files each child's values under the names. */
Group& runAlternating (const std::string& groupName, const std::vector<Figure>& figures, const char* tag, int runs,
                       const std::function<juce::StringArray (const Plugin&)>& arguments)
{
    auto& group = table.emplace_back();
    group.name = groupName;
    group.figures = figures;
    group.loadBefore = loadAverage();

    for (int run = 0; run < runs; ++run)
        for (int turn = 0; turn < 2; ++turn)
        {
            const bool oursNow = (turn == 0) == (run % 2 == 0);
            const auto values = runChild (arguments (oursNow ? ours : peer), tag);

            if (! values)
                continue;

            for (std::size_t i = 0; i < group.figures.size() && i < values->size(); ++i)
                (oursNow ? group.figures[i].ours : group.figures[i].peer).push_back ((*values)[i]);
        }

    group.loadAfter = loadAverage();
    return group;
}

void report (benchmark::State& state, const Group& group)
{
    for (const auto& figure : group.figures)
    {
        if (figure.ours.empty() || figure.peer.empty())
            continue;

        const auto key = figure.name.substr (0, figure.name.find (' '));
        state.counters[key + "_ours"] = median (figure.ours);
        state.counters[key + "_peer"] = median (figure.peer);
    }
}

juce::String stateArgument (int configuration)
{
    return configuration == 1 ? everyModuleState.getFullPathName() : juce::String ("-");
}

//==============================================================================
void scanInstantiation (benchmark::State& state)
{
    for (auto _ : state)
    {
        const auto& group =
            runAlternating ("scan (fresh process)", { { "scan_ms", "ms", "<= 60" }, { "scan_cpu_ms", "ms", "" } },
                            "scan", settings.runs,
                            [] (const Plugin& plugin) {
                                return juce::StringArray { "--scan", plugin.bundle };
                            });
        report (state, group);
    }
}

void openInstances (benchmark::State& state)
{
    const auto configuration = (int) state.range (0);

    for (auto _ : state)
    {
        const auto name = std::string ("instances (fresh process, ")
                          + (configuration == 1 ? "every module on" : "default program") + ")";
        const auto& group = runAlternating (
            name,
            { { "first_ms create + prepare", "ms", "<= 60, <= 3x peer" },
              { "first_cpu_ms", "ms", "" },
              { "further_alive_ms while another lives", "ms", "<= 15" },
              { "further_after_delete_ms", "ms", "<= 15" },
              { "first_mb resident", "MB", "<= 40" },
              { "further_mb resident each", "MB", "<= 8" } },
            "open", settings.runs,
            [configuration] (const Plugin& plugin)
            {
                return juce::StringArray { "--open", plugin.description.getFullPathName(),
                                           &plugin == &ours ? stateArgument (configuration) : juce::String ("-") };
            });
        report (state, group);
    }
}

void pacedProcessing (benchmark::State& state)
{
    const auto configuration = (int) state.range (0);

    for (auto _ : state)
    {
        const auto name = std::string ("64-sample calls, 48 kHz (")
                          + (configuration == 1 ? "every module on" : "default program") + ")";
        auto& group = runAlternating (name,
                                      { { "b2b_mean_us back to back", "us", "" },
                                        { "b2b_p99_us", "us", "" },
                                        { "paced_mean_us one call per 1.33 ms", "us", "<= 1.5x back to back" },
                                        { "paced_p99_us", "us", "" },
                                        { "b2b_cpu_mean_us", "us", "" },
                                        { "paced_cpu_mean_us", "us", "" },
                                        { "paced_cpu_p99_us", "us", "" } },
                                      "paced", settings.pacedRuns,
                                      [configuration] (const Plugin& plugin)
                                      {
                                          return juce::StringArray { "--paced", plugin.description.getFullPathName(),
                                                                     &plugin == &ours ? stateArgument (configuration)
                                                                                      : juce::String ("-"),
                                                                     juce::String (settings.pacedSeconds) };
                                      });

        // The target is a ratio within each side: paced mean over back-to-back mean, run by run.
        Figure ratio { "paced_over_b2b mean ratio", "x", "<= 1.5" };
        for (std::size_t i = 0; i < group.figures[0].ours.size(); ++i)
            ratio.ours.push_back (group.figures[2].ours[i] / group.figures[0].ours[i]);
        for (std::size_t i = 0; i < group.figures[0].peer.size(); ++i)
            ratio.peer.push_back (group.figures[2].peer[i] / group.figures[0].peer[i]);
        group.figures.push_back (ratio);
        report (state, group);
    }
}

void editorInAFreshProcess (benchmark::State& state)
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        state.SkipWithError ("no X display: set DISPLAY (scripts/x-server.sh starts Xvfb and a window manager)");
        return;
    }

    for (auto _ : state)
    {
        const auto& group =
            runAlternating ("editor (fresh process, audio running)",
                            { { "create_ms createEditor", "ms", "" },
                              { "first_frame_ms first editor on screen", "ms", "<= 400" },
                              { "frame_mb resident added at first frame", "MB", "" },
                              { "open_mb resident added, open and idle", "MB", "<= 30" },
                              { "closed_mb resident above before, 2 s after closing", "MB", "<= 10" },
                              { "second_create_ms", "ms", "" },
                              { "second_frame_ms second editor on screen", "ms", "<= 100" },
                              { "idle_message_pct default size", "%", "<= 10" },
                              { "idle_xserver_pct default size", "%", "" },
                              { "idle_message_largest_pct largest size", "%", "<= 15" },
                              { "idle_xserver_largest_pct largest size", "%", "" } },
                            "editor", settings.runs,
                            [] (const Plugin& plugin)
                            {
                                return juce::StringArray { "--editor", plugin.description.getFullPathName(),
                                                           juce::String (settings.idleSeconds) };
                            });
        report (state, group);
    }
}

void printTable()
{
    std::printf ("\nFigures beside the peer: medians over the runs [min .. max]; ratio = ours / peer (medians)\n");
    std::printf ("machine: %u hardware threads\n", std::thread::hardware_concurrency());

    for (const auto& group : table)
    {
        std::printf ("\n%s -- load average before %s, after %s\n", group.name.c_str(), group.loadBefore.c_str(),
                     group.loadAfter.c_str());
        std::printf ("  %-52s %26s %26s %8s  %s\n", "figure", "ours", "peer", "ratio", "target");

        for (const auto& figure : group.figures)
        {
            const auto cell = [] (const std::vector<double>& values)
            {
                if (values.empty())
                    return std::string ("-");
                char text[64];
                std::snprintf (text, sizeof (text), "%.3g [%.3g .. %.3g] n=%zu", median (values),
                               *std::min_element (values.begin(), values.end()),
                               *std::max_element (values.begin(), values.end()), values.size());
                return std::string (text);
            };
            const auto ratio = figure.ours.empty() || figure.peer.empty() || median (figure.peer) == 0.0
                                   ? std::string ("-")
                                   : std::to_string (median (figure.ours) / median (figure.peer)).substr (0, 6);
            std::printf ("  %-52s %26s %26s %8s  %s\n", (figure.name + " (" + figure.unit + ")").c_str(),
                         cell (figure.ours).c_str(), cell (figure.peer).c_str(), ratio.c_str(), figure.target.c_str());
        }
    }

    std::fflush (stdout);
}

/** The children's home: data, settings and a service file naming a loopback port where nothing listens. */
void prepareChildEnvironment()
{
    const auto home = scratchFolder().getChildFile ("home");
    home.getChildFile ("Documents/ORV/Kestrune").createDirectory();
    home.getChildFile ("Documents/ORV/Kestrune/vexmoor_service_url.txt").replaceWithText ("http://127.0.0.1:1\n");
    setenv ("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv ("XDG_DATA_HOME", home.getChildFile (".local/share").getFullPathName().toRawUTF8(), 1);

    // The plug-in finds the generated archives from the build folder.
    juce::File (KESTRUNE_BUILD_DIR).setAsCurrentWorkingDirectory();
}

bool takeSetting (const char* argument, const char* name, double& value)
{
    const auto length = std::strlen (name);

    if (std::strncmp (argument, name, length) != 0 || argument[length] != '=')
        return false;

    value = std::atof (argument + length + 1);
    return true;
}
} // namespace

BENCHMARK (scanInstantiation)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (openInstances)->Arg (0)->Arg (1)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (editorInAFreshProcess)->Iterations (1)->Unit (benchmark::kMillisecond);
BENCHMARK (pacedProcessing)->Arg (0)->Arg (1)->Iterations (1)->Unit (benchmark::kMillisecond);

int main (int argc, char** argv)
{
    if (argc >= 2 && std::strncmp (argv[1], "--", 2) == 0)
    {
        const std::string mode = argv[1];

        if (mode == "--describe" && argc == 4)
            return runDescribe (argv[2], juce::File (argv[3]));
        if (mode == "--make-state" && argc == 4)
            return runMakeEveryModuleState (juce::File (argv[2]), juce::File (argv[3]));
        if (mode == "--scan" && argc == 3)
            return runScan (argv[2]);
        if (mode == "--open" && argc == 4)
            return runOpen (juce::File (argv[2]),
                            std::strcmp (argv[3], "-") == 0 ? juce::File() : juce::File (argv[3]));
        if (mode == "--paced" && argc == 5)
            return runPaced (juce::File (argv[2]),
                             std::strcmp (argv[3], "-") == 0 ? juce::File() : juce::File (argv[3]),
                             std::atof (argv[4]));
        if (mode == "--editor" && argc == 4)
            return runEditor (juce::File (argv[2]), std::atof (argv[3]));
    }

    // Our own settings, taken out before Google Benchmark reads the rest.
    std::vector<char*> rest;

    for (int i = 0; i < argc; ++i)
    {
        double value = 0.0;

        if (takeSetting (argv[i], "--runs", value))
            settings.runs = std::max (1, (int) value);
        else if (takeSetting (argv[i], "--paced-runs", value))
            settings.pacedRuns = std::max (1, (int) value);
        else if (takeSetting (argv[i], "--paced-seconds", value))
            settings.pacedSeconds = value;
        else if (takeSetting (argv[i], "--idle-seconds", value))
            settings.idleSeconds = value;
        else
            rest.push_back (argv[i]);
    }

    auto restCount = (int) rest.size();
    benchmark::Initialize (&restCount, rest.data());

    if (benchmark::ReportUnrecognizedArguments (restCount, rest.data()))
        return 1;

    prepareChildEnvironment();
    // KESTRUNE_VST3_BUNDLE sets another build's bundle in place of this one's (an earlier one, to compare).
    const auto chosen = juce::SystemStats::getEnvironmentVariable ("KESTRUNE_VST3_BUNDLE", {});
    ours = { "kestrune", chosen.isNotEmpty() ? chosen : juce::String (KESTRUNE_VST3_BUNDLE_PATH), {} };
    peer = { "peer", PLAIN_GAIN_PEER_BUNDLE_PATH, {} };
    describe (ours);
    describe (peer);
    everyModuleState = scratchFolder().getChildFile ("every-module-on.state");

    if (! runChild ({ "--make-state", ours.description.getFullPathName(), everyModuleState.getFullPathName() },
                    "state"))
        return 1;

    std::printf ("load average at the start: %s\n", loadAverage().c_str());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printTable();
    std::printf ("load average at the end: %s\n", loadAverage().c_str());
    return 0;
}
