/*
 * Turns the command line into a checked HostOptions, or into an error message that names the wrong
 * argument. HostOptions::parse walks the arguments once from left to right, with the small parsers
 * above it converting the text of paths and numbers. Checks that involve several options wait
 * until the walk is done, because the flags may come in either order. On failure the options may
 * already be partly filled, so a caller must look at the result first.
 */
#include "HostOptions.h"

#include "PresetArrowClicks.h"
#include "TestSignal.h"

namespace
{
// A relative path is resolved against the current working directory; an absolute one comes back as
// given, since getChildFile accepts both.
juce::File fileFromArgument (const juce::String& argument)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (argument);
}

// Writes to value before the range check, so a refused "0" still leaves 0.0 in it; parse stops
// with an error in that case.
bool parsePositiveNumber (const juce::String& text, double& value)
{
    const auto trimmed = text.trim();

    // getDoubleValue reads the leading number and ignores what follows, so "48kHz" would pass as
    // 48 without this filter. Words such as "inf" and "nan" are refused here too.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789.eE+-"))
        return false;

    value = trimmed.getDoubleValue();
    // The finiteness test catches an exponent so large that the number became infinity.
    return value > 0.0 && std::isfinite (value);
}

// Accepts plain digits, so a sign, a decimal point or an exponent is refused; "512" passes and
// "5e2" does not.
bool parsePositiveInt (const juce::String& text, int& value)
{
    const auto trimmed = text.trim();

    // Nine digits reach at most 999999999, which fits a 32-bit int; ten could overflow it.
    if (trimmed.isEmpty() || ! trimmed.containsOnly ("0123456789") || trimmed.length() > 9)
        return false;

    value = trimmed.getIntValue();
    return value > 0;
}
} // namespace

// An unknown flag, a missing value or a bad value ends the walk at once. A flag given twice keeps
// the later value.
juce::Result HostOptions::parse (const juce::StringArray& args, HostOptions& options)
{
    // A new flag that takes a value needs an entry here as well as its own branch below. Without
    // the entry its branch would see an empty value, and the real value would be read as the next
    // argument.
    static const juce::StringArray flagsWithValue { "--plugin",      "--in",       "--out",          "--save-state",
                                                    "--load-state",  "--generate", "--seconds",      "--rate",
                                                    "--block",       "--channels", "--editor-shots", "--tracks",
                                                    "--click-arrows" };

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];

        // Moves i onto the value, so the loop's own increment then skips it. With "--rate 44100
        // --float", i goes from 0 to 1 here and the next turn starts at 2. The reference arg was
        // bound before the move and still names the flag.
        const auto takeValue = [&] (juce::String& value)
        {
            if (i + 1 >= args.size())
                return false;

            value = args[++i];
            return true;
        };

        juce::String value;

        // The order of this chain matters: the flagsWithValue test takes the value as a side
        // effect and is false when that works, so control falls through to the flag's own branch
        // with value filled.
        if (arg == "--help" || arg == "-h")
        {
            options.helpRequested = true;
        }
        else if (arg == "--state-roundtrip")
        {
            options.stateRoundTrip = true;
        }
        else if (arg == "--float")
        {
            options.floatOutput = true;
        }
        else if (flagsWithValue.contains (arg) && ! takeValue (value))
        {
            return juce::Result::fail (arg + " needs a value");
        }
        else if (arg == "--plugin")
        {
            options.plugin = fileFromArgument (value);
        }
        else if (arg == "--in")
        {
            options.input = fileFromArgument (value);
        }
        else if (arg == "--out")
        {
            options.output = fileFromArgument (value);
        }
        else if (arg == "--save-state")
        {
            options.saveState = fileFromArgument (value);
        }
        else if (arg == "--load-state")
        {
            options.loadState = fileFromArgument (value);
        }
        else if (arg == "--editor-shots")
        {
            options.editorShots = fileFromArgument (value);
        }
        else if (arg == "--click-arrows")
        {
            // "next,next,previous" gives three clicks in that order. Tokens are not trimmed, so a
            // space after a comma makes the name unknown.
            options.presetArrows = juce::StringArray::fromTokens (value, ",", {});

            for (const auto& arrow : options.presetArrows)
                if (! PresetArrowClicks::isArrow (arrow))
                    return juce::Result::fail ("--click-arrows takes next and previous, comma separated, not '" + value
                                               + "'");
        }
        else if (arg == "--generate")
        {
            // Checked here because TestSignal::make reports no error for an unknown kind.
            if (! TestSignal::isKnownKind (value))
                return juce::Result::fail ("--generate takes sine, impulse or noise, not '" + value + "'");

            options.generate = value;
        }
        else if (arg == "--seconds")
        {
            if (! parsePositiveNumber (value, options.seconds))
                return juce::Result::fail ("--seconds takes a positive number, not '" + value + "'");
        }
        else if (arg == "--rate")
        {
            if (! parsePositiveNumber (value, options.sampleRate))
                return juce::Result::fail ("--rate takes a positive sample rate, not '" + value + "'");
        }
        else if (arg == "--block")
        {
            if (! parsePositiveInt (value, options.blockSize))
                return juce::Result::fail ("--block takes a positive block size, not '" + value + "'");
        }
        else if (arg == "--tracks")
        {
            // Zero is refused by the parser, so tracks stays 0, meaning no session, just when the
            // flag is left out.
            if (! parsePositiveInt (value, options.tracks) || options.tracks > 256)
                return juce::Result::fail ("--tracks takes a count from 1 to 256, not '" + value + "'");
        }
        else if (arg == "--channels")
        {
            if (! parsePositiveInt (value, options.channels) || options.channels > 64)
                return juce::Result::fail ("--channels takes a count from 1 to 64, not '" + value + "'");
        }
        else
        {
            return juce::Result::fail ("unknown argument '" + arg + "'");
        }
    }

    // Help needs no plug-in, so it returns before the checks for required options. A bad argument
    // elsewhere on the line has already failed above.
    if (options.helpRequested)
        return juce::Result::ok();

    if (options.plugin == juce::File())
        return juce::Result::fail ("--plugin <bundle.vst3> is required");

    // A default juce::File stands for an option that was not given, here and in main.
    if (options.input != juce::File() && options.generate.isNotEmpty())
        return juce::Result::fail ("give either --in or --generate, not both");

    // The default is filled in after the conflict check and just for a missing input, so generate
    // stays empty when a file is given.
    if (options.input == juce::File() && options.generate.isEmpty())
        options.generate = "sine";

    return juce::Result::ok();
}

// The text repeats defaults and limits by hand, such as the 2 s sine, so a change to HostOptions
// or parse has to be carried over here.
juce::String HostOptions::usage()
{
    return "usage: kestrune_host --plugin <bundle.vst3>\n"
           "                     [--in <file> | --generate sine|impulse|noise [--seconds S]]\n"
           "                     [--out <file.wav>] [--float]\n"
           "                     [--rate HZ] [--block N] [--channels N]\n"
           "                     [--state-roundtrip] [--save-state <file>] [--load-state <file>]\n"
           "                     [--editor-shots <folder>] [--tracks N]\n"
           "                     [--click-arrows next,previous,...]\n"
           "\n"
           "Loads the bundle as a VST3 host does, prints what the host sees, processes\n"
           "the input in blocks of N samples and writes the output as a WAV file\n"
           "(24-bit, or 32-bit float with --float). An input file sets the rate and\n"
           "must have --channels channels. Without --in a 2 s sine is generated.\n"
           "With --editor-shots the editor opens in a window on the X display while\n"
           "audio runs on another thread; screenshots at its first, smallest and\n"
           "largest size go to the folder as PNG files and are checked.\n"
           "With --click-arrows the editor opens in a window on the X display and\n"
           "the header's preset arrows are clicked with the pointer, in that order,\n"
           "before the input is processed.\n"
           "With --tracks N, N instances are opened as the tracks of a session, each\n"
           "plays the input and saves its state (to <file>-<track> with --save-state),\n"
           "and all close; the session's wall time and peak resident memory are\n"
           "printed.\n"
           "Exits non-zero on any failure.\n";
}
