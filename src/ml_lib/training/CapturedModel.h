#pragma once

#include "ggml/ggml.h"
#include "training/Conv1dGGML.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <vector>

namespace Sorvik
{
struct TrainingData;

/**
    Appends every element of the tensor, read with ggml_get_f32_nd: index 0 outermost, index 3 innermost, so a
    weight {O, C, K} comes out tap fastest and output channel slowest. A tensor with an empty dimension adds nothing.
*/
void appendTensorValues (std::vector<float>& list, const ggml_tensor* tensor);

/**
    The captured-model document of a network whose parameters sit in host memory: "version" "0.5.0", "architecture"
    "WaveNet", "config" (head null, head_scale, a copy of every layer array's configuration, precomp, the filter sizes
    when the filters exist), every trained value in "weights" in the order the network reads them back, the training
    results, and — when data is given — "samplerate", "ref_file_path" and "proc_file_path". The document is complete
    when returned; the play-time reader (loadWaveNetModel) accepts it.
*/
nlohmann::json buildCapturedModel (const Conv1dGGML& network, std::uint64_t epochs, double validationLoss,
                                   const std::vector<float>& validationLossHistory, const TrainingData* data);
} // namespace Sorvik
