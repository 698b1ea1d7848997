#pragma once

#include "ggml/ggml-alloc.h"
#include "ggml/ggml-backend.h"
#include "training/Conv1dGGML.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <memory>

namespace Sorvik
{
/**
    The training engine of one capture. The constructor does all the set-up: back end chosen, network built with its
    start values, input and target, the loss (scaled mean squared error), the forward graph and the backward graph
    with one Adam step per trained tensor, the three buffers measured and then allocated once, optimizer state
    loaded, buffers registered with the computing back end. Afterwards the engine is a set of fields that the
    training loop drives: write mInput and mTarget, upload them, compute mGraphBackward on mBackend, download and
    read mLoss. A step allocates nothing.

    The graphs are held by value (several hundred kilobytes each): create the engine on the heap.
*/
class TrainingWrapper
{
public:
    /**
        document: the training configuration document; T: output samples per sequence; B: sequences per step;
        useGpu: compute on a GPU back end when one opens (else, and when none opens, on the CPU back end).
        Throws nlohmann-json type errors for malformed fields; broken shapes end in the engine's assertions.
    */
    TrainingWrapper (const nlohmann::json& document, int64_t T, int64_t B, bool useGpu);
    ~TrainingWrapper();

    TrainingWrapper (const TrainingWrapper&) = delete;
    TrainingWrapper& operator= (const TrainingWrapper&) = delete;

    ggml_backend* mCpuBackend = nullptr;
    ggml_backend* mGpuBackend = nullptr;
    ggml_backend* mBackend = nullptr;
    ggml_context* mCtx = nullptr;
    ggml_tensor* mInput = nullptr;
    ggml_tensor* mTarget = nullptr;
    ggml_tensor* mLoss = nullptr;
    ggml_cgraph mGraphForward;
    ggml_cgraph mGraphBackward;
    ggml_allocr* mAllocFixed = nullptr;
    ggml_allocr* mAllocNet = nullptr;
    ggml_allocr* mAllocGraph = nullptr;
    ggml_backend_buffer* mBuffFixed = nullptr;
    ggml_backend_buffer* mBuffNet = nullptr;
    ggml_backend_buffer* mBuffGraph = nullptr;
    float mGradientScale = 1.0f;
    std::unique_ptr<Conv1dGGML> mModel;

    /** The context's size: tensor records of both builds, no element storage. */
    static constexpr size_t contextSize = 4 * 1024 * 1024;

private:
    void build (const nlohmann::json& document, int64_t T, int64_t B, bool useGpu);
    void release();
};
} // namespace Sorvik
