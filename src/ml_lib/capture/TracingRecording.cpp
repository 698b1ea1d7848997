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
    if (info.frames <= 0 || info.channels <= 0)
        return "Imported audio file holds no audio";
    if (expectedChannels == 2 && info.channels < 2)
        return "Imported audio file has one channel where two are expected";

    const auto frames = static_cast<std::size_t> (info.frames);
    const auto count = static_cast<std::size_t> (info.channels);
    std::vector<float> interleaved (frames * count);
    const auto read = sf_readf_float (file.get(), interleaved.data(), info.frames);
    // A file cut short of what its header declares is damaged: refuse it rather than analyse part of it.
    if (read != info.frames)
        return "Error loading imported audio file";

    channels.assign (count, std::vector<float> (frames));
    for (std::size_t i = 0; i < frames; ++i)
        for (std::size_t c = 0; c < count; ++c)
            channels[c][i] = interleaved[i * count + c];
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
