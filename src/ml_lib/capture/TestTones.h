#pragma once

#include <string>
#include <vector>

namespace Sorvik
{
/** The rate of both shipped tones. */
inline constexpr double testToneSampleRate = 48000.0;

/** Silence ahead of the training material, so its onset is found one second in. */
inline constexpr double trainingToneLeadSeconds = 1.0;

/** Silence between the training tone and the reference signal in the test-signal file. */
inline constexpr double testSignalGapSeconds = 5.0;

/** The test-signal file is at least this long, so a recording trimmed by a few seconds still passes the import's
    length check. */
inline constexpr double testSignalMinimumSeconds = 201.0;

/**
    The material a capture's model trains on, at 48 kHz: one second of silence, then deterministic sweeps at several
    levels, noise and multitone bursts stepping from -40 to 0 dBFS, plucked and percussive transients and program-
    like mixtures with gaps, about 155 seconds in all. Every build makes the same samples.
*/
std::vector<float> renderTrainingTone();

/**
    What the user plays through the gear: the training tone, five seconds of silence, the reference signal of the
    default capture settings at 48 kHz, and trailing silence up to testSignalMinimumSeconds.
*/
std::vector<float> renderTestSignal();

/** Where the reference signal starts in renderTestSignal, in samples. */
std::size_t testSignalReferenceOffset (std::size_t trainingToneLength);

/** Writes samples as a 48 kHz stereo 24-bit WAV file, both channels alike. Returns an empty text on success. */
std::string writeStereoToneFile (const std::string& path, const std::vector<float>& samples);
} // namespace Sorvik
