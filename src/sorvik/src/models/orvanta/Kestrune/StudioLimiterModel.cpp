#include "StudioLimiterModel.h"

#include "KestruneModuleHelpers.h"

#include <algorithm>
#include <cmath>

namespace Sorvik
{
namespace
{
// Every line of the limiter starts at this rate, whatever the processor's; the owner's first setSampleRate
// brings them to the running rate.
constexpr float lineConstructionRate = 44100.0f;
constexpr int lineCapacity = 88200;

int latencyAt (float rate)
{
    // Nearest whole sample, halves to the even neighbour: 220.5 at 44100 Hz gives 220.
    return static_cast<int> (std::nearbyint (StudioLimiterModel::lookAheadMs * static_cast<double> (rate) / 1000.0));
}
} // namespace

StudioLimiterModel::StudioLimiterModel (float maximumSampleRate)
    : KestruneLimiterModel (maximumSampleRate, "Studio Limiter", numParameters)
    , latencyLines { DelayLine<double> (lineConstructionRate, lineCapacity, latencyAt (lineConstructionRate)),
                     DelayLine<double> (lineConstructionRate, lineCapacity, latencyAt (lineConstructionRate)) }
{
    addParameter (0, "Status", Range {}, 1.0f);
    addParameter (1, "Threshold", Range { -30.0f, 0.0f }, 1.0f);
    addParameter (2, "Release", Range { 50.0f, 500.0f }, 1.0f);
    addParameter (3, "Look Ahead", Range { 1.2f, 4.9f }, 0.0f);
    addParameter (4, "Ceiling", Range { -30.0f, 0.0f }, 1.0f);
    addParameter (5, "Stereo Link", Range {}, 0.0f);

    notifyAll();
}

StudioLimiterModel::~StudioLimiterModel() = default;

double StudioLimiterModel::getGainLeft()
{
    return 1.0;
}

double StudioLimiterModel::getGainRight()
{
    return 1.0;
}

double StudioLimiterModel::getOutputLevelLeft()
{
    return 0.0;
}

double StudioLimiterModel::getOutputLevelRight()
{
    return 0.0;
}

double* StudioLimiterModel::getGainBufferLeft()
{
    return gainBuffers.getBuffer (0);
}

double* StudioLimiterModel::getGainBufferRight()
{
    return gainBuffers.getBuffer (1);
}

float StudioLimiterModel::getProcessingLatency()
{
    return static_cast<float> (latencyLines[0].getDelay());
}

float StudioLimiterModel::getBypassLatency()
{
    return static_cast<float> (latencyLines[0].getDelay());
}

void StudioLimiterModel::parameterChanged (int index, float normalisedValue)
{
    // The limiter's own switch goes through the secondary mode, so the chain's primary mode stays its own.
    if (index == 0)
    {
        const auto mode = normalisedValue >= 0.5f ? ProcessingMode::Process : ProcessingMode::Bypass;

        if (mode != getSecondaryMode())
            setSecondaryMode (mode);
    }
}

void StudioLimiterModel::sampleRateChanged (float newSampleRate)
{
    for (auto& line : latencyLines)
    {
        line.setSampleRate (newSampleRate);
        line.setDelay (latencyAt (newSampleRate));
    }
}

void StudioLimiterModel::maximumBlockSizeChanged (int newMaximumBlockSize)
{
    gainBuffers.allocate (newMaximumBlockSize);
}

void StudioLimiterModel::resetState()
{
    for (auto& line : latencyLines)
        line.reset();
}

void StudioLimiterModel::delayThroughLatency (const double* in, double* out, DelayLine<double>& line,
                                              int numSamples) noexcept
{
    for (int i = 0; i < numSamples; ++i)
        out[i] = line.tick (in[i]);
}

void StudioLimiterModel::fillGainBuffers (int numSamples) noexcept
{
    const auto count = std::min (numSamples, gainBuffers.getCapacity());

    if (count > 0)
    {
        std::fill (gainBuffers.getBuffer (0), gainBuffers.getBuffer (0) + count, 1.0);
        std::fill (gainBuffers.getBuffer (1), gainBuffers.getBuffer (1) + count, 1.0);
    }
}

// The gain computer comes with the limiter's own work. Until then processing is the bypass road: the signal is
// delayed by the full latency and left unchanged, so the latency the chain compensates is the one it gets.
void StudioLimiterModel::processMono (const double* in, double* out, int numSamples)
{
    bypassMono (in, out, numSamples);
}

void StudioLimiterModel::processStereo (const double* inL, const double* inR, double* outL, double* outR,
                                        int numSamples)
{
    bypassStereo (inL, inR, outL, outR, numSamples);
}

void StudioLimiterModel::bypassMono (const double* in, double* out, int numSamples)
{
    fillGainBuffers (numSamples);
    delayThroughLatency (in, out, latencyLines[0], numSamples);
}

void StudioLimiterModel::bypassStereo (const double* inL, const double* inR, double* outL, double* outR, int numSamples)
{
    fillGainBuffers (numSamples);
    delayThroughLatency (inL, outL, latencyLines[0], numSamples);
    delayThroughLatency (inR, outR, latencyLines[1], numSamples);
}
} // namespace Sorvik
