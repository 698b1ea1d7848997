#pragma once

#include "ExtendedPluginProcReport.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ProgramBankManagerStore;

/**
    What a processor's current program says about the entities it uses, built off the audio thread whenever the
    program or the products it names change. The main product entity and the signal-chain entity are resolved
    when the snapshot is built (the product list lives on the message thread); the three model attributes are
    kept as text and resolved in the preset store when a report is built, so a capture saved later still counts.
*/
struct UsageEntitySnapshot
{
    /** The main product entity, then the signal-chain entity when there is one. */
    std::vector<UsageEntity> programEntities;

    /** "CompressorModel", "Compressor2Model" and "SaturationModel", in that order. */
    std::string compressorModel, compressor2Model, saturationModel;

    /** Where the model references resolve; null resolves nothing. */
    std::shared_ptr<ProgramBankManagerStore> store;
};

/**
    One processed block as the audio thread hands it over: a fixed-size record, filled without allocating, locking
    or reading JSON. The handler's thread turns it into the block's ExtendedPluginProcReport.

    The entity snapshot travels as a shared handle: the audio thread only copies a handle it already holds (an
    atomic increment), so the last reference to a snapshot is never dropped there.
*/
struct UsageReportRecord
{
    std::int64_t wallClockMs = 0;
    std::int32_t sampleRate = 0;
    std::int32_t blockLength = 0;
    std::int32_t instanceNumber = 0;
    std::int32_t wrapperType = 0;
    std::int32_t osType = 0;
    std::int32_t hostType = 0;
    bool editorOpen = false;
    std::shared_ptr<const UsageEntitySnapshot> entities;
};
