/*
 * Builds the module registry from a compact table. makeRows writes each module's parameters as
 * runs of consecutive indices, and the ModuleDescriptions constructor expands the runs into
 * processor and capture index pairs, numbering the modules by row order. getInstance shares the
 * finished registry between its holders.
 */
#include "ModuleDescriptions.h"

#include "models/resources/SharedResource.h"

#include <utility>

ModuleDescription::ModuleDescription (std::string name, int statusParameterIndex, int captraStatusParameterIndex,
                                      std::string positionKey, std::string captraPositionKey, std::string lockKey)
    : mName (std::move (name))
    , mStatusParameterIndex (statusParameterIndex)
    , mCaptraStatusParameterIndex (captraStatusParameterIndex)
    , mPositionKey (std::move (positionKey))
    , mCaptraPositionKey (std::move (captraPositionKey))
    , mLockKey (std::move (lockKey))
{
}

// Appending to both lists in one call keeps them in step: entry i of one belongs to entry i of the
// other.
void ModuleDescription::addParameter (int processorIndex, int captraIndex)
{
    mParameterIndices.push_back (processorIndex);
    mCaptraParameterIndices.push_back (captraIndex);
}

void ModuleDescription::addAttribute (const std::string& processorKey, const std::string& captraKey)
{
    mAttributeKeys.push_back (processorKey);
    mCaptraAttributeKeys.push_back (captraKey);
}

namespace
{
/** Processor indices first to last paired with capture indices from captraFirst on. */
struct IndexRun
{
    // Both ends are inclusive: { 36, 37, 30 } pairs 36 with 30 and 37 with 31.
    int first, last, captraFirst;
};

struct Row
{
    const char* name;
    int status, captraStatus;
    const char* positionKey;
    const char* lockKey;
    std::vector<IndexRun> parameters;
    std::vector<const char*> attributes;
};

std::vector<IndexRun> eqParameters (int hpStatus, int captraHpStatus, int shapes, int captraShapes, int slopes,
                                    int captraSlopes)
{
    // HPStatus, HPFrequency and HPSlope, each band's status, frequency, gain and bandwidth, then the low
    // pass: every slot but the solo switches.
    const int h = hpStatus, c = captraHpStatus;
    // The capture side has no numbers for the solo switches, so its first 18 indices are
    // consecutive while the processor's skip h + 1, h + 5, h + 10, h + 15 and h + 20. For EQ 1,
    // slots 15 to 17 pair with 13 to 15 and, past solo slot 18, slots 19 to 22 with 16 to 19.
    return { { h, h, c },
             { h + 2, h + 4, c + 1 },
             { h + 6, h + 9, c + 4 },
             { h + 11, h + 14, c + 8 },
             { h + 16, h + 19, c + 12 },
             { h + 21, h + 22, c + 16 },
             { shapes, shapes + 2, captraShapes },
             { slopes, slopes + 2, captraSlopes } };
}

std::vector<Row> makeRows()
{
    std::vector<IndexRun> eq3 = eqParameters (145, 130, 205, 185, 208, 188);
    // Relies on eqParameters putting shapes and slopes last: this drops those two runs, and the
    // single run added next yields the same six pairs.
    eq3.resize (6);
    eq3.push_back ({ 205, 210, 185 }); // the third EQ's shapes and slopes are adjacent in both layouts

    // A row's place is its ModuleType, so moving or inserting a row renumbers the modules after
    // it.
    return {
        { "EQ 1", 1, 1, "ModulePositionEq1", "LockControlsPreEq", eqParameters (13, 12, 193, 173, 199, 179), {} },
        { "COLOR",
          2,
          2,
          "ModulePositionColor",
          "LockControlsPreamp",
          { { 36, 37, 30 }, { 38, 41, 33 }, { 138, 138, 124 } },
          { "SaturationModel", "CaptraSaturationDescription" } },
        { "SHAPER", 4, 4, "ModulePositionTransientShaper", "LockControlsTransientDesigner", { { 54, 60, 49 } }, {} },
        { "COMPRESSOR",
          3,
          3,
          "ModulePositionCompressor",
          "LockControlsCompressor",
          { { 42, 53, 37 }, { 126, 137, 112 } },
          { "CompressorModel", "CaptraCompressorDescription" } },
        { "DEESSER", 5, 5, "ModulePositionDeesser", "LockControlsDeesser", { { 61, 67, 56 } }, {} },
        { "EQ 2", 7, 7, "ModulePositionEq2", "LockControlsPostEq", eqParameters (68, 63, 196, 176, 202, 182), {} },
        { "DELAY", 10, 9, "ModulePositionDelay", "LockControlsDelay", { { 91, 100, 81 } }, { "DelayModel" } },
        { "REVERB", 11, 10, "ModulePositionReverb", "LockControlsReverb", { { 101, 107, 91 } }, { "ReverbModel" } },
        { "LIMITER", 12, 11, "ModulePositionLimiter", "LockControlsLimiter", { { 108, 111, 99 } }, {} },
        { "CLIPPER", 140, 125, "ModulePositionClipper", "LockControlsClipper", { { 141, 143, 126 } }, {} },
        { "EQ 3", 144, 129, "ModulePositionEq3", "LockControlsEq3", eq3, {} },
        { "COMPRESSOR 2",
          168,
          148,
          "ModulePositionCompressor2",
          "LockControlsCompressor2",
          { { 169, 192, 149 } },
          { "Compressor2Model", "CaptraCompressor2Description" } },
        { "LOFI", 211, 191, "ModulePositionLofi", "LockControlsLofi", { { 212, 217, 192 } }, {} },
        { "CASSETTE", 218, 198, "ModulePositionCassette", "LockControlsCassette", { { 219, 225, 199 } }, {} },
        { "GATE", 226, 206, "ModulePositionGate", "LockControlsGate", { { 227, 232, 207 } }, {} },
    };
}
} // namespace

ModuleDescriptions::ModuleDescriptions()
{
    descriptions.max_load_factor (1.0f);
    moduleImages.max_load_factor (1.0f);

    ModuleType type = 0;

    for (const auto& row : makeRows())
    {
        // The position key goes in twice because both layouts use the same one.
        ModuleDescription description (row.name, row.status, row.captraStatus, row.positionKey, row.positionKey,
                                       row.lockKey);

        // For COLOR's run { 38, 41, 33 }, index 40 gives 33 + 40 - 38 = 35.
        for (const auto& run : row.parameters)
            for (int index = run.first; index <= run.last; ++index)
                description.addParameter (index, run.captraFirst + index - run.first);

        for (const auto* key : row.attributes)
            description.addAttribute (key, key);

        // The first row gets 0 and the fifteenth 14; a sixteenth would take 15, the value of
        // noModule.
        descriptions.emplace (type++, std::move (description));
    }
}

std::shared_ptr<ModuleDescriptions> ModuleDescriptions::getInstance()
{
    static Sorvik::SharedResource<ModuleDescriptions> shared;
    // Keep the returned pointer for as long as references into the registry are in use. A newly
    // made registry also starts with an empty picture cache.
    return shared.acquire ([] { return std::make_shared<ModuleDescriptions>(); });
}
