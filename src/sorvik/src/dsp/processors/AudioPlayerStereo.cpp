/*
 * Converts a decoded file into a pair of channel players and plays that pair between two window
 * points. setAudioFile and sampleRateChanged both end in prepareBuffers, which fills the spare
 * pair by plain copy or through soxr, sets its window and publishes it; the rendering calls pick
 * it up through adoptPending. Window points and length are stored apart from the players, so each
 * preparation can apply them afresh. The length starts at 0 and growth in setLengthMs is silent,
 * so file samples are heard only once prepareBuffers has run with a length set.
 */
#include "AudioPlayerStereo.h"

#include <soxr.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

namespace Sorvik
{
namespace
{
/** How many samples of a channel exist up to fileLength; a short channel counts as silent after its end. */
int availableSamples (const std::vector<float>& channel, int fileLength) noexcept
{
    return std::min (fileLength, static_cast<int> (channel.size()));
}

/**
    Writes the first outLength samples of input (inLength samples, then silence for as long as it takes)
    converted from fromRate to toRate. At soxr's very-high quality the filter is linear-phase and soxr drops its
    group delay itself, so output sample j already sits at input time j x fromRate / toRate: sample 0 maps to
    sample 0 and nothing is left to trim. Anything soxr does not deliver stays silent.
*/
template <typename T>
void resample (const float* input, int inLength, double fromRate, double toRate, T* output, int outLength)
{
    static_assert (std::is_same_v<T, double> || std::is_same_v<T, float>);
    constexpr auto outputType = std::is_same_v<T, double> ? SOXR_FLOAT64_I : SOXR_FLOAT32_I;

    const auto io = soxr_io_spec (SOXR_FLOAT32_I, outputType);
    const auto quality = soxr_quality_spec (SOXR_VHQ, 0);
    const auto runtime = soxr_runtime_spec (1);
    soxr_error_t error = nullptr;
    soxr_t resampler = soxr_create (fromRate, toRate, 1, &error, &io, &quality, &runtime);

    std::size_t written = 0;
    const auto wanted = static_cast<std::size_t> (std::max (outLength, 0));

    if (error == nullptr)
    {
        static constexpr float silence[1024] = {};
        std::size_t consumed = 0;
        const auto available = static_cast<std::size_t> (std::max (inLength, 0));

        while (written < wanted)
        {
            // Once the input runs out, the same zeros are offered again and again to push out the
            // tail the filter still holds; consumed then stays put, as silence is not part of the
            // input.
            const bool fromInput = consumed < available;
            const float* block = fromInput ? input + consumed : silence;
            const std::size_t blockLength = fromInput ? available - consumed : std::size (silence);
            std::size_t used = 0, produced = 0;

            error = soxr_process (resampler, block, blockLength, &used, output + written, wanted - written, &produced);

            // A call that neither takes nor delivers samples would repeat forever, so it ends the
            // loop just as an error does.
            if (error != nullptr || (used == 0 && produced == 0))
                break;

            if (fromInput)
                consumed += used;

            written += produced;
        }
    }

    soxr_delete (resampler);
    // If soxr_create failed, written is still 0 and the whole output becomes silence.
    std::fill (output + written, output + wanted, T (0));
}
} // namespace

// An empty DecodedFile is there from the start, so prepareBuffers can read file without a null
// test. The 48000 matches the initial startRate, endRate and lengthRate.
template <typename T>
AudioPlayerStereo<T>::AudioPlayerStereo()
    : AudioComponent (48000.0f)
    , file (std::make_unique<DecodedFile>())
{
}

template <typename T>
AudioPlayerStereo<T>::~AudioPlayerStereo() = default;

//==============================================================================
template <typename T>
void AudioPlayerStereo<T>::setAudioFile (std::unique_ptr<DecodedFile> newFile)
{
    // The players hold their own converted copies, so the previous file can be released here while
    // its sound is still playing.
    file = newFile != nullptr ? std::move (newFile) : std::make_unique<DecodedFile>();
    prepareBuffers();
}

template <typename T>
void AudioPlayerStereo<T>::prepareBuffers()
{
    if (file->samples.empty() || file->samples[0].empty())
        return;

    const float rate = getSampleRate();
    const auto fileRate = file->sampleRate;

    // A rate of 0 on either side has no meaningful conversion; treat the file as not there yet.
    if (fileRate == 0 || ! (rate > 0.0f))
        return;

    const int fileLength = static_cast<int> (file->samples[0].size());
    const auto* left = &file->samples[0];
    const auto* right = file->samples.size() >= 2 ? &file->samples[1] : nullptr;

    auto& pair = players.getSpare();
    pair.left.setLength (lengthSamples);
    pair.right.setLength (lengthSamples);

    // The running rate is cut to whole hertz for the comparison, so 44100.5 counts as 44100 and
    // the samples are copied unconverted.
    if (fileRate == static_cast<std::uint32_t> (static_cast<int> (rate)))
    {
        fillChannel (pair.left, left, fileLength);
        fillChannel (pair.right, right, fileLength);
    }
    else
    {
        // M + 1 samples, then cut or padded to the set length: only what survives the cut is converted.
        const int converted =
            static_cast<int> (static_cast<float> (fileLength) * (rate / static_cast<float> (fileRate)));
        // 1000 samples at 48000 played at 96000 give converted 2000 and kept 2001; with
        // lengthSamples at 1500, kept is 1500.
        const int kept = std::min (converted + 1, lengthSamples);

        for (auto [player, channel] : { std::pair { &pair.left, left }, std::pair { &pair.right, right } })
        {
            T* destination = player->getData();
            // A missing right channel gives 0 here, which skips resample, where channel would be
            // dereferenced, and leaves the fill to silence the whole buffer.
            const int convertedHere = channel != nullptr ? std::max (kept, 0) : 0;

            if (convertedHere > 0)
                resample (channel->data(), availableSamples (*channel, fileLength), static_cast<double> (fileRate),
                          static_cast<double> (rate), destination, convertedHere);

            std::fill (destination + convertedHere, destination + lengthSamples, T (0));
        }
    }

    const int requestedStart = startSamples.load (std::memory_order_relaxed);
    // A start outside the buffer falls back to 0, while an end outside it is pulled in: with 1000
    // samples, a stored start of 1200 and end of 5000 give 0 and 999. The stored values stay as
    // they are.
    const int start = requestedStart > 0 && requestedStart < lengthSamples ? requestedStart : 0;
    int end = std::max (endSamples.load (std::memory_order_relaxed), start);
    end = std::min (end, lengthSamples > 0 ? lengthSamples - 1 : 0);

    for (auto* player : { &pair.left, &pair.right })
    {
        player->setStart (start);
        player->setEnd (end);
        player->setLooping (looping);
        // Comes last because setPosition normalises the window just set. When the pair is taken up
        // by adoptPending, the old playback index replaces this position.
        player->setPosition (start);
    }

    players.publish();

    // What comes back is a pair the audio side retired or never took up; its buffers are released here, on this
    // side, and the next preparation allocates afresh.
    auto& retired = players.getSpare();
    retired.left.setLength (0);
    retired.right.setLength (0);
}

template <typename T>
void AudioPlayerStereo<T>::fillChannel (SamplePlayer<T>& player, const std::vector<float>* channel,
                                        int fileLength) const
{
    T* destination = player.getData();
    // Bounded by the channel, by fileLength, which comes from the left channel, and by the buffer;
    // a null channel copies nothing.
    const int copied = channel != nullptr ? std::min (availableSamples (*channel, fileLength), lengthSamples) : 0;

    for (int i = 0; i < copied; ++i)
        destination[i] = static_cast<T> ((*channel)[static_cast<std::size_t> (i)]);

    std::fill (destination + copied, destination + lengthSamples, T (0));
}

//==============================================================================
template <typename T>
void AudioPlayerStereo<T>::setLengthMs (float ms)
{
    // A pair still waiting for the audio side is taken up first, so the new length applies to what will play; its
    // own start position stands, as nothing has played from it yet.
    players.update();
    auto& pair = players.getCurrent();

    const int newLength = static_cast<int> (std::ceil (getSampleRate() * ms / 1000.0f));
    const int start = startSamples.load (std::memory_order_relaxed);
    const int end = endSamples.load (std::memory_order_relaxed);

    for (auto* player : { &pair.left, &pair.right })
    {
        player->setLength (newLength);
        player->setPosition (player->getPosition());
    }

    for (auto* player : { &pair.left, &pair.right })
    {
        player->setStart (start);
        player->setEnd (std::max (player->getEnd(), start));
        player->setPosition (player->getPosition());
    }

    // The stored end is tried again after each resize, so shrinking does not lose it. With a
    // stored end of 900, cutting 1000 samples to 500 gives the player an end of 499, and growing
    // back to 1000 gives 900 again.
    for (auto* player : { &pair.left, &pair.right })
    {
        player->setEnd (std::max (end, player->getStart()));
        player->setPosition (player->getPosition());
    }

    lengthSamples = static_cast<int> (std::ceil (ms * lengthRate / 1000.0f));
}

template <typename T>
void AudioPlayerStereo<T>::setStartFraction (float f)
{
    auto& pair = players.getCurrent();
    const auto length = static_cast<float> (pair.left.getLength());
    // The buffer length becomes milliseconds at the running rate, then samples at startRate: 48000
    // samples with both rates at 48000 and f at 0.25 give 1000 ms, 250 ms and a start of 12000.
    const int start = static_cast<int> (std::ceil (length * 1000.0f / getSampleRate() * f * startRate / 1000.0f));
    startSamples.store (start, std::memory_order_relaxed);

    for (auto* player : { &pair.left, &pair.right })
    {
        player->setStart (start);

        if (player->getEnd() < start)
            player->setEnd (start);

        player->setPosition (player->getPosition());
    }
}

template <typename T>
void AudioPlayerStereo<T>::setEndFraction (float f)
{
    auto& pair = players.getCurrent();
    const auto length = static_cast<float> (pair.left.getLength());
    // A fraction of 1 yields one past the last index, 48000 for 48000 samples at equal rates;
    // setPosition then brings the player's end to 47999.
    const int end = static_cast<int> (std::ceil (length * 1000.0f / getSampleRate() * f * endRate / 1000.0f));
    endSamples.store (end, std::memory_order_relaxed);

    for (auto* player : { &pair.left, &pair.right })
    {
        player->setEnd (std::max (end, player->getStart()));
        player->setPosition (player->getPosition());
    }
}

//==============================================================================
template <typename T>
void AudioPlayerStereo<T>::process (T* left, T* right, int n) noexcept
{
    adoptPending();
    auto& pair = players.getCurrent();
    pair.left.render (left, n);
    pair.right.render (right, n);
}

template <typename T>
void AudioPlayerStereo<T>::processLeft (T* destination, int n) noexcept
{
    adoptPending();
    auto& pair = players.getCurrent();
    pair.left.render (destination, n);
    pair.right.advance (n);
}

template <typename T>
void AudioPlayerStereo<T>::skip (int n) noexcept
{
    adoptPending();
    auto& pair = players.getCurrent();
    pair.left.advance (n);
    pair.right.advance (n);
}

template <typename T>
void AudioPlayerStereo<T>::adoptPending() noexcept
{
    // The indices are copied out before update, because a different pair may be current after it.
    const auto& before = players.getCurrent();
    const int leftPosition = before.left.getPosition();
    const int rightPosition = before.right.getPosition();

    if (players.update())
    {
        auto& pair = players.getCurrent();
        // setPosition fits the carried index into the new window: index 900 with a new end of 499
        // becomes 500, and a looped player then goes on from its start.
        pair.left.setPosition (leftPosition);
        pair.right.setPosition (rightPosition);
    }
}

//==============================================================================
template <typename T>
void AudioPlayerStereo<T>::sampleRateChanged (float newSampleRate)
{
    const auto carried = [newSampleRate] (int count, float countRate)
    { return static_cast<int> (std::ceil (count * 1000.0 / countRate * newSampleRate / 1000.0)); };

    startSamples.store (carried (startSamples.load (std::memory_order_relaxed), startRate), std::memory_order_relaxed);
    endSamples.store (carried (endSamples.load (std::memory_order_relaxed), endRate), std::memory_order_relaxed);
    lengthSamples = carried (lengthSamples, lengthRate);
    // Must follow the three conversions above, which still need the old rates.
    startRate = endRate = lengthRate = newSampleRate;

    prepareBuffers();
}

template <typename T>
void AudioPlayerStereo<T>::resetState()
{
    // A pair still waiting is left alone; adopting it later carries these positions over, fitted
    // to its own window.
    auto& pair = players.getCurrent();

    for (auto* player : { &pair.left, &pair.right })
        player->setPosition (player->getStart());
}

template class AudioPlayerStereo<double>;
} // namespace Sorvik
