/*
 * Runs the tool from command line to exit code. main parses the options, deals with help and a
 * missing display, starts JUCE and calls run. There the input is read or generated, and then
 * either runSession plays it through many instances or one HeadlessHost goes through the requested
 * steps. Each step returns a juce::Result, and the first failure is passed straight up to main,
 * which prints it.
 */
#include "AudioFiles.h"
#include "EditorScreenshots.h"
#include "HeadlessHost.h"
#include "HostOptions.h"
#include "PresetArrowClicks.h"
#include "SignalLevels.h"
#include "TestSignal.h"

#include <chrono>
#include <fstream>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

namespace
{
/** The process's peak resident memory so far, in MB. */
double peakResidentMb()
{
    std::ifstream status ("/proc/self/status");
    std::string line;

    // A line such as "VmHWM: 204800 kB" loses its six-character label; stod skips the spaces and
    // stops at the unit, and 204800 / 1024 gives 200 MB.
    while (std::getline (status, line))
        if (line.rfind ("VmHWM:", 0) == 0)
            return std::stod (line.substr (6)) / 1024.0;

    // Reached where the file or the entry does not exist; the figure is then printed as 0.
    return 0.0;
}

/** A session of tracks, each an instance that opens, plays the input, saves its state and closes, as a host opens,
    plays and closes a project: the wall time of the whole and the peak resident memory. */
juce::Result runSession (const HostOptions& options, const juce::AudioBuffer<float>& input, double sampleRate)
{
    // The mark never falls during a process's life, so the figure from before the tracks has to be
    // taken now. It already includes the input buffer.
    const auto residentBefore = peakResidentMb();
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<HeadlessHost>> tracks;

    // All instances are opened before the first one plays, so that their memory is held at the
    // same time. An early return closes those already opened through the vector.
    for (int track = 0; track < options.tracks; ++track)
    {
        // HeadlessHost cannot be copied, so the vector holds pointers to the hosts.
        auto host = std::make_unique<HeadlessHost>();

        if (const auto loaded = host->load (options.plugin, sampleRate, options.blockSize); loaded.failed())
            return loaded;

        if (const auto configured = host->setChannels (options.channels); configured.failed())
            return configured;

        tracks.push_back (std::move (host));
    }

    // Shared by the tracks in turn; the processed audio is not read in a session.
    juce::AudioBuffer<float> output;

    for (auto& host : tracks)
        if (const auto processed = host->process (input, output); processed.failed())
            return processed;

    for (int track = 0; track < options.tracks; ++track)
    {
        if (options.saveState == juce::File())
            continue;

        // With "song.state" and three tracks, the files are song.state-0, song.state-1 and
        // song.state-2 in the same folder.
        const auto file =
            options.saveState.getSiblingFile (options.saveState.getFileName() + "-" + juce::String (track));

        if (const auto saved = tracks[(std::size_t) track]->saveState (file); saved.failed())
            return saved;
    }

    // Taken before the tracks close, while the clock is read after it, so the time includes
    // closing and the memory figure does not.
    const auto residentPeak = peakResidentMb();
    tracks.clear();
    const auto seconds = std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();

    std::cout << "session: " << options.tracks << " tracks, " << input.getNumSamples() << " samples each at "
              << sampleRate << " Hz in blocks of " << options.blockSize << "; wall " << seconds << " s, peak resident "
              << residentPeak << " MB (" << residentBefore << " MB before the first track)\n";
    return juce::Result::ok();
}

juce::Result run (const HostOptions& options)
{
    juce::AudioBuffer<float> input;
    // A copy that can change, because an input file replaces the rate given by --rate.
    auto sampleRate = options.sampleRate;

    if (options.input != juce::File())
    {
        if (const auto read = AudioFiles::read (options.input, input, sampleRate); read.failed())
            return read;

        // The plug-in is later set to options.channels and is given this buffer, so the two counts
        // have to agree.
        if (input.getNumChannels() != options.channels)
            return juce::Result::fail (options.input.getFileName() + " has " + juce::String (input.getNumChannels())
                                       + " channels; pass --channels " + juce::String (input.getNumChannels()));
    }
    else
    {
        input = TestSignal::make (options.generate, options.channels, sampleRate, options.seconds);
    }

    // A session ends the run here: of the later options just --save-state has an effect, and the
    // editor, loading, round-trip and output steps are not reached.
    if (options.tracks > 0)
        return runSession (options, input, sampleRate);

    HeadlessHost host;

    if (const auto loaded = host.load (options.plugin, sampleRate, options.blockSize); loaded.failed())
        return loaded;

    // Channels are set before describe prints them and before the instance processes anything.
    if (const auto configured = host.setChannels (options.channels); configured.failed())
        return configured;

    std::cout << "plug-in: " << options.plugin.getFullPathName() << "\n" << host.describe();

    // Screenshots also end the run, so the state options, the clicks and the offline processing
    // below do not take place with them.
    if (options.editorShots != juce::File())
        return EditorScreenshots::take (host.getInstance(), options.editorShots, sampleRate, options.blockSize);

    // State comes first, so that the arrows step on from the loaded state and the round trip and
    // the processing see the result of both.
    if (options.loadState != juce::File())
    {
        if (const auto loaded = host.loadState (options.loadState); loaded.failed())
            return loaded;

        std::cout << "state loaded from " << options.loadState.getFullPathName() << "\n";
    }

    if (! options.presetArrows.isEmpty())
        if (const auto clicked = PresetArrowClicks::click (host.getInstance(), options.presetArrows); clicked.failed())
            return clicked;

    if (options.stateRoundTrip)
    {
        juce::String summary;

        if (const auto roundTrip = host.roundTripState (summary); roundTrip.failed())
            return roundTrip;

        std::cout << "state round trip: ok, " << summary << "\n";
    }

    juce::AudioBuffer<float> output;

    if (const auto processed = host.process (input, output); processed.failed())
        return processed;

    std::cout << "processed: " << input.getNumSamples() << " samples at " << sampleRate << " Hz in blocks of "
              << options.blockSize << "\n"
              << "input levels:\n"
              << SignalLevels::measure (input).describe() << "output levels:\n"
              << SignalLevels::measure (output).describe();

    if (options.output != juce::File())
    {
        if (const auto written = AudioFiles::writeWav (options.output, output, sampleRate, options.floatOutput);
            written.failed())
            return written;

        std::cout << "output written: " << options.output.getFullPathName() << " ("
                  << (options.floatOutput ? "32-bit float" : "24-bit") << ")\n";
    }

    // Saved last, so the file holds the state as it is after the clicks and the processing.
    if (options.saveState != juce::File())
    {
        if (const auto saved = host.saveState (options.saveState); saved.failed())
            return saved;

        std::cout << "state saved to " << options.saveState.getFullPathName() << "\n";
    }

    return juce::Result::ok();
}
} // namespace

// Exit codes: 0 for success or help, 1 when a step fails, 2 for a bad command line and 77 for a
// skipped run.
int main (int argc, char* argv[])
{
    juce::StringArray args;

    // Starts at 1 because parse expects no program name; decoding as UTF-8 keeps accented letters
    // in paths intact.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    HostOptions options;

    if (const auto parsed = HostOptions::parse (args, options); parsed.failed())
    {
        std::cerr << "kestrune_host: " << parsed.getErrorMessage() << "\n\n" << HostOptions::usage();
        return 2;
    }

    // Comes before the display test, so help is printed even when an editor option is on the same
    // line.
    if (options.helpRequested)
    {
        std::cout << HostOptions::usage();
        return 0;
    }

    // Without a display the editor screenshots and clicks are skipped, not failed (CTest's skip code).
    if ((options.editorShots != juce::File() || ! options.presetArrows.isEmpty())
        && juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
    {
        std::cout << "kestrune_host: no X display, editor screenshots and clicks skipped\n";
        return 77;
    }

    // The VST3 host needs a message thread; this one becomes it.
    const juce::ScopedJuceInitialiser_GUI juceInitialiser;

    // The host and its editor live inside run and are gone before juceInitialiser shuts JUCE down
    // at the end of main.
    if (const auto result = run (options); result.failed())
    {
        std::cerr << "kestrune_host: error: " << result.getErrorMessage() << "\n";
        return 1;
    }

    return 0;
}
