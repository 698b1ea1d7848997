// Opening and indexing the generated "Reverb.rsc" beside a plain enumeration of its zip with JUCE, and
// decoding one impulse response (libsndfile through ResourceIndex::readWav) beside JUCE's WAV reader on
// the same entry. readWav holds the whole entry and then the whole decoded file, about 1 MB freshly
// allocated per call; in a tight loop glibc hands that back to the kernel and faults it in again every
// time, which dominates on machines with costly page faults (compare a run with MALLOC_TRIM_THRESHOLD_
// and MALLOC_MMAP_THRESHOLD_ set high).

#include "models/resources/ResourceIndex.h"

#include <benchmark/benchmark.h>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
const juce::File reverbArchive = juce::File (KESTRUNE_RESOURCE_ARCHIVES_DIR).getChildFile ("Reverb.rsc");
const std::string mediumChamber = "Heaven/Chamber 1/Medium.wav";

void openAndIndex (benchmark::State& state)
{
    for (auto _ : state)
    {
        const Sorvik::ResourceIndex index (reverbArchive);
        benchmark::DoNotOptimize (index.entriesByPath.size());
    }
}

void openAndEnumerateWithJuce (benchmark::State& state)
{
    for (auto _ : state)
    {
        juce::ZipFile zip (reverbArchive);
        std::size_t nameBytes = 0;

        for (int i = 0; i < zip.getNumEntries(); ++i)
            nameBytes += zip.getEntry (i)->filename.getNumBytesAsUTF8();

        benchmark::DoNotOptimize (nameBytes);
    }
}

void readWav (benchmark::State& state)
{
    const Sorvik::ResourceIndex index (reverbArchive);

    for (auto _ : state)
        benchmark::DoNotOptimize (index.readWav (mediumChamber));
}

void readWavWithJuce (benchmark::State& state)
{
    juce::ZipFile zip (reverbArchive);
    const auto entryIndex = zip.getIndexOfFileName (mediumChamber);
    juce::WavAudioFormat wav;

    for (auto _ : state)
    {
        const std::unique_ptr<juce::AudioFormatReader> reader (
            wav.createReaderFor (zip.createStreamForEntry (entryIndex), true));
        juce::AudioBuffer<float> audio ((int) reader->numChannels, (int) reader->lengthInSamples);
        reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
        benchmark::DoNotOptimize (audio.getReadPointer (0));
    }
}
} // namespace

BENCHMARK (openAndIndex)->Unit (benchmark::kMicrosecond);
BENCHMARK (openAndEnumerateWithJuce)->Unit (benchmark::kMicrosecond);
BENCHMARK (readWav)->Unit (benchmark::kMillisecond);
BENCHMARK (readWavWithJuce)->Unit (benchmark::kMillisecond);
