/*
 * Checks how a training document in JSON becomes the settings and the engine of a TrainingJob. A
 * document is first completed, which fills in the architecture and the network config. The
 * completed document then yields the segment length, and its seed, start epoch and stopping
 * criteria are written into a job. The table of rows is a compact second description of the
 * predefined networks, expanded here to full JSON and compared with what the resolver returns. The
 * final test runs the whole path at once through prepareTraining with a very small network.
 */
#include "tracing/TrainingConfiguration.h"
#include "tracing/PredefinedConfigs.h"
#include "training/TrainingJob.h"

#include <gtest/gtest.h>

using namespace Sorvik;
using nlohmann::json;

namespace
{
// One predefined network in short form. The remaining layer values are derived from these: the
// input count is also the condition size, and half the channel count is both the first layer's
// head size and the second layer's channel count.
struct Row
{
    const char* name;
    int inputs, channels, kernel;
    std::size_t dilations1, dilations2;
    // Merged into the top level of the expected config, beside the layers and not inside them.
    json extras;
};

// The order matters: each row is compared with the predefined name at the same index, so a new
// network has to be inserted at the same place in both lists.
const Row rows[] = {
    { "EWA_FEATHER", 2, 8, 3, 7, 13, json::object() },
    { "EWA_FEATHER_NO_GAIN_RED", 1, 8, 3, 7, 13, json::object() },
    { "EWA_LIGHT", 2, 12, 3, 7, 13, json::object() },
    { "EWA_LIGHT_WITH_PRECOMP", 2, 12, 3, 7, 13, { { "precomp", true } } },
    { "EWA_STANDARD", 2, 16, 3, 10, 10, json::object() },
    { "EWA_STANDARD_NO_GAIN_RED", 1, 16, 3, 10, 10, json::object() },
    { "EWA_STANDARD_WITH_IR", 2, 16, 3, 10, 10, { { "post_ir_size", 128 } } },
    { "EWA_STANDARD_WITH_LONG_IR", 2, 16, 3, 10, 10, { { "post_ir_size", 1024 } } },
    { "EWA_LONG", 2, 16, 3, 11, 11, json::object() },
    { "EWA_HEAVY", 2, 24, 3, 10, 10, json::object() },
    { "EWA_LONGANDHEAVY", 2, 24, 3, 11, 11, json::object() },
    { "EWA_DEEP", 2, 16, 6, 10, 10, json::object() },
    { "EWA_STANDARD_WITH_PRE_IR", 2, 16, 3, 10, 10, { { "pre_ir_size", 128 } } },
    { "EWA_STANDARD_WITH_PRE_AND_POST_IR", 2, 16, 3, 10, 10, { { "post_ir_size", 128 }, { "pre_ir_size", 128 } } },
};

json dilations (std::size_t count)
{
    json d = json::array();
    // Thirteen is the one count that does not start at 1. It continues a first layer of seven, 1
    // to 64, so that both layers together run twice through 1 to 512. Other counts are plain
    // powers of two: ten ends at 512, eleven at 1024.
    if (count == 13)
        return { 128, 256, 512, 1, 2, 4, 8, 16, 32, 64, 128, 256, 512 };
    for (std::size_t i = 0; i < count; ++i)
        d.push_back (1 << i);
    return d;
}

/** The job's criteria and seed as a tuple, to compare whole. */
auto settingsOf (const TrainingJob& job)
{
    // The expected tuples in the tests below follow this order: start epoch, minimum epochs,
    // maximum epochs, minimum validation loss.
    return std::tuple (job.epochs, job.minimumEpochs, job.maximumEpochs, job.minimumValidationLoss);
}
} // namespace

TEST (TrainingConfiguration, EveryIdentifierResolvesToItsLayers)
{
    // This has to stop the test on a mismatch, since the loop indexes both lists with the same
    // counter.
    ASSERT_EQ (predefinedConfigNames.size(), std::size (rows));
    for (std::size_t i = 0; i < std::size (rows); ++i)
    {
        const auto& r = rows[i];
        SCOPED_TRACE (r.name);
        EXPECT_EQ (predefinedConfigNames[i], r.name);

        // The second layer takes the first one's output, so its input size is the first one's
        // channel count. For EWA_LIGHT with 12 channels, the first layer has a head of 6, and the
        // second has input 12, 6 channels and a head of 1.
        json expected = {
            { "layers",
              { { { "input_size", r.inputs },
                  { "condition_size", r.inputs },
                  { "channels", r.channels },
                  { "head_size", r.channels / 2 },
                  { "kernel_size", r.kernel },
                  { "dilations", dilations (r.dilations1) },
                  { "activation", "Tanh" },
                  { "gated", false },
                  { "head_bias", false } },
                { { "input_size", r.channels },
                  { "condition_size", r.inputs },
                  { "channels", r.channels / 2 },
                  { "head_size", 1 },
                  { "kernel_size", r.kernel },
                  { "dilations", dilations (r.dilations2) },
                  { "activation", "Tanh" },
                  { "gated", false },
                  { "head_bias", true } } } },
            { "head_scale", 0.02 },
            { "head", nullptr },
        };
        // Adds the extra keys to the shared base, so EWA_STANDARD_WITH_IR differs from
        // EWA_STANDARD only by its post_ir_size of 128.
        expected.update (r.extras);
        EXPECT_EQ (resolvePredefinedConfig (r.name), expected);
    }
}

TEST (TrainingConfiguration, CompletionEdgeCases)
{
    // The fallback for any name that does not match exactly, including one that is wrong only in
    // letter case or by a trailing space. A config given in the document is taken as it is, even
    // when a valid name stands beside it.
    const json standard = resolvePredefinedConfig ("EWA_STANDARD");
    const struct
    {
        const char* what;
        json document;
        json expectedConfig;
    } cases[] = {
        { "near miss in letter case", { { "predefined_config", "ewa_standard_with_ir" } }, standard },
        { "near miss with a space", { { "predefined_config", "EWA_FEATHER " } }, standard },
        { "unknown name", { { "predefined_config", "EWA_GIANT" } }, standard },
        { "no name", json::object(), standard },
        { "null document", json(), standard },
        { "own config kept", { { "config", { { "x", 1 } } }, { "predefined_config", "EWA_LIGHT" } }, { { "x", 1 } } },
        { "light", { { "predefined_config", "EWA_LIGHT" } }, resolvePredefinedConfig ("EWA_LIGHT") },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        // The result is const, and reading an absent key from a const json object is undefined, so
        // completion has to have added both the architecture and the config.
        const auto q = completeTrainingConfiguration (c.document);
        EXPECT_EQ (q["architecture"], "WaveNet");
        EXPECT_EQ (q["config"], c.expectedConfig);
        // The name stays in the document as it was given, even if it was unknown and the standard
        // network was used instead. The null document has no keys, so this is skipped for it.
        if (c.document.contains ("predefined_config"))
            EXPECT_EQ (q["predefined_config"], c.document["predefined_config"]);
    }
    EXPECT_EQ (completeTrainingConfiguration ({ { "architecture", "Other" } })["architecture"], "Other");
    // A name of the wrong type is an error and does not fall back to the standard network.
    EXPECT_THROW (completeTrainingConfiguration ({ { "predefined_config", 4 } }), json::type_error);
}

TEST (TrainingConfiguration, SegmentLengths)
{
    const struct
    {
        json rate;
        // The length scales with the rate from 8192 samples at 48000 Hz and is truncated: 44100 Hz
        // gives 7526.4, hence 7526, and 88200.7 Hz gives 15052.9, hence 15052.
        std::uint64_t length;
    } cases[] = { { 44100, 7526 }, { 48000, 8192 }, { 96000, 16384 }, { 88200.7, 15052 } };
    for (const auto& c : cases)
        EXPECT_EQ (segmentLengthFor ({ { "samplerate", c.rate } }, 8192), c.length) << c.rate;
    // Without a rate in the document the second argument is returned unchanged.
    EXPECT_EQ (segmentLengthFor (json::object(), 1234), 1234u);
    EXPECT_THROW (segmentLengthFor ({ { "samplerate", "48000" } }, 8192), json::type_error);
}

TEST (TrainingConfiguration, SeedsEpochsAndStoppingCriteria)
{
    const struct
    {
        const char* what;
        json document;
        // The seed is given as text and read like a leading number: spaces before it are skipped,
        // a tail is ignored, and text without digits gives 1.
        std::uint32_t seed;
        // An override that is an object replaces the predefined criteria completely, even when
        // empty. Its missing values come from the defaults, so a maximum of 3 stands beside a
        // minimum of 50. An override of another type is ignored and the predefined criteria apply.
        std::tuple<std::uint64_t, std::uint64_t, std::uint64_t, double> settings;
    } cases[] = {
        { "defaults", json::object(), 1, { 0, 50, 170, 0.012 } },
        { "seed after spaces", { { "random_state", "  42" } }, 42, { 0, 50, 170, 0.012 } },
        { "seed of letters", { { "random_state", "abc" } }, 1, { 0, 50, 170, 0.012 } },
        { "seed with a tail", { { "random_state", "7x" } }, 7, { 0, 50, 170, 0.012 } },
        { "start epoch", { { "epochs", 12 } }, 1, { 12, 50, 170, 0.012 } },
        { "boolean epoch", { { "epochs", true } }, 1, { 1, 50, 170, 0.012 } },
        { "always 50", { { "predefined_stopping_criteria", "ESC_SCENARIO_ALWAYS_50" } }, 1, { 0, 50, 50, 0.012 } },
        { "always 70", { { "predefined_stopping_criteria", "ESC_SCENARIO_ALWAYS_70" } }, 1, { 0, 70, 70, 0.012 } },
        { "always 170", { { "predefined_stopping_criteria", "ESC_SCENARIO_ALWAYS_170" } }, 1, { 0, 170, 170, 0.012 } },
        { "scenario 1", { { "predefined_stopping_criteria", "ESC_SCENARIO_1" } }, 1, { 0, 50, 170, 0.012 } },
        { "unknown criteria",
          { { "predefined_stopping_criteria", "esc_scenario_always_70" } },
          1,
          { 0, 50, 170, 0.012 } },
        { "empty override wins",
          { { "override_stopping_criteria", json::object() },
            { "predefined_stopping_criteria", "ESC_SCENARIO_ALWAYS_50" } },
          1,
          { 0, 50, 170, 0.012 } },
        { "override against predefined",
          { { "override_stopping_criteria", { { "maximum_epochs", 3 }, { "minimum_validation_loss", 1 } } },
            { "predefined_stopping_criteria", "ESC_SCENARIO_ALWAYS_170" } },
          1,
          { 0, 50, 3, 1.0 } },
        { "override not an object",
          { { "override_stopping_criteria", 5 }, { "predefined_stopping_criteria", "ESC_SCENARIO_ALWAYS_50" } },
          1,
          { 0, 50, 50, 0.012 } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        TrainingJob job;
        applyTrainingSettings (completeTrainingConfiguration (c.document), job);
        EXPECT_EQ (settingsOf (job), c.settings);
        // Two engines are equal when their states are, so this also shows that no number has been
        // drawn while the settings were applied.
        EXPECT_EQ (job.generator, std::minstd_rand (c.seed));
    }

    TrainingJob job;
    // The types are strict in opposite ways: the seed must be a string and the start epoch must
    // not be one.
    EXPECT_THROW (applyTrainingSettings ({ { "random_state", 42 } }, job), json::type_error);
    EXPECT_THROW (applyTrainingSettings ({ { "epochs", "3" } }, job), json::type_error);
}

TEST (TrainingConfiguration, TheCapturesOwnDocument)
{
    for (const bool modelOnly : { false, true })
    {
        const auto document = makeCaptureTrainingConfiguration (modelOnly);
        EXPECT_EQ (document.size(), 3u);
        const auto q = completeTrainingConfiguration (document);
        EXPECT_EQ (q["architecture"], "WaveNet");
        EXPECT_EQ (q["config"], resolvePredefinedConfig (modelOnly ? "EWA_STANDARD_NO_GAIN_RED" : "EWA_STANDARD"));
        // The fallback of 1 shows that the length really comes from a rate in the capture's
        // document.
        EXPECT_EQ (segmentLengthFor (q, 1), 8192u);
        TrainingJob job;
        applyTrainingSettings (q, job);
        // The same criteria as ESC_SCENARIO_ALWAYS_70 in the table above: equal minimum and
        // maximum, so the run length is fixed at 70 epochs.
        EXPECT_EQ (settingsOf (job),
                   std::tuple (std::uint64_t { 0 }, std::uint64_t { 70 }, std::uint64_t { 70 }, 0.012));
        EXPECT_EQ (job.generator, std::minstd_rand (1));
    }
}

TEST (TrainingConfiguration, PreparingBuildsTheEngineFromTheCompletedDocument)
{
    TrainingJob job;
    // Set before preparing, because the engine's input is sized with it.
    job.batchSize = 2;
    // A network small enough to build quickly: two layers with three dilations in all. It brings
    // its own config, so no predefined name is needed.
    const json tiny = {
        { "samplerate", 24000 },
        { "random_state", "9" },
        { "config",
          { { "layers",
              { { { "input_size", 1 },
                  { "condition_size", 1 },
                  { "channels", 2 },
                  { "head_size", 1 },
                  { "kernel_size", 3 },
                  { "dilations", { 1, 2 } },
                  { "activation", "Tanh" },
                  { "gated", false },
                  { "head_bias", false } },
                { { "input_size", 2 },
                  { "condition_size", 1 },
                  { "channels", 1 },
                  { "head_size", 1 },
                  { "kernel_size", 3 },
                  { "dilations", { 1 } },
                  { "activation", "Tanh" },
                  { "gated", false },
                  { "head_bias", true } } } },
            { "head_scale", 0.02 },
            { "head", nullptr } } },
    };
    prepareTraining (tiny, job, false);
    ASSERT_NE (job.engine, nullptr);
    // Half of 48000 Hz gives half of 8192 samples. The engine's tensors have to agree with it: the
    // target's first dimension is the segment length, the input's third the batch size.
    EXPECT_EQ (job.segmentLength, 4096u);
    EXPECT_EQ (job.engine->mTarget->ne[0], 4096);
    EXPECT_EQ (job.engine->mInput->ne[2], 2);
    EXPECT_EQ (job.generator, std::minstd_rand (9));
}
