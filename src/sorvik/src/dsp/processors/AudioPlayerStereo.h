#pragma once

#include "SamplePlayer.h"
#include "core/application/AudioComponent.h"
#include "dsp/buffers/ConcurrentObject.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Sorvik
{
/**
    Plays a decoded audio file as a stereo signal, once or looped, between a start and an end point.

    Two sides, two threads. Preparation (setAudioFile, setLengthMs, sample-rate changes) runs off the audio
    thread, serialised by the owner: it converts the file to the running rate, cuts it to the set length and
    publishes the new pair of channel players. The audio thread (process, processLeft, skip, reset) adopts the
    newest published pair at the start of its next call, carrying its playback index over, and renders.

    The hand-over is a ConcurrentObject of channel pairs: both channels change together, a second preparation
    never rewrites a pair the audio thread may be adopting, and the audio thread never frees: what it retires
    goes back to the preparing side, which releases it at its next publication.

    setLengthMs, setStartFraction and setEndFraction work on the playing pair itself, so the owner calls them
    only where no rendering runs at the same time; setLengthMs allocates and stays off the audio thread.
*/
template <typename T>
class AudioPlayerStereo : public AudioComponent
{
public:
    /** A decoded file: one vector of samples per channel, and the file's sample rate. */
    struct DecodedFile
    {
        std::vector<std::vector<float>> samples { std::vector<float>() };
        std::uint32_t sampleRate = 44100;
    };

    AudioPlayerStereo();
    ~AudioPlayerStereo() override;

    //==============================================================================
    // Preparing side.

    /** Replaces the file (a null file counts as an empty one) and prepares buffers from it. */
    void setAudioFile (std::unique_ptr<DecodedFile> newFile);

    /** Builds both channels from the file at the running rate and publishes them. A mono file plays on the left
        channel, with silence on the right. Nothing happens while the file is empty. */
    void prepareBuffers();

    /** Sets the buffer length: resizes the playing pair now (zero-filling growth) and sizes later preparations. */
    void setLengthMs (float ms);

    /** Moves the start of the playback window to fraction f of the buffer. */
    void setStartFraction (float f);

    /** Moves the (inclusive) end of the playback window to fraction f of the buffer. */
    void setEndFraction (float f);

    //==============================================================================
    // Audio side: no locks, no allocation, no freeing.

    void process (T* left, T* right, int n) noexcept;

    /** Renders the left channel only; the right one moves on by the same amount, so the two stay in step. */
    void processLeft (T* destination, int n) noexcept;

    void skip (int n) noexcept;

    /** The pair the audio side plays; read it only where no rendering runs at the same time. */
    const SamplePlayer<T>& getActiveLeft() const noexcept
    {
        return players.getCurrent().left;
    }
    const SamplePlayer<T>& getActiveRight() const noexcept
    {
        return players.getCurrent().right;
    }

    //==============================================================================
    int getStartSamples() const noexcept
    {
        return startSamples.load (std::memory_order_relaxed);
    }
    int getEndSamples() const noexcept
    {
        return endSamples.load (std::memory_order_relaxed);
    }
    int getLengthSamples() const noexcept
    {
        return lengthSamples;
    }
    bool isLooping() const noexcept
    {
        return looping;
    }

protected:
    void sampleRateChanged (float newSampleRate) override;
    void resetState() override;

private:
    struct ChannelPlayers
    {
        ChannelPlayers()
        {
            left.setLooping (true);
            right.setLooping (true);
        }

        SamplePlayer<T> left;
        SamplePlayer<T> right;
    };

    void adoptPending() noexcept;
    void fillChannel (SamplePlayer<T>& player, const std::vector<float>* channel, int fileLength) const;

    std::unique_ptr<DecodedFile> file;
    ConcurrentObject<ChannelPlayers> players;

    // Window points in samples at the rate they were set at, so a rate change can carry them over. The start and
    // end points may be set by the owner's audio-thread parameter handling while a preparation reads them.
    std::atomic<int> startSamples { 0 };
    float startRate = 48000.0f;
    std::atomic<int> endSamples { 0 };
    float endRate = 48000.0f;
    int lengthSamples = 0;
    float lengthRate = 48000.0f;
    bool looping = true;
};
} // namespace Sorvik
