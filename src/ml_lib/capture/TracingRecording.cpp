#include "capture/TracingRecording.h"

#include "capture/TracingDataset.h"

#include <sndfile.h>

#include <memory>

namespace Sorvik
{
namespace
{
struct SndFileCloser
{
    void operator() (SNDFILE* file) const
    {
        sf_close (file);
    }
};
using SndFilePtr = std::unique_ptr<SNDFILE, SndFileCloser>;

// The bounds every audio file of the product keeps: every rate a recorder or converter writes lies within, and an
// hour is far beyond any capture session. Beyond them a header is damaged or made to hurt (a 229-byte file asked
// for 4.4 GB).
constexpr int lowestSampleRate = 8000;
constexpr int highestSampleRate = 768000;
constexpr double longestSeconds = 3600.0;
constexpr sf_count_t framesPerBlock = 65536;
} // namespace

std::string TracingRecording::read (const std::string& path, int expectedChannels)
{
    sampleRate = 0.0;
    channels.clear();

    SF_INFO info {};
    SndFilePtr file (sf_open (path.c_str(), SFM_READ, &info));
    if (file == nullptr)
        return "Error loading imported audio file";
    if (info.samplerate <= 0)
        return "Imported audio file has no sample rate";
    if (info.samplerate < lowestSampleRate || info.samplerate > highestSampleRate)
        return "Imported audio file has a sample rate outside 8 kHz to 768 kHz";
    if (info.frames <= 0 || info.channels <= 0)
        return "Imported audio file holds no audio";
    if (expectedChannels == 2 && info.channels < 2)
        return "Imported audio file has one channel where two are expected";
    if (info.channels > 64)
        return "Error loading imported audio file";

    // A stream of unknown length declares the largest count; it is read until it ends, within the same bound.
    const bool lengthKnown = info.frames != SF_COUNT_MAX;
    const auto longest = static_cast<sf_count_t> (longestSeconds * info.samplerate);
    if (lengthKnown && info.frames > longest)
        return "Imported audio file is longer than an hour";

    // Read in blocks, so that what is allocated is what the file holds rather than what its header says.
    const auto count = static_cast<std::size_t> (info.channels);
    std::vector<std::vector<float>> read (count);
    std::vector<float> interleaved (static_cast<std::size_t> (framesPerBlock) * count);
    sf_count_t total = 0;

    for (;;)
    {
        const auto got = sf_readf_float (file.get(), interleaved.data(), framesPerBlock);
        if (got <= 0)
            break;

        total += got;
        if (total > longest)
            return "Imported audio file is longer than an hour";

        for (std::size_t c = 0; c < count; ++c)
            for (sf_count_t i = 0; i < got; ++i)
                read[c].push_back (interleaved[static_cast<std::size_t> (i) * count + c]);
    }

    // A file cut short of what its header declares is damaged: refuse it rather than analyse part of it.
    if (total == 0 || (lengthKnown && total != info.frames))
        return "Error loading imported audio file";

    channels = std::move (read);
    sampleRate = info.samplerate;
    return {};
}

std::string writeTestToneFile (const std::string& path, double sampleRate)
{
    const auto data = buildStaticCurveData (StaticCurveSettings::defaults (static_cast<float> (sampleRate)));

    SF_INFO info {};
    info.samplerate = static_cast<int> (sampleRate);
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SndFilePtr file (sf_open (path.c_str(), SFM_WRITE, &info));
    if (file == nullptr)
        return std::string ("Cannot write the test tone: ") + sf_strerror (nullptr);

    std::vector<float> interleaved (data.referenceSignal.size() * 2);
    for (std::size_t i = 0; i < data.referenceSignal.size(); ++i)
        interleaved[2 * i] = interleaved[2 * i + 1] = data.referenceSignal[i];

    const auto frames = static_cast<sf_count_t> (data.referenceSignal.size());
    if (sf_writef_float (file.get(), interleaved.data(), frames) != frames)
        return std::string ("Cannot write the test tone: ") + sf_strerror (file.get());
    return {};
}
} // namespace Sorvik
