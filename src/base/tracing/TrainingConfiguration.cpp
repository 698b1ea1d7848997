/*
 * Turns a JSON training document into settings and an engine on a TrainingJob. prepareTraining
 * drives the rest: it fills in a copy of the document, derives the segment length, builds the
 * engine from both and then copies seed, epochs and stopping criteria onto the job. The segment
 * length has to be settled first, because the engine's constructor takes it.
 */
#include "TrainingConfiguration.h"

#include "PredefinedConfigs.h"
#include "training/TrainingJob.h"

#include <array>
#include <sstream>

namespace Sorvik
{
namespace
{
struct StoppingCriteria
{
    const char* name;
    std::uint64_t minimumEpochs;
    std::uint64_t maximumEpochs;
    double minimumValidationLoss;
};

// Equal minimum and maximum pin the number of epochs: the 70/70 row is the one a capture names.
constexpr std::array<StoppingCriteria, 4> predefinedStoppingCriteria { {
    { "ESC_SCENARIO_1", 50, 170, 0.012 },
    { "ESC_SCENARIO_ALWAYS_50", 50, 50, 0.012 },
    { "ESC_SCENARIO_ALWAYS_70", 70, 70, 0.012 },
    { "ESC_SCENARIO_ALWAYS_170", 170, 170, 0.012 },
} };
} // namespace

nlohmann::json resolvePredefinedConfig (const std::string& name)
{
    // The index found among the names also picks the text, so both tables must keep the same
    // order.
    std::size_t index = defaultPredefinedConfigIndex;
    for (std::size_t i = 0; i < predefinedConfigNames.size(); ++i)
        if (predefinedConfigNames[i] == name)
        {
            index = i;
            break;
        }
    return nlohmann::json::parse (predefinedConfigTexts[index]);
}

nlohmann::json completeTrainingConfiguration (const nlohmann::json& document)
{
    nlohmann::json q = document;
    // A null document becomes an object through this assignment; an array or a plain value makes
    // it throw instead.
    if (! q.is_object() || ! q.contains ("architecture"))
        q["architecture"] = "WaveNet";
    if (! q.contains ("config"))
        q["config"] = q.contains ("predefined_config")
                          ? resolvePredefinedConfig (q["predefined_config"].get<std::string>())
                          : nlohmann::json::parse (predefinedConfigTexts[defaultPredefinedConfigIndex]);
    return q;
}

std::uint64_t segmentLengthFor (const nlohmann::json& document, std::uint64_t segmentLength)
{
    if (! document.is_object() || ! document.contains ("samplerate"))
        return segmentLength;
    const auto rate = document["samplerate"].get<std::int32_t>();
    // At 44100 this gives 7526 (7526.4 cut), at 48000 exactly 8192; the length passed in no longer
    // counts.
    return static_cast<std::uint64_t> (static_cast<double> (rate) / 48000.0 * 8192.0);
}

void applyTrainingSettings (const nlohmann::json& q, TrainingJob& job)
{
    if (q.contains ("random_state"))
    {
        std::istringstream text (q["random_state"].get<std::string>());
        std::uint32_t seed = 0;
        // "42x" seeds with 42, while "x42" fails to read and leaves the generator as it was.
        if (text >> seed)
            job.generator.seed (seed);
    }

    job.epochs = 0;
    // Booleans need their own branch, since get<std::int64_t> throws on them.
    if (q.contains ("epochs"))
        job.epochs = q["epochs"].is_boolean() ? (q["epochs"].get<bool>() ? 1u : 0u)
                                              : static_cast<std::uint64_t> (q["epochs"].get<std::int64_t>());

    // Even an empty override object shuts out the predefined name; members it lacks keep the job's
    // values.
    if (q.contains ("override_stopping_criteria") && q["override_stopping_criteria"].is_object())
    {
        const auto& o = q["override_stopping_criteria"];
        if (o.contains ("minimum_epochs"))
            job.minimumEpochs = static_cast<std::uint64_t> (o["minimum_epochs"].get<std::int64_t>());
        if (o.contains ("maximum_epochs"))
            job.maximumEpochs = static_cast<std::uint64_t> (o["maximum_epochs"].get<std::int64_t>());
        if (o.contains ("minimum_validation_loss"))
            job.minimumValidationLoss = o["minimum_validation_loss"].get<double>();
    }
    else if (q.contains ("predefined_stopping_criteria"))
    {
        // An unknown name, or a value that is not a string, matches no row and changes nothing.
        for (const auto& criteria : predefinedStoppingCriteria)
            if (q["predefined_stopping_criteria"] == criteria.name)
            {
                job.minimumEpochs = criteria.minimumEpochs;
                job.maximumEpochs = criteria.maximumEpochs;
                job.minimumValidationLoss = criteria.minimumValidationLoss;
                break;
            }
    }
}

void prepareTraining (const nlohmann::json& document, TrainingJob& job, bool useGpu)
{
    const nlohmann::json q = completeTrainingConfiguration (document);
    job.segmentLength = segmentLengthFor (q, job.segmentLength);
    // Frees the old engine before the new one is built, so the two never exist together; if
    // construction throws, the job has none.
    job.engine.reset();
    job.engine = std::make_unique<TrainingWrapper> (q, static_cast<std::int64_t> (job.segmentLength),
                                                    static_cast<std::int64_t> (job.batchSize), useGpu);
    applyTrainingSettings (q, job);
}

nlohmann::json makeCaptureTrainingConfiguration (bool modelOnly)
{
    return { { "predefined_config", modelOnly ? "EWA_STANDARD_NO_GAIN_RED" : "EWA_STANDARD" },
             { "samplerate", 48000 },
             { "predefined_stopping_criteria", "ESC_SCENARIO_ALWAYS_70" } };
}
} // namespace Sorvik
