/*
 * Sets up and tears down the state a capture works on, and supplies the audio helpers it needs.
 * The constructor installs a default test-tone loader in mOptions, which loadTestTone() calls and
 * checks on behalf of the spectrum matching. ensureTestSignalFile() creates the tone file on disk
 * when it is absent, and resampleAudioFile() brings signals to a common rate. Destruction has to
 * stop the capture thread before it clears what that thread uses.
 */
#include "TracingManager.h"

#include "capture/TestTones.h"
#include "capture/TracingDataset.h"
#include "extensions/juce/PluginProperties.h"
#include "models/resources/AudioFile.h"
#include "models/resources/ParallelResourceLoader.h"

#include <soxr.h>

#include <algorithm>

namespace Sorvik
{
namespace
{
bool loadArchivedTestTone (DecodedAudio& tone)
{
    const auto resources = ParallelResourceLoader::getInstance();
    const auto& entry = resources->getImpl().getArchiveEntry ("Kestrune", "Captra Tone 3 Stereo.wav");
    // An entry of size zero counts as a missing tone.
    if (entry.getSize() == 0)
        return false;

    AudioFile file;
    if (! file.loadFromMemory (entry.getData(), entry.getSize()).succeeded)
        return false;
    tone.samples = std::move (file.samples);
    tone.sampleRate = file.sampleRate;
    return true;
}
} // namespace

TracingManager::TracingManager (juce_ext::AudioApplication* processor)
    : mProcessor (processor)
{
    mOptions.loadTestTone = loadArchivedTestTone;
}

TracingManager::~TracingManager()
{
    // The flag is set before the wait so that the capture can leave at its next cancel test.
    mCancelRequested = true;
    if (mTracingThread != nullptr)
        mTracingThread->stopThread (30000);
    mResult.reset();
    // The job's destructor still writes to mCancelRequested through its manager pointer, so the
    // job has to go while the manager's members are alive.
    mTracingThread.reset();
    mImportedFilePath = {};
    mDataset.reset();
    mSaturationDescription.clear();
    mMatchingEqDescription.clear();
}

bool TracingManager::loadTestTone (DecodedAudio& tone) const
{
    // Starts from an empty tone so that nothing from an earlier load remains. Success guarantees a
    // non-empty first channel, which matchSpectrum() relies on; a missing loader or an exception
    // counts as failure.
    tone = DecodedAudio();
    try
    {
        return mOptions.loadTestTone != nullptr && mOptions.loadTestTone (tone) && ! tone.samples.empty()
               && ! tone.samples[0].empty();
    }
    catch (const std::exception&)
    {
        return false;
    }
}

std::string TracingManager::ensureTestSignalFile()
{
    const auto file = PluginProperties::getCaptraToneV2File();
    // An existing file is accepted as it is, without a look at its contents. An empty text means
    // success throughout this method.
    if (file.existsAsFile())
        return {};
    if (const auto made = file.getParentDirectory().createDirectory(); made.failed())
        return made.getErrorMessage().toStdString();

    // Written beside the final name and moved into place, so the setup screen never reveals half a file.
    const auto partial = file.getSiblingFile (file.getFileName() + ".partial");
    if (auto written = writeStereoToneFile (partial.getFullPathName().toStdString(), renderTestSignal());
        ! written.empty())
    {
        partial.deleteFile();
        return written;
    }
    if (! partial.moveFileTo (file))
        return "Cannot write the test signal file " + file.getFullPathName().toStdString();
    return {};
}

DecodedAudio resampleAudioFile (const DecodedAudio& source, unsigned int newRate)
{
    if (newRate == source.sampleRate)
        return source;

    const std::size_t n = source.samples.empty() ? 0 : source.samples[0].size();
    const auto ratio = static_cast<float> (static_cast<double> (newRate) / static_cast<double> (source.sampleRate));
    // One sample more than the truncated product: 1000 samples at twice the rate give 2001.
    // Whatever the resampler does not fill stays zero.
    const auto length = static_cast<std::size_t> (static_cast<int> (static_cast<float> (n) * ratio) + 1);

    DecodedAudio result;
    result.sampleRate = newRate;
    result.samples.assign (source.samples.size(), std::vector<float> (length, 0.0f));

    const soxr_io_spec_t io = soxr_io_spec (SOXR_FLOAT32_I, SOXR_FLOAT32_I);
    const soxr_quality_spec_t quality = soxr_quality_spec (SOXR_VHQ, 0);
    for (std::size_t c = 0; c < source.samples.size(); ++c)
    {
        const auto& in = source.samples[c];
        // The first channel sets the length: a longer channel is cut to it and a shorter one ends
        // in zeros.
        const std::size_t count = std::min (in.size(), n);
        std::size_t produced = 0;
        const soxr_error_t error =
            soxr_oneshot (static_cast<double> (source.sampleRate), static_cast<double> (newRate), 1, in.data(), count,
                          nullptr, result.samples[c].data(), length, &produced, &io, &quality, nullptr);
        // During a capture, run() catches this and turns it into the result text.
        if (error != nullptr)
            throw std::runtime_error (std::string ("Resampling failed: ") + error);
    }
    return result;
}
} // namespace Sorvik
