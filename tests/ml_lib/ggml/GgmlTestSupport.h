#pragma once

#include "ggml/ggml.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

namespace kestrune::test
{
/** A graph record is large (about 360 KB); tests keep theirs on the heap, zero-filled as a new graph must be. */
inline std::unique_ptr<ggml_cgraph> newGraph()
{
    return std::make_unique<ggml_cgraph>();
}

/** Plans and computes a graph on n threads with a work buffer of the planned size. */
inline void computeGraph (ggml_cgraph* graph, int n_threads)
{
    ggml_cplan plan = ggml_graph_plan (graph, n_threads);
    std::vector<uint8_t> work (plan.work_size);
    plan.work_data = work.empty() ? nullptr : work.data();
    ggml_graph_compute (graph, &plan);
}

/** Builds the forward graph of one tensor and computes it. */
inline void computeTensor (ggml_tensor* result, int n_threads)
{
    auto graph = newGraph();
    ggml_build_forward_expand (graph.get(), result);
    computeGraph (graph.get(), n_threads);
}

/** Seeded values in [-1, 1] into every element of an f32 tensor (padding untouched). */
inline void fillRandom (ggml_tensor* t, uint32_t seed)
{
    std::mt19937 generator (seed);
    std::uniform_real_distribution<float> values (-1.0f, 1.0f);
    for (int64_t i3 = 0; i3 < t->ne[3]; ++i3)
        for (int64_t i2 = 0; i2 < t->ne[2]; ++i2)
            for (int64_t i1 = 0; i1 < t->ne[1]; ++i1)
                for (int64_t i0 = 0; i0 < t->ne[0]; ++i0)
                    ggml_set_f32_nd (t, static_cast<int> (i0), static_cast<int> (i1), static_cast<int> (i2),
                                     static_cast<int> (i3), values (generator));
}

inline double at (const ggml_tensor* t, int64_t i0, int64_t i1 = 0, int64_t i2 = 0, int64_t i3 = 0)
{
    return ggml_get_f32_nd (t, static_cast<int> (i0), static_cast<int> (i1), static_cast<int> (i2),
                            static_cast<int> (i3));
}

/** The regular expression of an assertion report for one condition text. */
inline std::string assertReport (const std::string& condition)
{
    std::string escaped;
    for (char c : condition)
    {
        if (std::string ("\\.[]()*+?{}|^$").find (c) != std::string::npos)
            escaped += '\\';
        escaped += c;
    }
    return "GGML_ASSERT: src/ml_lib/ggml/[a-z-]+\\.cpp:[0-9]+: " + escaped + "\n";
}

/** A context for one test, freed with it. */
class GgmlContextTest : public ::testing::Test
{
protected:
    GgmlContextTest()
    {
        GTEST_FLAG_SET (death_test_style, "threadsafe");
    }

    ~GgmlContextTest() override
    {
        ggml_free (ctx);
    }

    ggml_context* ctx = ggml_init (64u << 20, nullptr, false);
};
} // namespace kestrune::test
