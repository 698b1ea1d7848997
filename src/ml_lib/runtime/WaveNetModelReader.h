#pragma once

#include "runtime/WaveNetModel.h"

#include <nlohmann/json_fwd.hpp>

#include <memory>

/**
    Turns a parsed captured-model document into a ready model, or throws: std::runtime_error with the reader's and
    the build's texts ("Model config is an unsupported version", "Unrecognized architecture", "Current
    implementation does not support gated layers", "Current implementation only supports Tanh activation",
    "Parameter weights mismatch", ...), or the JSON library's type error for a member of the wrong type (a missing
    member reads as null). Reads "version", "architecture", "config", "weights" and "samplerate" and ignores every
    other member. Keeps no state; returns no partial model.
*/
std::unique_ptr<WaveNetModel> loadWaveNetModel (const nlohmann::json& document);
