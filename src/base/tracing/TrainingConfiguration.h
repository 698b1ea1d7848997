#pragma once

#include <nlohmann/json.hpp>

#include <cstdint>

namespace Sorvik
{
class TrainingJob;

/** The layer configuration a "predefined_config" name stands for; a name that matches no entry exactly (letter
    case counts, nothing is trimmed) gives "EWA_STANDARD". */
nlohmann::json resolvePredefinedConfig (const std::string& name);

/**
    A training configuration completed for the engine: "architecture" "WaveNet" when it has none, and a "config"
    resolved from "predefined_config" (or "EWA_STANDARD") when it has none. A "config" that is present stays as it
    is. Type errors of present keys propagate.
*/
nlohmann::json completeTrainingConfiguration (const nlohmann::json& document);

/** The segment length a configuration's "samplerate" sets: trunc(rate / 48000 × 8192); the given one without. */
std::uint64_t segmentLengthFor (const nlohmann::json& document, std::uint64_t segmentLength);

/**
    Takes the job's seed ("random_state", a decimal text read as a stream reads it; unreadable text keeps the
    seed), its start epoch ("epochs", else 0) and its stopping criteria ("override_stopping_criteria" member by
    member, else a "predefined_stopping_criteria" name) from a completed configuration.
*/
void applyTrainingSettings (const nlohmann::json& completed, TrainingJob& job);

/**
    The whole preparation of a training: completes the document, sets the job's segment length, builds its engine
    (any previous one is freed) and applies the settings. Type errors of the document propagate.
*/
void prepareTraining (const nlohmann::json& document, TrainingJob& job, bool useGpu);

/** The document a capture trains with: "EWA_STANDARD_NO_GAIN_RED" for a model alone, else "EWA_STANDARD", at
    48000 Hz, always 70 epochs. */
nlohmann::json makeCaptureTrainingConfiguration (bool modelOnly);
} // namespace Sorvik
