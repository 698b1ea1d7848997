/*
 * Checks the kept model documents from both sides: each must equal what the builder generates now,
 * and the model loaded from it must play like the naive reference network. Both checks take
 * configuration, seed and rate from one table, so the table and the kept documents have to change
 * together. The disabled writer puts the generated documents back on disk.
 */
#include "runtime/WaveNetModelReader.h"

#include "ModelDocuments.h"
#include "NaiveWaveNet.h"
#include "RuntimeModels.h"

#include <nlohmann/json.hpp>

#include <gtest/gtest.h>

#include <fstream>
#include <string>

namespace
{
using namespace kestrune::test;
using json = nlohmann::json;

// The kept documents and how they were made. DISABLED_WriteFixtures writes them again:
//   ml_runtime_tests --gtest_also_run_disabled_tests --gtest_filter=*WriteFixtures*
struct Fixture
{
    const char* file;
    ModelConfig config;
    unsigned seed;
    double sampleRate;
    const char* version;
};

const Fixture fixtures[] = {
    { "tiny.json", tinyConfig(), 21, 48000.0, "0.5.1" },
    { "conditioned_filters.json", conditionedConfig (true), 22, 44100.0, "0.5.0" },
};

json generated (const Fixture& f)
{
    return makeDocument (f.config, seededWeights (f.config, f.seed), f.sampleRate, f.version);
}

std::string pathOf (const Fixture& f)
{
    return std::string (KESTRUNE_ML_FIXTURES_DIR) + "/" + f.file;
}

TEST (WaveNetFixtures, KeptDocumentsAreWhatTheBuilderMakes)
{
    for (const auto& f : fixtures)
    {
        std::ifstream stream (pathOf (f));
        ASSERT_TRUE (stream.good()) << f.file;
        // Parsed values are compared, not text, so spacing and key order do not count, while a
        // single changed weight does.
        EXPECT_EQ (json::parse (stream), generated (f)) << f.file;
    }
}

TEST (WaveNetFixtures, KeptDocumentsPlayAsTheNaiveNetwork)
{
    for (const auto& f : fixtures)
    {
        SCOPED_TRACE (f.file);
        std::ifstream stream (pathOf (f));
        const auto model = loadWaveNetModel (json::parse (stream));
        EXPECT_EQ (model->getSampleRate(), float (f.sampleRate));

        // 20000 samples are four blocks of 4096 and a rest of 3616, so a short last block is
        // covered. The constant 0.8 below keeps the condition away from zero, since precomp
        // divides by it.
        const auto input = makeSignal (20000, f.sampleRate, 3);
        std::vector<float> condition (input.size(), 0.8f);
        const auto output = runInBlocks (*model, input, &condition, 4096);
        const auto expected =
            NaiveWaveNet (f.config, asStored (seededWeights (f.config, f.seed))).run (input, &condition, f.sampleRate);

        for (std::size_t j = 0; j < output.size(); ++j)
            ASSERT_NEAR (output[j], expected[j], 2e-4) << j;
    }
}

TEST (WaveNetFixtures, DISABLED_WriteFixtures)
{
    for (const auto& f : fixtures)
    {
        std::ofstream stream (pathOf (f));
        stream << generated (f).dump() << "\n";
    }
}
} // namespace
