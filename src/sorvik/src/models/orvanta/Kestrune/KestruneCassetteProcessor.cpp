#include "KestruneCassetteProcessor.h"

#include "KestruneModuleHelpers.h"

#include <chrono>
#include <cmath>
#include <iostream>

namespace Sorvik
{
namespace
{
constexpr float constructionRate = 96000.0f;
} // namespace

KestruneCassetteProcessor::KestruneCassetteProcessor()
    : ProgrammableSpecializedAudioProcessor<double> (constructionRate, "Cassette Processor", numParameters)
{
    // Reported because decoding the hiss on first use is the slowest step of building the chain.
    const auto started = std::chrono::steady_clock::now();

    addParameter (0, "Status", Range {}, 1.0f);
    addParameter (1, "Drive", Range {}, 0.0f);
    addParameter (2, "Tension", Range {}, 0.0f);
    addParameter (3, "Wow", Range {}, 0.0f);
    addParameter (4, "Flutter", Range {}, 0.0f);
    addParameter (5, "Warble Status", Range {}, 0.0f);
    addParameter (6, "Age", Range {}, 0.0f);
    addParameter (7, "Hiss", Range {}, 0.0f);

    hissLoader = TapeHiss::WAVFileLoader::getShared();
    hissBuffer.store (&hissLoader->getResampled (static_cast<int> (std::lround (constructionRate))),
                      std::memory_order_release);

    notifyAll();

    const auto elapsed = std::chrono::steady_clock::now() - started;
    const auto milliseconds = std::chrono::duration_cast<std::chrono::nanoseconds> (elapsed).count() / 1000000;
    std::cout << "KestruneCassetteProcessor(constructor) took: " << milliseconds << "ms" << std::endl;
}

KestruneCassetteProcessor::~KestruneCassetteProcessor() = default;

void KestruneCassetteProcessor::parameterChanged (int index, float normalisedValue)
{
    if (index == 0)
        applyModuleStatus (*this, normalisedValue);
}

void KestruneCassetteProcessor::sampleRateChanged (float newSampleRate)
{
    hissBuffer.store (&hissLoader->getResampled (static_cast<int> (std::lround (newSampleRate))),
                      std::memory_order_release);
}

void KestruneCassetteProcessor::maximumBlockSizeChanged (int)
{
}

void KestruneCassetteProcessor::resetState()
{
}

// The tape stages and the hiss come with the cassette's own work; until then the module passes its input
// through.
void KestruneCassetteProcessor::processMono (const double* in, double* out, int numSamples)
{
    passThrough (in, out, numSamples);
}

void KestruneCassetteProcessor::processStereo (const double* inL, const double* inR, double* outL, double* outR,
                                               int numSamples)
{
    passThrough (inL, outL, numSamples);
    passThrough (inR, outR, numSamples);
}
} // namespace Sorvik
