#pragma once

#include <nlohmann/json_fwd.hpp>

/**
    The delay of a captured model relative to its input, in samples at the model's rate, found the way the capture
    workflow finds it: a fresh model from the document plays one cycle of 1000 Hz at -36 dB whose negative half is
    four times smaller than its positive half, through enough 4096-sample calls of `WaveNetModel::process` to cover
    one second (the fades are long over by then); the delay is the index of the output's largest magnitude minus
    the index of the test cycle's own peak (a quarter period). May be negative. Throws what loadWaveNetModel throws.
    Runs off the audio thread: it builds a model and allocates.
*/
double measureWaveNetDelay (const nlohmann::json& document);

/** The document's own "delay_compensation" when it has one (any JSON number, fractional and negative values
    included), else measureWaveNetDelay. At equal host and model rates this is the latency the model adds. */
double waveNetDelayCompensation (const nlohmann::json& document);
